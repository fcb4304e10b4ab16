#pragma once
// TCarousel: the bus editor, one window per data bus. The navigator tree of the bus and the
// field list of its selected node on the left; the docked object tuner and a notebook of the
// bus's tasks, access objects, ports, update objects, connections, the database explorer and a
// node library (a second bus to copy nodes from) on the right. Its menus and tool bar carry the
// bus-level commands: open, import, save, merge, undo all, reload, new application, template,
// name replacements, sessions and the designer options. It keeps a temporary copy of the bus
// from the moment it took its snapshot, which Undo All reads back.

#include "platform/classes/type_info.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeWidgetItem;
class TBusClient;
class TBusTree;
class TDatabus;
class TDBExplorer;
class TFocusPan;
class TNoteTabSet;
class TObject;
class TObjectTuner;
class TObjectView;
class TOpenHistory;
class TProtoNode;
class TSplitPan;
class TSQLScript;
class TStatusBox;
class TStrView;
class TTaskBox;
class TTreeActions;

class TCarousel : public QMainWindow {
public:
    explicit TCarousel(QWidget *parent = nullptr);
    ~TCarousel() override;

    TDatabus *Bus() const { return m_bus; }
    /// Binds the editor to the bus (nothing when it is the same one).
    void BindBus(TDatabus *bus);
    /// A new temporary copy of the bus and its hash: the state Undo All returns to.
    void TakeSnapshot();
    quint32 Snapshot() const { return m_snapshot; }
    /// Reads the bus back from the snapshot's copy when it changed since.
    void UndoAll();
    /// True when the bus may be left as it is (unchanged, saved, or the user said No).
    bool AskSaveChanges();
    /// The window caption: bus title + " - " + "Property Tuner".
    void UpdateCaption();
    /// Brings every action's enabled state up to date.
    void UpdateActions();
    /// The editor is the active window.
    bool IsActiveEditor() const;
    /// The designer option (of the bus's Style.PropDlg.Rule.Options) is set.
    bool HasOption(int option) const;

    // Commands.
    void OpenBusFile(const QString &title, bool import);
    void OpenFileHere(const QString &path);
    /// The arguments of a new program instance on the path.
    static QStringList NewInstanceArguments(const QString &path, bool noActivate);
    void NewApplication();
    void SaveAs();
    /// Offers both bus formats to Save As (no latch of the bus is locked).
    bool OffersBothFormats() const;
    void AddTask();
    void AddObject(QWidget *list);
    void Add();
    /// Every data node whose table is oldName (any case), whose table's file name part is it,
    /// or every data node for "*", gets newName; answers how many.
    int ReplaceTableNames(const QString &oldName, const QString &newName);
    void ReplaceTableNamesAsked();
    void ToggleActive();
    void LoadLibraryBus(const QString &path);
    void LoadLibraryBus();
    /// The bus's notifications (through its client).
    void BusNotify(TDatabus *sender, int code, TObject *subject);
    /// Notifications are handled (see the class comment of the busy counter).
    bool CanReact() const;
    int Busy() const { return m_busy; }
    void BeginBusy() { ++m_busy; }
    void EndBusy() { --m_busy; }
    /// The task classes on offer to the add command and the filter entries.
    void BuildTaskClasses();
    /// The filter entries (text and class name; an empty one first, then sorted by text) and
    /// the classes offered to the add command (in the order of the names) for the class names.
    static void SortTaskClasses(const QStringList &names, QList<QPair<QString, QString>> &filter,
                                QList<QPair<QString, TClass>> &offered);
    const QList<QPair<QString, TClass>> &TaskClasses() const { return m_taskClasses; }
    void TaskFilterChosen(int index);

    // Parts.
    TBusTree *BusTree() const { return m_busTree; }
    TStrView *FieldList() const { return m_fieldList; }
    TObjectTuner *Tuner() const { return m_tuner; }
    TTaskBox *TaskList() const { return m_taskList; }
    QComboBox *TaskFilter() const { return m_taskFilter; }
    QToolButton *TaskFilterButton() const { return m_btTaskFilter; }
    TObjectView *ACLObjects() const { return m_aclObjects; }
    TObjectView *Ports() const { return m_ports; }
    TObjectView *UpdateObjects() const { return m_updateObjects; }
    TObjectView *Connections() const { return m_connections; }
    TDBExplorer *DBExplorer() const { return m_dbExplorer; }
    TBusTree *ExBusTree() const { return m_exBusTree; }
    TDatabus *LibraryBus() const { return m_libraryBus.get(); }
    QStackedWidget *ObjectBox() const { return m_objectBox; }
    TNoteTabSet *TabSet() const { return m_tabSet; }
    TSplitPan *SplitPan() const { return m_splitPan; }
    TStatusBox *Status() const { return m_status; }
    /// An action by its name ("acSave"), or null.
    QAction *Action(const QString &name) const;
    /// A menu item by its name ("mi_ReplaceTBName"), or null.
    QAction *MenuItem(const QString &name) const;
    /// The control whose objects the editor's commands act on: the focused list.
    QWidget *FocusedList() const;
    /// Instead of the focus (the offscreen tests and the menus): the list the commands act on.
    void SetCommandList(QWidget *list) { m_commandList = list; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateParts();
    void CreateActions();
    void CreateMenus();
    QAction *AddAction(const QString &name, const QString &caption, const QKeySequence &key,
                       std::function<bool()> enabled, std::function<void()> execute);
    QAction *AddMenuItem(QMenu *menu, const QString &name, const QString &caption,
                         std::function<bool()> enabled, std::function<void()> execute);
    void FocusChanged(QWidget *now);
    void NavigatorSelectionChanged();
    void PageChanged(int page);
    void StoreLayout();
    void RestoreLayout();
    void ReplaceDbNames(int scope);
    void RunSQLScript(const QString &database);
    bool CanSaveHere() const;
    bool CanAdd() const;
    bool CanEdit() const;
    bool CanDelete() const;
    void Edit();
    void Delete();
    void DoIt();
    bool BusNotEmpty() const;
    void Unbind(bool keepClient);

    TDatabus *m_bus = nullptr;
    quint32 m_snapshot = 0;
    std::unique_ptr<TDatabus> m_libraryBus;
    TObjectTuner *m_tuner = nullptr;
    std::unique_ptr<TBusClient> m_client;
    int m_busy = 0;
    int m_taskFilterIndex = -1;
    int m_lastTaskClass = -1;
    QList<QPair<QString, TClass>> m_taskClasses;
    std::unique_ptr<TSQLScript> m_sqlScript;
    bool m_destroying = false;
    bool m_closing = false;

    TSplitPan *m_splitPan = nullptr;
    TSplitPan *m_firstFrame = nullptr;
    TSplitPan *m_secondFrame = nullptr;
    TFocusPan *m_treeBar = nullptr;
    TBusTree *m_busTree = nullptr;
    TFocusPan *m_fieldBar = nullptr;
    TStrView *m_fieldList = nullptr;
    QWidget *m_tunerPan = nullptr;
    QStackedWidget *m_objectBox = nullptr;
    TNoteTabSet *m_tabSet = nullptr;
    QToolButton *m_btTaskFilter = nullptr;
    QComboBox *m_taskFilter = nullptr;
    TTaskBox *m_taskList = nullptr;
    TObjectView *m_aclObjects = nullptr;
    TObjectView *m_ports = nullptr;
    TObjectView *m_updateObjects = nullptr;
    TObjectView *m_connections = nullptr;
    TDBExplorer *m_dbExplorer = nullptr;
    TBusTree *m_exBusTree = nullptr;
    TStatusBox *m_status = nullptr;
    std::unique_ptr<TTreeActions> m_treeActions;
    std::unique_ptr<TTreeActions> m_exTreeActions;
    std::unique_ptr<TOpenHistory> m_openHistory;
    QList<QAction *> m_actions;
    QList<std::function<bool()>> m_enabledRules;
    QList<QAction *> m_menuItems;
    QPointer<QWidget> m_commandList;
    QList<TFocusPan *> m_focusPans;
};

/// Opens (or brings up) the editor of the bus; false for no bus.
bool ShowBusEditor(TDatabus *bus);
/// The editor of the bus, when one is open.
TCarousel *FindBusEditor(const TDatabus *bus);
/// The active window is a bus editor.
bool IsBusEditorActive();
/// Gives the collection editor the designer's tuner.
void InstallBusEditorServices();
