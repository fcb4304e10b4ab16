#pragma once
// The page view: a control that looks like a sheet of paper with a border and a drop shadow and
// paints its content through an event, from an off-screen picture of its own size; and the
// option set that gives page views their look.

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class TPaperPreview;

/// The look of page views. Every setter stores a differing value and fires OnChange.
class TPaperPreviewOptions {
public:
    TPaperPreviewOptions();

    QColor PaperColor() const { return m_paperColor; }
    void SetPaperColor(const QColor &value);
    QColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor &value);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    QColor ShadowColor() const { return m_shadowColor; }
    void SetShadowColor(const QColor &value);
    int ShadowWidth() const { return m_shadowWidth; }
    void SetShadowWidth(int value);
    Qt::CursorShape Cursor() const { return m_cursor; }
    void SetCursor(Qt::CursorShape value);
    /// The cursor over a page that can be dragged, and while it is dragged.
    Qt::CursorShape HandCursor() const { return m_handCursor; }
    void SetHandCursor(Qt::CursorShape value);
    Qt::CursorShape GrabCursor() const { return m_grabCursor; }
    void SetGrabCursor(Qt::CursorShape value);
    /// Not owned.
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *value);

    /// Copies all nine values through the setters.
    void Assign(const TPaperPreviewOptions &source);
    /// Gives the page view its colours, border and shadow sizes, cursor and menu (the hand and
    /// grab cursors are the preview's to apply).
    void AssignTo(TPaperPreview &view) const;

    std::function<void()> OnChange;

private:
    template <class T>
    void Store(T &field, const T &value);

    QColor m_paperColor = Qt::white;
    QColor m_borderColor = Qt::black;
    int m_borderWidth = 1;
    QColor m_shadowColor;
    int m_shadowWidth = 3;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    Qt::CursorShape m_handCursor = Qt::OpenHandCursor;
    Qt::CursorShape m_grabCursor = Qt::ClosedHandCursor;
    QPointer<QMenu> m_popupMenu;
};

/// A sheet of paper of PaperWidth x PaperHeight pixels inside a border and a shadow; the
/// control is PaperWidth + 2 x BorderSize + ShadowSize wide and likewise high. Frame and
/// content are cached apart in an off-screen picture; OnPaint draws the content after Refresh.
class TPaperPreview : public QWidget {
public:
    explicit TPaperPreview(QWidget *parent = nullptr);

    int PaperWidth() const;
    int PaperHeight() const;
    void SetPaperWidth(int value);
    void SetPaperHeight(int value);
    void SetPaperSize(int width, int height);
    QColor PaperColor() const { return m_paperColor; }
    void SetPaperColor(const QColor &value);
    QColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor &value);
    int BorderSize() const { return m_borderSize; }
    void SetBorderSize(int value);
    QColor ShadowColor() const { return m_shadowColor; }
    void SetShadowColor(const QColor &value);
    int ShadowSize() const { return m_shadowSize; }
    void SetShadowSize(int value);
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu);

    /// The sheet inside the frame.
    QRect GetPageRect() const;
    /// The content is drawn again on the next paint.
    void Refresh();
    /// False when the off-screen picture could not take the control's size.
    bool BitmapValid() const { return m_bitmapValid; }
    /// The off-screen picture as it stands (for tests and thumbnails).
    const QImage &Bitmap() const { return m_bitmap; }
    /// Brings the off-screen picture up to date without showing it.
    void UpdateBitmap();

    std::function<void(TPaperPreview *sender, QPainter &canvas, const QRect &pageRect)> OnPaint;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void DrawFrame();
    void ResizeKeepingPaper(int oldBorder, int oldShadow);

    QImage m_bitmap;
    bool m_bitmapValid = false;
    bool m_frameDrawn = false;
    bool m_pageDrawn = false;
    QColor m_paperColor = Qt::white;
    QColor m_borderColor = Qt::black;
    int m_borderSize = 1;
    QColor m_shadowColor;
    int m_shadowSize = 3;
    QPointer<QMenu> m_popupMenu;
};
