/*
 * Runs a one-line edit with a drop-down tree and completes typed text from a history. Keys reach
 * the edit or the list, and both ask HandleKey first; keys it leaves alone move on to the list, to
 * auto-completion or to the plain line edit. DropDown fills and places the list, and CloseUp hides
 * it, takes the current row if asked and empties it, with m_droppedDown telling which state holds.
 * The line edit's modified flag separates typed from set text: it decides whether the picture
 * shows, whether Enter and the search timer call OnGo and what RememberText keeps.
 */
#include "lumivane/controls/tree_menu.h"

#include "lumivane/controls/replacer.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kUndoCaption = 193;
constexpr int kCutCaption = 194;
constexpr int kCopyCaption = 195;
constexpr int kPasteCaption = 196;
constexpr int kDeleteCaption = 157;
constexpr int kSelectAllCaption = 67;
constexpr int kPropertiesCaption = 45;
constexpr int kClearHistoryCaption = 367;

// AddItem writes the object under this role and ItemObject reads it back, so both must use the
// same one.
constexpr int kObjectRole = Qt::UserRole + 1;

quint32 SystemTicks()
{
    // The count starts at the first call, so only differences between two ticks mean anything.
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    // Never 0: 0 stands for "no keystroke".
    return quint32(timer.elapsed()) + 1;
}

bool IsPrintableText(const QString &text)
{
    // A character made of two UTF-16 units has size 2 and fails here, so it reaches the plain line
    // edit without completion.
    return text.size() == 1 && text.at(0).isPrint();
}

} // namespace

// ---- TTextLookup -----------------------------------------------------------------------------

void TTextLookupItem::AddText(const QString &text)
{
    // A text known in another case keeps its old place and spelling; it is not moved to the front.
    if (m_texts.contains(text, Qt::CaseInsensitive)) return;
    m_texts.prepend(text);
    while (m_texts.size() > kMaxTexts) m_texts.removeLast();
}

bool TTextLookupItem::Complete(QString &text) const
{
    // The text is both input and result, and stays as it was when nothing matches. With "Abc"
    // before "abacus" in the list, "ab" becomes "Abc", the newer one.
    const QString upper = text.toUpper();
    for (const QString &remembered : m_texts) {
        if (remembered.toUpper().startsWith(upper)) {
            text = remembered;
            return true;
        }
    }
    return false;
}

TTextLookupItem *TTextLookup::Find(const QString &key) const
{
    for (const auto &item : m_items)
        if (item->Key().compare(key, Qt::CaseInsensitive) == 0) return item.get();
    return nullptr;
}

void TTextLookup::Remember(const QString &key, const QString &text)
{
    // Empty keys and texts never create an item, so a count above 0 means there is at least one
    // text to clear.
    if (key.isEmpty() || text.isEmpty()) return;
    TTextLookupItem *item = Find(key);
    if (!item) {
        m_items.push_back(std::make_unique<TTextLookupItem>(key));
        // The vector holds pointers, so the item itself does not move when the vector grows.
        item = m_items.back().get();
    }
    item->AddText(text);
}

bool TTextLookup::Complete(const QString &key, QString &text) const
{
    if (key.isEmpty() || text.isEmpty()) return false;
    TTextLookupItem *item = Find(key);
    return item && item->Complete(text);
}

// ---- TTreeList -------------------------------------------------------------------------------

TTreeList::TTreeList(TTreeMenu *menu) : QTreeWidget(nullptr), m_menu(menu)
{
    // Qt closes a popup on a click outside it, which arrives in hideEvent.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("TreeList"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(12);
    setMouseTracking(true); // hot tracking
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    // With no horizontal scroll bar a long row could not be reached, so DropDown widens the list
    // to its longest row.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
}

int TTreeList::ItemHeight() const
{
    if (topLevelItemCount() == 0) return 20;
    const int height = visualItemRect(topLevelItem(0)).height();
    // A row that has no visible height yet falls back to the size hint, and then to 20.
    return height > 0 ? height : sizeHintForRow(0) > 0 ? sizeHintForRow(0) : 20;
}

TObject *TTreeList::ItemObject(const QTreeWidgetItem *item)
{
    // AddItem stored a TObject pointer as void, so the cast back must name exactly TObject and not
    // a derived class.
    return item ? static_cast<TObject *>(item->data(0, kObjectRole).value<void *>()) : nullptr;
}

void TTreeList::keyPressEvent(QKeyEvent *event)
{
    // The keyboard belongs to the edit; it hands back what it leaves alone.
    bool handled = false;
    if (!RunGuarded([&] { handled = m_menu->HandleKey(event); }) || handled) return;
    const int key = event->key();
    // These keys must end here: the edit sends Up, Down, PageUp and PageDown to the open list, and
    // sending them back would go round in a loop.
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    QApplication::sendEvent(m_menu, event);
}

void TTreeList::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // A release outside the list closes it without taking a row. A release inside, but on no row,
    // takes the row that was already current.
    const bool inside = rect().contains(at);
    if (inside)
        if (QTreeWidgetItem *item = itemAt(at)) setCurrentItem(item);
    RunGuarded([&] { m_menu->CloseUp(inside && currentItem()); });
}

void TTreeList::hideEvent(QHideEvent *event)
{
    // CloseUp resets the dropped-down flag before it hides the list, so a hide it started itself
    // does nothing more here.
    QTreeWidget::hideEvent(event);
    // A click outside closes the popup by itself: that is a close without taking.
    if (m_menu->DroppedDown()) RunGuarded([this] { m_menu->CloseUp(false); });
}

// ---- TTreeMenu -------------------------------------------------------------------------------

TTreeMenu::TTreeMenu(QWidget *parent) : QLineEdit(parent), Clock(SystemTicks)
{
    setMaxLength(255);
    setMinimumWidth(50);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("DropButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setCursor(Qt::ArrowCursor);
    // A button that took the focus would make focusOutEvent close the list before the press is
    // handled.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    connect(m_button, &QToolButton::pressed, this, [this] {
        RunGuarded([this] {
            if (m_droppedDown)
                CloseUp(false);
            else
                DropDown();
        });
    });
    m_treeList = new TTreeList(this);
    m_treeList->hide();
    // textEdited comes from edits by the user and not from setText, so the methods here that set
    // typed text call Changed themselves.
    connect(this, &QLineEdit::textEdited, this, [this] {
        update();
        Changed();
    });
    UpdateHeight();
}

TTreeMenu::~TTreeMenu()
{
    // With the flag down, a hide event during teardown does not call CloseUp. The list has no Qt
    // parent, so it must be deleted by hand.
    m_droppedDown = false;
    delete m_treeList;
}

void TTreeMenu::UpdateHeight()
{
    // A font 12 pixels high gives max(22, 20) = 22, one of 16 gives 24. The margins keep the text
    // clear of the picture on the left and the button on the right.
    const int height = std::max(22, fontMetrics().height() + 8);
    setFixedHeight(height);
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setTextMargins(kTextIndent, 0, buttonWidth, 0);
}

void TTreeMenu::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // For a width of 200 and a button of 17 the button starts at 181 and leaves 2 pixels for the
    // frame on the right.
    m_button->setGeometry(width() - buttonWidth - 2, 2, buttonWidth, height() - 4);
}

void TTreeMenu::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateHeight();
}

void TTreeMenu::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // The picture shows while the text is the one that was set, not a typed one.
    if (isModified() || m_glyph.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(2, (height() - m_glyph.height()) / 2, m_glyph);
}

QTreeWidgetItem *TTreeMenu::AddItem(QTreeWidgetItem *parent, const QString &text,
                                    const QPixmap &picture, TObject *object)
{
    // A null parent makes a top-level row. The tree owns the row, while the object is only pointed
    // to and must outlive it or its use.
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_treeList);
    item->setText(0, text);
    if (!picture.isNull()) item->setIcon(0, QIcon(picture));
    item->setData(0, kObjectRole, QVariant::fromValue(static_cast<void *>(object)));
    return item;
}

void TTreeMenu::ListBeginUpdate()
{
    // The switch is not counted: one ListEndUpdate turns painting on again, however many begins
    // came before.
    m_treeList->setUpdatesEnabled(false);
}

void TTreeMenu::ListEndUpdate()
{
    m_treeList->setUpdatesEnabled(true);
}

void TTreeMenu::FillList()
{
    m_treeList->clear();
    if (OnFillList) OnFillList(this);
    // The user cannot expand rows in this list, so all are opened once the handler has added them.
    m_treeList->expandAll();
    if (QTreeWidgetItem *current = m_treeList->currentItem()) m_treeList->scrollToItem(current);
    // Having no parent, the list does not inherit the edit's look. The font must be set before
    // DropDown measures the rows.
    m_treeList->setPalette(palette());
    m_treeList->setFont(font());
}

void TTreeMenu::DropDown()
{
    if (m_droppedDown) return;
    m_treeList->resize(width(), m_treeList->height());
    FillList();
    int count = 0;
    // The iterator visits children too. With 3 top rows and 10 children the count is 13, rows is
    // min(8, 13) = 8 by default, and at 20 pixels a row the list is 8 * 20 + 4 = 164 high. An
    // empty list still gets the height of one row.
    for (QTreeWidgetItemIterator it(m_treeList); *it; ++it) ++count;
    const int rows = std::min(m_dropDownCount, count);
    const int itemHeight = m_treeList->ItemHeight();
    const int listHeight = (rows > 0 ? rows : 1) * itemHeight + 4;
    int listWidth = width();
    for (QTreeWidgetItemIterator it(m_treeList); *it; ++it) {
        const QRect r = m_treeList->visualItemRect(*it);
        // The left edge of a row grows with its depth, so a deep row with a short text can still
        // be the widest.
        const int textWidth = r.left() + fontMetrics().horizontalAdvance((*it)->text(0)) +
                              m_treeList->iconSize().width() + 16;
        listWidth = std::max(listWidth, textWidth);
    }
    QPoint at = mapToGlobal(QPoint(0, height()));
    const QScreen *screen = this->screen();
    // A list that would pass the bottom of the screen opens above the edit instead.
    if (screen && at.y() + listHeight > screen->geometry().bottom())
        at = mapToGlobal(QPoint(0, -listHeight));
    m_treeList->setGeometry(QRect(at, QSize(listWidth, listHeight)));
    m_droppedDown = true;
    m_button->setDown(true);
    m_treeList->show();
}

void TTreeMenu::CloseUp(bool accept)
{
    if (!m_droppedDown) return;
    // The flag must fall before hide(), because the list's hideEvent calls back into CloseUp while
    // it is set.
    m_droppedDown = false;
    m_button->setDown(false);
    if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    m_treeList->hide();
    QTreeWidgetItem *item = m_treeList->currentItem();
    if (accept && item) {
        // Object and text are read, and OnSelect runs, before clear() deletes the rows. The saved
        // text and the picture stay as SetItem left them, so Revert still goes back to that text.
        m_selectedObject = TTreeList::ItemObject(item);
        ShowSaved(item->text(0));
        if (OnSelect) OnSelect(this);
    }
    m_treeList->clear();
}

void TTreeMenu::ShowSaved(const QString &text)
{
    // The whole text ends up selected, so the next typed character replaces it.
    setText(text);
    setModified(false);
    selectAll();
    update();
}

void TTreeMenu::SetItem(TObject *object, const QPixmap &picture, const QString &text)
{
    // Neither OnChange nor OnSelect is called here, so a handler of these may call SetItem without
    // starting itself again.
    m_selectedObject = object;
    m_glyph = picture;
    m_savedText = text;
    ShowSaved(text);
}

QString TTreeMenu::GetTypedText() const
{
    return isModified() ? text() : QString();
}

void TTreeMenu::SetTextTyped(const QString &value)
{
    if (value.isEmpty()) {
        clear();
        return;
    }
    // For "Node" this sets "Nod" with the caret at 3 and then feeds "e" to AutoComplete. setText
    // resets the modified flag, so it must be set again after each call.
    setText(value.left(value.size() - 1));
    setModified(true);
    setCursorPosition(int(value.size()) - 1);
    if (!AutoComplete(value.right(1))) {
        setText(value);
        setModified(true);
        setCursorPosition(int(value.size()));
        // AutoComplete calls Changed itself when it succeeds, so OnChange runs once on either
        // path.
        Changed();
    }
}

void TTreeMenu::Changed()
{
    if (OnChange) OnChange(this);
}

void TTreeMenu::RememberText()
{
    if (isModified() && IsAutoComplete()) m_lookup.Remember(GetLookupKey(), text());
}

bool TTreeMenu::IsFastInput() const
{
    if (m_prevKeyTick == 0 || m_lastKeyTick == 0 || !isModified()) return false;
    const quint32 now = Clock();
    // Both gaps must be at most 49 ms. Ticks 1000 and 1030 asked at 1040 give 30 and 10, which is
    // fast; ticks 1000 and 1100 give 100, which is not. A zero tick means there is no pair to
    // compare.
    return m_lastKeyTick - m_prevKeyTick <= kFastInputMs && now - m_lastKeyTick <= kFastInputMs;
}

bool TTreeMenu::Revert()
{
    if (isModified()) ShowSaved(m_savedText);
    // Zeroing the ticks keeps the next keystroke from being paired with one made before the
    // revert.
    m_prevKeyTick = 0;
    m_lastKeyTick = 0;
    return false;
}

void TTreeMenu::Activate()
{
    // An edit that already has the focus is left as it is, so the list does not open again.
    if (hasFocus() || !isEnabled() || !isVisible()) return;
    setFocus(Qt::OtherFocusReason);
    DropDown();
}

void TTreeMenu::Clear()
{
    m_treeList->clear();
    clear();
}

void TTreeMenu::RecordKeyTick()
{
    // The first key in an unmodified text has no predecessor: a key at 500 stores 0 and 500, the
    // next at 520 stores 500 and 520.
    m_prevKeyTick = isModified() ? m_lastKeyTick : 0;
    m_lastKeyTick = Clock();
}

void TTreeMenu::StartSearchTimer()
{
    if (!m_searchTimer) {
        m_searchTimer = new QTimer(this);
        m_searchTimer->setSingleShot(true);
        connect(m_searchTimer, &QTimer::timeout, this, [this] {
            RunGuarded([this] {
                // The state is checked again on firing, as the list may have opened or the text
                // been set anew since the last key.
                if (!m_droppedDown && isModified() && OnGo) OnGo(this);
            });
        });
    }
    // Starting a running timer restarts it, so the search waits for a full delay without typing.
    m_searchTimer->start(GetSearchDelay());
}

void TTreeMenu::StopSearchTimer()
{
    if (m_searchTimer) m_searchTimer->stop();
}

bool TTreeMenu::AutoComplete(const QString &character)
{
    if (!IsAutoComplete() || !IsPrintableText(character)) return false;
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    const QString before = text().left(start);
    const QString after = text().mid(start + length);
    // The typed character replaces the selection, and the whole resulting text, including what
    // follows the caret, must begin a remembered one.
    const QString candidate = before + character + after;
    QString completed = candidate;
    if (!m_lookup.Complete(GetLookupKey(), completed)) return false;
    // The user's own spelling is kept and only the tail is borrowed: "ab" plus "c" with "ABCdef"
    // remembered becomes "abcdef".
    setText(candidate + completed.mid(candidate.size()));
    setModified(true);
    const int caret = int(before.size() + character.size());
    // The selection runs backwards from the end, which leaves the caret behind the typed
    // character. In "abcdef" it covers "def" with the caret at 3, so the next key overwrites the
    // guess.
    setSelection(int(text().size()), caret - int(text().size()));
    update();
    Changed();
    return true;
}

bool TTreeMenu::HandleKey(QKeyEvent *event)
{
    const int key = event->key();
    // Keys of the numeric pad carry an extra modifier, which would otherwise spoil the comparisons
    // below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods == Qt::AltModifier;
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && alt) {
        // Alt with an arrow takes the current row on closing, whereas F4 closes without taking.
        if (m_droppedDown)
            CloseUp(true);
        else
            DropDown();
        return true;
    }
    if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
        if (m_droppedDown)
            CloseUp(false);
        else
            DropDown();
        return true;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter ||
                       (key == Qt::Key_M && mods == Qt::ControlModifier);
    if (enter) {
        // Enter counts as a keystroke, so IsFastInput asked from OnGo judges the gap between the
        // last character and Enter.
        RecordKeyTick();
        // A timer left running could call OnGo a second time for the same text.
        StopSearchTimer();
        if (m_droppedDown)
            CloseUp(true);
        else if (isModified() && OnGo)
            OnGo(this);
        return true;
    }
    if (key == Qt::Key_Escape) {
        StopSearchTimer();
        // With the list open Escape only closes it; a second Escape then reverts the text.
        if (m_droppedDown)
            CloseUp(false);
        else
            Revert();
        return true;
    }
    return false;
}

void TTreeMenu::keyPressEvent(QKeyEvent *event)
{
    // While the keystroke guard types its own noise, keys are dropped.
    if (GetAntiLogger()->Sending()) return;
    bool handled = false;
    if (!RunGuarded([&] { handled = HandleKey(event); }) || handled) return;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (m_droppedDown && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                          key == Qt::Key_PageDown)) {
        QApplication::sendEvent(m_treeList, event);
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        selectAll();
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_Tab) {
        focusNextChild();
        return;
    }
    if ((mods == Qt::ControlModifier && key == Qt::Key_V) ||
        (mods == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        RunGuarded([this] { PasteText(); });
        return;
    }
    const QString typed = event->text();
    // Keys such as Backspace skip completion, otherwise a deleted tail would come straight back.
    if (!IsPrintableText(typed) || (mods & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    StopSearchTimer();
    // The tick must be stored before IsFastInput compares it with the one before.
    RecordKeyTick();
    // Fast characters go in as they are, without completion or a search timer, so a scanned code
    // is not altered on its way.
    if (IsFastInput()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    bool completed = false;
    RunGuarded([&] { completed = AutoComplete(typed); });
    if (!completed) QLineEdit::keyPressEvent(event);
    if (IsIncremental() && !m_droppedDown) StartSearchTimer();
}

void TTreeMenu::PasteText()
{
    if (isReadOnly()) return;
    if (CheckSingleLinePaste()) {
        ReplaceEditSelection(this, QGuiApplication::clipboard()->text());
        // The flag makes the pasted text count as typed, so GetTypedText returns it and Enter
        // passes it to OnGo.
        setModified(true);
        update();
        Changed();
    } else {
        paste();
    }
}

void TTreeMenu::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Focus that returns from a closing popup keeps the caret and selection as they were.
    if (event->reason() != Qt::PopupFocusReason) selectAll();
}

void TTreeMenu::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The list taking the keyboard as a popup is not leaving the edit.
    if (event->reason() != Qt::PopupFocusReason) RunGuarded([this] { CloseUp(false); });
}

QMenu *TTreeMenu::CreateMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TreeMenuPopup"));
    // The enabled states are fixed at this moment, so the menu has to be built anew for each
    // showing.
    const bool modified = isModified();
    const bool selection = hasSelectedText();
    const bool writable = !isReadOnly();
    // Undo goes back to the saved text in one step, not to the previous edit.
    QAction *undo = menu->addAction(LexiconText(kUndoCaption), this, [this] { Revert(); });
    undo->setEnabled(modified);
    menu->addSeparator();
    menu->addAction(LexiconText(kCutCaption), this, &QLineEdit::cut)
        ->setEnabled(selection && writable);
    menu->addAction(LexiconText(kCopyCaption), this, &QLineEdit::copy)->setEnabled(selection);
    const bool clipboardText = !QGuiApplication::clipboard()->text().isEmpty();
    menu->addAction(LexiconText(kPasteCaption), this,
                    [this] { RunGuarded([this] { PasteText(); }); })
        ->setEnabled(clipboardText && writable);
    menu->addAction(LexiconText(kDeleteCaption), this, &QLineEdit::del)
        ->setEnabled(selection && writable);
    menu->addSeparator();
    menu->addAction(LexiconText(kSelectAllCaption), this, [this] { SimulateSelectAll(this); })
        ->setEnabled(!text().isEmpty() && selectedText() != text());
    menu->addSeparator();
    menu->addAction(LexiconText(kPropertiesCaption), this,
                    [this] { RunGuarded([this] { EditLocator(); }); })
        ->setEnabled(HasLocator());
    menu->addAction(LexiconText(kClearHistoryCaption), this, [this] { ClearLookup(); })
        ->setEnabled(m_lookup.Count() > 0);
    return menu;
}

void TTreeMenu::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
