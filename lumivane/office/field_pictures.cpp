/*
 * Turns BLOB fields into images that can be laid over a cell. A graphic field yields its own
 * picture. An embedded document is recognised by its leading bytes and unpacked, then shown as
 * itself if it is a loadable image, otherwise as a label of icon and file name.
 */
#include "lumivane/office/field_pictures.h"

#include "lumivane/foundation_gui/picture_utils.h"
#include "lumivane/model/data/blob_documents.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace {

/// The class the document box writes its header as.
const QByteArray kDocHeaderClass = QByteArrayLiteral("TDocBlobHeader");

} // namespace

QImage GraphicFieldImage(TField *field)
{
    if (!field || field->IsNull()) return QImage();
    TPicture picture;
    TMemoryStream stream;
    LoadPictureFromBlob(&stream, &picture, field);
    return IsPictureEmpty(&picture) ? QImage() : picture.Graphic()->Image();
}

bool IsDocumentField(TField *field)
{
    // The cast gives null for a null field as well as for one that is no BLOB, so both end in
    // false.
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return false;
    // The binary component stream: its signature, then the header's class name.
    const QByteArray head = blob->AsBytes().left(64);
    // The signature takes bytes 0 to 3 and a length byte follows, so the class name normally
    // starts at 5; anything up to 7 is accepted.
    return head.startsWith("TPF0") && head.indexOf(kDocHeaderClass) > 0 &&
           head.indexOf(kDocHeaderClass) < 8;
}

QImage DocumentFieldImage(TField *field)
{
    // This check also guarantees the BLOB type that the static_cast below relies on.
    if (!IsDocumentField(field)) return QImage();
    TDocBlobHeader header;
    const QByteArray document =
        UnpackBlobDocument(static_cast<TBlobField *>(field)->AsBytes(), &header);
    const QMimeType type = QMimeDatabase().mimeTypeForName(header.MimeType());
    if (header.MimeType().startsWith(QLatin1String("image/"))) {
        QImage image;
        // Image data that cannot be loaded falls through to the icon form.
        if (image.loadFromData(document)) return image;
    }
    // The type's icon beside the document's name.
    constexpr int side = 32;
    // The theme's icon for the exact type is tried first, then its generic one; DocumentTypeIcon
    // steps in when neither gives a pixmap.
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    QImage glyph = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
    if (glyph.isNull()) glyph = DocumentTypeIcon(QFileInfo(header.FileName()).suffix());
    const QString name = header.FileName();
    const QFont font;
    const QFontMetrics metrics(font);
    const int textWidth = name.isEmpty() ? 0 : metrics.horizontalAdvance(name) + 8;
    // A name 100 pixels wide gives a text width of 108 and an image of 148 by 36; without a name
    // it is 40 by 36.
    QImage image(side + 8 + textWidth, side + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QPoint(4, 2), glyph.scaled(side, side, Qt::KeepAspectRatio));
    if (!name.isEmpty()) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(side + 10, 0, textWidth, side + 4), Qt::AlignVCenter | Qt::AlignLeft,
                         name);
    }
    return image;
}

QImage DocumentTypeIcon(const QString &suffix)
{
    QImage icon(32, 40, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF page(
        {QPointF(1, 1), QPointF(22, 1), QPointF(31, 10), QPointF(31, 39), QPointF(1, 39)});
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(Qt::white);
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygonF({QPointF(22, 1), QPointF(22, 10), QPointF(31, 10)}));
    // Lower case makes "PDF" and "pdf" share a colour, and the remainder keeps the hue within 0 to
    // 359, as fromHsv requires. Different suffixes can still meet on one hue.
    const uint hue = qHash(suffix.toLower()) % 360;
    painter.fillRect(QRectF(4, 24, 24, 8), QColor::fromHsv(int(hue), 160, 200));
    return icon;
}
