/*
 * Filters keys and pasted text for numeric line edits by first building the text that would result
 * and judging it as a whole, then letting QLineEdit make the change. Values set by code take
 * another path: they are clamped to a range in force, turned into text and written with setText.
 * In the integer edit the arrow keys, the wheel and the button pair meet in StepUp and StepDown,
 * which go through SetValue; textChanged then leads to OnChange. While that callback runs
 * m_changing is set and SetValue does nothing. The time edit combines three integer edits and
 * leaves the checking to them.
 */
#include "lumivane/controls/number_edits.h"

#include "lumivane/foundation/dialog_services.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/format.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

namespace {

void BeepOnce()
{
    // A beep set in the dialog services takes the place of the application's own.
    if (auto &beep = DialogServices().Beep)
        beep();
    else
        QApplication::beep();
}

QChar LocaleDecimalSeparator()
{
    return FormatSettings().DecimalSeparator;
}

bool ReadsAsFloat(const QString &text, QChar decimalSeparator, double &value)
{
    // Starts from the invariant settings and swaps in only the separator, so the answer depends on
    // the arguments and not on the user's other format settings.
    TFormatSettings settings = TFormatSettings::Invariant();
    settings.DecimalSeparator = decimalSeparator;
    return TryStrToFloat(text, value, settings);
}

// A control character of the key event, or a null character for printable text and keys
// without text.
QChar EventChar(const QKeyEvent *event)
{
    // A single UTF-16 unit is returned whether printable or control, so the key 7 gives '7'. Text
    // of two or more units gives the null character, and both key handlers then leave the event to
    // QLineEdit.
    const QString text = event->text();
    return text.size() == 1 ? text.at(0) : QChar();
}

} // namespace

// ---- Accept rules ------------------------------------------------------------------------------

QString TextAfterInsert(const QString &text, int selStart, int selLength, const QString &inserted)
{
    // The start is clamped before the length, which is limited by what remains after it. For a
    // text of 5 characters, start 9 and length 3 become 5 and 0, so the insertion is appended.
    selStart = qBound(0, selStart, int(text.size()));
    selLength = qBound(0, selLength, int(text.size()) - selStart);
    QString result = text;
    result.replace(selStart, selLength, inserted);
    return result;
}

QString TextAfterBackspace(const QString &text, int cursor, int selStart, int selLength)
{
    if (selLength > 0) return TextAfterInsert(text, selStart, selLength, QString());
    // A caret at the very start has nothing before it, so the text comes back unchanged. With
    // "abc" and the caret at 2 the result is "ac".
    if (cursor <= 0 || cursor > text.size()) return text;
    QString result = text;
    result.remove(cursor - 1, 1);
    return result;
}

bool IsFloatTextAcceptable(const QString &result, QChar decimalSeparator)
{
    if (result.isEmpty()) return true;
    QString probe = result;
    const QChar last = probe.back();
    // A number being typed passes through unfinished forms: "-" is tested as "-0" and "1." as
    // "1.0". The added zero counts towards the 19 characters, so a text ending in a sign or
    // separator may have 18 at most.
    if (last == QLatin1Char('+') || last == QLatin1Char('-') || last == decimalSeparator)
        probe += QLatin1Char('0');
    double value = 0;
    return probe.size() <= 19 && ReadsAsFloat(probe, decimalSeparator, value);
}

bool CanInsertText(const QString &text, int selStart, int selLength, const QString &inserted,
                   QChar decimalSeparator)
{
    // Only the form of the number is judged here; the range check for typed keys is in
    // TFloatEdit::keyPressEvent.
    return IsFloatTextAcceptable(TextAfterInsert(text, selStart, selLength, inserted),
                                 decimalSeparator);
}

bool IsIntTextAcceptable(const QString &text, int minValue, int maxValue)
{
    int value = 0;
    // Equal bounds, such as the initial 0 and 0, mean no range. With 0..23 in force "23" passes
    // while "24" and an empty text fail; without a range the empty text passes.
    if (minValue < maxValue)
        return !text.isEmpty() && TryStrToInt(text, value) && value >= minValue &&
               value <= maxValue;
    return text.isEmpty() || TryStrToInt(text, value);
}

QString IntEditText(int value, int minValue, int maxValue, const QString &minValueText,
                    bool zeroPadding, int maxLength)
{
    const bool range = minValue < maxValue;
    // Clamping comes before the comparison with the minimum, so a value below the range shows the
    // min-value text as well.
    if (range) value = qBound(minValue, value, maxValue);
    if (range && value == minValue && !minValueText.isEmpty()) return minValueText;
    QString text = QString::number(value);
    // With maxLength 2 the value 7 becomes "07". Longer numbers are not cut, and negative ones
    // stay unpadded because the zeros would land before the sign.
    if (zeroPadding && maxLength > 0 && value >= 0)
        text = text.rightJustified(maxLength, QLatin1Char('0'));
    return text;
}

bool IsIntEditCharValid(QChar ch, bool manualInput, QChar decimalSeparator)
{
    const ushort code = ch.unicode();
    // Enter has to be refused before the next test, which lets the other control characters
    // through and makes only Backspace depend on manual input.
    if (code == '\r') return false;
    if (code < 32) return code != '\b' || manualInput;
    if (!manualInput) return false;
    // Signs and the separator pass this filter wherever the caret is; the check of the resulting
    // text in keyPressEvent decides whether they fit.
    return ch == QLatin1Char('+') || ch == QLatin1Char('-') || ch == decimalSeparator ||
           (code >= '0' && code <= '9');
}

// ---- TFloatEdit --------------------------------------------------------------------------------

TFloatEdit::TFloatEdit(QWidget *parent) : QLineEdit(parent) {}

QString TFloatEdit::FloatEditNumberText() const
{
    if (text().isEmpty()) return QStringLiteral("0");
    // The min-value text need not be a number, so it is translated back before anything tries to
    // parse it.
    if (!m_minValueText.isEmpty() && text() == m_minValueText) return FloatToStr(m_minValue);
    return text();
}

double TFloatEdit::Value() const
{
    // Text that cannot be read yields the minimum, whereas an empty text yields 0 through
    // FloatEditNumberText.
    return StrToFloatDef(FloatEditNumberText(), m_minValue);
}

void TFloatEdit::SetValue(double value)
{
    if (HasRange()) value = qBound(m_minValue, value, m_maxValue);
    // The exact comparison of doubles works for clamped values because qBound returns m_minValue
    // itself for anything below it.
    if (HasRange() && value == m_minValue && !m_minValueText.isEmpty())
        setText(m_minValueText);
    else
        setText(FloatToStr(value));
    end(false);
}

bool TFloatEdit::IsValueValid() const
{
    // Without a range every text counts as valid, even an empty one. With a range an empty text is
    // invalid although Value() reads it as 0, and both bounds belong to the range.
    if (!HasRange()) return true;
    if (text().isEmpty()) return false;
    double value = 0;
    return TryStrToFloat(FloatEditNumberText(), value) && value >= m_minValue &&
           value <= m_maxValue;
}

void TFloatEdit::Paste()
{
    const QString clip = QApplication::clipboard()->text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    // The limit of 32 is an early way out: the result would contain the whole clipboard text, and
    // more than 19 characters are refused anyway.
    if (clip.size() > 32 || isReadOnly() ||
        !CanInsertText(text(), start, length, clip, LocaleDecimalSeparator())) {
        BeepOnce();
        return;
    }
    QLineEdit::paste();
}

void TFloatEdit::keyPressEvent(QKeyEvent *event)
{
    // Paste must be caught first, since the branch for short cuts below would hand it to QLineEdit
    // without a check.
    if (event->matches(QKeySequence::Paste)) {
        RunGuarded([this] { Paste(); });
        return;
    }
    const QChar ch = EventChar(event);
    // Keys without a character, control characters (Backspace, Esc, copy, cut, Enter) and
    // short cuts pass to the edit.
    if (ch.isNull() || ch.unicode() < 32 || ch.unicode() == 127 ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar sep = LocaleDecimalSeparator();
    QChar typed = ch;
    // Comma and point both stand for the locale's separator, so where that is a comma, typing
    // "1.5" enters "1,5".
    if (ch == QLatin1Char(',') || ch == QLatin1Char('.')) typed = sep;
    const bool candidate = typed == QLatin1Char('+') || typed == QLatin1Char('-') || typed == sep ||
                           (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'));
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    if (!candidate || isReadOnly() || !CanInsertText(text(), start, length, typed, sep)) {
        BeepOnce();
        return;
    }
    // Within a range a number that has already grown past its bound cannot come back into it
    // by typing more digits.
    if (HasRange()) {
        // With 10..99, "1" is let through because it can still grow to 15, but "100" is refused. A
        // negative number below the minimum is refused likewise, and zero passes, so "-" (read as
        // "-0") can be typed.
        QString probe = TextAfterInsert(text(), start, length, typed);
        if (probe.endsWith(sep) || probe.endsWith(QLatin1Char('+')) ||
            probe.endsWith(QLatin1Char('-')))
            probe += QLatin1Char('0');
        double value = 0;
        if (ReadsAsFloat(probe, sep, value) &&
            ((value > 0 && value > m_maxValue) || (value < 0 && value < m_minValue))) {
            BeepOnce();
            return;
        }
    }
    // Inserts the translated character instead of forwarding the event, which would still carry
    // the comma or point as typed.
    insert(typed);
}

// ---- TTimerButton ------------------------------------------------------------------------------

TTimerButton::TTimerButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void TTimerButton::Tick()
{
    if (!m_timer) return;
    // The first tick comes after kFirstDelay; from then on the shorter interval applies.
    m_timer->setInterval(kRepeatDelay);
    // Dragging the mouse off the held button lifts it while the timer runs on, so repeating pauses
    // and resumes when the pointer returns.
    if (!isDown()) return;
    // When RunGuarded reports failure the repeat ends, so a failing handler is not called again
    // every 100 ms.
    if (!RunGuarded([this] { emit clicked(); })) m_timer->stop();
}

void TTimerButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    // The delay is set at each press because Tick left the shorter one behind. A button held for
    // 650 ms clicks at 400, 500 and 600 ms and once more on release, four times in all.
    m_timer->setInterval(kFirstDelay);
    m_timer->start();
}

void TTimerButton::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event);
    if (m_timer) m_timer->stop();
}

// ---- TBackForth --------------------------------------------------------------------------------

TBackForth::TBackForth(QWidget *parent)
    : QWidget(parent), m_up(new TTimerButton(this)), m_down(new TTimerButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    setMinimumWidth(15);
    resize(20, 25);
    // The pressed signal comes before the first click, so the owner already has the focus when its
    // value is stepped.
    connect(m_up, &QAbstractButton::pressed, this, [this] { TakeFocusForParent(); });
    connect(m_down, &QAbstractButton::pressed, this, [this] { TakeFocusForParent(); });
    connect(m_up, &QAbstractButton::clicked, this, [this] {
        if (OnUp) OnUp();
    });
    connect(m_down, &QAbstractButton::clicked, this, [this] {
        if (OnDown) OnDown();
    });
}

TToolUpDown::TToolUpDown(QWidget *parent) : TBackForth(parent)
{
    // The tool bar's background shows under the buttons.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TBackForth::TakeFocusForParent()
{
    QWidget *owner = parentWidget();
    // The buttons take no focus themselves, so it goes to the parent if that accepts Tab focus.
    // The mouse reason matters: TIntEdit::focusInEvent selects the whole text for other reasons.
    if (owner && (owner->focusPolicy() & Qt::TabFocus) && owner->isEnabled() &&
        owner->isVisible() && !owner->hasFocus())
        owner->setFocus(Qt::MouseFocusReason);
}

void TBackForth::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // Measured from the bottom, so an odd height leaves its spare row in the middle: at height 25
    // the buttons take rows 0 to 11 and 13 to 24.
    m_down->setGeometry(0, height() - half, width(), half);
}

// ---- TIntEdit ----------------------------------------------------------------------------------

TIntEdit::TIntEdit(QWidget *parent) : QLineEdit(parent), m_buttons(new TBackForth(this))
{
    m_buttons->setCursor(Qt::ArrowCursor);
    m_buttons->OnUp = [this] { StepUp(); };
    m_buttons->OnDown = [this] { StepDown(); };
    SetKind(0);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // A text change made inside OnChange does not start a second round of CheckText.
        if (m_changing) return;
        RunGuarded([this] { CheckText(); });
    });
    PlaceButtons();
}

void TIntEdit::CheckText()
{
    m_changing = true;
    // Clears the flag also when OnChange throws; otherwise SetValue would stay blocked from then
    // on.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_changing};
    // An unacceptable text is only signalled, not taken back, and a hidden edit stays silent.
    if (!IsIntTextAcceptable(text(), m_minValue, m_maxValue) && isVisible()) BeepOnce();
    if (OnChange) OnChange();
}

void TIntEdit::SetRange(int minValue, int maxValue)
{
    // The present text is not touched; it is fitted to the new range by the next SetValue or when
    // the focus leaves.
    m_minValue = minValue;
    m_maxValue = maxValue;
}

void TIntEdit::SetKind(int kind)
{
    // Only kind 1 switches typing on; the other kinds leave m_manualInput as it is, and the
    // default case leaves the range as it is too.
    m_kind = kind;
    switch (kind) {
        case 1:
            setMaxLength(4);
            SetRange(1, 9999);
            m_manualInput = true;
            break;
        case 2:
            setMaxLength(2);
            SetRange(0, 23);
            break;
        case 3:
            setMaxLength(2);
            SetRange(0, 59);
            break;
        default:
            setMaxLength(11); // the largest 32-bit integer with its sign
            break;
    }
}

int TIntEdit::Value() const
{
    // The min-value text and an empty text do not read as numbers and so give the minimum. The
    // result is not clamped here.
    return StrToIntDef(text(), m_minValue);
}

void TIntEdit::SetValue(int value)
{
    // A handler of OnChange cannot set this edit's value: the call returns without effect until
    // the handler is done.
    if (m_changing) return;
    setText(IntEditText(value, m_minValue, m_maxValue, m_minValueText, m_zeroPadding, maxLength()));
    end(false);
}

void TIntEdit::SetReadOnly(bool value)
{
    setReadOnly(value);
    m_buttons->setVisible(!value);
    // The right text margin depends on whether the buttons show, so it must be worked out after
    // their visibility changes.
    PlaceButtons();
}

void TIntEdit::StepUp()
{
    if (isReadOnly()) {
        BeepOnce();
        return;
    }
    // SetValue clamps the sum, so stepping up from 59 in a range of 0..59 stays at 59 and does not
    // wrap round.
    SetValue(Value() + m_increment);
    end(false);
}

void TIntEdit::StepDown()
{
    if (isReadOnly()) {
        BeepOnce();
        return;
    }
    SetValue(Value() - m_increment);
    end(false);
}

void TIntEdit::Paste()
{
    const QString clip = QApplication::clipboard()->text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    // The whole resulting text is judged: in 0..23, pasting "5" after "1" gives 15 and is taken,
    // while "25" would give 125 and is refused. An empty clipboard beeps.
    if (!m_manualInput || isReadOnly() || clip.isEmpty() ||
        !IsIntTextAcceptable(TextAfterInsert(text(), start, length, clip), m_minValue,
                             m_maxValue)) {
        BeepOnce();
        return;
    }
    QLineEdit::paste();
}

void TIntEdit::Cut()
{
    // The remaining text is not tested beforehand; CheckText beeps afterwards if it is not
    // acceptable.
    if (m_manualInput && !isReadOnly()) QLineEdit::cut();
}

void TIntEdit::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        if (event->matches(QKeySequence::Paste)) return Paste();
        if (event->matches(QKeySequence::Cut)) return Cut();
        switch (event->key()) {
            case Qt::Key_Up:
                return StepUp();
            case Qt::Key_Down:
                return StepDown();
            case Qt::Key_Delete:
                // With manual input the key goes on to the check of the resulting text below;
                // without it Delete resets the edit to its minimum.
                if (m_manualInput) break;
                SetValue(m_minValue);
                return;
            default:
                break;
        }
        QChar ch = EventChar(event);
        // Taken from the key code, so that the tests below do not depend on the text the event
        // carries for Backspace.
        if (event->key() == Qt::Key_Backspace) ch = QLatin1Char('\b');
        if (event->key() == Qt::Key_Delete) {
            // Delete removes the selection or the character after the caret.
            const int start = hasSelectedText() ? selectionStart() : cursorPosition();
            // At the end of the text the length of 1 is clamped to 0 by TextAfterInsert, so the
            // unchanged text is what gets judged.
            const int length = hasSelectedText() ? int(selectedText().size()) : 1;
            if (IsIntTextAcceptable(TextAfterInsert(text(), start, length, QString()), m_minValue,
                                    m_maxValue))
                QLineEdit::keyPressEvent(event);
            else
                BeepOnce();
            return;
        }
        if (ch.isNull() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
            (ch.unicode() < 32 && ch.unicode() != '\b' && ch.unicode() != '\r')) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const QChar sep = LocaleDecimalSeparator();
        // Enter always ends up in this branch, because the filter refuses it, and is then passed
        // on so that QLineEdit can handle it.
        if (!IsIntEditCharValid(ch, m_manualInput, sep) || isReadOnly()) {
            if (ch.unicode() == 27)
                QLineEdit::keyPressEvent(event);
            else if (ch.unicode() == '\r')
                QLineEdit::keyPressEvent(event);
            else
                BeepOnce();
            return;
        }
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        const int length = hasSelectedText() ? int(selectedText().size()) : 0;
        const QString result = ch.unicode() == '\b'
                                   ? TextAfterBackspace(text(), cursorPosition(), start, length)
                                   : TextAfterInsert(text(), start, length, ch);
        // Backspace may empty the edit even with a range in force, so that a new number can be
        // typed; Value() then reads the minimum.
        if (!result.isEmpty() && !IsIntTextAcceptable(result, m_minValue, m_maxValue)) {
            BeepOnce();
            return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void TIntEdit::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() != Qt::NoModifier) {
        QLineEdit::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    RunGuarded([&] {
        // One event is one step however large its delta, and a purely horizontal movement steps
        // nothing.
        if (delta > 0)
            StepUp();
        else if (delta < 0)
            StepDown();
    });
    // Accepted in every case, so the wheel does not also scroll a surrounding area.
    event->accept();
}

void TIntEdit::PlaceButtons()
{
    const int pairWidth = 16;
    m_buttons->setGeometry(width() - pairWidth - 2, 1, pairWidth, qMax(2, height() - 2));
    // isVisibleTo answers for the time when the edit itself is shown, so the margin is right even
    // before that. At width 40 the buttons start at 22 and the text keeps 18 pixels free.
    setTextMargins(2, hasFrame() ? 0 : 3, m_buttons->isVisibleTo(this) ? pairWidth + 2 : 0, 0);
}

void TIntEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

void TIntEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason) selectAll();
}

void TIntEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving shows the value as the edit keeps it: clamped, padded, or the min-value text.
    RunGuarded([this] {
        const int value = Value();
        // Text that is already right is left alone, which keeps the caret and the undo history. In
        // a padded minutes field "7" differs from "07" and is rewritten.
        if (IntEditText(value, m_minValue, m_maxValue, m_minValueText, m_zeroPadding,
                        maxLength()) != text())
            SetValue(value);
    });
}

// ---- TTimeEdit ---------------------------------------------------------------------------------

TTimeEdit::TTimeEdit(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    const int kinds[3] = {2, 3, 3};
    int left = frameWidth();
    int height = 0;
    for (int i = 0; i < 3; ++i) {
        auto *edit = new TIntEdit(this);
        // The frame goes before sizeHint is asked, since the hint includes it; the outer box draws
        // the only border.
        edit->setFrame(false);
        edit->SetKind(kinds[i]);
        edit->SetZeroPadding(true);
        edit->resize(40, edit->sizeHint().height());
        edit->move(left, frameWidth());
        left += edit->width();
        height = edit->height();
        m_edits[i] = edit;
    }
    m_edits[0]->setObjectName(QStringLiteral("Hours"));
    m_edits[1]->setObjectName(QStringLiteral("Minutes"));
    m_edits[2]->setObjectName(QStringLiteral("Seconds"));
    // With a frame of 1 the edits start at 1, 41 and 81, and the total width is 122.
    setFixedSize(left + frameWidth(), height + 2 * frameWidth());
    SetTime(0);
}

TDateTime TTimeEdit::GetTime() const
{
    TDateTime time = 0;
    TryEncodeTime(m_edits[0]->Value(), m_edits[1]->Value(), m_edits[2]->Value(), 0, time);
    return time;
}

void TTimeEdit::SetTime(TDateTime time)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    // The milliseconds are decoded but not kept, so 10:20:30.900 comes back from GetTime as
    // 10:20:30.
    DecodeTime(time, hour, minute, second, msec);
    m_edits[0]->SetValue(hour);
    m_edits[1]->SetValue(minute);
    m_edits[2]->SetValue(second);
}
