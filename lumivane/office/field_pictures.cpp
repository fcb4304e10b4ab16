#include "lumivane/office/field_pictures.h"

#include "lumivane/foundation_gui/picture_utils.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace {

/// The stored header of an embedded document: its file name and MIME type.
class TOfficeDocHeader : public TComponent {
    LV_CLASS(TOfficeDocHeader)

public:
    explicit TOfficeDocHeader(TComponent *owner = nullptr) : TComponent(owner) {}
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString MimeType() const { return m_mimeType; }
    void SetMimeType(const QString &value) { m_mimeType = value; }

private:
    QString m_fileName;
    QString m_mimeType;
};

/// The class the document box writes its header as.
const QByteArray kDocHeaderClass = QByteArrayLiteral("TDocBlobHeader");

/// A plain page with a folded corner, for a type the icon theme does not know.
QImage PageIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal fold = side / 4.0;
    QPainterPath page;
    page.moveTo(side * 0.15, 1);
    page.lineTo(side * 0.85 - fold, 1);
    page.lineTo(side * 0.85, 1 + fold);
    page.lineTo(side * 0.85, side - 1);
    page.lineTo(side * 0.15, side - 1);
    page.closeSubpath();
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.drawLine(QPointF(side * 0.85 - fold, 1), QPointF(side * 0.85 - fold, 1 + fold));
    painter.drawLine(QPointF(side * 0.85 - fold, 1 + fold), QPointF(side * 0.85, 1 + fold));
    return image;
}

} // namespace

LV_PUBLISHED(TOfficeDocHeader, TComponent)
{
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("MimeType", &Self::MimeType, &Self::SetMimeType);
}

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
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return false;
    // The binary component stream: its signature, then the header's class name.
    const QByteArray head = blob->AsBytes().left(64);
    return head.startsWith("TPF0") && head.indexOf(kDocHeaderClass) > 0 &&
           head.indexOf(kDocHeaderClass) < 8;
}

QImage DocumentFieldImage(TField *field)
{
    if (!IsDocumentField(field)) return QImage();
    const QByteArray stored = static_cast<TBlobField *>(field)->AsBytes();
    TOfficeDocHeader header;
    TMemoryStream stream(stored);
    ReadComponentFromStream(&stream, &header);
    const QByteArray document = stored.mid(stream.Position());
    const QMimeType type = QMimeDatabase().mimeTypeForName(header.MimeType());
    if (header.MimeType().startsWith(QLatin1String("image/"))) {
        QImage image;
        if (image.loadFromData(document)) return image;
    }
    // The type's icon beside the document's name.
    constexpr int side = 32;
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    QImage glyph = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
    if (glyph.isNull()) glyph = PageIcon(side);
    const QString name = header.FileName();
    const QFont font;
    const QFontMetrics metrics(font);
    const int textWidth = name.isEmpty() ? 0 : metrics.horizontalAdvance(name) + 8;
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
