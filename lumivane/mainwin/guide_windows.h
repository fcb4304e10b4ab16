#pragma once
// The main window's answers to the tasks that lead the user through data: the secondary windows
// of tasks, the look-up window or record dialog of a handbook, the steps of an edit guide and the
// wizard dialog over look-up pages; and the handbook wizard of the task factory.

#include <QString>

class TComponent;
class TDatabus;
class TEditGuide;
class THandbook;
class TKestrom;
class TProTask;
class TURLTask;
class TWizard;
struct TFactoryData;

/// A secondary window whose bus is hosted by task (the task's bus is its parent), owned by
/// owner (the dialog owner when null).
TKestrom *NewTaskWindow(TProTask *task, TComponent *owner = nullptr);

/// The path a task window opens for a URL task: a web address itself, so that the bus counts as
/// one from outside (its tasks ask before they run), else the resolved local file.
QString WindowPath(TURLTask *task);

/// Wires the bus of window to the answers below (OnNeedHandBook, OnNeedNextNode, OnNeedWizard),
/// fills the task slot of the user's Turbo setting and registers the handbook wizard with the
/// task factory (once).
void InstallGuideHandlers(TKestrom *window);

/// The look-up of a handbook without URL: a record dialog over the node the task runs for,
/// showing the handbook's FieldList, in the task's data context. Do It posts the record and
/// closes with OK, and the task's row steps run over it. The modal result is kept as the task's
/// run result. False without a handbook or for one with a URL.
bool RunHandbookEditDialog(THandbook *book);

/// The edit guide asks for its step node (GoToStep) or for the way back: the data tree of
/// window goes there; a step shown in an editable grid suspends the guide.
void NeedNextNode(TKestrom *window, TEditGuide *guide);

/// The wizard dialog over the wizard's look-up pages, run modally; its result is kept as the
/// wizard's run result.
void NeedWizard(TKestrom *window, TWizard *wizard);

/// The task factory's wizard of THandbook: the task's page, then the field map between the
/// fields of the node the task serves and the look-up bus's first table. True on OK.
bool RunHandbookWizard(void *userData, TFactoryData &data);
