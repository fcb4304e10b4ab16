#include "lumivane/mainwin/sub_app_windows.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/guide_windows.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/bus/tool_buses.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/sub_app_hooks.h"
#include "lumivane/views/view_state.h"
#include "platform/gui/forms.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <functional>
#include <memory>

namespace {

/// A secondary window over the bus file, made as every one of them is: the active form
/// repainted first, the hourglass shown, owned by the dialog owner, no minimise button.
TKestrom *NewSubWindow(const QString &file)
{
    if (TForm *active = Screen().ActiveForm()) active->repaint();
    ShowHourglass();
    TOnFailure cursor([] { RestoreCursor(); });
    auto *window = new TKestrom(DialogOwnerForm(), true);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->MainDataBus()->URL()->SetFullPath(file);
    cursor.Dismiss();
    RestoreCursor();
    return window;
}

constexpr int kCaptionAddressBook = 30;
constexpr int kCaptionMailAgent = 96;
constexpr int kCaptionTextTemplates = 363;
// The address table is the third node of the address book, the templates the second node of
// the text heap.
constexpr int kAddressNodeIndex = 2;
constexpr int kTemplateNodeIndex = 1;

/// The open data set of the bus's node at index when it has the field, else of the first data
/// node that has it; null when none has.
TDataNode *NodeWithField(TDatabus *bus, int index, const QString &fieldName)
{
    const auto has = [&](TProtoNode *proto) -> TDataNode * {
        TDataNode *node = proto ? proto->AsDataNode() : nullptr;
        TDataSet *ds = node ? node->DataSet() : nullptr;
        return ds && ds->Active() && ds->FindField(fieldName) ? node : nullptr;
    };
    const QList<TProtoNode *> &nodes = bus->Nodes();
    if (index < nodes.size())
        if (TDataNode *node = has(nodes[index])) return node;
    for (TProtoNode *proto : nodes)
        if (TDataNode *node = has(proto)) return node;
    return nullptr;
}

/// The "EMail" values of the address table's marked rows, or of its current row; false when
/// the book has no table with addresses.
bool CollectAddresses(TDatabus *book, QString &picked)
{
    picked.clear();
    TDataNode *addresses = NodeWithField(book, kAddressNodeIndex, QStringLiteral("EMail"));
    if (!addresses) return false;
    TDataSet *ds = addresses->DataSet();
    TField *mail = ds->FindField(QStringLiteral("EMail"));
    auto take = [&] { AppendWithSep(picked, mail->AsString().trimmed(), QStringLiteral(";")); };
    if (addresses->HasSelectedRows()) {
        // Select-all hands no keys over: every row is visited.
        const QList<QByteArray> keys =
            addresses->AllSelected() ? QList<QByteArray>() : addresses->RowSelector()->KeyList();
        IterateRowsModal(ds, keys, LexiconText(kCaptionAddressBook), take,
                         LexiconText(kCaptionMailAgent), QString(), false, false, false, false);
    } else if (!ds->IsEmpty()) {
        take();
    }
    return true;
}

/// The open windows of the text heap.
QList<QPointer<TKestrom>> &TextHeapWindows()
{
    static QList<QPointer<TKestrom>> windows;
    windows.removeAll(QPointer<TKestrom>());
    return windows;
}

/// Runs the window modally, its bus counted as a text heap meanwhile when textHeap is set.
int RunModal(TKestrom *window, bool textHeap)
{
    if (!textHeap) return window->ShowModal();
    TextHeapWindows() << QPointer<TKestrom>(window);
    const auto forget =
        qScopeGuard([window] { TextHeapWindows().removeAll(QPointer<TKestrom>(window)); });
    return window->ShowModal();
}

/// Runs a handbook's dialog event tasks for its window: 0 when the window's bus has opened, 1
/// when it shows, 2 when it closes, 3 each time it is activated.
class THandbookFormEvents : public QObject {
public:
    THandbookFormEvents(THandbook *book, QWidget *window) : QObject(window), m_book(book)
    {
        window->installEventFilter(this);
    }
    void Fire(int event)
    {
        TTaskDialog *dialog = m_book->Dialog();
        TDatabus *bus = m_book->Bus();
        if (!dialog || !bus) return;
        TProTask *tasks[4] = {dialog->OnLoad(), dialog->OnShow(), dialog->OnClose(),
                              dialog->OnActivate()};
        bus->RunEventTask(tasks[event]);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        int fired = -1;
        if (event->type() == QEvent::Show)
            fired = 1;
        else if (event->type() == QEvent::Close)
            fired = 2;
        else if (event->type() == QEvent::WindowActivate)
            fired = 3;
        if (fired >= 0) RunGuarded([this, fired] { Fire(fired); });
        return QObject::eventFilter(watched, event);
    }

private:
    THandbook *m_book;
};

/// Runs work as the window is asked to close, before the window's own close handling (which
/// closes its bus).
class TBeforeWindowClose : public QObject {
public:
    TBeforeWindowClose(QWidget *window, std::function<void()> work)
        : QObject(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_work) RunGuarded(m_work);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_work;
};

} // namespace

TComponent *DialogOwnerForm()
{
    // A record dialog is no form: the form it stands over owns the window. The dialog may run
    // modally before the window system has made it the active window.
    auto *dialog = dynamic_cast<TEditDialog *>(QApplication::activeWindow());
    if (!dialog) dialog = dynamic_cast<TEditDialog *>(QApplication::activeModalWidget());
    if (dialog)
        if (QWidget *over = dialog->parentWidget())
            if (auto *form = dynamic_cast<TForm *>(over->window())) return form;
    return Screen().ActiveForm();
}

bool OpenSubAppEditor(TDataNode *node, const QString &file, QString &text,
                      const QStringList & /*fields*/, const QString &caption)
{
    if (!node) return false;
    const QString title = StripHotkey(caption);
    if (!QFileInfo::exists(file)) MakeFormatBus(file, title);
    TKestrom *window = NewSubWindow(file);
    TOnFailure drop([&] { FreeFormSafely(window); });
    TDatabus *bus = window->MainDataBus();
    TBusActions *actions = window->BusActions();
    actions->DoItHandler = [](TDatabus *edited) {
        if (auto *format = dynamic_cast<TFormatNode *>(edited->GetFirstDataNode())) format->Apply();
    };
    actions->AfterDoIt = [window] {
        if (window->isModal()) window->EndModal(mrOk);
    };
    actions->UpdateDoItApply();
    bool confirmed = false;
    if (window->OpenMainBus(false)) {
        auto *format = dynamic_cast<TFormatNode *>(bus->GetFirstDataNode());
        if (!format) throw Exception(QStringLiteral("\"%1\" holds no format table").arg(file));
        // The table offers the fields of the node itself, by their labels.
        format->SetEditedFormat(node, text);
        format->Open();
        format->Fill();
        bus->SetTitle(title);
        window->UpdateCaption();
        actions->Actions(baStop)->SetLocked(true);
        actions->Actions(baRefresh)->SetLocked(true);
        if (window->ShowModal() == mrOk) {
            text = format->FormatText();
            confirmed = true;
        }
    }
    drop.Dismiss();
    FreeFormSafely(window);
    return confirmed;
}

bool RunHandbookWindow(THandbook *book)
{
    if (!book || book->IsLocal()) return false;
    book->CheckURL();
    // A bus at a web address is opened from its address, so that it counts as one from outside:
    // its tasks ask before they run.
    TKestrom *window = NewSubWindow(book->IsWebURL() ? book->WebAddress() : book->GetLocalFile());
    TDatabus *bus = window->MainDataBus();
    TOnFailure drop([&] {
        book->SetHandbookBus(nullptr);
        FreeFormSafely(window);
    });
    bus->SetParentBus(book->Bus());
    bus->SetHostNode(book);
    book->SetHandbookBus(bus);
    TBusActions *actions = window->BusActions();
    actions->DoItHandler = [book, actions](TDatabus *lookup) {
        // The pick is the node the window shows, whichever view has the focus.
        if (TDataNode *shown = actions->SelectedNode()) {
            SetViewSelectedNode(lookup, shown);
            lookup->SelectNode(shown);
        }
        book->ApplyPicks();
    };
    // Apply picks as do it does and keeps the window open for the next pick.
    actions->ApplyHandler = actions->DoItHandler;
    actions->AfterDoIt = [window] {
        if (window->isModal()) window->EndModal(mrOk);
    };
    actions->UpdateDoItApply();
    auto *events = new THandbookFormEvents(book, window);
    if (window->OpenMainBus(false)) {
        events->Fire(0);
        if (!book->GetCaption().isEmpty()) {
            bus->SetTitle(book->GetCaption());
            window->UpdateCaption();
        }
        book->Synchronize();
        book->SetRunResult(window->ShowModal());
    }
    book->SetHandbookBus(nullptr);
    drop.Dismiss();
    FreeFormSafely(window);
    return true;
}

void ShowBusModal(const QString &file, const QString &title, bool textHeap)
{
    if (file.isEmpty()) return;
    TKestrom *window = NewSubWindow(file);
    TOnFailure drop([&] { FreeFormSafely(window); });
    if (window->OpenMainBus(false)) {
        if (!title.isEmpty()) {
            window->MainDataBus()->SetTitle(title);
            window->UpdateCaption();
        }
        RunModal(window, textHeap);
    }
    drop.Dismiss();
    FreeFormSafely(window);
}

bool PickAddresses(QString &text)
{
    text.clear();
    if (!QFileInfo::exists(GetMailBookFile())) {
        // The address book's files are made once, by a bus of their own.
        std::unique_ptr<TDatabus> maker(TDatabus::CreateNamed(nullptr));
        maker->OpenMailBook();
    }
    TKestrom *window = NewSubWindow(GetMailBookFile());
    TOnFailure drop([&] { FreeFormSafely(window); });
    QString picked;
    bool found = false;
    TBusActions *actions = window->BusActions();
    actions->DoItHandler = [&](TDatabus *book) { found = CollectAddresses(book, picked); };
    actions->AfterDoIt = [window] {
        if (window->isModal()) window->EndModal(mrOk);
    };
    actions->UpdateDoItApply();
    bool confirmed = false;
    if (window->OpenMainBus(false) && window->ShowModal() == mrOk && found) {
        text = picked;
        confirmed = true;
    }
    drop.Dismiss();
    FreeFormSafely(window);
    return confirmed;
}

bool IsTextHeapOpen()
{
    return !TextHeapWindows().isEmpty();
}

bool PickFromTextHeap(QString &text)
{
    text.clear();
    if (IsTextHeapOpen()) return false;
    MakeTextHeap();
    TKestrom *window = NewSubWindow(GetTextHeapFile());
    TOnFailure drop([&] { FreeFormSafely(window); });
    QString picked;
    bool found = false;
    TBusActions *actions = window->BusActions();
    actions->DoItHandler = [&](TDatabus *heap) {
        TDataNode *node = NodeWithField(heap, kTemplateNodeIndex, QStringLiteral("Text"));
        found = node && !node->DataSet()->IsEmpty();
        if (found) picked = node->DataSet()->FieldByName(QStringLiteral("Text"))->AsString();
    };
    actions->AfterDoIt = [window] {
        if (window->isModal()) window->EndModal(mrOk);
    };
    actions->UpdateDoItApply();
    bool confirmed = false;
    if (window->OpenMainBus(false)) {
        window->MainDataBus()->SetTitle(LexiconText(kCaptionTextTemplates));
        window->UpdateCaption();
        if (RunModal(window, true) == mrOk && found) {
            text = picked;
            confirmed = true;
        }
    }
    drop.Dismiss();
    FreeFormSafely(window);
    return confirmed;
}

TKestrom *OpenSQLMonitor()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *window = dynamic_cast<TKestrom *>(top);
        if (window && window->MainDataBus()->IsSQLMonitorBus() && window->isVisible()) {
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto *window = new TKestrom(Screen().MainForm(), true);
    TOnFailure drop([&] { delete window; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The monitor's bus is built in memory, and set up by the window as it tells it is ready.
    MakeSQLMonitorBus(window->MainDataBus());
    window->MainDataBus()->Style()->SetSaveOnExit(true);
    drop.Dismiss();
    window->show();
    return window;
}

void OpenSubApp(TComponent *itemOwner, TClass itemClass, const QString &itemWord,
                const QString &caption, const QString &title, const QString &settingsFile,
                TComponent *owner)
{
    if (!itemOwner || !itemClass) return;
    if (!QFileInfo::exists(settingsFile))
        MakeClassBrowserBus(settingsFile, StripHotkey(title), StripHotkey(caption));
    TKestrom *window = NewSubWindow(settingsFile);
    TOnFailure drop([&] { FreeFormSafely(window); });
    TDatabus *bus = window->MainDataBus();
    TDatabus *parent = dynamic_cast<TDatabus *>(owner);
    if (!parent)
        if (auto *node = dynamic_cast<TProtoNode *>(owner)) parent = node->GetNodeBus();
    bus->SetParentBus(parent);
    if (window->OpenMainBus(false)) {
        TClassNode *classes = nullptr;
        TObjectNode *objects = nullptr;
        for (TProtoNode *node : bus->Nodes()) {
            if (!classes) classes = dynamic_cast<TClassNode *>(node);
            if (!objects) objects = dynamic_cast<TObjectNode *>(node);
        }
        if (!classes || !objects)
            throw Exception(QStringLiteral("\"%1\" holds no class browser").arg(settingsFile));
        // The classes of the item word as the configuration lists them, else the item class.
        classes->SetClassFilterName(itemWord);
        classes->SetDefaultClass(itemClass);
        classes->Close();
        classes->Open();
        objects->SetListedOwner(itemOwner);
        objects->SetClassFilter(itemClass);
        objects->Close();
        objects->Open();
        window->ShowModal();
    }
    drop.Dismiss();
    FreeFormSafely(window);
}

void RegisterSubAppHooks()
{
    SubAppEditHook = OpenSubAppEditor;
    PickTextHook = PickAddresses;
    TextHeapHook = PickFromTextHeap;
    DesignerHook = OpenSubApp;
}

void ClearSubAppHooks()
{
    SubAppEditHook = nullptr;
    PickTextHook = nullptr;
    TextHeapHook = nullptr;
    DesignerHook = nullptr;
}

// ---- Node browser -------------------------------------------------------------------------------

void RefreshNodeBrowser(TKestrom *window, TNodeBrowser *task)
{
    if (!window || !task) return;
    TDataTree *tree = window->DataTree();
    const QString before = tree ? tree->GetCurrentPath() : QString();
    if (task->SyncWithBus(window->MainDataBus()) && tree && tree->GetCurrentPath() != before)
        tree->ExpandCurrentNode(true);
    window->UpdateCaption();
}

void RunNodeBrowser(TNodeBrowser *task)
{
    if (!task || !task->Bus()) return;
    if (auto *kept = dynamic_cast<TKestrom *>(task->DialogForm())) {
        RefreshNodeBrowser(kept, task);
        kept->ShowModal();
        return;
    }
    ShowHourglass();
    TKestrom *window = nullptr;
    {
        const auto cursor = qScopeGuard([] { RestoreCursor(); });
        window = NewTaskWindow(task);
    }
    TOnFailure drop([&] {
        task->SetDialogForm(nullptr);
        FreeFormSafely(window);
    });
    task->SetDialogForm(window);
    ApplyDialogPlacement(task->Dialog(), window);
    TDatabus *bus = window->MainDataBus();
    bool opened = false;
    const QString file = task->GetLocalFile();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        bus->URL()->SetFullPath(WindowPath(task));
        opened = window->OpenMainBus(false);
    } else if (TDataNode *node = task->GetOwnerNode()) {
        // No bus of its own: the node, copied into the window's bus.
        OpenAsBus(node, bus);
        window->SelectFirstDataNode();
        window->UpdateCaption();
        opened = true;
        TDataNode *copy = bus->FindSameNode(node);
        if (copy && bus->SelectedNode() == copy && window->DataTree())
            window->DataTree()->ExpandCurrentNode(false);
    }
    if (opened) {
        if (TDataTree *tree = window->DataTree()) tree->History.Clear();
        bus->Style()->DataTree()->Bookmarks()->Clear();
        // The user leaves the browser by closing its window, whose bus then closes: the task's
        // bus takes over the browsed position while that bus is still open.
        new TBeforeWindowClose(window, [task, bus] { task->SyncWithBus(bus); });
        window->ShowModal();
        SaveDialogPlacement(task->Dialog(), window);
        // Back from the browser: the task's bus goes where the user went.
        task->SyncWithBus(bus);
    }
    drop.Dismiss();
    if (task->Modal() || !opened) {
        task->SetDialogForm(nullptr);
        FreeFormSafely(window);
    } else {
        window->hide();
    }
}
