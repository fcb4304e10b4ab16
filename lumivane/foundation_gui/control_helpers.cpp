/*
 * Gives Qt widgets common helpers for focus and key strokes, font size steps, edit box queries,
 * read-only state and shortened or wrapped text. The edit queries share EditState, which reads the
 * three Qt edit classes into one structure; another widget or null yields an empty state, so the
 * queries answer no. Read-only state is looked for first in a published property, then in Qt's
 * own, and last in the enabled flag. The font steps change a copy and touch the caller's font only
 * on success.
 */
#include "lumivane/foundation_gui/control_helpers.h"

#include "platform/classes/type_info.h"
#include "platform/rtl/object.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QVariant>

namespace {

// Bounds the search for a size that really changes the width, for fonts whose width never does.
constexpr int kMaxFontTries = 50;
constexpr int kSmallestShrinkable = 8;
constexpr int kHintLineLength = 64;

// The size a step changes: points, or pixels for a font sized in pixels.
int FontSize(const QFont &font)
{
    // Qt reports a pixel size of -1 for a font set in points, so the sign tells which unit is in
    // use. SetFontSize makes the same test, which keeps a font in its unit.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSize();
}

void SetFontSize(QFont &font, int size)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(size);
    else
        font.setPointSize(size);
}

int ScreenWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the width is 0, which makes EnlargeFont refuse every font.
    return screen ? screen->geometry().width() : 0;
}

// The text, selection and read-only state of the edits this unit knows.
struct TEditState {
    // Tells an empty edit from a widget that is no edit at all; both have empty text.
    bool IsEdit = false;
    QString Text;
    QString Selected;
    bool ReadOnly = false;
};

TEditState EditState(const QWidget *edit)
{
    TEditState state;
    if (auto *line = qobject_cast<const QLineEdit *>(edit)) {
        state = {true, line->text(), line->selectedText(), line->isReadOnly()};
    } else if (auto *plain = qobject_cast<const QPlainTextEdit *>(edit)) {
        state = {true, plain->toPlainText(), plain->textCursor().selectedText(),
                 plain->isReadOnly()};
    } else if (auto *rich = qobject_cast<const QTextEdit *>(edit)) {
        state = {true, rich->toPlainText(), rich->textCursor().selectedText(), rich->isReadOnly()};
    }
    return state;
}

bool ClipboardHasText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

// The published ReadOnly property of a control that is also a component, else null.
const TPropInfo *PublishedReadOnly(const QWidget *control)
{
    // A cross-cast: QWidget and TObject are separate bases, so it succeeds only for a control that
    // derives from both.
    auto *object = dynamic_cast<const TObject *>(control);
    if (!object) return nullptr;
    const TPropInfo *prop = GetPropInfo(object, QStringLiteral("ReadOnly"));
    // A "ReadOnly" property of another kind is ignored, and the callers fall back to Qt's means.
    return prop && prop->Kind() == tkEnumeration ? prop : nullptr;
}

bool IsPathText(const QString &text)
{
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}

} // namespace

// ---- Focus and keys ---------------------------------------------------------------------------

bool IsControlFocused(const QWidget *control)
{
    if (!control) return false;
    if (control->hasFocus()) return true;
    const QWidget *window = control->window();
    // In a window that is not active no widget has the focus, but the window remembers which one
    // will get it.
    return window && window->focusWidget() == control;
}

void SelectFirstControl(QWidget *control)
{
    if (!control) return;
    // The search covers all descendants in the order of the object tree, which need not be the tab
    // order. Visibility is judged relative to the control, so this also works before its window is
    // shown.
    for (QWidget *child : control->findChildren<QWidget *>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() &&
            child->isVisibleTo(control)) {
            child->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FocusNextControl(QWidget *control, bool forward, bool checkTabStop)
{
    if (!control) return;
    QWidget *next = control;
    // The focus chain is a ring; a full turn without a candidate ends the search.
    do {
        // Stepping comes before testing, so the control itself is never chosen, and coming back to
        // it ends the search without a change.
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (!next || next == control) return;
        const bool takes = checkTabStop ? (next->focusPolicy() & Qt::TabFocus)
                                        : next->focusPolicy() != Qt::NoFocus;
        if (takes && next->isEnabled() && next->isVisible() &&
            next->window() == control->window()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    } while (true);
}

void SendKeyStroke(QWidget *control, int key, Qt::KeyboardModifiers modifiers)
{
    if (!control) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // sendEvent delivers before it returns, so events on the stack are enough. They carry no text,
    // so they suit command keys rather than typing characters.
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

void SimulateSelectAll(QWidget *control)
{
    if (!control) return;
    // The text is the control character that Ctrl+A produces, so the event looks like a real key
    // press to handlers that read it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(control, &press);
}

bool ClickButton(QAbstractButton *button)
{
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    button->setFocus(Qt::OtherFocusReason);
    button->click();
    return true;
}

// ---- Fonts ------------------------------------------------------------------------------------

int GetFontMaxCharWidth(const QFont &font)
{
    return QFontMetrics(font).maxWidth();
}

QSize GetTextExtentInFont(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    // The height is that of one line in the font, whatever the text holds.
    return {metrics.horizontalAdvance(text), metrics.height()};
}

bool EnlargeFont(QFont &font)
{
    const int width = GetFontMaxCharWidth(font);
    // On a screen 1920 wide, a font whose widest character is 192 or more is refused. The test
    // looks at the size before the step, so the result may pass the limit.
    if (width >= ScreenWidth() / 10) return false;
    QFont copy = font;
    for (int i = 0; i < kMaxFontTries; ++i) {
        SetFontSize(copy, FontSize(copy) + 1);
        // One size step can leave the rounded width unchanged. If 10 and 11 measure the same and
        // 12 is wider, the font goes from 10 straight to 12.
        if (GetFontMaxCharWidth(copy) > width) {
            SetFontSize(font, FontSize(copy));
            return true;
        }
    }
    return false;
}

bool ShrinkFont(QFont &font)
{
    // The limit applies to the starting size only: a font of size 9 may end below 8 if 8 is no
    // narrower.
    if (FontSize(font) <= kSmallestShrinkable) return false;
    const int width = GetFontMaxCharWidth(font);
    QFont copy = font;
    for (int i = 0; i < kMaxFontTries && FontSize(copy) > 1; ++i) {
        SetFontSize(copy, FontSize(copy) - 1);
        if (GetFontMaxCharWidth(copy) < width) {
            SetFontSize(font, FontSize(copy));
            return true;
        }
    }
    return false;
}

bool EnlargeControlFont(QWidget *control)
{
    if (!control) return false;
    QFont font = control->font();
    if (!EnlargeFont(font)) return false;
    control->setFont(font);
    return true;
}

bool ShrinkControlFont(QWidget *control)
{
    if (!control) return false;
    QFont font = control->font();
    if (!ShrinkFont(font)) return false;
    control->setFont(font);
    return true;
}

// ---- Edit boxes -------------------------------------------------------------------------------

QString GetEditText(const QWidget *edit)
{
    return EditState(edit).Text;
}

bool EditHasText(const QWidget *edit)
{
    return !GetEditText(edit).isEmpty();
}

bool EditHasSelection(const QWidget *edit)
{
    return !EditState(edit).Selected.isEmpty();
}

void ClearEditSelection(QWidget *edit)
{
    // This also covers null and widgets that are no edits, as they have no selection.
    if (!EditHasSelection(edit)) return;
    if (auto *line = qobject_cast<QLineEdit *>(edit)) {
        line->deselect();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(edit)) {
        // textCursor() returns a copy, so clearing it has no effect on the edit until it is set
        // back.
        QTextCursor cursor = plain->textCursor();
        cursor.clearSelection();
        plain->setTextCursor(cursor);
    } else if (auto *rich = qobject_cast<QTextEdit *>(edit)) {
        QTextCursor cursor = rich->textCursor();
        cursor.clearSelection();
        rich->setTextCursor(cursor);
    }
}

bool CanCutEdit(const QWidget *edit)
{
    const TEditState state = EditState(edit);
    return state.IsEdit && !state.Selected.isEmpty() && !state.ReadOnly;
}

bool CanPasteEdit(const QWidget *edit)
{
    const TEditState state = EditState(edit);
    return state.IsEdit && !state.ReadOnly && ClipboardHasText();
}

bool CanClearEdit(const QWidget *edit)
{
    const TEditState state = EditState(edit);
    return state.IsEdit && !state.Text.isEmpty() && !state.ReadOnly;
}

bool IsAllTextSelected(const QWidget *edit)
{
    const TEditState state = EditState(edit);
    // A text edit hands its selection over with paragraph separators for line breaks.
    QString selected = state.Selected;
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // The selection is a part of the text, so equal length means all of it; the replacement above
    // swaps one character for one and keeps the length. Empty text never counts as selected.
    return !state.Text.isEmpty() && selected.size() == state.Text.size();
}

bool CanSelectAll(const QWidget *edit)
{
    return EditHasText(edit) && !IsAllTextSelected(edit);
}

// ---- Read-only state --------------------------------------------------------------------------

bool IsControlReadOnly(const QWidget *control)
{
    // Null counts as read-only, so callers do not offer to edit it.
    if (!control) return true;
    if (const TPropInfo *prop = PublishedReadOnly(control))
        return GetOrdProp(dynamic_cast<const TObject *>(control), prop) != 0;
    const QVariant value = control->property("readOnly");
    // An invalid value means the widget has no such property; only then does the enabled state
    // decide.
    if (value.isValid()) return value.toBool();
    return !control->isEnabled();
}

void SetControlReadOnly(QWidget *control, bool value)
{
    if (!control) return;
    if (const TPropInfo *prop = PublishedReadOnly(control)) {
        SetOrdProp(dynamic_cast<TObject *>(control), prop, value ? 1 : 0);
        return;
    }
    if (control->property("readOnly").isValid()) {
        control->setProperty("readOnly", value);
        return;
    }
    // The counterpart of the last step in IsControlReadOnly: a control without any read-only
    // property is disabled instead.
    control->setEnabled(!value);
}

// ---- Text -------------------------------------------------------------------------------------

QString ShortenTextToWidth(const QString &text, int width, const QFont &font)
{
    const QFontMetrics metrics(font);
    // A path is cut in the middle so that its start and the file name at its end stay readable.
    // Any slash makes a text a path, "and/or" included. The width is held at 0 or more because
    // callers subtract margins from it.
    return metrics.elidedText(text, IsPathText(text) ? Qt::ElideMiddle : Qt::ElideRight,
                              std::max(0, width));
}

void DrawIndicatorPanel(QPainter &painter, const QRect &rect, const QString &text)
{
    // Saving the state keeps the white pen from leaking into the caller's later drawing.
    painter.save();
    painter.fillRect(rect, QColor(0, 0, 0x80));
    painter.setPen(Qt::white);
    painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void DrawEllipsisText(QPainter &painter, const QRect &rect, const QString &text,
                      bool leaveScrollBar)
{
    QRect area = rect.adjusted(2, 0, -2, 0);
    if (leaveScrollBar) {
        const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // The scroll bar's width replaces the right margin: in a rectangle 200 wide, a bar of 16
        // leaves 182, against 196 without it.
        area = rect.adjusted(2, 0, -bar, 0);
    }
    // Measured with the painter's own font; another one would make the cut miss the drawn width.
    const QString shown = ShortenTextToWidth(text, area.width(), painter.font());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QString WrapHintText(const QString &text)
{
    if (text.size() <= kHintLineLength) return text;
    auto isBreak = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('\t');
    };
    QString result;
    int lineStart = 0;
    int breakAfter = -1; // index of the last break character of the current line
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            // A line break in the text is kept and starts the count afresh.
            result += text.mid(lineStart, i - lineStart + 1);
            lineStart = i + 1;
            breakAfter = -1;
            continue;
        }
        // A break keeps the line within the length; a blank beyond it is dropped anyway.
        const bool blank = c == QLatin1Char(' ') || c == QLatin1Char('\t');
        // A line of 64 characters followed by a blank has that blank at offset 64; it may serve as
        // the break because it is dropped, leaving exactly 64. A hyphen at offset 64 may not, as
        // it stays and would make 65.
        if (isBreak(c) && (i - lineStart < kHintLineLength || blank)) breakAfter = i;
        // Without a break so far an overlong word is left whole: one of 70 characters runs on to
        // the blank after it and makes a line of 70.
        if (i - lineStart + 1 > kHintLineLength && breakAfter >= lineStart) {
            // The line ends after its last break character; blanks that follow are dropped.
            QString line = text.mid(lineStart, breakAfter - lineStart + 1);
            while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\t')))
                line.chop(1);
            result += line + QLatin1Char('\n');
            lineStart = breakAfter + 1;
            while (lineStart < text.size() && (text.at(lineStart) == QLatin1Char(' ') ||
                                               text.at(lineStart) == QLatin1Char('\t')))
                ++lineStart;
            breakAfter = -1;
            // The loop's increment brings i back to lineStart, so characters already passed are
            // scanned again as part of the new line and their breaks are found. lineStart always
            // lies beyond the old one, so the loop ends.
            i = lineStart - 1;
        }
    }
    // Adds the rest after the last break, which is empty when the text ends with a line feed.
    result += text.mid(lineStart);
    return result;
}

void SetControlHint(QWidget *control, const QString &text)
{
    if (!control) return;
    control->setToolTip(WrapHintText(text));
}
