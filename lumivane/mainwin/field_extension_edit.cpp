/*
 * Lets the user create or edit the extension of one field of the bus's selected node.
 * EditFieldExtension picks the node, adds a computed field first when none is given, hands both to
 * the field factory's wizard through TFieldData, and takes the new field out again unless the
 * wizard was confirmed. After a confirmed edit it marks the bus modified, refreshes the views and
 * moves the focused detail grid to the field.
 */
#include "lumivane/mainwin/field_extension_edit.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"

#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabBar>

namespace {

constexpr int kMsgComputedRefusedNew = 50176;
constexpr int kMsgComputedRefusedEdit = 50177;
constexpr int kLexColumn = 189;
constexpr int kLexNew = 128;
constexpr int kLexEditing = 257;
constexpr int kListFieldCapacity = 127;

// Walks the Parent chain and compares class names, so a descendant counts as its ancestor and a
// null class gives false.
bool DerivesFrom(TClass cls, const char *name)
{
    for (TClass c = cls; c; c = c->Parent)
        if (c->ClassName == QLatin1String(name)) return true;
    return false;
}

void SelectInGrid(TMonoGrid *grid, TField *field)
{
    // A grid without the focus keeps its own column, so editing from another list does not move
    // it.
    if (!grid || !grid->hasFocus() || !field) return;
    TDataSet *shown = grid->ActiveDataSet();
    if (!shown || field->DataSet() != shown) return;
    for (int i = 0; i < grid->FieldCount(); ++i)
        if (grid->Fields(i) == field) {
            grid->SetSelectedIndex(i);
            return;
        }
}

} // namespace

void SelectFieldInGrids(TKestrom *window, TField *field)
{
    // The detail grid counts only while its page is the current one of the detail frame.
    if (window->DetailFrame() && window->DetailFrame()->currentWidget() == window->DetailGrid())
        SelectInGrid(window->DetailGrid(), field);
}

bool EditFieldExtension(TKestrom *window, TField *field, TClass fieldClass, TObjectNode *objects)
{
    TDatabus *bus = window->MainDataBus();
    TDataNode *node = bus && bus->SelectedNode() ? bus->SelectedNode()->AsDataNode() : nullptr;
    if (!node) return false;
    const bool isNew = field == nullptr;
    // Tested before a field is added, so a refusal leaves nothing to undo.
    if (DerivesFrom(fieldClass, "TComputedField") && !bus->CanExportAll()) {
        GetPrompter()->Inform(
            {isNew ? kMsgComputedRefusedNew : kMsgComputedRefusedEdit, fieldClass->ClassName});
        return false;
    }
    ShowHourglass();
    TFieldData data;
    data.Node = node;
    data.IsNew = isNew;
    if (isNew) {
        const bool list =
            DerivesFrom(fieldClass, "TVSOField") || DerivesFrom(fieldClass, "TConcatField");
        // Fields derived from TVSOField or TConcatField get a capacity of 127, the others 0.
        data.Field = node->AddComputedField(fieldClass, list ? kListFieldCapacity : 0);
        if (!data.Field) return false;
    } else {
        data.Field = field;
    }
    // Looked up only now, because a new field does not exist before AddComputedField.
    data.Ext = node->FindFieldExt(data.Field);
    data.Caption = LexiconText(kLexColumn) + QStringLiteral(" - ") +
                   LexiconText(isNew ? kLexNew : kLexEditing);
    bool ok = false;
    // A new field the user gives up leaves nothing behind, also when the wizard fails.
    const auto dropNew = qScopeGuard([&] {
        if (ok || !isNew) return;
        // The extension is looked up again here instead of using data.Ext, as the wizard has run
        // in between. Its fteOnGetText task is detached before it is deleted, so the extension
        // does not point at a dead task while it is removed.
        if (TFieldExt *ext = node->FindFieldExt(data.Field)) {
            if (TProTask *task = ext->Task(fteOnGetText)) {
                ext->SetTask(fteOnGetText, nullptr);
                delete task;
            }
            node->RemoveFieldExt(ext, true, true);
        }
    });
    // Until this returns true, every way out of the function, an exception included, makes dropNew
    // remove a new field.
    ok = GetFieldFactory()->EditField(data);
    ShowHourglass();
    if (!ok) return false;
    bus->SetModified();
    if (isNew) {
        TBookSwitch *books = window->BookSwitch();
        if (books && books->TabSet() && books->TabSet()->isVisible())
            books->AddFieldToPage(data.Field, books->TabSet()->currentIndex());
    }
    if (objects) objects->Fill();
    SelectFieldInGrids(window, data.Field);
    return true;
}
