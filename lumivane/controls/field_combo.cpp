/*
 * Fills a combo box with the fields of a linked data set and builds the picture shown while list
 * rows are dragged. The data link calls back into the box when the data set opens, closes or
 * changes its layout, and the box rebuilds its items from the current fields. The drag object
 * draws its picture first and derives the hot spot from the band height found while drawing.
 */
#include "lumivane/controls/field_combo.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QBitmap>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

#include <algorithm>

// ---- TFieldComboBox --------------------------------------------------------------------------

void TFCBoxDataLink::ActiveChanged()
{
    // Detaching the link in the destructor can bring a notification; the flag keeps it from
    // refilling a box that is being destroyed.
    if (m_box->m_destroying) return;
    // The hook runs before the refill, so it still sees the old items.
    if (OnActiveChange) OnActiveChange();
    m_box->FillItems();
}

void TFCBoxDataLink::LayoutChanged()
{
    if (m_box->m_destroying) return;
    m_box->RefillKeepingSelection();
}

TFieldComboBox::TFieldComboBox(QWidget *parent) : TMyComboBox(parent), m_link(this)
{
    setEditable(false);
}

// The flag must be set before the source is detached, since the link's callbacks test it.
TFieldComboBox::~TFieldComboBox()
{
    m_destroying = true;
    m_link.SetDataSource(nullptr);
}

TField *TFieldComboBox::GetSelectedField() const
{
    const int index = currentIndex();
    if (index < 0) return nullptr;
    return static_cast<TField *>(itemData(index).value<void *>());
}

// Without an open data set the list stays empty with no selection. The items hold bare field
// pointers, so they are valid only as long as the data set keeps those fields.
void TFieldComboBox::FillItems()
{
    clear();
    TDataSet *dataSet = GetDataSet();
    if (!dataSet || !dataSet->Active()) return;
    for (TField *field : dataSet->Fields()) {
        if (!field->Visible() || field->Calculated() || field->IsBlob()) continue;
        if (!m_accepted.empty() && !m_accepted.count(field->DataType())) continue;
        addItem(field->DisplayLabel(), QVariant::fromValue(static_cast<void *>(field)));
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

// The old pointer is only compared, never followed, so the field may be gone by now. Without a
// match the first item stays selected, as FillItems left it.
void TFieldComboBox::RefillKeepingSelection()
{
    TField *selected = GetSelectedField();
    FillItems();
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).value<void *>() == selected) {
            setCurrentIndex(i);
            break;
        }
    }
}

// ---- TTextDragObject -------------------------------------------------------------------------

namespace {
const QColor kTransparent(128, 128, 0); // olive
} // namespace

QPixmap TTextDragObject::GetDragImages()
{
    const QString label = EncloseInBlanks(Caption);
    QFont font = m_control ? m_control->font() : QFont();
    font.setBold(true);
    const QFontMetrics metrics(font);
    m_labelHeight = Caption.isEmpty() ? 0 : metrics.height() + 7;
    const int rowHeight = SourceRect.height();
    // A row 20 high under a band of 23 gives a picture 43 high, or 83 for several items, which
    // leaves room for two more rows.
    const int pictureHeight = Multiple ? rowHeight * 3 : rowHeight;
    const int width = std::max(SourceRect.width(), metrics.horizontalAdvance(label) + 4);
    QPixmap image(std::max(width, 1), std::max(m_labelHeight + pictureHeight, 1));
    image.fill(kTransparent);
    QPainter painter(&image);
    painter.setFont(font);
    const QPalette palette = m_control ? m_control->palette() : QPalette();
    if (m_labelHeight > 0) {
        const QRect band(0, 0, width, m_labelHeight);
        painter.fillRect(band, palette.color(QPalette::Button));
        painter.setPen(palette.color(QPalette::Light));
        painter.drawLine(band.topLeft(), band.topRight());
        painter.drawLine(band.topLeft(), band.bottomLeft());
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawLine(band.bottomLeft(), band.bottomRight());
        painter.drawLine(band.topRight(), band.bottomRight());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(1, 2 + metrics.ascent()), label);
    }
    if (m_control && !SourceRect.isEmpty())
        painter.drawPixmap(QPoint(0, m_labelHeight), m_control->grab(SourceRect));
    if (Multiple) {
        painter.setPen(palette.color(QPalette::Highlight));
        // With those numbers the suggested rows start at 45 and 65; the step is capped at 25 for
        // tall rows.
        int y = rowHeight + m_labelHeight + 2;
        for (int i = 0; i < 2; ++i) {
            painter.drawLine(0, y, width, y);
            painter.drawText(QPoint(20, y + metrics.ascent()), QStringLiteral("....."));
            y += std::min(rowHeight, 25);
        }
    }
    // Painting must end before the mask is set, as Qt refuses to mask a pixmap still being painted
    // on.
    painter.end();
    image.setMask(image.createMaskFromColor(kTransparent, Qt::MaskInColor));
    return image;
}

// Shifts the cursor by the band: a row at (0, 40), a cursor at (30, 50) and a band of 23 give (30,
// 33).
QPoint TTextDragObject::HotSpot(QPoint cursor) const
{
    const QPoint spot = cursor - SourceRect.topLeft() + QPoint(0, m_labelHeight);
    return QPoint(std::max(spot.x(), 2), std::max(spot.y(), 2));
}

QDrag *TTextDragObject::CreateDrag(QMimeData *data, QPoint cursor)
{
    auto *drag = new QDrag(m_control.data());
    drag->setMimeData(data);
    // Must precede HotSpot, which reads the band height set here.
    drag->setPixmap(GetDragImages());
    drag->setHotSpot(HotSpot(cursor));
    return drag;
}
