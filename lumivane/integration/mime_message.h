#pragma once
// One outgoing e-mail and the raw lines the SMTP client sends after DATA: headers, a plain text
// body in 8-bit or base64 transfer encoding and, with attached files, a multipart/mixed body.
// Beside it the small mail helpers: base64 with line breaks, dates with their zone, message ids,
// address extraction and recipient splitting, and the content type of a file.

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

enum TPriority { prHighest, prHigh, prNormal, prLow, prLowest };
LV_DECLARE_ENUM(TPriority);
enum TTextEncoding { te8Bit, teBase64 };
LV_DECLARE_ENUM(TTextEncoding);

/// Base64 of the RFC 2045 alphabet written into a target stream; a CR LF follows every 76th
/// character. Destroying it writes the last, padded group.
class TBase64EncodingStream : public TStream {
public:
    explicit TBase64EncodingStream(TStream &target);
    ~TBase64EncodingStream() override;

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    /// Only the position may be asked (the characters on the current line).
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() const override { return m_total; }
    void SetSize(qint64 size) override;

protected:
    qint64 GetPosition() const override { return m_lineCount; }

private:
    void Put(const char *text, int count);

    TStream &m_target;
    QByteArray m_carry;
    qint64 m_total = 0;
    qint64 m_lineCount = 0;
};

/// The text's bytes (in the code page of the charset) as base64 with the stream's line breaks.
QString Base64Text(const QString &text, const QString &charSet = QStringLiteral("ISO-8859-1"));
/// The text in the charset's bytes, each byte one character of the result (Latin-1).
QString CharSetBytes(const QString &text, const QString &charSet);
/// The content type of a file by its name (and content when it exists);
/// "application/octet-stream" when unknown.
QString ContentTypeOf(const QString &fileName);
bool IsIPv4Address(const QString &text);
QString ZeroPad(int n, int width);
/// Minutes to add to local time to get UTC.
int ZoneBias();
QString ZoneText(int bias);
QString ZoneText();
QString Rfc822Date(const QDateTime &time);
QString MessageId(const QString &host);
QString NewBoundary();
/// The system's temporary folder with its trailing separator.
QString TempFolder();
QString ExtractAddress(const QString &text, bool brackets);
/// The recipients' addresses, lower case: each recipient is separated by ',', ';', CR or LF
/// (a display name stays with its address: "Ann Lee <a@x>" is one recipient); a recipient
/// without angle brackets may list several addresses separated by blanks.
QStringList SplitAddresses(const QString &text);
/// A header value on one line: CR and LF are dropped.
QString HeaderValue(const QString &text);
/// An RFC 2047 encoded word for a text that is not plain ASCII (or always, with `force`).
QString EncodedWord(const QString &text, const QString &charSet, bool force);

class TAttachedFile : public TCollectionItem {
    LV_CLASS(TAttachedFile)

public:
    explicit TAttachedFile(TCollection *collection);

    QString FileName() const { return m_fileName; }
    QString FullPath() const { return m_fullPath; }
    QString ContentType() const { return m_contentType; }
    void Setup(const QString &path);
    /// Reads the file and encodes it; raises EFOpenError when it cannot be read.
    void Encode();
    const QStringList &EncodedLines() const { return m_encoded; }
    /// The file's content, positioned at its start.
    TMemoryStream &Content();
    bool Cancelled = false;

private:
    QString m_fileName;
    QString m_fullPath;
    QString m_contentType;
    QStringList m_encoded;
    TMemoryStream m_content;
};

class TAttachedFiles : public TCollection {
    LV_CLASS(TAttachedFiles)

public:
    TAttachedFiles();
    TAttachedFile *Add(const QString &path);
    TAttachedFile *Items(int index) const;
};

class TJXMsg : public TComponent {
    LV_CLASS(TJXMsg)

public:
    explicit TJXMsg(TComponent *owner = nullptr);
    ~TJXMsg() override;

    QString UserName() const { return m_userName; }
    void SetUserName(const QString &value) { m_userName = value; }
    QString ReplyTo() const { return m_replyTo; }
    void SetReplyTo(const QString &value) { m_replyTo = value; }
    QString ToAddress() const { return m_toAddress; }
    void SetToAddress(const QString &value) { m_toAddress = value; }
    QString FromAddress() const { return m_fromAddress; }
    void SetFromAddress(const QString &value) { m_fromAddress = value; }
    QString CC() const { return m_cc; }
    void SetCC(const QString &value) { m_cc = value; }
    QString BCC() const { return m_bcc; }
    void SetBCC(const QString &value) { m_bcc = value; }
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &value) { m_subject = value; }
    TStrings *Body() const { return m_body.get(); }
    /// Copies the lines; nullptr clears the body.
    void SetBody(TStrings *value);
    TStrings *ExtraHeaders() const { return m_extraHeaders.get(); }
    void SetExtraHeaders(TStrings *value);
    TPriority Priority() const { return m_priority; }
    void SetPriority(TPriority value) { m_priority = value; }
    QString CharSet() const { return m_charSet; }
    void SetCharSet(const QString &value) { m_charSet = value; }
    bool ClearRawMailAfterParse() const { return m_clearRaw; }
    void SetClearRawMailAfterParse(bool value) { m_clearRaw = value; }
    TTextEncoding TextEncoding() const { return m_textEncoding; }
    void SetTextEncoding(TTextEncoding value) { m_textEncoding = value; }
    /// The attached files' paths, one a line.
    QString Attachments() const;
    /// Replaces the attachments by the files named in the text (separated by CR, LF, ',', ';').
    void SetAttachments(const QString &value);

    TAttachedFiles &AttachedFiles() { return m_attachments; }
    QString InReplyTo() const { return m_inReplyTo; }
    void SetInReplyTo(const QString &value) { m_inReplyTo = value; }
    QString DateText() const { return m_dateText; }
    void SetDateText(const QString &value) { m_dateText = value; }
    QString MailerName() const { return m_mailer; }
    void SetMailerName(const QString &value) { m_mailer = value; }

    /// The composed lines (empty until Compose); each character one byte of the message.
    const QStringList &RawLines() const { return m_raw; }
    /// Fills the raw lines from the message's current values; the values themselves stay.
    void Compose();
    void ClearRawLines() { m_raw.clear(); }
    /// Takes lines composed elsewhere as the message's raw lines.
    void SetRawLines(const QStringList &lines) { m_raw = lines; }

private:
    QString m_userName, m_replyTo, m_toAddress, m_fromAddress, m_cc, m_bcc, m_subject;
    std::unique_ptr<TStringList> m_body;
    std::unique_ptr<TStringList> m_extraHeaders;
    TPriority m_priority = prNormal;
    QString m_charSet = QStringLiteral("ISO-8859-1");
    bool m_clearRaw = true;
    TTextEncoding m_textEncoding = te8Bit;
    TAttachedFiles m_attachments;
    QString m_inReplyTo, m_dateText, m_mailer;
    QStringList m_raw;
};
