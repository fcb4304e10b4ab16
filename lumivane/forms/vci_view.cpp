/*
 * Shows the controls stored in data records as live widgets on a scrolled canvas, in step with
 * their data sets. Rebuild starts from the tree's current node, makes links and master proxies in
 * BuildChain, then loads a proxy for each shown record. Selecting a control moves the data sets
 * along its proxy chain, while a link reports moves from the data side and selects the matching
 * proxy. The bits of m_busy keep these two directions from answering each other. Proxies refer to
 * controls that m_objects owns; TVCIView builds the widgets around them and wires their callbacks.
 */
#include "lumivane/forms/vci_view.h"

#include "lumivane/controls/control_pictures.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/forms/bubble.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_stream.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidgetItemIterator>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kMsgChainNotOpened = 50025;
constexpr int kMsgNoZoom = 50801;
constexpr int kLexDesigner = 146;

// Runs its work when it goes out of scope, also on failure.
template <class F>
class TScopeGuard {
public:
    explicit TScopeGuard(F work) : m_work(std::move(work)) {}
    ~TScopeGuard() { m_work(); }
    // A copy would run the work a second time.
    TScopeGuard(const TScopeGuard &) = delete;
    TScopeGuard &operator=(const TScopeGuard &) = delete;

private:
    F m_work;
};

// Sets a busy flag for its lifetime.
class TBusyGuard {
public:
    TBusyGuard(int &busy, int flag) : m_busy(busy), m_flag(flag), m_was(busy & flag)
    {
        m_busy |= flag;
    }
    ~TBusyGuard()
    {
        // A flag that was set before this guard stays set, so an inner guard cannot end the busy
        // state of an outer one. Other bits are left alone.
        if (!m_was) m_busy &= ~m_flag;
    }

private:
    int &m_busy;
    int m_flag;
    int m_was;
};

// The panel under the scroll area: the bus tree keeps its right edge 10 pixels in.
class TToolPanel : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        if (OnResize) OnResize();
    }
};

// A rounded frame round a thumbnail.
QFrame *RoundFrame(QWidget *parent, int left, int top)
{
    auto *shape = new QFrame(parent);
    // The frame starts 4 pixels before its thumbnail: the view puts frames at 2, 3 and 87, 3 and
    // the pictures at 6, 7 and 91, 7.
    shape->setGeometry(left, top, 83, 83);
    shape->setStyleSheet(QStringLiteral("QFrame { border: 1px solid gray; border-radius: 8px; }"));
    return shape;
}

} // namespace

// The mouse on the objects: focus, position, click, context menu and plain double clicks.
class TVCIObjectFilter : public QObject {
public:
    explicit TVCIObjectFilter(TDBVCI *controller) : m_controller(controller) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control) return false;
        bool eaten = false;
        // Qt does not support exceptions that leave an event handler, so the work runs guarded. If
        // Handle does not return normally, eaten stays false and the control still gets the event.
        RunGuarded([&] { eaten = Handle(control, event); });
        return eaten;
    }

private:
    bool Handle(QWidget *control, QEvent *event)
    {
        TVCIView *view = m_controller->View();
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (control->focusPolicy() != Qt::NoFocus && control->hasFocus()) {
                    view->SetFocusControl(control);
                } else {
                    // The fallback is chosen before the view takes the focus, because focusInEvent
                    // passes the focus on to whatever m_focusControl holds at that moment.
                    view->SetFocusControl(nullptr);
                    view->setFocus();
                }
                m_pressed = control;
                return false;
            case QEvent::MouseMove: {
                const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
                m_controller->ShowPosition(at.x(), at.y());
                return false;
            }
            case QEvent::MouseButtonRelease:
                // A click is a left release inside the control that also got the press; dragging
                // out and letting go selects nothing. The filter sees the release first, so the
                // selection is made before the control's own handler runs.
                if (m_pressed == control &&
                    static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                    control->rect().contains(
                        static_cast<QMouseEvent *>(event)->position().toPoint()))
                    m_controller->SelectControl(control);
                m_pressed = nullptr;
                return false;
            case QEvent::MouseButtonDblClick:
                // Controls without the double-up of the picture family do nothing of their own.
                return !dynamic_cast<IVCIControl *>(control);
            case QEvent::ContextMenu:
                if (control == m_controller->BackgroundControl()) return false;
                m_controller->SelectControl(control);
                // popup returns at once, so the control is kept as a property of the menu, where
                // the designer action finds it when it is triggered. The action is the menu's
                // first entry and is enabled only for a node that is not read-only.
                m_controller->ObjectMenu()->setProperty("vciControl",
                                                        QVariant::fromValue<QObject *>(control));
                m_controller->ObjectMenu()->actions().value(0)->setEnabled([&] {
                    TObjectProxy *proxy = m_controller->ProxyOf(control);
                    return proxy && proxy->Node && !proxy->Node->GetReadOnly();
                }());
                m_controller->ObjectMenu()->popup(
                    static_cast<QContextMenuEvent *>(event)->globalPos());
                return true;
            default:
                return false;
        }
    }

    TDBVCI *m_controller;
    QPointer<QWidget> m_pressed;
};

// ---- helpers ------------------------------------------------------------------------------------

bool TObjectProxy::IsVisible() const
{
    // Asks for the control's own hidden flag and not whether it is on screen, so the answer also
    // holds while the whole view is hidden. A proxy without a control, such as a master's, is not
    // visible.
    return Control && Control->parentWidget() && !Control->isHidden();
}

// The list follows the field order of the data set and is empty for a null node or one without a
// data set. LoadRecordControl uses only its first field.
QList<TField *> ObjectFieldsOf(TDataNode *node)
{
    QList<TField *> fields;
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (!dataSet) return fields;
    for (TField *field : dataSet->Fields()) {
        auto *ext = dynamic_cast<TBlobExt *>(FieldExtOf(field));
        if (ext && ext->MediaType() == bmtObject) fields << field;
    }
    return fields;
}

// Searches the node's own field extensions and then its children, depth first, so a node without
// object fields counts when one below it has them. It does not ask for the data set, unlike
// ObjectFieldsOf.
bool HasObjectFields(TProtoNode *node)
{
    if (!node) return false;
    if (TDataNode *data = node->AsDataNode()) {
        for (TFieldExt *ext : data->FieldExts()) {
            auto *blob = dynamic_cast<TBlobExt *>(ext);
            if (blob && blob->MediaType() == bmtObject) return true;
        }
    }
    for (TProtoNode *child : node->Children())
        if (HasObjectFields(child)) return true;
    return false;
}

// ---- TVCIDataLink -------------------------------------------------------------------------------

TVCIDataLink::TVCIDataLink(TDBVCI *controller, TDataNode *node)
    : m_controller(controller), m_node(node)
{
    // The node is opened before its data set is asked for the object fields.
    node->Open();
    m_objectFields = ObjectFieldsOf(node);
    SetDataSource(node->DataSource());
}

void TVCIDataLink::DataSetChanged()
{
    // Moves made by the controller itself come back here while a busy bit is set and are dropped;
    // otherwise selecting an object would start another selection. Changes during an edit are left
    // to RecordPosted.
    if (m_controller->Busy() || m_controller->InState(csDestroying) || Editing()) return;
    TDatabus *bus = m_controller->DataBus();
    if (!bus) return;
    for (const auto &each : m_controller->Proxies())
        if (each->Node && each->Node->IsRefreshing()) return;
    if (m_node == m_controller->ShownNode()) {
        // Rebuild destroys the links, this one included, so it must not run inside the link's own
        // notification. The queue calls it later.
        m_controller->QueueRebuild();
    } else if (m_node == bus->SelectedNode()) {
        if (TObjectProxy *proxy = m_controller->ProxyOfCurrentRecord(m_node))
            m_controller->SelectProxy(proxy);
    }
}

void TVCIDataLink::EditingChanged()
{
    // Only an edit of an existing record needs a pending object to replace. An insert gets a new
    // proxy in RecordPosted.
    if (Editing() && DataSet() && DataSet()->State() == dsEdit) m_controller->LinkEditing(this);
}

// ---- TDBVCI -------------------------------------------------------------------------------------

TDBVCI::TDBVCI(TVCIView *view)
    : TComponent(nullptr), m_view(view), m_objects(std::make_unique<TComponent>(nullptr))
{
    m_filter = new TVCIObjectFilter(this);
}

TDBVCI::~TDBVCI()
{
    // The state flag comes first: from here on Clear and the links' notifications do nothing.
    // Queued rebuilds are cancelled before the members they would use go away, and the filter is
    // deleted after the controls that have it installed.
    SetComponentStateItem(this, csDestroying, true);
    CancelQueuedCalls(this);
    m_links.clear();
    m_objects.reset();
    delete m_filter;
}

void TDBVCI::SetDataBus(TDatabus *bus)
{
    if (bus == m_bus) return;
    // Clear runs while m_bus is still the old bus, so that the old one forgets its loaded and
    // selected objects. The tree is detached separately, because Clear skips it when there are no
    // proxies. Nothing is rebuilt here.
    Clear();
    if (m_busTree) m_busTree->SetDatabus(nullptr);
    m_bus = bus;
}

bool TDBVCI::IsListed(const TDataNode *node) const
{
    return node && LinkOf(node);
}

TVCIDataLink *TDBVCI::LinkOf(const TDataNode *node) const
{
    for (const auto &link : m_links)
        if (link->Node() == node) return link.get();
    return nullptr;
}

bool TDBVCI::IsEligible(TProtoNode *node) const
{
    if (!HasObjectFields(node)) return false;
    // What the shown node zooms into belongs to the next plan. If the shown node zooms to Z, then
    // Z and the nodes with Z as a master are left out here, while other children with object
    // fields stay.
    TDataNode *zoom = m_shownNode ? m_shownNode->ZoomNode() : nullptr;
    return !zoom || (node != zoom && !node->HasMaster(zoom));
}

void TDBVCI::QueueRebuild()
{
    // The call is posted for this object, which lets the destructor cancel it.
    GetProcQueue()->PostCall(this, &TDBVCI::Rebuild);
}

void TDBVCI::Clear()
{
    // Without proxies there is nothing to take down, and the widgets used below are not touched.
    if (!InState(csDestroying) && !m_proxies.empty()) {
        TBusyGuard busy(m_busy, vbClearing);
        // Whatever points at a control lets go first: the handle, the mark, the background, the
        // bus and the selection. The controls are freed only after that, when m_objects is
        // replaced.
        m_handle->Detach();
        m_bubble->Hide();
        m_scroller->ScrollHome();
        m_shownNode = nullptr;
        m_backgroundControl = nullptr;
        m_backgroundProxy = nullptr;
        m_busTree->SetDatabus(nullptr);
        m_guide->SetPicture(QImage());
        // Also resets m_currentProxy, which would otherwise point into the list emptied below.
        ShowCurrent(nullptr);
        m_view->SetFocusControl(nullptr);
        if (m_bus) {
            m_bus->SetLoadedObject(nullptr);
            m_bus->SetSelectedObject(nullptr);
        }
        m_selected = nullptr;
        m_pending = nullptr;
        // The old owner component goes and takes the loaded controls with it, since
        // ReadStoredObject entered them there.
        m_objects = std::make_unique<TComponent>(nullptr);
        m_links.clear();
        m_proxies.clear();
        UpdateCanvasSize();
    }
    UpdateAtEnds();
}

void TDBVCI::Rebuild()
{
    // A call during other work is dropped, not put off.
    if (m_busy) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TScopeGuard cursor([] { QGuiApplication::restoreOverrideCursor(); });
    // Clearing comes before the checks, so a current node without objects leaves an empty plan and
    // not the previous one.
    Clear();
    TDataTree *tree = m_view->DataTree();
    if (!m_bus || !m_bus->IsAlive() || !tree) return;
    TProtoNode *current = tree->GetCurrentNode();
    TDataNode *node = current ? current->AsDataNode() : nullptr;
    if (!node || !HasObjectFields(node)) return;
    TBusyGuard busy(m_busy, vbRebuilding);
    BuildChain();
    if (m_shownNode->HasData()) {
        TVCIMetaData::RegisterClasses();
        m_canvas->setUpdatesEnabled(false);
        TScopeGuard updates([this] { m_canvas->setUpdatesEnabled(true); });
        // At this point the list holds only the masters, top down, so its last entry is the
        // nearest master and becomes the parent of the background.
        TObjectProxy *chainEnd = m_proxies.empty() ? nullptr : m_proxies.back().get();
        TVCIDataLink *link = LinkOf(m_shownNode);
        // The bus tree may not list the shown node itself. Its link is then made here and held by
        // own until it joins m_links, so an error in between frees it.
        std::unique_ptr<TVCIDataLink> own;
        if (!link) {
            own = std::make_unique<TVCIDataLink>(this, m_shownNode);
            link = own.get();
        }
        // The shown node gives one object only, that of the record it stands on. Its children are
        // loaded afterwards, and since Qt stacks later children of a widget on top, they lie over
        // this background.
        m_backgroundProxy = LoadRecordControl(link, chainEnd, nullptr);
        m_backgroundControl = m_backgroundProxy->Control;
        if (auto *image = dynamic_cast<TVCIImage *>(m_backgroundControl.data())) {
            if (image->Picture()->Graphic())
                m_guide->SetPicture(image->Picture()->Graphic()->Image());
        }
        if (m_backgroundControl) {
            // Overrides the policy set by InstallCallbacks. With NoContextMenu Qt leaves the
            // request to the parent widget.
            m_backgroundControl->setContextMenuPolicy(Qt::NoContextMenu);
            m_backgroundControl->setToolTip(QString());
        }
        if (own) m_links.push_back(std::move(own));
        for (TProtoNode *child : m_shownNode->Children()) {
            // A break keeps what is loaded so far; the canvas is still sized and the background
            // selected.
            if (UserBreakRequested()) break;
            if (IsEligible(child))
                if (TDataNode *data = child->AsDataNode()) AddNodeRecords(data, m_backgroundProxy);
        }
        UpdateCanvasSize();
    }
    UpdateAtEnds();
    if (m_backgroundControl && !m_backgroundControl->isHidden()) {
        // With vbNavigating set, ShowMark puts no mark on the background. SyncToControl is not
        // held back by the bits set here, so this selection also puts the masters and the shown
        // node back on their bookmarked records.
        TBusyGuard navigating(m_busy, vbNavigating);
        SelectControl(m_backgroundControl);
    }
}

// Needs a current tree node that is a data node; Rebuild has checked this. Leaves the tree filled,
// one link for each data node listed there and the master proxies in m_proxies.
void TDBVCI::BuildChain()
{
    TBusyGuard busy(m_busy, vbChaining);
    BreakRequested = false;
    // Set before the tree is rebuilt, because the filter below calls IsEligible, which reads the
    // zoom node of m_shownNode.
    m_shownNode = m_view->DataTree()->GetCurrentNode()->AsDataNode();
    const TVCIGadgets gadgets = m_shownNode->Style()->VCI()->Gadgets();
    m_markVisible = gadgets.Contains(vgMark);
    m_toolPanel->setVisible(gadgets.Contains(vgToolbar));
    m_bus->SelectNode(m_shownNode);
    m_shownNode->Open();
    m_busTree->StartAtCurrentFolder = true;
    m_busTree->ShowBusItem = false;
    m_busTree->OnFilterNode = [this](TProtoNode *node, bool &accept) {
        accept = accept && IsEligible(node);
    };
    m_busTree->SetDatabus(m_bus);
    m_busTree->Rebuild();
    QTreeWidgetItemIterator it(m_busTree);
    for (; *it; ++it)
        if (TProtoNode *node = m_busTree->NodeOf(*it))
            if (TDataNode *data = node->AsDataNode())
                if (!LinkOf(data)) m_links.push_back(std::make_unique<TVCIDataLink>(this, data));
    // The masters above the shown node, from the top down: proxies without a control.
    QList<TProtoNode *> chain;
    for (TProtoNode *master = m_shownNode->MasterNode(); master && !master->IsRootFolder();
         master = master->MasterNode()) {
        // Stops at a master already met, so masters that form a ring cannot loop for ever.
        if (chain.contains(master)) break;
        chain.prepend(master);
    }
    TObjectProxy *parent = nullptr;
    for (TProtoNode *master : chain) {
        auto proxy = std::make_unique<TObjectProxy>();
        proxy->Node = master->AsDataNode();
        master->Open();
        // The bookmark lets SyncToControl bring the master back to this record later. A master
        // that is no data node keeps a null Node, which SyncToControl passes over.
        if (proxy->Node && proxy->Node->DataSet())
            proxy->Bookmark = proxy->Node->DataSet()->GetBookmark();
        proxy->ParentProxy = parent;
        parent = proxy.get();
        m_proxies.push_back(std::move(proxy));
    }
}

// Loads the object of the record on which the node's data set stands. Without an existing proxy a
// new one goes to the end of the list, so list order is load order. RecordPosted passes the old
// proxy instead, which keeps its place in the list and the ParentProxy pointers to it valid. The
// result is never null, but its Control is when the record stores no object.
TObjectProxy *TDBVCI::LoadRecordControl(TVCIDataLink *link, TObjectProxy *parent,
                                        TObjectProxy *existing)
{
    TDataNode *node = link->Node();
    m_bus->SetLoadingNode(node);
    TObjectProxy *proxy = existing;
    if (!proxy) {
        m_proxies.push_back(std::make_unique<TObjectProxy>());
        proxy = m_proxies.back().get();
        // value(0) gives null for an empty list, and ReadStoredObject answers a null field with no
        // object.
        proxy->ObjectField = link->ObjectFields().value(0);
    }
    proxy->Node = node;
    proxy->ParentProxy = parent;
    proxy->Caption = node->GetRecordLabel();
    proxy->Bookmark = node->DataSet()->GetBookmark();
    TComponent *object = ReadStoredObject(proxy->ObjectField, m_objects.get(), m_canvas);
    auto *control = dynamic_cast<QWidget *>(object);
    proxy->Control = control;
    // The bus knows the object before the field's fteOnLoad task runs, so the task can work on it.
    m_bus->SetLoadedObject(object);
    if (!object) return proxy;
    if (control) InstallCallbacks(control);
    if (TFieldExt *ext = FieldExtOf(proxy->ObjectField))
        if (TProTask *task = ext->Task(fteOnLoad)) m_bus->RunTaskOn(task, ext);
    return proxy;
}

void TDBVCI::InstallCallbacks(QWidget *control)
{
    control->installEventFilter(m_filter);
    // Without tracking Qt sends mouse moves only while a button is down, and the position display
    // would stand still.
    control->setMouseTracking(true);
    control->setContextMenuPolicy(Qt::DefaultContextMenu);
    if (auto *vci = dynamic_cast<IVCIControl *>(control))
        vci->GetDoubleUp()->OnDoubleUp = [this](QWidget *sender, int x, int y) {
            RunGuarded([&] { ZoomAt(sender, x, y); });
        };
}

// Loads an object for each record of the node and, under each, those of its child nodes. Nodes
// without a link, that is those the bus tree did not list, are passed over with everything below
// them.
void TDBVCI::AddNodeRecords(TDataNode *node, TObjectProxy *parent)
{
    TVCIDataLink *link = LinkOf(node);
    if (!link || !IsEligible(node) || UserBreakRequested()) return;
    TDataSet *dataSet = node->DataSet();
    if (!dataSet || !dataSet->Active()) return;
    const QByteArray mark = dataSet->GetBookmark();
    dataSet->DisableControls();
    // Runs on each way out, also after a break or an error: the data set returns to its old record
    // if that still exists, and its controls are enabled again.
    TScopeGuard restore([&] {
        if (!mark.isEmpty() && dataSet->BookmarkValid(mark)) dataSet->GotoBookmark(mark);
        dataSet->EnableControls();
    });
    dataSet->First();
    while (!dataSet->Eof() && !UserBreakRequested()) {
        TObjectProxy *proxy = LoadRecordControl(link, parent, nullptr);
        // The children are read while this data set stands on their parent record, so this has to
        // come before Next.
        for (TProtoNode *child : node->Children())
            if (TDataNode *data = child->AsDataNode()) AddNodeRecords(data, proxy);
        dataSet->Next();
    }
}

void TDBVCI::UpdateCanvasSize()
{
    if (!m_canvas) return;
    QRect all(QPoint(0, 0), QSize(1, 1));
    for (QObject *child : m_canvas->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isHidden())
            all = all.united(widget->geometry());
    // QRect::right is left plus width minus 1: a control at 10 with width 50 has its right at 59,
    // and the canvas becomes 60 wide. The starting rectangle keeps it at least 1 by 1.
    m_canvas->resize(all.right() + 1, all.bottom() + 1);
}

QList<TObjectProxy *> TDBVCI::VisibleProxies() const
{
    QList<TObjectProxy *> list;
    for (const auto &proxy : m_proxies)
        if (proxy->IsVisible()) list << proxy.get();
    return list;
}

void TDBVCI::UpdateAtEnds()
{
    const QList<TObjectProxy *> visible = VisibleProxies();
    // With fewer than two visible objects there is nowhere to go, and both flags together switch
    // off all four Go methods. With more objects but no selection both are false.
    if (visible.size() < 2) {
        m_atFirst = m_atLast = true;
        return;
    }
    m_atFirst = m_selected && visible.first()->Control == m_selected;
    m_atLast = m_selected && visible.last()->Control == m_selected;
}

int TDBVCI::IndexOf(const TObjectProxy *proxy) const
{
    for (int i = 0; i < int(m_proxies.size()); ++i)
        if (m_proxies[i].get() == proxy) return i;
    return -1;
}

TObjectProxy *TDBVCI::ProxyOf(const QWidget *control) const
{
    // Masters and records without an object have a null Control, so a null argument would match
    // one of them.
    if (!control) return nullptr;
    for (const auto &proxy : m_proxies)
        if (proxy->Control == control) return proxy.get();
    return nullptr;
}

// Walks the proxies from one index in steps of 1 or -1 and returns the first that fits, or null; a
// start outside the list finds nothing. Text matches the beginning of the caption, with case.
TObjectProxy *TDBVCI::Search(int from, int step, bool visibleOnly, const QString *text)
{
    for (int i = from; i >= 0 && i < int(m_proxies.size()); i += step) {
        TObjectProxy *proxy = m_proxies[i].get();
        if (visibleOnly && !proxy->IsVisible()) continue;
        if (text && !proxy->Caption.startsWith(*text, Qt::CaseSensitive)) continue;
        // A text search also finds hidden objects, but a proxy with no control at all could not be
        // selected.
        if (text && !visibleOnly && !proxy->Control) continue;
        return proxy;
    }
    return nullptr;
}

// A search without result leaves the selection as it is. The busy bit tells ShowMark to place the
// mark at the control's centre, since the mouse may be elsewhere.
void TDBVCI::Navigate(TObjectProxy *found)
{
    if (!found || !found->Control) return;
    TBusyGuard busy(m_busy, vbNavigating);
    SelectControl(found->Control);
    ScrollIntoView();
}

void TDBVCI::GoFirst()
{
    if (IsEmpty() || m_atFirst) return;
    Navigate(Search(0, 1, true, nullptr));
}

void TDBVCI::GoPrior()
{
    if (IsEmpty() || m_atFirst) return;
    // With the first proxy selected the search starts at -1 and with no selection at -2; both lie
    // outside the list, so nothing happens.
    Navigate(Search(IndexOf(ProxyOf(m_selected)) - 1, -1, true, nullptr));
}

void TDBVCI::GoNext()
{
    if (IsEmpty() || m_atLast) return;
    const int at = IndexOf(ProxyOf(m_selected));
    // With proxy 2 selected the search starts at 3. Without a selection it starts at 0, so the
    // first visible object is taken.
    Navigate(Search(at < 0 ? 0 : at + 1, 1, true, nullptr));
}

void TDBVCI::GoLast()
{
    if (IsEmpty() || m_atLast) return;
    Navigate(Search(int(m_proxies.size()) - 1, -1, true, nullptr));
}

void TDBVCI::FindFirst(const QString &text)
{
    m_searchText = text;
    if (!IsEmpty()) Navigate(Search(0, 1, false, &m_searchText));
}

void TDBVCI::FindLast(const QString &text)
{
    m_searchText = text;
    if (!IsEmpty()) Navigate(Search(int(m_proxies.size()) - 1, -1, false, &m_searchText));
}

void TDBVCI::FindNext(const QString &text)
{
    m_searchText = text;
    if (IsEmpty()) return;
    const int at = IndexOf(ProxyOf(m_selected));
    // Starting behind the selected proxy keeps a repeated search from finding the same object
    // again. There is no wrap to the start.
    Navigate(Search(at < 0 ? 0 : at + 1, 1, false, &m_searchText));
}

void TDBVCI::FindPrior(const QString &text)
{
    m_searchText = text;
    if (!IsEmpty()) Navigate(Search(IndexOf(ProxyOf(m_selected)) - 1, -1, false, &m_searchText));
}

// The common end of clicks, navigation and selection from the data side. Null is allowed and
// clears the current proxy and the selection. The mark comes last, because it depends on the new
// m_selected and on the busy bits of the caller.
void TDBVCI::SelectControl(QWidget *control)
{
    TObjectProxy *proxy = ProxyOf(control);
    ShowCurrent(proxy);
    m_selected = control;
    auto *component = dynamic_cast<TComponent *>(control);
    if (m_bus) {
        m_bus->SetLoadedObject(component);
        m_bus->SetSelectedObject(component);
    }
    SyncToControl(control);
    // The control takes the focus only if the view already has it, so a record change made
    // elsewhere does not pull the focus away.
    if (control && control->focusPolicy() != Qt::NoFocus && m_view->ViewFocused())
        control->setFocus();
    UpdateAtEnds();
    ShowMark();
}

// Used when the data side leads: vbSelecting makes SyncToControl return at once, so the data sets
// are not moved again. Null only clears the current picture and proxy; m_selected stays.
void TDBVCI::SelectProxy(TObjectProxy *proxy)
{
    ShowCurrent(proxy);
    if (!proxy) {
        ShowMark();
        return;
    }
    TBusyGuard busy(m_busy, vbSelecting);
    SelectControl(proxy->Control);
    ScrollIntoView();
}

void TDBVCI::ScrollIntoView()
{
    if (!m_selected) return;
    m_scroller->ensureWidgetVisible(m_selected, 0, 0);
    // The mark is scrolled to last, so it wins when the viewport cannot hold both it and the
    // control.
    if (m_bubble->Window() && m_bubble->Window()->isVisible())
        m_scroller->ensureWidgetVisible(m_bubble->Window(), 0, 0);
}

void TDBVCI::SyncToControl(QWidget *control)
{
    // Skipped while a sync already runs, while the selection follows the data, and while a record
    // is being written.
    if (m_busy & (vbSyncing | vbSelecting | vbWriting)) return;
    TObjectProxy *own = ProxyOf(control);
    if (!own) return;
    TBusyGuard busy(m_busy, vbSyncing);
    QList<TObjectProxy *> chain;
    // Runs from the control upwards but prepends, so the data sets are moved from the top master
    // down and a detail's bookmark is tried only after those of its masters.
    for (TObjectProxy *p = own; p; p = p->ParentProxy) chain.prepend(p);
    for (TObjectProxy *p : chain) {
        if (!p->Node) continue;
        p->Node->Open();
        TDataSet *dataSet = p->Node->DataSet();
        // A data set already on the record is not moved, and a bookmark whose record is gone is
        // passed over.
        if (dataSet && !p->Bookmark.isEmpty() && IsOtherRecord(dataSet, p->Bookmark) &&
            dataSet->BookmarkValid(p->Bookmark)) {
            dataSet->DisableControls();
            TScopeGuard enable([dataSet] { dataSet->EnableControls(); });
            dataSet->GotoBookmark(p->Bookmark);
        }
    }
}

void TDBVCI::ShowCurrent(TObjectProxy *proxy)
{
    // The proxy becomes current even when it has no control; the picture is then empty.
    m_currentProxy = proxy;
    QImage picture;
    QWidget *control = proxy ? proxy->Control.data() : nullptr;
    if (auto *image = dynamic_cast<TVCIImage *>(control)) {
        if (image->Picture()->Graphic()) picture = image->Picture()->Graphic()->Image();
    } else if (auto *shape = dynamic_cast<TVCIShape *>(control)) {
        picture = QImage(shape->size(), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        shape->Shape()->Paint(painter, shape->size());
    } else if (control) {
        // A control that takes the focus or holds others is pictured with its children as it
        // is; another one through a copy on a plain panel, which leaves out what lies over it
        // on the plan.
        TBitmap bitmap;
        if (control->focusPolicy() != Qt::NoFocus ||
            !control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
            CopyControlImage(control, &bitmap);
        else
            CopyDetachedControlImage(m_toolPanel, control, &bitmap);
        picture = bitmap.Image();
    }
    m_currentImage->SetPicture(picture);
}

void TDBVCI::ShowMark()
{
    QWidget *control = m_selected;
    // Text inputs get no mark, and neither does the background when it is reached by navigation
    // rather than by a click. inherits goes by class name, so derived classes count as well.
    const bool show = m_markVisible && control && !control->inherits("QLineEdit") &&
                      !control->inherits("QTextEdit") &&
                      !(control == m_backgroundControl && (m_busy & vbNavigating));
    if (!show) {
        m_bubble->Hide();
        m_canvas->repaint();
        return;
    }
    TObjectProxy *proxy = ProxyOf(control);
    QString text = proxy ? proxy->Caption : QString();
    // The tool tip goes on a line of its own below the caption. The class name is used only when
    // both are empty.
    if (!control->toolTip().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + control->toolTip();
    if (text.isEmpty())
        if (auto *component = dynamic_cast<TComponent *>(control)) text = component->ClassName();
    QPoint at = m_canvas->mapFromGlobal(QCursor::pos());
    // After a click the mark goes to the mouse; after navigation or a data move, to the control's
    // centre. geometry is relative to the canvas, as the mapped mouse position is.
    if (m_busy & (vbNavigating | vbSelecting)) at = control->geometry().center();
    m_bubble->Show(at.x(), at.y(), text);
}

TObjectProxy *TDBVCI::ProxyOfCurrentRecord(TDataNode *node) const
{
    if (IsEmpty() || !node || !node->IsReady() || !IsListed(node) || !node->HasData())
        return nullptr;
    const QByteArray current = node->DataSet()->GetBookmark();
    // The current proxy is tried before the list, so it wins if another one carries an equal
    // bookmark.
    if (m_currentProxy && m_currentProxy->Node == node && m_currentProxy->Bookmark == current)
        return m_currentProxy;
    for (const auto &proxy : m_proxies)
        if (proxy->Node == node && proxy->Bookmark == current) return proxy.get();
    return nullptr;
}

void TDBVCI::LinkEditing(TVCIDataLink *)
{
    // Remembers the object that RecordPosted has to replace once the edit is posted.
    m_pending = ProxyOf(m_selected);
    ScrollIntoView();
}

// Frees the control but keeps the proxy in the list, because other proxies may name it as parent
// and RecordPosted loads a new control into it. Handle, selection and current picture let go
// before the delete.
void TDBVCI::FreeObject(TObjectProxy *proxy)
{
    if (!proxy || !proxy->Control) return;
    QWidget *control = proxy->Control;
    if (m_handle->Control() == control) m_handle->Detach();
    if (m_selected == control) m_selected = nullptr;
    if (m_currentProxy == proxy) ShowCurrent(nullptr);
    delete dynamic_cast<TComponent *>(control);
    proxy->Control = nullptr;
}

void TDBVCI::RecordPosted(TDataNode *node)
{
    // While a busy bit is set the post is ignored; so during WriteBack the control that is being
    // written is not replaced.
    if (m_busy || InState(csDestroying) || !node || node == m_shownNode || !IsListed(node)) return;
    TBusyGuard busy(m_busy, vbWriting);
    TVCIDataLink *link = LinkOf(node);
    if (node->LastEditState() == dsInsert) {
        // The new object hangs on the proxy of its master's current record, or on the background
        // when the node is directly below the shown one. If neither fits, the object is not shown.
        TObjectProxy *parent = ProxyOfCurrentRecord(node->MasterSource());
        if (!parent && node->MasterNode() == m_shownNode) parent = m_backgroundProxy;
        if (!parent) return;
        m_scroller->ScrollHome();
        TObjectProxy *proxy = LoadRecordControl(link, parent, nullptr);
        UpdateCanvasSize();
        SelectProxy(proxy);
        return;
    }
    TObjectProxy *proxy = m_pending;
    if (!proxy) return;
    // An edited record may hold a changed object, so the old control goes and the record is read
    // again into the same proxy.
    FreeObject(proxy);
    m_scroller->ScrollHome();
    LoadRecordControl(link, proxy->ParentProxy, proxy);
    UpdateCanvasSize();
    SelectProxy(proxy);
    // If the record no longer stores an object, SelectProxy ends with no current proxy. This makes
    // it current again.
    ShowCurrent(proxy);
}

void TDBVCI::RecordDeleting(TDataNode *node)
{
    // The proxy is looked up before the deletion, while the data set still stands on the record
    // and its bookmark can be compared. RecordDeleted then frees the object.
    m_pending = ProxyOfCurrentRecord(node);
}

void TDBVCI::RecordDeleted()
{
    if (IsEmpty() || !m_pending) return;
    // Asked before FreeObject, which resets m_currentProxy.
    const bool shown = m_currentProxy == m_pending;
    FreeObject(m_pending);
    if (shown) {
        m_bubble->Hide();
        ShowCurrent(nullptr);
    }
    m_pending = nullptr;
    UpdateAtEnds();
}

void TDBVCI::FilterChanged()
{
    auto *selected = m_bus ? dynamic_cast<TDataNode *>(m_bus->SelectedNode()) : nullptr;
    if (!selected || !IsListed(selected)) return;
    // The background's masters and its own node are brought back to their records before the view
    // is refreshed.
    if (m_backgroundControl) SyncToControl(m_backgroundControl);
    RefreshView();
}

void TDBVCI::TreeSelectionChanged()
{
    TDataTree *tree = m_view->DataTree();
    if (m_busy || !tree || !m_bus || m_bus->IsRebuilding()) return;
    TProtoNode *current = tree->GetCurrentNode();
    TDataNode *node = current ? current->AsDataNode() : nullptr;
    if (!node || !HasObjectFields(node) || node == m_shownNode) return;
    // Three cases. A node below the shown one only has its object selected, a master of the shown
    // node changes nothing, and a node elsewhere gets a plan of its own.
    if (m_shownNode && node->HasMaster(m_shownNode)) {
        if (IsListed(node))
            if (TObjectProxy *proxy = ProxyOfCurrentRecord(node)) SelectProxy(proxy);
        return;
    }
    if (m_shownNode && m_shownNode->HasMaster(node)) return;
    Rebuild();
}

// Moves from an object to the plan of its zoom node. The point, in the coordinates of the control,
// decides which record of that node is shown.
void TDBVCI::ZoomAt(QWidget *control, int x, int y)
{
    // The clicked object's record is made current first, so the zoom node is read for that record.
    SyncToControl(control);
    TObjectProxy *proxy = ProxyOf(control);
    if (!proxy || !proxy->Node) return;
    TDataNode *zoom = proxy->Node->ZoomNode();
    const QString where = proxy->Node->DisplayLabel() + QLatin1Char('\\') + proxy->Caption;
    // Fail has to leave the method by throwing, since zoom may be null and is used right after.
    if (!zoom || !zoom->IsReady() || !HasObjectFields(zoom))
        GetPrompter()->Fail({kMsgNoZoom, where});
    zoom->Open();
    if (!zoom->HasData()) GetPrompter()->Fail({kMsgNoZoom, where});
    TDataSet *dataSet = zoom->DataSet();
    QByteArray best;
    {
        dataSet->DisableControls();
        TScopeGuard enable([dataSet] { dataSet->EnableControls(); });
        TField *left = dataSet->FieldByName(QStringLiteral("Left"));
        TField *top = dataSet->FieldByName(QStringLiteral("Top"));
        for (TField *field : {left, top})
            if (!dynamic_cast<TIntegerField *>(field))
                throw EDatabaseError(
                    QStringLiteral("Field '%1' is not an integer field").arg(field->FieldName()));
        qint64 nearest = -1;
        dataSet->First();
        while (!dataSet->Eof()) {
            const int l = left->AsInteger();
            const int t = top->AsInteger();
            // Only records whose Left and Top are not beyond the point count, and the smallest sum
            // of both distances wins. For a point at 120, 80 a record at 100, 50 scores 20 + 30 =
            // 50 and beats one at 110, 20 with 10 + 60 = 70. On a tie the earlier record stays;
            // width and height play no part.
            if (x >= l && y >= t) {
                const qint64 distance = qint64(x - l) + (y - t);
                if (nearest < 0 || distance < nearest) {
                    nearest = distance;
                    best = dataSet->GetBookmark();
                }
            }
            dataSet->Next();
        }
    }
    // No record starts above and to the left of the point, so the plan stays as it is.
    if (best.isEmpty()) return;
    TDataTree *tree = m_view->DataTree();
    // Rebuild takes its node from the tree, so the tree goes to the zoom node first. The bookmark
    // is set after the pending events have run, so that nothing they start can move the data set
    // off the record that becomes the background.
    if (tree) tree->LocateNode(zoom, false);
    QCoreApplication::processEvents();
    dataSet->GotoBookmark(best);
    Rebuild();
}

QPoint TDBVCI::GuideToBackground(QPoint at) const
{
    if (!m_backgroundControl || IsEmpty() || m_guide->width() <= 0 || m_guide->height() <= 0)
        return {};
    const int w = m_backgroundControl->width();
    const int h = m_backgroundControl->height();
    // Multiplying before dividing keeps the integer result exact: with a background 1000 wide and
    // a guide 75 wide, x = 30 gives 30000 / 75 = 400. Points outside the guide are held to the
    // edges.
    return {std::clamp(w * at.x() / m_guide->width(), 0, w),
            std::clamp(h * at.y() / m_guide->height(), 0, h)};
}

void TDBVCI::WriteBack(QWidget *control)
{
    TBusyGuard busy(m_busy, vbWriting);
    TObjectProxy *proxy = m_currentProxy;
    // Only the current object can be written, so a control has to be selected before the handle is
    // attached to it.
    if (!proxy || proxy->Control != control || !proxy->Node) return;
    TDataSet *dataSet = proxy->Node->DataSet();
    if (IsOtherRecord(dataSet, proxy->Bookmark)) {
        // SyncToControl refuses to work while vbWriting is set, so the bit is dropped for this one
        // call and set again.
        m_busy &= ~vbWriting;
        SyncToControl(control);
        m_busy |= vbWriting;
    }
    // A stored picture goes back as it was read, not as the copy on the screen.
    if (auto *image = dynamic_cast<TVCIImage *>(control);
        image && dynamic_cast<TBitmap *>(image->Picture()->Graphic())) {
        // Read without owner or parent, so the unique_ptr alone owns this second copy and frees
        // it.
        std::unique_ptr<TComponent> stored(ReadStoredObject(proxy->ObjectField, nullptr, nullptr));
        if (auto *original = dynamic_cast<TVCIImage *>(stored.get()))
            image->Picture()->Assign(original->Picture());
    }
    // The object's place is kept in the content of the scroll area: where it shows in the
    // viewport plus the scroll positions.
    const QPoint onScreen = control->pos();
    dataSet->Edit();
    {
        TScopeGuard restore([&] { control->move(onScreen); });
        WriteComponentToBlob(proxy->ObjectField, dynamic_cast<TComponent *>(control));
    }
    proxy->Node->EndEdit(true);
    UpdateCanvasSize();
}

// Touches the objects of this node only, not those of its children. If the current object is
// hidden, its picture and mark go as well, and the ends are worked out again because hidden
// objects are skipped in navigation.
void TDBVCI::ShowNodeObjects(TDataNode *node, bool show)
{
    for (const auto &proxy : m_proxies) {
        if (proxy->Node != node || !proxy->Control) continue;
        proxy->Control->setVisible(show);
        if (!show && m_currentProxy == proxy.get()) {
            m_bubble->Hide();
            ShowCurrent(nullptr);
        }
    }
    if (m_bubble->Window()) m_bubble->Window()->update();
    UpdateAtEnds();
}

void TDBVCI::StoreViewCentre()
{
    if (!m_bus) return;
    for (const auto &link : m_links)
        if (link->Editing()) return;
    const QSize client = m_scroller->viewport()->size();
    // The centre is in canvas coordinates: scrolled to 200 in a viewport 300 wide, it lies at 350.
    m_bus->SetVCIViewCentre(QPoint(m_scroller->horizontalScrollBar()->value() + client.width() / 2,
                                   m_scroller->verticalScrollBar()->value() + client.height() / 2));
}

void TDBVCI::ShowPosition(int x, int y)
{
    // The numbers are relative to the control under the mouse, as the event filter passes them.
    m_status[0]->setText(QStringLiteral(" X=%1  Y=%2").arg(x).arg(y));
}

void TDBVCI::Design(QWidget *control)
{
    if (!control) return;
    m_bubble->Hide();
    // From here the handle leads: its post ends in WriteBack, its cancel in SetViewFocus.
    m_handle->Attach(control, false);
}

bool TDBVCI::ToolbarVisible() const
{
    return !m_toolPanel->isHidden();
}

void TDBVCI::SetToolbarVisible(bool value)
{
    m_toolPanel->setVisible(value);
    if (!m_shownNode) return;
    // The choice is kept in the style of the shown node, where BuildChain reads it at the next
    // rebuild. Without a shown node only the panel changes.
    TVCIGadgets gadgets = m_shownNode->Style()->VCI()->Gadgets();
    value ? gadgets.Include(vgToolbar) : gadgets.Exclude(vgToolbar);
    m_shownNode->Style()->VCI()->SetGadgets(gadgets);
}

void TDBVCI::SetMarkVisible(bool value)
{
    // Switching on shows no mark by itself; the next ShowMark does.
    m_markVisible = value;
    if (!value) m_bubble->Hide();
    if (!m_shownNode) return;
    TVCIGadgets gadgets = m_shownNode->Style()->VCI()->Gadgets();
    value ? gadgets.Include(vgMark) : gadgets.Exclude(vgMark);
    m_shownNode->Style()->VCI()->SetGadgets(gadgets);
}

void TDBVCI::CopyPicture()
{
    if (IsEmpty()) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TScopeGuard cursor([] { QGuiApplication::restoreOverrideCursor(); });
    PrintControlImage(m_scroller);
}

void TDBVCI::Beep()
{
    // A beep set in the dialog services replaces that of Qt.
    if (auto &beep = DialogServices().Beep)
        beep();
    else
        QApplication::beep();
}

// ---- TVCIView -----------------------------------------------------------------------------------

// A node tree whose check boxes show and hide the objects of their nodes.
class TVCIBusTree : public TBusTree {
public:
    TVCIBusTree(TDBVCI *controller, QWidget *parent) : TBusTree(parent), m_controller(controller) {}

protected:
    void DoCheckChanged(QTreeWidgetItem *item) override
    {
        TBusTree::DoCheckChanged(item);
        if (TProtoNode *node = NodeOf(item))
            if (TDataNode *data = node->AsDataNode())
                m_controller->ShowNodeObjects(data, item->checkState(0) == Qt::Checked);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        TBusTree::focusInEvent(event);
        // Remembers the tree as the focus control, so SetViewFocus comes back to it.
        m_controller->View()->SetFocusControl(this);
    }

private:
    TDBVCI *m_controller;
};

TVCIView::TVCIView(QWidget *parent) : QWidget(parent)
{
    resize(250, 250);
    setFocusPolicy(Qt::StrongFocus);
    m_controller = std::make_unique<TDBVCI>(this);
    TDBVCI *c = m_controller.get();
    auto *panel = new TToolPanel(this);
    panel->setObjectName(QStringLiteral("VCIToolPanel"));
    panel->setFrameShape(QFrame::NoFrame);
    c->m_toolPanel = panel;
    RoundFrame(panel, 2, 3);
    c->m_guide = new TImageGuide(panel);
    c->m_guide->move(6, 7);
    c->m_guide->SetView(this);
    c->m_guide->DoubleUp()->OnDoubleUp = [c](QWidget *, int x, int y) {
        RunGuarded([&] {
            if (!c->BackgroundControl() || c->IsEmpty()) return;
            // The guide shows the background scaled down, so its point is converted before the
            // zoom looks for a record there.
            const QPoint at = c->GuideToBackground(QPoint(x, y));
            c->ZoomAt(c->BackgroundControl(), at.x(), at.y());
        });
    };
    RoundFrame(panel, 87, 3);
    c->m_currentImage = new TRefImage(panel);
    c->m_currentImage->move(91, 7);
    c->m_currentImage->SetView(this);
    c->m_currentImage->DoubleUp()->OnDoubleUp = [c](QWidget *, int x, int y) {
        RunGuarded([&] {
            if (c->SelectedControl()) c->ZoomAt(c->SelectedControl(), x, y);
        });
    };
    auto *status = new QFrame(panel);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(2, 1, 2, 1);
    for (int i = 0; i < 2; ++i) {
        c->m_status[i] = new QLabel(status);
        c->m_status[i]->setFrameShape(QFrame::Panel);
        c->m_status[i]->setFrameShadow(QFrame::Sunken);
        // The index serves as stretch factor: label 0 keeps its fixed width and label 1 takes the
        // rest.
        statusLayout->addWidget(c->m_status[i], i);
    }
    c->m_status[0]->setFixedWidth(110);
    const int statusHeight = status->sizeHint().height();
    // The frames end at 3 + 83 = 86, so 88 pixels leave a gap of 2 above the status line.
    panel->setFixedHeight(statusHeight + 88);
    c->m_scroller = new TVCIScroller(this);
    c->m_scroller->setObjectName(QStringLiteral("VCIScroller"));
    c->m_canvas = new QWidget;
    c->m_canvas->setObjectName(QStringLiteral("VCICanvas"));
    // The scroll area takes ownership of the canvas, which is therefore made without a parent. It
    // must not resize the canvas, whose size comes from UpdateCanvasSize.
    c->m_scroller->setWidget(c->m_canvas);
    c->m_scroller->setWidgetResizable(false);
    c->m_scroller->OnScroll = [c](TVCIScroller *) { c->StoreViewCentre(); };
    c->m_guide->SetScroller(c->m_scroller);
    c->m_bubble = std::make_unique<TBubble>(c->m_canvas);
    c->m_handle = new TStretchHandle(c->m_canvas);
    c->m_handle->SetGridX(1);
    c->m_handle->SetGridY(1);
    c->m_handle->OnPost = [c](QWidget *control) { c->WriteBack(control); };
    c->m_handle->OnCancel = [this](QWidget *) { SetViewFocus(); };
    c->m_menu = new QMenu(this);
    c->m_menu->setObjectName(QStringLiteral("VCIMenu"));
    QAction *designer = c->m_menu->addAction(LexiconText(kLexDesigner));
    connect(designer, &QAction::triggered, this, [c] {
        RunGuarded([&] {
            c->Design(qobject_cast<QWidget *>(
                c->ObjectMenu()->property("vciControl").value<QObject *>()));
        });
    });
    auto *tree = new TVCIBusTree(c, panel);
    tree->setObjectName(QStringLiteral("VCIBusTree"));
    tree->setHeaderHidden(true);
    tree->setFrameShape(QFrame::NoFrame);
    c->m_busTree = tree;
    const int treeLeft = 91 + TRefImage::kMaxSide + 7;
    panel->OnResize = [tree, panel, treeLeft] {
        tree->setGeometry(treeLeft, 3, std::max(0, panel->width() - treeLeft - 10), 83);
    };
    status->setGeometry(0, 88, 1, statusHeight);
    // The panel holds a single resize handler, so the one for the tree is copied and called from
    // the one that also places the status line.
    auto panelResize = panel->OnResize;
    panel->OnResize = [panelResize, status, panel, statusHeight] {
        panelResize();
        status->setGeometry(0, panel->height() - statusHeight, panel->width(), statusHeight);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(c->m_scroller, 1);
    layout->addWidget(panel);
    // Hidden until BuildChain applies the gadgets of a shown node.
    panel->hide();
    // Comes last because the fallback needs the tree and the scroller. With the panel hidden it
    // picks the scroller.
    SetFocusControl(nullptr);
}

TVCIView::~TVCIView()
{
    // The controller goes while the child widgets still exist, so the loaded controls are freed
    // before the canvas that holds them.
    m_controller.reset();
}

void TVCIView::SetDataTree(TDataTree *tree)
{
    m_dataTree = tree;
    m_dataTreeAlive = tree;
}

// Null stands for the default: the bus tree when it can be seen and used, otherwise the scroller.
// The choice is stored in any case, but the bus hears of it only when the focus is inside the
// view.
void TVCIView::SetFocusControl(QWidget *control)
{
    if (!control) {
        TBusTree *tree = m_controller->BusTree();
        control = tree && tree->isVisibleTo(this) && tree->isEnabled()
                      ? static_cast<QWidget *>(tree)
                      : m_controller->Scroller();
    }
    m_focusControl = control;
    TDatabus *bus = DataBus();
    if (!bus || !ViewFocused()) return;
    bus->SetActiveControl(this);
    if (DataTree() && DataTree()->DataSource())
        bus->SelectDataSet(DataTree()->DataSource()->DataSet());
}

void TVCIView::SetViewFocus()
{
    if (m_focusControl && isAncestorOf(m_focusControl) && m_focusControl->isEnabled())
        m_focusControl->setFocus();
    else
        setFocus();
    // Repeated after the focus has moved, since the first condition for telling the bus is that
    // the view has it.
    SetFocusControl(m_focusControl);
}

bool TVCIView::ViewFocused() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void TVCIView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The view takes the focus only to pass it on; a control that no longer lies inside the view
    // is left out.
    if (m_focusControl && m_focusControl != this && isAncestorOf(m_focusControl))
        m_focusControl->setFocus();
}
