/*
 * Reads and changes INI text files while keeping comments, blank lines and line order. A file is
 * held as a list of parsed lines together with its encoding, its line ending and a stamp of its
 * state on disk; reads search that list, and changes alter it before it is joined and encoded
 * again. Reads call BeforeRead first, and changes go through Edit. TMemIniFile changes memory
 * alone until UpdateFile saves it, while TIniFile reloads a file that changed on disk before a
 * read and does each change as lock, load, edit and save.
 */
#include "platform/system/ini_files.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/system/atomic_file.h"
#include "platform/system/os_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sys/stat.h>
#include <vector>

namespace {

enum class Encoding { CodePage, Utf8Bom, Utf16LE, Utf16BE };

struct Line {
    enum Kind { Other, Section, Entry };
    Kind kind = Other;
    // The line without its line ending. Text joins these and not name and value, so a change to
    // name or value alone would never reach the disk.
    QString raw;
    QString name; // section name or key
    QString value;
};

// Sorts a line by its trimmed text but keeps raw untouched. The first equals sign splits an entry,
// so "a = b=c" gives the name "a" and the value "b=c".
Line ParseLine(const QString &raw)
{
    Line line;
    line.raw = raw;
    const QString t = raw.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return line;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        // Without a closing bracket the line falls through to the entry test, so "[a=b" counts as
        // an entry named "[a".
        if (close > 0) {
            line.kind = Line::Section;
            line.name = t.mid(1, close - 1).trimmed();
            return line;
        }
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // A line that begins with the equals sign has no key and stays Other: it is still written
    // back, but no lookup finds it.
    if (eq > 0) {
        line.kind = Line::Entry;
        line.name = t.left(eq).trimmed();
        line.value = t.mid(eq + 1).trimmed();
    }
    return line;
}

// A written key or value must stay on its line: a line break in it would make new lines (even
// new sections) of the file.
QString OneLine(const QString &text)
{
    QString s = text;
    // The pair goes first, so that CR LF becomes one space and not two.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.trimmed();
}

// What a file is on disk: an atomic replace makes a new inode, so even a change within one
// timestamp tick is seen.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};

    static FileStamp Of(const QString &path)
    {
        FileStamp s;
        struct stat st {};
        // stat follows links, so the stamp is that of the file a link leads to. A file that cannot
        // be examined counts as missing.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        return s;
    }
    bool operator==(const FileStamp &o) const
    {
        // Two stamps of a missing file are equal through their defaults, so a file that stays
        // absent is not loaded again at each read.
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

struct TMemIniFile::Data {
    QString fileName;
    int codePage = 1251;
    Encoding encoding = Encoding::CodePage;
    QString eol = QStringLiteral("\r\n");
    // Whether the last line ended in a line break, so that a save neither adds nor drops one.
    bool finalEol = true;
    std::vector<Line> lines;
    // What the file was when last read or written (for TIniFile's re-reads).
    FileStamp stamp;

    // [header, end) of a section; header -1 when it does not exist.
    std::pair<int, int> Range(const QString &section) const
    {
        // A section runs to the next header or the end of the file, so comments and blank lines
        // after its entries belong to it. Of two sections with the same name the first is taken;
        // lines before the first header belong to none.
        const int n = static_cast<int>(lines.size());
        for (int i = 0; i < n; ++i) {
            if (lines[i].kind != Line::Section || !SameName(lines[i].name, section)) continue;
            int end = i + 1;
            while (end < n && lines[end].kind != Line::Section) ++end;
            return {i, end};
        }
        return {-1, -1};
    }

    // Gives the first match, so the earlier of two equal keys counts. The pointer leads into lines
    // and is good only until the next load or edit.
    const Line *Find(const QString &section, const QString &key) const
    {
        const auto [header, end] = Range(section);
        for (int i = header + 1; header >= 0 && i < end; ++i)
            if (lines[i].kind == Line::Entry && SameName(lines[i].name, key)) return &lines[i];
        return nullptr;
    }

    void Parse(const QString &text)
    {
        lines.clear();
        const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
        // The first line break decides for the whole file: with mixed endings, Text writes them
        // all in that form.
        eol = (firstBreak > 0 && text.at(firstBreak - 1) == QLatin1Char('\r')) || firstBreak < 0
                  ? QStringLiteral("\r\n")
                  : QStringLiteral("\n");
        QString body = text;
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        finalEol = body.isEmpty() || body.endsWith(QLatin1Char('\n'));
        // The last break ends a line and does not start one. Without the chop, "a=1" and a break
        // would split into two lines and be saved with two breaks, one more at each round.
        if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
        // An empty file has no lines, while a file of a single break has one empty line. The body
        // is empty in both cases, so the text tells them apart.
        if (body.isEmpty() && text.isEmpty()) return;
        for (const QString &raw : body.split(QLatin1Char('\n'))) lines.push_back(ParseLine(raw));
    }

    QString Text() const
    {
        QString out;
        for (size_t i = 0; i < lines.size(); ++i) {
            out += lines[i].raw;
            if (i + 1 < lines.size() || finalEol) out += eol;
        }
        return out;
    }

    void Load()
    {
        QFile file(fileName);
        // Taken before the content is read: if the file is replaced in between, the stamp is the
        // older one and ChangedOnDisk asks for another load. Taken afterwards, it would hide that
        // change.
        stamp = FileStamp::Of(fileName);
        // A missing file is no error: it loads as empty, with the defaults for a new file.
        if (!stamp.exists) {
            lines.clear();
            encoding = Encoding::CodePage;
            eol = QStringLiteral("\r\n");
            finalEol = true;
            return;
        }
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
        const QByteArray bytes = file.readAll();
        QString text;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            encoding = Encoding::Utf8Bom;
            text = QString::fromUtf8(bytes.mid(3));
        } else if (bytes.startsWith("\xFF\xFE")) {
            encoding = Encoding::Utf16LE;
            text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
        } else if (bytes.startsWith("\xFE\xFF")) {
            encoding = Encoding::Utf16BE;
            text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
        } else {
            encoding = Encoding::CodePage;
            text = CodePageDecode(bytes, codePage);
        }
        Parse(text);
    }

    QByteArray Encode() const
    {
        const QString text = Text();
        switch (encoding) {
            case Encoding::CodePage:
                // Text the code page cannot hold is saved as UTF-8 with a mark. The encoding field
                // stays CodePage until a Load sees that mark, so until then this test is made
                // again at each save.
                if (CodePageFits(text, codePage)) return CodePageEncode(text, codePage);
                return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
            case Encoding::Utf8Bom:
                return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
            case Encoding::Utf16LE:
                return QByteArray("\xFF\xFE") +
                       QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
            case Encoding::Utf16BE:
                return QByteArray("\xFE\xFF") +
                       QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text));
        }
        return QByteArray();
    }

    bool ChangedOnDisk() const { return !(FileStamp::Of(fileName) == stamp); }

    // Raises EOSError on failure.
    void Save()
    {
        WriteFileAtomically(fileName, Encode(), 0644);
        // Without a fresh stamp, our own save would look like a change from outside and cause a
        // reload.
        stamp = FileStamp::Of(fileName);
    }

    void Put(const QString &section, const QString &name, const QString &text)
    {
        auto [header, end] = Range(section);
        if (header < 0) {
            // A new section goes at the end, apart from what stands before it.
            if (!lines.empty() && !lines.back().raw.trimmed().isEmpty()) lines.push_back(Line());
            lines.push_back(ParseLine(QLatin1Char('[') + OneLine(section) + QLatin1Char(']')));
            lines.push_back(ParseLine(name + QLatin1Char('=') + text));
            return;
        }
        // Starts at the header, so that a section without entries gets its first one right below
        // it. Otherwise the new entry follows the last one, ahead of trailing comments and blank
        // lines: with the header at 4, entries at 5 and 6 and a blank line at 7, it goes in at 7.
        int lastEntry = header;
        for (int i = header + 1; i < end; ++i) {
            Line &line = lines[i];
            if (line.kind != Line::Entry) continue;
            if (SameName(line.name, name)) {
                // Keeps the key as the file spells it, but not the spacing: "Key = 1" set to 2
                // becomes "Key=2".
                line = ParseLine(line.name + QLatin1Char('=') + text);
                return;
            }
            lastEntry = i;
        }
        lines.insert(lines.begin() + lastEntry + 1, ParseLine(name + QLatin1Char('=') + text));
    }

    // Takes out the header and all lines up to the next one, comments included. False means
    // nothing changed, which lets TIniFile::Edit skip the save.
    bool Erase(const QString &section)
    {
        const auto [header, end] = Range(section);
        if (header < 0) return false;
        lines.erase(lines.begin() + header, lines.begin() + end);
        return true;
    }

    bool Delete(const QString &section, const QString &key)
    {
        const auto [header, end] = Range(section);
        for (int i = header + 1; header >= 0 && i < end; ++i)
            if (lines[i].kind == Line::Entry && SameName(lines[i].name, key)) {
                lines.erase(lines.begin() + i);
                return true;
            }
        return false;
    }
};

namespace {

[[noreturn]] void RaiseCreateError(const QString &fileName, const EOSError &e)
{
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, e.Message()));
}

} // namespace

TMemIniFile::TMemIniFile(const QString &fileName, int codePage) : d(std::make_unique<Data>())
{
    // Name and code page must be set before Load, which uses both.
    d->fileName = fileName;
    d->codePage = codePage;
    d->Load();
}

TMemIniFile::~TMemIniFile() = default;

const QString &TMemIniFile::FileName() const noexcept
{
    return d->fileName;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    BeforeRead();
    const Line *line = d->Find(section, key);
    // An entry with an empty value gives the empty string, not the default.
    return line ? line->value : defaultValue;
}

void TMemIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString name = OneLine(key);
    const QString text = OneLine(value);
    // Setting an entry to the value it already has still counts as a change, so TIniFile saves it.
    Edit([&] {
        d->Put(section, name, text);
        return true;
    });
}

// Hexadecimal is read as unsigned and then cast, so "$FF" gives 255 and "$FFFFFFFF" gives -1.
// Empty, malformed or out-of-range text gives the default.
int TMemIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString s = ReadString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (s.startsWith(QLatin1Char('$')))
        value = static_cast<int>(s.mid(1).toUInt(&ok, 16));
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = static_cast<int>(s.mid(2).toUInt(&ok, 16));
    else
        value = s.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void TMemIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    const QString s = ReadString(section, key, QString());
    if (SameName(s, QStringLiteral("true"))) return true;
    if (SameName(s, QStringLiteral("false"))) return false;
    // Any nonzero number is true. Another word, such as "yes", does not parse as a number and
    // gives the default, passed on as 1 or 0.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMemIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    QString s = ReadString(section, key, QString());
    // Accepts a decimal comma, so "1,5" is 1.5. But "1,234.5" becomes "1.234.5", which does not
    // parse and gives the default.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = s.toDouble(&ok);
    return ok ? value : defaultValue;
}

void TMemIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits write 0.1 as "0.1" without a tail of rounding digits, but a value
    // such as 1/3 does not come back bit for bit.
    WriteString(section, key, QString::number(value, 'g', 15));
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    BeforeRead();
    return d->Range(section).first >= 0;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    BeforeRead();
    return d->Find(section, key) != nullptr;
}

QStringList TMemIniFile::ReadSection(const QString &section) const
{
    BeforeRead();
    QStringList keys;
    const auto [header, end] = d->Range(section);
    for (int i = header + 1; header >= 0 && i < end; ++i)
        if (d->lines[i].kind == Line::Entry) keys << d->lines[i].name;
    return keys;
}

QStringList TMemIniFile::ReadSections() const
{
    BeforeRead();
    QStringList names;
    for (const Line &line : d->lines)
        if (line.kind == Line::Section) names << line.name;
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const
{
    BeforeRead();
    QStringList values;
    const auto [header, end] = d->Range(section);
    for (int i = header + 1; header >= 0 && i < end; ++i)
        if (d->lines[i].kind == Line::Entry)
            values << d->lines[i].name + QLatin1Char('=') + d->lines[i].value;
    return values;
}

namespace {

// The items are gathered before this runs, so a read that throws leaves the target list as it was.
void Fill(TStrings *strings, const QStringList &items)
{
    strings->BeginUpdate();
    strings->Clear();
    for (const QString &s : items) strings->Add(s);
    strings->EndUpdate();
}

} // namespace

void TMemIniFile::ReadSection(const QString &section, TStrings *strings) const
{
    Fill(strings, ReadSection(section));
}

void TMemIniFile::ReadSections(TStrings *strings) const
{
    Fill(strings, ReadSections());
}

void TMemIniFile::ReadSectionValues(const QString &section, TStrings *strings) const
{
    Fill(strings, ReadSectionValues(section));
}

void TMemIniFile::EraseSection(const QString &section)
{
    Edit([&] { return d->Erase(section); });
}

void TMemIniFile::DeleteKey(const QString &section, const QString &key)
{
    Edit([&] { return d->Delete(section, key); });
}

QStringList TMemIniFile::GetStrings() const
{
    BeforeRead();
    QStringList out;
    for (const Line &line : d->lines) out << line.raw;
    return out;
}

void TMemIniFile::SetStrings(const QStringList &lines)
{
    Edit([&] {
        // Only the lines are replaced; encoding, eol and finalEol stay, so the new text is saved
        // in the form the file had.
        d->lines.clear();
        for (const QString &raw : lines) d->lines.push_back(ParseLine(raw));
        return true;
    });
}

void TMemIniFile::GetStrings(TStrings *strings) const
{
    Fill(strings, GetStrings());
}

void TMemIniFile::SetStrings(const TStrings *strings)
{
    QStringList lines;
    for (int i = 0; i < strings->Count(); ++i) lines << strings->Strings(i);
    SetStrings(lines);
}

void TMemIniFile::UpdateFile()
{
    try {
        // Under the file's lock, so that the save never falls between another program's reading
        // and replacing of the file.
        TReplaceLock lock(d->fileName, 0644);
        // Writes what memory holds without reading the file again, so changes others saved since
        // the last load are replaced.
        d->Save();
    } catch (const EOSError &e) {
        RaiseCreateError(d->fileName, e);
    }
}

void TMemIniFile::Reload()
{
    d->Load();
}

TIniFile::TIniFile(const QString &fileName, int codePage) : TMemIniFile(fileName, codePage) {}

void TIniFile::BeforeRead() const
{
    // Costs one stat for each read while the file stays the same.
    if (d->ChangedOnDisk()) d->Load();
}

void TMemIniFile::Edit(const std::function<bool()> &edit)
{
    // The result is not needed here, as nothing goes to disk before UpdateFile.
    edit();
}

// The load, the edit and the save or removal must all stay within the lock's scope, or two writers
// could lose each other's changes. When a file made only for the lock is removed again, the stamp
// from Load no longer matches, so the next read loads again and finds no file.
void TIniFile::Edit(const std::function<bool()> &edit)
{
    try {
        TReplaceLock lock(d->fileName, 0644);
        d->Load(); // what the file holds now, under the lock: nobody changes it until we let go
        if (edit())
            d->Save();
        else if (lock.Created())
            QFile::remove(
                ResolveFileLinks(d->fileName)); // made only to be locked, and nothing was written
    } catch (const EOSError &e) {
        RaiseCreateError(d->fileName, e);
    }
}
