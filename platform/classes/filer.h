#pragma once

// The binary component stream: TWriter writes a component tree ("TPF0", then each component's
// prefix, class name, name, properties, an end mark, its children, an end mark) and TReader reads
// it back into components, resolving references by name once the whole tree is read.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/streams.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class TCollection;

// The value tags of the stream; each value starts with one tag byte.
enum TValueType : quint8 {
    vaNull,
    vaList,
    vaInt8,
    vaInt16,
    vaInt32,
    vaExtended,
    vaString,
    vaIdent,
    vaFalse,
    vaTrue,
    vaBinary,
    vaSet,
    vaLString,
    vaNil,
    vaCollection,
    vaSingle,
    vaCurrency,
    vaDate,
    vaWString,
    vaInt64,
    vaUTF8String,
    vaDouble
};

// Flags of a component's prefix byte (0xF0 | flags).
enum TFilerFlag { ffInherited, ffChildPos, ffInline };
using TFilerFlags = TSet<TFilerFlag>;

class TReader;
class TWriter;
using TReaderProc = std::function<void(TReader *reader)>;
using TWriterProc = std::function<void(TWriter *writer)>;
using TStreamProc = std::function<void(TStream *stream)>;

// The common part of reader and writer; DefineProperties receives one of them.
class TFiler : public TObject {
public:
    explicit TFiler(TStream *stream) : m_stream(stream) {}

    TStream *Stream() const { return m_stream; }
    TComponent *Root() const { return m_root; }
    void SetRoot(TComponent *root) { m_root = root; }
    TComponent *LookupRoot() const { return m_lookupRoot; }
    // The object this one is compared with while writing (null when writing plainly);
    // hidden values are written "when set or different from the ancestor".
    TPersistent *Ancestor() const;
    TObject *AncestorObject() const { return m_ancestor; }
    void SetAncestor(TObject *ancestor) { m_ancestor = ancestor; }
    bool IgnoreChildren = false;

    // A hidden value: the reader calls readData when the stream holds a property of that name;
    // the writer writes the name and calls writeData when hasData is true.
    virtual void DefineProperty(const QString &name, const TReaderProc &readData,
                                const TWriterProc &writeData, bool hasData) = 0;
    // A hidden binary value (vaBinary): the data are handed over as a stream.
    virtual void DefineBinaryProperty(const QString &name, const TStreamProc &readData,
                                      const TStreamProc &writeData, bool hasData) = 0;
    virtual void FlushBuffer() = 0;

protected:
    TStream *m_stream;
    TComponent *m_root = nullptr;
    TComponent *m_lookupRoot = nullptr;
    TObject *m_ancestor = nullptr;
};

// Writes the binary component stream into a stream (buffered; flushed by FlushBuffer and
// when destroyed).
class TWriter : public TFiler {
public:
    explicit TWriter(TStream *stream);
    ~TWriter() override;

    void DefineProperty(const QString &name, const TReaderProc &readData,
                        const TWriterProc &writeData, bool hasData) override;
    void DefineBinaryProperty(const QString &name, const TStreamProc &readData,
                              const TStreamProc &writeData, bool hasData) override;
    void FlushBuffer() override;

    // "TPF0" and the whole tree of root.
    void WriteRootComponent(TComponent *root);
    // Like WriteRootComponent, writing only what differs from ancestor (may be null).
    void WriteDescendent(TComponent *root, TComponent *ancestor);
    void WriteComponent(TComponent *component);
    void WriteSignature();
    void WritePrefix(TFilerFlags flags, int childPos);
    void WriteProperties(TObject *instance);
    void WriteProperty(TObject *instance, const TPropInfo *prop);
    void WriteCollection(TCollection *collection);

    void WriteValue(TValueType value);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    // The smallest of vaInt8, vaInt16, vaInt32, vaInt64 that holds the value.
    void WriteInteger(qint64 value);
    void WriteBoolean(bool value);
    // vaExtended: 10-byte extended.
    void WriteFloat(double value);
    void WriteSingle(float value);
    // vaCurrency: the value times 10,000 as a 64-bit integer.
    void WriteCurrency(double value);
    void WriteDate(double value);
    // 8-bit (vaString up to 255 bytes, else vaLString) when the text fits code page 1251,
    // else vaWString.
    void WriteString(const QString &value);
    void WriteChar(QChar value);
    void WriteWideString(const QString &value);
    void WriteUTF8String(const QString &value);
    // vaFalse, vaTrue, vaNil, vaNull for those words (any case), else vaIdent.
    void WriteIdent(const QString &ident);
    // A length byte and up to 255 bytes, without a tag (names).
    void WriteStr(const QString &value);
    void WriteBinary(const TStreamProc &writeData);
    // By the variant's type: vaNil (unassigned), vaNull, integers, floats, currency, date,
    // strings, Booleans, and a list for arrays.
    void WriteVariant(const Variant &value);
    void Write(const void *data, qint64 count);

    qint64 Position() const;
    void SetPosition(qint64 position);
    const QString &PropPath() const { return m_propPath; }

    // The prefix, class name, name, properties and children of one component.
    void WriteData(TComponent *instance);

private:
    void WritePropName(const QString &name);
    void WriteObjectProp(TObject *instance, const TPropInfo *prop, TObject *value);
    bool AncestorValid(TObject *instance) const;

    QByteArray m_buffer;
    qint64 m_bufferStart = 0;
    QString m_propPath;
    TComponent *m_rootAncestor = nullptr;
    QList<TComponent *> *m_ancestorList = nullptr;
    int m_ancestorPos = 0;
    int m_childPos = 0;
};

// Called for each error the reader can recover from (unknown property, unknown class...):
// setting handled skips the faulty value or component and reading goes on.
using TReaderError = std::function<void(TReader *reader, const QString &message, bool &handled)>;
// Called for a method name the root does not publish; clearing error accepts code (may be null).
using TFindMethodEvent =
    std::function<void(TReader *reader, const QString &methodName, const void *&code, bool &error)>;
// Called before a component read from the stream gets its name; may change the name.
using TSetNameEvent = std::function<void(TReader *reader, TComponent *component, QString &name)>;
// Called for a class name read from the stream; may supply the class (still subject to the
// root's AcceptsStreamClass).
using TFindComponentClassEvent =
    std::function<void(TReader *reader, const QString &className, TClass &cls)>;

// Reads the binary component stream. Every length is checked against what is left in the
// stream; a damaged stream raises EReadError ("Stream read error", "Invalid stream format",
// "Invalid property value"...), never reads past its end.
class TReader : public TFiler {
public:
    explicit TReader(TStream *stream);
    // Puts the stream back behind the last byte consumed.
    ~TReader() override;

    void DefineProperty(const QString &name, const TReaderProc &readData,
                        const TWriterProc &writeData, bool hasData) override;
    void DefineBinaryProperty(const QString &name, const TStreamProc &readData,
                              const TStreamProc &writeData, bool hasData) override;
    void FlushBuffer() override;

    // Reads the signature and the root. With root null, a new instance of the registered
    // class named by the stream is made (and freed again on failure).
    TComponent *ReadRootComponent(TComponent *root);
    // Reads one component (its header included) with the current owner and parent.
    TComponent *ReadComponent(TComponent *component);
    // Reads properties and children into instance, then resolves references when this is the
    // outermost call.
    void ReadData(TComponent *instance);
    void ReadSignature();
    void ReadPrefix(TFilerFlags &flags, int &childPos);
    void ReadProperty(TObject *instance);
    void ReadCollection(TCollection *collection);

    TValueType NextValue();
    TValueType ReadValue();
    bool EndOfList();
    void ReadListBegin();
    void ReadListEnd();
    void CheckValue(TValueType value);
    int ReadInteger();
    qint64 ReadInt64();
    double ReadFloat();
    float ReadSingle();
    double ReadCurrency();
    double ReadDate();
    bool ReadBoolean();
    QChar ReadChar();
    // Any string tag (vaString, vaLString, vaWString, vaUTF8String).
    QString ReadString();
    QString ReadWideString() { return ReadString(); }
    // Any value but sets, binaries and collections, as a variant of the matching type.
    Variant ReadVariant();
    // vaIdent, vaFalse, vaTrue, vaNil, vaNull.
    QString ReadIdent();
    // A length byte and its bytes, without a tag.
    QString ReadStr();
    void SkipValue();
    void SkipProperty();
    void SkipComponent(bool skipHeader);
    void Read(void *data, qint64 count);
    // Bytes left in the stream (buffered ones included).
    qint64 Remaining() const;

    TComponent *Owner() const { return m_owner; }
    void SetOwner(TComponent *owner) { m_owner = owner; }
    TComponent *Parent() const { return m_parent; }
    void SetParent(TComponent *parent) { m_parent = parent; }
    const QString &PropName() const { return m_propName; }

    // Reports a recoverable error; true when the handler marked it handled.
    bool Error(const QString &message);
    // Throws EReadError "Invalid property value".
    [[noreturn]] void PropValueError();

    TReaderError OnError;
    TFindMethodEvent OnFindMethod;
    TSetNameEvent OnSetName;
    TFindComponentClassEvent OnFindComponentClass;

private:
    struct Fixup {
        TObject *Instance;
        const TPropInfo *Prop;
        QString Name;
        TComponent *Component; // the component whose state holds the property
    };

    void FillBuffer(qint64 needed);
    void ReadDataInner(TComponent *instance);
    void ReadPropValue(TObject *instance, const TPropInfo *prop);
    quint32 ReadSet(const TTypeInfo *setType);
    TClass FindComponentClass(const QString &className);
    const void *FindMethod(TComponent *root, const QString &methodName);
    void DoFixupReferences();
    void ForgetComponent(TComponent *component);
    struct NestingGuard; // counts one level of nesting for its lifetime
    void EnterNesting();
    void LeaveNesting() { --m_depth; }
    QString ReadBytesAsString(qint64 count, int codePage);

    QByteArray m_buffer;
    qint64 m_bufPos = 0;
    TComponent *m_owner = nullptr;
    TComponent *m_parent = nullptr;
    TComponent *m_current = nullptr;
    QString m_propName;
    bool m_canHandleExcepts = false;
    std::vector<Fixup> *m_fixups = nullptr;
    QList<TComponent *> *m_loaded = nullptr;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Whole components to and from streams.

// Writes the binary component stream of instance (and its children) at the stream's position.
void WriteComponentToStream(TStream *stream, TComponent *instance);
// Writes only what differs from ancestor.
void WriteDescendentToStream(TStream *stream, TComponent *instance, TComponent *ancestor);
// Reads a component stream into instance (or, with instance null, into a new instance of the
// registered class the stream names). The error handler may be empty.
TComponent *ReadComponentFromStream(TStream *stream, TComponent *instance,
                                    const TReaderError &onError = {});
// The resource form: 0xFF, 16-bit type 10, the upper-case name cut to 63 characters and a zero
// byte, 16-bit flags 0x1030, the 32-bit size, then the component stream.
void WriteComponentRes(TStream *stream, const QString &resName, TComponent *instance);
TComponent *ReadComponentRes(TStream *stream, TComponent *instance,
                             const TReaderError &onError = {});
void WriteResourceHeader(TStream *stream, const QString &resName, qint64 &fixupInfo);
void FixupResourceHeader(TStream *stream, qint64 fixupInfo);
// Skips the resource prefix; throws EReadError "Invalid stream format" when it is missing.
void ReadResHeader(TStream *stream);
// The binary component stream of a component as bytes.
QByteArray ComponentToBytes(TComponent *instance);
// The CRC-32 of the binary component stream of a component; 0 for none.
quint32 ComponentStreamCrc(TComponent *instance);
