#pragma once
// The thumbnail view: every page of an attached print preview as a small page view with its
// page number under it, the page the preview shows marked by an outline; a click, the keys or
// the wheel pick another page.

#include "lumivane/controls/paper_preview.h"
#include "lumivane/controls/print_preview.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TThumbnailPreview;

/// Direction of the strip: vertical fills rows left to right and scrolls vertically,
/// horizontal fills columns top to bottom and scrolls horizontally.
enum TScrollBarKind : std::uint8_t { sbHorizontal, sbVertical };

/// One shown page: its page view and its number label, both children of the thumbnail view
/// and freed with the thumbnail.
class TThumbnail {
public:
    TThumbnail(TThumbnailPreview *view, int pageNo);
    ~TThumbnail();
    TThumbnail(const TThumbnail &) = delete;
    TThumbnail &operator=(const TThumbnail &) = delete;

    int PageNo() const { return m_pageNo; }
    TPaperPreview *PageView() const { return m_pageView; }
    QLabel *PageLabel() const { return m_pageLabel; }

private:
    int m_pageNo;
    QPointer<TPaperPreview> m_pageView;
    QPointer<QLabel> m_pageLabel;
};

/// Where the parts of one cell lie, relative to the cell.
struct TThumbnailLayout {
    QRect Sheet;
    QRect Label;
    QSize Cell;
};

class TThumbnailPreview : public QScrollArea, public IThumbnailView {
public:
    explicit TThumbnailPreview(QWidget *parent = nullptr);
    ~TThumbnailPreview() override;

    /// Not owned; the view lets go of a preview that is destroyed.
    TPrintPreview *PrintPreview() const { return m_preview; }
    void SetPrintPreview(TPrintPreview *preview);
    /// Sheet size in percent of the page's screen size.
    int Zoom() const { return m_zoom; }
    void SetZoom(int value);
    /// Gap in pixels around and between thumbnails.
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    QColor MarkerColor() const { return m_markerColor; }
    void SetMarkerColor(const QColor &value);
    TScrollBarKind Orientation() const { return m_orientation; }
    void SetOrientation(TScrollBarKind value);
    /// The look of the thumbnail sheets; setting it assigns.
    TPaperPreviewOptions &PaperView() { return m_paperView; }
    void SetPaperView(const TPaperPreviewOptions &options) { m_paperView.Assign(options); }

    int ThumbnailCount() const { return int(m_thumbnails.size()); }
    TThumbnail *Thumbnail(int index) const { return m_thumbnails.at(size_t(index)).get(); }
    /// The marked thumbnail, or null.
    TThumbnail *Current() const { return m_current; }
    /// Thumbnails per row (vertical strip) and per column (horizontal strip).
    int PerRow() const { return m_perRow; }
    int PerColumn() const { return m_perColumn; }

    virtual void ScrollIntoView(const QRect &rect);
    void UpdateThumbnails(bool rebuild) override;
    void RepaintThumbnail(int index) override;
    /// Sheet and label of a cell and the cell's size for the attached preview.
    virtual TThumbnailLayout GetThumbnailLayout() const;

    /// The marked thumbnail changed.
    std::function<void()> OnChange;

protected:
    /// The widest character and the line height of the label font.
    virtual int MaxCharWidth() const;
    virtual int CharHeight() const;

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TThumbnail;
    void PaintThumbnail(TPaperPreview *sender, QPainter &canvas, const QRect &pageRect);
    void ThumbnailClicked(QObject *sender);
    void FreeThumbnails(size_t from);
    void PaperViewChanged();
    void PreviewDestroyed();

    QPointer<TPrintPreview> m_preview;
    QMetaObject::Connection m_previewGone;
    QWidget *m_sheet; // the scrolled child that holds the thumbnails
    int m_zoom = 10;
    int m_margin = 6;
    QColor m_markerColor = Qt::blue;
    TScrollBarKind m_orientation = sbVertical;
    TPaperPreviewOptions m_paperView;
    std::vector<std::unique_ptr<TThumbnail>> m_thumbnails;
    TThumbnail *m_current = nullptr;
    int m_perRow = 0;
    int m_perColumn = 0;
    bool m_updating = false;
    int m_wheelRest = 0;
};
