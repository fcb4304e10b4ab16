#pragma once
// The private messages that windows of the program send each other and themselves. Each one is
// an event type of its own, numbered in the application range (0x8000 plus an offset), posted
// (queued) or sent (handled before the sender goes on) to its target. A message carries two
// integer parameters and, where a sender hands over objects, typed members instead of raw
// addresses. A handler that sets a result sets 1.

#include <QEvent>
#include <QPointer>
#include <QStringList>

class QObject;
class TObject;

/// The message numbers.
enum TWindowMessage : int {
    wmThreadDone = 0x8065,        // wait dialog: a worker thread ended
    wmDropFiles = 0x8066,         // files were dropped on a view: import the first
    wmShowInInspector = 0x8067,   // a control shows its current item in the property inspector
    wmSupportRequest = 0x8068,    // the data tree offers a support request
    wmDeferredLayout = 0x8069,    // re-lay once (posted only when not already queued)
    wmDeferredClose = 0x806A,     // a wait dialog finished: the hidden main form may close
    wmConfigChanged = 0x806B,     // another instance saved the personal configuration
    wmLeapFrog = 0x806C,          // start the leap-frog walker
    wmIdleLockDue = 0x806D,       // the idle meter reached the lock delay
    wmIdleExitDue = 0x806E,       // the idle meter reached the exit delay
    wmLockRequest = 0x806F,       // lock the program
    wmCommand = 0x8070,           // wParam: an action index (up to 4094) or a named command
    wmRunWork = 0x8072,           // wait dialog: run its work routine once
    wmRunTask = 0x8073,           // task spreader: run a task
    wmExplorerDrop = 0x8074,      // designer tree: add a dropped explorer item
    wmReorderMenu = 0x8075,       // designer tree: open the reorder menu
    wmCloseBusEditors = 0x8076,   // close the bus editors of the window's bus
    wmFormCommand = 0x8077,       // record form to its dialog: do it or apply
    wmRelayPages = 0x8078,        // record form: re-lay its pages
    wmSearchFailed = 0x8079,      // locator: what to do after a quick search found nothing
    wmSearchFound = 0x807A,       // locator: what to do after a quick search found a record
    wmReportReady = 0x807B,       // a report task finished
    wmEnterDesign = 0x807C,       // switch the bus to design mode
    wmCloseFrontWindows = 0x807D, // close the main windows in front of this one
    wmWorkerLogin = 0x807E,       // a worker thread needs the database login (sent, blocking)
    wmReload = 0x807F,            // reload the bus in two stages (wParam 0, then 1)
    wmSplitBalance = 0x8080,      // split panel: the handle's final position
    wmFileChanged = 0x8081,       // the bus file changed on disk: ask
    wmCancelDialogs = 0x8082,     // prompt and wizard dialogs answer No / cancel
    wmFormEvent = 0x8083,         // wParam 0 loaded, 1 shown, 2 activated, 3 closed
    wmFocusPage = 0x8084,         // wizard dialog: focus the current page
    wmTrayCallback = 0x8309       // the tray icon's callback; lParam the mouse message
};

/// Named commands of wmCommand, wmSearchFailed and wmSearchFound (action indexes are 0..4094).
enum TWindowCommand : int {
    cmdMaxActionIndex = 4094,
    cmdDoIt = 4097,
    cmdApply = 4098,
    cmdEdit = 4099,
    cmdExpand = 4100,
    cmdExpandInsert = 4101,
    cmdPrompt = 4102,
    cmdInsert = 4103,
    cmdLock = 4104,
    cmdClose = 4105,
    cmdFirstColumn = 4106,
    cmdLastColumn = 4107,
    cmdPageLeft = 4108,
    cmdPageRight = 4109,
    cmdPriorPage = 4110,
    cmdNextPage = 4111
};

/// The event of one message. Objects handed over travel in Subject (watched: a freed object
/// reads as null) and file lists in Files, never as addresses in the integer parameters.
class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(int message, qintptr wParam, qintptr lParam);

    int Message() const { return int(type()); }
    qintptr WParam;
    qintptr LParam;
    TObject *Subject = nullptr;
    QStringList Files;
    /// Set by the handler (1 when it handled the message).
    int Result = 0;
};

/// True for the numbers above.
bool IsWindowMessage(int type);
/// Queues the message for the target.
void PostWindowMessage(QObject *target, int message, qintptr wParam = 0, qintptr lParam = 0);
/// Queues a prepared message (subject, files); the target takes it over.
void PostWindowMessage(QObject *target, TWindowMessageEvent *event);
/// Handles the message now and answers its result; 0 for a null target. From a thread other
/// than the target's, the call is queued to the target's thread and blocks until it was handled.
int SendWindowMessage(QObject *target, int message, qintptr wParam = 0, qintptr lParam = 0);
/// The same for a prepared message (subject, files), which stays the caller's.
int SendWindowMessage(QObject *target, TWindowMessageEvent &event);
/// The number of messages of that number queued for the target and not yet handled.
int PendingWindowMessages(const QObject *target, int message);
