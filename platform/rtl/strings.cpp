#include "platform/rtl/strings.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>

namespace {

[[noreturn]] void listIndexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

[[noreturn]] void sortedListError()
{
    throw EListError(QStringLiteral("Operation not allowed on sorted list"));
}

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString joinDelimited(const TStrings &list, QChar delimiter, QChar quoteChar)
{
    const int count = list.Count();
    if (count == 1 && list.Strings(0).isEmpty()) return QString(2, quoteChar);
    QString out;
    for (int i = 0; i < count; ++i) {
        const QString s = list.Strings(i);
        const bool quote = std::any_of(s.begin(), s.end(), [&](QChar c) {
            return c.unicode() <= 32 || c == quoteChar || c == delimiter;
        });
        if (i > 0) out.append(delimiter);
        out.append(quote ? AnsiQuotedStr(s, quoteChar) : s);
    }
    return out;
}

} // namespace

// ---- TStrings ----

TStrings::TStrings() = default;
TStrings::~TStrings() = default;

void TStrings::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count) listIndexError(index);
}

void TStrings::SetStrings(int index, const QString &s)
{
    BeginUpdate();
    TObject *object = Objects(index);
    Delete(index);
    InsertObject(index, s, object);
    EndUpdate();
}

TObject *TStrings::Objects(int index) const
{
    CheckIndex(index, Count());
    return nullptr;
}

void TStrings::SetObjects(int index, TObject *)
{
    CheckIndex(index, Count());
}

int TStrings::Add(const QString &s)
{
    const int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const QString &s, TObject *object)
{
    const int index = Add(s);
    SetObjects(index, object);
    return index;
}

void TStrings::InsertObject(int index, const QString &s, TObject *object)
{
    Insert(index, s);
    SetObjects(index, object);
}

void TStrings::AddStrings(const TStrings &strings)
{
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Strings(i), strings.Objects(i));
    }
    EndUpdate();
}

void TStrings::AddStrings(const QStringList &strings)
{
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        for (const QString &s : strings) Add(s);
    }
    EndUpdate();
}

void TStrings::Assign(const TStrings &source)
{
    if (&source == this) return;
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        Clear();
        m_delimiter = source.m_delimiter;
        m_quoteChar = source.m_quoteChar;
        m_nameValueSeparator = source.m_nameValueSeparator;
        AddStrings(source);
    }
    EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex) return;
    CheckIndex(curIndex, Count());
    CheckIndex(newIndex, Count());
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        const QString s = Strings(curIndex);
        TObject *object = Objects(curIndex);
        Delete(curIndex);
        InsertObject(newIndex, s, object);
    }
    EndUpdate();
}

void TStrings::Exchange(int index1, int index2)
{
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        const QString s1 = Strings(index1);
        TObject *o1 = Objects(index1);
        SetStrings(index1, Strings(index2));
        SetObjects(index1, Objects(index2));
        SetStrings(index2, s1);
        SetObjects(index2, o1);
    }
    EndUpdate();
}

bool TStrings::Equals(const TStrings &other) const
{
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i) != other.Strings(i)) return false;
    }
    return true;
}

int TStrings::IndexOf(const QString &s) const
{
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(Strings(i), s) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject *object) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Objects(i) == object) return i;
    }
    return -1;
}

QStringList TStrings::ToStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (int i = 0; i < Count(); ++i) out.append(Strings(i));
    return out;
}

QString TStrings::Names(int index) const
{
    const QString s = Strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : s.left(p);
}

QString TStrings::ValueFromIndex(int index) const
{
    const QString s = Strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : s.mid(p + 1);
}

void TStrings::SetValueFromIndex(int index, const QString &value)
{
    if (value.isEmpty()) {
        Delete(index);
        return;
    }
    SetStrings(index, Names(index) + m_nameValueSeparator + value);
}

int TStrings::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString s = Strings(i);
        const qsizetype p = s.indexOf(m_nameValueSeparator);
        if (p >= 0 && CompareStrings(s.left(p), name) == 0) return i;
    }
    return -1;
}

QString TStrings::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStrings::SetValues(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (!value.isEmpty()) {
        const QString line = name + m_nameValueSeparator + value;
        if (i < 0)
            Add(line);
        else
            SetStrings(i, line);
    } else if (i >= 0) {
        Delete(i);
    }
}

QString TStrings::Text() const
{
    QString out;
    for (int i = 0; i < Count(); ++i) {
        out += Strings(i);
        out += QLatin1String("\r\n");
    }
    return out;
}

void TStrings::SetText(const QString &text)
{
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        Clear();
        const qsizetype n = text.size();
        qsizetype start = 0;
        while (start < n) {
            qsizetype p = start;
            while (p < n && text.at(p) != QLatin1Char('\r') && text.at(p) != QLatin1Char('\n')) ++p;
            Add(text.mid(start, p - start));
            if (p < n && text.at(p) == QLatin1Char('\r')) ++p;
            if (p < n && text.at(p) == QLatin1Char('\n')) ++p;
            start = p;
        }
    }
    EndUpdate();
}

QString TStrings::CommaText() const
{
    return joinDelimited(*this, QLatin1Char(','), QLatin1Char('"'));
}

void TStrings::SetCommaText(const QString &text)
{
    TRestore<QChar> restoreDelimiter(m_delimiter, QLatin1Char(','));
    TRestore<QChar> restoreQuote(m_quoteChar, QLatin1Char('"'));
    SetDelimitedText(text);
}

QString TStrings::DelimitedText() const
{
    return joinDelimited(*this, m_delimiter, m_quoteChar);
}

void TStrings::SetDelimitedText(const QString &text)
{
    BeginUpdate();
    {
        TOnFailure undo([&] { EndUpdate(); });
        Clear();
        const qsizetype n = text.size();
        qsizetype p = 0;
        while (p < n && isBlank(text.at(p))) ++p;
        while (p < n) {
            QString item;
            if (text.at(p) == m_quoteChar) {
                // An unterminated quoted item takes the rest of the text.
                item = AnsiExtractQuotedStr(text, p, m_quoteChar);
            } else {
                const qsizetype start = p;
                while (p < n && text.at(p).unicode() > 32 && text.at(p) != m_delimiter) ++p;
                item = text.mid(start, p - start);
            }
            Add(item);
            while (p < n && isBlank(text.at(p))) ++p;
            if (p < n && text.at(p) == m_delimiter) {
                if (p + 1 == n) Add(QString());
                do {
                    ++p;
                } while (p < n && isBlank(text.at(p)));
            }
        }
    }
    EndUpdate();
}

void TStrings::SetCaseSensitive(bool value)
{
    m_caseSensitive = value;
}

void TStrings::BeginUpdate()
{
    if (m_updateCount == 0) SetUpdateState(true);
    ++m_updateCount;
}

void TStrings::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::LoadFromStream(TStream &stream, int codePage)
{
    const qint64 n = std::max<qint64>(0, stream.Size() - stream.Position());
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    bytes.resize(static_cast<qsizetype>(stream.Read(bytes.data(), n)));
    SetText(CodePageDecode(bytes, codePage));
}

void TStrings::SaveToStream(TStream &stream, int codePage) const
{
    const QByteArray bytes = CodePageEncode(Text(), codePage);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TStrings::LoadFromFile(const QString &fileName, int codePage)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f, codePage);
}

void TStrings::SaveToFile(const QString &fileName, int codePage) const
{
    // Encode first so that a code page error leaves an existing file untouched.
    const QByteArray bytes = CodePageEncode(Text(), codePage);
    TFileStream f(fileName, fmCreate);
    f.WriteBuffer(bytes.constData(), bytes.size());
}

int TStrings::CompareStrings(const QString &s1, const QString &s2) const
{
    const int r = QString::compare(s1, s2, Qt::CaseInsensitive);
    if (r != 0 || !m_caseSensitive) return r;
    // Equal but for case: lower case goes first, as in the system's collation.
    return -QString::compare(s1, s2, Qt::CaseSensitive);
}

// ---- TStringList ----

TStringList::TStringList() = default;
TStringList::~TStringList() = default;

QString TStringList::Strings(int index) const
{
    CheckIndex(index, Count());
    return m_items.at(index).string;
}

void TStringList::SetStrings(int index, const QString &s)
{
    if (m_sorted) sortedListError();
    CheckIndex(index, Count());
    Changing();
    m_items[index].string = s;
    Changed();
}

TObject *TStringList::Objects(int index) const
{
    CheckIndex(index, Count());
    return m_items.at(index).object;
}

void TStringList::SetObjects(int index, TObject *object)
{
    CheckIndex(index, Count());
    Changing();
    m_items[index].object = object;
    Changed();
}

void TStringList::Insert(int index, const QString &s)
{
    if (m_sorted) sortedListError();
    if (index < 0 || index > Count()) listIndexError(index);
    InsertItem(index, s, nullptr);
}

void TStringList::InsertItem(int index, const QString &s, TObject *object)
{
    Changing();
    m_items.insert(index, Item{s, object});
    Changed();
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count());
    Changing();
    m_items.removeAt(index);
    Changed();
}

void TStringList::Clear()
{
    if (m_items.isEmpty()) return;
    Changing();
    m_items.clear();
    Changed();
}

int TStringList::Add(const QString &s)
{
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const QString &s, TObject *object)
{
    int index = Count();
    if (m_sorted && Find(s, index)) {
        if (m_duplicates == dupIgnore) return index;
        if (m_duplicates == dupError)
            throw EListError(QStringLiteral("String list does not allow duplicates"));
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    Changing();
    m_items.swapItemsAt(index1, index2);
    Changed();
}

int TStringList::IndexOf(const QString &s) const
{
    if (!m_sorted) return TStrings::IndexOf(s);
    int index = 0;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const QString &s, int &index) const
{
    // With dupAccept the search goes on to the first of equal items.
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareStrings(m_items.at(mid).string, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (m_duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort()
{
    CustomSort([](const TStringList &list, int i, int j) {
        return list.CompareStrings(list.m_items.at(i).string, list.m_items.at(j).string);
    });
}

void TStringList::CustomSort(const std::function<int(const TStringList &, int, int)> &compare)
{
    if (m_items.size() < 2) return;
    Changing();
    // The comparison works on indexes of this list, so sort an index permutation and apply it.
    QList<int> order(m_items.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(*this, a, b) < 0; });
    QList<Item> sorted;
    sorted.reserve(m_items.size());
    for (int i : order) sorted.append(m_items.at(i));
    m_items = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool value)
{
    if (m_sorted == value) return;
    if (value) Sort();
    m_sorted = value;
}

void TStringList::SetCaseSensitive(bool value)
{
    if (value == CaseSensitive()) return;
    TStrings::SetCaseSensitive(value);
    if (m_sorted) Sort();
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}
