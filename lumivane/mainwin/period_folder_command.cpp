/*
 * Makes a copy of the selected data node that is limited to a period. The menu state and the click
 * both rest on CanMakePeriodFolder, and that on PeriodSource. After the dialog is accepted the
 * click duplicates the node, attaches a script task holding the filter text and applies the
 * filters.
 */
#include "lumivane/mainwin/period_folder_command.h"

#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/date_filter_info.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/script_tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int kCaptionPeriodFolder = 102;
constexpr int kCaptionNewPeriodFolder = 103;

// The one place that decides which node may be copied; null means no active bus, no selected data
// node or an agile node.
TDataNode *PeriodSource(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    if (!bus || !bus->IsActive()) return nullptr;
    TDataNode *node = window->BusActions()->SelectedNode();
    if (!node || dynamic_cast<TAgileNode *>(node)) return nullptr;
    return node;
}

} // namespace

bool CanMakePeriodFolder(TKestrom *window)
{
    TDataNode *node = PeriodSource(window);
    TDataSet *data = node ? node->DataSet() : nullptr;
    if (!data) return false;
    for (int i = 0; i < data->FieldCount(); ++i) {
        TField *field = data->Fields()[i];
        // One visible date-time field is enough; a data set whose date fields are all hidden gives
        // false.
        if (field->Visible() && dynamic_cast<TDateTimeField *>(field)) return true;
    }
    return false;
}

TDataNode *NewPeriodFolderClick(TKestrom *window)
{
    // Checked again because the menu state may be old and the function can be called directly; it
    // also guarantees a node and a data set for the lines below.
    if (!CanMakePeriodFolder(window)) return nullptr;
    TDataNode *node = PeriodSource(window);
    TDTFilterInfo info;
    info.SetDataSet(node->DataSet());
    info.SetTitle(node->DisplayLabel());
    if (!EditFilterFolderInfo(LexiconText(kCaptionNewPeriodFolder), &info)) return nullptr;
    // A template that does not format fails before anything is made.
    const QString filter = info.GetFilterText();
    TDataNode *copy = node->DuplicateAs(info.Title(), false)->AsDataNode();
    TDatabus *bus = copy->GetNodeBus();
    TProTask *task = TProTask::CreateNew(TTask::StaticClassInfo(), bus);
    task->SetPossessor(copy);
    task->Script()->SetText(filter);
    copy->SetDataTask(dteOnGetFilterStr, task);
    // Comes last, because the filter task must be complete and attached to the copy before its
    // filters are applied.
    copy->ApplyFilters();
    return copy;
}

QAction *AddPeriodFolderCommand(TKestrom *window, QMenu *menu)
{
    QAction *item = menu->addAction(LexiconText(kCaptionPeriodFolder));
    item->setObjectName(QStringLiteral("mi_NewNode"));
    QObject::connect(item, &QAction::triggered, window,
                     [window] { RunGuarded([window] { NewPeriodFolderClick(window); }); });
    QObject::connect(menu, &QMenu::aboutToShow, item,
                     [window, item] { item->setEnabled(CanMakePeriodFolder(window)); });
    return item;
}
