// Splitting, joining and the list functions of the string utilities.
#include "lumivane/foundation/str_utils.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <QFileInfo>

namespace {

bool SameTextIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Each character of separators cuts by itself, and empty pieces are dropped. The loop runs one
// step past the last character so that the end of the text closes the last piece. With ",;" the
// text "a,;b" gives "a" at i = 1, nothing at i = 2 because i equals start, and "b" at i = 4.
// Pieces are not trimmed.
QStringList SplitPieces(const QString &text, const QString &separators)
{
    QStringList pieces;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !separators.contains(text[i])) continue;
        // A text without separators is its own piece, shared rather than copied.
        if (i > start) pieces << (start == 0 && i == n ? text : text.sliced(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// The pieces are complete before the list is cleared, so a text taken from this same list can be
// split back into it.
void Fill(TStrings &list, const QStringList &pieces)
{
    list.BeginUpdate();
    list.Clear();
    list.AddStrings(pieces);
    list.EndUpdate();
}

std::unique_ptr<TStringList> NewList(const QStringList &pieces)
{
    auto list = std::make_unique<TStringList>();
    list->AddStrings(pieces);
    return list;
}

const QString kListSeparators = QStringLiteral("\r\n,;");

// A line without '=' is returned whole as its own name, and "=x" has an empty name. Callers that
// want true pairs must test for '=' themselves.
QString NameOfLine(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

bool TrimmedIsEmpty(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Blanks around and inside the brackets are ignored: " [ a ] " is a header named "a", and "[]" is
// a header with an empty name. When the answer is false, name keeps its old content.
bool IsSectionHeader(const QString &line, QString *name = nullptr)
{
    const QString trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('[')) ||
        !trimmed.endsWith(QLatin1Char(']')))
        return false;
    if (name) *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

} // namespace

// ---- Splitting -------------------------------------------------------------------------------

void SplitByCharSet(TStrings &list, const QString &text, const QString &set)
{
    Fill(list, SplitPieces(text, set));
}

std::unique_ptr<TStringList> NewSplitByCharSet(const QString &text, const QString &set)
{
    return NewList(SplitPieces(text, set));
}

// The characters are separate separators, not one delimiter text: "ab" cuts at each 'a' and at
// each 'b'.
void SplitByCharString(TStrings &list, const QString &text, const QString &characters)
{
    Fill(list, SplitPieces(text, characters));
}

void SplitListText(TStrings &list, const QString &text)
{
    Fill(list, SplitListItems(text));
}

QStringList SplitListItems(const QString &text)
{
    return SplitPieces(text, kListSeparators);
}

std::unique_ptr<TStringList> NewSplitListText(const QString &text)
{
    return NewList(SplitListItems(text));
}

// The separators of the current format settings join the fixed ones; a repeated character does no
// harm, as the set is only searched. "2024-01-05 10:30" gives 2024, 01, 05, 10 and 30. Signs are
// separators too, so "-5" comes back as "5".
std::unique_ptr<TStringList> SplitDateTimeText(const QString &text)
{
    const TFormatSettings &settings = FormatSettings();
    QString separators = QStringLiteral(" +,-./:\\");
    separators += settings.DateSeparator;
    separators += settings.TimeSeparator;
    separators += settings.DecimalSeparator;
    return NewList(SplitPieces(text, separators));
}

void SplitAtPlus(TStrings &list, const QString &text)
{
    Fill(list, SplitPieces(text, QStringLiteral("+")));
}

std::unique_ptr<TStringList> SplitAtDots(const QString &text)
{
    return NewList(SplitPieces(text, QStringLiteral(".")));
}

std::unique_ptr<TStringList> SplitAtBars(const QString &text)
{
    return NewList(SplitPieces(text, QStringLiteral("|")));
}

// Reads NUL-terminated texts until an empty one: in "ab\0c\0\0" the texts start at 0 and 3, and
// the NUL at 5 stops the loop. Anything behind an empty text is therefore ignored.
void MultiSzToStrings(TStrings &list, const QByteArray &buffer)
{
    QStringList texts;
    qsizetype at = 0;
    while (at < buffer.size()) {
        qsizetype end = buffer.indexOf('\0', at);
        // A last text without its NUL runs to the end of the buffer; at then moves past the size
        // and ends the loop.
        if (end < 0) end = buffer.size();
        if (end == at) break; // the empty text ends the sequence
        texts << CodePageDecode(buffer.mid(at, end - at), 1251);
        at = end + 1;
    }
    Fill(list, texts);
}

// Cuts at the first occurrence, so "a=b=c" gives "a" and "b=c". A delimiter at the very start
// counts as not found: "=x" goes to left whole, with false. As text is still read after left is
// written, the two must be different strings.
bool SplitAtFirstDelimiter(const QString &text, const QString &delimiter, QString &left,
                           QString &right)
{
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
    if (at < 1) { // not found, or at position 1
        left = text;
        right.clear();
        return false;
    }
    left = text.left(at);
    right = text.mid(at + delimiter.size());
    return true;
}

// Trims the text, cuts it, then trims the two edges at the delimiter: " a = b " gives "a" and "b".
// Because the trimming comes first, " =x" has its delimiter at the start and is reported as not
// found.
bool SplitAtDelimiter(const QString &text, const QString &delimiter, QString &left, QString &right)
{
    const bool found = SplitAtFirstDelimiter(text.trimmed(), delimiter, left, right);
    while (!left.isEmpty() && left.back().isSpace()) left.chop(1);
    qsizetype lead = 0;
    while (lead < right.size() && right[lead].isSpace()) ++lead;
    right.remove(0, lead);
    return found;
}

// Without a delimiter this gives the whole trimmed text, whereas RightOfDelimiter gives an empty
// one: "abc" cut at "=" yields "abc" here and "" there.
QString LeftOfDelimiter(const QString &text, const QString &delimiter)
{
    QString left, right;
    SplitAtDelimiter(text, delimiter, left, right);
    return left;
}

QString RightOfDelimiter(const QString &text, const QString &delimiter)
{
    QString left, right;
    return SplitAtDelimiter(text, delimiter, left, right) ? right : QString();
}

// Each entry of text takes away at most one equal item, so "a" subtracted from "A,a;b" leaves
// "a;b". The result is joined with ';' whatever separators listText had, and its empty items
// vanish even when nothing matches.
void SubtractListText(const QString &text, QString &listText)
{
    const QStringList remove = SplitPieces(text, kListSeparators);
    QStringList items = SplitPieces(listText, kListSeparators);
    for (const QString &entry : remove) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (SameTextIgnoringCase(items[i], entry)) {
                items.removeAt(i);
                break;
            }
        }
    }
    listText = items.join(QLatin1Char(';'));
}

// Unlike SubtractListText this splits at ';' alone and drops every equal item. Removing "a" from
// "a; b;a;c" keeps " b" and "c", and trimming the ends then gives "b;c".
QString RemoveListItem(const QString &listText, const QString &item)
{
    // Whole items only: removing "A" from "BA;C" must leave "BA" alone.
    const QString wanted = item.trimmed();
    QStringList kept;
    for (const QString &piece : listText.split(QLatin1Char(';'))) {
        if (!SameTextIgnoringCase(piece.trimmed(), wanted)) kept << piece;
    }
    QString result = kept.join(QLatin1Char(';'));
    // Blanks and semicolons go from the two ends only; an empty item in the middle stays, so
    // "a;;b" is unchanged when "c" is removed.
    QString trimChars = QStringLiteral(" ;");
    qsizetype lead = 0;
    while (lead < result.size() && trimChars.contains(result[lead])) ++lead;
    result.remove(0, lead);
    while (!result.isEmpty() && trimChars.contains(result.back())) result.chop(1);
    return result;
}

QString JoinLines(const TStrings &list, const QString &separator)
{
    QString result;
    for (int i = 0; i < list.Count(); ++i) AppendWithSep(result, list.Strings(i), separator);
    return result;
}

void ChopText(TStrings &list, const QString &text, int pieceLength)
{
    list.Clear();
    // A length of 0 would never advance the loop below. The list is already cleared here, so these
    // inputs leave it empty.
    if (text.isEmpty() || pieceLength <= 0) return;
    // "12345" in pieces of 2 is cut at 0, 2 and 4; the short last piece "5" is what ZeroPad has to
    // fill.
    for (qsizetype at = 0; at < text.size(); at += pieceLength)
        list.Add(ZeroPad(text.mid(at, pieceLength), pieceLength));
}

// ---- Lists of lines and name=value lists -----------------------------------------------------

QString ValueOfPair(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Appends to target without clearing it. target must not be list itself: Count() is read anew in
// each round, so the loop would chase its own additions.
void ListNames(const TStrings &list, TStrings &target)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = NameOfLine(list.Strings(i));
        if (!name.isEmpty()) target.Add(name);
    }
}

// The test is on the whole line, not on its name, so the result need not line up with ListNames:
// "=x" adds a value here but no name there. A line without '=' adds an empty value.
void ListValues(const TStrings &list, TStrings &target)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.Strings(i).isEmpty()) target.Add(ValueOfPair(list.Strings(i)));
    }
}

// Skips a nameless line in both targets, so names and values grow in step and an index fits both
// if they started with equal counts. "abc" adds the name "abc" with an empty value.
void SplitNamesValues(const TStrings &list, TStrings &names, TStrings &values)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Strings(i);
        const QString name = NameOfLine(line);
        if (name.isEmpty()) continue;
        names.Add(name);
        values.Add(ValueOfPair(line));
    }
}

// The first match wins. The result tells a missing name from an empty value: "a=" gives true with
// an empty value, while a line "a" without '=' is passed over.
bool FindValueByName(const TStrings &list, const QString &name, QString &value)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Strings(i);
        if (line.contains(QLatin1Char('=')) && SameTextIgnoringCase(NameOfLine(line), name)) {
            value = ValueOfPair(line);
            return true;
        }
    }
    value.clear();
    return false;
}

// The value is everything after the first '=', so "k=a=b" is found by "a=b" and not by "b".
bool FindNameByValue(const TStrings &list, const QString &value, QString &name)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Strings(i);
        if (line.contains(QLatin1Char('=')) && SameTextIgnoringCase(ValueOfPair(line), value)) {
            name = NameOfLine(line);
            return true;
        }
    }
    name.clear();
    return false;
}

// The search runs the other way round: each name of the list is looked for inside text. The first
// hit in list order wins, so longer keys must stand before shorter ones: with "ab=1" ahead of
// "abc=2", the text "xABCx" gives "1".
QString FindValueByContainedKey(const TStrings &list, const QString &text)
{
    const QString upper = text.toUpper();
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Strings(i);
        const QString name = NameOfLine(line).toUpper();
        // Any text contains the empty name, so a line such as "=x" would match everything if it
        // were not excluded.
        if (!name.isEmpty() && line.contains(QLatin1Char('=')) && upper.contains(name))
            return ValueOfPair(line);
    }
    return QString();
}

bool DeleteString(TStrings &list, const QString &line)
{
    const int index = list.IndexOf(line);
    if (index < 0) return false;
    list.Delete(index);
    return true;
}

bool DeleteName(TStrings &list, const QString &name)
{
    const int index = list.IndexOfName(name);
    if (index < 0) return false;
    list.Delete(index);
    return true;
}

// Walks backwards and stops at the first hit: from "a=1", "b=2", "c=1" the value "1" removes "c=1"
// alone.
void DeleteLastValue(TStrings &list, const QString &value)
{
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (list.Strings(i).contains(QLatin1Char('=')) &&
            SameTextIgnoringCase(ValueOfPair(list.Strings(i)), value)) {
            list.Delete(i);
            return;
        }
    }
}

// Runs backwards because Delete moves the later lines down by one; a forward loop would step over
// the second of two empty lines. Lines of blanks are not empty here and stay.
void DeleteEmptyLines(TStrings &list)
{
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (list.Strings(i).isEmpty()) list.Delete(i);
    }
}

// Empty lines between filled ones are kept. Count is tested before each access, since a list of
// nothing but empty lines shrinks to none.
void TrimEmptyLines(TStrings &list)
{
    while (list.Count() > 0 && list.Strings(list.Count() - 1).isEmpty())
        list.Delete(list.Count() - 1);
    while (list.Count() > 0 && list.Strings(0).isEmpty()) list.Delete(0);
}

std::unique_ptr<TStringList> NewTrimmedList(const TStrings &list)
{
    auto result = std::make_unique<TStringList>();
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Strings(i).trimmed();
        if (!line.isEmpty()) result->Add(line);
    }
    return result;
}

// Lines of blanks count as blank, unlike in TrimEmptyLines: "a", "", "  " gives 0. The answer is
// -1 when no line has content.
int LastNonBlankIndex(const TStrings &list)
{
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (!TrimmedIsEmpty(list.Strings(i))) return i;
    }
    return -1;
}

// Lines are matched by the object attached to them; their texts play no part.
void DeleteByObjects(TStrings &list, const TStrings &other)
{
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (other.IndexOfObject(list.Objects(i)) >= 0) list.Delete(i);
    }
}

int CommonPrefixCount(const TStrings &list, const TStrings &other)
{
    int n = 0;
    while (n < list.Count() && n < other.Count() && list.Strings(n) == other.Strings(n)) ++n;
    return n;
}

void NumberLines(TStrings &list, const QString &separator)
{
    list.BeginUpdate();
    // The three values go into one arg call, which fills the places in a single pass. Chained
    // calls would also replace a "%1" that happens to stand in a line.
    for (int i = 0; i < list.Count(); ++i)
        list.SetStrings(i,
                        QStringLiteral("%1%2 %3").arg(AlignText(QString::number(i + 1), atRight, 5),
                                                      separator, list.Strings(i)));
    list.EndUpdate();
}

// Part n is indented by 3 * n blanks, and the separator is matched without regard to case: "aXbxc"
// cut at "x" gives "a", "b" after 3 blanks and "c" after 6. Empty parts keep their line and their
// step of indentation.
void SplitToIndentedLines(TStrings &list, const QString &text, const QString &separator)
{
    list.Clear();
    QStringList parts;
    // An empty separator is found at every position without moving from forward, so the loop below
    // would not end.
    if (separator.isEmpty()) {
        parts << text;
    } else {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text.indexOf(separator, from, Qt::CaseInsensitive);
            if (at < 0) break;
            parts << text.mid(from, at - from);
            from = at + separator.size();
        }
        parts << text.mid(from);
    }
    for (int n = 0; n < parts.size(); ++n) list.Add(QString(3 * n, QLatin1Char(' ')) + parts[n]);
}

// index counts from 0 but position from 1: "ab" in "xab" is at position 2. To go on after a hit,
// pass index + 1 as start; a negative start means the first line.
bool FindTextInList(const TStrings &list, const QString &text, bool ignoreCase, int start,
                    int &index, int &position)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = std::max(start, 0); i < list.Count(); ++i) {
        const qsizetype at = list.Strings(i).indexOf(text, 0, cs);
        if (at >= 0) {
            index = i;
            position = static_cast<int>(at) + 1;
            return true;
        }
    }
    index = -1;
    position = -1;
    return false;
}

// Returns the position of the item whether it was there before or has just been appended; null is
// not stored and gives -1.
int ListAddOnce(QList<const void *> &list, const void *item)
{
    if (!item) return -1;
    const qsizetype index = list.indexOf(item);
    if (index >= 0) return static_cast<int>(index);
    list.append(item);
    return static_cast<int>(list.size() - 1);
}

// A section is reported once its end is known, at the next header or after the last line. Lines
// before the first header, lines without '=' and those starting with ';' are left out. lines is
// reused for each section, so a callback must copy what it wants to keep. The result is the index
// of the last section reported, or -1.
int ForEachIniSection(const TStrings &list, const TIniSectionCallback &callback)
{
    int index = -1;
    int last = -1;
    QString name;
    TStringList lines;
    bool inSection = false;
    bool stop = false;
    // last is set before the call so that a section whose callback asks to stop is still the one
    // returned. The test of stop keeps the closing flush from reporting that section again.
    auto flush = [&] {
        if (!inSection || stop) return;
        last = index;
        callback(index, name, lines, stop);
    };
    for (int i = 0; i < list.Count() && !stop; ++i) {
        const QString line = list.Strings(i);
        QString header;
        if (IsSectionHeader(line, &header)) {
            flush();
            if (stop) break;
            ++index;
            name = header;
            lines.Clear();
            inSection = true;
        } else if (inSection && line.contains(QLatin1Char('=')) &&
                   !line.trimmed().startsWith(QLatin1Char(';'))) {
            lines.Add(line.trimmed());
        }
    }
    flush();
    return last;
}

// Takes the first section of that name and then stops the walk. The text holds just the trimmed
// pair lines that ForEachIniSection collects, without comments.
QString ReadIniSection(const QString &fileName, const QString &section)
{
    if (!QFileInfo::exists(fileName)) return QString();
    TStringList file;
    file.LoadFromFile(fileName);
    QString result;
    ForEachIniSection(file, [&](int, const QString &name, const TStrings &lines, bool &stop) {
        if (SameTextIgnoringCase(name, section)) {
            result = lines.Text();
            stop = true;
        }
    });
    return result;
}

// Replaces the whole body of the first section with that name, comments and blank lines up to the
// next header included. A text without lines removes the header too, and a section not found is
// added at the end of the file.
void WriteIniSection(const QString &fileName, const QString &section, const QString &text)
{
    TStringList file;
    if (QFileInfo::exists(fileName)) file.LoadFromFile(fileName);
    // Find the section's header and the end of its lines.
    int header = -1;
    int end = file.Count();
    for (int i = 0; i < file.Count(); ++i) {
        QString name;
        if (!IsSectionHeader(file.Strings(i), &name)) continue;
        if (header >= 0) {
            end = i;
            break;
        }
        if (SameTextIgnoringCase(name, section)) header = i;
    }
    TStringList lines;
    lines.SetText(text);
    DeleteEmptyLines(lines);
    if (header >= 0) {
        for (int i = end - 1; i > header; --i) file.Delete(i);
        if (lines.Count() == 0) {
            file.Delete(header);
        } else {
            for (int i = 0; i < lines.Count(); ++i) file.Insert(header + 1 + i, lines.Strings(i));
        }
    } else if (lines.Count() > 0) {
        file.Add(QLatin1Char('[') + section + QLatin1Char(']'));
        file.AddStrings(lines);
    }
    file.SaveToFile(fileName);
}

QString FilterIndexExtension(const QString &filter, int n)
{
    // Entries are description|pattern pairs; the n-th (1-based) entry's pattern gives the
    // extension, the first entry's when n is out of range.
    const QStringList pieces = filter.split(QLatin1Char('|'));
    const int entries = static_cast<int>(pieces.size() / 2);
    if (entries < 1) return QString();
    if (n < 1 || n > entries) n = 1;
    // For "Text|*.txt;*.log|All|*.*" entry 1 reads pieces[1], whose first pattern "*.txt" gives
    // "txt". Entry 2 reads pieces[3]; its "*" is a wildcard, so the result is empty.
    const QString pattern = pieces[2 * n - 1].section(QLatin1Char(';'), 0, 0).trimmed();
    const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QString();
    const QString extension = pattern.mid(dot + 1);
    if (extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?')))
        return QString();
    return extension;
}
