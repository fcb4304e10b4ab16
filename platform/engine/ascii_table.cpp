/*
 * Serves a text table: a schema file gives its fields, and each non-empty line of the data file is
 * one record. Opening parses the schema first, then attaches the data file, whose lines are
 * indexed lazily, block by block, as offsets and lengths. Reading a record looks up its line,
 * fetches the bytes through one shared block buffer and converts them field by field. That buffer
 * serves both the scan and the record reads, so a line's bytes hold only until the next block is
 * read. Appending adds to the end of the file, while changing, deleting and packing rewrite it
 * through save().
 */
#include "platform/engine/ascii_table.h"

#include "platform/db/filter_expr.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

// Limits both the width and the offset of a field, so their sum stays at 65534 or less and cannot
// overflow an int.
constexpr int kMaxWidth = 32767;
// The schema is read into memory in one piece; a file of more than 1048576 bytes is refused before
// that.
constexpr qint64 kMaxSchema = 1 << 20;

struct TypeMap {
    const char *Name;
    TFieldType Type;
};
// Create() writes these same names, so a name it uses must be listed here or the new table cannot
// be opened. Several types share a name and come back as the one listed: ftAutoInc is written as
// LONGINT and read as ftInteger, ftLargeint is written as FLOAT and read as ftFloat.
const TypeMap kTypes[] = {
    {"CHAR", ftString}, {"LONGINT", ftInteger},   {"NUMBER", ftSmallint},
    {"FLOAT", ftFloat}, {"CURRENCY", ftCurrency}, {"BOOL", ftBoolean},
    {"DATE", ftDate},   {"TIME", ftTime},         {"TIMESTAMP", ftDateTime},
};

// Ignores case. An unknown name gives ftUnknown, which readSchema() turns into an error about the
// field line.
TFieldType typeOfName(const QString &name)
{
    for (const TypeMap &m : kTypes)
        if (name.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0) return m.Type;
    return ftUnknown;
}

// Only the last suffix is replaced: "/d/sales.2.txt" gives "/d/sales.2.sch".
QString schemaOf(const QString &fileName)
{
    const QFileInfo fi(fileName);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".sch");
}

} // namespace

// Takes the name of either file of the pair. The schema has to exist, while a missing data file is
// accepted as a table without records.
std::unique_ptr<TAsciiTable> TAsciiTable::Open(const QString &fileName, bool readOnly)
{
    std::unique_ptr<TAsciiTable> t(new TAsciiTable);
    QString path = QFileInfo(fileName).absoluteFilePath();
    // Given the schema's name, the data file is taken to be its neighbour: "/d/parts.sch" leads to
    // "/d/parts.txt".
    if (QFileInfo(path).suffix().compare(QLatin1String("sch"), Qt::CaseInsensitive) == 0) {
        const QFileInfo fi(path);
        path =
            fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".txt");
    }
    t->m_fileName = path;
    t->m_schemaName = schemaOf(path);
    t->m_readOnly = readOnly;
    if (!QFileInfo::exists(t->m_schemaName))
        RaiseTableFileError(ecTableNotFound, t->m_schemaName,
                            QStringLiteral("Schema file does not exist"));
    t->readSchema();
    t->openData();
    // A data file that cannot be written makes the table read-only instead of failing the open.
    // The existence test is needed because a missing file also counts as not writable, yet
    // AppendRecord() can still create it.
    if (!readOnly && !QFileInfo(path).isWritable() && QFileInfo::exists(path)) t->m_readOnly = true;
    return t;
}

// Fills the field lists and format settings from "key = value" lines. Blank lines and lines
// starting with ';' are skipped; any other line without '=', and any unknown key, is an error, so
// a damaged schema is not half applied.
void TAsciiTable::readSchema()
{
    QFile f(m_schemaName);
    if (!f.open(QIODevice::ReadOnly)) RaiseTableFileError(ecOsError, m_schemaName, f.errorString());
    if (f.size() > kMaxSchema)
        RaiseCorruptTableFile(m_schemaName, QStringLiteral("schema file is too large"));
    // Latin-1 maps each byte to one character, so decoding cannot fail; the '\r' of a CRLF line
    // end goes with the trimming below.
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    bool sawFileType = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // For "[PARTS]" the bracket is found at 6, so five characters from position 1 are
            // taken.
            m_tableName = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            continue;
        }
        // The line is split at its first '=', so a value may itself hold one.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            RaiseCorruptTableFile(m_schemaName,
                                  QStringLiteral("line without '=': %1").arg(line.left(40)));
        const QString key = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("FILETYPE")) {
            sawFileType = true;
            if (value.compare(QLatin1String("FIXED"), Qt::CaseInsensitive) == 0)
                m_fixed = true;
            else if (value.compare(QLatin1String("VARYING"), Qt::CaseInsensitive) == 0)
                m_fixed = false;
            else
                RaiseCorruptTableFile(m_schemaName,
                                      QStringLiteral("unknown file type %1").arg(value));
        } else if (key == QLatin1String("CHARSET")) {
            m_langDriver = value;
        } else if (key == QLatin1String("DELIMITER")) {
            // An empty value leaves a null character, which the readers and writers take as "texts
            // are not delimited". Of a longer value only the first character counts.
            m_delimiter = value.isEmpty() ? QChar() : value.at(0);
        } else if (key == QLatin1String("SEPARATOR")) {
            // Values arrive trimmed, so a separator made only of blanks is empty here and refused.
            if (value.isEmpty())
                RaiseCorruptTableFile(m_schemaName, QStringLiteral("empty separator"));
            m_separator = value.at(0);
        } else if (key.startsWith(QLatin1String("FIELD"))) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() < 4)
                RaiseCorruptTableFile(m_schemaName,
                                      QStringLiteral("bad field line: %1").arg(line.left(60)));
            Field fd;
            fd.Name = parts[0].trimmed();
            fd.Type = parts[1].trimmed().toUpper();
            // The offset is optional, so its flag starts as true and stays so when the fifth part
            // is absent. "QTY,LONGINT,11,00,20" gives width 11, 0 decimals and offset 20; with
            // only four parts the offset keeps its default.
            bool ok1 = false, ok2 = false, ok3 = true;
            fd.Width = parts[2].trimmed().toInt(&ok1);
            fd.Decimals = parts[3].trimmed().toInt(&ok2);
            if (parts.size() > 4) fd.Offset = parts[4].trimmed().toInt(&ok3);
            const TFieldType type = typeOfName(fd.Type);
            if (fd.Name.isEmpty() || type == ftUnknown || !ok1 || !ok2 || !ok3 || fd.Width < 1 ||
                fd.Width > kMaxWidth || fd.Decimals < 0 || fd.Decimals > 30 || fd.Offset < 0 ||
                fd.Offset > kMaxWidth)
                RaiseCorruptTableFile(m_schemaName,
                                      QStringLiteral("bad field line: %1").arg(line.left(60)));
            if (m_defs.IndexOf(fd.Name) >= 0)
                RaiseCorruptTableFile(m_schemaName,
                                      QStringLiteral("field %1 appears twice").arg(fd.Name));
            // m_defs and m_fields grow together, so one index means the same field in both; the
            // record code relies on that. Only strings carry a size in the definition.
            m_defs.Add(fd.Name, type, type == ftString ? fd.Width : 0);
            m_fields.push_back(fd);
        } else {
            RaiseCorruptTableFile(m_schemaName, QStringLiteral("unknown entry %1").arg(key));
        }
    }
    if (!sawFileType) RaiseCorruptTableFile(m_schemaName, QStringLiteral("FILETYPE is missing"));
    if (m_fields.empty())
        RaiseCorruptTableFile(m_schemaName, QStringLiteral("table has no fields"));
    // With both characters ASCII, a UTF-8 line can be cut before decoding, since bytes below 0x80
    // do not occur inside its multi-byte characters. A null delimiter has code 0 and passes too.
    m_cutBytes = m_separator.unicode() < 0x80 && m_delimiter.unicode() < 0x80;
    if (m_langDriver.isEmpty()) m_langDriver = QStringLiteral("ascii");
    m_codePage = LanguageDriverCodePage(m_langDriver);
    // A driver listed by name, in any case, decides the code page; the value found before the loop
    // stays only for names not in the list.
    for (const TLanguageDriver &d : LanguageDrivers())
        if (m_langDriver.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0)
            m_codePage = d.CodePage;
}

namespace {

// The unit of reading, 1048576 bytes, both for the scan and for fetching single records.
constexpr qint64 kBlockSize = 1 << 20;

} // namespace

// Starts over with an empty index. It runs on opening and again after save() has replaced the
// file, as the old handle and block would still show the old contents.
void TAsciiTable::openData()
{
    m_data.close();
    m_lines.clear();
    m_scanned = 0;
    m_indexed = false;
    // lineText() serves lines from the block whenever their range lies in it, so bytes of an
    // earlier file must not remain.
    m_block.clear();
    m_data.setFileName(m_fileName);
    if (!m_data.exists()) {
        m_indexed = true; // a schema without data is an empty table
        return;
    }
    // m_block already does the buffering; a second buffer inside QFile would only copy the bytes
    // once more.
    if (!m_data.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        RaiseTableFileError(ecOsError, m_fileName, m_data.errorString());
}

// Loads the shared block from `offset` and tells whether any byte arrived. Near the end of the
// file the block is shorter than asked. After a failure it is empty, so old bytes are not taken
// for those at the new offset.
bool TAsciiTable::readBlock(qint64 offset, qint64 length) const
{
    // The block's memory is kept from read to read; a scan reads no byte twice: the lines of
    // the part of the file found last are read from the same block.
    m_blockStart = offset;
    if (!m_data.seek(offset)) {
        m_block.resize(0);
        return false;
    }
    m_block.resize(qsizetype(length));
    const qint64 got = m_data.read(m_block.data(), length);
    m_block.resize(qsizetype(std::max<qint64>(got, 0)));
    return got > 0;
}

// Indexes the lines of the next block. True means this call moved on through the file, even if it
// met only empty lines, so callers can loop on it; false means nothing was left.
bool TAsciiTable::scanMore() const
{
    if (m_indexed) return false;
    const qint64 size = m_data.size();
    qint64 want = kBlockSize;
    qsizetype usable = 0;
    for (;;) {
        if (m_scanned >= size || !readBlock(m_scanned, want)) break;
        // Only whole lines, unless the file ends here; a line longer than a block reads more.
        const qsizetype last = m_block.lastIndexOf('\n');
        // When the block reaches the end of the file, its last line counts even without a line
        // end. Otherwise the cut is made after the last '\n', and the rest is read again with the
        // next block.
        if (m_scanned + m_block.size() >= size)
            usable = m_block.size();
        else if (last >= 0)
            usable = last + 1;
        if (usable > 0) break;
        // No line end in the block: the same start is read again with 2 MiB, then 4 MiB, until the
        // line is whole.
        want *= 2;
    }
    const char *p = m_block.constData();
    const size_t before = m_lines.size();
    qsizetype start = 0;
    while (start < usable) {
        const void *nl = std::memchr(p + start, '\n', size_t(usable - start));
        // Without a further '\n' the line runs to the end of the usable bytes, which happens only
        // for the file's last line.
        const qsizetype end = nl ? static_cast<const char *>(nl) - p : usable;
        qsizetype len = end - start;
        // The stored length leaves out a closing '\r' and then a DOS end-of-file mark (0x1A).
        // "ab\r\n" is kept with length 2.
        if (len > 0 && p[start + len - 1] == '\r') --len;
        if (len > 0 && p[start + len - 1] == '\x1A') --len;
        // Empty lines get no entry and thus no record number. The same goes for a last line that
        // holds only the end-of-file mark.
        if (len > 0) m_lines.push_back({m_scanned + start, qint32(len)});
        start = end + 1;
    }
    if (m_scanned == 0 && usable > 0 && usable < size && m_lines.size() > before) {
        // Room for the lines of the whole file at the density of its first block, so that
        // the list is not copied as it grows.
        const double perLine = double(usable) / double(m_lines.size() - before);
        m_lines.reserve(size_t(double(size) / perLine * 1.1) + 16);
    }
    m_scanned += usable;
    // usable is 0 when the loop found nothing more to read; setting the flag then keeps the
    // callers' loops from running forever.
    if (usable == 0 || m_scanned >= size) m_indexed = true;
    return !m_indexed || usable > 0;
}

// Scans just far enough to know record recNo. In a shorter file it stops at the end, so the caller
// must still compare recNo with the size of the index.
void TAsciiTable::indexTo(qint64 recNo) const
{
    while (qint64(m_lines.size()) <= recNo && scanMore()) {}
}

// Has to scan the rest of the file, so the first call on a large table is slow. Deleted slots are
// counted as well.
qint64 TAsciiTable::SlotCount() const
{
    while (scanMore()) {}
    return qint64(m_lines.size());
}

// Tells how many of the wanted slots exist from `first` on, without scanning further than needed.
// With 10 lines, first = 8 and wanted = 5 give 2; a start past the end gives 0.
qint64 TAsciiTable::SlotsFrom(qint64 first, qint64 wanted) const
{
    if (first < 0 || wanted <= 0) return 0;
    indexTo(first + wanted - 1);
    return std::clamp<qint64>(qint64(m_lines.size()) - first, 0, wanted);
}

// Returns a view into m_block, not a copy: it must be used or copied before anything reads another
// block.
QByteArray TAsciiTable::lineText(const Line &line) const
{
    const qint64 from = line.Offset - m_blockStart;
    // The line must lie in the block from its first byte to its last; one that is only partly
    // there is read afresh.
    if (from < 0 || from + line.Length > m_block.size()) {
        // At least a whole block is read from the line on, so the records after it can come from
        // memory when rows are read in order.
        if (!readBlock(line.Offset, std::max<qint64>(kBlockSize, line.Length)) &&
            m_data.error() != QFileDevice::NoError)
            RaiseTableFileError(ecOsError, m_fileName, m_data.errorString());
        // Fewer bytes than the index promises mean that the file has shrunk since it was scanned.
        if (m_block.size() < line.Length)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("the file was cut short"));
        return QByteArray::fromRawData(m_block.constData(), line.Length);
    }
    return QByteArray::fromRawData(m_block.constData() + from, line.Length);
}

QStringList TAsciiTable::Family() const
{
    QStringList out;
    if (QFileInfo::exists(m_fileName)) out << m_fileName;
    if (QFileInfo::exists(m_schemaName)) out << m_schemaName;
    return out;
}

namespace {

char16_t codeOf(QChar c)
{
    return c.unicode();
}

// The cast keeps bytes above 0x7F positive where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
char16_t codeOf(char c)
{
    return static_cast<unsigned char>(c);
}

// A decimal integer of digits with an optional minus sign, as QString::toInt reads it; false
// for any other form (read by the slower general path).
template <typename Ch>
bool plainInt(const Ch *d, qsizetype n, int &out)
{
    const bool minus = n > 0 && codeOf(d[0]) == u'-';
    qsizetype i = minus ? 1 : 0;
    // Refuses an empty text and a lone minus. Eleven characters are enough for "-2147483648", and
    // so few digits cannot overflow the 64-bit sum below.
    if (i == n || n > 11) return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = codeOf(d[i]);
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    if (minus) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = int(v);
    return true;
}

// A number of digits, points, signs and exponents as QString::toDouble reads it; false for any
// other form or a number out of range (read by the slower general path).
template <typename Ch>
bool plainDouble(const Ch *d, qsizetype n, double &out)
{
    char buf[64];
    // Texts of 64 or more characters go to the general path, which has no such limit.
    if (n >= qsizetype(sizeof buf)) return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = codeOf(d[i]);
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' ||
              c == u'E'))
            return false;
        buf[i] = char(c);
    }
    const char *end = buf + n;
    const auto [ptr, ec] = std::from_chars(buf, end, out, std::chars_format::general);
    // The whole text must be used up: from_chars stops after "1.5" in "1.5e", so that is refused
    // here. It takes no leading plus either, which leaves "+5" to the general path.
    return ec == std::errc() && ptr == end;
}

bool asciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Cuts a delimited line at the separators outside delimited texts into `parts`. A part points
// into the line as long as its characters stand together; one with a doubled delimiter, or
// delimiters in its middle, is copied into a buffer of its own in `own`. False when a delimited
// text is left open.
template <typename Ch>
bool cutLine(const Ch *d, qsizetype n, bool delimited, Ch delimiter, Ch separator,
             std::vector<std::pair<const Ch *, qsizetype>> &parts, std::deque<std::vector<Ch>> &own)
{
    // Parts of an earlier call may point into `own`, so both lists are emptied together and those
    // parts end here. `own` is a deque because adding to it does not move the vectors that `copy`
    // and the parts refer to.
    parts.clear();
    own.clear();
    qsizetype runStart = 0, runEnd = -1; // the part's characters so far, while they stand together
    std::vector<Ch> *copy = nullptr;     // the part's copy, once they do not
    // Adds character i to the part: it starts the run, extends it, or, after a gap, switches to a
    // copy. In "a""b" the run holds a and the first inner delimiter; the second is skipped, so b
    // does not adjoin the run and the part is copied as a"b.
    const auto add = [&](qsizetype i) {
        if (copy) {
            copy->push_back(d[i]);
        } else if (runEnd < 0) {
            runStart = i;
            runEnd = i + 1;
        } else if (runEnd == i) {
            ++runEnd;
        } else {
            copy = &own.emplace_back(d + runStart, d + runEnd);
            copy->push_back(d[i]);
        }
    };
    // Closes the part, which may be empty, and resets the state for the next one. The address of a
    // copy is taken only now, because the vector may move its characters while it grows.
    const auto endPart = [&] {
        if (copy)
            parts.emplace_back(copy->data(), qsizetype(copy->size()));
        else if (runEnd < 0)
            parts.emplace_back(nullptr, 0);
        else
            parts.emplace_back(d + runStart, runEnd - runStart);
        copy = nullptr;
        runEnd = -1;
    };
    bool quoted = false;
    for (qsizetype i = 0; i < n; ++i) {
        const Ch c = d[i];
        // A delimiter switches the state anywhere in a part, not just at its start, and is not
        // itself kept. Only inside a delimited text does a doubled one stand for the character
        // itself.
        if (delimited && c == delimiter) {
            if (quoted && i + 1 < n && d[i + 1] == delimiter) {
                add(i);
                ++i;
                continue;
            }
            quoted = !quoted;
            continue;
        }
        if (c == separator && !quoted) {
            endPart();
            continue;
        }
        add(i);
    }
    // The last part has no separator behind it, so it is closed here; an empty line thus yields
    // one empty part.
    endPart();
    return !quoted;
}

} // namespace

// The general conversion, from decoded characters. Blank text becomes null for every type, so an
// empty string and a null read back alike. Text that does not fit its type raises an error instead
// of becoming null.
QVariant TAsciiTable::parseValue(const Field &f, TFieldType type, QStringView raw) const
{
    if (type == ftString) {
        // Only trailing spaces go, as they may be the padding of a fixed column; leading ones
        // belong to the value.
        QStringView s = raw;
        while (s.endsWith(u' ')) s.chop(1);
        if (s.isEmpty()) return {};
        return s.left(f.Width).toString();
    }
    const QStringView text = raw.trimmed();
    if (text.isEmpty()) return {};
    bool ok = false;
    switch (type) {
        case ftInteger:
        case ftSmallint: {
            int v = 0;
            if (plainInt(text.data(), text.size(), v)) return v;
            v = text.toInt(&ok);
            if (ok) return v;
            break;
        }
        case ftFloat:
        case ftCurrency: {
            double v = 0;
            if (plainDouble(text.data(), text.size(), v)) return v;
            v = text.toDouble(&ok);
            if (ok) return v;
            break;
        }
        case ftBoolean: {
            const QString u = text.toString().toUpper();
            if (u == QLatin1String("T") || u == QLatin1String("TRUE") || u == QLatin1String("Y"))
                return true;
            if (u == QLatin1String("F") || u == QLatin1String("FALSE") || u == QLatin1String("N"))
                return false;
            break;
        }
        case ftDate:
        case ftDateTime: {
            double d = 0;
            // Dates are numbers of days with the time of day as the fraction; a date field drops
            // that fraction.
            if (ParseDateTimeText(text.toString(), d)) return type == ftDate ? std::floor(d) : d;
            break;
        }
        case ftTime: {
            QTime t = QTime::fromString(text.toString(), QStringLiteral("HH:mm:ss"));
            if (!t.isValid()) t = QTime::fromString(text.toString(), QStringLiteral("H:mm"));
            // A time is a fraction of a day: 06:00:00 is 21600000 ms of 86400000, or 0.25.
            if (t.isValid()) return t.msecsSinceStartOfDay() / 86400000.0;
            break;
        }
        default:
            break;
    }
    RaiseCorruptTableFile(m_fileName, QStringLiteral("'%1' is not a valid value of field %2")
                                          .arg(text.left(40).toString(), f.Name));
}

// Pure ASCII text skips the code page conversion, which it does not need; UTF-8 is decoded
// directly by Qt.
QString TAsciiTable::decodeBytes(const char *p, qsizetype n) const
{
    if (m_codePage == 65001) return QString::fromUtf8(p, n);
    if (std::all_of(p, p + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(p, n);
    return TableTextDecode(QByteArray::fromRawData(p, n), m_codePage);
}

namespace {

// Puts `v` into `out`: in place when `out` already holds a value of its type (a row read again
// into the lists of the rows before it), else as a new value.
template <typename T>
void putValue(QVariant &out, T &&v)
{
    using V = std::decay_t<T>;
    // Writing through data() detaches first, so a copy of the row that shares this value keeps its
    // own.
    if (out.metaType() == QMetaType::fromType<V>())
        *static_cast<V *>(out.data()) = std::forward<T>(v);
    else
        out = QVariant::fromValue(std::forward<T>(v));
}

void putNull(QVariant &out)
{
    if (out.isValid()) out = QVariant();
}

} // namespace

// The fast conversion, without decoding numbers to characters first. It has to give the same
// results and types as parseValue(), which takes over for the other types and for numbers the
// plain parsers refuse.
void TAsciiTable::bytesValue(QVariant &out, const Field &f, TFieldType type, const char *p,
                             qsizetype n) const
{
    qsizetype from = 0, to = n;
    switch (type) {
        case ftString: {
            while (to > 0 && p[to - 1] == ' ') --to;
            if (to == 0) return putNull(out);
            QString s = decodeBytes(p, to);
            // Width counts characters, not bytes, so the cut comes after decoding; in UTF-8 one
            // character may take several bytes.
            if (s.size() > f.Width) s.truncate(f.Width);
            return putValue(out, std::move(s));
        }
        case ftInteger:
        case ftSmallint:
        case ftFloat:
        case ftCurrency: {
            while (from < to && asciiSpace(p[from])) ++from;
            while (to > from && asciiSpace(p[to - 1])) --to;
            if (from == to) return putNull(out);
            if (type == ftInteger || type == ftSmallint) {
                int v = 0;
                if (plainInt(p + from, to - from, v)) return putValue(out, v);
            } else {
                double v = 0;
                if (plainDouble(p + from, to - from, v)) return putValue(out, v);
            }
            break;
        }
        default:
            break;
    }
    out = parseValue(f, type, decodeBytes(p, n));
}

// Returns false, with all values null, for a deleted slot, and true for a record that was read.
bool TAsciiTable::ReadRecord(qint64 recNo, TRowValues &values)
{
    // The index is extended first, so a number beyond the lines known so far is out of range only
    // if the file really has no such line.
    indexTo(recNo);
    if (recNo < 0 || recNo >= qint64(m_lines.size())) checkSlot(recNo);
    const Line &line = m_lines[size_t(recNo)];
    const int count = int(m_fields.size());
    // A negative length marks a slot whose record was deleted while the table was open.
    if (line.Length < 0) {
        values.fill(QVariant(), count);
        return false;
    }
    const QByteArray bytes = lineText(line);
    const char *b = bytes.constData();
    const qsizetype n = bytes.size();
    const auto openText = [&] {
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("record %1 has an open text").arg(recNo + 1));
    };
    // Fields are read from the bytes where a character is a byte (every code page but UTF-8)
    // or where the separator and delimiter are ASCII; otherwise from the decoded line.
    // These fill every value of the list (kept with its values' memory where it can be); a
    // record that cannot be read leaves none of the values the list held before.
    try {
        if (m_fixed && m_codePage != 65001) {
            values.resize(count);
            QVariant *out = values.data();
            for (int i = 0; i < count; ++i) {
                const Field &f = m_fields[size_t(i)];
                // A short line leaves its last fields partly or wholly empty. With 12 bytes, a
                // field at 10 of width 5 gets 2 bytes; one at 20 is moved back to 12, gets none
                // and becomes null.
                const qsizetype at = std::min<qsizetype>(f.Offset, n);
                bytesValue(out[i], f, m_defs[i].DataType, b + at,
                           std::min<qsizetype>(f.Width, n - at));
            }
            return true;
        }
        if (!m_fixed && m_cutBytes) {
            if (!cutLine(b, n, !m_delimiter.isNull(), char(m_delimiter.unicode()),
                         char(m_separator.unicode()), m_parts, m_partBytes))
                openText();
            values.resize(count);
            QVariant *out = values.data();
            // A line may have fewer parts than there are fields, and the missing ones become null;
            // surplus parts are ignored.
            const int cut = std::min(count, int(m_parts.size()));
            for (int i = 0; i < cut; ++i)
                bytesValue(out[i], m_fields[size_t(i)], m_defs[i].DataType,
                           m_parts[size_t(i)].first, m_parts[size_t(i)].second);
            for (int i = cut; i < count; ++i) putNull(out[i]);
            return true;
        }
    } catch (...) {
        // Some values may already be from this record and others still from the one before, so all
        // are cleared before the error goes on.
        values.fill(QVariant(), count);
        throw;
    }
    values.fill(QVariant(), count);
    // Reached by fixed UTF-8 tables, whose offsets count characters, and by delimited tables with
    // a separator or delimiter outside ASCII. Such lines are decoded whole before they are cut.
    const QString text = TableTextDecode(bytes, m_codePage);
    const QStringView view(text);
    if (m_fixed) {
        for (int i = 0; i < count; ++i) {
            const Field &f = m_fields[size_t(i)];
            values[i] = parseValue(f, m_defs[i].DataType, view.mid(f.Offset, f.Width));
        }
        return true;
    }
    std::vector<std::pair<const QChar *, qsizetype>> parts;
    std::deque<std::vector<QChar>> own;
    if (!cutLine(text.constData(), text.size(), !m_delimiter.isNull(), m_delimiter, m_separator,
                 parts, own))
        openText();
    for (int i = 0; i < count && i < int(parts.size()); ++i)
        values[i] = parseValue(m_fields[size_t(i)], m_defs[i].DataType,
                               QStringView(parts[size_t(i)].first, parts[size_t(i)].second));
    return true;
}

// Turns a value into the text that parseValue() reads back. Null becomes empty text.
QString TAsciiTable::formatValue(const Field &f, TFieldType type, const QVariant &v) const
{
    if (!v.isValid() || v.isNull()) return {};
    switch (type) {
        case ftString:
            // A string that is too long is cut without an error; for other types a fixed table
            // raises one in formatRecord().
            return v.toString().left(f.Width);
        case ftInteger:
        case ftSmallint:
            return QString::number(v.toLongLong());
        case ftFloat:
        case ftCurrency:
            // With 2 decimals 3.5 is written as "3.50"; with none, up to 15 significant digits are
            // kept and the text is "3.5".
            return f.Decimals > 0 ? QString::number(v.toDouble(), 'f', f.Decimals)
                                  : QString::number(v.toDouble(), 'g', 15);
        case ftBoolean:
            return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
        case ftDate:
            // Day 0 is 1899-12-30, so 2.0 is written as 1900-01-01.
            return QDate(1899, 12, 30)
                .addDays(qint64(std::floor(v.toDouble())))
                .toString(Qt::ISODate);
        case ftTime:
            return QTime(0, 0)
                .addMSecs(int(std::llround((v.toDouble() - std::floor(v.toDouble())) * 86400000.0)))
                .toString(QStringLiteral("HH:mm:ss"));
        case ftDateTime: {
            const double d = v.toDouble();
            // floor() keeps the time part from being negative: -0.25 splits into day -1 and 0.75,
            // which is 1899-12-29 18:00:00.
            const double day = std::floor(d);
            const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
            const QTime time = QTime(0, 0).addMSecs(int(std::llround((d - day) * 86400000.0)));
            return date.toString(Qt::ISODate) + QLatin1Char(' ') +
                   time.toString(QStringLiteral("HH:mm:ss"));
        }
        default:
            return v.toString();
    }
}

// Builds the bytes of one line without its line end, which the callers add. It raises an error for
// a value the format cannot hold, and callers run it before they touch the file.
QByteArray TAsciiTable::formatRecord(const TRowValues &values) const
{
    QString line;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = m_fields[i];
        const TFieldType type = m_defs[int(i)].DataType;
        QString text = formatValue(f, type, values.value(int(i)));
        if (m_fixed) {
            // A longer text would push into the next column, so it is refused rather than cut.
            if (text.size() > f.Width)
                RaiseTableFileError(
                    ecCheckFailed, m_fileName,
                    QStringLiteral("Value %1 does not fit field %2").arg(text, f.Name));
            // With fields at 0 (width 5) and 8 (width 3), "Ann" and 7 give "Ann", five spaces, "7"
            // and two spaces. Fields must come in rising order of offset, as left() drops whatever
            // already stands from the offset on.
            if (line.size() < f.Offset) line += QString(f.Offset - line.size(), QLatin1Char(' '));
            line = line.left(f.Offset) + text.leftJustified(f.Width, QLatin1Char(' '));
            continue;
        }
        // The scan ends a record at each '\n', so a line break inside a value would split the
        // record in two.
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
            RaiseTableFileError(
                ecCheckFailed, m_fileName,
                QStringLiteral("Field %1: a text table cannot keep line breaks").arg(f.Name));
        if (i > 0) line += m_separator;
        if (type == ftString && !m_delimiter.isNull()) {
            // Doubling lets cutLine() tell an inner delimiter from the closing one: a"b is written
            // as "a""b".
            text.replace(m_delimiter, QString(2, m_delimiter));
            line += m_delimiter + text + m_delimiter;
        } else {
            // Without delimiters around it, a separator inside the value would be read as the end
            // of the field.
            if (text.contains(m_separator))
                RaiseTableFileError(
                    ecCheckFailed, m_fileName,
                    QStringLiteral("Field %1: value holds the separator").arg(f.Name));
            line += text;
        }
    }
    return TableTextEncode(line, m_codePage);
}

// Rewrites the whole file. Slot `changed` gets `text`, or is deleted when there is none; -1
// matches no slot. With `pack` the deleted slots are dropped and the later records move up.
void TAsciiTable::save(qint64 changed, const std::optional<QByteArray> &text, bool pack)
{
    SlotCount(); // every line known
    // The new contents go to a temporary file until commit(), so an error on the way leaves the
    // old table as it was, and its lines can still be read through m_data meanwhile.
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        RaiseTableFileError(ecOsError, m_fileName, out.errorString());
    std::vector<Line> lines;
    lines.reserve(m_lines.size());
    qint64 at = 0;
    // Writes a line and notes its place in the new file. Lines of 5 and 3 bytes start at 0 and 7,
    // as each is followed by two bytes of line end.
    const auto put = [&](const QByteArray &bytes) {
        lines.push_back({at, qint32(bytes.size())});
        if (out.write(bytes) != bytes.size() || out.write("\r\n", 2) != 2)
            RaiseTableFileError(ecDiskFull, m_fileName, out.errorString());
        at += bytes.size() + 2;
    };
    for (qint64 i = 0; i < qint64(m_lines.size()); ++i) {
        if (i == changed) {
            if (text)
                put(*text);
            else if (!pack)
                lines.push_back({});
        } else if (m_lines[size_t(i)].Length >= 0) {
            put(lineText(m_lines[size_t(i)]));
        } else if (!pack) {
            lines.push_back({}); // a deleted slot keeps its number while the table is open
        }
    }
    if (!out.commit()) RaiseTableFileError(ecDiskFull, m_fileName, out.errorString());
    // The file was replaced: read the new one from here on.
    openData();
    // openData() has emptied the index; the one built while writing takes its place. A new scan
    // would cost time and would lose the deleted slots, of which the file keeps no trace.
    m_lines = std::move(lines);
    m_scanned = at;
    m_indexed = true;
}

// Adds the record behind the last line without rewriting the file and returns its number.
qint64 TAsciiTable::AppendRecord(TRowValues &values)
{
    checkWritable();
    const QByteArray line = formatRecord(values);
    // The index must be complete before the new entry is added, or later lines of the file would
    // end up behind it.
    SlotCount();
    QFile f(m_fileName);
    // Reading is needed for the check of the last byte; in append mode the write still goes to the
    // end after that seek. A missing data file is created here.
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
        RaiseTableFileError(ecOsError, m_fileName, f.errorString());
    // A last line without its end would run into the new one.
    QByteArray lead;
    const qint64 size = f.size();
    if (size > 0) {
        char last = 0;
        if (!f.seek(size - 1) || !f.getChar(&last))
            RaiseTableFileError(ecOsError, m_fileName, f.errorString());
        if (last != '\n') lead = "\r\n";
    }
    const QByteArray bytes = lead + line + "\r\n";
    if (f.write(bytes) != bytes.size())
        RaiseTableFileError(ecDiskFull, m_fileName, f.errorString());
    f.close();
    // m_data is still closed if the table had no data file when it was opened; now there is one to
    // read.
    if (!m_data.isOpen() && !m_data.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        RaiseTableFileError(ecOsError, m_fileName, m_data.errorString());
    // The entry points past the added line end: in a file of 10 bytes that lacked one, the record
    // starts at 12.
    m_lines.push_back({size + lead.size(), qint32(line.size())});
    m_scanned = size + bytes.size();
    return qint64(m_lines.size()) - 1;
}

// Each call copies the whole file, so changing many records one by one is costly on a large table.
void TAsciiTable::WriteRecord(qint64 recNo, const TRowValues &values)
{
    checkWritable();
    checkSlot(recNo);
    save(recNo, formatRecord(values));
}

// The line leaves the file at once, but its slot stays as an empty one, so the numbers of the
// other records do not shift.
void TAsciiTable::DeleteRecord(qint64 recNo)
{
    checkWritable();
    checkSlot(recNo);
    save(recNo, std::nullopt);
}

// Closes the gaps that deleted slots leave in the numbering; record numbers held by callers may be
// wrong afterwards.
void TAsciiTable::Pack()
{
    checkWritable();
    save(-1, std::nullopt, true);
}

// The schema text is built completely before a file is touched, so an unknown driver or an
// unsupported field leaves an existing table in place.
std::unique_ptr<TAsciiTable> TAsciiTable::Create(const QString &fileName, const TFieldDefs &defs,
                                                 const TTableCreateOptions &options)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const QString schema = schemaOf(path);
    if (defs.Count() == 0)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("A table needs at least one field"));
    const QString ld =
        options.LanguageDriver.isEmpty() ? QStringLiteral("ascii") : options.LanguageDriver;
    bool known = false;
    for (const TLanguageDriver &d : LanguageDrivers())
        if (ld.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0) known = true;
    if (!known)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("Unknown language driver %1").arg(ld));
    QString text =
        QStringLiteral(
            "[%1]\r\nFILETYPE = VARYING\r\nCHARSET = %2\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n")
            .arg(QFileInfo(path).completeBaseName().toUpper(), ld);
    int offset = 0;
    for (int i = 0; i < defs.Count(); ++i) {
        const TFieldDef &d = defs[i];
        // The schema line is split at commas, so a comma in the name would shift the type and
        // width behind it.
        if (d.Name.contains(QLatin1Char(',')) || d.Name.trimmed().isEmpty())
            RaiseTableFileError(ecNotSupported, path,
                                QStringLiteral("Invalid field name %1").arg(d.Name));
        QString type;
        int width = 0, decimals = 0;
        switch (d.DataType) {
            case ftString:
            case ftFixedChar:
            case ftWideString:
            case ftGuid:
                type = QStringLiteral("CHAR");
                // A text field without a size gets 20 characters; the schema reader refuses a
                // width below 1.
                width = d.Size > 0 ? d.Size : 20;
                break;
            case ftSmallint:
            case ftWord:
                type = QStringLiteral("NUMBER");
                // Wide enough for "-32768"; likewise 11 for LONGINT holds "-2147483648".
                width = 6;
                break;
            case ftInteger:
            case ftAutoInc:
                type = QStringLiteral("LONGINT");
                width = 11;
                break;
            case ftFloat:
            case ftBCD:
            case ftFMTBcd:
            case ftLargeint:
                type = QStringLiteral("FLOAT");
                width = 20;
                decimals = 0;
                break;
            case ftCurrency:
                type = QStringLiteral("CURRENCY");
                width = 20;
                decimals = 2;
                break;
            case ftBoolean:
                type = QStringLiteral("BOOL");
                width = 1;
                break;
            case ftDate:
                type = QStringLiteral("DATE");
                width = 10;
                break;
            case ftTime:
                type = QStringLiteral("TIME");
                width = 8;
                break;
            case ftDateTime:
            case ftTimeStamp:
                type = QStringLiteral("TIMESTAMP");
                // Ten characters of date, a space and eight of time, as formatValue() writes them.
                width = 19;
                break;
            default:
                RaiseTableFileError(
                    ecNotSupported, path,
                    QStringLiteral("Field %1: type %2 cannot be kept in a text table")
                        .arg(d.Name, FieldTypeName(d.DataType)));
        }
        // A LONGINT field QTY behind a CHAR field of width 20 gives "Field2 =
        // QTY,LONGINT,11,00,20". The offsets add up the widths; a VARYING table is read by its
        // separators and does not use them.
        text += QStringLiteral("Field%1 = %2,%3,%4,%5,%6\r\n")
                    .arg(i + 1)
                    .arg(d.Name, type)
                    .arg(width)
                    .arg(decimals, 2, 10, QLatin1Char('0'))
                    .arg(offset, 2, 10, QLatin1Char('0'));
        offset += width;
    }
    // Either file alone counts as an existing table, so a leftover schema or data file is not
    // replaced without Overwrite.
    if (QFileInfo::exists(path) || QFileInfo::exists(schema)) {
        if (!options.Overwrite)
            RaiseTableFileError(ecOsError, path, QStringLiteral("Table already exists"));
        QFile::remove(path);
        QFile::remove(schema);
    }
    {
        // The block closes both files at its end, so the schema is flushed to disk before Open()
        // reads it.
        QFile s(schema);
        if (!s.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, schema, s.errorString());
        s.write(text.toLatin1());
        QFile d(path);
        if (!d.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, path, d.errorString());
    }
    // The new table goes through the same checks as any other, so a field name given twice raises
    // its error here, after the files are written.
    return Open(path, false);
}
