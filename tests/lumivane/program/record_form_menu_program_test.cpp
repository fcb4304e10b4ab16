// The record form's menu in the running program over its demo: the form keeps its record in
// the favourites and in the briefcase, and the editors' Properties open the field's property
// dialog. The View menu turns the split panel and the tree's restore switch.
#include "program_fixture.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>

namespace {

class RecordFormMenuProgramTest : public RealProgramTest {
protected:
    TDutyForm *FormAt(const QStringList &path)
    {
        if (!mainForm->DataTree()->GoToPath(path)) return nullptr;
        mainForm->SetDetailPage(dpgDetailForm);
        QCoreApplication::processEvents();
        return mainForm->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    }
    QAction *ViewItem(const char *name)
    {
        auto *view = mainForm->findChild<QMenu *>(QStringLiteral("mi_View"));
        if (!view) return nullptr;
        emit view->aboutToShow();
        return view->findChild<QAction *>(QString::fromLatin1(name));
    }
};

TEST_F(RecordFormMenuProgramTest, TheRecordGoesToTheFavoritesAndTheBriefcase)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    host.RunMessageLoop = [&] {
        TDutyForm *form = FormAt({QStringLiteral("Sales"), QStringLiteral("Customers")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        TDataNode *customers = form->Node();
        TDutyFormMenu *menus = form->Menus();
        menus->PrepareFormMenu();
        QAction *favorites = menus->Item(QStringLiteral("mi_AddToFavorites"));
        QAction *briefcase = menus->Item(QStringLiteral("mi_AddToMarkList"));
        EXPECT_TRUE(favorites->isVisible() && favorites->isEnabled());
        EXPECT_TRUE(briefcase->isVisible() && briefcase->isEnabled());
        EXPECT_EQ(favorites->text(), QStringLiteral("Add to Favorites"));
        EXPECT_EQ(briefcase->text(), QStringLiteral("Add to Briefcase"));

        const int marks = customers->Data()->Bookmarks()->Count();
        briefcase->trigger();
        EXPECT_EQ(customers->Data()->Bookmarks()->Count(), marks + 1);

        // The bookmark is kept in the bus's favourites under the record's caption.
        TStrings *directory = customers->GetNodeBus()->Style()->Briefcase()->Directory();
        const int bookmarks = directory->Count();
        favorites->trigger();
        EXPECT_EQ(directory->Count(), bookmarks + 1);
        if (directory->Count() > bookmarks)
            EXPECT_EQ(directory->Strings(directory->Count() - 1), customers->GetCurrentCaption());

        // A bus whose favourites are read-only offers no favourites.
        customers->GetNodeBus()->Style()->Briefcase()->SetReadOnly(true);
        menus->PrepareFormMenu();
        EXPECT_FALSE(favorites->isVisible());
        EXPECT_TRUE(briefcase->isVisible());
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecordFormMenuProgramTest, PropertiesShowTheFieldInThePropertyDialog)
{
    const QString bus = Demo();
    QString shownTitle;
    host.RunMessageLoop = [&] {
        TDutyForm *form = FormAt({QStringLiteral("Sales"), QStringLiteral("Customers")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        QWidget *company = form->findChild<QWidget *>(QStringLiteral("Edit_Company"));
        EXPECT_NE(company, nullptr);
        if (!company) return 0;
        form->SetCurrentControl(company);
        TDutyFormMenu *menus = form->Menus();
        menus->PrepareEditorMenu(company);
        QAction *properties = menus->Item(QStringLiteral("mi_Properties"));
        EXPECT_TRUE(properties->isVisible());
        EXPECT_TRUE(properties->isEnabled());
        WhenModal([&](QWidget *dialog) {
            shownTitle = dialog->windowTitle();
            EXPECT_TRUE(
                SaveScreenshot(dialog->grab(), QStringLiteral("form_field_properties.png")));
            dialog->close();
        });
        properties->trigger();
        // The request reaches the editor through the event queue; the dialog runs from there.
        for (int i = 0; i < 200 && shownTitle.isEmpty(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shownTitle.contains(QStringLiteral("Company"))) << shownTitle.toStdString();
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecordFormMenuProgramTest, ViewMenuTurnsTheSplitAndTheTreesRestoreSwitch)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    host.RunMessageLoop = [&] {
        TSplitPan *split = mainForm->MainSplitPan();
        QAction *orient = ViewItem("mi_Orient");
        EXPECT_TRUE(split && orient);
        if (!split || !orient) return 0;
        EXPECT_TRUE(orient->isVisible());
        EXPECT_EQ(orient->text(), split->GetOrientationCaption());
        const TOrientation before = split->Orientation();
        orient->trigger();
        EXPECT_NE(split->Orientation(), before);
        EXPECT_EQ(mainForm->Style()->MainPanel()->SplitOrient(), split->Orientation());
        EXPECT_EQ(ViewItem("mi_Orient")->text(), split->GetOrientationCaption());
        EXPECT_TRUE(SaveScreenshot(mainForm->grab(), QStringLiteral("split_orientation.png")));
        // One panel: nothing to turn.
        mainForm->ShowPanels(spFirst);
        EXPECT_FALSE(ViewItem("mi_Orient")->isVisible());
        mainForm->ShowPanels(spBoth);

        QAction *restore = ViewItem("mi_RestorePos");
        EXPECT_NE(restore, nullptr);
        if (!restore) return 0;
        EXPECT_TRUE(restore->isVisible());
        EXPECT_TRUE(restore->isEnabled());
        EXPECT_FALSE(restore->isChecked());
        restore->trigger();
        EXPECT_TRUE(mainForm->MainDataBus()->Style()->DataTree()->RestorePos());
        EXPECT_TRUE(ViewItem("mi_RestorePos")->isChecked());
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The switch was saved with the bus.
    QFile file(bus);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("RestorePos")) << "the bus file keeps the switch";
}

} // namespace
