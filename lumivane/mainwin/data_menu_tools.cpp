#include "lumivane/mainwin/data_menu_tools.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/new_table_command.h"
#include "lumivane/mainwin/sql_command.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/tool_buses.h"
#include "platform/engine/dbtables.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int kCaptionPatternBook = 171;
constexpr int kCaptionOpenPatternBook = 172;
constexpr int kCaptionDeletePatternBook = 343;
constexpr int kCaptionTextTemplates = 363;
constexpr int kMsgDeletePatternBook = 50022;

/// The selected data node, when it is ready.
TDataNode *ReadyNode(TKestrom *window)
{
    TDataNode *node = window->BusActions()->SelectedNode();
    return node && node->IsReady() ? node : nullptr;
}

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
    if (!CanOpenPatternBook(window)) return;
    TDataNode *node = ReadyNode(window);
    const QString title =
        LexiconText(kCaptionPatternBook) + QStringLiteral(" - ") + node->DisplayLabel();
    ShowBusModal(node->GetPatternBusPath(title), QString());
}

void DeletePatternBook(TKestrom *window)
{
    TDataNode *node = ReadyNode(window);
    if (!node) return;
    if (GetPrompter()->Confirm({kMsgDeletePatternBook, node->DisplayLabel()}))
        node->DeletePatternFiles();
}

QAction *AddItem(QMenu *menu, const char *name, int caption)
{
    QAction *item = menu->addAction(LexiconText(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

} // namespace

void AddDataMenuTools(TKestrom *window, QMenu *menu)
{
    menu->addSeparator();
    QAction *textHeap = AddItem(menu, "mi_TextHeap", kCaptionTextTemplates);
    QAction *patBook = AddItem(menu, "mi_PatBook", kCaptionOpenPatternBook);
    QAction *delPatBook = AddItem(menu, "mi_DelPatBook", kCaptionDeletePatternBook);
    QObject::connect(textHeap, &QAction::triggered, window,
                     [window] { RunGuarded([] { OpenTextTemplates(); }); });
    QObject::connect(patBook, &QAction::triggered, window,
                     [window] { RunGuarded([window] { OpenPatternBook(window); }); });
    QObject::connect(delPatBook, &QAction::triggered, window,
                     [window] { RunGuarded([window] { DeletePatternBook(window); }); });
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
    AddNewTableCommand(window, menu);
    QObject::connect(
        menu, &QMenu::aboutToShow, window, [window, textHeap, patBook, delPatBook, monitor, sql] {
            // A program run from a temporary folder keeps nothing of the user's.
            const bool temp = RunFromTempFolder;
            textHeap->setVisible(!temp);
            patBook->setVisible(!temp);
            delPatBook->setVisible(!temp);
            sql->setVisible(!temp);
            TDataNode *selected = window->BusActions()->SelectedNode();
            sql->setEnabled(selected && dynamic_cast<TDBDataSet *>(selected->DataSet()));
            monitor->setVisible(!window->MainDataBus()->IsSQLMonitorBus());
            patBook->setEnabled(CanOpenPatternBook(window));
            TDataNode *node = ReadyNode(window);
            delPatBook->setEnabled(node && node->HasPatternFile());
        });
}
