/*
 * Builds a mail message as a list of raw lines, together with the text helpers this needs. TJXMsg
 * collects addresses, subject, body and attachment paths, and Compose turns them into headers, a
 * blank line and the body, as plain text or as multipart when there are attachments. Text passes
 * through EncodeCharSet to become bytes of the chosen character set, and Base64 output comes from
 * TBase64EncodingStream, which is complete only after its destructor has run. Attached files are
 * read during Compose, not when they are added.
 */
#include "lumivane/integration/mime_message.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/guid_util.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimeZone>

LV_DEFINE_ENUM(TPriority, prHighest, prHigh, prNormal, prLow, prLowest);
LV_DEFINE_ENUM(TTextEncoding, te8Bit, teBase64);

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void InvalidStreamOperation()
{
    throw EStreamError(QStringLiteral("Invalid stream operation"));
}

// The code page a charset name stands for: 0 for UTF-8, -1 for Latin-1 (and unknown names).
int CodePageOfCharSet(const QString &charSet)
{
    const QString name = charSet.trimmed().toLower();
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8")) return 0;
    // "windows-1251", "cp1251" and "win1251" all give 1251. A page that the platform does not
    // support falls through to -1 at the end.
    static const QRegularExpression windows(QStringLiteral("^(?:windows-|cp|win)(\\d+)$"));
    const QRegularExpressionMatch match = windows.match(name);
    if (match.hasMatch()) {
        const int page = match.captured(1).toInt();
        if (CodePageSupported(page)) return page;
    }
    if (name == QLatin1String("koi8-r") && CodePageSupported(20866)) return 20866;
    return -1;
}

QByteArray EncodeCharSet(const QString &text, const QString &charSet)
{
    const int page = CodePageOfCharSet(charSet);
    if (page == 0) return text.toUtf8();
    if (page > 0) return CodePageEncode(text, page);
    QByteArray bytes;
    bytes.reserve(text.size());
    // Latin-1 holds one byte per character, so each UTF-16 unit from 256 up becomes "?"; a
    // character outside the basic plane gives two of them.
    for (const QChar c : text) bytes.append(c.unicode() < 256 ? char(c.unicode()) : '?');
    return bytes;
}

QString Base64Bytes(const QByteArray &bytes)
{
    QByteArray out;
    {
        // The inner scope matters: the encoder writes its last, padded group in its destructor, so
        // it must be gone before the target's bytes are read.
        TMemoryStream target;
        {
            TBase64EncodingStream encoder(target);
            encoder.WriteBuffer(bytes.constData(), bytes.size());
        }
        out = target.Bytes();
    }
    return QString::fromLatin1(out);
}

bool IsPlainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 128) return false;
    return true;
}

// Removes every "(...)" comment, first "(" to first ")" after it.
QString WithoutComments(QString text)
{
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('('));
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char(')'), open);
        // An opening bracket that is never closed stays in the text and ends the loop.
        if (close < 0) break;
        text.remove(open, close - open + 1);
    }
    return text;
}

// Splits at the separators outside double quotes.
QStringList SplitOutsideQuotes(const QString &text, const QString &separators)
{
    // The quotes stay in the pieces, and so do empty pieces. "Doe, J" <x>, y splits at the second
    // comma only; after an unclosed quote the rest of the text is one piece.
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (!quoted && separators.contains(c)) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    return pieces;
}

} // namespace

// Compose and the definition further down rely on this line: the definition does not repeat static
// and takes its internal linkage from here.
static QString RecipientHeaderList(const QString &text);

// ---- TBase64EncodingStream ----------------------------------------------------------------------

TBase64EncodingStream::TBase64EncodingStream(TStream &target) : m_target(target) {}

TBase64EncodingStream::~TBase64EncodingStream()
{
    try {
        const auto *b = reinterpret_cast<const unsigned char *>(m_carry.constData());
        char group[4];
        // Write leaves at most two bytes in m_carry, and they are padded here to a full group: "M"
        // becomes "TQ==" and "Ma" becomes "TWE=". No line break follows this group.
        if (m_carry.size() == 1) {
            group[0] = kAlphabet[b[0] >> 2];
            group[1] = kAlphabet[(b[0] & 0x03) << 4];
            group[2] = group[3] = '=';
            m_target.WriteBuffer(group, 4);
        } else if (m_carry.size() == 2) {
            group[0] = kAlphabet[b[0] >> 2];
            group[1] = kAlphabet[((b[0] & 0x03) << 4) | (b[1] >> 4)];
            group[2] = kAlphabet[(b[1] & 0x0F) << 2];
            group[3] = '=';
            m_target.WriteBuffer(group, 4);
        }
    } catch (...) {
        // A destructor may not throw: a target that fails at the very end loses its last group,
        // as it lost the writes before it.
    }
}

void TBase64EncodingStream::Put(const char *text, int count)
{
    m_target.WriteBuffer(text, count);
}

qint64 TBase64EncodingStream::Write(const void *buffer, qint64 count)
{
    // Bytes that do not fill a group of three wait in m_carry for the next call, so the output
    // does not depend on how the input was cut. Writing 4 bytes and then 2 gives one group each
    // time, with 1 byte carried between.
    m_carry.append(static_cast<const char *>(buffer), count);
    m_total += count;
    const auto *b = reinterpret_cast<const unsigned char *>(m_carry.constData());
    qsizetype at = 0;
    try {
        for (; at + 3 <= m_carry.size(); at += 3) {
            const char group[4] = {kAlphabet[b[at] >> 2],
                                   kAlphabet[((b[at] & 0x03) << 4) | (b[at + 1] >> 4)],
                                   kAlphabet[((b[at + 1] & 0x0F) << 2) | (b[at + 2] >> 6)],
                                   kAlphabet[b[at + 2] & 0x3F]};
            Put(group, 4);
            m_lineCount += 4;
            // m_lineCount keeps growing across lines, hence the remainder. 57 input bytes make 19
            // groups, or 76 characters, so input whose length is a multiple of 57 ends in a line
            // break that callers have to cut off.
            if (m_lineCount % 76 == 0) Put("\r\n", 2);
        }
    } catch (const EStreamError &) {
        // When the target fails, the carried bytes are dropped and 0 tells the caller that nothing
        // was taken. Groups written before the failure stay in the target.
        m_lineCount = 0;
        m_carry.clear();
        return 0;
    }
    m_carry.remove(0, at);
    return count;
}

qint64 TBase64EncodingStream::Read(void *, qint64)
{
    InvalidStreamOperation();
}

qint64 TBase64EncodingStream::Seek(qint64 offset, TSeekOrigin origin)
{
    // Only seeks that stay at the present place are answered, which is enough to ask for the
    // position. The position counts Base64 characters without the line breaks.
    if ((offset == 0 && (origin == soCurrent || origin == soEnd)) ||
        (origin == soBeginning && offset == m_lineCount))
        return m_lineCount;
    InvalidStreamOperation();
}

void TBase64EncodingStream::SetSize(qint64)
{
    InvalidStreamOperation();
}

// ---- the helpers --------------------------------------------------------------------------------

QString CharSetBytes(const QString &text, const QString &charSet)
{
    // Each encoded byte becomes one character from 0 to 255, so "é" in UTF-8 turns into two
    // characters. Converting the result to Latin-1 gives the bytes back.
    return QString::fromLatin1(EncodeCharSet(text, charSet));
}

QString Base64Text(const QString &text, const QString &charSet)
{
    // The result may hold line breaks, also at its very end; callers remove them as they need.
    return Base64Bytes(EncodeCharSet(text, charSet));
}

QString ContentTypeOf(const QString &fileName)
{
    static const QMimeDatabase database;
    // Only the name is matched, so the file is not opened and need not exist.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return QStringLiteral("application/octet-stream");
    return type.name();
}

bool IsIPv4Address(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4) return false;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.size() > 3) return false;
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        if (piece.toInt() > 255) return false;
    }
    return true;
}

QString ZeroPad(int n, int width)
{
    // A longer number is not cut: 2024 with width 2 stays "2024".
    return QString::number(n).rightJustified(width, QLatin1Char('0'));
}

int ZoneBias()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The bias is the number of minutes to add to local time to reach UTC, so its sign is opposite
    // to the offset: two hours ahead of UTC gives -120.
    return -QTimeZone::systemTimeZone().offsetFromUtc(now) / 60;
}

QString ZoneText(int bias)
{
    if (bias == 0) return QStringLiteral("GMT");
    // The sign flips back here: -120 gives "+0200" and 210 gives "-0330". The minutes are made
    // positive first so that division and remainder carry no sign.
    const int minutes = bias < 0 ? -bias : bias;
    return QString(bias < 0 ? QLatin1Char('+') : QLatin1Char('-')) + ZeroPad(minutes / 60, 2) +
           ZeroPad(minutes % 60, 2);
}

QString ZoneText()
{
    return ZoneText(ZoneBias());
}

QString Rfc822Date(const QDateTime &time)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time must be valid, since its month number less one indexes the table, and in local
    // time, since its clock fields are printed unchanged beside the system's offset. The names
    // come from fixed tables so that they stay English under any locale.
    const QDate date = time.date();
    const QTime clock = time.time();
    // The offset is the one in force at the given time, not now, so a summer time formatted in
    // winter keeps its summer offset.
    const int bias = -QTimeZone::systemTimeZone().offsetFromUtc(time) / 60;
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8")
        .arg(QLatin1String(days[date.dayOfWeek() % 7]))
        .arg(date.day())
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(ZeroPad(date.year(), 4), ZeroPad(clock.hour(), 2), ZeroPad(clock.minute(), 2),
             ZeroPad(clock.second(), 2), ZoneText(bias));
}

QString MessageId(const QString &host)
{
    const QDate today = QDate::currentDate();
    // All values go in through one arg call, so a "%1" inside the host would not be replaced in
    // turn.
    return QStringLiteral("<%1.%2.%3.%4@%5>")
        .arg(ZeroPad(today.year(), 4), ZeroPad(today.month(), 2), ZeroPad(today.day(), 2),
             NewGuidHex(), host);
}

QString NewBoundary()
{
    // These two dashes are part of the boundary itself. Compose puts two more before it, so a
    // delimiter line starts with four.
    return QStringLiteral("--") + NewGuidHex();
}

QString TempFolder()
{
    QString folder = QDir::tempPath();
    // Callers can append a file name directly, whether or not the system's path already ended in a
    // slash.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString ExtractAddress(const QString &text, bool brackets)
{
    // Comments go first, so that an angle bracket inside one is not taken for the address. "Sales
    // (north) <x>" gives "x"; text without angle brackets is used whole.
    QString address = WithoutComments(text).trimmed();
    const qsizetype open = address.indexOf(QLatin1Char('<'));
    const qsizetype close = address.indexOf(QLatin1Char('>'));
    if (open >= 0 && close >= 0) address = address.mid(open + 1, close - open - 1).trimmed();
    return brackets ? QLatin1Char('<') + address + QLatin1Char('>') : address;
}

QStringList SplitAddresses(const QString &text)
{
    QStringList addresses;
    // The results are in lower case and may repeat. "Doe, J" <X>; y z gives "x", "y" and "z".
    for (const QString &recipient : SplitOutsideQuotes(text, QStringLiteral(",;\r\n"))) {
        const QString plain = WithoutComments(recipient).trimmed();
        if (plain.isEmpty()) continue;
        if (plain.contains(QLatin1Char('<')) && plain.contains(QLatin1Char('>'))) {
            const QString address = ExtractAddress(plain, false).toLower();
            if (!address.isEmpty()) addresses << address;
            continue;
        }
        // Without angle brackets a quoted name says nothing of the address; the rest may list
        // several addresses separated by blanks.
        static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"?"));
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QString rest = plain;
        rest.remove(quoted);
        for (const QString &word : rest.split(blanks, Qt::SkipEmptyParts))
            addresses << word.toLower();
    }
    return addresses;
}

// Each recipient as "<address>" (one written with its display name as it is), joined by
// ",\r\n\t".
QString RecipientHeaderList(const QString &text)
{
    QStringList pieces;
    for (const QString &recipient : SplitOutsideQuotes(text, QStringLiteral(",;\r\n"))) {
        const QString piece = recipient.trimmed();
        if (piece.isEmpty()) continue;
        // A recipient written with its display name keeps it, on one line.
        pieces << (piece.contains(QLatin1Char('<')) ? HeaderValue(piece)
                                                    : QLatin1Char('<') + piece + QLatin1Char('>'));
    }
    // The tab makes each further line a continuation of the same header, so this one string spans
    // several lines of the message. "a; b" gives "<a>" and "<b>" on two lines.
    return pieces.join(QStringLiteral(",\r\n\t"));
}

QString HeaderValue(const QString &text)
{
    QString value = text;
    // A line break inside a value would start a new header or end the header block. "a", CR LF,
    // "B: c" becomes "aB: c".
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

QString EncodedWord(const QString &text, const QString &charSet, bool force)
{
    // Plain ASCII passes unchanged unless forced. "Hi" forced under utf-8 becomes
    // "=?utf-8?B?SGk=?=".
    if (!force && IsPlainAscii(text)) return text;
    QString encoded = Base64Text(text, charSet);
    // An encoded word has to stay on one line, so the encoder's breaks every 76 characters are
    // taken out.
    encoded.remove(QStringLiteral("\r\n"));
    return QStringLiteral("=?") + charSet + QStringLiteral("?B?") + encoded + QStringLiteral("?=");
}

// ---- attachments --------------------------------------------------------------------------------

LV_PUBLISHED(TAttachedFile, TCollectionItem) {}

TAttachedFile::TAttachedFile(TCollection *collection) : TCollectionItem(collection) {}

void TAttachedFile::Setup(const QString &path)
{
    // Only the path is looked at here; the file must still be readable when Encode runs.
    m_fullPath = path;
    m_fileName = QFileInfo(path).fileName();
    m_contentType = ContentTypeOf(path);
}

void TAttachedFile::Encode()
{
    Cancelled = false;
    // Cleared before the file is opened, so a failure does not leave the lines of an earlier run.
    m_encoded.clear();
    QFile file(m_fullPath);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(m_fullPath), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("%1: %2").arg(m_fullPath, file.errorString()));
    QString text = Base64Bytes(bytes);
    // Without this a file whose size is a multiple of 57 would get an empty last line from the
    // split.
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    // An empty file keeps an empty list, where splitting the empty text would give one blank line.
    if (!text.isEmpty()) m_encoded = text.split(QStringLiteral("\r\n"));
    m_content.Clear();
    m_content.WriteBuffer(bytes.constData(), bytes.size());
    m_content.SetPosition(0);
}

TMemoryStream &TAttachedFile::Content()
{
    // Each call rewinds the one shared stream, so it also moves the position of a reader that got
    // it earlier.
    m_content.SetPosition(0);
    return m_content;
}

LV_PUBLISHED(TAttachedFiles, TCollection) {}

TAttachedFiles::TAttachedFiles() : TCollection(TAttachedFile::StaticClassInfo()) {}

TAttachedFile *TAttachedFiles::Add(const QString &path)
{
    // The cast holds because the constructor gives the collection TAttachedFile as its item class.
    auto *item = static_cast<TAttachedFile *>(TCollection::Add());
    item->Setup(path);
    return item;
}

TAttachedFile *TAttachedFiles::Items(int index) const
{
    return static_cast<TAttachedFile *>(TCollection::Items(index));
}

// ---- the message --------------------------------------------------------------------------------

LV_PUBLISHED(TJXMsg, TComponent)
{
    c.Prop("UserName", &Self::UserName, &Self::SetUserName);
    c.Prop("ReplyTo", &Self::ReplyTo, &Self::SetReplyTo);
    c.Prop("ToAddress", &Self::ToAddress, &Self::SetToAddress);
    c.Prop("FromAddress", &Self::FromAddress, &Self::SetFromAddress);
    c.Prop("CC", &Self::CC, &Self::SetCC);
    c.Prop("BCC", &Self::BCC, &Self::SetBCC);
    c.Prop("Subject", &Self::Subject, &Self::SetSubject);
    c.Prop("Body", &Self::Body, &Self::SetBody);
    c.Prop("ExtraHeaders", &Self::ExtraHeaders, &Self::SetExtraHeaders);
    c.Prop("Priority", &Self::Priority, &Self::SetPriority).Default(prNormal);
    c.Prop("CharSet", &Self::CharSet, &Self::SetCharSet);
    c.Prop("ClearRawMailAfterParse", &Self::ClearRawMailAfterParse,
           &Self::SetClearRawMailAfterParse)
        .Default(true);
    c.Prop("TextEncoding", &Self::TextEncoding, &Self::SetTextEncoding).Default(te8Bit);
    // Attachment paths are left out when the component is streamed.
    c.Prop("Attachments", &Self::Attachments, &Self::SetAttachments).Stored(false);
}

TJXMsg::TJXMsg(TComponent *owner)
    : TComponent(owner), m_body(std::make_unique<TStringList>()),
      m_extraHeaders(std::make_unique<TStringList>()), m_mailer(ProgramName())
{}

TJXMsg::~TJXMsg() = default;

void TJXMsg::SetBody(TStrings *value)
{
    if (value)
        m_body->Assign(*value);
    else
        m_body->Clear();
}

void TJXMsg::SetExtraHeaders(TStrings *value)
{
    if (value)
        m_extraHeaders->Assign(*value);
    else
        m_extraHeaders->Clear();
}

QString TJXMsg::Attachments() const
{
    QStringList paths;
    for (int i = 0; i < m_attachments.Count(); ++i) paths << m_attachments.Items(i)->FullPath();
    // SetAttachments takes this list back, but it also splits at "," and ";", so a path must
    // contain neither.
    return paths.join(QStringLiteral("\r\n"));
}

void TJXMsg::SetAttachments(const QString &value)
{
    // The new list replaces the old one, and an empty value just removes all attachments.
    m_attachments.Clear();
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    for (const QString &piece : value.split(separators, Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty()) m_attachments.Add(piece.trimmed());
}

void TJXMsg::Compose()
{
    // m_raw is filled again only at the very end, so if an attachment cannot be read and Encode
    // raises, it stays empty and holds no half-built message.
    m_raw.clear();
    QStringList headers;
    QStringList body;
    for (int i = 0; i < m_body->Count(); ++i) body << m_body->Strings(i);

    headers << QStringLiteral("Message-Id: ") + MessageId(QStringLiteral("a.b.c"));
    // The date is not computed here: m_dateText has to be set before Compose is called.
    headers << QStringLiteral("Date: ") + HeaderValue(m_dateText);
    // The header counts from 1 for the highest priority, so prNormal, the third value, gives 3.
    headers << QStringLiteral("X-Priority: ") + QString::number(int(m_priority) + 1);
    const QString from = HeaderValue(m_fromAddress);
    if (!m_userName.isEmpty()) {
        QString name = HeaderValue(m_userName);
        // A quote inside the name would end the quoted string early.
        name.remove(QLatin1Char('"'));
        headers << QStringLiteral("From: \"") + EncodedWord(name, m_charSet, false) +
                       QStringLiteral("\" <") + from + QLatin1Char('>');
    } else {
        headers << QStringLiteral("From: ") + from;
    }
    if (!m_inReplyTo.isEmpty())
        headers << QStringLiteral("In-Reply-To: ") + HeaderValue(m_inReplyTo);
    if (!m_replyTo.isEmpty()) headers << QStringLiteral("Reply-To: ") + HeaderValue(m_replyTo);
    headers << QStringLiteral("X-Mailer: ") + HeaderValue(m_mailer);
    headers << QStringLiteral("To: ") + RecipientHeaderList(m_toAddress);
    // CC goes out as it was entered, on one line, without the brackets that To gets. The BCC
    // property gets no header here, so its recipients do not show in the message.
    if (!m_cc.isEmpty()) headers << QStringLiteral("CC: ") + HeaderValue(m_cc);
    headers << QStringLiteral("MIME-Version: 1.0");

    QString encoding;
    const QString subject = HeaderValue(m_subject);
    if (m_textEncoding == teBase64) {
        // The body is encoded as a whole, line breaks included, and then split into the encoder's
        // own lines. A break at the end is cut first, as it would add an empty line.
        QString text = Base64Text(body.join(QStringLiteral("\r\n")), m_charSet);
        if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
        body = text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
        encoding = QStringLiteral("base64");
        headers << QStringLiteral("Subject: ") + EncodedWord(subject, m_charSet, true);
    } else {
        for (QString &line : body) {
            line = CharSetBytes(line, m_charSet);
            // In SMTP a line holding a single dot ends the message, so a leading dot is doubled
            // and "." becomes "..". Base64 lines need no such step, as their alphabet has no dot.
            if (line.startsWith(QLatin1Char('.'))) line.prepend(QLatin1Char('.'));
        }
        encoding = QStringLiteral("8Bit");
        headers << QStringLiteral("Subject: ") + EncodedWord(subject, m_charSet, false);
    }

    const QString textType = QStringLiteral("Content-Type: text/plain; charset=") + m_charSet;
    const QString textEncoding = QStringLiteral("Content-Transfer-Encoding: ") + encoding;
    if (m_attachments.Count() == 0) {
        headers << textType << textEncoding;
    } else {
        const QString boundary = NewBoundary();
        headers << QStringLiteral("Content-Type: multipart/mixed; boundary=\"") + boundary +
                       QLatin1Char('"');
        const QString delimiter = QStringLiteral("--") + boundary;
        // Prepending runs backwards: the result reads delimiter, type, encoding, blank line, text.
        // The blank line ends the headers of the text part.
        body.prepend(QString());
        body.prepend(textEncoding);
        body.prepend(textType);
        body.prepend(delimiter);
        for (int i = 0; i < m_attachments.Count(); ++i) {
            TAttachedFile *file = m_attachments.Items(i);
            // The file is read at this point, so its errors leave Compose as exceptions.
            file->Encode();
            QString name = HeaderValue(file->FileName());
            // The name stands between quotes in both headers below, so it may not contain one.
            name.remove(QLatin1Char('"'));
            name = EncodedWord(name, m_charSet, false);
            body << delimiter;
            body << QStringLiteral("Content-Type: ") + file->ContentType() +
                        QStringLiteral("; name=\"") + name + QLatin1Char('"');
            body << QStringLiteral("Content-Transfer-Encoding: base64");
            body << QStringLiteral("Content-Disposition: attachment; filename=\"") + name +
                        QLatin1Char('"');
            body << QString();
            body << file->EncodedLines();
        }
        // The two dashes after the delimiter mark the end of the last part.
        body << QString() << delimiter + QStringLiteral("--") << QString();
    }
    for (int i = 0; i < m_extraHeaders->Count(); ++i) {
        const QString line = HeaderValue(m_extraHeaders->Strings(i));
        // An empty line would end the header block early, so blank entries are skipped. The others
        // are added after the built headers and do not replace one of the same name.
        if (!line.isEmpty()) headers << line;
    }
    m_raw = headers;
    // This empty line separates the headers from the body.
    m_raw << QString();
    m_raw << body;
}
