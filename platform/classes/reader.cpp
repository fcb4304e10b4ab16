#include "platform/classes/collection.h"
#include "platform/classes/reader.h"
#include "platform/classes/float_text.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace {

constexpr qint64 ChunkSize = 1 << 16;
// Deeper nesting than this is taken for a damaged stream (it would only exhaust the stack).
constexpr int MaxNesting = 200;

[[noreturn]] void InvalidStream()
{
    throw EReadError(QStringLiteral("Invalid stream format"));
}

template <class T>
T GetLE(const char *p)
{
    quint64 v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<T>(v);
}

bool IsIntTag(TValueType v)
{
    return v == vaInt8 || v == vaInt16 || v == vaInt32;
}

// Finds a component named name anywhere in root's ownership tree (depth first).
TComponent *FindInTree(TComponent *root, const QString &name)
{
    if (TComponent *c = root->FindComponent(name)) return c;
    for (TComponent *child : root->ComponentList())
        if (TComponent *c = FindInTree(child, name)) return c;
    return nullptr;
}

bool OwnedBy(TComponent *c, TComponent *owner)
{
    for (; c; c = c->Owner())
        if (c == owner) return true;
    return false;
}

} // namespace

TReader::TReader(TStream *stream) : TFiler(stream) {}

TReader::~TReader()
{
    try {
        FlushBuffer();
    } catch (...) {
        // Destructors do not throw: a caller that needs the position flushes first.
    }
}

void TReader::FlushBuffer()
{
    const qint64 unread = m_buffer.size() - m_bufPos;
    if (unread > 0) m_stream->Seek(-unread, soCurrent);
    m_buffer.clear();
    m_bufPos = 0;
}

qint64 TReader::Remaining() const
{
    return (m_buffer.size() - m_bufPos) + qMax<qint64>(0, m_stream->Size() - m_stream->Position());
}

void TReader::FillBuffer(qint64 needed)
{
    if (m_buffer.size() - m_bufPos >= needed) return;
    if (needed > Remaining()) ReadPastEnd();
    m_buffer.remove(0, m_bufPos);
    m_bufPos = 0;
    const qint64 streamLeft = qMax<qint64>(0, m_stream->Size() - m_stream->Position());
    const qint64 want = qMin(qMax(needed - m_buffer.size(), ChunkSize), streamLeft);
    const qint64 old = m_buffer.size();
    m_buffer.resize(old + want);
    const qint64 got = m_stream->Read(m_buffer.data() + old, want);
    m_buffer.resize(old + qMax<qint64>(0, got));
    if (m_buffer.size() < needed) ReadPastEnd();
}

void TReader::ReadPastEnd()
{
    m_lostPlace = true;
    throw EReadError(QStringLiteral("Stream read error"));
}

void TReader::Read(void *data, qint64 count)
{
    if (count <= 0) return;
    FillBuffer(count);
    std::memcpy(data, m_buffer.constData() + m_bufPos, size_t(count));
    m_bufPos += count;
}

void TReader::EnterNesting()
{
    if (++m_depth > MaxNesting) {
        --m_depth;
        InvalidStream();
    }
}

struct TReader::NestingGuard {
    explicit NestingGuard(TReader *reader) : r(reader) { r->EnterNesting(); }
    ~NestingGuard() { r->LeaveNesting(); }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    TReader *r;
};

void TReader::PropValueError()
{
    throw EReadError(QStringLiteral("Invalid property value"));
}

bool TReader::Error(const QString &message)
{
    bool handled = false;
    if (OnError) OnError(this, message, handled);
    return handled;
}

TValueType TReader::NextValue()
{
    FillBuffer(1);
    return TValueType(static_cast<unsigned char>(m_buffer.at(m_bufPos)));
}

TValueType TReader::ReadValue()
{
    FillBuffer(1);
    return TValueType(static_cast<unsigned char>(m_buffer.at(m_bufPos++)));
}

bool TReader::EndOfList()
{
    return NextValue() == vaNull;
}

void TReader::CheckValue(TValueType value)
{
    if (ReadValue() != value) {
        --m_bufPos;
        SkipValue();
        PropValueError();
    }
}

void TReader::ReadListBegin()
{
    CheckValue(vaList);
}

void TReader::ReadListEnd()
{
    CheckValue(vaNull);
}

int TReader::ReadInteger()
{
    char b[4];
    switch (ReadValue()) {
        case vaInt8:
            Read(b, 1);
            return GetLE<qint8>(b);
        case vaInt16:
            Read(b, 2);
            return GetLE<qint16>(b);
        case vaInt32:
            Read(b, 4);
            return GetLE<qint32>(b);
        default:
            --m_bufPos;
            SkipValue();
            PropValueError();
    }
}

qint64 TReader::ReadInt64()
{
    if (NextValue() == vaInt64) {
        ReadValue();
        char b[8];
        Read(b, 8);
        return GetLE<qint64>(b);
    }
    return ReadInteger();
}

double TReader::ReadFloat()
{
    char b[10];
    switch (ReadValue()) {
        case vaExtended:
            Read(b, 10);
            return ExtendedToDouble(reinterpret_cast<unsigned char *>(b));
        case vaDouble:
        case vaDate: {
            Read(b, 8);
            const quint64 bits = GetLE<quint64>(b);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        case vaSingle: {
            Read(b, 4);
            const quint32 bits = GetLE<quint32>(b);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case vaCurrency:
            Read(b, 8);
            return double(GetLE<qint64>(b)) / 10000.0;
        case vaInt8:
            Read(b, 1);
            return GetLE<qint8>(b);
        case vaInt16:
            Read(b, 2);
            return GetLE<qint16>(b);
        case vaInt32:
            Read(b, 4);
            return GetLE<qint32>(b);
        case vaInt64:
            Read(b, 8);
            return double(GetLE<qint64>(b));
        default:
            --m_bufPos;
            SkipValue();
            PropValueError();
    }
}

void TReader::ReadExtended(unsigned char out[10])
{
    if (NextValue() == vaExtended) {
        ReadValue();
        Read(out, 10);
        return;
    }
    DoubleToExtended(ReadFloat(), out);
}

float TReader::ReadSingle()
{
    return float(ReadFloat());
}

double TReader::ReadCurrency()
{
    return ReadFloat();
}

double TReader::ReadDate()
{
    return ReadFloat();
}

bool TReader::ReadBoolean()
{
    switch (ReadValue()) {
        case vaTrue:
            return true;
        case vaFalse:
            return false;
        default:
            --m_bufPos;
            SkipValue();
            PropValueError();
    }
}

QChar TReader::ReadChar()
{
    const QString s = ReadString();
    if (s.isEmpty()) PropValueError();
    return s.at(0);
}

QString TReader::ReadBytesAsString(qint64 count, int codePage)
{
    if (count < 0 || count > Remaining()) ReadPastEnd();
    FillBuffer(count);
    const char *p = m_buffer.constData() + m_bufPos;
    m_bufPos += count;
    bool ascii = true;
    for (qint64 i = 0; i < count; ++i)
        if (static_cast<unsigned char>(p[i]) >= 128) {
            ascii = false;
            break;
        }
    if (ascii) return QString::fromLatin1(p, count);
    const QByteArray bytes(p, count);
    if (codePage == 65001) return QString::fromUtf8(bytes);
    return CodePageDecode(bytes, codePage);
}

QString TReader::ReadString()
{
    char b[4];
    switch (ReadValue()) {
        case vaString:
            Read(b, 1);
            return ReadBytesAsString(static_cast<unsigned char>(b[0]), 1251);
        case vaLString:
            Read(b, 4);
            return ReadBytesAsString(GetLE<qint32>(b), 1251);
        case vaUTF8String:
            Read(b, 4);
            return ReadBytesAsString(GetLE<qint32>(b), 65001);
        case vaWString: {
            Read(b, 4);
            const qint64 count = GetLE<qint32>(b);
            if (count < 0 || count * 2 > Remaining()) ReadPastEnd();
            FillBuffer(count * 2);
            QString s(count, Qt::Uninitialized);
            const char *p = m_buffer.constData() + m_bufPos;
            for (qint64 i = 0; i < count; ++i) s[i] = QChar(GetLE<quint16>(p + 2 * i));
            m_bufPos += count * 2;
            return s;
        }
        default:
            --m_bufPos;
            SkipValue();
            PropValueError();
    }
}

Variant TReader::ReadVariant()
{
    switch (NextValue()) {
        case vaNil:
            ReadValue();
            return Variant();
        case vaNull:
            ReadValue();
            return Variant::Null();
        case vaInt8:
        case vaInt16:
            return Variant(short(ReadInteger()));
        case vaInt32:
            return Variant(ReadInteger());
        case vaInt64:
            return Variant(static_cast<long long>(ReadInt64()));
        case vaExtended:
        case vaDouble:
            return Variant(ReadFloat());
        case vaSingle:
            return Variant(ReadSingle());
        case vaCurrency:
            return Variant::FromCurrency(ReadCurrency());
        case vaDate:
            return Variant::FromDateTime(ReadDate());
        case vaString:
        case vaLString:
        case vaUTF8String:
            return Variant(ReadString());
        case vaWString:
            return Variant::FromOleStr(ReadString());
        case vaFalse:
        case vaTrue:
            return Variant(ReadBoolean());
        case vaList: {
            NestingGuard nesting(this);
            ReadValue();
            std::vector<Variant> items;
            while (!EndOfList()) items.push_back(ReadVariant());
            ReadListEnd();
            return Variant(items);
        }
        default:
            SkipValue();
            PropValueError();
    }
}

QString TReader::ReadIdent()
{
    switch (ReadValue()) {
        case vaIdent:
            return ReadStr();
        case vaFalse:
            return QStringLiteral("False");
        case vaTrue:
            return QStringLiteral("True");
        case vaNil:
            return QStringLiteral("nil");
        case vaNull:
            return QStringLiteral("Null");
        default:
            --m_bufPos;
            SkipValue();
            PropValueError();
    }
}

namespace {

// The property and class names streams repeat, by their bytes; ASCII names only, so that a
// name decodes the same whatever the stream's code page. An open-addressed table of a fixed
// size: a name is found by one cheap hash of its bytes and, mostly, one comparison.
class TNameTable {
public:
    static constexpr size_t kMaxNames = 4096;

    static quint32 HashOf(std::string_view bytes)
    {
        quint32 h = 2166136261u;
        for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }
    // The name with these bytes; null when it is not in the table. dotted tells whether it
    // is a path of names.
    const QString *Find(std::string_view bytes, quint32 hash, bool *dotted = nullptr) const
    {
        for (size_t i = hash & kMask;; i = (i + 1) & kMask) {
            const qint32 at = m_slots[i];
            if (at < 0) return nullptr;
            const Entry &e = m_entries[size_t(at)];
            if (e.Hash == hash && e.Bytes == bytes) {
                if (dotted) *dotted = e.Dotted;
                return &e.Name;
            }
        }
    }
    bool Full() const { return m_entries.size() >= kMaxNames; }
    void Add(std::string_view bytes, quint32 hash, const QString &name)
    {
        size_t i = hash & kMask;
        while (m_slots[i] >= 0) i = (i + 1) & kMask;
        m_slots[i] = qint32(m_entries.size());
        m_entries.push_back(
            {hash, bytes.find('.') != std::string_view::npos, std::string(bytes), name});
    }

private:
    static constexpr size_t kSlots = kMaxNames * 4; // kept at most a quarter full
    static constexpr size_t kMask = kSlots - 1;
    struct Entry {
        quint32 Hash;
        bool Dotted;
        std::string Bytes;
        QString Name;
    };
    std::vector<qint32> m_slots = std::vector<qint32>(kSlots, -1);
    std::deque<Entry> m_entries; // a name stays where it is while the table grows
};

// The names read on this thread. They are kept for the thread's life, so a name's text stays
// at one address and tells the name apart from every other.
thread_local TNameTable t_names;

// The property a class publishes under a name from t_names, remembered by the name's address:
// a stream asks for the same few properties of the same classes over and over.
struct TPropMemo {
    TClass Class = nullptr;
    const QChar *Name = nullptr;
    const TPropInfo *Prop = nullptr;
};
thread_local TPropMemo t_propMemo[256];

// The value of an enumeration's element named by a name from t_names, remembered by the
// name's address: sets and enumerations repeat the same few names.
struct TEnumMemo {
    const TTypeInfo *Type = nullptr;
    const QString *Name = nullptr;
    int Value = -1;
};
thread_local TEnumMemo t_enumMemo[256];

int EnumValueOfName(const TTypeInfo *type, const QString *name)
{
    const quint64 mixed =
        (quint64(quintptr(type)) ^ quint64(quintptr(name))) * 0x9E3779B97F4A7C15ull;
    TEnumMemo &m = t_enumMemo[size_t(mixed >> 56)];
    if (m.Type == type && m.Name == name) return m.Value;
    const int value = GetEnumValue(type, *name);
    m = {type, name, value};
    return value;
}

// The object whose properties are being read, and its class: found once for all of them.
struct TReadInstance {
    const TObject *Instance = nullptr;
    TClass Class = nullptr;
};
thread_local TReadInstance t_readInstance;

// Makes instance the object whose properties are read, until it goes out of scope.
class TReadingInstance {
public:
    explicit TReadingInstance(const TObject *instance) : m_saved(t_readInstance)
    {
        t_readInstance = {instance, ClassOfObject(instance)};
    }
    ~TReadingInstance() { t_readInstance = m_saved; }
    TReadingInstance(const TReadingInstance &) = delete;
    TReadingInstance &operator=(const TReadingInstance &) = delete;

private:
    TReadInstance m_saved;
};

const TPropInfo *FindPropOfName(TObject *instance, const QString &name, bool fromTable)
{
    const TClass cls =
        instance == t_readInstance.Instance ? t_readInstance.Class : ClassOfObject(instance);
    if (!cls) return nullptr;
    if (!fromTable) return cls->FindProperty(name);
    // Names and classes lie at aligned addresses: their low bits say little.
    const quint64 mixed =
        (quint64(quintptr(cls)) ^ quint64(quintptr(name.constData()))) * 0x9E3779B97F4A7C15ull;
    const size_t slot = size_t(mixed >> 56);
    TPropMemo &m = t_propMemo[slot];
    if (m.Class == cls && m.Name == name.constData()) return m.Prop;
    const TPropInfo *prop = cls->FindProperty(name);
    if (prop) m = {cls, name.constData(), prop};
    return prop;
}

} // namespace

QString TReader::ReadStr()
{
    // Short strings are mostly the names a stream repeats: property and class names, and
    // component names that recur under each owner. ASCII ones come from a table of the names
    // read so far, sharing one string each; it stops growing at a bound a stream of made-up
    // names reaches.
    TNameTable &names = t_names;
    FillBuffer(1);
    const int len = static_cast<unsigned char>(m_buffer.at(m_bufPos));
    if (len > Remaining() - 1) ReadPastEnd();
    FillBuffer(1 + len);
    const std::string_view bytes(m_buffer.constData() + m_bufPos + 1, size_t(len));
    const quint32 hash = TNameTable::HashOf(bytes);
    if (const QString *found = names.Find(bytes, hash)) {
        m_bufPos += 1 + len;
        return *found;
    }
    const bool keep = !names.Full() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 128;
    });
    std::string key = keep ? std::string(bytes) : std::string();
    ++m_bufPos;
    QString name = ReadBytesAsString(len, 1251);
    if (keep) names.Add(key, hash, name);
    return name;
}

void TReader::SkipValue()
{
    NestingGuard nesting(this);
    char b[4];
    auto skip = [this](qint64 n) {
        if (n < 0 || n > Remaining()) ReadPastEnd();
        while (n > 0) {
            const qint64 step = qMin<qint64>(n, ChunkSize);
            FillBuffer(step);
            m_bufPos += step;
            n -= step;
        }
    };
    switch (ReadValue()) {
        case vaNull:
        case vaFalse:
        case vaTrue:
        case vaNil:
            break;
        case vaList:
            while (!EndOfList()) SkipValue();
            ReadListEnd();
            break;
        case vaInt8:
            skip(1);
            break;
        case vaInt16:
            skip(2);
            break;
        case vaInt32:
        case vaSingle:
            skip(4);
            break;
        case vaExtended:
            skip(10);
            break;
        case vaCurrency:
        case vaDate:
        case vaInt64:
        case vaDouble:
            skip(8);
            break;
        case vaString:
        case vaIdent:
            ReadStr();
            break;
        case vaBinary:
        case vaLString:
        case vaUTF8String:
            Read(b, 4);
            skip(GetLE<qint32>(b));
            break;
        case vaWString:
            Read(b, 4);
            skip(qint64(GetLE<qint32>(b)) * 2);
            break;
        case vaSet:
            while (!ReadStr().isEmpty()) {}
            break;
        case vaCollection:
            while (!EndOfList()) {
                if (IsIntTag(NextValue())) SkipValue();
                CheckValue(vaList);
                while (!EndOfList()) SkipProperty();
                ReadListEnd();
            }
            ReadListEnd();
            break;
        default:
            PropValueError();
    }
}

void TReader::SkipProperty()
{
    ReadStr();
    SkipValue();
}

void TReader::SkipComponent(bool skipHeader)
{
    NestingGuard nesting(this);
    if (skipHeader) {
        TFilerFlags flags;
        int pos = 0;
        ReadPrefix(flags, pos);
        ReadStr();
        ReadStr();
    }
    while (!EndOfList()) SkipProperty();
    ReadListEnd();
    while (!EndOfList()) SkipComponent(true);
    ReadListEnd();
}

void TReader::ReadSignature()
{
    char sig[4];
    if (Remaining() < 4) InvalidStream();
    Read(sig, 4);
    if (std::memcmp(sig, "TPF0", 4) != 0) InvalidStream();
}

void TReader::ReadPrefix(TFilerFlags &flags, int &childPos)
{
    flags = TFilerFlags();
    if ((quint8(NextValue()) & 0xF0) == 0xF0) {
        const quint8 prefix = quint8(ReadValue());
        flags = TFilerFlags::FromBits(prefix & 0x07);
        if (flags.Contains(ffChildPos)) childPos = ReadInteger();
    }
}

void TReader::DefineProperty(const QString &name, const TReaderProc &readData, const TWriterProc &,
                             bool)
{
    if (!m_propName.isEmpty() && readData && name.compare(m_propName, Qt::CaseInsensitive) == 0) {
        readData(this);
        m_propName.clear();
    }
}

void TReader::DefineBinaryProperty(const QString &name, const TStreamProc &readData,
                                   const TStreamProc &, bool)
{
    if (m_propName.isEmpty() || !readData || name.compare(m_propName, Qt::CaseInsensitive) != 0)
        return;
    if (ReadValue() != vaBinary) {
        --m_bufPos;
        SkipValue();
        m_canHandleExcepts = true;
        PropValueError();
    }
    char b[4];
    Read(b, 4);
    const qint64 count = GetLE<qint32>(b);
    if (count < 0 || count > Remaining()) ReadPastEnd();
    FillBuffer(count);
    TMemoryStream data(QByteArray(m_buffer.constData() + m_bufPos, count));
    m_bufPos += count;
    m_canHandleExcepts = true;
    readData(&data);
    m_propName.clear();
}

// ---------------------------------------------------------------------------------------------

TClass TReader::FindComponentClass(const QString &className)
{
    TClass cls = GetClass(className);
    if (OnFindComponentClass) OnFindComponentClass(this, className, cls);
    if (!cls || !cls->InheritsFrom(TComponent::StaticClassInfo()) || !cls->NewComponent ||
        (m_root && !m_root->AcceptsStreamClass(cls)))
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    return cls;
}

const void *TReader::FindMethod(TComponent *root, const QString &methodName)
{
    const void *code = root ? root->ClassType()->FindMethod(methodName) : nullptr;
    bool error = code == nullptr;
    if (OnFindMethod) OnFindMethod(this, methodName, code, error);
    if (error) PropValueError();
    return code;
}

TComponent *TReader::ReadRootComponent(TComponent *root)
{
    ReadSignature();
    TComponent *result = nullptr;
    const bool created = root == nullptr;
    QList<TComponent *> loaded;
    {
        TOnFailure undo([&] {
            m_fixups = nullptr;
            m_loaded = nullptr;
            if (result) {
                SetComponentStateItem(result, csReading, false);
                for (TComponent *c : loaded) SetComponentStateItem(c, csLoading, false);
            }
            if (created) delete result;
        });
        TFilerFlags flags;
        int pos = 0;
        ReadPrefix(flags, pos);
        if (created) {
            const QString className = ReadStr();
            TClass cls = FindComponentClass(className);
            result = static_cast<TComponent *>(cls->NewComponent(nullptr));
            const QString name = ReadStr();
            SetComponentStateItem(result, csLoading, true);
            result->SetName(name);
        } else {
            result = root;
            ReadStr(); // the class name is the root's own
            const QString name = ReadStr();
            if (!result->InState(csDesigning)) {
                SetComponentStateItem(result, csLoading, true);
                SetComponentStateItem(result, csReading, true);
                result->SetName(name);
            }
        }
        m_root = result;
        m_lookupRoot = result;
        m_owner = result;
        m_loaded = &loaded;
        loaded.append(result);
        SetComponentStateItem(result, csLoading, true);
        SetComponentStateItem(result, csReading, true);
        m_current = result;
        result->ReadState(this);
        SetComponentStateItem(result, csReading, false);
        m_loaded = nullptr;
        for (TComponent *c : loaded) c->Loaded();
    }
    return result;
}

void TReader::ReadData(TComponent *instance)
{
    if (!m_fixups) {
        std::vector<Fixup> fixups;
        TRestore<std::vector<Fixup> *> restoreFixups(m_fixups, &fixups);
        ReadDataInner(instance);
        DoFixupReferences();
    } else {
        ReadDataInner(instance);
    }
}

void TReader::ReadDataInner(TComponent *instance)
{
    TRestore<TComponent *> current(m_current, instance);
    {
        const TReadingInstance reading(instance);
        while (!EndOfList()) ReadProperty(instance);
    }
    ReadListEnd();
    TRestore<TComponent *> parent(m_parent, instance->GetChildParent());
    TRestore<TComponent *> owner(m_owner);
    m_owner = instance->GetChildOwner();
    if (!m_owner) m_owner = m_root;
    while (!EndOfList()) ReadComponent(nullptr);
    ReadListEnd();
}

void TReader::ForgetComponent(TComponent *component)
{
    if (!component) return;
    if (m_fixups) {
        std::erase_if(*m_fixups, [component](const Fixup &f) {
            return OwnedBy(f.Component, component) || f.Instance == component;
        });
    }
    if (m_loaded) m_loaded->removeIf([component](TComponent *c) { return OwnedBy(c, component); });
}

TComponent *TReader::ReadComponent(TComponent *component)
{
    NestingGuard nesting(this);

    TFilerFlags flags;
    int position = 0;
    ReadPrefix(flags, position);
    const QString compClass = ReadStr();
    QString compName = ReadStr();
    TComponent *result = component;
    const bool componentCreated = !flags.Contains(ffInherited) && component == nullptr;

    auto recover = [&](const Exception &e) -> bool {
        if (!componentCreated) result = nullptr;
        if (m_lostPlace || !Error(e.Message())) return false;
        if (componentCreated && result) {
            ForgetComponent(result);
            delete result;
        }
        result = nullptr;
        SkipComponent(false);
        return true;
    };

    if (!result) {
        if (flags.Contains(ffInherited)) {
            try {
                TClass cls = FindComponentClass(compClass);
                TComponent *owner = m_owner ? m_owner : m_root;
                result = owner ? owner->FindComponent(compName) : nullptr;
                if (!result || !result->ClassType()->InheritsFrom(cls))
                    throw EReadError(QStringLiteral("Ancestor for '%1' not found").arg(compName));
                m_parent = result->GetParentComponent();
                if (!m_parent) m_parent = m_root;
            } catch (const Exception &e) {
                if (!recover(e)) throw;
            }
        } else {
            try {
                TClass cls = FindComponentClass(compClass);
                result = static_cast<TComponent *>(cls->NewComponent(m_owner));
                SetComponentStateItem(result, csLoading, true);
                if (flags.Contains(ffInline)) SetComponentStateItem(result, csInline, true);
            } catch (const Exception &e) {
                if (!recover(e)) throw;
            }
        }
    }
    if (!result) return nullptr;

    {
        TOnFailure undo([&] {
            if (componentCreated && result) {
                ForgetComponent(result);
                delete result;
            } else if (result) {
                SetComponentStateItem(result, csReading, false);
            }
        });
        SetComponentStateItem(result, csLoading, true);
        if (!flags.Contains(ffInherited)) {
            try {
                result->SetParentComponent(m_parent);
                if (OnSetName) OnSetName(this, result, compName);
                result->SetName(compName);
            } catch (const Exception &e) {
                if (!recover(e)) throw;
            }
        }
        if (!result) return nullptr;
        TComponent *oldLookupRoot = m_lookupRoot;
        if (result->InState(csInline)) m_lookupRoot = result;
        SetComponentStateItem(result, csReading, true);
        result->ReadState(this);
        SetComponentStateItem(result, csReading, false);
        m_lookupRoot = oldLookupRoot;
        if (flags.Contains(ffChildPos) && m_parent) m_parent->SetChildOrder(result, position);
        // Only a component that existed before (inherited, inline) can be in the list already.
        if (m_loaded && ((!flags.Contains(ffInherited) && !result->InState(csInline)) ||
                         !m_loaded->contains(result)))
            m_loaded->append(result);
    }
    return result;
}

void TReader::ReadProperty(TObject *aInstance)
{
    QString propPath;
    const QString *known = nullptr;
    bool dotted = false;
    try {
        try {
            // The usual property is one name the stream has named before: it is used as the
            // name table keeps it, and its property is remembered.
            FillBuffer(1);
            const int len = static_cast<unsigned char>(m_buffer.at(m_bufPos));
            if (len <= Remaining() - 1) {
                FillBuffer(1 + len);
                const std::string_view bytes(m_buffer.constData() + m_bufPos + 1, size_t(len));
                known = t_names.Find(bytes, TNameTable::HashOf(bytes), &dotted);
            }
            if (known && !dotted) {
                m_bufPos += 1 + len;
                m_canHandleExcepts = true;
                // The name is kept for the object's own values only when no property takes it.
                if (const TPropInfo *prop = FindPropOfName(aInstance, *known, true)) {
                    ReadPropValue(aInstance, prop);
                    return;
                }
                m_propName = *known;
                m_canHandleExcepts = false;
                DefineObjectProperties(aInstance, this);
                m_canHandleExcepts = true;
                if (!m_propName.isEmpty()) {
                    SkipValue();
                    throw EReadError(QStringLiteral("Property %1 does not exist").arg(m_propName));
                }
                return;
            }
            propPath = ReadStr();
            TObject *instance = aInstance;
            m_canHandleExcepts = true;
            qsizetype i = 0;
            for (;;) {
                const qsizetype dot = propPath.indexOf(QLatin1Char('.'), i);
                if (dot < 0) {
                    m_propName = propPath.mid(i);
                    break;
                }
                m_propName = propPath.mid(i, dot - i);
                const TPropInfo *prop = GetPropInfo(instance, m_propName);
                if (!prop) {
                    // Hidden values may carry dotted names of their own.
                    m_propName = propPath;
                    m_canHandleExcepts = false;
                    DefineObjectProperties(instance, this);
                    m_canHandleExcepts = true;
                    if (!m_propName.isEmpty()) {
                        SkipValue();
                        throw EReadError(
                            QStringLiteral("Property %1 does not exist").arg(m_propName));
                    }
                    return;
                }
                TObject *value = prop->Kind() == tkClass ? prop->GetObj(instance) : nullptr;
                if (!IsStreamableObject(value)) {
                    SkipValue();
                    throw EReadError(QStringLiteral("Invalid property path"));
                }
                instance = value;
                i = dot + 1;
            }
            const TPropInfo *prop = GetPropInfo(instance, m_propName);
            if (prop) {
                ReadPropValue(instance, prop);
            } else {
                m_canHandleExcepts = false;
                DefineObjectProperties(instance, this);
                m_canHandleExcepts = true;
                if (!m_propName.isEmpty()) {
                    SkipValue();
                    throw EReadError(QStringLiteral("Property %1 does not exist").arg(m_propName));
                }
            }
        } catch (const Exception &e) {
            QString name;
            if (auto *c = dynamic_cast<TComponent *>(aInstance)) name = c->Name();
            if (name.isEmpty()) {
                TClass cls = ClassOfObject(aInstance);
                name = cls ? cls->ClassName : QString();
            }
            if (propPath.isEmpty() && known) propPath = *known;
            throw EReadError(
                QStringLiteral("Error reading %1.%2: %3").arg(name, propPath, e.Message()));
        }
    } catch (const EReadError &e) {
        // A value cut short leaves no place to go on from.
        if (!m_canHandleExcepts || m_lostPlace || !Error(e.Message())) throw;
    }
}

quint32 TReader::ReadSet(const TTypeInfo *setType)
{
    if (ReadValue() != vaSet) {
        --m_bufPos;
        SkipValue();
        PropValueError();
    }
    const TTypeInfo *comp = setType->CompType ? setType->CompType() : nullptr;
    quint32 result = 0;
    bool bad = false;
    for (;;) {
        // Names read before are taken from the name table as they stand in the stream.
        FillBuffer(1);
        const int len = static_cast<unsigned char>(m_buffer.at(m_bufPos));
        if (len == 0) {
            ++m_bufPos;
            break;
        }
        const QString *known = nullptr;
        if (comp && len <= Remaining() - 1) {
            FillBuffer(1 + len);
            const std::string_view bytes(m_buffer.constData() + m_bufPos + 1, size_t(len));
            known = t_names.Find(bytes, TNameTable::HashOf(bytes));
        }
        int v = -1;
        if (known) {
            m_bufPos += 1 + len;
            v = EnumValueOfName(comp, known);
        } else {
            const QString name = ReadStr();
            v = comp ? GetEnumValue(comp, name) : -1;
        }
        if (v < 0 || v > 31)
            bad = true;
        else
            result |= quint32(1) << v;
    }
    if (bad) PropValueError();
    return result;
}

void TReader::ReadPropValue(TObject *instance, const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    const TTypeKind kind = type->Kind;
    if (!prop->IsWritable()) {
        const bool collectionInPlace = kind == tkClass && NextValue() == vaCollection &&
                                       dynamic_cast<TCollection *>(prop->GetObj(instance));
        if (!collectionInPlace) {
            SkipValue();
            throw EReadError(QStringLiteral("Property is read-only"));
        }
    }
    switch (kind) {
        case tkInteger:
            if (NextValue() == vaIdent) {
                const QString ident = ReadIdent();
                const QPair<QString, qint64> *found = nullptr;
                for (const auto &e : type->IntegerConsts)
                    if (e.first.compare(ident, Qt::CaseInsensitive) == 0) {
                        found = &e;
                        break;
                    }
                if (!found) PropValueError();
                prop->SetOrd(instance, found->second);
            } else {
                prop->SetOrd(instance, ReadInteger());
            }
            break;
        case tkChar: {
            const QChar c = ReadChar();
            const QByteArray b = CodePageEncode(QString(c), 1251);
            prop->SetOrd(instance, static_cast<unsigned char>(b.at(0)));
            break;
        }
        case tkWChar:
            prop->SetOrd(instance, ReadChar().unicode());
            break;
        case tkEnumeration: {
            // Mostly a name read before: taken from the name table as it stands in the stream.
            const QString *known = nullptr;
            FillBuffer(1);
            if (TValueType(static_cast<unsigned char>(m_buffer.at(m_bufPos))) == vaIdent &&
                Remaining() >= 2) {
                FillBuffer(2);
                const int len = static_cast<unsigned char>(m_buffer.at(m_bufPos + 1));
                if (len <= Remaining() - 2) {
                    FillBuffer(2 + len);
                    const std::string_view bytes(m_buffer.constData() + m_bufPos + 2, size_t(len));
                    known = t_names.Find(bytes, TNameTable::HashOf(bytes));
                    if (known) m_bufPos += 2 + len;
                }
            }
            const int v = known ? EnumValueOfName(type, known) : GetEnumValue(type, ReadIdent());
            if (v < 0) PropValueError();
            prop->SetOrd(instance, v);
            break;
        }
        case tkSet:
            prop->SetOrd(instance, ReadSet(type));
            break;
        case tkInt64:
            prop->SetOrd(instance, ReadInt64());
            break;
        case tkFloat:
            prop->SetFloat(instance, ReadFloat());
            break;
        case tkVariant:
            prop->SetVar(instance, ReadVariant());
            break;
        case tkString:
        case tkLString:
        case tkWString:
            prop->SetStr(instance, ReadString());
            break;
        case tkMethod:
            if (NextValue() == vaNil) {
                ReadValue();
                prop->SetMethod(instance, TMethod{});
            } else {
                const QString name = ReadIdent();
                const void *code = FindMethod(m_root, name);
                if (code) prop->SetMethod(instance, TMethod{code, m_root});
            }
            break;
        case tkClass:
            switch (NextValue()) {
                case vaNil:
                    ReadValue();
                    prop->SetObj(instance, nullptr);
                    break;
                case vaCollection: {
                    ReadValue();
                    auto *collection = dynamic_cast<TCollection *>(prop->GetObj(instance));
                    if (!collection) {
                        --m_bufPos;
                        SkipValue();
                        PropValueError();
                    }
                    ReadCollection(collection);
                    break;
                }
                default: {
                    const QString name = ReadIdent();
                    if (m_fixups) m_fixups->push_back({instance, prop, name, m_current});
                    break;
                }
            }
            break;
        default:
            SkipValue();
            throw EReadError(QStringLiteral("Invalid property type: %1").arg(type->TypeName()));
    }
}

void TReader::ReadCollection(TCollection *collection)
{
    NestingGuard nesting(this);
    collection->BeginUpdate();
    {
        TOnFailure undo([&] { collection->EndUpdate(); });
        if (!EndOfList()) collection->Clear();
        while (!EndOfList()) {
            if (IsIntTag(NextValue())) ReadInteger();
            TCollectionItem *item = collection->Add();
            ReadListBegin();
            const TReadingInstance reading(item);
            while (!EndOfList()) ReadProperty(item);
            ReadListEnd();
        }
        ReadListEnd();
    }
    collection->EndUpdate();
}

void TReader::DoFixupReferences()
{
    if (!m_fixups) return;
    // A fixup may run a setter that frees components; work on a copy of the list.
    std::vector<Fixup> fixups = std::move(*m_fixups);
    m_fixups->clear();
    for (const Fixup &f : fixups) {
        TComponent *const lookupRoot = m_lookupRoot ? m_lookupRoot : m_root;
        TComponent *ref = FindNestedComponent(lookupRoot, f.Name);
        if (!ref && m_root && m_root != lookupRoot) ref = FindNestedComponent(m_root, f.Name);
        if (!ref && m_root && !f.Name.contains(QLatin1Char('.'))) ref = FindInTree(m_root, f.Name);
        if (!ref && m_root) {
            const qsizetype dot = f.Name.indexOf(QLatin1Char('.'));
            if (dot > 0) {
                if (TComponent *first = FindInTree(m_root, f.Name.left(dot)))
                    ref = FindNestedComponent(first, f.Name.mid(dot + 1));
            }
        }
        if (!ref) continue; // references outside the tree stay empty
        try {
            f.Prop->SetObj(f.Instance, ref);
        } catch (const Exception &e) {
            if (!Error(e.Message())) throw;
        }
    }
}
