#pragma once
// The slots through which the data tree's menu opens the folder structure dialog and the node
// dialog, which live in the designer above the views; the program fills them at start-up.

#include <functional>

class QWidget;
class TDatabus;
class TProtoNode;

/// Shows the folder structure dialog over a bus; true on OK.
extern std::function<bool(TDatabus *bus)> ShowBusStructureHook;
/// Edits the node's look in the node dialog (repainting the form on each change), with the
/// foliage switch when asked; true on OK, foliageView then holding the chosen state.
extern std::function<bool(TProtoNode *node, QWidget *form, bool foliage, bool &foliageView)>
    EditNodeAdapterHook;
