#pragma once
// A rebar: bands in rows, each band a grip and one control. A band keeps its width, a minimum
// and an ideal width, and whether it starts a new row (Break); the user drags a band by its
// grip to another place or row, or sideways to resize the band before it. A band narrower than
// its ideal width shows a chevron whose push the owner answers (usually with a menu of what
// did not fit).

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QToolButton;

/// What the layout needs of a band.
struct TCoolBandMetrics {
    bool Visible = true;
    bool Break = false;
    int Width = 0;    // wanted width, grip included; 0: the minimum
    int MinWidth = 0; // grip included
    int Height = 0;
    bool Fixed = false; // keeps its width: never fills its row
};

/// The rectangles of the bands (in their order) in a bar of the given width: a visible band
/// starts a new row when it breaks (the first one always does); each band takes its width, at
/// least its minimum, and the last band of a row that is not fixed fills the row; a row too
/// narrow for its
/// bands narrows them from the right, never below their minimum. Hidden bands get an empty
/// rectangle. Rows are as high as their highest band.
QList<QRect> CoolBarLayout(const QList<TCoolBandMetrics> &bands, int barWidth);

class TCoolBar;

/// One band: its control, shown right of the grip and clipped to the band.
class TCoolBand {
public:
    QWidget *Control() const { return m_control; }
    bool Visible() const { return m_visible; }
    bool Break() const { return m_break; }
    /// The band's width, grip included (the laid-out width once shown).
    int Width() const { return m_width; }
    int MinWidth() const { return m_minWidth; }
    int MinHeight() const { return m_minHeight; }
    /// The width of the control that shows all of it; 0xFFFF: no chevron.
    int IdealWidth() const { return m_idealWidth; }
    bool FixedSize() const { return m_fixedSize; }
    QString Text() const { return m_text; }
    /// The chevron shows while the band is narrower than its ideal width.
    bool ChevronShown() const;
    /// The band's place on the bar (empty while hidden).
    QRect Rect() const { return m_rect; }
    /// The widget that holds the grip and clips the control.
    QWidget *Frame() const { return m_frame; }
    QToolButton *Chevron() const { return m_chevron; }

    static constexpr int kGripWidth = 10;

private:
    friend class TCoolBar;
    QWidget *m_frame = nullptr;
    QWidget *m_control = nullptr;
    QToolButton *m_chevron = nullptr;
    bool m_visible = true;
    bool m_break = false;
    int m_width = 0;
    int m_minWidth = 0;
    int m_minHeight = 0;
    int m_idealWidth = 0xFFFF;
    bool m_fixedSize = false;
    QString m_text;
    QRect m_rect;
};

class TCoolBar : public QWidget {
public:
    explicit TCoolBar(QWidget *parent = nullptr);
    ~TCoolBar() override;

    /// A new band for control at the end.
    TCoolBand *AddBand(QWidget *control);
    int BandCount() const { return int(m_bands.size()); }
    /// The band at index (the band order).
    TCoolBand *Bands(int index) const { return m_bands.at(index).get(); }
    TCoolBand *FindBand(const QWidget *control) const;
    int IndexOf(const TCoolBand *band) const;

    void SetBandVisible(TCoolBand *band, bool visible);
    void SetBandBreak(TCoolBand *band, bool value);
    void SetBandWidth(TCoolBand *band, int width);
    void SetBandMinWidth(TCoolBand *band, int width);
    void SetBandMinHeight(TCoolBand *band, int height);
    void SetBandIdealWidth(TCoolBand *band, int width);
    void SetBandFixedSize(TCoolBand *band, bool value);
    void SetBandText(TCoolBand *band, const QString &text);
    /// Moves the band to index among the bands.
    void MoveBand(TCoolBand *band, int index);

    /// Several changes make one layout.
    void BeginBandUpdate();
    void EndBandUpdate();
    /// Lays the bands out now.
    void Relayout();
    /// The height the visible bands need: the largest band bottom, plus 4 when there is one.
    int NeededHeight() const;
    /// Takes the needed height.
    void FitHeight();

    /// The user's drag of band from one point to another (bar coordinates): to another row, a
    /// place between the bands of a row, or sideways within its row to resize the band before
    /// it. OnChange follows.
    void DragBand(TCoolBand *band, const QPoint &from, const QPoint &to);

    /// After every change the user made (drags).
    std::function<void()> OnChange;
    /// The chevron of band was pushed.
    std::function<void(TCoolBand *band)> OnChevron;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LayoutSoon();
    int RowOf(const TCoolBand *band) const;

    std::vector<std::unique_ptr<TCoolBand>> m_bands;
    int m_updates = 0;
    bool m_layoutPending = false;
    // The band the user drags by its grip, and where the drag went last.
    TCoolBand *m_dragged = nullptr;
    QPoint m_dragFrom;
};
