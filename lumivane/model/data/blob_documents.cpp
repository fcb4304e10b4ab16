/*
 * Packs a file for a database field as a streamed header component followed by the raw file bytes,
 * and splits the two again. No length is stored: the file begins where the header's reader stops.
 * The name helpers cut a stored name down before WriteTempDocument borrows its extension. Failures
 * to open or write a file on disk are raised as exceptions, and the calls share no state except
 * the one-time class registration.
 */
#include "lumivane/model/data/blob_documents.h"

#include "lumivane/foundation/folders.h"
#include "platform/classes/filer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

LV_DEFINE_ENUM(TMPDeviceTypes, dtAutoSelect, dtAVIVideo, dtCDAudio, dtDAT, dtDigitalVideo,
               dtMMMovie, dtOther, dtOverlay, dtScanner, dtSequencer, dtVCR, dtVideodisc,
               dtWaveAudio);

LV_PUBLISHED(TMMBlobHeader, TComponent)
{
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("Commentary", &Self::Commentary, &Self::SetCommentary);
    c.Prop("DeviceType", &Self::DeviceType, &Self::SetDeviceType).Default(dtAutoSelect);
}

LV_PUBLISHED(TDocBlobHeader, TComponent)
{
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("MimeType", &Self::MimeType, &Self::SetMimeType);
}

QString SafeBaseName(const QString &name)
{
    QString base = name;
    const qsizetype cut =
        std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) base = base.mid(cut + 1);
    // Null characters go before the dot check, so a name that only becomes ".." once they are
    // removed is still turned into an empty one.
    base.remove(QChar(0));
    if (base == QLatin1String(".") || base == QLatin1String("..")) return QString();
    return base;
}

QString SafeExtension(const QString &name)
{
    const QString base = SafeBaseName(name);
    // For "docs/report.tar.gz" the base name is "report.tar.gz" and "gz" remains; "a.p-d f" gives
    // "pdf", and a name ending in a dot gives an empty extension.
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QString();
    QString extension;
    for (QChar ch : base.mid(dot + 1))
        if (ch.isLetterOrNumber() && ch.unicode() < 128) extension += ch;
    return extension;
}

QByteArray PackBlobDocument(TComponent *header, const QByteArray &bytes)
{
    TMemoryStream stream;
    WriteComponentToStream(&stream, header);
    stream.WriteBuffer(bytes.constData(), bytes.size());
    return stream.Bytes();
}

QByteArray UnpackBlobDocument(const QByteArray &stored, TComponent *header)
{
    if (stored.isEmpty()) return QByteArray();
    TMemoryStream stream(stored);
    ReadComponentFromStream(&stream, header);
    // Reading the header leaves the position just behind it, so that position is the header's
    // length: with 100 stored bytes and a 40-byte header, the last 60 are returned.
    return stored.mid(stream.Position());
}

QString WriteTempDocument(const QString &fileName, const QByteArray &bytes)
{
    // A unique name of the program's own, then the same name with the document's extension,
    // made exclusively so that nothing already there is followed or overwritten.
    const QString unique = CreateProgramTempFile();
    const QString extension = SafeExtension(fileName);
    QFileInfo info(unique);
    // With a unique file "/tmp/ab1.tmp" and a document "report.pdf" the target is "/tmp/ab1.pdf";
    // without a document extension it is "/tmp/ab1".
    QString target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    if (!extension.isEmpty()) target += QLatin1Char('.') + extension;
    if (target != unique) QFile::remove(unique);
    QFile file(target);
    // When the target is the unique file itself it already exists, so NewOnly would fail and the
    // file is emptied instead.
    const QIODevice::OpenMode mode = target == unique ? QIODevice::WriteOnly | QIODevice::Truncate
                                                      : QIODevice::WriteOnly | QIODevice::NewOnly;
    if (!file.open(mode))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        file.close();
        QFile::remove(target);
        throw EFCreateError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(target, file.errorString()));
    }
    return target;
}

QByteArray ReadWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll gives back whatever it got before an error, possibly nothing, so the error state is
    // what tells a failed read from an empty file.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return bytes;
}

void RegisterBlobHeaderClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TMMBlobHeader::StaticClassInfo(), TDocBlobHeader::StaticClassInfo()});
    });
}
