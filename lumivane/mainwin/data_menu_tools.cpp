/*
 * Adds the tool items to the Data menu and runs them: text templates and the pattern book as modal
 * buses, and import and export through the replicator wizard. The import, export and clipboard
 * commands all pass through RunReplicatorFor and differ only in the flags and source text they
 * give it. The SQL, period folder and new table commands have their code elsewhere and are only
 * hooked in here. When the menu opens, one handler sets the visibility and enabled state of the
 * items added here, while the commands test their node again when they run.
 */
#include "lumivane/mainwin/data_menu_tools.h"

#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/new_table_command.h"
#include "lumivane/mainwin/period_folder_command.h"
#include "lumivane/mainwin/replicator_wizard.h"
#include "lumivane/mainwin/sql_command.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/tool_buses.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/views/clip_man.h"
#include "platform/engine/dbtables.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

namespace {

constexpr int kCaptionPatternBook = 171;
constexpr int kCaptionOpenPatternBook = 172;
constexpr int kCaptionDeletePatternBook = 343;
constexpr int kCaptionTextTemplates = 363;
constexpr int kCaptionImport = 222;
constexpr int kCaptionExport = 95;
constexpr int kMsgDeletePatternBook = 50022;

/// The selected data node, when it is ready.
TDataNode *ReadyNode(TKestrom *window)
{
    TDataNode *node = window->BusActions()->SelectedNode();
    return node && node->IsReady() ? node : nullptr;
}

// Serves both the menu's enabled state and the command itself, so the two can't disagree. At least
// one field of the node has to accept a default.
bool CanOpenPatternBook(TKestrom *window)
{
    TDataNode *node = ReadyNode(window);
    return node && node->AnyFieldAcceptsDefault();
}

void OpenTextTemplates()
{
    MakeTextHeap();
    ShowBusModal(GetTextHeapFile(), LexiconText(kCaptionTextTemplates), true);
}

void OpenPatternBook(TKestrom *window)
{
    // A true result also means that ReadyNode is not null, which is why the node below is used
    // without a test.
    if (!CanOpenPatternBook(window)) return;
    TDataNode *node = ReadyNode(window);
    const QString title =
        LexiconText(kCaptionPatternBook) + QStringLiteral(" - ") + node->DisplayLabel();
    // The title goes into the request for the pattern bus's path, and the caption passed for the
    // window stays empty.
    ShowBusModal(node->GetPatternBusPath(title), QString());
}

void DeletePatternBook(TKestrom *window)
{
    TDataNode *node = ReadyNode(window);
    if (!node) return;
    // The files go only after a Yes to a question that names the node.
    if (GetPrompter()->Confirm({kMsgDeletePatternBook, node->DisplayLabel()}))
        node->DeletePatternFiles();
}

/// The replicator wizard for the selected node with the given flags and source; on OK the task
/// band is laid out again (a kept replicator joins the node's tools).
bool RunReplicatorFor(TKestrom *window, qintptr flags, const QString &source)
{
    TDataNode *node = window->BusActions()->SelectedNode();
    if (!node) return false;
    ShowHourglass();
    // Puts the cursor back on every way out, also when the wizard throws.
    const auto cursor = qScopeGuard([] { RestoreCursor(); });
    TFactoryData data;
    data.TaskClass = TReplicator::StaticClassInfo();
    data.Bus = window->MainDataBus();
    // The selected node is the target for imports and exports alike; the flags and the source text
    // are what turn the run into an export.
    data.Target = node;
    data.Value1 = flags;
    data.Text = source;
    data.OfferRun = true;
    const bool ok = RunReplicatorWizard(nullptr, data);
    // The window may have no task spreader, and a cancelled wizard leaves the band as it is.
    if (ok)
        if (TTaskSpreader *spreader = window->TaskSpreader()) spreader->QueueSpread();
    return ok;
}

/// A data view is active and shows a selected node.
TDataNode *ViewedNode(TKestrom *window)
{
    return window->IsDataViewActive() ? window->BusActions()->SelectedNode() : nullptr;
}

QAction *AddItem(QMenu *menu, const char *name, int caption)
{
    QAction *item = menu->addAction(LexiconText(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

} // namespace

bool ImportIntoSelectedNode(TKestrom *window)
{
    // No flags and no source path: the wizard starts with the source still open.
    return RunReplicatorFor(window, 0, QString());
}

bool ExportSelectedNode(TKestrom *window)
{
    TDataNode *node = window->BusActions()->SelectedNode();
    // The node is tested here although RunReplicatorFor tests it as well, since its tree path is
    // read before that call is entered.
    return node && RunReplicatorFor(window, kReplicateOwnerOnly, node->GetTreePath());
}

bool ImportClipboardTable(TKestrom *window)
{
    TZqClipMan *clipMan = window->ClipMan();
    // An empty path means that the clip manager has no table to bring in, and the wizard is not
    // opened.
    if (!clipMan || clipMan->ImportBusPath().isEmpty()) return false;
    return RunReplicatorFor(window, kReplicateFromClipboard, clipMan->ImportBusPath());
}

void AddDataMenuTools(TKestrom *window, QMenu *menu)
{
    menu->addSeparator();
    QAction *textHeap = AddItem(menu, "mi_TextHeap", kCaptionTextTemplates);
    QAction *patBook = AddItem(menu, "mi_PatBook", kCaptionOpenPatternBook);
    QAction *delPatBook = AddItem(menu, "mi_DelPatBook", kCaptionDeletePatternBook);
    // The window is the context object of these connections, so they end when it is destroyed.
    QObject::connect(textHeap, &QAction::triggered, window,
                     [window] { RunGuarded([] { OpenTextTemplates(); }); });
    QObject::connect(patBook, &QAction::triggered, window,
                     [window] { RunGuarded([window] { OpenPatternBook(window); }); });
    QObject::connect(delPatBook, &QAction::triggered, window,
                     [window] { RunGuarded([window] { DeletePatternBook(window); }); });
    // Rows from a file or another node into the selected node, and its rows out to a file or
    // another node: both through the replicator wizard.
    QAction *import = AddItem(menu, "mi_Import", kCaptionImport);
    QAction *exportItem = AddItem(menu, "mi_Export", kCaptionExport);
    QObject::connect(import, &QAction::triggered, window,
                     [window] { RunGuarded([window] { ImportIntoSelectedNode(window); }); });
    QObject::connect(exportItem, &QAction::triggered, window,
                     [window] { RunGuarded([window] { ExportSelectedNode(window); }); });
    // A query typed by the user, shown in a new window.
    QAction *sql = menu->addAction(QStringLiteral("SQL..."));
    sql->setObjectName(QStringLiteral("mi_SQL"));
    QObject::connect(sql, &QAction::triggered, window,
                     [window] { RunGuarded([window] { RunSqlCommand(window); }); });
    // The statements sent to the databases, in a window of their own.
    QAction *monitor = menu->addAction(QStringLiteral("SQL Monitor"));
    monitor->setObjectName(QStringLiteral("mi_SQLMonitor"));
    QObject::connect(monitor, &QAction::triggered, window,
                     [window] { RunGuarded([] { OpenSQLMonitor(); }); });
    // Both functions add their items to the same menu, so the order of these calls is the order in
    // which the user sees them.
    AddPeriodFolderCommand(window, menu);
    AddNewTableCommand(window, menu);
    // Runs at each opening, because selection, active view and pattern files can change between
    // two openings. The actions are captured by value and belong to the menu that sends the
    // signal.
    QObject::connect(menu, &QMenu::aboutToShow, window,
                     [window, textHeap, patBook, delPatBook, monitor, sql, import, exportItem] {
                         // A program run from a temporary folder keeps nothing of the user's.
                         const bool temp = RunFromTempFolder;
                         textHeap->setVisible(!temp);
                         patBook->setVisible(!temp);
                         delPatBook->setVisible(!temp);
                         sql->setVisible(!temp);
                         TDataNode *selected = window->BusActions()->SelectedNode();
                         // SQL needs a node whose data set is a TDBDataSet. The cast gives null
                         // for a node without a data set as well, so that case is also disabled.
                         sql->setEnabled(selected &&
                                         dynamic_cast<TDBDataSet *>(selected->DataSet()));
                         // A window that already shows the SQL monitor's bus doesn't offer to open
                         // another.
                         monitor->setVisible(!window->MainDataBus()->IsSQLMonitorBus());
                         patBook->setEnabled(CanOpenPatternBook(window));
                         TDataNode *node = ReadyNode(window);
                         // Deleting needs a pattern file to exist, while opening depends only on
                         // the fields.
                         delPatBook->setEnabled(node && node->HasPatternFile());
                         // Import and export need the node to be on view, which is stricter than
                         // the selection that the pattern book items go by.
                         TDataNode *viewed = ViewedNode(window);
                         import->setVisible(!temp);
                         import->setEnabled(!temp && viewed && viewed->CanMassInsert());
                         exportItem->setVisible(window->MainDataBus()->CanExportData());
                         // isVisible gives back what the line above has set, so a hidden export
                         // item is disabled too. The viewed node may be null, so the order of the
                         // tests matters: CanExport is reached only after IsPlainDataNode has
                         // accepted the node.
                         exportItem->setEnabled(exportItem->isVisible() &&
                                                IsPlainDataNode(viewed) && viewed->CanExport());
                     });
}
