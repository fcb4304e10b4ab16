#pragma once

// What the component stream's reader and writer share: the value tags that start every value,
// the prefix flags of a component, and TFiler, which DefineProperties receives.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/streams.h"

#include <QString>
#include <functional>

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
