/*
 * Shows a tree of named rows whose values are read from proxies, with one in-place editor lying
 * over the value cell of the current row. Each row owns its proxy, while the editor only borrows
 * it, so the grid makes the editor forget a proxy before its row goes away. Selecting, expanding,
 * scrolling or resizing leads to UpdateEditor, which commits the old row's text before the editor
 * takes the next proxy. Typed text reaches a proxy through Commit, and an exception there stops
 * the move. TTreeMan and TExpander keep expansion and selection per object class while the rows
 * are rebuilt.
 */
#include "lumivane/controls/tree_grid.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QtEndian>
#include <algorithm>

namespace {

const QColor kValueColor(0x00, 0x00, 0x80);     // navy
const QColor kComponentColor(0x80, 0x00, 0x00); // maroon
const QColor kLineColor(0x80, 0x80, 0x80);
const QString kErrorText = QStringLiteral("<<ERROR>>");

// Milliseconds since the first call, from a timer that doesn't follow changes of the system clock;
// the first call returns about 0.
qint64 SteadyTicks()
{
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}

/// Every row in absolute order: each row before its children, children in order.
void CollectRows(QTreeWidgetItem *row, std::vector<QTreeWidgetItem *> &rows)
{
    rows.push_back(row);
    for (int i = 0; i < row->childCount(); ++i) CollectRows(row->child(i), rows);
}

std::vector<QTreeWidgetItem *> AbsoluteRows(const QTreeWidget *tree)
{
    std::vector<QTreeWidgetItem *> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) CollectRows(tree->topLevelItem(i), rows);
    return rows;
}

} // namespace

// A row of the grid: it owns its proxy.
class TGridRow : public QTreeWidgetItem {
public:
    TGridRow(TItemProxy *proxy) : m_proxy(proxy)
    {
        // The link back to the row lets rowsAboutToBeRemoved find the row that the editor is on.
        if (proxy) proxy->Node = this;
    }
    ~TGridRow() override { FreeProxy(); }

    TItemProxy *Proxy() const { return m_proxy.get(); }

    void FreeProxy()
    {
        if (!m_proxy) return;
        // The editor must let go before the proxy is freed. The cast gives null for a row already
        // taken out of its tree, and also while the grid's base class is being destroyed, when
        // ProxyGone may no longer be called.
        if (auto *grid = dynamic_cast<TTreeGrid *>(treeWidget())) grid->ProxyGone(m_proxy.get());
        m_proxy.reset();
    }

private:
    std::unique_ptr<TItemProxy> m_proxy;
};

// ---------------------------------------------------------------------------------------------
// TPopupListbox

TPopupListbox::TPopupListbox(TAgileMultiEdit *owner)
    : QListWidget(nullptr), TickCount(&SteadyTicks), m_owner(owner)
{
    // The list takes neither activation nor focus, so keys keep going to the editor, which hands
    // them on through HandleListKey.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(2);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    hide();
}

int TPopupListbox::ItemHeight() const
{
    return qMax(11, fontMetrics().height() + 2);
}

void TPopupListbox::keyPressEvent(QKeyEvent *event)
{
    // Both keys drop the whole search text, not just its last character.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Escape) {
        m_search.clear();
        event->accept();
        return;
    }
    const QString text = event->text();
    // Characters typed in quick succession form one search text: "a" and then "b" look for "ab",
    // but after more than kSearchPause just for "b". The first row that starts with it becomes
    // current; without a match the current row stays.
    if (text.size() == 1 && text.at(0).unicode() >= 32) {
        const qint64 now = TickCount ? TickCount() : SteadyTicks();
        if (now - m_lastKey > kSearchPause) m_search.clear();
        m_lastKey = now;
        if (m_search.size() < kMaxSearch) m_search += text;
        for (int i = 0; i < count(); ++i) {
            if (item(i)->text().startsWith(m_search, Qt::CaseInsensitive)) {
                setCurrentRow(i);
                break;
            }
        }
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TPopupListbox::mousePressEvent(QMouseEvent *event)
{
    QListWidget::mousePressEvent(event);
    if (QListWidgetItem *hit = itemAt(event->position().toPoint())) setCurrentItem(hit);
}

void TPopupListbox::mouseReleaseEvent(QMouseEvent *event)
{
    // A release inside the list takes the current row, one outside closes the list without a
    // choice.
    const bool inside = rect().contains(event->position().toPoint());
    RunGuarded([&] { m_owner->CloseUp(inside); });
}

void TPopupListbox::contextMenuEvent(QContextMenuEvent *)
{
    RunGuarded([&] { m_owner->CloseUp(false); });
}

// ---------------------------------------------------------------------------------------------
// TAgileEdit

TAgileEdit::TAgileEdit(TTreeGrid *grid) : QLineEdit(nullptr), m_grid(grid)
{
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    hide();
}

TAgileEdit::~TAgileEdit() = default;

void TAgileEdit::ShowAt(const QRect &rect, TItemProxy *proxy, bool redraw)
{
    // An empty rectangle means that the row has no visible place; hiding commits the pending text
    // too.
    if (rect.isEmpty()) {
        HideEditor();
        return;
    }
    if (!parentWidget() && m_grid) setParent(m_grid->viewport());
    const bool fullRedraw = redraw || !isVisible();
    update();
    // The old text is written while m_proxy still points to its row. If that throws, the editor
    // keeps its place, proxy and text, and the new row isn't loaded.
    if (proxy != m_proxy) Commit();
    setGeometry(rect);
    show();
    if (proxy != m_proxy) {
        m_proxy = proxy;
        LoadContents();
    }
    UpdateTextRect();
    end(false);
    home(false);
    selectAll();
    if (fullRedraw) {
        update();
        // The focus moves into the editor if the grid had it, so typing goes straight to the
        // value.
        if (m_grid && m_grid->hasFocus() && !hasFocus()) setFocus();
    }
}

void TAgileEdit::UpdateTextRect()
{
    const int button = ButtonWidth();
    const bool rtl = m_grid && m_grid->layoutDirection() == Qt::RightToLeft;
    // The margin keeps the text clear of the button, which lies on the left in right-to-left
    // layouts.
    setTextMargins(2 + (rtl ? button : 0), 1, 2 + (rtl ? 0 : button), 0);
}

void TAgileEdit::HideEditor()
{
    // Comes first because it may throw: then the editor stays visible with the refused text.
    Commit();
    const bool hadFocus = hasFocus();
    if (isVisible()) update();
    hide();
    clear();
    setModified(false);
    m_proxy = nullptr;
    if (hadFocus && m_grid) m_grid->setFocus();
}

void TAgileEdit::ForgetProxy(const TItemProxy *proxy)
{
    // Compares pointers and never reads the proxy, so the proxy may be freed already. Another
    // proxy than the editor's own is ignored.
    if (!proxy || proxy != m_proxy) return;
    // Cleared before hide, because hiding a focused editor sends a focus-out event that leads to
    // Commit; without a proxy that does nothing, and the typed text is dropped.
    m_proxy = nullptr;
    const bool hadFocus = hasFocus();
    hide();
    clear();
    setModified(false);
    if (hadFocus && m_grid) m_grid->setFocus();
}

void TAgileEdit::Reload()
{
    QString text;
    // Values are no longer asked for while the grid is being destroyed; the editor is then left
    // empty.
    if (m_proxy && m_grid && !m_grid->IsDestroying()) text = m_proxy->GetText();
    setText(text);
    setModified(false);
    // Remembered as the value that Commit puts back if the proxy takes a new text and then throws.
    m_loadedText = text;
    selectAll();
}

void TAgileEdit::LoadContents()
{
    Reload();
}

void TAgileEdit::Commit()
{
    // Setting a value can run code that takes the focus away and so leads back here; the flag
    // stops that second write. Unchanged text isn't written at all.
    if (m_committing || !m_proxy || !isModified()) return;
    const QString typed = text();
    const QString before = m_loadedText;
    m_committing = true;
    try {
        m_proxy->SetValue(typed);
        m_committing = false;
        // Shows the value as the proxy reports it, which may differ from the typed form, and
        // clears the modified mark.
        Reload();
    } catch (...) {
        m_committing = false;
        Reload();
        if (text() == typed) {
            // The proxy took the text before it refused: put the old value back so that the
            // next commit writes it again.
            setText(before);
            setModified(true);
        } else {
            // The proxy didn't take the text: with "5" stored and "99" refused, the reload showed
            // "5", and "99" comes back here, still marked as modified, so that the user can
            // correct it.
            setText(typed);
            setModified(true);
        }
        // Callers rely on the exception to stop what follows, such as switching rows, hiding the
        // editor or clearing the grid.
        throw;
    }
}

void TAgileEdit::PassKeyToGrid(QKeyEvent *event)
{
    if (!m_grid) return;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QCoreApplication::sendEvent(m_grid, &copy);
}

void TAgileEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (key) {
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_F5:
                // The grid gets the key only if the commit went through, so a refused value keeps
                // the user on its row.
                if (RunGuarded([&] { Commit(); })) PassKeyToGrid(event);
                event->accept();
                return;
            default:
                break;
        }
    }
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        case Qt::Key_Escape:
            // Escape drops the typed text and shows the proxy's value again.
            RunGuarded([&] { Reload(); });
            event->accept();
            return;
        default:
            break;
    }
    if (event->matches(QKeySequence::Paste)) {
        RunGuarded([&] {
            // Leaves just the lambda: a paste into a read-only editor is still accepted below and
            // goes no further.
            if (isReadOnly()) return;
            if (CheckSingleLinePaste())
                ReplaceEditSelection(this, QGuiApplication::clipboard()->text());
            else
                paste();
        });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TAgileEdit::LeaveEditor()
{
    Commit();
}

void TAgileEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // If the pick list was activated as a window, the user hasn't left the editor, so nothing is
    // committed or closed.
    if (event->reason() == Qt::ActiveWindowFocusReason && IsOwnPopupActive()) return;
    RunGuarded([&] { LeaveEditor(); });
}

bool TAgileEdit::IsOwnPopupActive() const
{
    return false;
}

bool TAgileMultiEdit::IsOwnPopupActive() const
{
    return m_listVisible && m_pickList && QApplication::activeWindow() == m_pickList.get();
}

void TAgileEdit::wheelEvent(QWheelEvent *event)
{
    // The editor covers part of a row, and turning the wheel over it is to scroll the grid.
    if (m_grid) QCoreApplication::sendEvent(m_grid->viewport(), event);
}

// ---------------------------------------------------------------------------------------------
// TAgileMultiEdit

TAgileMultiEdit::TAgileMultiEdit(TTreeGrid *grid) : TAgileEdit(grid)
{
    // Without tracking there would be no move events unless a button is held, and the cursor
    // couldn't change over the button.
    setMouseTracking(true);
}

TAgileMultiEdit::~TAgileMultiEdit() = default;

TPopupListbox *TAgileMultiEdit::PickList()
{
    if (!m_pickList) m_pickList = std::make_unique<TPopupListbox>(this);
    return m_pickList.get();
}

int TAgileMultiEdit::ButtonWidth() const
{
    // Width 0 removes the button everywhere: ButtonRect gets empty, no press hits it, nothing is
    // painted and the text takes the full width.
    if (m_editStyle == TItemProxy::ekText) return 0;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QRect TAgileMultiEdit::ButtonRect() const
{
    const int w = ButtonWidth();
    if (w == 0) return {};
    const bool rtl = m_grid && m_grid->layoutDirection() == Qt::RightToLeft;
    return rtl ? QRect(0, 0, w, height()) : QRect(width() - w, 0, w, height());
}

void TAgileMultiEdit::LoadContents()
{
    m_editStyle = m_proxy ? m_proxy->GetEditKind() : quint8(TItemProxy::ekText);
    // An edit kind beyond the known ones is handled as plain text.
    if (m_editStyle > TItemProxy::ekList) m_editStyle = TItemProxy::ekText;
    // Read-only here stops typing alone. A value picked from the list still arrives, because
    // setText works on a read-only line edit.
    const bool readOnly = !m_proxy || m_proxy->IsReadOnly() || !m_proxy->Typable;
    setReadOnly(readOnly);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, readOnly && m_grid
                                     ? m_grid->palette().color(QPalette::Base)
                                     : QApplication::palette().color(QPalette::Base));
    setPalette(pal);
    // The values belong to the previous proxy; the list is filled again when it is next needed.
    m_pickListLoaded = false;
    Reload();
    // Null unless the value has a list; DropDown and the mouse code test this pointer.
    m_activeList = m_editStyle == TItemProxy::ekList ? PickList() : nullptr;
    update();
}

void TAgileMultiEdit::LoadPickList()
{
    TPopupListbox *list = PickList();
    if (!m_pickListLoaded) {
        list->clear();
        if (m_proxy) {
            TStringList values;
            values.BeginUpdate();
            m_proxy->GetDisplayValues(values);
            values.EndUpdate();
            for (int i = 0; i < values.Count(); ++i) {
                auto *row = new QListWidgetItem(values[i], list);
                // DropDown works out the height of the list from ItemHeight, so the rows must have
                // that height.
                row->setSizeHint(QSize(0, list->ItemHeight()));
            }
        }
        // An empty result doesn't count as loaded, so the proxy is asked again next time.
        m_pickListLoaded = list->count() > 0;
    }
    if (m_pickListLoaded) {
        const auto found = list->findItems(text(), Qt::MatchExactly);
        // Text that isn't among the values leaves no current row, and CloseUp then has nothing to
        // take over.
        if (found.isEmpty()) {
            list->setCurrentRow(-1);
            list->clearSelection();
        } else {
            list->setCurrentItem(found.first());
        }
    }
}

void TAgileMultiEdit::DropDown()
{
    if (!m_activeList || m_listVisible) return;
    TPopupListbox *list = PickList();
    LoadPickList();
    list->setPalette(palette());
    list->setFont(font());
    const int rows = qMin(list->count(), kDropDownRows);
    // The 4 pixels are the list's frame, 2 above and 2 below.
    const int h = list->ItemHeight() * rows + 4;
    int w = width();
    for (int i = 0; i < list->count(); ++i)
        w = qMax(w, list->fontMetrics().horizontalAdvance(list->item(i)->text()) + 8 +
                        (list->count() > kDropDownRows
                             ? style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                             : 0));
    list->resize(w, h);
    QPoint at = mapToGlobal(QPoint(0, height()));
    const QScreen *scr = screen();
    // A list that would run past the bottom of the screen opens above the editor. With the bottom
    // at 1079, a list 124 high that starts at 1000 would end at 1124, so it is moved up.
    if (scr && at.y() + h > scr->geometry().bottom()) at = mapToGlobal(QPoint(0, -h));
    list->move(at);
    list->show();
    if (list->currentItem()) list->scrollToItem(list->currentItem());
    m_listVisible = true;
    update();
}

void TAgileMultiEdit::CloseUp(bool accept)
{
    // With no list open, closing means committing, which is how LeaveEditor writes the text. With
    // the list open, the choice just goes into the editor, and a later Commit writes it.
    if (!m_listVisible) {
        Commit();
        return;
    }
    TPopupListbox *list = PickList();
    if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    const QListWidgetItem *chosen = list->currentItem();
    const QString value = chosen && chosen->isSelected() ? chosen->text() : QString();
    list->hide();
    m_listVisible = false;
    update();
    // Choosing the value already shown leaves the modified mark alone, so it causes no write.
    if (accept && chosen && value != text()) {
        setText(value);
        setModified(true);
    }
}

void TAgileMultiEdit::LeaveEditor()
{
    CloseUp(false);
}

void TAgileMultiEdit::ButtonClick()
{
    // Edit reports whether the value changed; only then is the proxy told and the text loaded
    // again.
    if (m_proxy && m_proxy->Edit()) {
        m_proxy->Changed();
        Reload();
    }
    // Rows read their texts from the proxies while painting, so this also shows values that the
    // edit changed in other rows.
    if (m_grid) m_grid->viewport()->update();
}

// Returns true if the key is used up. With the list open, Return takes the choice and Escape drops
// it, Alt with Up or Down opens or closes the list, and any other key goes to the open list, where
// it moves the row or adds to the search.
bool TAgileMultiEdit::HandleListKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (m_listVisible && !alt &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        CloseUp(key != Qt::Key_Escape);
        return true;
    }
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (m_listVisible)
            CloseUp(true);
        else
            DropDown();
        return true;
    }
    if (m_listVisible) {
        QKeyEvent copy(event->type(), key, event->modifiers(), event->text());
        QCoreApplication::sendEvent(PickList(), &copy);
        return true;
    }
    return false;
}

void TAgileMultiEdit::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+M is the control character for carriage return and is handled like the Return key.
    if (key == Qt::Key_M && mods == Qt::ControlModifier) {
        key = Qt::Key_Return;
        mods = Qt::NoModifier;
    }
    bool handled = false;
    RunGuarded([&] {
        if (m_editStyle == TItemProxy::ekList) {
            QKeyEvent mapped(event->type(), key, mods, event->text());
            if (HandleListKey(&mapped)) {
                handled = true;
                return;
            }
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the editor expands or collapses the row. With other modifiers it does
            // nothing, but it still counts as handled.
            if (mods == Qt::NoModifier && m_grid) m_grid->ToggleSelected();
            handled = true;
            return;
        }
        // The keyboard's way to the dialog button, matching Alt+Down on a list.
        if (key == Qt::Key_Down && mods == Qt::AltModifier && m_editStyle == TItemProxy::ekDialog) {
            ButtonClick();
            handled = true;
        }
    });
    if (handled) {
        event->accept();
        return;
    }
    TAgileEdit::keyPressEvent(event);
}

void TAgileMultiEdit::paintEvent(QPaintEvent *event)
{
    TAgileEdit::paintEvent(event);
    const QRect button = ButtonRect();
    if (button.isEmpty()) return;
    QPainter p(this);
    if (m_editStyle == TItemProxy::ekDialog) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = button;
        opt.state |= m_pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
        // Three dots with gaps of two dot widths: a button 17 wide gets dots of 2 and a total of 6
        // + 8 = 14, so they start 1 pixel from its left edge, at 1, 7 and 13.
        const int dot = button.width() <= 7 ? 1 : button.width() / 8;
        const int shift = m_pressed ? 1 : 0;
        const int total = dot * 3 + dot * 2 * 2;
        int x = button.left() + (button.width() - total) / 2 + shift;
        const int y = button.top() + (button.height() - dot) / 2 + shift;
        for (int i = 0; i < 3; ++i, x += dot * 3) p.fillRect(x, y, dot, dot, Qt::black);
    } else {
        QStyleOptionComboBox opt;
        opt.initFrom(this);
        // The style draws a whole combo box, so the rectangle starts one button width further left
        // and the clipping keeps just the arrow part.
        opt.rect = button.adjusted(-button.width(), 0, 0, 0);
        opt.subControls = QStyle::SC_ComboBoxArrow;
        opt.activeSubControls = m_pressed ? QStyle::SC_ComboBoxArrow : QStyle::SC_None;
        if (!m_activeList) opt.state &= ~QStyle::State_Enabled;
        if (m_pressed) opt.state |= QStyle::State_Sunken;
        p.setClipRect(button);
        style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
    }
}

void TAgileMultiEdit::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && ButtonRect().contains(pos)) {
        RunGuarded([&] {
            // A press on the button while the list is open closes it without taking a choice.
            if (m_listVisible) {
                CloseUp(false);
                return;
            }
            m_tracking = true;
            m_pressed = true;
            update();
            // The list opens on the press, not on the release, so that the user can drag straight
            // into it.
            if (m_activeList) DropDown();
        });
        event->accept();
        return;
    }
    TAgileEdit::mousePressEvent(event);
}

void TAgileMultiEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    setCursor(ButtonRect().contains(pos) ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (m_tracking) {
        const bool on = ButtonRect().contains(pos);
        // While the button is held it looks pressed only with the mouse over it, and a release
        // elsewhere is no click.
        if (on != m_pressed) {
            m_pressed = on;
            update();
        }
        if (m_listVisible) {
            TPopupListbox *list = PickList();
            const QPoint inList = list->mapFromGlobal(event->globalPosition().toPoint());
            // A drag that reaches the list ends the tracking here and goes on as a press in the
            // list. The point is mapped to the viewport, which lies inside the list's frame.
            if (list->rect().contains(inList)) {
                m_tracking = false;
                m_pressed = false;
                update();
                const QPoint vp = list->viewport()->mapFrom(list, inList);
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(vp), event->globalPosition(),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(list->viewport(), &press);
            }
        }
        event->accept();
        return;
    }
    TAgileEdit::mouseMoveEvent(event);
}

void TAgileMultiEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tracking) {
        m_tracking = false;
        const bool click = m_pressed && event->button() == Qt::LeftButton;
        m_pressed = false;
        update();
        // List buttons have acted on the press already, so only the dialog button acts on release.
        if (click && m_editStyle == TItemProxy::ekDialog) RunGuarded([&] { ButtonClick(); });
        event->accept();
        return;
    }
    TAgileEdit::mouseReleaseEvent(event);
}

void TAgileMultiEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of the double click has worked the button already; acting again would undo
    // or repeat it.
    if (ButtonRect().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    if (m_editStyle == TItemProxy::ekDialog) {
        RunGuarded([&] { ButtonClick(); });
        event->accept();
        return;
    }
    if (m_editStyle == TItemProxy::ekList) {
        RunGuarded([&] {
            LoadPickList();
            TPopupListbox *list = PickList();
            if (list->count() == 0) return;
            // Goes to the next value and wraps around: with three values row 2 leads to 0, and so
            // does -1, when the text matches none. The value is committed at once.
            const int next = (list->currentRow() + 1) % list->count();
            list->setCurrentRow(next);
            setText(list->item(next)->text());
            setModified(true);
            Commit();
            selectAll();
        });
        event->accept();
        return;
    }
    TAgileEdit::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TExpander and TTreeMan

void TExpander::Save(TTreeGrid *grid)
{
    // An empty grid leaves the state saved earlier as it is, so clearing the rows doesn't wipe it.
    if (grid->IsEmpty()) return;
    const auto rows = AbsoluteRows(grid);
    // The layout is four bytes for the row count, low byte first, then one byte per row in
    // absolute order: three rows take 7 bytes.
    m_states.resize(4 + qsizetype(rows.size()));
    qToLittleEndian<quint32>(quint32(rows.size()), m_states.data());
    for (size_t i = 0; i < rows.size(); ++i) m_states[4 + qsizetype(i)] = rows[i]->isExpanded();
    m_path.clear();
    // Builds the names from the top row down to the current one, since Restore looks it up by
    // name, not by position.
    for (QTreeWidgetItem *row = grid->currentItem(); row; row = row->parent())
        m_path.prepend(row->text(0));
}

void TExpander::Restore(TTreeGrid *grid) const
{
    if (grid->IsEmpty()) return;
    if (m_states.size() >= 4) {
        const quint32 count = qFromLittleEndian<quint32>(m_states.constData());
        const auto rows = AbsoluteRows(grid);
        // The smallest of the three counts keeps the loop within both the stored bytes and the
        // rows present. States go by position, so rows added or removed in between shift those
        // after them.
        const size_t n = std::min({size_t(count), rows.size(), size_t(m_states.size() - 4)});
        for (size_t i = 0; i < n; ++i) rows[i]->setExpanded(m_states[4 + qsizetype(i)] != 0);
    }
    QTreeWidgetItem *found = nullptr;
    for (const QString &text : m_path) {
        QTreeWidgetItem *next = nullptr;
        const int count = found ? found->childCount() : grid->topLevelItemCount();
        // Among siblings of the same name the first one wins.
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *row = found ? found->child(i) : grid->topLevelItem(i);
            if (row->text(0).compare(text, Qt::CaseInsensitive) == 0) next = row;
        }
        // The search stops at the deepest row found: for A, B, C with no C left, B becomes
        // current.
        if (!next) break;
        found = next;
    }
    grid->setCurrentItem(found ? found : grid->topLevelItem(0));
}

void TTreeMan::RememberLayout(const TObject *object)
{
    if (!object) return;
    // Layouts are kept per class, so objects of the same class share one and the latest save
    // replaces it.
    const TClass cls = ClassOfObject(object);
    m_current = nullptr;
    for (const auto &e : m_expanders)
        if (e->Class() == cls) m_current = e.get();
    if (!m_current) {
        m_expanders.push_back(std::make_unique<TExpander>(cls));
        m_current = m_expanders.back().get();
    }
    m_current->Save(m_grid);
}

void TTreeMan::RestoreLayout(const TObject *object)
{
    const TClass cls = object ? ClassOfObject(object) : nullptr;
    const TExpander *use = nullptr;
    for (const auto &e : m_expanders)
        if (object && e->Class() == cls) use = e.get();
    // A class with no layout of its own gets the one remembered last, and without any the first
    // row becomes current.
    if (!use) use = m_current;
    if (use) {
        use->Restore(m_grid);
    } else if (!m_grid->IsEmpty()) {
        m_grid->setCurrentItem(m_grid->topLevelItem(0));
    }
}

// ---------------------------------------------------------------------------------------------
// TTreeGrid

TTreeGrid::TTreeGrid(QWidget *parent)
    : QTreeWidget(parent), m_layout(this), m_editor(new TAgileMultiEdit(this))
{
    // The tree has one real column for the names; the values are painted by drawRow to the right
    // of m_splitPos.
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformRowHeights(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // As a child of the viewport the editor shares the coordinates of visualItemRect, which
    // ValueCell uses.
    m_editor->setParent(viewport());
    m_editor->hide();
    // A new current row needs the editor, and expanding or collapsing moves the rows under it.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this] { RunGuarded([this] { UpdateEditor(); }); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this] { RunGuarded([this] { UpdateEditor(); }); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this] { RunGuarded([this] { UpdateEditor(); }); });
}

TTreeGrid::~TTreeGrid()
{
    // Set first, so that UpdateEditor and Reload stay away from rows and proxies during teardown.
    // Text not yet committed is dropped.
    m_destroying = true;
    m_editor->ForgetProxy(m_editor->Proxy());
    if (m_formLocked) UnlockUpdates();
}

void TTreeGrid::BeginUpdate()
{
    ++m_nodesUpdate;
    viewport()->setUpdatesEnabled(false);
    // Nested updates take the form lock once, on the outermost call.
    if (m_updateCount++ == 0) {
        LockFormUpdates(this);
        m_formLocked = true;
    }
}

void TTreeGrid::EndUpdate()
{
    if (m_nodesUpdate > 0 && --m_nodesUpdate == 0) viewport()->setUpdatesEnabled(true);
    // An unmatched end changes nothing: the window lock it would release belongs to another.
    if (m_updateCount == 0) return;
    if (--m_updateCount > 0) return;
    // Releases the lock on leaving, even if UpdateEditor or AfterUpdate throws, and not before
    // both have run.
    struct Release {
        TTreeGrid *grid;
        ~Release()
        {
            if (grid->m_formLocked) {
                grid->m_formLocked = false;
                UnlockUpdates();
            }
        }
    } release{this};
    if (QTreeWidgetItem *row = currentItem()) scrollToItem(row);
    UpdateEditor();
    if (AfterUpdate) AfterUpdate(this, currentItem());
}

void TTreeGrid::Clear()
{
    BeginUpdate();
    try {
        // Commits the pending text while the rows still exist. If the proxy refuses it, the update
        // is ended, the rows stay and the caller gets the exception.
        m_editor->HideEditor();
    } catch (...) {
        EndUpdate();
        throw;
    }
    m_editor->ForgetProxy(m_editor->Proxy());
    clear();
    EndUpdate();
}

void TTreeGrid::SetSplitPos(int x)
{
    x = qMin(x, viewport()->width() - kMinColumnWidth);
    // The second limit wins, so a viewport too narrow for both columns still leaves the name
    // column its minimum width.
    x = qMax(x, kMinColumnWidth);
    if (x == m_splitPos) return;
    m_splitPos = x;
    if (m_editor->isVisible()) UpdateEditor();
    viewport()->update();
}

void TTreeGrid::DoValueChanged(TItemProxy *proxy)
{
    if (OnValueChanged) OnValueChanged(this, proxy);
}

bool TTreeGrid::IsCommitting() const
{
    return !m_destroying && m_editor->IsCommitting();
}

QString TTreeGrid::GetSelectedPath(const QString &separator) const
{
    QString path;
    // Walks up from the current row and puts each name in front: Size under Font with the
    // separator "." gives "Font.Size". Without a current row the path is empty.
    for (QTreeWidgetItem *row = currentItem(); row; row = row->parent())
        path = path.isEmpty() ? row->text(0) : row->text(0) + separator + path;
    return path;
}

void TTreeGrid::RevertEditor()
{
    m_editor->Reload();
}

QString TTreeGrid::GetEditorText() const
{
    return m_editor->text();
}

QTreeWidgetItem *TTreeGrid::AddRow(QTreeWidgetItem *parent, const QString &name, TItemProxy *proxy)
{
    // The row takes ownership of the proxy, and the tree owns the row; the caller must not free
    // either.
    auto *row = new TGridRow(proxy);
    row->setText(0, name);
    if (parent)
        parent->addChild(row);
    else
        addTopLevelItem(row);
    return row;
}

TItemProxy *TTreeGrid::ProxyOf(const QTreeWidgetItem *row)
{
    // Null for a null row, for an item not made by AddRow and for a row that has let go of its
    // proxy.
    const auto *gridRow = dynamic_cast<const TGridRow *>(row);
    return gridRow ? gridRow->Proxy() : nullptr;
}

QString TTreeGrid::ValueText(QTreeWidgetItem *row) const
{
    auto *gridRow = dynamic_cast<TGridRow *>(row);
    // A row without a proxy shows the error text too, so a value that failed once keeps showing
    // it.
    if (!gridRow || !gridRow->Proxy()) return kErrorText;
    try {
        return gridRow->Proxy()->GetText();
    } catch (...) {
        // A value that cannot be read is shown as an error once; the row lets go of (and frees)
        // its proxy so that painting does not raise again and again.
        gridRow->FreeProxy();
        return kErrorText;
    }
}

QRect TTreeGrid::ValueCell(QTreeWidgetItem *row) const
{
    QRect cell = visualItemRect(row);
    // Rows under a collapsed parent have no rectangle, and the empty result makes ShowAt hide the
    // editor.
    if (cell.isEmpty()) return {};
    // Starts past the two divider lines at m_splitPos and m_splitPos + 1; the shift down by 1
    // leaves the line at the row's top visible.
    cell.setLeft(m_splitPos + 3);
    cell.setRight(viewport()->width() - 1);
    cell.translate(0, 1);
    return cell;
}

void TTreeGrid::UpdateEditor(bool redraw)
{
    // Rows may be half built during an update; EndUpdate makes this call afterwards.
    if (IsUpdating() || m_destroying) return;
    if (!m_editor->parentWidget()) m_editor->setParent(viewport());
    QTreeWidgetItem *row = currentItem();
    if (row) ValueText(row); // an unreadable row lets go of its proxy before the editor takes it
    if (row)
        m_editor->ShowAt(ValueCell(row), ProxyOf(row), redraw);
    else
        m_editor->HideEditor();
}

void TTreeGrid::ToggleSelected()
{
    if (QTreeWidgetItem *row = currentItem()) row->setExpanded(!row->isExpanded());
}

void TTreeGrid::ProxyGone(const TItemProxy *proxy)
{
    m_editor->ForgetProxy(proxy);
}

void TTreeGrid::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const
{
    QTreeWidgetItem *row = itemFromIndex(index);
    QStyleOptionViewItem opt(option);
    if (dynamic_cast<TCompProxy *>(ProxyOf(row)))
        opt.palette.setColor(QPalette::Text, kComponentColor);
    QTreeWidget::drawRow(painter, opt, index);

    const QRect r = option.rect;
    const bool selected = row && row == currentItem();
    painter->save();
    // The value cell of the current row is left to the editor lying over it. In other rows the
    // fill covers whatever part of the name runs past the divider.
    if (!selected) {
        const QRect cell(m_splitPos, r.top(), r.right() - m_splitPos + 1, r.height());
        painter->fillRect(cell, palette().brush(QPalette::Base));
        const QString value = ValueText(row);
        painter->setPen(kValueColor);
        const QRect textRect = cell.adjusted(5, 0, -2, 0);
        painter->drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(value, Qt::ElideRight, textRect.width()));
    }
    painter->setPen(kLineColor);
    // Each row draws the line at its own top and its piece of the divider, a grey line with a
    // light one beside it; paintEvent adds the line under the last row.
    painter->drawLine(0, r.top(), viewport()->width(), r.top());
    painter->drawLine(m_splitPos, r.top(), m_splitPos, r.bottom());
    painter->setPen(palette().color(QPalette::Light));
    painter->drawLine(m_splitPos + 1, r.top(), m_splitPos + 1, r.bottom());
    painter->restore();
}

void TPopupListbox::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    // Window managers that activate the list anyway give the activation back to the editor.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_owner->isVisible())
        m_owner->window()->activateWindow();
}

void TTreeGrid::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    QTreeWidgetItem *last = nullptr;
    // Walks the rows from the top of the viewport to find the last one on it, stopping at the
    // first row that starts below.
    for (QTreeWidgetItem *row = itemAt(0, 0); row; row = itemBelow(row)) {
        if (visualItemRect(row).top() >= viewport()->height()) break;
        last = row;
    }
    if (!last) return;
    const QRect r = visualItemRect(last);
    if (r.bottom() >= viewport()->height() - 1) return;
    QPainter p(viewport());
    p.setPen(last == currentItem() ? palette().color(QPalette::Highlight) : kLineColor);
    p.drawLine(0, r.bottom() + 1, viewport()->width(), r.bottom() + 1);
}

void TTreeGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ToggleSelected();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TTreeGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && OverDivider(pos.x())) {
        m_dragging = true;
        // With the mouse grabbed, the drag goes on and its release arrives even outside the
        // viewport.
        viewport()->grabMouse();
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TTreeGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (m_dragging) {
        SetSplitPos(x);
        event->accept();
        return;
    }
    viewport()->setCursor(OverDivider(x) && !IsEmpty() ? Qt::SplitHCursor : Qt::ArrowCursor);
    QTreeWidget::mouseMoveEvent(event);
}

void TTreeGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        viewport()->releaseMouse();
        UpdateEditor();
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TTreeGrid::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    if (m_splitPos < viewport()->width()) RunGuarded([this] { UpdateEditor(); });
}

void TTreeGrid::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    // The values don't scroll with the tree's column but stay at m_splitPos, so a sideways move
    // needs a full repaint.
    if (dx != 0) viewport()->update();
    // The editor is a widget of its own and has to be placed on its row again.
    if (dy != 0) RunGuarded([this] { UpdateEditor(); });
}

void TTreeGrid::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    // The grid hands the focus on to the visible editor, so the keys reach the value.
    if (m_editor->isVisible()) m_editor->setFocus();
}

void TTreeGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (TItemProxy *proxy = m_editor->Proxy()) {
        auto *row = static_cast<QTreeWidgetItem *>(proxy->Node);
        // Goes up through the ancestors, because removing a row also removes everything under it.
        // If one of them is in the removed range, the editor forgets the proxy without writing to
        // it.
        for (QTreeWidgetItem *r = row; r; r = r->parent()) {
            const QModelIndex index = indexFromItem(r);
            if (index.parent() == parent && index.row() >= start && index.row() <= end) {
                m_editor->ForgetProxy(proxy);
                break;
            }
        }
    }
    QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
}

void TTreeGrid::reset()
{
    // A reset drops all rows without a call to rowsAboutToBeRemoved, so the editor lets go here.
    if (m_editor) m_editor->ForgetProxy(m_editor->Proxy());
    QTreeWidget::reset();
}
