#pragma once
// Files kept in BLOB fields: a small header component (written in the binary component stream
// format) followed by the file's bytes. Media fields carry a TMMBlobHeader, embedded documents a
// TDocBlobHeader. Names that come out of a stored header are outside input: only their base name
// is used, and a temporary file's extension keeps only letters and digits.

#include "platform/classes/component.h"

#include <QByteArray>
#include <QString>

/// The device type the media header keeps unchanged (automatic selection first).
enum TMPDeviceTypes {
    dtAutoSelect,
    dtAVIVideo,
    dtCDAudio,
    dtDAT,
    dtDigitalVideo,
    dtMMMovie,
    dtOther,
    dtOverlay,
    dtScanner,
    dtSequencer,
    dtVCR,
    dtVideodisc,
    dtWaveAudio
};
LV_DECLARE_ENUM(TMPDeviceTypes);

/// The header of a media field: the imported file's name (no folder) and a comment.
class TMMBlobHeader : public TComponent {
    LV_CLASS(TMMBlobHeader)

public:
    explicit TMMBlobHeader(TComponent *owner = nullptr) : TComponent(owner) {}
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString Commentary() const { return m_commentary; }
    void SetCommentary(const QString &value) { m_commentary = value; }
    TMPDeviceTypes DeviceType() const { return m_deviceType; }
    void SetDeviceType(TMPDeviceTypes value) { m_deviceType = value; }

private:
    QString m_fileName;
    QString m_commentary;
    TMPDeviceTypes m_deviceType = dtAutoSelect;
};

/// The header of an embedded document: the file's name (no folder) and its MIME type.
class TDocBlobHeader : public TComponent {
    LV_CLASS(TDocBlobHeader)

public:
    explicit TDocBlobHeader(TComponent *owner = nullptr) : TComponent(owner) {}
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString MimeType() const { return m_mimeType; }
    void SetMimeType(const QString &value) { m_mimeType = value; }

private:
    QString m_fileName;
    QString m_mimeType;
};

/// The name without any folder part ('/' and '\' both separate); "." and ".." become empty.
QString SafeBaseName(const QString &name);
/// The extension of a name (after its last dot, of its base name) with only its letters and
/// digits; empty when there is none.
QString SafeExtension(const QString &name);

/// Header then bytes, as a field stores them.
QByteArray PackBlobDocument(TComponent *header, const QByteArray &bytes);
/// Reads the header from stored bytes into header and answers the bytes after it; empty
/// stored bytes leave the header alone and answer nothing. Throws EReadError on a broken
/// header.
QByteArray UnpackBlobDocument(const QByteArray &stored, TComponent *header);

/// Writes bytes into a new temporary file of the program whose extension is the safe extension
/// of fileName (none when it has none) and whose name otherwise holds the safe base name;
/// answers its path. Throws EOSError or EFCreateError when it cannot be made.
QString WriteTempDocument(const QString &fileName, const QByteArray &bytes);
/// Reads a whole file; throws EFOpenError when it cannot be read.
QByteArray ReadWholeFile(const QString &fileName);

/// Registers the header classes for streams.
void RegisterBlobHeaderClasses();
