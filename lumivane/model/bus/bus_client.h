#pragma once
// Bus notifications. The model never calls a window: whatever the views must learn goes out as
// a one-byte code, with an optional subject (a node, a task or null), to every client registered
// on the bus. A client is a small observer that carries one callback.
//
// Clients are weak references in both directions: a client that is freed leaves its bus's list,
// a bus that is freed forgets its clients (they answer Bus() == null afterwards), and a client
// freed during a notification pass is not called for the rest of that pass.

#include "platform/rtl/object.h"

#include <QtGlobal>
#include <functional>

class TDatabus;

/// The notification codes (only the low byte of a code is sent).
enum TBusCode : int {
    bcUpdate = 0,               // general update: redraw the bus's tools
    bcContentReady = 1,         // the bus content is ready (loaded, made or merged)
    bcOpened = 2,               // the bus was opened
    bcNewBus = 3,               // a new bus was made
    bcDesignEntered = 4,        // design mode entered
    bcNodeRelabelled = 5,       // node: relabelled or new glyph
    bcRecordPosted = 6,         // node: a record was posted
    bcBeforePost = 7,           // node: a record is about to be posted
    bcTrayIconChanged = 8,      // the tray icon option changed
    bcClosed = 9,               // the bus was closed
    bcBeforeSave = 10,          // the bus is about to be written
    bcBeforeOpen = 11,          // the bus is about to open
    bcBeforeClose = 12,         // the bus is about to close
    bcClearContents = 13,       // the bus content is about to be destroyed
    bcEditStarts = 14,          // node: a record edit starts
    bcInsertStarts = 15,        // node: a record insert starts
    bcDuplicateStarts = 16,     // node: a record duplicate starts
    bcAfterDelete = 17,         // node: records were deleted
    bcBeforeDelete = 18,        // node: records are about to be deleted
    bcFinishEdit = 19,          // a pending edit of the selected node is about to be posted
    bcRowsChanged = 20,         // node: the node's rows changed
    bcBeforeRefresh = 21,       // node: rows are about to be re-read
    bcBranchChanged = 22,       // node: the node's tree branch changed
    bcCachedUpdates = 23,       // node: cached updates switched
    bcFilterChanged = 24,       // node: the filter changed
    bcSearchFailed = 25,        // node: quick search failed
    bcSearchStep = 26,          // a search step starts
    bcSearchFound = 27,         // node: quick search succeeded
    bcHeadBar = 28,             // the head bar should be brought up to date
    bcTaskRunning = 29,         // task: a task is running
    bcReloadRequest = 30,       // request: reload the bus
    bcRefreshRequest = 31,      // request: refresh the bus
    bcSaveRequest = 32,         // request: save the bus
    bcNodeOffered = 33,         // a node was offered for opening while the bus opens
    bcSelectionChanged = 34,    // the selected node changed
    bcMarksChanged = 35,        // node: the row selection changed
    bcHostedLoaded = 36,        // host node: a hosted bus finished loading
    bcStructureChanged = 37,    // nodes were added, removed or moved
    bcStructuresCorrected = 38, // node structures were corrected
    bcActiveControl = 39,       // the active control changed
    bcTitleChanged = 40,        // the title changed
    bcReadOnlyChanged = 41,     // read-only state changed
    bcTerminating = 42,         // the program is ending: release floating forms
    bcTreeRebuild = 43,         // node: the node's tree must be rebuilt
    bcFileChanged = 44,         // the bus file changed on disk
    bcShowRecord = 45,          // node: show the current record
    bcPrintPreview = 46,        // task: show the print preview
    bcNodeBrowser = 47,         // task: show the node browser window
    bcDataCard = 48,            // task or node: print a data card
    bcTaskUnlinked = 49,        // task: left the task bar, the tool menus and the nodes
    bcTaskTitle = 50,           // task: the task title changed
    bcServiceState = 51,        // task or none: a service's active state changed
    bcTaskStarted = 52,         // task: put on the task stack
    bcTaskRedraw = 53,          // task: a handbook or wizard must be redrawn
    bcNodeDuplicated = 54,      // the new node: a node was duplicated
    bcReportReady = 55          // task: a report is ready to be shown
};

/// The callback of a client: the bus, the code (0..255) and the subject (may be null).
using TBusCallback = std::function<void(TDatabus *sender, int code, TObject *subject)>;

/// An observer registered on a bus.
class TBusClient : public TObject {
public:
    /// Registers on bus when one is given (TDatabus::AddClient) and keeps the callback.
    explicit TBusClient(TDatabus *bus, TBusCallback callback = {});
    /// Unregisters.
    ~TBusClient() override;
    TBusClient(const TBusClient &) = delete;
    TBusClient &operator=(const TBusClient &) = delete;

    /// The bus it is registered on; null after unregistering or once the bus is gone.
    TDatabus *Bus() const { return m_bus; }
    /// Leaves the bus (TDatabus::RemoveClient) when registered.
    void Unregister();
    /// Calls the callback with (Bus, code, subject) when one is set.
    virtual void Notify(int code, TObject *subject);

    TBusCallback Callback;

private:
    friend class TDatabus;
    TDatabus *m_bus = nullptr;
    // Tells this client apart from a later one made at the same address during a pass.
    quint64 m_serial;
};
