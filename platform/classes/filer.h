#pragma once

// The binary component stream: the reader, the writer, and whole components to and from
// streams and resources.

#include "platform/classes/reader.h"
#include "platform/classes/writer.h"

#include <QByteArray>
#include <QString>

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
