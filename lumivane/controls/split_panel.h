#pragma once
// TSplitPan: a panel holding two panes separated by a divider bar that the user drags. The
// divider position is kept as a balance: the share of the free length (the inner length less the
// bar's thickness) given to the first pane, in 1/10000. The panel splits side by side
// (orVertical, an upright bar) or one above the other (orHorizontal), can show one pane only,
// swap its panes and step the divider in small animated moves.

#include "lumivane/foundation/kestromtyp.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class TSplitPan;

/// The divider bar of a split panel: paints itself and starts the drag.
class TBalancer : public QWidget {
public:
    explicit TBalancer(TSplitPan *panel);
    static constexpr int kThickness = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TSplitPan *m_panel;
};

/// The ghost of the bar while it is dragged: follows the mouse along the split direction, held
/// inside the panel; Esc held down when the button is released cancels the move.
class TSplitGlyph : public QWidget {
public:
    explicit TSplitGlyph(TSplitPan *panel);
    bool Dragging() const { return m_dragging; }
    /// Starts a drag at the bar's bounds; the mouse is grabbed until the button is released.
    void StartDrag(const QRect &barBounds, bool upright, const QPoint &globalPress);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void MoveTo(const QPoint &global);
    void EndDrag(bool cancelled);

    TSplitPan *m_panel;
    bool m_dragging = false;
    bool m_upright = true;
    bool m_escapeDown = false;
    int m_fixed = 0;      // the coordinate that stays: top of an upright bar, left of a lying one
    int m_grabOffset = 0; // from the press point to the ghost's moving edge
};

class TSplitPan : public QWidget {
public:
    explicit TSplitPan(QWidget *parent = nullptr);
    ~TSplitPan() override;

    static constexpr int kMinBalance = 20;
    static constexpr int kMaxBalance = 9980;

    /// The balance of the actual layout (may lie outside 20..9980 after a resize); the stored
    /// one while the panel has no room.
    int Balance() const;
    /// Clamps to 20..9980, stores and applies it.
    void SetBalance(int value);
    /// A balance above 9980 becomes 9780, one below 20 becomes 20.
    void FixBalance();
    void FixHorizontalBalance();
    /// With both panes shown: moves the divider 200 units towards the first pane (backwards) or
    /// the second, in ten animated steps where the machine can afford it.
    void StepBalance(bool backwards);

    TOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TOrientation value);
    void ToggleOrientation();
    /// The caption of the command that switches to the other orientation: lexicon 210
    /// ("Vertical") while horizontal, 211 ("Horizontal") while vertical.
    QString GetOrientationCaption() const;

    TSplitPanels Windows() const { return m_windows; }
    void SetWindows(TSplitPanels value);

    QWidget *FirstControl() const { return m_controls[0]; }
    QWidget *SecondControl() const { return m_controls[1]; }
    /// Refuses (silently) the panel itself, its parent and a control that already is a pane.
    void SetFirstControl(QWidget *control) { SetControl(0, control); }
    void SetSecondControl(QWidget *control) { SetControl(1, control); }
    void SwapControls();
    /// True while the bar is dragged.
    bool GetGlyphState() const;

    bool FullRepaint() const { return m_fullRepaint; }
    void SetFullRepaint(bool value) { m_fullRepaint = value; }

    TBalancer *Balancer() const { return m_balancer; }
    TSplitGlyph *Glyph() const { return m_glyph; }

    /// After every application of the balance.
    std::function<void(TSplitPan *)> OnChange;
    /// After the orientation or the shown panes changed.
    std::function<void(TSplitPan *)> OnNewLayout;

    /// Ends a drag of the ghost at coordinate (its left when upright, else its top): the
    /// balance follows. Nothing when the free extent is 0.
    void GlyphMoved(int coordinate);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetControl(int index, QWidget *control);
    void Relayout();
    void ApplyBalance();
    QRect InnerRect() const;
    int InnerStart() const;
    int InnerExtent() const;

    TBalancer *m_balancer;
    TSplitGlyph *m_glyph;
    QPointer<QWidget> m_controls[2];
    int m_balance = 5000;
    TOrientation m_orientation = orVertical;
    TSplitPanels m_windows = spBoth;
    bool m_fullRepaint = false;
    int m_firstExtent = 0;
};
