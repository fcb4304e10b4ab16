#pragma once
// Secondary main windows: the same window class, created again over a small bus file and run
// modally, for the tools that other parts of the program open (here the format editor of a
// node's head bar or record label). The procedures reach those parts through the program-wide
// slots they test before calling.

#include <QString>
#include <QStringList>

#include "platform/classes/persistent.h"

class TComponent;
class TDataNode;
class THandbook;
class TNodeBrowser;
class TKestrom;

/// Fills the sub-window slots (SubAppEditHook, PickTextHook, TextHeapHook, DesignerHook) with the
/// procedures below; the program's start calls it before the main window is made. They hold
/// no window: they stay filled whichever main window comes or goes, until the program's run
/// ends and ClearSubAppHooks empties them again.
void RegisterSubAppHooks();
void ClearSubAppHooks();

/// The owner of a secondary window: the screen's active form, or the form a record dialog
/// stands over when that is active (null when there is none).
TComponent *DialogOwnerForm();

/// Edits the display format text of node in a format table window over the bus file (written
/// first when missing), titled with caption without its hot-key character. Do it composes the
/// rows into a format and closes the window with OK: text takes the new format and the answer
/// is true. Closed otherwise, text stays as it was and the answer is false. The table offers
/// the node's own fields by their labels (fields, the caller's list of their names, is not
/// needed for that).
bool OpenSubAppEditor(TDataNode *node, const QString &file, QString &text,
                      const QStringList &fields, const QString &caption);

/// The look-up window of a handbook with a URL: a secondary window over the bus at the URL
/// (checked first: a missing one is reported and the run silently aborted), which becomes the
/// handbook's look-up bus while it runs. Do it applies the pick; the window then closes with
/// OK unless the handbook asks for another pick. The modal result is kept as the handbook's
/// run result. False without a handbook, or for one without URL (its record dialog is not
/// shown here).
bool RunHandbookWindow(THandbook *book);

/// Shows the node browser of task in a secondary window over the bus at its URL, or over a copy
/// of its node when it has none: the browsed bus has the task's bus as parent and the task as
/// host. A window kept by the task (not Modal) is refreshed and shown again.
void RunNodeBrowser(TNodeBrowser *task);
/// The browsed bus in window finished loading (or the window shows again): the task's bus
/// follows it; when the task's node is then selected and the tree's path changed, the tree
/// opens its current row with the record. The window's caption is renewed.
void RefreshNodeBrowser(TKestrom *window, TNodeBrowser *task);

/// A secondary window over a bus file for the window's own commands (text templates, pattern
/// book), titled with title when one is given, run modally. Nothing for an empty file name.
/// textHeap: the window shows the user's text templates; no template pick opens meanwhile.
void ShowBusModal(const QString &file, const QString &title, bool textHeap = false);

/// A window showing the user's text templates is open.
bool IsTextHeapOpen();

/// Opens the user's text templates (made first when missing) in a secondary window; Do it
/// takes the "Text" of the current template and closes the window with OK: text takes it and
/// the answer is true. False, with text empty, when closed otherwise, when the templates hold
/// no such text, or at once when a window of the templates is already open.
bool PickFromTextHeap(QString &text);

/// The SQL monitor: the open one comes to the front; else a window of its own, not modal,
/// whose bus records the statements sent to the databases while it lives.
TKestrom *OpenSQLMonitor();

/// Opens the user's address book (written first when missing) in a secondary window. Do it
/// collects the "EMail" values of the address table's marked rows (every row in select-all
/// mode, the current row when none is marked), joined by ";" with empty values left out, and
/// closes the window with OK: text takes them and the answer is true. Closed otherwise, text
/// is empty and the answer is false.
bool PickAddresses(QString &text);

/// The collection editor: a secondary window over the class browser bus in settingsFile
/// (written first when missing, titled title, its class node labelled caption). Its object
/// node lists the components of itemOwner that are of itemClass, grouped by the classes the
/// configuration names for itemWord (the item class itself when it names none); the window's
/// bus has owner's bus as its parent. It runs modally.
void OpenSubApp(TComponent *itemOwner, TClass itemClass, const QString &itemWord,
                const QString &caption, const QString &title, const QString &settingsFile,
                TComponent *owner);
