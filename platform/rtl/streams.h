#pragma once

#include "platform/rtl/object.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Modes of TFileStream: one open mode or fmCreate, or-ed with one share mode. Linux has no
// mandatory share locks, so share modes are accepted and have no effect.
enum : quint16 {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A sequence of bytes with a position. Read and Write move as far as they can and return the
// number of bytes moved; ReadBuffer and WriteBuffer move all or throw.
class TStream : public TObject {
public:
    virtual qint64 Read(void *buffer, qint64 count) = 0;
    virtual qint64 Write(const void *buffer, qint64 count) = 0;
    // Returns the new position.
    virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
    virtual qint64 Size() const = 0;
    virtual void SetSize(qint64 size) = 0;

    qint64 Position() const;
    void SetPosition(qint64 position) { Seek(position, soBeginning); }

    // Throws EReadError("Stream read error") when fewer than count bytes are left.
    void ReadBuffer(void *buffer, qint64 count);
    // Throws EWriteError("Stream write error") when not all bytes could be written.
    void WriteBuffer(const void *buffer, qint64 count);
    // Copies count bytes from the source's position; count 0 copies the whole source from its
    // start. Throws EReadError when the source has fewer bytes. Returns the bytes copied.
    qint64 CopyFrom(TStream &source, qint64 count);
    // The bytes from the position to the end (the position moves to the end).
    QByteArray ReadRest();

protected:
    virtual qint64 GetPosition() const = 0;
};

// A stream in memory. Writing past the end grows it; a gap left by seeking past the end reads
// as zero bytes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(const QByteArray &bytes) : m_data(bytes) {}

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() const override { return m_data.size(); }
    void SetSize(qint64 size) override;

    char *Memory() { return m_data.data(); }
    const char *Memory() const { return m_data.constData(); }
    const QByteArray &Bytes() const { return m_data; }
    void Clear();

    // Replace the content with all of the source (from its start); the position becomes 0.
    void LoadFromStream(TStream &source);
    // Throws EFOpenError when the file cannot be read.
    void LoadFromFile(const QString &fileName);
    // Write the whole content to the destination at its position.
    void SaveToStream(TStream &destination) const;
    // Throws EFCreateError when the file cannot be written.
    void SaveToFile(const QString &fileName) const;

protected:
    qint64 GetPosition() const override { return m_position; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// A stream on a file. Throws EFOpenError ("Cannot open file \"name\". reason") or, with
// fmCreate, EFCreateError ("Cannot create file \"name\". reason"). fmCreate truncates.
class TFileStream : public TStream {
public:
    TFileStream(const QString &fileName, quint16 mode);
    ~TFileStream() override;

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() const override;
    void SetSize(qint64 size) override;

    const QString &FileName() const { return m_fileName; }

protected:
    qint64 GetPosition() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    QString m_fileName;
};

// A memory stream over text held as 8-bit bytes in a code page (1251 unless told).
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const QString &text = QString(), int codePage = 1251);
    explicit TStringStream(const QByteArray &bytes, int codePage = 1251);

    // The whole content decoded with the stream's code page.
    QString DataString() const;
    // Reads up to count bytes from the position and decodes them.
    QString ReadString(qint64 count);
    // Encodes text and writes it at the position.
    void WriteString(const QString &text);
    int CodePage() const { return m_codePage; }

private:
    int m_codePage;
};
