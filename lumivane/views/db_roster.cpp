/*
 * Shows the records of a data node as cards that run down one column and then the next, and lets
 * the user browse, copy, paste, print and drag them. When the data set opens for browsing,
 * DataActiveChanged finds the node and TakeSetup loads its settings. Relayout sizes the scroller's
 * buffer to the screen, and DrawCell paints a card from its buffered record. User changes go back
 * to the node's setup, while the m_quiet counter keeps the loading itself from being written back.
 * A mouse press arms a drag, a move starts it, and a release acts on the card.
 */
#include "lumivane/views/db_roster.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/controls/control_pictures.h"
#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/foundation_gui/picture_utils.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/streams.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Puts the data set back on its current record however the painting ends.
struct LookBack {
    TDataSet *DataSet;
    // Runs on early returns and exceptions too. Without it, later field reads would still see the
    // record of the card painted last.
    ~LookBack()
    {
        if (DataSet) DataSet->LookAtRecord(0);
    }
};

// Raises a counter for the life of a scope.
struct Quiet {
    // Works on a counter rather than a flag, so that nested scopes stay quiet until the outermost
    // one ends.
    explicit Quiet(int &counter) : Counter(counter) { ++Counter; }
    ~Quiet() { --Counter; }
    int &Counter;
};

// Width in pixels, from a card's left edge, that counts as the record picture. It is less than the
// text indent of 21, so a click on the text does not fall into it.
constexpr int kPictureSpot = 18;

} // namespace

LV_PUBLISHED(TDBRoster, TScrollView) {}

TDBRoster::TDBRoster(TComponent *owner, QWidget *parent)
    : TScrollView(owner, parent), m_picture(std::make_unique<TPicture>()),
      m_stream(std::make_unique<TMemoryStream>())
{
    TScrollView::SetColCount(2);
    Scroller()->SetScrollBarKind(1);
    m_leafPicture = LoadArtResource(QStringLiteral("MGI_1"));
    // Qt reports moves without a pressed button only when tracking is on, and mouseMoveEvent needs
    // them to switch to the hand cursor.
    setMouseTracking(true);
}

TDBRoster::~TDBRoster() = default;

// Null without a node, so callers check CanStoreSetup, the node or the result before they use it.
TRosterSetup *TDBRoster::Setup() const
{
    return m_node ? m_node->Style()->Roster() : nullptr;
}

// The m_quiet test stops TakeSetup and Relayout from writing back values that only come from
// loading or layout.
bool TDBRoster::CanStoreSetup() const
{
    return m_node && m_node->IsReady() && m_quiet == 0;
}

// Clamping comes before the comparison, so asking for 1 column when 2 are shown changes nothing,
// and asking for 20 gives 12.
void TDBRoster::SetColCount(int value)
{
    value = std::clamp(value, 2, kMaxColCount);
    if (value == ColCount()) return;
    TScrollView::SetColCount(value);
    Rebuild();
    if (CanStoreSetup()) Setup()->SetColCount(value);
}

// Worked out afresh on each call, so the mode ends by itself when the node, the data set or the
// image field goes away. DrawThumbnail relies on the data set check made here.
bool TDBRoster::Thumbnails() const
{
    if (!m_node || !m_node->IsReady() || !Setup()->Thumbnails()) return false;
    TDataSet *ds = Scroller()->DataSet();
    return ds && !m_imageFieldName.isEmpty() && ds->FindField(m_imageFieldName);
}

// The mode has no member of its own. It lives in the setup, so without a writable setup the call
// does nothing.
void TDBRoster::SetThumbnails(bool value)
{
    if (!CanStoreSetup() || Setup()->Thumbnails() == value) return;
    Setup()->SetThumbnails(value);
    RecomputeIndent();
    Rebuild();
}

// Unlike the thumbnail mode, this flag is also kept in a member, so it works without a node.
// TakeSetup replaces it when a node is bound.
void TDBRoster::SetShowPicture(bool value)
{
    if (value == m_showPicture) return;
    m_showPicture = value;
    if (CanStoreSetup()) Setup()->SetShowPicture(value);
    RecomputeIndent();
    viewport()->update();
}

TAutoZoom TDBRoster::AutoZoom() const
{
    if (!m_node || !m_node->IsReady()) return TAutoZoom{azStretch, azShrink};
    return Setup()->AutoZoom();
}

void TDBRoster::SetAutoZoom(TAutoZoom value)
{
    if (Setup()) Setup()->SetAutoZoom(value);
    viewport()->update();
}

void TDBRoster::SetLinesVert(bool value)
{
    // SetLines takes both directions at once, so the other one is passed on with its present
    // value.
    SetLines(value, LinesHorzValue());
    if (CanStoreSetup()) Setup()->SetLinesVert(value);
    Rebuild();
}

void TDBRoster::SetLinesHorz(bool value)
{
    SetLines(LinesVertValue(), value);
    if (CanStoreSetup()) Setup()->SetLinesHorz(value);
    Rebuild();
}

void TDBRoster::SetImageField(const QString &name)
{
    if (name == m_imageFieldName) return;
    m_imageFieldName = name;
    if (CanStoreSetup()) Setup()->SetImageField(name);
    if (Thumbnails()) Rebuild();
}

// Must run again after a change of the picture flag, the thumbnail mode or the image field, since
// painting and column width both read m_indent.
void TDBRoster::RecomputeIndent()
{
    m_indent = m_showPicture && !Thumbnails() ? 21 : 5;
}

// ---- geometry --------------------------------------------------------------------------------

void TDBRoster::SetRowHeight()
{
    // The indent comes first because the narrowest column is twice the indent. A viewport 300
    // pixels wide with 4 columns gives cards 75 wide, and 74 high with thumbnails; in text mode
    // the height follows the font.
    RecomputeIndent();
    const int width = std::max(viewport()->width() / ColCount(), 2 * m_indent);
    SetDefaultColWidth(width);
    SetDefaultRowHeight(Thumbnails() ? width - 1 : FontRowHeight());
}

void TDBRoster::Relayout()
{
    Quiet quiet(m_quiet);
    // A count far above what a screen holds, so that the visible rows are measured by the space
    // there is and not by the row count of the last layout.
    SetRowCount(1000);
    const int rows = VisibleRowCount();
    // The buffer holds one screen of cards: 20 rows in 3 columns make 60 records.
    Scroller()->SetBufferCount(rows * ColCount());
    Scroller()->PlaceActive();
    // With fewer records than rows the grid shrinks to them. With 45 records and 20 rows it stays
    // at 20, and the third column is only partly filled.
    SetRowCount(std::min(Scroller()->RecordCount(), rows));
}

int TDBRoster::RecordIndexAt(int col, int row) const
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return -1;
    // Cards are numbered down the columns. With 10 visible rows, column 2 and row 3 give 23, which
    // is a card only if more than 23 records are buffered.
    const int index = row + col * VisibleRowCount();
    return index < Scroller()->RecordCount() ? index : -1;
}

int TDBRoster::GetCurrentRow() const
{
    return Row() + Col() * VisibleRowCount();
}

// The reverse of GetCurrentRow: with 10 visible rows, index 23 becomes column 2, row 3. It divides
// by the visible rows, so there must be at least one.
void TDBRoster::SetCurrentRow(int index)
{
    const int rows = VisibleRowCount();
    SetCell(index / rows, index % rows);
}

// Refuses the empty places after the last record, so the cell cursor stays on cards that have a
// record.
bool TDBRoster::SelectCell(int col, int row)
{
    return RecordIndexAt(col, row) >= 0;
}

QString TDBRoster::CardText(int col, int row) const
{
    const int index = RecordIndexAt(col, row);
    return index < 0 ? QString() : Scroller()->RowText(index);
}

// ---- binding ------------------------------------------------------------------------------------

void TDBRoster::DataActiveChanged()
{
    TDataSet *ds = Scroller()->DataSet();
    // Any state other than browsing counts as unbound here, so the node and field extension
    // pointers are dropped as well.
    if (Scroller()->Active() && ds && ds->State() == dsBrowse) {
        // Covers the binding only. It ends before the Rebuild below, which Relayout quiets by
        // itself.
        Quiet quiet(m_quiet);
        if (hasFocus()) DoEnter();
        m_node = GetOwningDataNode(ds);
        if (m_node)
            TakeSetup();
        else {
            SetDataField(QString());
            m_imageFieldName.clear();
        }
    } else {
        m_node = nullptr;
        m_ext = nullptr;
    }
    // Runs for both outcomes, so an unbound roster is laid out again too.
    Rebuild();
}

void TDBRoster::TakeSetup()
{
    TRosterSetup *setup = Setup();
    // Kept for RecordPicture, which chooses between the folder and the leaf picture for every card
    // painted.
    m_hasChildren = dynamic_cast<TAgileNode *>(m_node) || m_node->HasChildNodes();
    Scroller()->SetScrollBarKind(setup->HideScrollBar() ? 0 : 1);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorToQColor(setup->Color()));
    setPalette(pal);
    m_showPicture = setup->ShowPicture();
    SetLines(setup->LinesVert(), setup->LinesHorz());
    // The base method is called directly, because the roster's own SetColCount would rebuild in
    // the middle of loading. The stored number is clamped here since it does not pass through that
    // setter.
    TScrollView::SetColCount(std::clamp(setup->ColCount(), 2, kMaxColCount));
    TFont f;
    setup->Font()->AssignToFont(&f);
    // Qt answers setFont with a FontChange event, which reaches changeEvent. The caller's Quiet
    // keeps that from storing the font again.
    setFont(f.ToQFont());
    pal.setColor(QPalette::Text, ColorToQColor(f.Color()));
    setPalette(pal);
    SetDataField(m_node->GetRosterField());
    m_imageFieldName = m_node->GetRosterImageField();
    // Has to come last, because Thumbnails depends on the image field name set just above.
    RecomputeIndent();
}

void TDBRoster::FieldChanged()
{
    TField *field = Scroller()->Field();
    // The bus hears of the field only while the roster has the focus, so a roster in the
    // background does not change the current field of the view in use.
    if (m_dataBus && hasFocus()) m_dataBus->SetCurrentField(field);
    if (CanStoreSetup()) Setup()->SetField(DataField());
    // Null when either the node or the field is missing. The drag and click code therefore tests
    // m_ext before using it.
    m_ext = m_node && field ? m_node->FindFieldExt(field) : nullptr;
}

// Reached from focusInEvent and also from DataActiveChanged, so a roster that already has the
// focus announces a data set opened later.
void TDBRoster::DoEnter()
{
    if (m_dataBus && hasFocus()) {
        m_dataBus->SetActiveControl(this);
        m_dataBus->SelectDataSet(Scroller()->DataSet());
        m_dataBus->SetCurrentField(Scroller()->Field());
    }
}

void TDBRoster::focusInEvent(QFocusEvent *event)
{
    TScrollView::focusInEvent(event);
    // Exceptions must not pass through Qt's event dispatch, so the work runs inside RunGuarded
    // here and in the other handlers.
    RunGuarded([&] { DoEnter(); });
}

void TDBRoster::changeEvent(QEvent *event)
{
    TScrollView::changeEvent(event);
    // Also filters the font that TakeSetup sets, so that only later changes reach the setup.
    if (!CanStoreSetup()) return;
    // The user's font and colour go into the node's roster setup.
    if (event->type() == QEvent::FontChange) {
        TFont f;
        f.AssignQFont(font());
        Setup()->Font()->Assign(&f);
    }
}

void TDBRoster::contextMenuEvent(QContextMenuEvent *event)
{
    if (!OnPopupMenu) {
        TScrollView::contextMenuEvent(event);
        return;
    }
    event->accept();
    const QPoint at = event->globalPos();
    RunGuarded([&] { OnPopupMenu(at.x(), at.y()); });
}

// ---- painting -----------------------------------------------------------------------------------

QImage TDBRoster::RecordPicture() const
{
    if (!m_showPicture || !m_node) return {};
    // The glyph from the node's style wins over the built-in pictures. The folder needs a node
    // with children that is not terminal, and the leaf picture is what remains.
    if (TBitmap *glyph = m_node->Style()->Glyph(); glyph && !glyph->Empty()) return glyph->Image();
    if (m_hasChildren && !m_node->IsTerminal() && FolderBitmap) return FolderBitmap->Image();
    return m_leafPicture;
}

// The spot is measured from the card's left edge: for a card starting at x 100, points up to 117
// belong to it and 118 does not. It counts only if the current record can be expanded or the node
// can edit it, so the hand cursor appears only then.
bool TDBRoster::IsActionSpot(const QPoint &point) const
{
    if (Thumbnails() || !m_showPicture || !m_node) return false;
    int col, row;
    MouseToCell(point, col, row);
    if (RecordIndexAt(col, row) < 0) return false;
    if (point.x() - CellRect(col, row).left() >= kPictureSpot) return false;
    return (m_dataBus && m_dataBus->IsCurrentExpandable()) || m_node->CanEditRecord();
}

void TDBRoster::DrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected)
{
    const QColor background = palette().color(QPalette::Base);
    // Filled before the record check, so places without a record are cleared as well.
    painter.fillRect(rect, background);
    const int index = RecordIndexAt(col, row);
    if (index < 0) return;
    TDataSet *ds = Scroller()->DataSet();
    // Declared before LookAtRow, so the data set is put back even when the row cannot be reached
    // or a drawing method throws.
    LookBack back{ds};
    if (!Scroller()->LookAtRow(index)) return;
    // The selection is left out while ThumbnailClipData makes its picture, or when the setup hides
    // it.
    const bool highlight =
        selected && !m_hideSelectionForCopy && !(Setup() && Setup()->HideSelection());
    if (Thumbnails())
        DrawThumbnail(painter, rect, highlight);
    else
        DrawTextCard(painter, rect, highlight);
}

void TDBRoster::DrawTextCard(QPainter &painter, const QRect &rect, bool selected)
{
    TField *field = Scroller()->Field();
    const QString text = field ? GridCellText(field) : QString();
    QColor textColor = palette().color(QPalette::Text);
    if (selected) {
        const QFontMetrics metrics(font());
        // The highlight covers the text and not the whole card. With the left edge at 0, an indent
        // of 21 and elided text 60 wide, it runs from 20 to 84, or to the card's edge if that
        // comes first.
        const int right =
            std::min(rect.right(), rect.left() + m_indent +
                                       metrics.horizontalAdvance(metrics.elidedText(
                                           text, Qt::ElideRight, rect.width() - m_indent)) +
                                       3);
        QRect area(rect.left() + m_indent - 1, rect.top(), right - rect.left() - m_indent + 2,
                   rect.height());
        // These fields draw something other than the plain text, so its width says nothing about
        // theirs and the highlight takes the rest of the card.
        if (IsDrawnField(field) || dynamic_cast<TGraphField *>(field)) area.setRight(rect.right());
        painter.fillRect(area, palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
        textColor = palette().color(QPalette::HighlightedText);
    }
    if (m_showPicture) {
        const QImage picture = RecordPicture();
        if (!picture.isNull()) {
            QImage masked = picture.convertToFormat(QImage::Format_ARGB32);
            // Makes the pixels of ArtMaskColor transparent, so that the card's background shows
            // around the picture.
            masked.setAlphaChannel(masked.createMaskFromColor(ArtMaskColor.rgb(), Qt::MaskOutColor)
                                       .convertToFormat(QImage::Format_Grayscale8));
            painter.drawImage(
                QPoint(rect.left() + 2, rect.top() + (rect.height() - picture.height()) / 2),
                masked);
        }
    }
    const QRect content = rect.adjusted(m_indent, 0, 0, 0);
    // A field that draws itself ends the painting here. Only after a false result is the text
    // drawn.
    if (field && DrawFieldInCell(field, painter, content)) return;
    painter.setPen(textColor);
    const QString search = m_dataBus ? m_dataBus->SearchText() : QString();
    // While the bus has a search text, the card is drawn by the helper that marks the matches, and
    // the plain drawing below is skipped.
    if (!search.isEmpty()) {
        DrawTextWithMatches(painter, rect, m_indent, text, search, TColor(0x00FFFF), clBlack,
                            dtLeft | dtVCenter | dtSingleLine | dtEndEllipsis);
        return;
    }
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, content.width()));
}

void TDBRoster::DrawThumbnail(QPainter &painter, const QRect &rect, bool selected)
{
    TField *field = Scroller()->Field();
    TDataSet *ds = Scroller()->DataSet();
    TField *image = ds->FindField(m_imageFieldName);
    QColor textColor = palette().color(QPalette::Text);
    if (selected) {
        painter.fillRect(rect, palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
        textColor = palette().color(QPalette::HighlightedText);
    }
    const int textHeight = painter.fontMetrics().height();
    QRect area = rect.adjusted(1, 1, -1, -1);
    // Keeps two text lines and the indent free at the bottom. A card 99 pixels high with a text
    // height of 15 loses 35 of them, which leaves a picture area 62 high.
    area.setBottom(area.bottom() - m_indent - 2 * textHeight);
    // Areas of 5 pixels or less in either direction get no picture, and its blob is then not read
    // at all.
    if (area.width() > 5 && area.height() > 5 && image) {
        if (IsDrawnField(image)) {
            // A drawn field draws itself as its picture.
            DrawFieldInCell(image, painter, area);
        } else {
            // A picture that cannot be read is left out: the card shows its text alone.
            try {
                // The stream and the picture are members used again for card after card, so their
                // content holds only until the next card is drawn.
                LoadPictureFromBlob(m_stream.get(), m_picture.get(), image);
            } catch (const Exception &) {
                // Empties the shared picture. Otherwise this card could show what an earlier card
                // had left there.
                m_picture->Assign(nullptr);
            }
            if (!IsPictureEmpty(m_picture.get())) {
                const QImage picture = m_picture->Graphic()->Image();
                const TAutoZoom zoom = AutoZoom();
                // One side is enough for either test, so a picture can be both. At 200 by 40 in an
                // area of 98 by 62 it is too wide and too low, and either zoom flag alone makes it
                // fitted.
                const bool larger =
                    picture.width() > area.width() || picture.height() > area.height();
                const bool smaller =
                    picture.width() < area.width() || picture.height() < area.height();
                if ((zoom.Contains(azShrink) && larger) || (zoom.Contains(azStretch) && smaller)) {
                    painter.drawImage(FitPictureRect(area, picture.width(), picture.height()),
                                      picture);
                } else {
                    painter.save();
                    // An unscaled picture may be larger than its area. The clip keeps it off the
                    // caption and the neighbouring cards, and restore lifts the clip before the
                    // text is drawn.
                    painter.setClipRect(area);
                    painter.drawImage(QPoint(area.center().x() - picture.width() / 2,
                                             area.center().y() - picture.height() / 2),
                                      picture);
                    painter.restore();
                }
            }
        }
    }
    const QRect text(rect.left() + 1, area.bottom() + 1, rect.width() - 2,
                     rect.bottom() - area.bottom() - 1);
    painter.setPen(textColor);
    const QString caption = field ? GridCellText(field) : QString();
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(caption, Qt::ElideRight, text.width()));
}

// ---- commands -----------------------------------------------------------------------------------

bool TDBRoster::CanCopy() const
{
    // Must agree with CopyToClipboard, which tries the same two ways in the same order.
    return (Scroller()->IsLinked() && Thumbnails()) || (m_clipMan && m_clipMan->CanCopy());
}

QMimeData *TDBRoster::ThumbnailClipData()
{
    auto *data = new QMimeData;
    // DrawCell reads this flag, so the selected card appears in the copied picture without its
    // highlight. The guard below clears it even if making the picture throws.
    m_hideSelectionForCopy = true;
    struct Restore {
        TDBRoster *Roster;
        ~Restore()
        {
            Roster->m_hideSelectionForCopy = false;
            Roster->viewport()->update();
        }
    } restore{this};
    AddControlImage(this, data);
    data->setText(GetFieldText());
    return data;
}

void TDBRoster::CopyToClipboard()
{
    if (Scroller()->IsLinked() && Thumbnails()) {
        // The clipboard takes ownership of the data, so nothing is deleted here.
        QApplication::clipboard()->setMimeData(ThumbnailClipData());
        return;
    }
    if (m_clipMan && m_clipMan->CanCopy()) m_clipMan->Copy();
}

bool TDBRoster::CanCut() const
{
    return m_clipMan && m_clipMan->CanCut(false);
}

void TDBRoster::Cut()
{
    if (CanCut()) m_clipMan->Cut(false);
}

bool TDBRoster::CanPaste() const
{
    return m_clipMan && m_clipMan->CanPaste();
}

void TDBRoster::Paste()
{
    if (CanPaste()) m_clipMan->PasteTable();
}

bool TDBRoster::Print()
{
    if (!Scroller()->DataSet()) return false;
    return PrintControlPicture(this, m_node ? m_node->Name() : QString());
}

// ---- keys and mouse -----------------------------------------------------------------------------

void TDBRoster::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        TDataSet *ds = Scroller()->DataSet();
        // Keys act only on a linked data set that is being browsed. During an edit or insert they
        // are dropped here, the copy and paste keys included.
        if (!Scroller()->IsLinked() || !ds || ds->State() != dsBrowse) return;
        const int key = event->key();
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if ((ctrl && key == Qt::Key_C) || (ctrl && key == Qt::Key_Insert)) {
            CopyToClipboard();
        } else if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) {
            Paste();
        } else if (ctrl && key == Qt::Key_X) {
            Cut();
        } else if (key == Qt::Key_Left) {
            // Since cards fill columns, one column to the left is a whole screen column of records
            // back, for example 10 records with 10 visible rows.
            ds->MoveBy(-VisibleRowCount());
        } else if (key == Qt::Key_Right) {
            ds->MoveBy(VisibleRowCount());
        } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End ||
                   key == Qt::Key_Home || key == Qt::Key_Up || key == Qt::Key_Down) {
            Scroller()->KeyMove(key);
        } else if (event->text() == QLatin1String("+")) {
            // Fewer columns make larger cards, hence plus takes a column away. Both signs are
            // handled before the last branch and so do not reach OnTextKey.
            SetColCount(ColCount() - 1);
        } else if (event->text() == QLatin1String("-")) {
            SetColCount(ColCount() + 1);
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint() && !ctrl) {
            QChar c = event->text().at(0);
            if (OnTextKey) OnTextKey(this, c);
        }
    });
}

void TDBRoster::mouseDoubleClickEvent(QMouseEvent *event)
{
    TScrollView::mouseDoubleClickEvent(event);
    // Only remembered here. The action follows on the release, where mouseReleaseEvent takes the
    // flag and clears it.
    m_doubleClick = true;
}

void TDBRoster::mousePressEvent(QMouseEvent *event)
{
    TScrollView::mousePressEvent(event);
    m_dragArmed = false;
    TDataSet *ds = Scroller()->DataSet();
    // The second press of a double click must not arm a drag, and neither may a closed, empty or
    // edited data set.
    if (event->button() != Qt::LeftButton || !m_dataBus || !m_node || !m_node->IsOpen() || !ds ||
        ds->State() != dsBrowse || ds->IsEmpty() || m_doubleClick)
        return;
    const QPoint point = event->position().toPoint();
    int col, row;
    MouseToCell(point, col, row);
    // A press beside the cards arms nothing and leaves the drag service as it was.
    if (RecordIndexAt(col, row) < 0) return;
    m_dragArmed = true;
    m_dragPoint = point;
    TDragService *service = m_dataBus->DragService();
    // The service learns the source before any drag runs. If none follows, mouseReleaseEvent
    // clears the entry again.
    service->SetDraggedObject(m_node);
    service->SetSourceField(m_ext && m_ext->Field() ? m_ext->Field()->FieldName() : QString());
    service->SetPos(point.x(), point.y());
    service->SetDragControl(this);
}

bool TDBRoster::StartRecordDrag(const QPoint &pressed)
{
    // Disarmed first, so the release that ends the drag does not clear the service as if nothing
    // had been dragged.
    m_dragArmed = false;
    if (!m_dataBus || !m_node || m_dragging) return false;
    TDragService *service = m_dataBus->DragService();
    m_dragObject = std::make_unique<TTextDragObject>(viewport());
    m_dragObject->Caption = m_ext && m_ext->Field() ? m_ext->Field()->DisplayLabel() : QString();
    m_dragObject->Multiple =
        (m_node->HasMarkedRows() || m_node->AllSelected()) && !m_node->SingleSelected();
    m_dragObject->SourceRect = CellRectAt(pressed);
    auto *data = new QMimeData;
    // The drag data names only the node, while the source field and position were given to the
    // service at the press.
    data->setData(TMonoGrid::kRecordDragFormat, m_node->Name().toUtf8());
    QDrag *drag = m_dragObject->CreateDrag(data, pressed);
    m_dragging = true;
    // The callback ends the drag state. Until it has run, m_dragging blocks a second drag and the
    // drag object stays alive.
    return TMonoGrid::RunRecordDrag(drag, service, this, [this] {
        m_dragging = false;
        m_dragObject.reset();
        viewport()->update();
    });
}

void TDBRoster::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads and clears the flag in one step. The service is cleared only if it still names this
    // roster, so another control's drag is left alone.
    if (std::exchange(m_dragArmed, false) && m_dataBus &&
        m_dataBus->DragService()->DragControl() == this)
        m_dataBus->DragService()->Clear();
    TScrollView::mouseReleaseEvent(event);
    RunGuarded([&] {
        // Taken and cleared before the checks below, so a release that is then ignored still uses
        // up the double click.
        const bool pending = m_doubleClick;
        m_doubleClick = false;
        if (event->button() != Qt::LeftButton) return;
        const QPoint point = event->position().toPoint();
        int col, row;
        MouseToCell(point, col, row);
        if (RecordIndexAt(col, row) < 0) return;
        // On the spot one click does what a double click does elsewhere on the card. The field's
        // own click is tried only when neither applies.
        const bool spot = IsActionSpot(point);
        if (pending || spot) {
            if (OnDblUp) OnDblUp(this, true, false);
        } else if (m_ext && m_ext->CanClick()) {
            m_ext->Click();
        }
    });
}

void TDBRoster::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragArmed && (event->buttons() & Qt::LeftButton) && !m_dragging) {
        const QPoint delta = event->position().toPoint() - m_dragPoint;
        const int threshold = QApplication::startDragDistance();
        TDataSet *ds = Scroller()->DataSet();
        // The distance is tested on each axis alone: with a threshold of 10, a move of 10 by 10
        // starts nothing, and 11 in one direction does.
        if ((std::abs(delta.x()) > threshold || std::abs(delta.y()) > threshold) && ds &&
            ds->State() == dsBrowse) {
            event->accept();
            // The drag starts from the pressed point, because the mouse may already be over
            // another card.
            RunGuarded([this] { StartRecordDrag(m_dragPoint); });
            return;
        }
    }
    TScrollView::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        viewport()->setCursor(IsActionSpot(event->position().toPoint()) ? Qt::PointingHandCursor
                                                                        : Qt::ArrowCursor);
}
