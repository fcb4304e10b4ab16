#pragma once
// Stateless routines that forms, views and dialogs call on their controls: focus and keys,
// one visible step of font zoom, the state of edit boxes for the Cut, Copy, Paste, Clear and
// Select All commands, read-only handling, text shortened with an ellipsis, the indicator
// panel and long hints. Every routine takes null without failing.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QAbstractButton;
class QPainter;
class QWidget;

// ---- Focus and keys

/// The control has the focus, or is the focus widget of its window.
bool IsControlFocused(const QWidget *control);
/// Gives the focus to the first control inside the control that takes it by tab.
void SelectFirstControl(QWidget *control);
/// Moves the focus from the control to the next (or previous) control of its window;
/// with checkTabStop only to controls that take the focus by tab.
void FocusNextControl(QWidget *control, bool forward, bool checkTabStop);
/// A key press and release of the key (Qt::Key) on the control.
void SendKeyStroke(QWidget *control, int key, Qt::KeyboardModifiers modifiers = {});
/// Ctrl+A through the control's own key handling.
void SimulateSelectAll(QWidget *control);
/// A visible and enabled button takes the focus and is clicked; true when it was clicked.
bool ClickButton(QAbstractButton *button);

// ---- Fonts: one visible step (the measure is the font's widest character on the screen)

int GetFontMaxCharWidth(const QFont &font);
QSize GetTextExtentInFont(const QFont &font, const QString &text);
/// Only while the widest character is below a tenth of the screen width: the size grows a
/// point (or a pixel, for a font sized in pixels) at a time until the widest character is
/// wider, at most 50 tries; true when the font changed.
bool EnlargeFont(QFont &font);
/// Only above size 8: the size shrinks one at a time until the widest character is
/// narrower, at most 50 tries; true when the font changed.
bool ShrinkFont(QFont &font);
/// The same on the control's own font.
bool EnlargeControlFont(QWidget *control);
bool ShrinkControlFont(QWidget *control);

// ---- Edit boxes (line edits and text edits; any other control gives false or "")

QString GetEditText(const QWidget *edit);
bool EditHasText(const QWidget *edit);
bool EditHasSelection(const QWidget *edit);
/// Drops the selection, keeping the cursor where it is.
void ClearEditSelection(QWidget *edit);
/// A selection exists and the edit is not read-only.
bool CanCutEdit(const QWidget *edit);
/// The edit is not read-only and the clipboard holds text.
bool CanPasteEdit(const QWidget *edit);
/// The edit has text and is not read-only.
bool CanClearEdit(const QWidget *edit);
/// The text is not empty and all of it is selected.
bool IsAllTextSelected(const QWidget *edit);
/// The edit has text and not all of it is selected.
bool CanSelectAll(const QWidget *edit);

// ---- Read-only state

/// True for null; a control with a read-only setting (its published ReadOnly, else its
/// "readOnly" property) gives it; any other control is read-only when disabled.
bool IsControlReadOnly(const QWidget *control);
/// Sets that setting, or else enables or disables the control.
void SetControlReadOnly(QWidget *control, bool value);

// ---- Text

/// The text with an ellipsis so that it fits the width in the font: a path keeps its end,
/// any other text its start.
QString ShortenTextToWidth(const QString &text, int width, const QFont &font);
/// Navy with the text white, one line, centred both ways, the left edge inset 2 pixels; the
/// painter's pen and brush are restored.
void DrawIndicatorPanel(QPainter &painter, const QRect &rect, const QString &text);
/// One line, vertically centred, shortened with an ellipsis; inset 2 pixels on both sides,
/// or with leaveScrollBar 2 on the left and the width of a vertical scroll bar on the right.
void DrawEllipsisText(QPainter &painter, const QRect &rect, const QString &text,
                      bool leaveScrollBar);
/// Sets the tool tip; a text of 65 characters or more is wrapped into lines of at most 64,
/// broken at blanks, hyphens and tabs.
void SetControlHint(QWidget *control, const QString &text);
/// The wrapping SetControlHint does.
QString WrapHintText(const QString &text);
