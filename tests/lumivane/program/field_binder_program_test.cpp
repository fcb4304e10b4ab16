// The field dialogs in the running program: the property editor of a data set's "MasterFields"
// runs the detail binding wizard, the one of its "IndexFieldNames" the field list dialog.
#include "program_fixture.h"

#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"
#include "tests/key_input.h"
#include "tests/screenshots.h"

namespace {

// Works two property editors of one data set through real modal dialogs while the program's
// message loop is replaced by a lambda. The lambda finds the data set, makes a proxy for the
// property, registers a handler for the coming dialog and then calls Edit, which hands back
// whether the user accepted. What the dialogs showed and what the data set held afterwards goes
// into locals captured by reference, and these are checked once the start-up steps have returned.
class FieldBinderProgramTest : public RealProgramTest {};

} // namespace

TEST_F(FieldBinderProgramTest, TheMasterFieldsEditorBindsTheDetailAndIndexFieldsAreChosen)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // Each flag starts at the value its final check rejects. That is why chosen starts true: a
    // loop that never reached the second editor must not look like a cancelled dialog.
    bool hooked = false, bound = false, chosen = true, saved = false;
    QString caption, pageTitle, masterFields, indexFields, offered;
    host.RunMessageLoop = [&] {
        hooked = bool(TBusTree::DetailBinderHook());
        TDataNode *lines =
            mainForm->MainDataBus()->FindDataNodeByName(QStringLiteral("OrderLines"));
        if (lines) lines->Open();
        TDataSet *data = lines ? lines->DataSet() : nullptr;
        if (data) {
            TProxyList list;
            list.Root = mainForm->MainDataBus();
            std::unique_ptr<TPropProxy> master(
                list.MakeProxy(data, GetPropInfo(data, QStringLiteral("MasterFields"))));
            // The handler has to be registered before Edit is called, because Edit comes back only
            // after the dialog has ended.
            WhenModal([&](QWidget *dialog) {
                auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
                // Another kind of dialog is closed so that Edit can return; the caption then stays
                // empty and the check on it fails.
                if (!wizard) {
                    dialog->close();
                    return;
                }
                caption = wizard->Caption();
                pageTitle = wizard->TipBar()->text();
                // The caption and tip text were read above, before this step, so they belong to
                // the page the wizard opens with.
                wizard->NextClick();
                saved = SaveScreenshot(PictureWithDialog(wizard),
                                       QStringLiteral("program_detail_binder.png"));
                wizard->DoItClick();
            });
            bound = master && master->Edit();
            masterFields = data->MasterFields();
            indexFields = data->IndexFieldNames();

            std::unique_ptr<TPropProxy> index(
                list.MakeProxy(data, GetPropInfo(data, QStringLiteral("IndexFieldNames"))));
            WhenModal([&](QWidget *dialog) {
                auto *fields = dynamic_cast<TFieldListDlg *>(dialog);
                if (!fields) {
                    dialog->close();
                    return;
                }
                // Read before Escape ends the dialog, as its list shows which fields it started
                // with.
                offered = fields->GetFieldList();
                KeyClick(fields->SrcList(), Qt::Key_Escape);
            });
            // A missing proxy would also give false here, so the check on the offered fields is
            // what proves that the dialog came up.
            chosen = index && index->Edit();
        }
        AnswerEveryMessage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(hooked) << "the navigator's detail binding is filled at start-up";
    EXPECT_TRUE(bound) << "OK on the wizard";
    EXPECT_EQ(caption, QStringLiteral("Detail Link"));
    EXPECT_EQ(pageTitle, QStringLiteral("Key fields of the detail table"));
    EXPECT_TRUE(saved);
    EXPECT_EQ(masterFields, QStringLiteral("OrderNo")) << "the current link is kept";
    EXPECT_TRUE(indexFields.startsWith(QStringLiteral("OrderNo"))) << indexFields.toStdString();
    EXPECT_TRUE(offered.startsWith(QStringLiteral("OrderNo"))) << "the current index fields";
    EXPECT_FALSE(chosen) << "Esc cancels";
}
