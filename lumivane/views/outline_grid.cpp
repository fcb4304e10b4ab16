/*
 * Keeps a tree of nodes and shows it in a scroll area with rows of equal height. A node has two
 * numbers: an outline index, which counts the whole tree in pre-order and is worked out only as
 * far as m_indexedUpTo, and a row, which counts visible nodes and is derived from the
 * m_expandedCount totals. Adding, freeing, expanding and collapsing nodes adjust those totals
 * through AddRows. Choosing a row by key or mouse ends in SetCurrentRow, whose Click selects the
 * node on that row and calls the handler. Between BeginUpdate and EndUpdate the refreshing waits.
 */
#include "lumivane/views/outline_grid.h"

#include "lumivane/model/settings/node_style.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/settings.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QBitmap>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWideColumnLimit = 5000; // above this many rows only the drawn rows widen the column

[[noreturn]] void IndexNotFound()
{
    throw EPolylineError(QStringLiteral("Outline index not found"));
}

QPixmap ButtonPixmap(int kind) // 0 plus, 1 minus, 2 no button
{
    QPixmap pixmap(9, 9);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::white);
    // The outline reaches one pixel past the given size, so 8 fills the 9-pixel pixmap exactly.
    p.drawRect(0, 0, 8, 8);
    if (kind != 2) {
        p.setPen(Qt::black);
        p.drawLine(2, 4, 6, 4);
        if (kind == 0) p.drawLine(4, 2, 4, 6);
    }
    return pixmap;
}

QPixmap MaskedArt(const QString &name)
{
    QImage image =
        LoadArtResource(name).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(ArtMaskColor));
    return pixmap;
}

// A bitmap that holds an image wins and is returned without a cross of ours; the art named by
// fallback is used only when there is none.
QPixmap PixmapOf(TBitmap *bitmap, const QString &fallback, bool crossed)
{
    if (bitmap && !bitmap->Empty()) {
        QPixmap pixmap = QPixmap::fromImage(bitmap->Image());
        pixmap.setMask(pixmap.createMaskFromColor(ArtMaskColor));
        return pixmap;
    }
    static QPixmap cache[3];
    // Slot 0 is FOLDER, slot 1 the other art and slot 2 the crossed one. The cross is painted into
    // its own slot, so the plain folder stays unmarked.
    const int slot = crossed ? 2 : (fallback == QLatin1String("FOLDER") ? 0 : 1);
    if (cache[slot].isNull()) {
        cache[slot] = MaskedArt(fallback);
        if (crossed) {
            QPainter p(&cache[slot]);
            p.setPen(QPen(QColor(0x80, 0, 0), 2));
            p.drawLine(3, 3, 13, 13);
            p.drawLine(13, 3, 3, 13);
        }
    }
    return cache[slot];
}

} // namespace

// ---- TPolylineNode -----------------------------------------------------------------------------

TPolylineNode::TPolylineNode(TCustomPolyline *outline, const QString &text, TObject *rowObject)
    : m_outline(outline), m_text(text), m_rowObject(rowObject)
{}

// The order matters: Removing compares tree positions and so needs the node still linked to its
// parent, while NodeFreed needs the subtree gone.
TPolylineNode::~TPolylineNode()
{
    TCustomPolyline *outline = m_outline;
    // The numbering and the outline's references leave the node (and its subtree) first.
    if (outline) outline->Removing(this);
    // The children go next, each cut off from this node so that it does not reselect.
    while (!m_children.empty()) {
        TPolylineNode *child = m_children.back();
        m_children.pop_back();
        // Without a parent the child skips both the renumbering in Removing and the whole of
        // NodeFreed. Neither is needed, because the top node of the deleted subtree already pulled
        // m_indexedUpTo back in front of all of them.
        child->m_parent = nullptr;
        child->m_detaching = true;
        delete child;
    }
    m_expandedCount = 0;
    m_expandedChildren = 0;
    if (m_parent && !m_detaching && outline) {
        // A selected node in the subtree was forgotten on the way.
        const bool wasSelected = outline->m_selected == nullptr;
        outline->NodeFreed(this, m_parent, m_position, wasSelected);
    }
    delete m_rowObject;
}

// The node owns its row object and deletes it when it is replaced or when the node dies. Setting
// the same object again must do nothing, or the node would keep a deleted pointer.
void TPolylineNode::SetRowObject(TObject *rowObject)
{
    if (rowObject == m_rowObject) return;
    TObject *old = m_rowObject;
    m_rowObject = rowObject;
    delete old;
}

// The root is level 0 and the top nodes are level 1; the drawing code relies on this when it
// multiplies level - 1 by the row height.
int TPolylineNode::Level() const
{
    int level = 0;
    for (const TPolylineNode *n = m_parent; n; n = n->m_parent) ++level;
    return level;
}

// An index is valid only up to m_indexedUpTo. A node behind that point is numbered on demand: if
// numbering stopped at index 7 and this node comes three steps later, NumberUpTo walks those three
// and the result is 10.
int TPolylineNode::GetIndex()
{
    if (!m_parent) return 0;
    if (!TCustomPolyline::IsAfter(this, m_outline->m_indexedUpTo)) return m_index;
    m_outline->NumberUpTo(this);
    return m_index;
}

bool TPolylineNode::CanExpand() const
{
    return !NoExpand && BusObject && BusObject->HasChildNodes();
}

// Opens or closes the node and carries the change in rows up to the root. Opening can end without
// effect: when CanExpand says no, or when there are still no children after the expand handler
// ran, in which case EmptyExpand marks the node. It throws if an ancestor is collapsed.
void TPolylineNode::SetExpanded(bool value)
{
    if (!m_parent) return; // the root stays expanded
    TCustomPolyline *o = m_outline;
    if (value) {
        if (m_expanded || !CanExpand()) return;
        // Siblings stay open during a full expansion, which would otherwise close each branch on
        // opening the next, and while positions or rows are being restored.
        if (o->m_autoCollapse && m_parent && !o->IsBusy() && !o->HasTreeState(tsFullExpand)) {
            o->BeginCamouflage();
            for (TPolylineNode *sibling : m_parent->m_children)
                if (sibling != this && sibling->m_expanded) sibling->Collapse();
            o->EndCamouflage();
        }
        // AddRows stops at a collapsed ancestor, so the totals would not reach the root. Callers
        // open a branch from the top down, as ExpandPath does.
        for (TPolylineNode *a = m_parent; a; a = a->m_parent)
            if (!a->m_expanded) throw EPolylineError(QStringLiteral("Parent must be expanded"));
        // The handler runs before HasItems is asked, so it can still add the children. Rows added
        // here count into this node alone, since it is not marked expanded yet.
        o->DoExpand(GetIndex());
        if (!HasItems()) {
            if (!EmptyExpand) {
                EmptyExpand = true;
                o->RepaintNode(this);
            }
            return;
        }
        m_expanded = true;
        ++m_parent->m_expandedChildren;
        // The node's own total is already right, so the addition starts at the parent. Opening a
        // node with three collapsed children adds 3 to each ancestor.
        o->AddRows(m_parent, m_expandedCount);
        if (EmptyExpand) {
            EmptyExpand = false;
            o->RepaintNode(this);
        }
        if (IsVisible()) o->UpdateColumnWidth();
        o->AfterRowCountChange();
    } else {
        if (!m_expanded) return;
        // Inner branches close first, each taking off its own rows. With three children, one of
        // them showing two rows, the total drops from 5 to 3 here, and those 3 are then taken off
        // the ancestors. Reopening the node later does not reopen the inner branches.
        for (TPolylineNode *child : m_children)
            if (child->m_expanded) child->SetExpanded(false);
        m_expanded = false;
        --m_parent->m_expandedChildren;
        o->AddRows(m_parent, -m_expandedCount);
        o->AfterRowCountChange();
        o->DoCollapse(GetIndex());
        if (IsVisible()) o->UpdateColumnWidth();
    }
}

void TPolylineNode::CollapseChildren()
{
    // The picture of the old state stays on screen until the matching EndCamouflage, so the
    // branches do not vanish one after another.
    m_outline->BeginCamouflage();
    {
        // The camouflage count has to fall exactly once on either way out: here on failure, after
        // the block otherwise.
        TOnFailure end([&] { m_outline->EndCamouflage(); });
        for (TPolylineNode *child : m_children) child->Collapse();
    }
    m_outline->EndCamouflage();
}

// Opens the ancestors but not the node itself. The chain is collected from the bottom and walked
// in reverse, because SetExpanded throws when a parent is still closed.
void TPolylineNode::ExpandPath()
{
    std::vector<TPolylineNode *> chain;
    for (TPolylineNode *a = m_parent; a && a->m_parent; a = a->m_parent) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Expand();
}

// Opens the whole subtree, selecting each node before it is expanded, so the click handler can run
// for every step.
void TPolylineNode::FullExpand()
{
    m_outline->SetSelectedItem(GetIndex());
    Expand();
    // The loop walks a copy, because handlers called on the way may change the list of children. A
    // user break ends this level, and the callers further up ask again for themselves.
    const std::vector<TPolylineNode *> children = m_children;
    for (TPolylineNode *child : children) {
        if (m_outline->UserBreakRequested && m_outline->UserBreakRequested()) break;
        child->FullExpand();
    }
}

// Does the work of FullExpand for one node or for the root, with automatic collapsing switched off
// through tsFullExpand, and puts the old selection back at the end.
void TPolylineNode::ExpandAllWithProgress()
{
    TCustomPolyline *o = m_outline;
    o->SetTreeState(tsFullExpand, true);
    TPolylineNode *remembered = o->GetSelectedNode();
    {
        TOnFailure end([&] {
            o->SetTreeState(tsFullExpand, false);
            o->LastOpened = nullptr;
        });
        // The root has no row and is open already, so it is neither selected nor expanded.
        if (m_parent) {
            o->SetSelectedItem(GetIndex());
            Expand();
        }
        const std::vector<TPolylineNode *> children = m_children;
        for (TPolylineNode *child : children) {
            if (o->UserBreakRequested && o->UserBreakRequested()) break;
            child->FullExpand();
            // Lets painting and timers run between two branches; key and mouse input stays queued
            // meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // With no earlier selection to return to, Click takes the node on the current row and
        // tells the handler.
        if (remembered && remembered != o->m_root)
            o->SetSelectedItem(remembered->GetIndex());
        else
            o->Click();
    }
    o->SetTreeState(tsFullExpand, false);
    o->LastOpened = nullptr;
}

void TPolylineNode::ClearChildren()
{
    if (m_children.empty()) return;
    m_outline->BeginUpdate();
    {
        TOnFailure end([&] { m_outline->EndUpdate(); });
        // Closing comes first, because NodeFreed takes off one row per deleted child and AddRows
        // stops at a collapsed node, which keeps the ancestors' totals out of it.
        Collapse();
        // Each delete in the loop below removes the child from m_children through NodeFreed, so
        // the loop ends. Working from the back means no sibling has to change its position.
        m_outline->m_currentItem = this;
        while (!m_children.empty()) delete m_children.back();
    }
    m_outline->EndUpdate();
}

// Empties the children but keeps them. The updates begun inside ClearChildren nest in this one, so
// rows and width are refreshed once at the end.
void TPolylineNode::RefreshChildren()
{
    if (m_children.empty()) return;
    m_outline->BeginUpdate();
    {
        TOnFailure end([&] { m_outline->EndUpdate(); });
        for (TPolylineNode *child : m_children) child->ClearChildren();
    }
    m_outline->EndUpdate();
}

void TPolylineNode::SetText(const QString &text)
{
    m_text = text;
    if (IsVisible()) m_outline->RepaintNode(this);
}

// Positions count from 0 and are shown from 1. For the second child of the first top node, with
// the separator ")", numSimple gives "2) text" and numFull gives "1.2) text".
QString TPolylineNode::GetDisplayText() const
{
    switch (m_outline->Numeration()) {
        case numSimple:
            return QString::number(m_position + 1) + m_outline->NumSep() + QLatin1Char(' ') +
                   m_text;
        case numFull: {
            QStringList parts;
            for (const TPolylineNode *n = this; n && n->m_parent; n = n->m_parent)
                parts.prepend(QString::number(n->m_position + 1));
            return parts.join(QLatin1Char('.')) + m_outline->NumSep() + QLatin1Char(' ') + m_text;
        }
        default:
            return m_text;
    }
}

// Joins the texts from the top node down to this one. The root is left out and has an empty path
// itself; only the displayed form uses the separator from the settings.
QString TPolylineNode::GetPath(bool displayed) const
{
    if (!m_parent) return QString();
    QStringList parts;
    for (const TPolylineNode *n = this; n && n->m_parent; n = n->m_parent) parts.prepend(n->m_text);
    return parts.join(displayed ? m_outline->PathSep() : kPathDelimiter);
}

// Visible means that all ancestors are expanded, not that the row is scrolled into view.
bool TPolylineNode::IsVisible() const
{
    if (!m_parent) return true;
    for (const TPolylineNode *a = m_parent; a; a = a->m_parent)
        if (!a->m_expanded) return false;
    return true;
}

// Returns the node that stands for this one on screen, which is the node itself when nothing above
// it is collapsed.
TPolylineNode *TPolylineNode::VisibleAncestor()
{
    TPolylineNode *node = this;
    // The highest collapsed ancestor hides everything below it.
    for (TPolylineNode *a = m_parent; a && a->m_parent; a = a->m_parent)
        if (!a->m_expanded) node = a;
    return node;
}

// A node counts as lying within itself.
bool TPolylineNode::IsWithin(const TPolylineNode *other) const
{
    for (const TPolylineNode *n = this; n; n = n->m_parent)
        if (n == other) return true;
    return false;
}

TPolylineNode *TPolylineNode::TopLevelAncestor()
{
    TPolylineNode *node = this;
    while (node->m_parent && node->m_parent->m_parent) node = node->m_parent;
    return node;
}

// Gives -1 both for the last child and for an index that belongs to no direct child.
int TPolylineNode::NextSiblingIndex(int childIndex)
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i]->GetIndex() == childIndex)
            return i + 1 < m_children.size() ? m_children[i + 1]->GetIndex() : -1;
    }
    return -1;
}

// ---- TCustomPolyline: construction ---------------------------------------------------------------

TCustomPolyline::TCustomPolyline(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    resize(121, 97);
    // Qt no longer clears the background, so paintEvent has to fill the whole viewport itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    // The vertical bar counts rows, the horizontal one pixels; hence the different steps.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(8);
    m_plus = ButtonPixmap(0);
    m_minus = ButtonPixmap(1);
    m_noButton = ButtonPixmap(2);
    ApplyFont();
    NewRoot();
}

TCustomPolyline::~TCustomPolyline()
{
    FreeRoot();
}

// The root is a hidden node with index 0 that is always expanded and takes no row. Selecting it
// means that nothing is selected, and row -1 means that there is no current row.
void TCustomPolyline::NewRoot()
{
    m_root = new TPolylineNode(this, QString(), nullptr);
    m_root->m_expanded = true;
    m_root->m_index = 0;
    m_selected = m_indexedUpTo = m_currentItem = m_root;
    // A fresh tree also cancels updates still open; the EndUpdate calls that follow find a count
    // of 0 and return.
    m_updateState = false;
    m_updateCount = 0;
    m_rowCount = 0;
    m_currentRow = -1;
    UpdateScrollBars();
}

void TCustomPolyline::FreeRoot()
{
    m_destroyingRoot = true;
    TPolylineNode *root = m_root;
    // The fields are cleared before the delete, so that code reached from the node destructors
    // finds no tree instead of a half-deleted one.
    m_root = nullptr;
    m_indexedUpTo = m_selected = m_currentItem = nullptr;
    delete root;
    m_destroyingRoot = false;
}

// Converts points to pixels: 9 points at 96 dpi give 12. A font set in pixels is taken as it is,
// and 11 serves when neither size is set.
int TCustomPolyline::FontHeightFor(const QFont &font, int dpi)
{
    if (font.pointSizeF() > 0) return int(std::lround(font.pointSizeF() * dpi / 72.0));
    return font.pixelSize() > 0 ? font.pixelSize() : 11;
}

// Rows are a fifth higher than the font but at least 16 pixels: a height of 20 gives 24, while 12
// would give 14 and is raised to 16.
int TCustomPolyline::ItemHeightFor(int fontHeight)
{
    return std::max(16, int(std::lround(fontHeight * 120 / 100.0)));
}

void TCustomPolyline::ApplyFont()
{
    // Both heights are set before the calls below, since the visible row count and the measured
    // widths are computed from them.
    m_fontHeight = FontHeightFor(font(), logicalDpiY());
    m_itemHeight = ItemHeightFor(m_fontHeight);
    UpdateScrollBars();
    UpdateColumnWidth();
    viewport()->update();
}

// The argument is ignored: the row height follows from the font alone.
void TCustomPolyline::SetItemHeight(int)
{
    ApplyFont();
}

void TCustomPolyline::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) ApplyFont();
}

// ---- settings ------------------------------------------------------------------------------------

void TCustomPolyline::SetDataBus(TDatabus *bus)
{
    m_dataBus = bus;
    // The nodes refer to objects through BusObject, so the tree is emptied when the bus goes.
    if (!bus) ClearOutline();
}

TDataTreeSetup *TCustomPolyline::Setup() const
{
    // With a null setup the getters below return fixed defaults and the setters return without
    // storing anything.
    return nullptr;
}

TColor TCustomPolyline::TreeColor() const
{
    TDataTreeSetup *s = Setup();
    return s ? s->TreeColor() : clSilver;
}

void TCustomPolyline::SetTreeColor(TColor value)
{
    TDataTreeSetup *s = Setup();
    if (!s || s->TreeColor() == value) return;
    s->SetTreeColor(value);
    viewport()->update();
}

TNumeration TCustomPolyline::Numeration() const
{
    TDataTreeSetup *s = Setup();
    return s ? s->Numeration() : numNone;
}

void TCustomPolyline::SetNumeration(TNumeration value)
{
    TDataTreeSetup *s = Setup();
    if (!s || s->Numeration() == value) return;
    s->SetNumeration(value);
    // The number is part of the displayed text, so a change of style changes the width of the
    // rows.
    UpdateColumnWidth();
    viewport()->update();
}

QString TCustomPolyline::NumSep() const
{
    TDataTreeSetup *s = Setup();
    return s ? s->NumSep() : QStringLiteral(" ");
}

void TCustomPolyline::SetNumSep(const QString &value)
{
    TDataTreeSetup *s = Setup();
    if (!s || s->NumSep() == value) return;
    s->SetNumSep(value);
    viewport()->update();
}

QString TCustomPolyline::PathSep() const
{
    TDataTreeSetup *s = Setup();
    return s ? s->PathSep() : QStringLiteral("\\");
}

void TCustomPolyline::SetPathSep(const QString &value)
{
    TDataTreeSetup *s = Setup();
    if (!s || s->PathSep() == value) return;
    s->SetPathSep(value);
    // The rows do not show the path separator, so there is nothing to repaint; only the status
    // handler is told.
    if (OnUpdateStatus) OnUpdateStatus(this);
}

// Styles 1 and 3 show a picture, styles from 2 up draw tree lines. A picture makes each row wider
// by one row height, so the column is measured again.
void TCustomPolyline::SetOutlineStyle(quint8 value)
{
    if (m_outlineStyle == value) return;
    m_outlineStyle = value;
    UpdateColumnWidth();
    viewport()->update();
}

void TCustomPolyline::SetShowTreeButtons(bool value)
{
    if (m_showTreeButtons == value) return;
    m_showTreeButtons = value;
    viewport()->update();
}

void TCustomPolyline::SetColor(TColor value)
{
    if (m_color == value) return;
    m_color = value;
    viewport()->update();
}

void TCustomPolyline::SetTreeState(quint16 flags, bool on)
{
    if (on)
        m_treeState |= flags;
    else
        m_treeState &= quint16(~flags);
}

bool TCustomPolyline::IsBusy() const
{
    // One of these flags is enough, as HasTreeState is given them all in one mask.
    return HasTreeState(tsSavingPosition | tsRestoringPosition | tsRestoringRows | tsButtonClick);
}

// ---- indexing ------------------------------------------------------------------------------------

bool TCustomPolyline::IsAfter(const TPolylineNode *a, const TPolylineNode *b)
{
    // Tells whether a comes later than b in pre-order, whether or not either is numbered. Equal or
    // null nodes give false.
    if (a == b || !a || !b) return false;
    int la = a->Level(), lb = b->Level();
    const TPolylineNode *x = a, *y = b;
    while (la > lb) {
        x = x->m_parent;
        --la;
    }
    while (lb > la) {
        y = y->m_parent;
        --lb;
    }
    // After lifting the deeper node to the level of the other both are the same, so one is an
    // ancestor, and a parent comes before what lies below it.
    if (x == y) return a->Level() > b->Level(); // one lies below the other
    // Both climb together until they are siblings, and the order of those siblings decides.
    while (x->m_parent != y->m_parent) {
        x = x->m_parent;
        y = y->m_parent;
    }
    return x->m_position > y->m_position;
}

// Steps through all nodes, collapsed branches included: first child, else next sibling, else the
// next sibling of the nearest ancestor that has one. NextVisible is the counterpart that stays out
// of closed branches.
TPolylineNode *TCustomPolyline::NextInPreOrder(TPolylineNode *node) const
{
    if (!node->m_children.empty()) return node->m_children.front();
    while (node->m_parent) {
        TPolylineNode *parent = node->m_parent;
        if (size_t(node->m_position + 1) < parent->m_children.size())
            return parent->m_children[size_t(node->m_position + 1)];
        node = parent;
    }
    return nullptr;
}

// Continues from the last numbered node, so repeated calls do not start at the root again. The
// node asked for must not lie before m_indexedUpTo, or the walk would run on to the end of the
// tree; GetIndex checks this first.
TPolylineNode *TCustomPolyline::NumberUpTo(TPolylineNode *node)
{
    TPolylineNode *n = m_indexedUpTo;
    int index = n->m_index;
    while (n != node) {
        TPolylineNode *next = NextInPreOrder(n);
        if (!next) break;
        next->m_index = ++index;
        n = next;
    }
    m_indexedUpTo = n;
    return n;
}

void TCustomPolyline::Inserted(TPolylineNode *node)
{
    // If numbering went past the new node, the later indexes are stale, so it is taken back to the
    // sibling before it or to the parent. With A=1, A1=2, B=3 a new A2 moves the mark to A1; A2
    // then gets 3 and B gets 4 when next asked.
    if (IsAfter(m_indexedUpTo, node)) {
        TPolylineNode *parent = node->m_parent;
        m_indexedUpTo =
            node->m_position > 0 ? parent->m_children[size_t(node->m_position - 1)] : parent;
    }
    if (!m_updateState) node->GetIndex();
}

// Drops the references to a node about to be deleted. It runs while the node is still linked,
// since IsAfter needs its parent and position.
void TCustomPolyline::Removing(TPolylineNode *node)
{
    if (node == m_root) return;
    // The mark may sit on the node, below it or after it; in each case it moves back to a node
    // whose index stays right.
    if (node->m_parent && (m_indexedUpTo == node || IsAfter(m_indexedUpTo, node))) {
        TPolylineNode *parent = node->m_parent;
        if (parent && node->m_position > 0 &&
            size_t(node->m_position - 1) < parent->m_children.size())
            m_indexedUpTo = parent->m_children[size_t(node->m_position - 1)];
        else
            m_indexedUpTo = parent ? parent : m_root;
        if (!m_indexedUpTo) m_indexedUpTo = m_root;
    }
    if (m_currentItem == node) m_currentItem = m_root;
    // A null selection is the signal the destructor reads afterwards to learn that the selected
    // node was in the deleted subtree.
    if (m_selected == node) m_selected = nullptr;
    if (HitNode == node) HitNode = nullptr;
    if (DropTarget == node) DropTarget = nullptr;
    if (LastOpened == node) LastOpened = nullptr;
}

// Finds a node by its outline index, numbering further when needed. The root's index 0 is refused,
// and an index past the last node throws after the whole tree has been numbered.
TPolylineNode *TCustomPolyline::FindByIndex(int index)
{
    if (index <= 0) throw EPolylineError(QStringLiteral("Invalid outline index"));
    // Not numbered so far: walk on from the mark, numbering each node, until the index is reached.
    if (index > m_indexedUpTo->m_index) {
        TPolylineNode *n = m_indexedUpTo;
        while (n->m_index < index) {
            TPolylineNode *next = NextInPreOrder(n);
            if (!next) {
                m_indexedUpTo = n;
                IndexNotFound();
            }
            next->m_index = n->m_index + 1;
            n = next;
        }
        m_indexedUpTo = n;
        return n;
    }
    if (index == m_indexedUpTo->m_index) return m_indexedUpTo;
    // Within the numbered part the search goes down from the root and picks one child per level by
    // halving.
    TPolylineNode *n = m_root;
    for (;;) {
        const auto &children = n->m_children;
        if (children.empty()) IndexNotFound();
        // Children numbered so far: up to the one that holds the last numbered node.
        size_t limit = children.size() - 1;
        // Siblings behind the mark may hold old indexes, which would break the rising order the
        // halving depends on.
        for (TPolylineNode *a = m_indexedUpTo; a; a = a->m_parent)
            if (a->m_parent == n) {
                limit = size_t(a->m_position);
                break;
            }
        size_t lo = 0, hi = limit + 1; // first child whose index exceeds the one wanted
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (children[mid]->m_index <= index)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0) IndexNotFound();
        // A subtree is numbered completely before the next sibling, so the last child not above
        // the wanted index is the node or contains it. With children 1, 4 and 9, index 6 lies
        // below the child numbered 4.
        TPolylineNode *child = children[lo - 1];
        if (child->m_index == index) return child;
        n = child;
    }
}

// The last node in pre-order has the highest index, which equals the number of nodes without the
// root. Asking numbers the whole tree; an empty one gives 0.
int TCustomPolyline::ItemCount()
{
    TPolylineNode *last = m_root;
    while (!last->m_children.empty()) last = last->m_children.back();
    return last->GetIndex();
}

// Looking a node up also makes it m_currentItem.
TPolylineNode *TCustomPolyline::Items(int index)
{
    TPolylineNode *node = FindByIndex(index);
    m_currentItem = node;
    return node;
}

// ---- rows ----------------------------------------------------------------------------------------

void TCustomPolyline::AddRows(TPolylineNode *node, int delta)
{
    if (delta == 0) return;
    // A collapsed node keeps count of the rows it would show, but its ancestors must not see them,
    // so the walk ends there.
    for (TPolylineNode *n = node; n; n = n->m_parent) {
        n->m_expandedCount += delta;
        if (!n->m_expanded) break;
    }
}

void TCustomPolyline::AfterRowCountChange()
{
    // Takes over the new row total. It does nothing during an update, as EndUpdate calls it again,
    // and the busy flag stops it from being entered a second time while the scroll bars change.
    if (m_updateState || m_rowCountBusy || !m_root) return;
    m_rowCountBusy = true;
    const bool changed = m_rowCount != m_root->m_expandedCount;
    m_rowCount = m_root->m_expandedCount;
    UpdateScrollBars();
    if (changed) viewport()->update();
    m_rowCountBusy = false;
    // Rows above the selected node may have come or gone, so its row is worked out anew from its
    // index. Without a selected node the current row is only kept within the total.
    if (m_selected && m_selected != m_root) {
        SetSelectedItem(m_selected->GetIndex());
    } else if (m_currentRow >= m_rowCount) {
        m_currentRow = m_rowCount - 1;
    }
}

void TCustomPolyline::UpdateRowCount()
{
    AfterRowCountChange();
}

TPolylineNode *TCustomPolyline::NodeAtRow(int row) const
{
    // Finds the node on a row without listing all rows, by skipping closed or unaffected branches
    // as a whole.
    if (!m_root || row < 0 || row >= m_root->m_expandedCount) return nullptr;
    const TPolylineNode *n = m_root;
    for (;;) {
        const auto &children = n->m_children;
        // When no child is expanded each takes one row, so the row is simply the position.
        if (n->m_expandedChildren == 0)
            return size_t(row) < children.size() ? children[size_t(row)] : nullptr;
        const TPolylineNode *next = nullptr;
        for (TPolylineNode *child : children) {
            // With A open over A1 and A2, followed by B, row 2 passes A and becomes 1. That is
            // below A's total of 2, so the search goes on in A and finds A2. Row 3 becomes 0 after
            // A's rows and is B.
            if (row == 0) return child;
            --row;
            if (child->m_expanded) {
                if (row < child->m_expandedCount) {
                    next = child;
                    break;
                }
                row -= child->m_expandedCount;
            }
        }
        if (!next) return nullptr;
        n = next;
    }
}

// The reverse of NodeAtRow: on each level it adds the rows of the earlier siblings and one for the
// node itself. It gives -1 for null, the root and nodes in collapsed branches.
int TCustomPolyline::RowOfNode(const TPolylineNode *node) const
{
    if (!node || !node->m_parent || !node->IsVisible()) return -1;
    int row = -1;
    for (const TPolylineNode *n = node; n->m_parent; n = n->m_parent) {
        const TPolylineNode *parent = n->m_parent;
        int offset = n->m_position;
        if (parent->m_expandedChildren != 0) {
            offset = 0;
            for (int i = 0; i < n->m_position; ++i)
                offset += parent->m_children[size_t(i)]->RowSpan();
        }
        row += offset + 1;
    }
    return row;
}

// The next row's node. It expects a visible node to start from, and gives null after the last row.
TPolylineNode *TCustomPolyline::NextVisible(TPolylineNode *node) const
{
    if (node->m_expanded && !node->m_children.empty()) return node->m_children.front();
    while (node->m_parent) {
        TPolylineNode *parent = node->m_parent;
        if (size_t(node->m_position + 1) < parent->m_children.size())
            return parent->m_children[size_t(node->m_position + 1)];
        node = parent;
    }
    return nullptr;
}

int TCustomPolyline::TopRow() const
{
    return verticalScrollBar()->value();
}

void TCustomPolyline::SetTopRow(int row)
{
    verticalScrollBar()->setValue(row);
}

int TCustomPolyline::VisibleRowCount() const
{
    // Counts whole rows and never less than one, so paging moves even in a very low window: 97
    // pixels with rows of 16 give 6.
    return std::max(1, viewport()->height() / std::max(1, m_itemHeight));
}

void TCustomPolyline::UpdateScrollBars()
{
    const int visible = VisibleRowCount();
    QScrollBar *v = verticalScrollBar();
    // The largest value is the top row that still fills the window: 100 rows with 20 visible give
    // 0 to 80.
    v->setRange(0, std::max(0, m_rowCount - visible));
    v->setPageStep(visible);
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, std::max(0, m_columnWidth - viewport()->width()));
    h->setPageStep(std::max(1, viewport()->width()));
}

// Makes a row current, scrolls as little as needed and selects its node through Click. A row out
// of range is moved to the nearest one, which lets callers pass one past the end.
void TCustomPolyline::SetCurrentRow(int row)
{
    if (m_rowCount == 0) {
        m_currentRow = -1;
        return;
    }
    row = std::clamp(row, 0, m_rowCount - 1);
    // The same row again calls no handler, so a caller that needs the selection changed sets
    // m_selected itself.
    if (row == m_currentRow) return;
    const int old = m_currentRow;
    m_currentRow = row;
    // Keep it on screen.
    const int top = TopRow(), visible = VisibleRowCount();
    // Below the window the row becomes the last visible one: with five rows visible, row 17 puts
    // row 13 at the top.
    if (row < top)
        SetTopRow(row);
    else if (row >= top + visible)
        SetTopRow(row - visible + 1);
    Q_UNUSED(old);
    viewport()->update();
    Click();
}

void TCustomPolyline::RepaintNode(TPolylineNode *)
{
    viewport()->update();
}

// ---- nodes ---------------------------------------------------------------------------------------

int TCustomPolyline::AddChildObject(int parentIndex, const QString &text, TObject *rowObject)
{
    // Appends a node under the given parent, 0 being the root, and returns its index. A negative
    // parent throws, whereas a failure inside the block is shown to the user and gives 0.
    if (parentIndex < 0) throw EPolylineError(QStringLiteral("Invalid outline index"));
    auto *node = new TPolylineNode(this, text, rowObject);
    TPolylineNode *parent = nullptr;
    try {
        parent = parentIndex == 0 ? m_root : FindByIndex(parentIndex);
        if (parent->Level() > 255)
            throw EPolylineError(QStringLiteral("Maximum outline depth exceeded"));
        // Parent and position have to be set before Inserted, which compares the node's place with
        // the last numbered one.
        node->m_parent = parent;
        node->m_position = int(parent->m_children.size());
        parent->m_children.push_back(node);
        AddRows(parent, 1);
        Inserted(node);
        if (parent->m_expanded && !m_updateState) UpdateColumnWidth();
        AfterRowCountChange();
    } catch (const std::exception &error) {
        // Undoes the linking. The new node is the last child, so pop_back takes the right one, and
        // without a parent its destructor leaves the siblings alone.
        if (node->m_parent) {
            node->m_parent->m_children.pop_back();
            AddRows(node->m_parent, -1);
            node->m_parent = nullptr;
        }
        node->m_rowObject = nullptr; // the caller keeps what it passed
        delete node;
        GetPrompter()->ShowException(&error);
        return 0;
    }
    // Set after the refresh, because reselecting a node there goes through Items and moves
    // m_currentItem.
    m_currentItem = parent;
    return node->GetIndex();
}

// Called by a node's destructor to close the gap among its siblings and, if the selection went
// with it, to choose another node.
void TCustomPolyline::NodeFreed(TPolylineNode *node, TPolylineNode *parent, int position,
                                bool wasSelected)
{
    auto &siblings = parent->m_children;
    siblings.erase(siblings.begin() + position);
    // Positions must match the list without gaps, as the pre-order steps and the row search use
    // them as list indexes.
    for (size_t i = size_t(position); i < siblings.size(); ++i) siblings[i]->m_position = int(i);
    if (node->m_expanded) --parent->m_expandedChildren;
    AddRows(parent, -1);
    node->m_parent = nullptr;
    // A node without children cannot stay expanded, and its own parent has one open child fewer.
    // The root is exempt.
    if (siblings.empty() && parent != m_root && parent->m_expanded) {
        parent->m_expanded = false;
        if (parent->m_parent) --parent->m_parent->m_expandedChildren;
    }
    if (m_selected == node) m_selected = nullptr;
    // The tree is being emptied, so no neighbour is chosen and no handler is called.
    if (HasTreeState(tsClearing) || m_destroyingRoot) {
        if (!m_selected) m_selected = m_root;
        return;
    }
    if (!wasSelected) {
        if (!m_selected) m_selected = m_root;
        AfterRowCountChange();
        return;
    }
    // The sibling that moved into the gap is taken, else the new last one, else the parent. Of A,
    // B and C, deleting B selects C, and deleting C selects B.
    TPolylineNode *next = parent;
    if (!siblings.empty())
        next = size_t(position) >= siblings.size() ? siblings.back() : siblings[size_t(position)];
    m_selected = next == m_root ? m_root : next->VisibleAncestor();
    if (m_updateState) return;
    const bool countChanged = m_rowCount != m_root->m_expandedCount;
    m_rowCount = m_root->m_expandedCount;
    UpdateScrollBars();
    if (countChanged) viewport()->update();
    if (m_selected != m_root) {
        // The row is set directly and Click called by hand: the neighbour often takes over the
        // same row number, and SetCurrentRow would then return without telling the handler.
        m_currentRow = RowOfNode(m_selected);
        viewport()->update();
        Click();
    } else {
        m_currentRow = std::min(m_currentRow, m_rowCount - 1);
    }
}

int TCustomPolyline::SelectedItem()
{
    TPolylineNode *node = GetSelectedNode();
    return node && node != m_root ? node->GetIndex() : -1;
}

// Selects by outline index; 0 stands for the first node of a filled tree. The call has no effect
// during an update, and a node in a closed branch is replaced by the collapsed ancestor that hides
// it.
void TCustomPolyline::SetSelectedItem(int index)
{
    if (m_updateState) return;
    if (index == 0 && !IsEmpty()) index = 1;
    if (index < 1) throw EPolylineError(QStringLiteral("Invalid selection"));
    TPolylineNode *node = Items(index)->VisibleAncestor();
    // Set before the row changes, because SetCurrentRow returns early when the row stays the same.
    m_selected = node;
    SetCurrentRow(RowOfNode(node));
}

// Repairs the selection before returning it: a missing one is taken from the current row, a hidden
// one moves up to its visible ancestor. The root as result means that nothing is selected.
TPolylineNode *TCustomPolyline::GetSelectedNode()
{
    if (!m_root) return nullptr;
    if ((!m_selected || m_selected == m_root) && !IsEmpty()) {
        TPolylineNode *row = NodeAtRow(m_currentRow);
        m_selected = row ? row : m_root;
    }
    if (m_selected && m_selected != m_root && !m_selected->IsVisible())
        m_selected = m_selected->VisibleAncestor();
    return m_selected;
}

int TCustomPolyline::IndexAt(int x, int y)
{
    TPolylineNode *node = NodeAt(x, y);
    return node ? node->GetIndex() : 0;
}

// The x value does not matter, as a row reaches over the full width. With top row 10 and rows of
// 16 pixels, y 40 is row 12.
TPolylineNode *TCustomPolyline::NodeAt(int, int y) const
{
    if (y < 0) return nullptr;
    return NodeAtRow(TopRow() + y / std::max(1, m_itemHeight));
}

// Tells what lies at a point: 2 for the button, 1 for the part right of it, 0 for neither. HitNode
// is set as a side effect and can be non-null even when the result is 0.
int TCustomPolyline::HitTest(int x, int y)
{
    HitNode = NodeAt(x, y);
    if (!HitNode) return 0;
    const int h = m_itemHeight;
    // This is the middle of the button as DrawLines places it; change both together. On level 2
    // with rows of 16 it is 24, so x from 19 to 31 is the button and the rest begins at 32.
    const int x0 = -horizontalScrollBar()->value() + (HitNode->Level() - 1) * h + h / 2;
    if (x >= x0 - 5 && x < x0 + h / 2) return 2;
    if (x >= x0 + h / 2 && x < std::max(m_columnWidth, viewport()->width())) return 1;
    return 0;
}

bool TCustomPolyline::IsEmpty() const
{
    return !m_root || m_root->m_children.empty();
}

bool TCustomPolyline::CanExpandSelected()
{
    TPolylineNode *node = GetSelectedNode();
    return node && node != m_root && ShowsButton(node);
}

TProtoNode *TCustomPolyline::NodeObject(TPolylineNode *node)
{
    return node ? node->BusObject : nullptr;
}

// Painting and mouse handling ask the same question here, so a button that is not drawn does not
// react either.
bool TCustomPolyline::ShowsButton(TPolylineNode *node)
{
    if (!node || !node->CanExpand()) return false;
    TProtoNode *object = NodeObject(node);
    if (!object) return false;
    return object->HasChildNodes() ||
           (dynamic_cast<TFolder *>(object) && object != node->BusObject);
}

bool TCustomPolyline::HasExpandableTop() const
{
    if (IsEmpty()) return false;
    for (TPolylineNode *node : m_root->m_children)
        if (node->CanExpand()) return true;
    return false;
}

bool TCustomPolyline::HasExpandedTop() const
{
    if (IsEmpty()) return false;
    for (TPolylineNode *node : m_root->m_children)
        if (node->CanExpand() && node->m_expanded) return true;
    return false;
}

void TCustomPolyline::FullExpandSelected()
{
    TPolylineNode *node = GetSelectedNode();
    if (node && node != m_root) node->ExpandAllWithProgress();
}

void TCustomPolyline::ExpandAll()
{
    if (IsEmpty()) return;
    // A single top node is selected and expanded itself; with more of them the root goes through
    // each in turn.
    if (m_root->m_children.size() < 2) {
        SetSelectedItem(1);
        m_root->m_children.front()->ExpandAllWithProgress();
    } else {
        m_root->ExpandAllWithProgress();
    }
}

void TCustomPolyline::CollapseAll()
{
    if (IsEmpty()) return;
    // Row 0 is a top node and stays visible, so the selection does not sit in a branch that
    // closes.
    SetCurrentRow(0);
    m_root->CollapseChildren();
}

void TCustomPolyline::ToggleNode(TPolylineNode *node)
{
    if (node) node->SetExpanded(!node->m_expanded);
}

// Looks among direct children only and compares object pointers, not texts.
bool TCustomPolyline::SelectChildNode(TPolylineNode *parent, TProtoNode *busObject)
{
    if (!parent) return false;
    for (TPolylineNode *child : parent->m_children)
        if (child->BusObject == busObject) {
            SetSelectedItem(child->GetIndex());
            return true;
        }
    return false;
}

bool TCustomPolyline::SelectTopNode(TProtoNode *busObject)
{
    return SelectChildNode(m_root, busObject);
}

// Steps by outline index, not by row. False when the tree is empty, nothing is selected or the
// last node is reached.
bool TCustomPolyline::SelectNextRow()
{
    if (IsEmpty()) return false;
    const int index = SelectedItem();
    if (index < 0 || index >= ItemCount()) return false;
    SetSelectedItem(index + 1);
    return true;
}

// ---- updates and camouflage ----------------------------------------------------------------------

void TCustomPolyline::BeginUpdate()
{
    // Updates nest; only the first one sets the flag and only the last EndUpdate clears it.
    if (m_updateCount == 0) m_updateState = true;
    ++m_updateCount;
}

void TCustomPolyline::EndUpdate()
{
    if (m_updateCount == 0) return;
    if (--m_updateCount > 0) return;
    // The flag has to be down before the calls below, which return at once while it is set.
    m_updateState = false;
    // Forgets the numbering, so indexes are counted from the root again when they are next asked
    // for.
    m_indexedUpTo = m_root;
    AfterRowCountChange();
    UpdateColumnWidth();
}

// Ends all nested updates at once but refreshes nothing, unlike EndUpdate.
void TCustomPolyline::ResetUpdate()
{
    m_updateCount = 0;
    m_updateState = false;
}

void TCustomPolyline::BeginCamouflage()
{
    // The picture is taken once, before the outermost change. A hidden control gets none, and
    // paintEvent then draws the rows as usual.
    if (m_camouflageCount == 0 && isVisible()) m_camouflage = viewport()->grab();
    ++m_camouflageCount;
}

void TCustomPolyline::EndCamouflage()
{
    if (m_camouflageCount == 0) return;
    if (--m_camouflageCount > 0) return;
    m_camouflage = QPixmap();
    viewport()->update();
}

void TCustomPolyline::DropCamouflage()
{
    m_camouflageCount = 0;
    m_camouflage = QPixmap();
    viewport()->update();
}

// ---- overridable hooks ---------------------------------------------------------------------------

void TCustomPolyline::ClearOutline()
{
    ClickOnText = false;
    if (m_root) {
        // Branches are closed while the tree is still whole, so collapse handlers can look at its
        // nodes.
        for (TPolylineNode *child : m_root->m_children)
            if (child->m_expanded) child->SetExpanded(false);
    }
    FreeRoot();
    NewRoot();
    HitNode = DropTarget = LastOpened = nullptr;
    UpdateColumnWidth();
    viewport()->update();
}

void TCustomPolyline::Click()
{
    // Painted at once, not queued, so the new current row shows before the handler starts its
    // work.
    if (!IsCamouflaged()) viewport()->repaint();
    TPolylineNode *row = NodeAtRow(m_currentRow);
    // The current row decides the selection; when it holds no node, the old selection stays.
    if (row) m_selected = row;
    if (OnClick) OnClick(this);
}

// Closes the node last found by HitTest and keeps the scroll position. A node that is not expanded
// is left as it is.
void TCustomPolyline::ButtonClicked()
{
    if (focusPolicy() != Qt::NoFocus && isEnabled()) setFocus();
    if (!HitNode || !HitNode->m_expanded) return;
    const int top = TopRow();
    TPolylineNode *selected = GetSelectedNode();
    BeginCamouflage();
    {
        TOnFailure end([&] { EndCamouflage(); });
        HitNode->Collapse();
    }
    EndCamouflage();
    HitNode = nullptr;
    // The selected node vanished with the branch, so the handler is told about the one now on the
    // current row.
    if (selected && selected != m_root && !selected->IsVisible()) Click();
    // Keeping the selection on screen may have scrolled the list during the collapse; the old top
    // row is put back while there is still something to scroll.
    if (m_rowCount > VisibleRowCount()) SetTopRow(top);
}

void TCustomPolyline::DoExpand(int index)
{
    if (OnExpand) OnExpand(this, index);
}

void TCustomPolyline::DoCollapse(int index)
{
    if (OnCollapse) OnCollapse(this, index);
}

// True means the character was used; otherwise KeyDown passes the event to the base class.
bool TCustomPolyline::KeyChar(const QString &text)
{
    TPolylineNode *node = GetSelectedNode();
    if (!node || node == m_root) return false;
    if (text == QLatin1String("*")) {
        FullExpandSelected();
        return true;
    }
    if (text == QLatin1String("+")) {
        node->Expand();
        return true;
    }
    if (text == QLatin1String("-")) {
        node->Collapse();
        return true;
    }
    return false;
}

// ---- width ---------------------------------------------------------------------------------------

int TCustomPolyline::NodeWidth(TPolylineNode *node) const
{
    const int h = m_itemHeight;
    const int margin = (h - m_fontHeight) / 2;
    const int level = node->Level();
    const bool picture = m_outlineStyle == 1 || m_outlineStyle == 3;
    // With rows of 16, a font height of 12 and a picture, a node on level 2 is indented by 46
    // pixels, so a text of 50 gives 105. Without the picture it is 89.
    const int indent = (picture ? level * h - margin : (level - 1) * h - margin) + h;
    const int text = QFontMetrics(font()).horizontalAdvance(node->GetDisplayText());
    return indent + text + 3 < 0 ? 0 : indent + text + 9;
}

void TCustomPolyline::UpdateColumnWidth()
{
    if (m_updateState || m_destroyingRoot || !m_root) return;
    int width = 0;
    // Measures all visible nodes, on screen or not. Beyond the limit the old width is kept, and
    // paintEvent widens it as longer rows are drawn.
    if (m_root->m_expandedCount <= kWideColumnLimit) {
        for (TPolylineNode *n = m_root->m_children.empty() ? nullptr : m_root->m_children.front();
             n; n = NextVisible(n))
            width = std::max(width, NodeWidth(n));
    } else {
        width = m_columnWidth;
    }
    m_columnWidth = width;
    UpdateScrollBars();
}

// ---- painting ------------------------------------------------------------------------------------

QPixmap TCustomPolyline::RowPicture(TPolylineNode *node) const
{
    // A node that failed to open, or has no object behind it, gets the crossed folder even if its
    // style offers a picture.
    if (!node || node->OpenFailed || !node->BusObject)
        return PixmapOf(CrossedFolderBitmap, QStringLiteral("FOLDER"), true);
    // The node's own picture, the open one first while the row is expanded.
    if (TBitmap *glyph = node->BusObject->Style()->PickGlyph(!node->m_expanded))
        return PixmapOf(glyph, QStringLiteral("FOLDER"), false);
    if (node->m_expanded) return PixmapOf(OpenFolderBitmap, QStringLiteral("FOLDEROPEN"), false);
    return PixmapOf(FolderBitmap, QStringLiteral("FOLDER"), false);
}

void TCustomPolyline::DrawLines(QPainter &painter, TPolylineNode *node, const QRect &rect)
{
    const int h = m_itemHeight;
    const int level = node->Level();
    const int mid = rect.top() + rect.height() / 2;
    if (m_outlineStyle >= 2) {
        painter.setPen(QPen(ColorToQColor(TreeColor()), 1));
        // An ancestor with a later sibling needs its vertical line carried through this row, or
        // the line would break between the two.
        for (TPolylineNode *a = node->m_parent; a && a->m_parent; a = a->m_parent) {
            const TPolylineNode *parent = a->m_parent;
            if (size_t(a->m_position + 1) < parent->m_children.size()) {
                const int x = rect.left() + (a->Level() - 1) * h + h / 2;
                painter.drawLine(x, rect.top(), x, rect.bottom());
            }
        }
        const int x = rect.left() + (level - 1) * h + h / 2;
        // The line of a last child ends at mid-height, as nothing follows below it.
        const bool last = size_t(node->m_position + 1) == node->m_parent->m_children.size();
        painter.drawLine(x, rect.top(), x, last ? mid : rect.bottom());
        painter.drawLine(x, mid, x + m_fontHeight - 1, mid);
    }
    if (m_showTreeButtons && ShowsButton(node)) {
        const QPixmap &button = node->EmptyExpand  ? m_noButton
                                : node->m_expanded ? m_minus
                                                   : m_plus;
        const int x = rect.left() + (level - 1) * h + h / 2;
        const QRect box(x - button.width() / 2, mid - button.height() / 2, button.width(),
                        button.height());
        painter.fillRect(box, ColorToQColor(m_color));
        painter.drawPixmap(box.topLeft(), button);
    }
}

void TCustomPolyline::DrawRow(QPainter &painter, TPolylineNode *node, const QRect &rect,
                              bool current)
{
    const QColor background = ColorToQColor(m_color);
    painter.fillRect(rect, background);
    QColor fontColor = Qt::black;
    QColor textBack = background;
    const bool focused = hasFocus();
    if (current) {
        TColor f = clBlack, b = clHighlight;
        MatchHighlightColors(focused, m_color, f, b);
        fontColor = ColorToQColor(f);
        textBack = ColorToQColor(b);
    } else if (!focused && node == DropTarget) {
        fontColor = palette().color(QPalette::HighlightedText);
        textBack = palette().color(QPalette::Highlight);
    }
    DrawLines(painter, node, rect);
    const int h = m_itemHeight;
    const int margin = (rect.height() - m_fontHeight) / 2;
    const bool picture = m_outlineStyle == 1 || m_outlineStyle == 3;
    int textLeft = rect.left() + (node->Level() - 1) * h - margin + h + 5;
    if (picture) textLeft += h;
    const QString text = node->GetDisplayText();
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text);
    const QRect textBox(textLeft, rect.top(), margin + textWidth + 3, rect.height());
    if ((current || textBack != background) && !text.isEmpty()) painter.fillRect(textBox, textBack);
    painter.setPen(fontColor);
    painter.setFont(font());
    DrawTextWithMatches(painter, textBox, 2, text, HighlightText, 0x00FFFF, clBlack,
                        dtSingleLine | dtVCenter | dtNoPrefix);
    if (picture) {
        const QPixmap pixmap = RowPicture(node);
        const int left = textLeft - h + margin - 5;
        painter.drawPixmap(left, rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
    }
    if (current && focused && !text.isEmpty()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = textBox;
        option.backgroundColor = textBack;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TCustomPolyline::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    if (IsCamouflaged() && !m_camouflage.isNull()) {
        painter.drawPixmap(0, 0, m_camouflage);
        return;
    }
    const QColor background = ColorToQColor(m_color);
    const int h = m_itemHeight;
    const int left = -horizontalScrollBar()->value();
    const int width = std::max(m_columnWidth, viewport()->width());
    const int top = TopRow();
    int y = 0;
    TPolylineNode *node = NodeAtRow(top);
    int row = top;
    while (node && y < viewport()->height()) {
        const QRect rect(left, y, width, h);
        if (m_rowCount > kWideColumnLimit) {
            const int w = NodeWidth(node);
            if (w > m_columnWidth) {
                m_columnWidth = w;
                UpdateScrollBars();
            }
        }
        DrawRow(painter, node, rect, row == m_currentRow);
        node = NextVisible(node);
        ++row;
        y += h;
    }
    if (y < viewport()->height())
        painter.fillRect(QRect(0, y, viewport()->width(), viewport()->height() - y), background);
}

void TCustomPolyline::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TCustomPolyline::scrollContentsBy(int, int)
{
    viewport()->update();
}

// ---- keyboard and mouse --------------------------------------------------------------------------

void TCustomPolyline::PageMove(bool down)
{
    const int top = TopRow();
    const int lastVisible = top + VisibleRowCount() - 1;
    const int page = std::max(1, lastVisible - top);
    if (down) {
        if (m_currentRow < lastVisible && lastVisible < m_rowCount)
            SetCurrentRow(lastVisible);
        else
            SetCurrentRow(std::min(m_rowCount - 1, m_currentRow + page));
    } else {
        if (m_currentRow > top)
            SetCurrentRow(top);
        else
            SetCurrentRow(std::max(0, m_currentRow - page));
    }
}

void TCustomPolyline::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] { KeyDown(event); });
}

void TCustomPolyline::KeyDown(QKeyEvent *event)
{
    if (IsEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    TRestore<bool> navigating(KeyNavigation, true);
    viewport()->update();
    const auto beep = [this] {
        if (Beep)
            Beep();
        else
            QApplication::beep();
    };
    TPolylineNode *node = GetSelectedNode();
    switch (event->key()) {
        case Qt::Key_PageUp:
            PageMove(false);
            return;
        case Qt::Key_PageDown:
            PageMove(true);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ToggleNode(NodeAtRow(m_currentRow));
            return;
        case Qt::Key_Home:
            SetSelectedItem(1);
            return;
        case Qt::Key_End: {
            TPolylineNode *last = m_root->m_children.back();
            while (last->m_expanded && !last->m_children.empty()) last = last->m_children.back();
            SetSelectedItem(last->GetIndex());
            return;
        }
        case Qt::Key_Left:
            if (node && node != m_root) {
                if (node->m_expanded)
                    node->Collapse();
                else if (node->m_parent && node->m_parent != m_root)
                    SetSelectedItem(node->m_parent->GetIndex());
                else
                    beep();
            }
            return;
        case Qt::Key_Right:
            if (node && node != m_root) {
                if (!node->m_expanded && node->CanExpand()) node->Expand();
                if (node->HasItems() || node->m_expanded)
                    SetSelectedItem(node->GetIndex() + 1);
                else
                    beep();
            }
            return;
        case Qt::Key_Up:
            SetCurrentRow(std::max(0, m_currentRow - 1));
            return;
        case Qt::Key_Down:
            SetCurrentRow(m_currentRow + 1);
            return;
        case Qt::Key_Asterisk:
            if ((event->modifiers() & Qt::ControlModifier) &&
                (event->modifiers() & Qt::KeypadModifier)) {
                ExpandAll();
                return;
            }
            break;
        default:
            break;
    }
    if (!event->text().isEmpty() && KeyChar(event->text())) return;
    QAbstractScrollArea::keyPressEvent(event);
}

void TCustomPolyline::mousePressEvent(QMouseEvent *event)
{
    RunGuarded([&] { MouseDown(event); });
}

void TCustomPolyline::MouseDown(QMouseEvent *event)
{
    ClickOnText = false;
    MouseUsed = true;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_showTreeButtons && HitTest(p.x(), p.y()) == 2 &&
        ShowsButton(HitNode)) {
        ButtonClicked();
        return;
    }
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    TPolylineNode *node = NodeAt(p.x(), p.y());
    if (node) SetCurrentRow(RowOfNode(node));
    GetSelectedNode();
}

void TCustomPolyline::mouseReleaseEvent(QMouseEvent *event)
{
    MouseUsed = true;
    ToggledByClick = false;
    const QPoint p = event->position().toPoint();
    ClickOnText = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                  HitTest(p.x(), p.y()) == 1;
}

void TCustomPolyline::mouseDoubleClickEvent(QMouseEvent *event)
{
    RunGuarded([&] { DblClick(event); });
}

void TCustomPolyline::DblClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    if (OnDblClick) OnDblClick(this);
    if (!ToggledByClick) {
        TPolylineNode *node = GetSelectedNode();
        if (node && node != m_root) ToggleNode(node);
    }
    ToggledByClick = false;
}

void TCustomPolyline::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() > 0 ? 1 : event->angleDelta().y() < 0 ? -1 : 0;
    if (steps != 0 && (event->modifiers() & Qt::ShiftModifier)) {
        SetTopRow(TopRow() - steps);
        return;
    }
    if (steps != 0 && (event->modifiers() & Qt::ControlModifier)) {
        // One step the eye can see: the widest character changes.
        if (steps > 0)
            EnlargeControlFont(this);
        else
            ShrinkControlFont(this);
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TCustomPolyline::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TCustomPolyline::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
