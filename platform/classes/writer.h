#pragma once

// TWriter writes a component tree as the binary component stream: "TPF0", then each
// component's prefix, class name, name, properties, an end mark, its children, an end mark.

#include "platform/classes/filer_base.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TCollection;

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
    // vaExtended with the 10 bytes as they are.
    void WriteExtended(const unsigned char value[10]);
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
