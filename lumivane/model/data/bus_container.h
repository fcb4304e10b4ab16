// The bus file container: how a component tree kept in a file of its own (a data bus, a client
// data set kept in a bus file, the configuration files, image suites) is written and read.
//
// Binary form (any extension but ".zqx"): a 12-byte header ("ZQMF", version 3, kind 1,
// compression 1, password flag, the writer's LCID), then the LZH-compressed resource form of the
// root's component stream, enciphered behind the header when a password is given.
// Text form (".zqx"): the text form of the component stream, with no header.
#pragma once

#include <QString>
#include <QtGlobal>

#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

class TComponent;
class TStrings;

// The thread locale as a Windows locale identifier. It starts as the id of the system locale's
// language (0x0409 when that language has no id here); writing a container changes it to the
// locale of the root, and it stays changed; reading one sets the file's locale while the root is
// read and then puts the caller's back.
qint32 ThreadLocaleId();
void SetThreadLocaleId(qint32 lcid);

// The largest expanded payload a compressed container may state (512 MB unless set): a file
// stating more is refused before anything is expanded.
constexpr qint64 kDefaultBusPayloadLimit = qint64(512) << 20;
qint64 BusPayloadLimit();
void SetBusPayloadLimit(qint64 bytes);

// Receives the expanded payload of a container and is the stream the root is read from.
class TMemoryLoader : public TMemoryStream {
public:
    // source is not owned; it is read whole, from its position 0.
    TMemoryLoader(TStream *source, const TReaderError &onReadError, const QString &password);

    // Copies the source, checks the header, deciphers (with the flag set and a password given)
    // and expands the payload into this stream. A source without an accepted header is taken
    // whole as a plain resource-form component stream. Raises ECompressorError "Stream is
    // corrupt" for a damaged payload, and "Stream is too large ..." for a payload stating more
    // than BusPayloadLimit.
    void Load();
    // Rewinds, skips the resource prefix (EReadError "Invalid stream format" when missing),
    // applies the header's locale while the root is read with the read-error handler, and puts
    // the thread locale back afterwards (also on failure).
    void ReadRoot(TComponent *root);

    qint32 LCID = 0; // 0: leave the thread locale alone
    quint8 Kind = 0;
    quint8 Compression = 0;
    quint8 PasswordFlag = 0;
    TStream *Source;
    TReaderError OnReadError;
    QString Password;
};

// Opened on a container file for reading (sharing that denies writing).
class TInteractiveLoader : public TFileStream {
public:
    // Raises EFOpenError when the file cannot be opened.
    TInteractiveLoader(const QString &fileName, const TReaderError &onReadError,
                       const QString &password);

    // Reads the file's root into root (through a TMemoryLoader).
    void ReadRoot(TComponent *root);

    TReaderError OnReadError;
    QString Password;
};

// Writes root to path: text form for ".zqx", else binary form, enciphered with a non-empty
// password. The folder is created when missing. The file is written as WriteFileAtomically
// writes (a unique temporary file beside the target, renamed over it; a link at the path is
// written through; the target keeps its mode), so a failure leaves the target as it was. An
// empty path raises EInvalidOperation "Invalid file name - ". Answers the bytes written.
QByteArray WriteComponentFile(const QString &path, TComponent *root, const QString &password);

// Reads path into the existing root; nothing happens when the file does not exist. A ".zqx" file
// is read as text form (without the handler), anything else as binary form; the password
// deciphers a payload whose flag is set. Errors of the component reader go to onReadError;
// what it leaves unhandled propagates.
void ReadComponentFile(const QString &path, TComponent *root, const QString &password,
                       const TReaderError &onReadError);

// Writes root into stream: binary form with the header at the stream's position 0, or the text
// form at the stream's position.
void WriteComponentStream(TComponent *root, TStream &stream, const QString &password,
                          bool textForm);

// Reads root from the whole stream (from its position 0) in the binary form or as a headerless
// resource-form stream, without a password.
void ReadComponentStream(TComponent *root, TStream &stream, const TReaderError &onReadError);

// The text form of component (and what it owns) into a string list or at a stream's position.
void ComponentToTextLines(TComponent *component, TStrings &lines);
void WriteComponentText(TComponent *component, TStream &stream);

// Reads a component from text-form lines, or from a whole text-form stream (its position is put
// back afterwards). With root null a new instance of the registered class the text names is
// made. Returns the component read.
TComponent *ReadComponentFromLines(const TStrings &lines, TComponent *root);
TComponent *ReadComponentText(TStream &stream, TComponent *root);

// For importing another bus's text form: removes the lines from the second one down to the end
// of the first root folder block ("  object RootNode1: T..." after the first line, up to the next
// line beginning "  end"). Returns false, leaving the list alone, when either is missing.
bool StripRootFolderBlock(TStrings &lines);
