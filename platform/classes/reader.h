#pragma once

// TReader reads the binary component stream back into components, resolving references by
// name once the whole tree is read.

#include "platform/classes/filer_base.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class TCollection;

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
    // A float value as 10-byte extended: vaExtended's bytes as they are, any other number
    // widened exactly.
    void ReadExtended(unsigned char out[10]);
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
    // Throws EReadError "Stream read error" for a value that runs past the end of the stream;
    // no error handler can skip it, as the reader no longer stands at a value's start.
    [[noreturn]] void ReadPastEnd();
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
    bool m_lostPlace = false;
};
