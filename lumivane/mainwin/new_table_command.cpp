/*
 * Runs the new-table wizard from a menu item and then decides whether its result still has to be
 * opened. The number of data nodes in the bus is compared before and after; only an unchanged
 * count leads to opening the file and adding it to the history.
 */
#include "lumivane/mainwin/new_table_command.h"

#include "lumivane/designer/table_factory.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int kCaptionTable = 136;

int DataNodeCount(const TDatabus *bus)
{
    QList<TDataNode *> nodes;
    // A missing bus or root folder counts as zero nodes.
    if (bus && bus->RootFolder()) bus->RootFolder()->GetDataNodes(nodes);
    return int(nodes.size());
}

} // namespace

void NewTableClick(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    TProtoNode *node = bus ? bus->SelectedNode() : nullptr;
    // Must be counted before the wizard runs: 4 nodes here and 5 afterwards means nothing is left
    // to open.
    const int before = DataNodeCount(bus);
    QString path;
    if (!NewTableWizard(bus, node, path) || path.isEmpty()) return;
    // A table the wizard put into the bus shows there already.
    if (DataNodeCount(bus) != before) return;
    OpenFile(window, path);
    if (TOpenHistory *history = window->OpenHistory()) history->Add(path);
}

void AddNewTableCommand(TKestrom *window, QMenu *menu)
{
    QAction *item = menu->addAction(LexiconText(kCaptionTable));
    item->setObjectName(QStringLiteral("mi_NewTable"));
    QObject::connect(item, &QAction::triggered, window,
                     [window] { RunGuarded([window] { NewTableClick(window); }); });
}
