#pragma once
// The record roster: the records of a data node as cards laid out in columns. Each card shows
// one field of one record, as a text line after a small record picture, or, in thumbnail mode,
// as a square card with the record's picture (read from the node's image field) over the text.
// Cards fill the screen column by column; the scroller buffers exactly the records on screen,
// and only those pictures are decoded. The settings live in the node's Style.Roster and are
// written back as the user changes them.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/scroll_view.h"

#include <QImage>
#include <functional>
#include <memory>

class QMimeData;
class TDataNode;
class TDatabus;
class TFieldExt;
class TMemoryStream;
class TPicture;
class TRosterSetup;
class TTextDragObject;
class TZqClipMan;

class TDBRoster : public TScrollView {
    LV_CLASS(TDBRoster)

public:
    static constexpr int kMaxColCount = 12;

    explicit TDBRoster(TComponent *owner, QWidget *parent = nullptr);
    ~TDBRoster() override;

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus) { m_dataBus = bus; }
    TZqClipMan *ClipMan() const { return m_clipMan; }
    void SetClipMan(TZqClipMan *value) { m_clipMan = value; }
    /// The node whose records the roster shows (the owner of the linked data set), or null.
    TDataNode *Node() const { return m_node; }

    /// Columns of cards, 2 to 12 (values outside are clamped); a change rebuilds and is stored.
    void SetColCount(int value);
    /// Thumbnail mode: the node is ready, its setup asks for thumbnails and an image field is
    /// there.
    bool Thumbnails() const;
    void SetThumbnails(bool value);
    bool ShowPicture() const { return m_showPicture; }
    void SetShowPicture(bool value);
    /// How pictures are fitted into a card: both ways when the node is not ready.
    TAutoZoom AutoZoom() const;
    void SetAutoZoom(TAutoZoom value);
    void SetLinesVert(bool value);
    void SetLinesHorz(bool value);
    QString ImageFieldName() const { return m_imageFieldName; }
    void SetImageField(const QString &name);
    /// Text indent of a card: 21 pixels with record pictures in text mode, else 5.
    int Indent() const { return m_indent; }
    /// Cards on one column (the visible rows).
    int VisibleRows() const { return VisibleRowCount(); }
    /// The buffered record of a card, or -1 when no record stands there.
    int RecordIndexAt(int col, int row) const;
    /// The text a card shows.
    QString CardText(int col, int row) const;
    /// The record picture a text-mode card shows (the node's glyph, "MGI_1" or the closed
    /// folder); null when pictures are off.
    QImage RecordPicture() const;
    /// A card is the action spot (its record picture) at a viewport point.
    bool IsActionSpot(const QPoint &point) const;

    /// Settings may be written back: a ready node and no settings being taken.
    bool CanStoreSetup() const;

    // Edit commands.
    bool CanCopy() const;
    /// With thumbnails: the roster's picture and the shown text in one clipboard data;
    /// else the clip manager copies the current item.
    void CopyToClipboard();
    /// The clipboard data CopyToClipboard puts there with thumbnails on (the caller owns it).
    QMimeData *ThumbnailClipData();
    bool CanCut() const;
    void Cut();
    bool CanPaste() const;
    void Paste();

    /// Prints the rendered roster on one page of the current printer; false when nothing was
    /// printed (no data set linked, or no printer).
    bool Print();

    /// A release on a card after a double click, or on its action spot: (roster, true, false).
    std::function<void(TObject *sender, bool flag, bool shift)> OnDblUp;
    TKeyPressEvent OnTextKey;
    /// A right click: the owner's menu pops up at the screen point.
    std::function<void(int x, int y)> OnPopupMenu;

    /// A press on a card of a browsed node arms a record drag (the bus's drag service learns
    /// what would be dragged); moving past the drag distance starts it.
    bool IsDragArmed() const { return m_dragArmed; }
    /// The drag object of the running record drag, or null.
    TTextDragObject *DragObject() const { return m_dragObject.get(); }

protected:
    void SetRowHeight() override;
    void FieldChanged() override;
    void Relayout() override;
    void SetCurrentRow(int index) override;
    int GetCurrentRow() const override;
    void DataActiveChanged() override;
    bool SelectCell(int col, int row) override;
    void DrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected) override;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TRosterSetup *Setup() const;
    void DoEnter();
    void TakeSetup();
    void DrawTextCard(QPainter &painter, const QRect &rect, bool selected);
    void DrawThumbnail(QPainter &painter, const QRect &rect, bool selected);
    void RecomputeIndent();
    /// Drags the records of the card pressed at `pressed`; true when a view took the drop.
    bool StartRecordDrag(const QPoint &pressed);

    TDatabus *m_dataBus = nullptr;
    TZqClipMan *m_clipMan = nullptr;
    TDataNode *m_node = nullptr;
    TFieldExt *m_ext = nullptr;
    QString m_imageFieldName;
    bool m_hasChildren = false;
    bool m_showPicture = true;
    bool m_doubleClick = false;
    bool m_hideSelectionForCopy = false;
    int m_quiet = 0;
    int m_indent = 21;
    bool m_dragArmed = false;
    bool m_dragging = false;
    QPoint m_dragPoint;
    std::unique_ptr<TTextDragObject> m_dragObject;
    QImage m_leafPicture;
    std::unique_ptr<TPicture> m_picture;
    std::unique_ptr<TMemoryStream> m_stream;
};
