// The designer's wizards and inspector in the running program: Data > Table makes a new table
// through the new-table wizard and opens it; the login dialog's "Properties" shows the
// program's facts in the property inspector, the password switch masked.
#include "program_fixture.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/table_factory.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation_gui/login_dialog.h"
#include "lumivane/model/data/client_table.h"
#include "platform/classes/type_info.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QMenu>
#include <QThread>

namespace {

class WizardsProgramTest : public RealProgramTest {};

} // namespace

TEST_F(WizardsProgramTest, DataTableMakesANewTableThroughTheWizardAndOpensIt)
{
    const QString folder = Root("newdb");
    QDir().mkpath(folder);
    // The window shows its bus, so the new file opens in a new instance: a stand-in program
    // that notes its arguments.
    QFile stand(program);
    ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
    stand.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(Root("started")).toUtf8());
    stand.close();
    stand.setPermissions(stand.permissions() | QFileDevice::ExeOwner);
    QString caption;
    int pages = 0;
    bool opened = false;
    const QStringList *answered = nullptr;
    host.RunMessageLoop = [&] {
        auto *item = mainForm->findChild<QAction *>(QStringLiteral("mi_NewTable"));
        EXPECT_TRUE(item);
        if (!item) return 0;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            caption = wizard->Caption();
            pages = wizard->PageCount();
            TTableFactory *factory = nullptr;
            for (int i = 0; i < wizard->ComponentCount(); ++i)
                if (auto *f = dynamic_cast<TTableFactory *>(wizard->Components(i))) factory = f;
            ASSERT_TRUE(factory);
            // The user names the table in a folder and defines two fields and an index.
            factory->SetDatabaseName(folder);
            factory->SetNewTableName(QStringLiteral("Parts"));
            factory->FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
            factory->FieldDefs().Add(QStringLiteral("Qty"), ftInteger);
            factory->IndexDefs().Add(QStringLiteral("ByName"), QStringLiteral("Name"));
            factory->OnFieldDefsChanged();
            factory->OnIndexDefsChanged();
            wizard->findChild<TPropDialog *>(QStringLiteral("NewTablePage"))->PropForm()->LoadAll();
            wizard->NextButton()->click();
            SaveScreenshot(PictureWithDialog(wizard), QStringLiteral("new_table_wizard.png"));
            wizard->NextButton()->click();
            // Whatever the program asks afterwards is answered (and listed).
            answered = &AnswerEveryMessage();
            wizard->DoItButton()->click();
        });
        item->trigger();
        const QStringList history =
            mainForm->OpenHistory() ? mainForm->OpenHistory()->Files() : QStringList();
        opened = history.contains(folder + QStringLiteral("/Parts.xml"));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    if (answered) EXPECT_TRUE(answered->isEmpty()) << answered->join('\n').toStdString();
    EXPECT_EQ(caption, QStringLiteral("New Table"));
    EXPECT_EQ(pages, 3);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/Parts.xml")));
    EXPECT_TRUE(opened) << "the new file is opened and remembered";
    for (int i = 0; i < 200 && !QFile::exists(Root("started")); ++i) QThread::msleep(10);
    QFile started(Root("started"));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "a new instance opens the file";
    EXPECT_TRUE(started.readAll().contains("Parts.xml"));
    TClientTable table;
    table.SetFileName(folder + QStringLiteral("/Parts.xml"));
    table.Open();
    ASSERT_EQ(table.FieldDefs().Count(), 2);
    EXPECT_EQ(table.FieldDefs()[0].Name, QStringLiteral("Name"));
}

TEST_F(WizardsProgramTest, TheLoginDialogsPropertiesShowsTheProgramInTheInspector)
{
    QString caption, commandLine, osVer;
    bool offered = false;
    host.RunMessageLoop = [&] {
        TDbLoginData data;
        data.DatabaseName = QStringLiteral("business");
        TLoginDialog login(data, false, mainForm);
        QAction *properties = login.PopupMenu()->actions().value(0);
        EXPECT_TRUE(properties);
        if (!properties) return 0;
        offered = properties->text() == QStringLiteral("Properties");
        WhenModal([&](QWidget *dialog) {
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            caption = page->Caption();
            TObject *info = page->PropForm()->Instance;
            commandLine = GetPropValueText(info, QStringLiteral("CommandLine"));
            osVer = GetPropValueText(info, QStringLiteral("OsVer"));
            SaveScreenshot(page->grab(), QStringLiteral("prop_inspector.png"));
            page->close();
        });
        properties->trigger();
        mainForm->close();
        return 0;
    };
    Arguments({Demo(), QStringLiteral("-pw"), QStringLiteral("business,ann,s3cret")});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(offered);
    EXPECT_EQ(caption, QStringLiteral("Lumivane"));
    EXPECT_TRUE(commandLine.contains(QStringLiteral("-pw *****"))) << commandLine.toStdString();
    EXPECT_FALSE(commandLine.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(osVer.startsWith(QStringLiteral("Linux ")));
}
