// "Save As" of the main window's data views in the running program: the file the user picks is
// replaced only by a complete export, so a failed export leaves the old file, and no temporary
// file is left beside it.
#include "program_fixture.h"

#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/roller.h"
#include "lumivane/views/view_menus.h"

namespace {

class SaveAsTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        demoBus = Demo();
        Arguments({demoBus});
        QDir().mkpath(Root("out"));
    }
    void TearDown() override
    {
        TZqSaveDialog::Runner() = nullptr;
        RealProgramTest::TearDown();
    }
    /// Runs the grid menu's Save As on the first data node, the dialog answering `fileName`.
    QString SaveAs(const QString &fileName)
    {
        QString error;
        TZqSaveDialog::Runner() = [fileName](TZqSaveDialog *dialog) {
            dialog->SetFileName(fileName);
            return true;
        };
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        try {
            mainForm->DetailGridMenu()->OnSaveAs(mainForm->DetailGrid());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        return error;
    }
    QString demoBus;
    static QByteArray Read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    QStringList OutFolder() const
    {
        return QDir(Root("out")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(SaveAsTest, AFinishedExportTakesTheOldFilesPlace)
{
    const QString target = Root("out/customers.zqm");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    QString error;
    bool wired = false;
    host.RunMessageLoop = [&] {
        wired = bool(mainForm->DetailGridMenu()->OnSaveAs);
        if (wired) error = SaveAs(target);
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(wired);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QByteArray written = Read(target);
    // A written (compressed) bus file in place of the old bytes.
    EXPECT_GT(written.size(), 16);
    EXPECT_TRUE(written.startsWith("ZQMF")) << written.left(16).toHex().toStdString();
    EXPECT_EQ(OutFolder(), QStringList{QStringLiteral("customers.zqm")});
}

TEST_F(SaveAsTest, AFailedExportLeavesTheOldFile)
{
    // This program has no text export service: the export shows that and writes nothing.
    const QString target = Root("out/customers.txt");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    host.RunMessageLoop = [&] {
        const QStringList &shown = AnswerEveryMessage();
        SaveAs(target);
        EXPECT_FALSE(shown.isEmpty());
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(Read(target), QByteArray("old"));
    EXPECT_EQ(OutFolder(), QStringList{QStringLiteral("customers.txt")});
}

} // namespace
