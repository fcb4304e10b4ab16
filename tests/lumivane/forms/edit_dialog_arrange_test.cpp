// The record dialog's Arrange Tasks: the dual list orders and picks the dialog's task links, the
// bar is refilled at once, and the bus keeps the new order when it is saved and read again.
#include "forms_fixture.h"

#include "lumivane/controls/dual_list.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/tasks/script_tasks.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// Opens the Customers node once per test, so each test works on the dialog settings of that node
// in its own demo bus.
class EditDialogArrangeTest : public DemoBusFixture {
protected:
    void SetUp() override
    {
        DemoBusFixture::SetUp();
        node = OpenNode("Customers");
        ASSERT_NE(node, nullptr);
    }
    // The bus owns the task whether it is linked or not. An unlinked task stays off the dialog's
    // bar and turns up in the dual list's second list, from which it can be added.
    TTask *AddTask(const QString &name, const QString &title, bool linked)
    {
        auto *task = new TTask(bus.get());
        task->SetName(name);
        task->NewGUID();
        task->SetTitle(title);
        if (linked) EditDialogInfoOf(node, dsEdit)->Tasks()->AddComponent(task);
        return task;
    }
    static QStringList Captions(TEditDialog *dialog)
    {
        QStringList captions;
        for (TTaskButton *button : dialog->TaskSpreader()->Buttons()) captions << button->text();
        return captions;
    }
    // The old selection is dropped first so that the next button click acts on the matching row
    // alone. A caption that is not in the list leaves nothing selected.
    static void Pick(TStrView *list, const QString &caption)
    {
        list->clearSelection();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Item(i)->text(0) == caption) {
                list->setCurrentItem(list->Item(i));
                list->Item(i)->setSelected(true);
            }
    }

    TDataNode *node = nullptr;
};

} // namespace

TEST_F(EditDialogArrangeTest, ArrangedTasksRefillTheBarAndAreKeptAfterSave)
{
    AddTask(QStringLiteral("MailTask"), QStringLiteral("Mail"), true);
    AddTask(QStringLiteral("CallTask"), QStringLiteral("Call"), true);
    AddTask(QStringLiteral("FaxTask"), QStringLiteral("Fax"), true);
    AddTask(QStringLiteral("PrintTask"), QStringLiteral("Print"), false);
    QStringList before, after;
    bool arrangeEnabled = false;
    // The handler is set up before ExecuteEditDialog opens the dialog, and what it stores in the
    // locals is checked after that call returns.
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        before = Captions(dialog);
        QAction *arrange =
            dialog->TaskMenu()->findChild<QAction *>(QStringLiteral("mi_ArrangeTask"));
        dialog->PopupTaskMenu(QPoint(1, 1));
        arrangeEnabled = arrange && arrange->isEnabled();
        dialog->TaskMenu()->hide();
        // Fax first, Call off the bar, Print on it.
        WhenModal<TDualListDlg>([&](TDualListDlg *list) {
            // The links start as Mail, Call, Fax. Two clicks on Up give Fax, Mail, Call; deleting
            // Call leaves Fax, Mail; adding Print puts it at the end: Fax, Mail, Print.
            Pick(list->FirstList(), QStringLiteral("Fax"));
            list->UpButton()->click();
            list->UpButton()->click();
            Pick(list->FirstList(), QStringLiteral("Call"));
            list->DelButton()->click();
            Pick(list->SecondList(), QStringLiteral("Print"));
            list->AddButton()->click();
            list->DoItButton()->click();
        });
        // The captions are read straight after the trigger, with the dialog still open, so the bar
        // has to be refilled without reopening it.
        if (arrange) arrange->trigger();
        after = Captions(dialog);
        // Rejecting the record dialog does not undo the arrangement; the file written below still
        // has the new order.
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_TRUE(arrangeEnabled);
    EXPECT_EQ(before, QStringList({"Mail", "Call", "Fax"}));
    EXPECT_EQ(after, QStringList({"Fax", "Mail", "Print"}));

    // Saved and read again, the dialog's links keep the order.
    const QString file = dir.filePath(QStringLiteral("arranged.zqx"));
    WriteComponentFile(file, bus.get(), QString());
    TDatabus again(nullptr);
    ASSERT_TRUE(again.LoadFromFile(file)) << qPrintable(again.LastErrorText());
    EXPECT_TRUE(again.LastErrorText().isEmpty()) << qPrintable(again.LastErrorText());
    TDataNode *customers = again.FindDataNodeByName(QStringLiteral("Customers"));
    ASSERT_NE(customers, nullptr);
    TTaskCollection *links = EditDialogInfoOf(customers, dsEdit)->Tasks();
    // A link without a component is listed as an empty name, so a task lost in saving fails the
    // comparison instead of being dereferenced.
    QStringList names;
    for (int i = 0; i < links->Count(); ++i)
        names << (links->GetComponent(i) ? links->GetComponent(i)->Name() : QString());
    EXPECT_EQ(names, QStringList({"FaxTask", "MailTask", "PrintTask"}));
}
