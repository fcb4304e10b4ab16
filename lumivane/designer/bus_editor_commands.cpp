// The bus editor's binding to its bus, its notifications, its commands and the program's ways to
// open it.
#include "lumivane/designer/bus_editor.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/designer_hooks.h"
#include "lumivane/designer/obj_tuner.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/object_site.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/model/data/sql_updater.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/roller.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/task_box.h"
#include "platform/classes/persistent.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// Holds the wait cursor for one scope. The destructor restores it on early returns and exceptions
// too, and since Qt stacks override cursors, nested scopes unwind in the right order.
class TCursorBack {
public:
    TCursorBack() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorBack() { QApplication::restoreOverrideCursor(); }
};

// Keeps the editor from reacting to its own work: while m_busy is above 0, CanReact answers false
// and NavigatorSelectionChanged returns at once. It is a count rather than a flag, so brackets may
// nest. Notifications that arrive meanwhile are dropped, not queued, so the code that opens a
// bracket has to refresh the affected parts itself.
class TBusyBracket {
public:
    explicit TBusyBracket(TCarousel *form) : m_form(form) { m_form->BeginBusy(); }
    ~TBusyBracket() { m_form->EndBusy(); }

private:
    // Not owned; the editor has to outlive the bracket, whose destructor calls it again.
    TCarousel *m_form;
};

// Without a dictionary the key itself comes back, so menus and the filter still have a text to
// show.
QString Translate(const QString &key)
{
    TDictionary *dictionary = GetDictionary();
    return dictionary ? dictionary->Translate(key) : key;
}

// Takes off one leading capital T and leaves other names as they are: "TErrorTrap" becomes
// "ErrorTrap", the form in which class names are looked up in the dictionary.
QString BareName(const QString &className)
{
    return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

} // namespace

// ---- Binding and the snapshot ----------------------------------------------------------------

void TCarousel::BindBus(TDatabus *bus)
{
    // BusNotify calls this on every bcContentReady and bcOpened it handles, so a bus that is
    // already bound must not reset the tuner and the lists.
    if (bus == m_bus) return;
    m_bus = bus;
    // A client listening to another bus goes, and with a null bus so does one that still has a
    // bus. The client kept by Unbind(true) passes this test when the same bus comes back.
    if (m_client && m_client->Bus() != bus) m_client.reset();
    // The tuner gives up the objects of the previous bus before it gets the new root, so it
    // doesn't mix objects of two buses.
    m_tuner->SetMultiObjects({});
    m_tuner->SetObjectNow(nullptr);
    m_tuner->SetTunerRoot(bus);
    m_taskList->SetBus(bus);
    m_busTree->SetDatabus(bus);
    for (TObjectView *view : {m_aclObjects, m_ports, m_updateObjects, m_connections}) {
        view->Scope = bus;
        view->Reload();
    }
    if (bus) {
        if (m_client && !m_client->Bus()) m_client.reset();
        // A client is made just when none was kept. Its callback captures this, which holds
        // because the editor owns the client.
        if (!m_client)
            m_client = std::make_unique<TBusClient>(
                bus, [this](TDatabus *sender, int code, TObject *subject) {
                    BusNotify(sender, code, subject);
                });
        m_busTree->setFocus();
    }
    UpdateCaption();
}

// Undoes BindBus. With keepClient the call comes from a bcClearContents notification, which
// arrives through that very client, so it must not be destroyed here; closeEvent passes false and
// gives up listening for good.
void TCarousel::Unbind(bool keepClient)
{
    // The bus whose contents went stays listened to: its next load binds it again.
    if (!keepClient) m_client.reset();
    m_tuner->Release();
    m_taskList->SetBus(nullptr);
    m_busTree->SetDatabus(nullptr);
    for (TObjectView *view : {m_aclObjects, m_ports, m_updateObjects, m_connections}) {
        view->Scope = nullptr;
        view->Clear();
    }
    // This has to become null even if the same bus is loaded again: BindBus returns early for an
    // equal pointer and would leave the tuner and the lists empty.
    m_bus = nullptr;
    UpdateCaption();
}

// The temporary copy and the hash must describe the same state, because UndoAll compares against
// the hash and then reads back the copy. Earlier temporary files are released first. Without a bus
// the old hash stays as it is.
void TCarousel::TakeSnapshot()
{
    if (!m_bus) return;
    // Saving the copy must not be answered like a user's change; a bcContentReady handled in here
    // would start another snapshot inside this one.
    TBusyBracket busy(this);
    TCursorBack cursor;
    m_bus->ReleaseTempFiles();
    m_bus->SaveTempCopy();
    m_snapshot = m_bus->ComputeContentHash();
    UpdateCaption();
}

void TCarousel::UndoAll()
{
    // An equal content hash means there is nothing to undo, so the selection and the tuner are
    // left alone.
    if (!m_bus || m_bus->ComputeContentHash() == m_snapshot) return;
    {
        TBusyBracket busy(this);
        TCursorBack cursor;
        // The reload replaces the contents of the bus, so the tuner has to let go of its objects
        // beforehand.
        m_tuner->Release();
        m_bus->ReloadFromTempCopy();
        // The bracket suppresses the notifications of the reload, so the tree, the task list and
        // the four object views are brought up to date by hand.
        m_busTree->Rebuild();
        m_taskList->Reload();
        for (TObjectView *view : {m_aclObjects, m_ports, m_updateObjects, m_connections})
            view->Reload();
    }
    // Runs after the inner scope has ended, so the busy count and the cursor are back to what they
    // were. The copy and the hash are then renewed from the contents as they were reloaded.
    TakeSnapshot();
}

bool TCarousel::AskSaveChanges()
{
    // No bus answers false, which callers take as "do not go on".
    if (!m_bus) return false;
    if (!m_bus->ContentChanged()) return true;
    TPrompter *prompter = GetPrompter();
    prompter->SetCaption(prompter->FormatMessage({50137}));
    const int answer =
        prompter->AskYesNoCancel({50136, m_bus->GetTitle(), m_bus->URL()->GetDisplayPath()});
    if (answer == kPromptYes) {
        m_bus->Save();
        // Yes alone is not enough: if the bus still counts as changed after Save, the answer is
        // false and the caller's command stops, so the changes aren't lost.
        return !m_bus->ContentChanged();
    }
    // No lets the command go on without saving; any other remaining answer, such as Cancel, stops
    // it.
    return answer == kPromptNo;
}

void TCarousel::UpdateCaption()
{
    setWindowTitle(m_bus ? m_bus->GetTitle() + QStringLiteral(" - ") + LexiconText(110)
                         : LexiconText(110));
    if (m_treeBar) m_treeBar->SetCaption(m_bus ? m_bus->GetShortTitle() : QString());
}

// ---- Notifications ---------------------------------------------------------------------------

bool TCarousel::CanReact() const
{
    // Every condition must hold: the program isn't shutting down, the window has been created, no
    // bracket is open, the tree isn't in the middle of its own work, and no value is being edited
    // in the tuner. The last two keep a notification from rebuilding the tree or replacing the
    // tuner's objects under a running operation.
    return !IsShuttingDown() && !m_destroying && testAttribute(Qt::WA_WState_Created) &&
           m_busy == 0 && !m_busTree->IsBusy() && m_tuner && !m_tuner->IsEditing();
}

void TCarousel::BusNotify(TDatabus *sender, int code, TObject *subject)
{
    // A notification that comes at the wrong moment is lost, not repeated later.
    if (!CanReact()) return;
    RunGuarded([&] {
        switch (code) {
            // Binding comes first because TakeSnapshot works on m_bus. New contents also set a new
            // state for Undo All to return to.
            case bcContentReady:
                BindBus(sender);
                TakeSnapshot();
                break;
            // Opening binds the bus but takes no snapshot, so Undo All still returns to the
            // earlier state.
            case bcOpened:
                BindBus(sender);
                break;
            case bcNodeRelabelled:
                // A null subject, or one that isn't a node, fails the cast and is ignored.
                if (auto *node = dynamic_cast<TProtoNode *>(subject))
                    m_busTree->RefreshNodeText(node);
                break;
            // The layout is kept in the bus's own style, so it has to be written there before the
            // bus is saved to go into the file with it.
            case bcBeforeSave:
                StoreLayout();
                break;
            case bcClearContents:
                Unbind(true);
                break;
            case bcHeadBar:
                m_busTree->MarkCurrentFolder();
                break;
            case bcStructureChanged:
                m_busTree->Rebuild();
                break;
            default:
                break;
        }
    });
}

// ---- Actions ---------------------------------------------------------------------------------

QAction *TCarousel::Action(const QString &name) const
{
    for (QAction *action : m_actions)
        if (action->objectName() == name) return action;
    return nullptr;
}

QAction *TCarousel::MenuItem(const QString &name) const
{
    for (QAction *item : m_menuItems)
        if (item->objectName() == name) return item;
    return nullptr;
}

void TCarousel::UpdateActions()
{
    // The rules run parallel to the actions: rule i belongs to action i, so both lists must grow
    // together. An empty rule means the action is enabled at all times.
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setEnabled(!m_enabledRules[i] || m_enabledRules[i]());
}

bool TCarousel::IsActiveEditor() const
{
    return isActiveWindow();
}

bool TCarousel::HasOption(int option) const
{
    // Without a bus no option counts as set, so OpenFileHere and NewApplication then start a new
    // instance.
    return m_bus && m_bus->Style()->PropDlg()->Rule()->Options().Contains(TDesignOption(option));
}

bool TCarousel::BusNotEmpty() const
{
    return m_bus && !m_bus->IsEmpty();
}

bool TCarousel::CanSaveHere() const
{
    return m_bus && m_bus->URL()->CanSave();
}

QWidget *TCarousel::FocusedList() const
{
    // A list set through SetCommandList wins over the focus. It is a QPointer, so once that widget
    // is destroyed the focus decides again.
    if (m_commandList) return m_commandList;
    QList<QWidget *> lists{
        m_busTree,       m_fieldList,   m_taskList,  m_aclObjects,          m_ports,
        m_updateObjects, m_connections, m_exBusTree, m_tuner->EventTuner(), m_tuner->ObjTuner()};
    // The focus may sit in a child of a list, such as an inline editor, so the parents are climbed
    // until one of the lists is met. Focus outside all of them gives null.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (lists.contains(w)) return w;
    return nullptr;
}

bool TCarousel::CanAdd() const
{
    QWidget *list = FocusedList();
    // Tested before the window and the bus, so the event tuner does not depend on either. A task
    // can be added while the event's text is empty; an event that already names one is a matter
    // for Edit.
    if (list && list == m_tuner->EventTuner())
        return m_tuner->EventTuner()->EditorTextEmpty() && BusEditorSlots().EditTask;
    if (!IsActiveEditor() || !m_bus) return false;
    if (list == m_connections) return true;
    if (list == m_taskList)
        return !m_taskList->IsEditing() && !m_bus->IsEmpty() && BusEditorSlots().EditTask;
    // An update object needs a selected data node that supports cached updates, the same condition
    // AddObject checks again before it creates one.
    if (list == m_updateObjects) {
        TDataNode *node = m_busTree->SelectedDataNode();
        return node && node->SupportsCachedUpdates();
    }
    if (list == m_aclObjects || list == m_ports) return true;
    if (list == m_fieldList) return bool(BusEditorSlots().AddField);
    if (list == m_busTree) return m_busTree->IsBusAlive();
    return false;
}

void TCarousel::Add()
{
    // Takes the same list as CanAdd and sends each kind to its own way of creating: connections
    // and event tasks here, tasks to AddTask, fields to a designer slot, and the remaining lists
    // to AddObject.
    QWidget *list = FocusedList();
    if (list == m_connections) {
        TComponent *db = CreateComponentByClassName(
            QStringLiteral("TMyDatabase"), MakeUniqueComponentName(m_bus, QStringLiteral("Db")),
            m_bus, true);
        Q_UNUSED(db);
        // The list is read again first, then its last entry is selected; this relies on the new
        // component being listed at the end.
        m_connections->Reload();
        m_connections->SetItemIndex(m_connections->Count() - 1);
    } else if (list == m_taskList) {
        AddTask();
    } else if (list == m_fieldList) {
        BusEditorSlots().AddField(m_fieldList);
    } else if (list == m_tuner->EventTuner()) {
        TPropProxy *event = m_tuner->EventTuner()->SelectedProxy();
        if (!event || !BusEditorSlots().EditTask) return;
        // The event decides the class of its task: OnEdit and OnInsert get a THandbook, an event
        // of type TErrorTrap gets a TErrorTrap, and the rest get a TTask. The name is tested
        // first, so it outranks the type.
        QString className = QStringLiteral("TTask");
        const QString name = event->GetName();
        if (name == QLatin1String("OnEdit") || name == QLatin1String("OnInsert"))
            className = QStringLiteral("THandbook");
        else if (event->PropInfo()->PropType()->Name == QLatin1String("TErrorTrap"))
            className = QStringLiteral("TErrorTrap");
        TDataNode *data = m_busTree->SelectedDataNode();
        // The task is made for the data node selected in the tree; if the selection is no data
        // node, the bus's own selected node is used.
        TComponent *target = data ? static_cast<TComponent *>(data) : m_bus->SelectedNode();
        if (TProTask *task =
                BusEditorSlots().EditTask(m_bus, target, GetClass(className), nullptr)) {
            // The event refers to its task by name, so the text is set from the task that EditTask
            // returned. When it returns null, neither the event nor the list is touched.
            event->SetText(task->Name());
            m_tuner->EventTuner()->RevertEditor();
            m_taskList->Reload();
        }
    } else if (list) {
        AddObject(list);
    }
}

void TCarousel::AddObject(QWidget *list)
{
    if (!m_bus) return;
    if (list == m_aclObjects) {
        // The first entry is preselected. Leaving the menu without a choice returns before
        // anything is created; the other menus in this method work the same way.
        int index = 0;
        if (!ExecuteFlatMenu(m_aclObjects->windowTitle(),
                             {QStringLiteral("Access Control List"),
                              QStringLiteral("Access Control List Latch")},
                             index))
            return;
        m_bus->CreateUnique(index == 1 ? QStringLiteral("TLatch") : QStringLiteral("TACL"));
        m_aclObjects->Reload();
        m_aclObjects->SetItemIndex(m_aclObjects->Count() - 1);
    } else if (list == m_ports) {
        int index = 0;
        if (!ExecuteFlatMenu(m_ports->windowTitle(),
                             {QStringLiteral("Serial Port"), QStringLiteral("Card Reader"),
                              QStringLiteral("G - Radio")},
                             index))
            return;
        // The order must match the menu entries above, since the chosen index picks the class:
        // index 1, "Card Reader", gives TCardReader, and its component name is built from
        // "CardReader".
        static const char *const classes[] = {"TSerialPort", "TCardReader", "TGRadio"};
        const QString className = QLatin1String(classes[std::clamp(index, 0, 2)]);
        // A card reader is no unique component: it gets a free name but no GUID.
        const TClass cls = FindClass(className);
        if (cls->InheritsFrom(TUnique::StaticClassInfo()))
            m_bus->CreateUnique(className);
        else
            CreateComponentByClassName(className, MakeUniqueComponentName(m_bus, className.mid(1)),
                                       m_bus, true);
        m_ports->Reload();
        m_ports->SetItemIndex(m_ports->Count() - 1);
    } else if (list == m_updateObjects) {
        TDataNode *node = m_busTree->SelectedDataNode();
        // The data set is required as well, because SetSQLUpdater below attaches the updater to
        // it.
        if (!node || !node->SupportsCachedUpdates() || !node->DataSet()) return;
        // The updater goes second among the node's components (after its data set), takes
        // over the data set's updates and is named after its class, unique in the bus; the
        // node's own OnUpdateRecord task gives way to it.
        auto *updater = new TSQLUpdater(node);
        // The count already includes the new updater. With a data set in front of it the count is
        // 2 and index 1 is valid; if the updater stood alone, it would stay at index 0.
        if (node->ComponentCount() > 1) updater->SetComponentIndex(1);
        updater->SetName(m_bus->MakeFreeNodeComponentName(QStringLiteral("SQLUpdater")));
        node->SetDataTask(dteOnUpdateRecord, nullptr);
        SetSQLUpdater(node->DataSet(), updater);
        m_updateObjects->Reload();
        m_updateObjects->SetItemIndex(m_updateObjects->Count() - 1);
    } else if (list == m_busTree) {
        // These are both the menu texts and the class names passed to AddNode. Index 0, the
        // folder, is passed as an empty class name; index 2 passes "TMyQuery".
        const QStringList kinds{QStringLiteral("TFolder"), QStringLiteral("TMyTable"),
                                QStringLiteral("TMyQuery"), QStringLiteral("TClientTable")};
        int index = 0;
        if (!ExecuteFlatMenu(m_bus->GetTitle(), kinds, index)) return;
        m_busTree->AddNode(m_busTree->Selected(), index <= 0 ? QString() : kinds[index], QString(),
                           QString(), QString());
    }
}

bool TCarousel::CanEdit() const
{
    QWidget *list = FocusedList();
    if (!IsActiveEditor() || !m_bus) return false;
    if (list == m_busTree) return m_busTree->Selected() && m_busTree->CanEditSelected();
    if (list == m_taskList)
        return m_taskList->HasSelectedObject() && bool(TTaskBox::TaskEditorHook);
    // Text in the event's editor names a task, so there is something to edit; CanAdd asks for the
    // opposite.
    if (list == m_tuner->EventTuner())
        return !m_tuner->EventTuner()->EditorTextEmpty() && bool(BusEditorSlots().EditTask);
    return false;
}

void TCarousel::Edit()
{
    QWidget *list = FocusedList();
    if (list == m_busTree) {
        m_busTree->EditSelected();
    } else if (list == m_taskList) {
        m_taskList->EditSelectedTask();
    } else if (list == m_tuner->EventTuner()) {
        // The editor's text is taken as a component name in the bus. A name that isn't found, or
        // belongs to something other than a task, ends the command quietly.
        auto *task =
            dynamic_cast<TProTask *>(m_bus->FindComponent(m_tuner->EventTuner()->GetEditorText()));
        if (!task) return;
        // A task owned by a node is edited with that owner as its target. If the bus itself owns
        // it, the data node selected in the tree takes that place and may be null.
        TComponent *target = task->Owner() != m_bus ? task->Owner() : nullptr;
        if (!target) target = m_busTree->SelectedDataNode();
        BusEditorSlots().EditTask(m_bus, target, GetClass(QStringLiteral("TTask")), task);
    }
}

bool TCarousel::CanDelete() const
{
    QWidget *list = FocusedList();
    if (!IsActiveEditor() || !m_bus) return false;
    if (list == m_busTree) return m_busTree->CanDelete();
    // The tree has its own rule; the other lists are handled through their common base TStrView.
    // No focused list, or one of another type, fails the cast and answers false.
    if (auto *view = dynamic_cast<TStrView *>(list)) return view->CanDelete();
    return false;
}

void TCarousel::Delete()
{
    QWidget *list = FocusedList();
    if (list == m_busTree) {
        m_busTree->DeleteSelected();
        // Tasks can be owned by nodes, as Edit shows, so deleting nodes can change the task list
        // too.
        m_taskList->Reload();
    } else if (auto *view = dynamic_cast<TStrView *>(list)) {
        try {
            view->DeleteSelected();
        } catch (...) {
            // A deletion that fails may have removed part of the selection, so the view is read
            // again to show what is left. The exception then goes on to the caller.
            view->Reload();
            throw;
        }
    }
}

void TCarousel::DoIt()
{
    m_bus->Save();
    UpdateCaption();
    // After the save there are three ways out: an active bus keeps running and just its editor
    // closes; a bus in a floating form has that form closed; otherwise the program ends.
    if (m_bus->IsActive()) {
        close();
        return;
    }
    auto *form = dynamic_cast<QWidget *>(m_bus->GetForm());
    if (form && m_bus->IsFloating()) {
        // The bus's form closes once this command has returned: its closing may free the bus.
        QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
    } else
        TerminateProgram(m_bus);
}

// ---- Tasks -----------------------------------------------------------------------------------

void TCarousel::SortTaskClasses(const QStringList &names, QList<QPair<QString, QString>> &filter,
                                QList<QPair<QString, TClass>> &offered)
{
    filter.clear();
    offered.clear();
    // Each name gives up to two entries under different dictionary keys: "TTask" is looked up as
    // "TaskList" for the filter and as "Task" for the add command. TDragTask can be filtered by
    // but is not offered for adding.
    for (const QString &name : names) {
        // The filter works by class name, so a class this program does not carry (yet) still
        // gets its entry; only classes it can make are offered to the add command.
        filter << qMakePair(Translate(BareName(name) + QStringLiteral("List")), name);
        const TClass cls = GetClass(name);
        if (cls && name.compare(QLatin1String("TDragTask"), Qt::CaseInsensitive) != 0)
            offered << qMakePair(Translate(BareName(name)), cls);
    }
    // Sorted by the translated text, so the order depends on the language; the offered classes
    // keep the order of the names.
    std::sort(filter.begin(), filter.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    // Added after the sort so that it is sure to be at index 0, which TaskFilterChosen and AddTask
    // read as "no filter".
    filter.prepend(qMakePair(QString(), QString()));
}

void TCarousel::BuildTaskClasses()
{
    QStringList names;
    // Configured names come first and so lead the list offered to the add command; the built-in
    // names follow.
    if (ConfigMan) {
        TStringList list;
        ConfigMan->ReadNames(QStringLiteral("Main,Classes,Filters,Task"), list);
        for (int i = 0; i < list.Count(); ++i) names << list.Strings(i);
    }
    for (const char *name : {"TTask", "TErrorTrap", "THandbook", "TURLTask", "TTimedTask"})
        if (!names.contains(QLatin1String(name))) names << QLatin1String(name);
    names << QStringLiteral("TFastReport") << QStringLiteral("TPrintTask")
          << QStringLiteral("TCardSpy") << QStringLiteral("TBroadcaster")
          << QStringLiteral("TAutoAnswer");
    names << QStringLiteral("TRunnable") << QStringLiteral("TTaskMenu")
          << QStringLiteral("TTableMail") << QStringLiteral("TWorkFlow")
          << QStringLiteral("TDragTask");
    for (const char *name : {"TNodeBrowser", "TFillOutForm", "TEditGuide", "TWizard"})
        if (!names.contains(QLatin1String(name))) names << QLatin1String(name);
    QList<QPair<QString, QString>> filter;
    SortTaskClasses(names, filter, m_taskClasses);
    m_taskFilter->clear();
    // The text is for the user, while the class name travels as item data, from which
    // TaskFilterChosen and AddTask read it back.
    for (const auto &entry : filter) m_taskFilter->addItem(entry.first, entry.second);
    m_taskFilter->setCurrentIndex(0);
}

void TCarousel::TaskFilterChosen(int index)
{
    // Index 0, the empty entry, and -1 for no entry both leave the filter empty.
    m_taskList->ClassNameFilter.clear();
    if (index > 0) m_taskList->ClassNameFilter = m_taskFilter->itemData(index).toString();
    m_taskList->Reload();
    m_taskList->setFocus();
}

void TCarousel::AddTask()
{
    TClass cls = nullptr;
    // A class chosen in the filter is used without asking. If the program doesn't carry it, cls
    // stays null and the menu below asks for one.
    if (m_taskFilter->currentIndex() > 0) cls = GetClass(m_taskFilter->currentData().toString());
    if (!cls) {
        QStringList lines;
        for (const auto &entry : m_taskClasses) lines << entry.first;
        // The last choice is preselected; -1 means there was none since the window was shown. The
        // index that comes back is checked against the list before it is used.
        int index = m_lastTaskClass;
        if (!ExecuteFlatMenu(LexiconText(402), lines, index) || index < 0 ||
            index >= m_taskClasses.size())
            return;
        m_lastTaskClass = index;
        cls = m_taskClasses[index].second;
    }
    TCursorBack cursor;
    TDataNode *data = m_busTree->SelectedDataNode();
    TComponent *target = data ? static_cast<TComponent *>(data) : m_bus->SelectedNode();
    // A null result means no task was made, so the list and its selection stay as they are.
    if (BusEditorSlots().EditTask(m_bus, target, cls, nullptr)) {
        m_taskList->Reload();
        m_taskList->SetItemIndex(m_taskList->Count() - 1);
    }
}

// ---- Files -----------------------------------------------------------------------------------

QStringList TCarousel::NewInstanceArguments(const QString &path, bool noActivate)
{
    // The list has three entries in every case: with noActivate false, a path P gives P,
    // "-designer" and an empty string.
    return {path, QStringLiteral("-designer"),
            noActivate ? QStringLiteral("-inactive") : QString()};
}

void TCarousel::OpenBusFile(const QString &title, bool import)
{
    // The question is needed just when the file replaces the bus in this window; a new instance
    // leaves the current bus untouched.
    if (HasOption(dopOpenHere) && !AskSaveChanges()) return;
    QString path;
    if (!SelectBusFile(path, title, import, !import)) return;
    if (import) {
        // The imported file is rewritten in place with a new modification date first.
        TDatabus copy(nullptr);
        // Set before the load, so that the file is already read in design mode.
        copy.SetState(bsDesign, true);
        copy.LoadFromFile(path);
        copy.SetDefaultAbout();
        copy.URL()->SaveTo(path);
    }
    OpenFileHere(path);
    // Comes after the opening, so a path whose opening throws doesn't enter the history.
    m_openHistory->Add(path);
}

void TCarousel::OpenFileHere(const QString &path)
{
    TCursorBack cursor;
    if (HasOption(dopOpenHere) && m_bus) {
        InactiveMode = HasOption(dopNoActivate);
        // The file is read into the same bus object. The editor follows through the notifications:
        // bcClearContents unbinds it, bcContentReady binds it again and takes a new snapshot.
        m_bus->LoadFromFile(path);
    } else {
        RunSelf(NewInstanceArguments(path, HasOption(dopNoActivate)));
    }
}

void TCarousel::NewApplication()
{
    if (HasOption(dopCreateHere)) {
        if (!AskSaveChanges()) return;
        TCursorBack cursor;
        m_bus->NewBusKeepingDesignerStyle();
    } else {
        // No path is passed, so the new instance starts in the designer without a file.
        RunSelf({QStringLiteral("-designer")});
    }
}

bool TCarousel::OffersBothFormats() const
{
    return m_bus && !m_bus->AnyLatchLocked();
}

void TCarousel::SaveAs()
{
    QString name = m_bus->URL()->FullPath();
    if (!PromptSaveFileName(m_bus->GetTitle(), OffersBothFormats(), name)) return;
    // Save writes to the bus's URL, so the new path must be set first; it also stays in force for
    // later saves.
    m_bus->URL()->SetFullPath(name);
    m_bus->Save();
    UpdateCaption();
}

void TCarousel::LoadLibraryBus()
{
    QString path;
    if (!SelectBusFile(path, LexiconText(122), false, true)) return;
    LoadLibraryBus(path);
}

void TCarousel::LoadLibraryBus(const QString &path)
{
    TCursorBack cursor;
    // The tree must let go of the library bus before the next line destroys it.
    m_exBusTree->SetDatabus(nullptr);
    m_libraryBus.reset();
    // Only read to copy nodes from: in design mode and never opened, so none of its tasks runs.
    auto bus = std::make_unique<TDatabus>(nullptr);
    bus->SetState(bsDesign, true);
    bus->ResetForLoad();
    // Set once more so that the design state holds during the load, whatever the reset did to it.
    bus->SetState(bsDesign, true);
    bus->URL()->SetFullPath(path);
    // A failed load leaves the library empty: the earlier bus is already gone, and the new one is
    // freed here by its unique_ptr.
    if (!bus->URL()->Load()) return;
    m_libraryBus = std::move(bus);
    m_exBusTree->SetDatabus(m_libraryBus.get());
}

// ---- Edit and tool menus ---------------------------------------------------------------------

int TCarousel::ReplaceTableNames(const QString &oldName, const QString &newName)
{
    if (!m_bus || oldName.isEmpty()) return 0;
    int changed = 0;
    {
        TBusyBracket busy(this);
        changed = m_bus->ReplaceTableName(oldName, newName);
    }
    // Called after the bracket has closed, because no notification got through to show the new
    // names in the tuner.
    m_tuner->ObjTuner()->Refresh();
    return changed;
}

void TCarousel::ReplaceTableNamesAsked()
{
    TDataNode *data = m_busTree->SelectedDataNode();
    // The table name of the selected data node is proposed as the name to find. The tree's
    // selection comes first, then the bus's selected node; with neither, the field starts empty.
    if (!data && m_bus->SelectedNode()) data = m_bus->SelectedNode()->AsDataNode();
    QString oldName = data ? data->GetTableName() : QString();
    QString newName;
    if (!InputFindReplace(oldName, newName, QStringLiteral("Replace Table Names"))) return;
    ReplaceTableNames(oldName, newName);
}

void TCarousel::ReplaceDbNames(int scope)
{
    // The scope is used directly as an index and must be 0, 1 or 2: files, all nodes, or the
    // cluster of the selected node.
    const QString caption = QStringLiteral("Replace DB Names.") +
                            QStringList{QStringLiteral("Files"), QStringLiteral("All Nodes"),
                                        QStringLiteral("Current Cluster")}[scope];
    if (scope == 0) {
        BusEditorSlots().RunPropertyDealer(m_bus, 1, caption);
        return;
    }
    QString oldName, newName;
    if (!InputFindReplace(oldName, newName, caption)) return;
    TBusyBracket busy(this);
    // A null node stands for the whole bus, which is how scope 1 reaches all nodes.
    m_bus->ReplaceDatabaseName(scope == 2 ? m_busTree->SelectedNode() : nullptr, oldName, newName);
}

void TCarousel::ToggleActive()
{
    if (!m_bus) return;
    {
        TBusyBracket busy(this);
        TCursorBack cursor;
        m_bus->SetActive(!m_bus->IsActive());
    }
    // Activation ran inside the bracket, so its notifications were dropped; the tuner and the
    // folder mark, which bcHeadBar would otherwise renew, are updated here.
    m_tuner->ObjTuner()->Refresh();
    m_busTree->MarkCurrentFolder();
}

void TCarousel::RunSQLScript(const QString &database)
{
    // Made on first use and then kept, so the text entered last is offered again next time.
    if (!m_sqlScript) m_sqlScript = std::make_unique<TSQLScript>();
    m_sqlScript->SetDatabaseName(database);
    QString text = m_sqlScript->SQL().Text();
    if (!InputLines(LexiconText(403), text)) return;
    m_sqlScript->SQL().SetText(text);
    // A blank text is still stored but not run.
    if (!text.trimmed().isEmpty()) m_sqlScript->ExecuteFrom(0);
}

// ---- Layout, focus and pages -----------------------------------------------------------------

void TCarousel::StoreLayout()
{
    // A hidden window is skipped, so its sizes don't overwrite the layout kept in the style.
    if (!m_bus || !isVisible()) return;
    TDesignerStyle *style = m_bus->Style()->PropDlg();
    SaveDialogPlacement(style, this);
    style->SetBalance(m_splitPan->Balance());
    style->SetTreeBalance(m_firstFrame->Balance());
    style->SetTunerBalance(m_secondFrame->Balance());
    style->TunerStyle()->SetBalance1(m_tuner->ObjTuner()->SplitPos());
    style->TunerStyle()->SetBalance2(m_tuner->EventTuner()->SplitPos());
}

void TCarousel::RestoreLayout()
{
    if (m_bus) {
        TDesignerStyle *style = m_bus->Style()->PropDlg();
        m_splitPan->SetBalance(style->Balance());
        m_firstFrame->SetBalance(style->TreeBalance());
        m_secondFrame->SetBalance(style->TunerBalance());
    }
    // Runs without a bus too, so the panels are put in order even when there is no stored layout
    // to apply.
    for (TSplitPan *pan : {m_splitPan, m_firstFrame, m_secondFrame}) pan->FixBalance();
    StoreLayout();
}

void TCarousel::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    RunGuarded([&] {
        NavigatorSelectionChanged();
        if (m_bus) {
            ApplyDialogPlacement(m_bus->Style()->PropDlg(), this);
            RestoreLayout();
            const TDesignerStyle *style = m_bus->Style()->PropDlg();
            m_tuner->ObjTuner()->SetSplitPos(style->TunerStyle()->Balance1());
            m_tuner->EventTuner()->SetSplitPos(style->TunerStyle()->Balance2());
        }
        // The index refers to the list that BuildTaskClasses is about to fill again, so the
        // remembered choice is dropped.
        m_lastTaskClass = -1;
        BuildTaskClasses();
        m_busTree->setFocus();
        UpdateActions();
    });
}

void TCarousel::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event on losing activation as well; just the gain matters here. The actions
    // need it because CanAdd, CanEdit and CanDelete ask whether the editor is the active window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_bus && !m_destroying)
        RunGuarded([&] {
            update();
            m_bus->PostSelectedNode();
            UpdateActions();
        });
}

void TCarousel::FocusChanged(QWidget *now)
{
    // Focus that goes nowhere or to another window, such as a dialog, leaves the bars and the
    // actions as they were.
    if (!now || now->window() != this) return;
    // A bar shows as focused when it has the same direct parent as the widget that took the focus,
    // that is, when it stands beside it.
    for (TFocusPan *pan : m_focusPans)
        pan->SetFocused(pan->parentWidget() && pan->parentWidget() == now->parentWidget());
    // The list that takes the focus gives its objects to the tuner.
    if (now == m_busTree) {
        m_tuner->SetSourceControl(m_busTree);
        NavigatorSelectionChanged();
    }
    UpdateActions();
}

void TCarousel::NavigatorSelectionChanged()
{
    if (!m_bus || m_busy > 0) return;
    if (m_tuner->SourceControl() != m_busTree) m_tuner->SetSourceControl(m_busTree);
    QList<TObject *> selected;
    // A tree item without a node stands for the bus itself, so selecting it puts the bus into the
    // tuner.
    for (QTreeWidgetItem *item : m_busTree->selectedItems()) {
        TProtoNode *node = m_busTree->NodeOf(item);
        selected << (node ? static_cast<TObject *>(node) : static_cast<TObject *>(m_bus));
    }
    TProtoNode *node = m_busTree->SelectedNode();
    TObject *object = node ? static_cast<TObject *>(node)
                           : (m_busTree->Selected() ? static_cast<TObject *>(m_bus) : nullptr);
    // The list is passed on from two objects up; for a single selection it is emptied, and the
    // object set below is tuned alone. With nothing selected that object is null.
    m_tuner->SetMultiObjects(selected.size() > 1 ? selected : QList<TObject *>{});
    m_tuner->SetObjectNow(object);
    m_taskList->SetNode(node);
    if (BusEditorSlots().ShowNodeFields) BusEditorSlots().ShowNodeFields(m_fieldList, node);
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    m_fieldBar->SetCaption(data ? QStringLiteral(" ") + data->DisplayLabel() : QString());
}

void TCarousel::PageChanged(int page)
{
    // Pages 1 to 4 hold the object views, which are read afresh each time they are shown, so they
    // also pick up changes made while hidden. Page 5, the database explorer, loads its databases
    // just while it is still empty.
    if (page >= 1 && page <= 4)
        if (auto *view = dynamic_cast<TObjectView *>(m_objectBox->widget(page))) view->Reload();
    if (page == 5 && m_dbExplorer->IsEmpty()) m_dbExplorer->LoadDatabases();
}

void TCarousel::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    // The client goes first, so nothing the bus sends while it leaves design mode comes back to
    // this window. The tuner's callbacks are cut before Release for the same reason.
    m_client.reset();
    m_tuner->OnValueChanged = nullptr;
    m_tuner->OnSelectObject = nullptr;
    m_tuner->Release();
    if (m_bus) {
        // Done while m_bus is still set, since Unbind clears it below. From here on there is no
        // temporary copy for Undo All.
        m_bus->ReleaseTempFiles();
        m_bus->LeaveDesign();
    }
    Unbind(false);
    QMainWindow::closeEvent(event);
}

// ---- The program's ways in -------------------------------------------------------------------

TCarousel *FindBusEditor(const TDatabus *bus)
{
    // An editor without a bus has a null Bus() too, so a null argument would otherwise find it.
    if (!bus) return nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *editor = dynamic_cast<TCarousel *>(widget); editor && editor->Bus() == bus)
            return editor;
    return nullptr;
}

bool ShowBusEditor(TDatabus *bus)
{
    if (!bus) return false;
    TCarousel *editor = FindBusEditor(bus);
    if (!editor) {
        editor = new TCarousel(QApplication::activeWindow());
        // Binding comes first because the snapshot needs m_bus, and both are called directly since
        // notifications are ignored until the window has been created. An editor that is already
        // open skips this and keeps its earlier snapshot.
        editor->BindBus(bus);
        editor->TakeSnapshot();
    }
    bus->SetEditedInDesigner(true);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return true;
}

bool IsBusEditorActive()
{
    return dynamic_cast<TCarousel *>(QApplication::activeWindow()) != nullptr;
}

void InstallBusEditorServices()
{
    // The object site's Edit: the tuner over its object, placed as the bus's work style keeps
    // it; every changed value marks the site's record changed.
    TObjectSite::EditObject = [](TObjectSite *site, TComponent *object) {
        // A site without an extension has no bus; the tuner then opens with a null bus and no
        // stored style.
        TFieldExt *ext = site->Extension();
        TDatabus *bus = ext ? ext->Bus() : nullptr;
        ShowSiteObjectTuner(
            QString(), site->Scroller(), bus, bus ? bus->Style()->TunerInfo() : nullptr,
            [site](TObjectTuner *, TItemProxy *) { site->Modified(); }, object);
    };
    // A task opened from a task box is edited by the task factory as a task.
    TTaskBox::TaskEditorHook = [](TDatabus *bus, TComponent *owner, TProTask *task) {
        // The slot is looked up at each call rather than when the hook is installed, so it may be
        // filled in later.
        if (BusEditorSlots().EditTask)
            BusEditorSlots().EditTask(bus, owner, GetClass(QStringLiteral("TTask")), task);
    };
    TCollector::EmbeddedTunerFactory = [](QWidget *parent, TComponent *root,
                                          QWidget *&widget) -> IObjectTuner * {
        TObjectTuner *tuner = CreateObjectTuner(parent, root);
        tuner->ToolBar()->hide();
        // The same tuner is handed out twice: as a widget for the caller to place, and as the
        // IObjectTuner interface through which it is driven.
        widget = tuner;
        return tuner;
    };
}
