#pragma once
// TGraphClip: a selection on a picture control. The left button drags a rubber band; on release
// a selection larger than 4 by 4 pixels stays, shown with a running dashed border, and can be
// copied. The band holds only its state: the owning control draws it in its paint event.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>

class QMouseEvent;
class QPainter;
class QWidget;

class TGraphClip : public QObject {
public:
    explicit TGraphClip(QWidget *control);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    /// The picture selected from; a null image makes the band unready.
    std::function<QImage()> Picture;
    /// In clip mode the selection is limited to the control and captured from what it shows
    /// (a centred or stretched picture); else it is limited to and taken from the picture.
    bool ClipMode() const { return m_clipMode; }
    void SetClipMode(bool value);

    /// Enabled, with a control and a picture that is not empty.
    bool IsReady() const;
    /// A band is being dragged or a selection is shown.
    bool Active() const { return m_active; }
    bool Dragging() const { return m_dragging; }
    /// Left, top, right and bottom of the band (right and bottom exclusive once finished).
    QRect Rect() const { return QRect(QPoint(m_left, m_top), QPoint(m_right - 1, m_bottom - 1)); }
    /// 0, 2 or 4: where the dashes of the border start.
    int Phase() const { return m_phase; }

    void MousePress(QMouseEvent *event);
    void MouseMove(QMouseEvent *event);
    void MouseRelease(QMouseEvent *event);
    /// Ends a drag; a kept selection starts its running border.
    void Finish(bool cancelled);
    /// Drops the band or the selection.
    void Hide();
    /// The whole picture (in clip mode the whole control) becomes the selection.
    void SelectAll();
    /// One step of the running border.
    void Tick();

    bool HasSelection() const { return m_active && !m_dragging && IsValid(); }
    bool IsWhole() const;
    bool IsPart() const { return HasSelection() && !IsWhole(); }
    /// The selected part of the picture (null without a selection).
    QImage Capture() const;
    /// Copies the selection to the clipboard as a picture; the band is hidden first.
    void CopyToClipboard();

    /// Draws the band or the selection's border; the owner calls it from its paint event.
    void Paint(QPainter &painter) const;

private:
    bool IsValid() const;
    void Normalize();
    QSize Limits() const;

    QWidget *m_control;
    QTimer m_timer;
    bool m_enabled = true;
    bool m_clipMode = false;
    bool m_active = false;
    bool m_dragging = false;
    int m_phase = 0;
    int m_left = 0;
    int m_top = 0;
    int m_right = 0;
    int m_bottom = 0;
};
