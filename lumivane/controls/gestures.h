#pragma once
// Mouse gestures: while the right mouse button is held, the user draws a stroke (right, left,
// down, up) or turns the wheel; a stroke registered for the window under the mouse posts the
// command message (wmCommand) to its target instead of opening the context menu. One manager
// for the program watches the mouse through an application event filter.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QContextMenuEvent;
class QWidget;

/// Modifier bits of a gesture.
inline constexpr int kGestureShift = 1;
inline constexpr int kGestureAlt = 2;
inline constexpr int kGestureCtrl = 4;

/// One registered gesture.
struct TGesture {
    QString Stroke;
    QPointer<QWidget> OwnerForm;
    QPointer<QWidget> Target; // receives the command message
    QPointer<QWidget> Source; // the stroke is drawn over it or a window inside it
    int Command = 0;
    int Modifiers = 0;
};

class TGestureManager : public QObject {
public:
    /// The distance in pixels a move must pass to count as a direction.
    static constexpr int kStep = 3;

    TGestureManager();
    ~TGestureManager() override;

    /// Registers a stroke for the form (owner, source and target). Lower-case "a", "c" and "s"
    /// add Alt, Ctrl and Shift; the rest must be letters of D, L, M, R, U and W. False for an
    /// invalid stroke or no form; a duplicate is not added again (true).
    bool AddGesture(const QString &stroke, QWidget *form, int command);
    /// The same with the control as source and target; the form only owns the gesture.
    bool AddGestureFor(const QString &stroke, QWidget *form, int command, QWidget *control);
    /// Removes every gesture the form owns.
    void RemoveForm(QWidget *form);

    const std::vector<TGesture> &Gestures() const { return m_gestures; }
    /// The stroke being drawn ("#" once a wheel gesture used it up).
    QString Stroke() const { return m_stroke; }
    bool Tracking() const { return m_tracking; }

    /// Searches a gesture for the stroke from the window up through its parents; a match posts
    /// the command to its target and answers true.
    bool Match(const QString &stroke, QWidget *window, int modifiers);

    /// Splits a stroke into its direction letters and modifier bits; false when invalid.
    static bool ParseStroke(const QString &stroke, QString &letters, int &modifiers);
    /// The direction letter of a move ("" for none): right or left for more than the step
    /// across and less than twice the step up or down; else down or up for more than the step
    /// up or down and at most the step across.
    static QString DirectionOf(int dx, int dy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Add(const QString &stroke, QWidget *form, int command, QWidget *control);
    void ReleaseHeldMenu(bool send);

    std::vector<TGesture> m_gestures;
    bool m_matching = false;
    bool m_tracking = false;
    bool m_sendingMenu = false;
    int m_modifiers = 0;
    QPoint m_lastPoint;
    QString m_stroke;
    QPointer<QWidget> m_startWindow;
    // The context menu Qt raised on the right press, held until the button goes up.
    QPointer<QWidget> m_menuWidget;
    std::unique_ptr<QContextMenuEvent> m_heldMenu;
};

/// The program's gesture manager, made on first use, installed on the application and freed
/// when the program ends.
TGestureManager *GetGestureManager();
