// The shell object's "print" of an office document goes through the document converter the
// program installs: the converter (a stand-in that records its arguments) is asked to print the
// file on the default printer, and a converter that fails makes the print fail.
#include "lumivane/foundation/integration_services.h"
#include "lumivane/integration/my_shell.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/office/office_services.h"
#include "platform/system/os_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ShellPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        InstallOfficeServices();
        document = folder.filePath(QStringLiteral("report.docx"));
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK");
    }
    void TearDown() override
    {
        SetOfficeConverterProgram(QString());
        IntegrationServices().PrintDocumentFile = nullptr;
    }

    // A converter that writes its arguments, one a line, beside itself and ends with `status`.
    QString StandIn(int status)
    {
        const QString path = folder.filePath(QStringLiteral("converter"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                    "\"$0.args\"\nexit %1\n")
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        return path;
    }
    QStringList Arguments() const
    {
        QFile file(folder.filePath(QStringLiteral("converter.args")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    QString document;
};

} // namespace

TEST_F(ShellPrintTest, AnOfficeDocumentPrintsThroughTheConverterOnTheDefaultPrinter)
{
    SetOfficeConverterProgram(StandIn(0));
    TMyShell shell;
    shell.SetFileName(document);
    EXPECT_TRUE(shell.Execute(QStringLiteral("print")));
    EXPECT_TRUE(shell.Executed());
    const QStringList args = Arguments();
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args[args.size() - 2], QStringLiteral("-p"));
    EXPECT_EQ(args.last(), document);
    EXPECT_TRUE(args.contains(QStringLiteral("--headless")));
}

TEST_F(ShellPrintTest, AFailingConverterFailsThePrint)
{
    SetOfficeConverterProgram(StandIn(3));
    TMyShell shell;
    shell.SetFileName(document);
    EXPECT_THROW(shell.Execute(QStringLiteral("print")), EOSError);
    EXPECT_FALSE(shell.Executed());
    shell.SetVerbose(false);
    EXPECT_FALSE(shell.Execute(QStringLiteral("print")));
}
