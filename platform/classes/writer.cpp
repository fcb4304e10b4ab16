/*
 * Turns a component tree into a binary form stream, keeping only what differs from an ancestor or
 * from the defaults. WriteDescendent sets the roots and ancestor and writes the signature, then
 * WriteComponent picks each component's ancestor and hands the writer to its WriteState. WriteData
 * emits the header, properties and children, and calls WriteComponent again for the children.
 * Values go out as a type byte plus payload into m_buffer, which is flushed to the stream at a
 * threshold. The ancestor, root, child position and property path are shared members, so each
 * nested level must put back what it changed.
 */
#include "platform/classes/collection.h"
#include "platform/classes/writer.h"
#include "platform/classes/float_text.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/scope_guard.h"

#include <cmath>
#include <cstring>

namespace {

// A soft limit of 65536 bytes: the size is tested after an append, so the buffer can grow past it
// before it is flushed.
constexpr qint64 FlushThreshold = 1 << 16;

// Most names and many values are plain ASCII, the same in every code page.
bool IsAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 128) return false;
    return true;
}

// Needs n <= s.size() and the first n characters below 128, since each is cut to one byte without
// a check. Callers run IsAscii first.
void AppendAscii(QByteArray &buf, const QString &s, qsizetype n)
{
    const qsizetype start = buf.size();
    // Growing once and filling in place avoids an append for every character.
    buf.resize(start + n);
    char *out = buf.data() + start;
    const QChar *in = s.constData();
    for (qsizetype i = 0; i < n; ++i) out[i] = char(in[i].unicode());
}

// Writes the low byte first whatever the byte order of the host. Negative numbers keep their two's
// complement form: qint16 -2 becomes FE FF.
template <class T>
void PutLE(QByteArray &buf, T value)
{
    char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = char((quint64(value) >> (8 * i)) & 0xFF);
    buf.append(bytes, sizeof(T));
}

// Two collections stream the same when they hold the same number of items and every item's
// stream is the same.
bool CollectionsEqual(TCollection *a, TCollection *b, TComponent *root)
{
    // With one side null the two are equal only if both are.
    if (!a || !b) return a == b;
    // The cheap tests come first, so that both collections are streamed only when class and count
    // already agree.
    if (a->ClassType() != b->ClassType() || a->Count() != b->Count()) return false;
    auto bytes = [root](TCollection *c) {
        TMemoryStream s;
        {
            TWriter w(&s);
            w.SetRoot(root);
            w.WriteCollection(c);
            // The bytes reach the stream only on a flush. Flushing here rather than in the
            // destructor lets an error propagate, as the destructor swallows it.
            w.FlushBuffer();
        }
        return s.Bytes();
    };
    return bytes(a) == bytes(b);
}

} // namespace

TWriter::TWriter(TStream *stream) : TFiler(stream)
{
    // Output starts at the stream's current position, so a writer can append after data that is
    // already there.
    m_bufferStart = stream->Position();
}

TWriter::~TWriter()
{
    try {
        FlushBuffer();
    } catch (...) {
        // Destructors do not throw: a caller that needs the data flushes first.
    }
}

void TWriter::FlushBuffer()
{
    if (m_buffer.isEmpty()) return;
    // The stream is positioned before every write, because m_bufferStart and not the stream's own
    // position says where the buffer belongs. The start moves on and the buffer is cleared only
    // after WriteBuffer returns, so Position() gives the same result before and after a flush.
    m_stream->SetPosition(m_bufferStart);
    m_stream->WriteBuffer(m_buffer.constData(), m_buffer.size());
    m_bufferStart += m_buffer.size();
    m_buffer.clear();
}

void TWriter::Write(const void *data, qint64 count)
{
    m_buffer.append(static_cast<const char *>(data), count);
    if (m_buffer.size() >= FlushThreshold) FlushBuffer();
}

qint64 TWriter::Position() const
{
    return m_bufferStart + m_buffer.size();
}

// Going back inside the buffer discards everything after the new position. With m_bufferStart 100
// and 50 buffered bytes, position 120 keeps the first 20. WriteData relies on this to take back a
// component it has just written.
void TWriter::SetPosition(qint64 position)
{
    if (position >= m_bufferStart && position <= Position()) {
        m_buffer.truncate(position - m_bufferStart);
        return;
    }
    // Outside the buffered range, pending bytes must go out at their old place before
    // m_bufferStart changes.
    FlushBuffer();
    m_stream->SetPosition(position);
    m_bufferStart = position;
}

// The reader callback is unused when writing. Without data or a write callback not even the name
// is written, since a name must be followed by its value, which the callback supplies.
void TWriter::DefineProperty(const QString &name, const TReaderProc &, const TWriterProc &writeData,
                             bool hasData)
{
    if (hasData && writeData) {
        WritePropName(name);
        writeData(this);
    }
}

void TWriter::DefineBinaryProperty(const QString &name, const TStreamProc &,
                                   const TStreamProc &writeData, bool hasData)
{
    if (hasData && writeData) {
        WritePropName(name);
        WriteBinary(writeData);
    }
}

void TWriter::WriteValue(TValueType value)
{
    m_buffer.append(char(value));
    if (m_buffer.size() >= FlushThreshold) FlushBuffer();
}

// Picks the smallest signed size that holds the value: 127 takes vaInt8 and one byte, 128 takes
// vaInt16 and two, 40000 takes vaInt32 and four.
void TWriter::WriteInteger(qint64 value)
{
    if (value >= -128 && value <= 127) {
        WriteValue(vaInt8);
        PutLE<qint8>(m_buffer, qint8(value));
    } else if (value >= -32768 && value <= 32767) {
        WriteValue(vaInt16);
        PutLE<qint16>(m_buffer, qint16(value));
    } else if (value >= std::numeric_limits<qint32>::min() &&
               value <= std::numeric_limits<qint32>::max()) {
        WriteValue(vaInt32);
        PutLE<qint32>(m_buffer, qint32(value));
    } else {
        WriteValue(vaInt64);
        PutLE<qint64>(m_buffer, value);
    }
}

void TWriter::WriteBoolean(bool value)
{
    WriteValue(value ? vaTrue : vaFalse);
}

void TWriter::WriteFloat(double value)
{
    unsigned char ext[10];
    DoubleToExtended(value, ext);
    WriteExtended(ext);
}

void TWriter::WriteExtended(const unsigned char value[10])
{
    WriteValue(vaExtended);
    Write(value, 10);
}

// Copies the bit pattern through an integer so that PutLE can fix the byte order without
// converting the number.
void TWriter::WriteSingle(float value)
{
    WriteValue(vaSingle);
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    PutLE<quint32>(m_buffer, bits);
}

void TWriter::WriteCurrency(double value)
{
    WriteValue(vaCurrency);
    // Currency is a 64-bit integer counting ten-thousandths, rounded to the nearest: 12.5 is
    // stored as 125000.
    PutLE<qint64>(m_buffer, qint64(std::llround(value * 10000.0)));
}

void TWriter::WriteDate(double value)
{
    WriteValue(vaDate);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    PutLE<quint64>(m_buffer, bits);
}

// Tries the most compact form first: plain ASCII, then code page 1251, then UTF-16 when 1251
// cannot hold the text. Both single-byte forms use a one-byte length up to 255 and a four-byte
// length from 256 on.
void TWriter::WriteString(const QString &value)
{
    if (IsAscii(value)) {
        const qsizetype n = value.size();
        if (n <= 255) {
            WriteValue(vaString);
            m_buffer.append(char(n));
        } else {
            WriteValue(vaLString);
            PutLE<qint32>(m_buffer, qint32(n));
        }
        AppendAscii(m_buffer, value, n);
        if (m_buffer.size() >= FlushThreshold) FlushBuffer();
        return;
    }
    if (!CodePageFits(value, 1251)) {
        WriteWideString(value);
        return;
    }
    // The length written must be that of the encoded bytes, so encoding comes before the choice of
    // type.
    const QByteArray bytes = CodePageEncode(value, 1251);
    if (bytes.size() <= 255) {
        WriteValue(vaString);
        m_buffer.append(char(bytes.size()));
    } else {
        WriteValue(vaLString);
        PutLE<qint32>(m_buffer, qint32(bytes.size()));
    }
    Write(bytes.constData(), bytes.size());
}

void TWriter::WriteChar(QChar value)
{
    WriteString(QString(value));
}

void TWriter::WriteWideString(const QString &value)
{
    WriteValue(vaWString);
    // The count is in UTF-16 units, not bytes, so a character made of a surrogate pair counts as
    // two.
    PutLE<qint32>(m_buffer, qint32(value.size()));
    for (QChar c : value) PutLE<quint16>(m_buffer, c.unicode());
    if (m_buffer.size() >= FlushThreshold) FlushBuffer();
}

void TWriter::WriteUTF8String(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    WriteValue(vaUTF8String);
    // Here the count is in encoded bytes, unlike the unit count of WriteWideString.
    PutLE<qint32>(m_buffer, qint32(bytes.size()));
    Write(bytes.constData(), bytes.size());
}

// The four reserved words, in any letter case, become a lone type byte. Other identifiers get
// vaIdent followed by a short string.
void TWriter::WriteIdent(const QString &ident)
{
    if (ident.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        WriteValue(vaFalse);
    else if (ident.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        WriteValue(vaTrue);
    else if (ident.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0)
        WriteValue(vaNull);
    else if (ident.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
        WriteValue(vaNil);
    else {
        WriteValue(vaIdent);
        WriteStr(ident);
    }
}

// Writes a bare short string with no type byte, as used for class, component and property names
// and set elements. The length has to fit one byte, so text is cut at 255 bytes.
void TWriter::WriteStr(const QString &value)
{
    if (IsAscii(value)) {
        const qsizetype n = qMin<qsizetype>(value.size(), 255);
        m_buffer.append(char(n));
        AppendAscii(m_buffer, value, n);
        return;
    }
    QByteArray bytes = CodePageEncode(value, 1251);
    if (bytes.size() > 255) bytes.truncate(255);
    m_buffer.append(char(bytes.size()));
    Write(bytes.constData(), bytes.size());
}

void TWriter::WriteBinary(const TStreamProc &writeData)
{
    // The length precedes the data, so the callback's output is collected in memory to learn its
    // size first.
    TMemoryStream data;
    writeData(&data);
    WriteValue(vaBinary);
    PutLE<qint32>(m_buffer, qint32(data.Size()));
    Write(data.Memory(), data.Size());
}

// An array becomes a list of its items, written by recursion, so arrays may be nested. A type
// outside the cases raises EWriteError, by which time earlier items of an enclosing array may
// already be in the output.
void TWriter::WriteVariant(const Variant &value)
{
    if (value.IsArray()) {
        WriteListBegin();
        for (const Variant &item : value.Items()) WriteVariant(item);
        WriteListEnd();
        return;
    }
    switch (value.VarType()) {
        case varEmpty:
            WriteValue(vaNil);
            break;
        case varNull:
            WriteValue(vaNull);
            break;
        case varOleStr:
            WriteWideString(value.AsString());
            break;
        case varString:
            WriteString(value.AsString());
            break;
        case varSmallint:
        case varInteger:
        case varInt64:
            WriteInteger(value.AsInt64());
            break;
        case varSingle:
            WriteSingle(float(value.AsDouble()));
            break;
        case varDouble:
            WriteFloat(value.AsDouble());
            break;
        case varCurrency:
            WriteCurrency(value.AsCurrency());
            break;
        case varDate:
            WriteDate(value.AsDateTime());
            break;
        case varBoolean:
            WriteBoolean(value.AsBoolean());
            break;
        default:
            throw EWriteError(
                QStringLiteral("Invalid variant type: %1").arg(VarTypeName(value.VarType())));
    }
}

void TWriter::WriteSignature()
{
    Write("TPF0", 4);
}

// The high four bits are set to mark a prefix byte and the flags are combined into it. With no
// flags nothing is written and the class name comes first.
void TWriter::WritePrefix(TFilerFlags flags, int childPos)
{
    if (flags.IsEmpty()) return;
    m_buffer.append(char(0xF0 | flags.Bits()));
    if (flags.Contains(ffChildPos)) WriteInteger(childPos);
}

void TWriter::WriteRootComponent(TComponent *root)
{
    WriteDescendent(root, nullptr);
}

void TWriter::WriteDescendent(TComponent *root, TComponent *ancestor)
{
    // All four members must be set before WriteComponent runs, as they decide what is compared and
    // how references are named. A null ancestor means a full write against the defaults.
    m_rootAncestor = ancestor;
    m_ancestor = ancestor;
    m_root = root;
    m_lookupRoot = root;
    WriteSignature();
    WriteComponent(root);
}

void TWriter::WriteComponent(TComponent *component)
{
    TObject *oldAncestor = m_ancestor;
    TComponent *oldRootAncestor = m_rootAncestor;
    {
        // Covers an exception from WriteState: the writing flags are cleared and the ancestors put
        // back, as the normal path does below.
        TOnFailure undo([&] {
            SetComponentStateItem(component, csWriting, false);
            for (TComponent *c : component->ComponentList())
                SetComponentStateItem(c, csWriting, false);
            m_ancestor = oldAncestor;
            m_rootAncestor = oldRootAncestor;
        });
        SetComponentStateItem(component, csWriting, true);
        for (TComponent *c : component->ComponentList())
            if (c->ComponentStyle().Contains(csSubComponent))
                SetComponentStateItem(c, csWriting, true);
        // Below a component with an ancestor, the counterpart is found by name, ignoring case. No
        // match leaves m_ancestor null and the component is written as a new one. Without a list
        // m_ancestor stays as it is, which is how the root keeps the ancestor given to
        // WriteDescendent.
        if (m_ancestorList) {
            m_ancestor = nullptr;
            for (TComponent *a : *m_ancestorList)
                if (a->Name().compare(component->Name(), Qt::CaseInsensitive) == 0) {
                    m_ancestor = a;
                    break;
                }
        }
        component->WriteState(this);
    }
    SetComponentStateItem(component, csWriting, false);
    for (TComponent *c : component->ComponentList())
        if (c->ComponentStyle().Contains(csSubComponent))
            SetComponentStateItem(c, csWriting, false);
    m_ancestor = oldAncestor;
    m_rootAncestor = oldRootAncestor;
}

void TWriter::WriteData(TComponent *instance)
{
    // Remembered so that the whole record, prefix included, can be taken back at the end.
    const qint64 previousPosition = Position();
    TFilerFlags flags;
    // An inline component counts as inherited only if it has an ancestor, carries csAncestor and
    // is being matched against a list; otherwise it is marked inline. Other components are
    // inherited whenever they have an ancestor.
    if (instance->InState(csInline)) {
        if (m_ancestor && instance->InState(csAncestor) && m_ancestorList)
            flags.Include(ffInherited);
        else
            flags.Include(ffInline);
    } else if (m_ancestor) {
        flags.Include(ffInherited);
    }
    // The position is stored only where the order departs from the ancestor's. With ancestor
    // children A, B written as B, A, B meets A at index 0 and gets position 0, then A meets B at
    // index 1 and gets position 1. New components are marked too while ancestor children remain to
    // be passed.
    if (m_ancestorList && m_ancestorPos < m_ancestorList->size() &&
        (!m_ancestor || (*m_ancestorList)[m_ancestorPos] != m_ancestor))
        flags.Include(ffChildPos);
    WritePrefix(flags, m_childPos);
    WriteStr(instance->ClassName());
    WriteStr(instance->Name());
    // If only the two list ends follow this point, neither properties nor children were written.
    // That is the "+ 2" in the test at the end.
    const qint64 propertiesPosition = Position();
    // A new component takes a child position but uses up no ancestor entry, so only m_childPos
    // moves for it.
    if (m_ancestorList && m_ancestorPos < m_ancestorList->size()) {
        if (m_ancestor) ++m_ancestorPos;
        ++m_childPos;
    }
    WriteProperties(instance);
    WriteListEnd();

    // Saved after the step above, so that restoring keeps this component counted among its
    // siblings. The children start with their own list and positions from zero.
    QList<TComponent *> *oldAncestorList = m_ancestorList;
    const int oldAncestorPos = m_ancestorPos, oldChildPos = m_childPos;
    TComponent *oldRoot = m_root;
    QList<TComponent *> ancestors;
    m_ancestorList = nullptr;
    m_ancestorPos = 0;
    m_childPos = 0;
    // Must run before this method returns, because m_ancestorList may point at the local list.
    auto restore = [&] {
        m_ancestorList = oldAncestorList;
        m_ancestorPos = oldAncestorPos;
        m_childPos = oldChildPos;
        m_root = oldRoot;
    };
    {
        TOnFailure undo([&] { restore(); });
        if (!IgnoreChildren) {
            if (auto *ancestor = dynamic_cast<TComponent *>(m_ancestor)) {
                // An inline ancestor is the root for its own children. WriteComponent saved the
                // old m_rootAncestor and puts it back.
                if (ancestor->InState(csInline)) m_rootAncestor = ancestor;
                // The ancestor's children are gathered before any child is written, since
                // WriteComponent searches this list by name.
                ancestor->GetChildren([&ancestors](TComponent *c) { ancestors.append(c); },
                                      m_rootAncestor);
                m_ancestorList = &ancestors;
            }
            // Children of an inline component are enumerated with that component as their root;
            // m_lookupRoot stays unchanged for naming references.
            if (instance->InState(csInline)) m_root = instance;
            instance->GetChildren([this](TComponent *c) { WriteComponent(c); }, m_root);
        }
    }
    restore();
    WriteListEnd();
    // An inherited child that differs in nothing is left out.
    if (instance != m_root && flags == TFilerFlags{ffInherited} &&
        Position() == propertiesPosition + 2)
        SetPosition(previousPosition);
}

// Adds the path of the enclosing object properties, so Color inside Font is written as
// "Font.Color".
void TWriter::WritePropName(const QString &name)
{
    if (m_propPath.isEmpty())
        WriteStr(name);
    else
        WriteStr(m_propPath + name);
}

// The ancestor's values are read through the instance's property records, so both must be of
// exactly the same class. Otherwise the declared defaults are used.
bool TWriter::AncestorValid(TObject *instance) const
{
    if (!m_ancestor) return false;
    TClass a = ClassOfObject(m_ancestor), b = ClassOfObject(instance);
    return a && a == b;
}

void TWriter::WriteProperties(TObject *instance)
{
    // Without class information there are no listed properties to go through, but
    // DefineObjectProperties still gets its turn.
    TClass cls = ClassOfObject(instance);
    if (cls) {
        for (const TPropInfo *prop : cls->Properties()) {
            if (!prop->IsStored(instance)) continue;
            WriteProperty(instance, prop);
        }
    }
    DefineObjectProperties(instance, this);
}

void TWriter::WriteProperty(TObject *instance, const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    const TTypeKind kind = type->Kind;
    // Only properties that can be set again are written; nested objects are written through
    // their own properties even when the holder has no setter.
    if (kind != tkClass && !prop->IsWritable()) return;
    const bool ancestorValid = AncestorValid(instance);
    switch (kind) {
        case tkInteger:
        case tkChar:
        case tkWChar:
        case tkEnumeration:
        case tkSet: {
            const qint64 value = prop->GetOrd(instance);
            // A valid ancestor replaces the declared default. With default 0, ancestor value 5 and
            // value 0 the property is written, or the 5 would survive on loading. With neither
            // ancestor nor default it is always written.
            const bool isDefault = ancestorValid ? value == prop->GetOrd(m_ancestor)
                                                 : prop->HasDefault() && value == prop->Default;
            if (isDefault) return;
            WritePropName(prop->Name);
            switch (kind) {
                case tkInteger: {
                    // A value with a registered constant is written by name, and the first match
                    // wins; others go out as 32-bit numbers.
                    const QString *ident = nullptr;
                    for (const auto &e : type->IntegerConsts)
                        if (e.second == value) {
                            ident = &e.first;
                            break;
                        }
                    if (ident)
                        WriteIdent(*ident);
                    else
                        WriteInteger(qint32(value));
                    break;
                }
                case tkChar:
                    // The stored ordinal is one byte in code page 1251, so it is decoded to text
                    // before WriteString chooses a form.
                    WriteString(CodePageDecode(QByteArray(1, char(value)), 1251));
                    break;
                case tkWChar:
                    WriteWideString(QString(QChar(char16_t(value))));
                    break;
                case tkEnumeration:
                    WriteIdent(GetEnumName(type, value));
                    break;
                case tkSet: {
                    // A set is a run of element names closed by a zero-length one. Value 5 has
                    // bits 0 and 2 set and gives elements 0 and 2, written as numbers if the
                    // element type is not known.
                    WriteValue(vaSet);
                    const TTypeInfo *comp = type->CompType ? type->CompType() : nullptr;
                    for (int i = 0; i < 32; ++i)
                        if (quint64(value) & (quint64(1) << i))
                            WriteStr(comp ? GetEnumName(comp, i) : QString::number(i));
                    WriteStr(QString());
                    break;
                }
                default:
                    break;
            }
            break;
        }
        case tkInt64: {
            const qint64 value = prop->GetOrd(instance);
            // Without an ancestor zero is the default here; the property's declared default is not
            // consulted.
            const qint64 def = ancestorValid ? prop->GetOrd(m_ancestor) : 0;
            if (value == def) return;
            WritePropName(prop->Name);
            WriteInteger(value);
            break;
        }
        case tkFloat: {
            const double value = prop->GetFloat(instance);
            const double def = ancestorValid ? prop->GetFloat(m_ancestor) : 0.0;
            // NaN is unequal even to itself, so such a value is always written.
            if (value == def) return;
            // Every float property (Single, Double, TDateTime, Currency) as 10-byte extended.
            WritePropName(prop->Name);
            WriteFloat(value);
            break;
        }
        case tkString:
        case tkLString:
        case tkWString: {
            const QString value = prop->GetStr(instance);
            const QString def = ancestorValid ? prop->GetStr(m_ancestor) : QString();
            if (value == def) return;
            WritePropName(prop->Name);
            if (kind == tkWString)
                WriteWideString(value);
            else
                WriteString(value);
            break;
        }
        case tkMethod: {
            const TMethod value = prop->GetMethod(instance);
            const TMethod def = ancestorValid ? prop->GetMethod(m_ancestor) : TMethod{};
            if (value.Code == def.Code) return;
            WritePropName(prop->Name);
            // Reached with no handler only when the ancestor has one; the nil is what clears it.
            if (!value.IsAssigned()) {
                WriteValue(vaNil);
            } else {
                TClass cls = ClassOfObject(value.Data);
                WriteIdent(cls ? cls->MethodName(value.Code) : QString());
            }
            break;
        }
        case tkVariant: {
            const Variant value = prop->GetVar(instance);
            bool isDefault;
            if (ancestorValid) {
                const Variant def = prop->GetVar(m_ancestor);
                // The type is compared as well, so a value that compares equal but has another
                // type is still written.
                isDefault = value.VarType() == def.VarType() && Variant::Compare(value, def) == 0;
            } else {
                isDefault = value.IsEmpty();
            }
            if (isDefault) return;
            WritePropName(prop->Name);
            WriteVariant(value);
            break;
        }
        case tkClass:
            WriteObjectProp(instance, prop, prop->GetObj(instance));
            break;
        default:
            break;
    }
}

void TWriter::WriteObjectProp(TObject *instance, const TPropInfo *prop, TObject *value)
{
    const bool ancestorValid = AncestorValid(instance);
    // The ancestor's reference points into the ancestor's own tree, so pointers differ even when
    // nothing changed. Two components of the same name, each owned by its own root, count as the
    // same reference.
    auto isDefault = [&] {
        TObject *ancestorValue = nullptr;
        if (ancestorValid) {
            ancestorValue = prop->GetObj(m_ancestor);
            auto *a = dynamic_cast<TComponent *>(ancestorValue);
            auto *v = dynamic_cast<TComponent *>(value);
            if (a && v && a->Owner() == m_rootAncestor && v->Owner() == m_root &&
                a->Name().compare(v->Name(), Qt::CaseInsensitive) == 0)
                ancestorValue = value;
        }
        return value == ancestorValue;
    };
    // An empty reference is worth writing only if the ancestor's is set; without a valid ancestor
    // null is the default.
    if (!value) {
        if (!isDefault() && prop->IsWritable()) {
            WritePropName(prop->Name);
            WriteValue(vaNil);
        }
        return;
    }
    auto *component = dynamic_cast<TComponent *>(value);
    // Components other than subcomponents are written as references by name, never by content.
    if (component && !component->ComponentStyle().Contains(csSubComponent)) {
        if (isDefault() || !prop->IsWritable()) return;
        // A component that has a parent but names none is streamed by no one: a reference to
        // it would read back empty, or find another component given its name meanwhile.
        if (component->HasParent() && !component->GetParentComponent()) return;
        // The form depends on the owner: "Edit1" under the lookup root, "Owner" for the lookup
        // root itself, "Form2.Edit1" under another named owner, and "Form2.Owner" for a named
        // component without a named owner. If no name can be formed, the property is left out.
        QString ref;
        if (component->Owner() == m_lookupRoot)
            ref = component->Name();
        else if (component == m_lookupRoot)
            ref = QStringLiteral("Owner");
        else if (component->Owner() && !component->Owner()->Name().isEmpty() &&
                 !component->Name().isEmpty())
            ref = component->Owner()->Name() + QLatin1Char('.') + component->Name();
        else if (!component->Name().isEmpty())
            ref = component->Name() + QStringLiteral(".Owner");
        if (!ref.isEmpty()) {
            WritePropName(prop->Name);
            WriteIdent(ref);
        }
        return;
    }
    if (!IsStreamableObject(value)) return;
    // A nested object: its properties under "Prop.", then a collection's items.
    {
        // The nested object is compared with the matching object of the ancestor, so only changed
        // subproperties appear. Both members return to their old values at the end of this block,
        // which the collection test below needs to read the ancestor's property again.
        TRestore<QString> propPath(m_propPath, m_propPath + prop->Name + QLatin1Char('.'));
        TRestore<TObject *> ancestor(m_ancestor,
                                     ancestorValid ? prop->GetObj(m_ancestor) : nullptr);
        WriteProperties(value);
    }
    if (auto *collection = dynamic_cast<TCollection *>(value)) {
        // Items are not merged one by one: any difference writes the whole collection.
        if (!ancestorValid ||
            !CollectionsEqual(collection, dynamic_cast<TCollection *>(prop->GetObj(m_ancestor)),
                              m_root)) {
            WritePropName(prop->Name);
            // The collection's own name needs the path, but the properties of its items are named
            // from the item. Left in place, the path would be put before every one of them.
            TRestore<QString> propPath(m_propPath, QString());
            WriteCollection(collection);
        }
    }
}

void TWriter::WriteCollection(TCollection *collection)
{
    // Items have no counterpart in the ancestor, so they are written against the declared
    // defaults. CollectionsEqual depends on this too, as it compares full item streams.
    TRestore<TObject *> ancestor(m_ancestor, nullptr);
    {
        WriteValue(vaCollection);
        // A null collection is written like an empty one, with just the type byte and the closing
        // list end.
        if (collection) {
            for (int i = 0; i < collection->Count(); ++i) {
                WriteListBegin();
                WriteProperties(collection->Items(i));
                WriteListEnd();
            }
        }
        WriteListEnd();
    }
}
