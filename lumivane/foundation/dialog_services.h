#pragma once
// Services of the control kit, the common dialogs and the print preview that the foundation and
// the model call. The dialogs themselves belong to a later layer of the program: here each
// service is an interface or a slot that the program fills at start-up. Callers go through the
// free functions below, which test the slot and fall back to a documented default. Plain Qt
// ones for the message dialog, error box, beep and modal waits come from
// InstallWidgetServices (foundation_gui/plain_dialogs.h), so a message is visible before the real one exists.

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class QPainter;
class QThread;
class TForm;
class TObject;
class TGraphic;
class TPicture;
class QPixmap;
class QPoint;
class QWidget;

// ---- Message dialog --------------------------------------------------------------------------

/// Modal results of the message dialog's three buttons.
inline constexpr int kPromptYes = 6;   // btnDoIt
inline constexpr int kPromptNo = 7;    // btnNo
inline constexpr int kPromptThird = 2; // btnUnaware

/// The message and question dialog as the message service drives it. Kinds 0 to 7 choose the
/// icon and the visible controls: 0 information; 1 Yes/No question; 2 error; 3 information with
/// the suppress box; 4 choice from a radio list with Yes, No and the suppress box; 5 error
/// without print button and with help disabled; 6 Yes/No question with the suppress box;
/// 7 question with Yes, No and a third button; other values the warning icon. No is always there.
class IPromptDialog {
public:
    virtual ~IPromptDialog() = default;

    virtual void SetCaption(const QString &caption) = 0;     // form caption
    virtual void SetRemark(const QString &text) = 0;         // label RemarkBox
    virtual void SetDetail(const QString &text) = 0;         // memo DetailBox
    virtual void SetListCaption(const QString &caption) = 0; // radio group List
    virtual void SetListItems(const QStringList &items) = 0;
    virtual void SetListItemIndex(int index) = 0;
    virtual int ListItemIndex() const = 0;
    virtual void SetSuppressCaption(const QString &caption) = 0; // check box Suppress
    virtual void SetSuppressChecked(bool checked) = 0;
    virtual bool SuppressChecked() const = 0;
    virtual void SetHelpContext(int context) = 0;
    virtual void SetKind(int kind) = 0;
    /// Shows the dialog modally; returns kPromptYes, kPromptNo, kPromptThird or 0 when closed
    /// otherwise.
    virtual int ShowModal() = 0;
};

// ---- Wait dialog -----------------------------------------------------------------------------

/// Common animation kinds of the wait dialog.
inline constexpr int kAnimationFindFolder = 1;
inline constexpr int kAnimationCopyFile = 5;
inline constexpr int kAnimationDeleteFile = 8;

/// The progress dialog of long operations, as the iterators and worker threads drive it.
class IWaitDialog {
public:
    virtual ~IWaitDialog() = default;

    virtual void SetCaption(const QString &caption) = 0;
    /// Sets the animation kind, keeping whether the animation runs.
    virtual void SetAnimation(int kind) = 0;
    /// First and second info lines, shortened with an ellipsis to the frame.
    virtual void SetInfo1(const QString &text) = 0;
    virtual void SetInfo2(const QString &text) = 0;
    /// Maximum of the progress bar; above 0 also switches to the copy animation, else to the
    /// find-folder animation.
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    /// Stops the elapsed-time timer and the animation.
    virtual void Stop() = 0;
    /// Work run once when the modally shown dialog is first activated.
    virtual void SetWorkMethod(std::function<void()> work) = 0;
    /// Flag set to true when the user cancels (Cancel button or closing the window).
    virtual void SetCancelFlag(bool *flag) = 0;
    virtual int ShowModal() = 0;
    virtual void Show() = 0;
    virtual void Close() = 0;

    virtual int Progress() const = 0;
    virtual bool ProgressVisible() const = 0;
    /// Hides or shows the progress bar (the dialog is lower without it).
    virtual void SetProgressVisible(bool visible) = 0;
    /// While false, the first timer tick of a modal dialog brings it to the front.
    virtual void SetBroughtToFront(bool value) = 0;
    /// The worker thread the dialog waits for: closing the dialog asks the thread to stop and
    /// waits for it, serving the thread's calls to the main thread meanwhile; the thread's end
    /// event (TThreadEndedEvent) closes the dialog.
    virtual void SetThread(QThread *thread) = 0;
    /// Closes the dialog once the events queued before are handled.
    virtual void PostClose() = 0;
    virtual void Hide() = 0;
    /// The dialog frees itself when it closes (the caller has released it).
    virtual void SetFreeOnClose() = 0;
    /// The dialog's window object, the target of posted events.
    virtual QObject *Window() = 0;
};

// ---- Picture dialog of the record forms ------------------------------------------------------------

/// The picture dialog as the component helpers drive it.
class IPictureDialog {
public:
    virtual ~IPictureDialog() = default;

    /// Restricts the edited graphic to a bitmap.
    virtual void SetBitmapMode() = 0;
    /// Restricts the edited graphic to an icon.
    virtual void SetIconMode() = 0;
    /// Assigns graphic to the dialog's picture, switching to bitmap mode first for a bitmap.
    virtual void SetPicture(TGraphic *graphic) = 0;
    /// The picture holding the edited graphic.
    virtual TPicture *Picture() = 0;
    /// Runs the dialog modally; 1 when the user accepts.
    virtual int ShowModal() = 0;
};

// ---- Slots -----------------------------------------------------------------------------------

/// The slots the program fills at start-up. Every member may be empty.
struct TDialogServiceSlots {
    std::function<std::unique_ptr<IPromptDialog>()> CreatePromptDialog;
    std::function<std::unique_ptr<IWaitDialog>(QWidget *owner)> CreateWaitDialog;
    std::function<void()> CloseAllWaitDialogs;
    std::function<bool()> IsWaitDialogShown;
    std::function<void(const QString &target, const QString &arguments, const QString &name)>
        CreateDesktopShortcut;
    std::function<void(const QString &target, const QString &arguments, const QString &name)>
        CreateStartMenuShortcut;
    /// The error box of unhandled errors: caption and text.
    std::function<void(const QString &caption, const QString &text)> ShowErrorBox;
    /// The sound of a message that asks for attention.
    std::function<void()> Beep;
    /// Keeps the user out of the program's windows until the answer is freed (waits that
    /// process events meanwhile).
    std::function<std::shared_ptr<void>()> BeginModalWait;
    std::function<void()> HideSplash;
    std::function<void()> ShowSplash;
    std::function<bool(QString &text, const QString &caption)> InputPassword;
    std::function<void(QWidget *form, const QPoint &position)> PopupKeyboardMenu;
    std::function<void(QPixmap &glyph)> LoadOkGlyph;
    std::function<void(QPixmap &glyph)> LoadCancelGlyph;
    /// Ends a drag operation of the user interface that is still in progress.
    std::function<void()> EndDrag;
    std::function<void(QPainter &canvas, const QRect &rect, const QColor &rateColor, double part,
                       double whole, const QColor &baseColor, const QString &text, int inset)>
        DrawGaugeWithText;
    std::function<void(QPainter &canvas, const QRect &rect, const QColor &color, double value,
                       double maximum, int divisor, bool marker)>
        DrawHorzBar;
    std::function<void(QPainter &canvas, const QRect &rect, const QColor &color, double value,
                       double maximum, int divisor, bool marker)>
        DrawVertBar;
    std::function<void(QPainter &canvas, const QColor &rateColor, const QColor &baseColor,
                       double part, double whole)>
        DrawPieGauge;
    std::function<void(QPainter &canvas, const QRect &rect, const QColor &rateColor, double date1,
                       double date2, double rate, double scaleMin, double scaleMax,
                       const QColor &baseColor)>
        DrawSpanBar;
    /// The record forms' picture dialog, made with the active form (may be null) as owner.
    std::function<std::unique_ptr<IPictureDialog>(TForm *owner)> CreatePictureDialog;
    /// The property dialog over an object's published properties under the caption; true on
    /// OK, with the apply-to-all choice. Unset while the program has none.
    std::function<bool(const QString &caption, TObject *object, bool &applyToAll)>
        ShowPropertyDialog;
    /// The view settings dialog over a view adapter (its changes reach the adapter's owner
    /// through the adapter's notices); the bottom-bar choice is offered when asked. Unset while
    /// the program has none.
    std::function<bool(TObject *adapter, bool offerBottomBar)> EditViewSettingsDialog;
};

/// The program's slots.
TDialogServiceSlots &DialogServices();

/// Set by the Cancel button of a modal wait dialog with a work method and by the main window's
/// abort command; cleared when a wait dialog is created. Long walks stop when it is set.
extern bool WaitDialogCancelled;

/// The slot's dialog; null while the slot is empty.
std::unique_ptr<IPromptDialog> CreatePromptDialog();
/// The slot's wait dialog; null while the slot is empty.
std::unique_ptr<IWaitDialog> CreateWaitDialog(QWidget *owner);
/// Closes every open wait dialog, newest first; nothing while the slot is empty.
void CloseAllWaitDialogs();
/// True when a wait dialog is open; false while the slot is empty.
bool IsWaitDialogShown();
/// Creates a desktop (or start menu) shortcut; throws Exception while the slot is empty or
/// when the slot fails.
void CreateDesktopShortcut(const QString &target, const QString &arguments, const QString &name);
void CreateStartMenuShortcut(const QString &target, const QString &arguments, const QString &name);
/// Hide or show the start-up splash; nothing while the slot is empty.
void HideSplash();
void ShowSplash();
/// Asks for a password in a masked field; an empty caption means lexicon caption 20. False when
/// cancelled or while the slot is empty.
bool InputPassword(QString &text, const QString &caption);
