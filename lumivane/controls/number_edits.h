#pragma once
// Number entry controls: the float edit that takes only text reading as a number within its
// range, the integer spin edit with its up/down pair, the button that repeats its click while
// held, and the time edit of three two-digit fields. The rules that decide which text an edit
// takes are plain functions.

#include "platform/rtl/datetime.h"

#include <QFrame>
#include <QLineEdit>
#include <QToolButton>

#include <functional>

class QTimer;

// ---- Accept rules ------------------------------------------------------------------------------

/// The text after typing or pasting inserted at the caret: the selection (start, length) is
/// replaced by inserted.
QString TextAfterInsert(const QString &text, int selStart, int selLength, const QString &inserted);
/// The text after Backspace: the selection removed, or the character before the caret when
/// nothing is selected.
QString TextAfterBackspace(const QString &text, int cursor, int selStart, int selLength);
/// Whether the float edit takes result: empty, or at most 19 characters reading as a float (a
/// trailing sign or decimal separator read with a "0" after it).
bool IsFloatTextAcceptable(const QString &result, QChar decimalSeparator);
/// Whether the float edit takes inserted typed over the selection of text.
bool CanInsertText(const QString &text, int selStart, int selLength, const QString &inserted,
                   QChar decimalSeparator);
/// Whether the integer edit takes text: with a range (min < max) a number within it, without
/// one an empty text or a number.
bool IsIntTextAcceptable(const QString &text, int minValue, int maxValue);
/// The text the integer edit shows for value: clamped to a range in force, the min-value text
/// for the minimum when there is one, zero-padded to maxLength when asked.
QString IntEditText(int value, int minValue, int maxValue, const QString &minValueText,
                    bool zeroPadding, int maxLength);
/// Whether the integer edit lets character through its key filter (Enter never; without
/// manual input no printable character and no Backspace).
bool IsIntEditCharValid(QChar ch, bool manualInput, QChar decimalSeparator);

// ---- Float edit --------------------------------------------------------------------------------

/// An edit that accepts only text that reads as a floating-point number within MinValue ..
/// MaxValue (a range is in force when MinValue < MaxValue).
class TFloatEdit : public QLineEdit {
public:
    explicit TFloatEdit(QWidget *parent = nullptr);

    double MinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = value; }
    double MaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = value; }
    /// Shown instead of the number when the value is MinValue.
    QString MinValueText() const { return m_minValueText; }
    void SetMinValueText(const QString &text) { m_minValueText = text; }
    bool HasRange() const { return m_minValue < m_maxValue; }

    double Value() const;
    void SetValue(double value);
    bool IsValueValid() const;
    /// The text as a number reads it: "0" for an empty text, MinValue for the min-value text.
    QString FloatEditNumberText() const;
    /// Pastes the clipboard text when the edit takes it, else beeps.
    void Paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    double m_minValue = 0;
    double m_maxValue = 0;
    QString m_minValueText;
};

// ---- Repeating button and up/down pair ---------------------------------------------------------

/// A flat button that repeats its click while held: first 400 ms after the press, then every
/// 100 ms.
class TTimerButton : public QToolButton {
public:
    explicit TTimerButton(QWidget *parent = nullptr);
    static constexpr int kFirstDelay = 400;
    static constexpr int kRepeatDelay = 100;
    /// The repeat timer (made on the first press).
    QTimer *RepeatTimer() const { return m_timer; }
    /// One tick of the repeat timer.
    void Tick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTimer *m_timer = nullptr;
};

/// Two repeating buttons, up over down, each half the height.
class TBackForth : public QWidget {
public:
    explicit TBackForth(QWidget *parent = nullptr);
    TTimerButton *UpButton() const { return m_up; }
    TTimerButton *DownButton() const { return m_down; }
    std::function<void()> OnUp;
    std::function<void()> OnDown;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void TakeFocusForParent();
    TTimerButton *m_up;
    TTimerButton *m_down;
};

/// The up/down pair drawn as part of a tool bar: flat buttons on the bar's background.
class TToolUpDown : public TBackForth {
public:
    explicit TToolUpDown(QWidget *parent = nullptr);
};

// ---- Integer edit ------------------------------------------------------------------------------

/// An integer spin edit: up/down pair, Up/Down keys and the wheel step it; typing only with
/// ManualInput.
class TIntEdit : public QLineEdit {
public:
    explicit TIntEdit(QWidget *parent = nullptr);

    int MinValue() const { return m_minValue; }
    void SetMinValue(int value) { m_minValue = value; }
    int MaxValue() const { return m_maxValue; }
    void SetMaxValue(int value) { m_maxValue = value; }
    void SetRange(int minValue, int maxValue);
    bool HasRange() const { return m_minValue < m_maxValue; }
    int Increment() const { return m_increment; }
    void SetIncrement(int value) { m_increment = value; }
    bool ManualInput() const { return m_manualInput; }
    void SetManualInput(bool value) { m_manualInput = value; }
    QString MinValueText() const { return m_minValueText; }
    void SetMinValueText(const QString &text) { m_minValueText = text; }
    bool ZeroPadding() const { return m_zeroPadding; }
    void SetZeroPadding(bool value) { m_zeroPadding = value; }
    /// 0 plain (11 characters), 1 year (1..9999, typed), 2 hours (0..23), 3 minutes (0..59).
    void SetKind(int kind);
    int Kind() const { return m_kind; }

    int Value() const;
    void SetValue(int value);
    void SetReadOnly(bool value);
    void StepUp();
    void StepDown();
    TBackForth *Buttons() const { return m_buttons; }
    /// Runs after every accepted change of the text.
    std::function<void()> OnChange;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void PlaceButtons();
    void CheckText();
    void Paste();
    void Cut();

    int m_minValue = 0;
    int m_maxValue = 0;
    int m_increment = 1;
    bool m_manualInput = false;
    bool m_zeroPadding = false;
    int m_kind = 0;
    bool m_changing = false;
    QString m_minValueText;
    TBackForth *m_buttons;
};

// ---- Time edit ---------------------------------------------------------------------------------

/// Hours, minutes and seconds in three two-digit integer edits side by side.
class TTimeEdit : public QFrame {
public:
    explicit TTimeEdit(QWidget *parent = nullptr);
    /// The time of day of the three edits (milliseconds 0).
    TDateTime GetTime() const;
    void SetTime(TDateTime time);
    TIntEdit *Hours() const { return m_edits[0]; }
    TIntEdit *Minutes() const { return m_edits[1]; }
    TIntEdit *Seconds() const { return m_edits[2]; }

private:
    TIntEdit *m_edits[3];
};
