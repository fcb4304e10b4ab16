/*
 * Runs modal dialogs: TDlgForm supplies key handling, placement and finish notifications, and
 * TFlatMenu builds on it a list that acts either as a floating menu or as an embedded page of
 * check boxes. showEvent decides between the two by asking whether the form is a window, and
 * painting, keys and mouse follow that flag. In the floating case a click, Enter or hot key leads
 * to Choose, which sets the modal result. Execute then reads the chosen line and frees the form.
 */
#include "lumivane/controls/flat_menu.h"

#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The modal results: Choose sets the first, and closing a form that has no result keeps the
// second.
constexpr int kOK = 1;
constexpr int kCancel = 2;

// Draws a line of the floating list: highlight for the selection, the current line bold (blue
// when not selected), the picture at the left, the caption elided in the middle.
class TFlatMenuDelegate : public QStyledItemDelegate {
public:
    explicit TFlatMenuDelegate(TFlatMenu *form) : QStyledItemDelegate(form), m_form(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // As an embedded page the list keeps the stock painting, which also draws the check boxes.
        if (!m_form->Floating()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int row = index.row();
        // A negative CurrentIndex means that no line is current.
        const bool current = m_form->CurrentIndex >= 0 && m_form->CurrentIndex == row;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        QColor text = selected ? palette.highlightedText().color() : palette.text().color();
        if (current && !selected) text = Qt::blue;
        QRect r = option.rect;
        // Once there are pictures, each caption is indented by the widest one plus 4, even in rows
        // without a picture, so that captions line up: with a widest picture of 16 they start at
        // 20. Images may be shorter than the list, hence the range check.
        if (!m_form->Images.isEmpty()) {
            const int width = m_form->ImageWidth();
            if (row < m_form->Images.size() && !m_form->Images.at(row).isNull()) {
                const QPixmap &image = m_form->Images.at(row);
                painter->drawPixmap(r.left(), r.top() + (r.height() - image.height()) / 2, image);
            }
            r.setLeft(r.left() + width + 4);
        }
        QFont font = option.font;
        font.setBold(current);
        painter->setFont(font);
        painter->setPen(text);
        // Measured with the font already set to bold where needed, because bold text is wider and
        // would otherwise overrun the row.
        const QString caption =
            QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideMiddle, r.width());
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, caption);
        painter->restore();
    }

private:
    TFlatMenu *m_form;
};

} // namespace

// ---- TDlgForm --------------------------------------------------------------------------------

LV_PUBLISHED(TDlgForm, TForm) {}

TDlgForm::TDlgForm(TComponent *owner) : TForm(owner) {}

void TDlgForm::EnableLinkedPage(bool enabled)
{
    if (LinkedPage) LinkedPage->setEnabled(enabled);
}

// Keeps no memory of the last answer, so one of the two hooks is called on each update, even when
// nothing has changed.
void TDlgForm::UpdateFinishState()
{
    if (CanFinish())
        DoCanFinish();
    else
        DoCannotFinish();
}

void TDlgForm::DoCanFinish()
{
    if (OnCanFinish) OnCanFinish(this);
}

void TDlgForm::DoCannotFinish()
{
    if (OnCannotFinish) OnCannotFinish(this);
}

void TDlgForm::DoPageStateChanged(int a, int b)
{
    if (OnPageStateChanged) OnPageStateChanged(this, a, b);
}

void TDlgForm::SetDialogButtons(QAbstractButton *doIt, QAbstractButton *cancel)
{
    m_doItButton = doIt;
    m_cancelButton = cancel;
}

void TDlgForm::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier and has to count as plain Enter. With Shift, Ctrl
    // or Alt, or when no button is set, the key goes on to TForm.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        QAbstractButton *button = enter                            ? m_doItButton.data()
                                  : event->key() == Qt::Key_Escape ? m_cancelButton.data()
                                                                   : nullptr;
        if (button) {
            ClickButton(button);
            return;
        }
    }
    TForm::keyPressEvent(event);
}

void TDlgForm::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    // An embedded form is placed by its parent and must not move itself.
    if (!isWindow()) return;
    // Done on the first show only, so a later show leaves the window where the user put it.
    if (!m_activated) {
        m_activated = true;
        // A floating dialog lies fully on its monitor.
        if (QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            QRect frame = frameGeometry();
            // Right and bottom are pulled in first, left and top last, so a frame too big for the
            // area still shows its upper left corner. In an area from 0 to 999, a frame 300 wide
            // at 900 moves to 700; one 1200 wide would land at -200 and is set back to 0.
            frame.moveRight(std::min(frame.right(), area.right()));
            frame.moveBottom(std::min(frame.bottom(), area.bottom()));
            frame.moveLeft(std::max(frame.left(), area.left()));
            frame.moveTop(std::max(frame.top(), area.top()));
            move(frame.topLeft());
        }
    }
}

// A result that is already set, such as the one from Choose, is left alone.
void TDlgForm::closeEvent(QCloseEvent *event)
{
    // Closed without a result: cancelled.
    if (ModalResult() == 0) KeepModalResult(kCancel);
    TForm::closeEvent(event);
}

// ---- TFlatMenu -------------------------------------------------------------------------------

LV_PUBLISHED(TFlatMenu, TDlgForm) {}

TFlatMenu::TFlatMenu(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("FlatMenu"));
    setWindowFlag(Qt::Tool);
    setMinimumWidth(100);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_menu = new TStrView(this);
    m_menu->setObjectName(QStringLiteral("Menu"));
    m_menu->setHeaderHidden(true);
    m_menu->setFrameShape(QFrame::NoFrame);
    m_menu->ReadOnly = true;
    // The menu font here and the menu background below make the list look like a popup menu.
    m_menu->setFont(QApplication::font("QMenu"));
    m_menu->setItemDelegate(new TFlatMenuDelegate(this));
    m_menu->setMouseTracking(true);
    QPalette palette = m_menu->palette();
    palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    m_menu->setPalette(palette);
    // Both filters are needed: mouse events arrive at the viewport, key events at the view itself.
    m_menu->viewport()->installEventFilter(this);
    m_menu->installEventFilter(this);
    layout->addWidget(m_menu);
    // The choice ends when the program loses the activation to another one. (Its own showing
    // may activate the program; that leaves it open.)
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // An embedded page is not closed, since m_floating is false for it.
                if (state != Qt::ApplicationActive && m_floating && isVisible()) close();
            });
    m_menu->OnCheckChanged = [this](TStrView *, QTreeWidgetItem *) { UpdateFinishState(); };
}

// Works the width out anew on each call; 0 without pictures.
int TFlatMenu::ImageWidth() const
{
    int width = 0;
    for (const QPixmap &image : Images) width = std::max(width, image.width());
    return width;
}

// Each required caption must be present and checked. A missing one counts as unchecked, the first
// line with the caption decides when there are duplicates, and an empty requirement list lets the
// dialog finish.
bool TFlatMenu::CanFinish()
{
    for (int r = 0; r < m_menu->RequiredItems.Count(); ++r) {
        const QString caption = m_menu->RequiredItems.Strings(r);
        int found = -1;
        for (int i = 0; i < m_menu->Count() && found < 0; ++i)
            if (m_menu->Item(i)->text(0) == caption) found = i;
        if (found < 0 || !m_menu->IsChecked(found)) return false;
    }
    return true;
}

void TFlatMenu::showEvent(QShowEvent *event)
{
    // Set before all else, because painting and the event handlers choose their behaviour by it.
    m_floating = isWindow();
    if (!m_floating) {
        m_menu->SetCheckboxes(true);
    } else if (!m_menu->IsEmpty()) {
        // Sizing comes before the inherited handler, which on the first show pulls the frame onto
        // the monitor and needs its final size.
        FitSize();
    }
    TDlgForm::showEvent(event);
    if (m_menu->ItemIndex() >= 0) m_menu->scrollToItem(m_menu->Item(m_menu->ItemIndex()));
}

void TFlatMenu::FitSize()
{
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
    // Style and layout must be settled first, or the heights read below would be out of date.
    ensurePolished();
    layout()->activate();
    // Height: a row per line and one more.
    const int rowHeight = std::max(1, m_menu->sizeHintForRow(0));
    // What the form needs besides the list, such as the layout margins.
    const int chrome = height() - m_menu->height();
    const int wanted = rowHeight * (m_menu->Count() + 1) + chrome;
    const int frame = frameGeometry().height() - geometry().height();
    // On a screen 1080 high the limit is 864. Ten rows of 20 with 4 around them want 224 and get
    // it; a hundred want 2024 and, with a title frame of 30, are cut to 834, and the list scrolls.
    const int maxHeight = screen.height() / 5 * 4;
    const int newHeight = wanted + frame > maxHeight ? maxHeight - frame : wanted;
    // Width: the widest caption, measured until one passes half the screen.
    const int half = screen.width() / 2;
    const QFontMetrics metrics(m_menu->font());
    int width = 0;
    for (int i = 0; i < m_menu->Count() && width <= half; ++i)
        width = std::max(width, metrics.horizontalAdvance(m_menu->Item(i)->text(0)));
    // The selected line is measured in bold, since CreateFlatMenu makes it the current line too
    // and that one is painted bold.
    if (const int index = m_menu->ItemIndex(); index >= 0) {
        QFont bold = m_menu->font();
        bold.setBold(true);
        width = std::max(width, QFontMetrics(bold).horizontalAdvance(m_menu->Item(index)->text(0)));
    }
    // At least a sixth of the screen and at most half: at 1920 a widest caption of 200 counts as
    // 320, before scroll bar and margins are added, and one of 1000 gives a form 960 wide.
    width = std::max(width, screen.width() / 6);
    int newWidth;
    if (half < width) {
        newWidth = half;
    } else {
        const int imageWidth = Images.isEmpty() ? 0 : ImageWidth() + 4;
        newWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + width + imageWidth + 3 +
                   layout()->contentsMargins().left() + layout()->contentsMargins().right();
    }
    resize(newWidth, newHeight);
    // Over the middle of the window it belongs to.
    QWidget *over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (over && over != this) move(over->geometry().center() - rect().center());
}

// Without a selected line there is nothing to return, so the form closes, and closeEvent records
// that as cancelled.
void TFlatMenu::Choose()
{
    if (m_menu->ItemIndex() >= 0)
        SetModalResult(kOK);
    else
        close();
}

// Looks for the letter after the first ampersand of each caption, ignoring case: typing a picks
// "Save &As". The first matching line wins, and an ampersand at the very end is passed over. The
// line is selected before Choose, which acts on the selection.
bool TFlatMenu::HotKey(const QString &text)
{
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    const QChar wanted = text.at(0).toUpper();
    for (int i = 0; i < m_menu->Count(); ++i) {
        const QString caption = m_menu->Item(i)->text(0);
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < caption.size() && caption.at(amp + 1).toUpper() == wanted) {
            m_menu->SetItemIndex(i);
            m_menu->setCurrentItem(m_menu->Item(i));
            Choose();
            return true;
        }
    }
    return false;
}

void TFlatMenu::keyPressEvent(QKeyEvent *event)
{
    // An embedded page leaves Enter and Escape to the dialog buttons of TDlgForm.
    if (!m_floating) {
        TDlgForm::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        (ctrl && event->key() == Qt::Key_M)) {
        Choose();
    } else if (event->key() == Qt::Key_Escape) {
        close();
    } else if (!HotKey(event->text())) {
        TDlgForm::keyPressEvent(event);
    }
}

bool TFlatMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (m_floating && isWindow()) {
        if (watched == m_menu && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            // The view would otherwise handle these keys itself, with letters going to its own
            // type-ahead search. Arrows and other keys without printable text pass through and
            // move the selection as usual.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                key->key() == Qt::Key_Escape || (ctrl && key->key() == Qt::Key_M) ||
                (!ctrl && !key->text().isEmpty() && key->text().at(0).isPrint())) {
                keyPressEvent(key);
                return true;
            }
        }
        if (watched == m_menu->viewport() && event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A release below the last line hits no item and chooses nothing.
            if (mouse->button() == Qt::LeftButton && m_menu->itemAt(mouse->position().toPoint())) {
                RunGuarded([&] { Choose(); });
                return true;
            }
        }
    }
    return TDlgForm::eventFilter(watched, event);
}

// Takes over the form and frees it in each case. index is written only when a line was chosen, so
// after a cancel the caller still has the old value.
bool TFlatMenu::Execute(TFlatMenu *form, int &index)
{
    bool chosen = false;
    {
        // Acts only when an exception leaves this block; the block ends before the normal release
        // below, so the form is not freed twice.
        TOnFailure free([&] { FreeFormSafely(form); });
        chosen = form->ShowModal() == kOK;
        if (chosen) index = form->Menu()->ItemIndex();
    }
    FreeFormSafely(form);
    return chosen;
}

// The caller owns the returned form and normally hands it to Execute. A form that fails while
// being set up is deleted here.
TFlatMenu *CreateFlatMenu(const QString &caption, const QStringList &lines, int index)
{
    TForm *owner = Screen().ActiveForm();
    if (!owner) owner = Screen().MainForm();
    auto *form = new TFlatMenu(owner);
    {
        TOnFailure free([&] { delete form; });
        // Setting a parent without flags would turn the form into a child widget inside the owner;
        // passing them keeps it a window of its own.
        if (owner) form->setParent(owner, form->windowFlags() | Qt::Tool);
        form->SetCaption(PlainCaption(caption));
        // The lines must be loaded before SetItemIndex can select one of them.
        form->Menu()->LoadFromStrings(&lines);
        form->CurrentIndex = index;
        form->Menu()->SetItemIndex(index);
    }
    return form;
}

// The incoming index marks and selects the current line; the same variable then receives the
// choice.
bool ExecuteFlatMenu(const QString &caption, const QStringList &lines, int &index)
{
    return TFlatMenu::Execute(CreateFlatMenu(caption, lines, index), index);
}
