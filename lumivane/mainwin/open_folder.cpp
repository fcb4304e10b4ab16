/*
 * Writes a node out as a bus file beside the current bus and opens that file through OpenFile. The
 * view menus reach it with the data tree's current node; without a tree or a current node nothing
 * happens.
 */
#include "lumivane/mainwin/open_folder.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"

#include <QFileInfo>
#include <QScopeGuard>

void OpenNodeInNewWindow(TKestrom *window, TProtoNode *node)
{
    if (!node) return;
    ShowHourglass();
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    TDataTree *tree = window->DataTree();
    // The title follows the tree's current path, not the node passed in, so the two agree only
    // when the node is the tree's current one; without a tree the node's label serves.
    const QString title = tree ? tree->ToDisplayPath(tree->GetPathText()) : node->DisplayLabel();
    const QString folder = QFileInfo(window->MainDataBus()->URL()->FullPath()).absolutePath();
    const QString file = MakeUniqueFileName(QStringLiteral("Bus_.zqm"), folder, true, false);
    if (file.isEmpty()) return;
    SaveAsBus(node, file, title);
    OpenFile(window, file, QString(), false, true);
}

void DataTreeMenuOpenFolder(TKestrom *window, TObject *)
{
    TDataTree *tree = window->DataTree();
    if (TProtoNode *node = tree ? tree->GetCurrentNode() : nullptr)
        OpenNodeInNewWindow(window, node);
}
