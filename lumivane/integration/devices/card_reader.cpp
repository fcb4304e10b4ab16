/*
 * Watches smart-card readers through PC/SC and exchanges commands with the cards in them. Open
 * takes a service context, lists the readers and starts a polling thread with a context of its
 * own; that thread only posts what changed, and StateChanged turns it into CardIn or CardOut in
 * the thread of the receiver object. These connect or free the card items and notify the clients.
 * A connected item sends commands, keeps the last status words and reads attributes. A library
 * looked up by the card's ATR supplies named functions, which the script verbs of a card fall back
 * on. Service errors passed to CheckResult become exceptions.
 */
#include "lumivane/integration/devices/card_reader.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>

#include <PCSC/reader.h>
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <vector>

namespace {

// Limits both directions: Transmit and Control refuse longer commands, and their reply buffers
// have this size.
constexpr int kReplySize = 262;
/// How long one wait for a reader's change lasts before the watcher looks whether it should stop.
constexpr DWORD kStatusWaitMs = 500;
// The reader state bits that StateChanged compares between the old and the new state.
constexpr DWORD kStatePresent = SCARD_STATE_PRESENT;
constexpr DWORD kStateMute = SCARD_STATE_MUTE;
constexpr DWORD kStateEmpty = SCARD_STATE_EMPTY;
constexpr DWORD kStateIgnore = SCARD_STATE_IGNORE;

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Writes the low size bytes, highest first: 0x1234 in two bytes gives 12 34, in four bytes 00 00
// 12 34. Higher bytes that do not fit are dropped.
QByteArray BigEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int i = size - 1; i >= 0; --i) bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The control code as the PC/SC service wants it: a function number (or a Windows smart-card
// control code, which carries one) becomes SCARD_CTL_CODE of it.
DWORD ControlCode(quint32 code)
{
    // Values below 0x1000 count as bare function numbers. For codes with 0x31 in the upper word,
    // the number sits in the twelve bits above the lowest two: 0x313520 >> 2 is 0xC4D48, masked
    // 0xD48, that is 3400. Other codes pass unchanged.
    if (code < 0x1000) return SCARD_CTL_CODE(code);
    if ((code >> 16) == 0x31) return SCARD_CTL_CODE((code >> 2) & 0xFFF);
    return code;
}

// The status wait of a reader's thread: its own context, so that the main thread's calls on
// the reader's context never wait behind it.
struct TStatusWait {
    // Made by StartPolling and released by the thread's own function when its loop ends.
    SCARDCONTEXT Context = 0;
    QStringList Readers;
};

} // namespace

// ---- Helpers ------------------------------------------------------------------------------------

QByteArray HexToBytes(const QString &text)
{
    // Blanks may stand anywhere, so "00 A4" gives two bytes. An odd number of digits or a foreign
    // character gives an empty array, the same result as empty text, so callers cannot tell the
    // two apart.
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2) return {};
    for (QChar ch : digits)
        if (!ch.isDigit() && !QStringLiteral("abcdefABCDEF").contains(ch)) return {};
    return QByteArray::fromHex(digits.toLatin1());
}

// The text of a command for the log. With one of three instruction codes in the second byte, only
// the first five bytes are written and **** stands for the rest, so the data of such a command
// stays out of the log. Commands of five bytes or fewer are written whole.
QString MaskedApduText(const QByteArray &apdu)
{
    if (apdu.size() > 5) {
        const quint8 ins = quint8(apdu[1]);
        if (ins == 0x20 || ins == 0x24 || ins == 0x2C)
            return BytesToHex(apdu.left(5)) + QStringLiteral("****");
    }
    return BytesToHex(apdu);
}

// Looks the message up under "sc" and eight upper-case hex digits, so 0x8010000C asks for
// "sc8010000C". Without a catalogue text the digits themselves are shown.
QString CardErrorText(quint32 code)
{
    const QString digits = QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper();
    const QString text = GetPrompter()->CatalogueText(QStringLiteral("sc") + digits);
    return text.isEmpty() ? QStringLiteral("Unknown Error: ") + digits : text;
}

QString SubstituteArguments(const QString &text, const QString &pattern, const Variant &args)
{
    if (pattern.isEmpty() || args.IsEmpty()) return text;
    if (!args.IsArray()) {
        QString result = text;
        return result.replace(pattern, args.AsString());
    }
    QString result;
    int from = 0;
    size_t next = 0;
    for (int at = int(text.indexOf(pattern)); at >= 0 && next < args.Items().size();
         at = int(text.indexOf(pattern, from))) {
        result += text.mid(from, at - from) + args.Items()[next++].AsString();
        // Searching goes on in the original text behind the pattern, so a pattern inside an
        // inserted argument is not replaced again.
        from = at + int(pattern.size());
    }
    return result + text.mid(from);
}

// ---- Enumerations -------------------------------------------------------------------------------

LV_DEFINE_ENUM(TSCFmtIn, cfiNull, cfiBinary, cfiByteStr, cfiWord, cfiDWord, cfiInteger);
LV_DEFINE_ENUM(TSCFmtOut, cfoBinary, cfoSW, cfoByteStr, cfoString, cfoInteger);
LV_DEFINE_ENUM(TSCMethod, scmTransmit, scmControl, scmGetAttr);
LV_DEFINE_ENUM(TSCScope, scsUser, scsSystem);
LV_DEFINE_ENUM(TCardShare, cshShare, cshExclusive);

// ---- TCardItem ----------------------------------------------------------------------------------

LV_PUBLISHED(TCardItem, TCollectionItem)
{
    // What the card or its connection determines has no setter; ErrorList and AutoCheck are the
    // settings of an item.
    c.Prop("SW1", &Self::SW1, nullptr);
    c.Prop("SW2", &Self::SW2, nullptr);
    c.Prop("Protocol", &Self::Protocol, nullptr);
    c.Prop("ATR", &Self::ATR, nullptr);
    c.Prop("SW_12", &Self::SW_12, nullptr);
    c.Prop("Vendor", &Self::Vendor, nullptr);
    c.Prop("ICCType", &Self::ICCType, nullptr);
    c.Prop("SerialID", &Self::SerialID, nullptr);
    c.Prop("ReaderName", &Self::ReaderName, nullptr);
    c.Prop("ErrorList", &Self::ErrorList, &Self::SetErrorList);
    c.Prop("AutoCheck", &Self::AutoCheck, &Self::SetAutoCheck).Default(true);
}

TCardItem::TCardItem(TCollection *collection)
    : TCollectionItem(collection), m_errorList(std::make_unique<TStringList>())
{}

TCardItem::~TCardItem() = default;

// Both status bytes as four upper-case digits, 0x6A and 0x82 as "6A82". Check9000 uses this form
// as the key into the error list, so the two must stay in step.
QString TCardItem::SW_12() const
{
    return QStringLiteral("%1%2")
        .arg(m_sw1, 2, 16, QLatin1Char('0'))
        .arg(m_sw2, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Copies the lines into the item's own list, so the caller keeps its object; null empties the
// list.
void TCardItem::SetErrorList(TStrings *value)
{
    if (value)
        m_errorList->Assign(*value);
    else
        m_errorList->Clear();
}

QString TCardItem::DisplayName() const
{
    return m_readerName.isEmpty() ? TCollectionItem::DisplayName() : m_readerName;
}

// Null when the item is in no TCardList, so each user must allow for a missing reader.
TCardReader *TCardItem::Reader() const
{
    auto *list = dynamic_cast<TCardList *>(Collection());
    return list ? list->Reader() : nullptr;
}

void TCardItem::Log(const QString &line) const
{
    if (TCardReader *reader = Reader()) reader->LogLine(line);
}

// Throws unless there is a reader, a valid context and a card handle, tested in that order because
// each depends on the one before. It does not ask the card itself.
void TCardItem::CheckConnected() const
{
    TCardReader *reader = Reader();
    if (!reader) TCardReader::CheckResult(kScardReaderUnavailable);
    reader->RequireContext();
    if (!m_handle) TCardReader::CheckResult(kScardNoSmartcard);
}

// Does nothing without a reader name or a valid context, so a return without an exception does not
// prove a connection. A refused connection throws before the handle is stored.
void TCardItem::Connect()
{
    TCardReader *reader = Reader();
    if (m_readerName.isEmpty() || !reader || !reader->HasContext()) return;
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    const QByteArray name = m_readerName.toUtf8();
    TCardReader::CheckResult(quint32(SCardConnect(
        SCARDCONTEXT(reader->m_context), name.constData(),
        reader->m_cardShare == cshExclusive ? SCARD_SHARE_EXCLUSIVE : SCARD_SHARE_SHARED,
        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol)));
    // The handle has to be stored before the attributes are read, since every attribute call
    // starts with CheckConnected.
    m_handle = qintptr(handle);
    m_activeProtocol = int(protocol);
    ReadAttributes();
    // Moves the item to the front, because FirstConnectedCard looks at the first item alone.
    SetIndex(0);
    Log(QStringLiteral("Vendor: ") + m_vendor);
    Log(QStringLiteral("ICCType: ") + m_iccType);
    Log(QStringLiteral("Serial: ") + m_serialId);
    reader->Notify(cnConnected, this);
}

// Forgets the connection without ending it, so Disconnect has to release the handle first. The
// error list, the automatic check and the last status words stay, and the item can serve another
// card.
void TCardItem::Clear()
{
    m_handle = 0;
    m_atr.clear();
    m_vendor.clear();
    m_iccType.clear();
    m_serialId.clear();
    m_readerName.clear();
    m_protocol = 0;
    m_activeProtocol = 0;
}

// Returns false when nothing was connected. The card is powered down, and the item is already
// cleared when the clients hear of it.
bool TCardItem::Disconnect()
{
    if (!m_handle) return false;
    SCardDisconnect(SCARDHANDLE(m_handle), SCARD_UNPOWER_CARD);
    // Kept for the log line, since Clear empties the name.
    const QString reader = m_readerName;
    Clear();
    if (TCardReader *owner = Reader()) {
        owner->Notify(cnDisconnected, this);
        owner->LogLine(QStringLiteral("Disconnect: ") + Stamp() + QLatin1Char(' ') + reader);
    }
    return true;
}

void TCardItem::ReadAttributes()
{
    // An ATR that came with the insertion is kept; only a connection made without one, as by
    // "opencard", asks the card. This must come before the library lookup, which goes by ATR.
    if (m_atr.isEmpty()) m_atr = GetAttrText(kAttrAtrString, cfoByteStr);
    m_vendor = GetAttrText(kAttrVendorName, cfoString);
    TCardReader *reader = Reader();
    TSCLItem *entry = reader ? reader->LibEntry(this) : nullptr;
    if (entry && !entry->SerialPDU().isEmpty()) {
        Variant result;
        // Goes through Execute, so with the automatic check on a bad status word throws and ends
        // the connecting here.
        Execute(entry->SerialPDU(), Variant(), result, cfoByteStr, cfiBinary, Variant());
        m_serialId = result.AsString();
    } else {
        m_serialId = GetAttrText(kAttrVendorSerial, cfoByteStr);
    }
    // A driver that does not tell the protocol: the one the connection agreed on.
    m_protocol = int(GetAttrInt(kAttrCurrentProtocol));
    // GetAttrInt gives 0 for a failed read as well, so the fallback covers both cases. Transmit
    // picks its protocol header by this value.
    if (m_protocol == 0) m_protocol = m_activeProtocol;
    const int type = int(GetAttrInt(kAttrIccTypePerAtr));
    TStrings *iso = reader ? reader->ISOList() : nullptr;
    // Types count from 1 and list lines from 0: type 1 takes the first line, type 2 the second.
    // Type 0, as after a failed read, and types beyond the list become "Unknown".
    m_iccType = iso && type >= 1 && type <= iso->Count() ? iso->Strings(type - 1)
                                                         : QStringLiteral("Unknown");
}

// Throws without a connection, but a driver that refuses the attribute, or one longer than the
// buffer, gives empty text. Callers can therefore ask for optional attributes without handling
// errors.
QString TCardItem::GetAttrText(quint32 id, int format)
{
    CheckConnected();
    unsigned char buffer[127];
    DWORD length = sizeof buffer;
    if (SCardGetAttrib(SCARDHANDLE(m_handle), id, buffer, &length) != SCARD_S_SUCCESS) return {};
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), int(length));
    if (format == cfoByteStr) return BytesToHex(bytes);
    if (format == cfoString) {
        // The text ends at the first zero byte, as a driver may count the terminator or padding in
        // the length.
        const int nul = int(bytes.indexOf('\0'));
        return QString::fromLatin1(nul >= 0 ? bytes.left(nul) : bytes);
    }
    // Latin-1 maps each byte to one character, so binary values keep their length and content.
    return QString::fromLatin1(bytes);
}

quint32 TCardItem::GetAttrInt(quint32 id)
{
    CheckConnected();
    // Zeroed because a driver may return fewer than four bytes; the missing ones then count as
    // high zero bytes.
    unsigned char buffer[4] = {0, 0, 0, 0};
    DWORD length = sizeof buffer;
    if (SCardGetAttrib(SCARDHANDLE(m_handle), id, buffer, &length) != SCARD_S_SUCCESS) return 0;
    // Lowest byte first, unlike the integers of Shape: the bytes 02 01 give 0x0102, that is 258.
    return quint32(buffer[0]) | quint32(buffer[1]) << 8 | quint32(buffer[2]) << 16 |
           quint32(buffer[3]) << 24;
}

// Turns a reply into the wanted form. With a status, the reply 12 34 90 00 gives the integer
// 0x1234, that is 4660, and its hex or text form covers 12 34 alone. The cfoSW form reads the
// stored status words and not the reply, so they must be set beforehand.
Variant TCardItem::Shape(const QByteArray &reply, TSCFmtOut out, bool hasStatus) const
{
    const QByteArray data = hasStatus && reply.size() >= 2 ? reply.left(reply.size() - 2) : reply;
    switch (out) {
        case cfoSW:
            return Variant(SW_12());
        case cfoByteStr:
            return Variant(BytesToHex(data));
        case cfoString: {
            const int nul = int(data.indexOf('\0'));
            return Variant(QString::fromLatin1(nul >= 0 ? data.left(nul) : data));
        }
        case cfoInteger: {
            qint64 value = 0;
            for (char byte : data) value = (value << 8) | quint8(byte);
            return Variant(value);
        }
        case cfoBinary:
            break;
    }
    // The binary form returns the whole reply, status words included, one character per byte.
    return Variant(QString::fromLatin1(reply));
}

// Appends the argument to the command, sends it and stores the status words before shaping the
// result. It does not judge the status; Execute does that. Service errors throw, and the result is
// then left empty.
void TCardItem::Transmit(QByteArray bytes, const Variant &argument, Variant &result, TSCFmtOut out,
                         TSCFmtIn in)
{
    result = Variant();
    // Holds the command by reference, so the same check serves for the bare command and again for
    // the one grown by its argument.
    const auto validate = [&bytes] {
        if (bytes.isEmpty()) TCardReader::CheckResult(kScardInvalidParameter);
        if (bytes.size() > kReplySize) TCardReader::CheckResult(kScardWriteTooMany);
    };
    validate();
    CheckConnected();
    // An empty argument adds nothing, even when the function declares an input format.
    if (in != cfiNull && !argument.IsNull() && !argument.IsEmpty() &&
        !(argument.IsString() && argument.AsString().isEmpty())) {
        switch (in) {
            case cfiByteStr:
                bytes += HexToBytes(argument.AsString());
                break;
            case cfiWord:
                // The value 258 is appended as 01 02 here and as 00 00 01 02 by the four-byte
                // formats. No length byte is added, so the command text has to contain one where
                // the card expects it.
                bytes += BigEndian(quint32(argument.AsInteger()), 2);
                break;
            case cfiDWord:
            case cfiInteger:
                bytes += BigEndian(quint32(argument.AsInt64()), 4);
                break;
            case cfiBinary:
                bytes += argument.AsString().toLatin1();
                break;
            case cfiNull:
                break;
        }
    }
    // The argument may have pushed the command over the limit, which has to be found before
    // anything is sent.
    validate();
    unsigned char reply[kReplySize];
    DWORD length = sizeof reply;
    const SCARD_IO_REQUEST *pci = m_protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    TCardReader::CheckResult(quint32(SCardTransmit(
        SCARDHANDLE(m_handle), pci, reinterpret_cast<const unsigned char *>(bytes.constData()),
        DWORD(bytes.size()), nullptr, reply, &length)));
    const QByteArray answer(reinterpret_cast<const char *>(reply), int(length));
    // The status words are the last two bytes of the answer. They are stored before Shape runs,
    // which may return them, and stay for Check9000 and the SW properties.
    if (answer.size() >= 2) {
        m_sw1 = quint8(answer[answer.size() - 2]);
        m_sw2 = quint8(answer[answer.size() - 1]);
    }
    result = Shape(answer, out, true);
    // Logged only after the card answered; a failed transmission has already thrown.
    Log(QStringLiteral("< ") + MaskedApduText(bytes));
    Log(QStringLiteral("> ") + result.AsString().trimmed());
    Log(QStringLiteral("> SW12: ") + SW_12());
}

// Fills the arguments into the hex text first and decodes it afterwards, so they must be hex
// digits themselves. The single argument is different: Transmit appends it as bytes behind the
// decoded command.
void TCardItem::Execute(const QString &apduHex, const Variant &argument, Variant &result,
                        TSCFmtOut out, TSCFmtIn in, const Variant &arguments)
{
    QString text = apduHex;
    text.remove(QLatin1Char(' '));
    TCardReader *reader = Reader();
    text =
        SubstituteArguments(text, reader ? reader->ArgPattern() : QStringLiteral("?"), arguments);
    const QByteArray bytes = HexToBytes(text);
    // Text that is empty or not valid hex sends nothing, leaves the result as it was and skips the
    // status check.
    if (bytes.isEmpty()) return;
    Transmit(bytes, argument, result, out, in);
    if (m_autoCheck) Check9000();
}

// Sends to the reader's driver instead of the card's command channel. Unlike Transmit it accepts
// empty input, and it takes the whole reply as data, without splitting off or storing status
// words.
void TCardItem::Control(quint32 code, const QByteArray &bytes, Variant &result, TSCFmtOut out)
{
    if (bytes.size() > kReplySize) TCardReader::CheckResult(kScardWriteTooMany);
    CheckConnected();
    unsigned char reply[kReplySize];
    DWORD length = 0;
    TCardReader::CheckResult(
        quint32(SCardControl(SCARDHANDLE(m_handle), ControlCode(code), bytes.constData(),
                             DWORD(bytes.size()), reply, sizeof reply, &length)));
    const QByteArray answer(reinterpret_cast<const char *>(reply), int(length));
    result = Shape(answer, out, false);
    Log(QStringLiteral("< Control: ") + BytesToHex(bytes));
    Log(QStringLiteral("> ") + BytesToHex(result.AsString().toLatin1()));
}

void TCardItem::ControlHex(quint32 code, const QString &hex, Variant &result, TSCFmtOut out)
{
    Control(code, HexToBytes(hex), result, out);
}

// Only 90 00 passes. For 6A 82 the error list is asked for "6A82" and its text becomes the
// exception; without an entry a general error is thrown.
void TCardItem::Check9000()
{
    if (m_sw1 == 0x90 && m_sw2 == 0x00) return;
    const QString text = m_errorList->Values(SW_12());
    if (!text.isEmpty()) throw ECardReaderError(text);
    TCardReader::CheckResult(kScardUnexpected);
}

// Runs a function of the library entry that matches the card's ATR. False means that no such
// function exists and nothing was sent; failures while running it throw.
bool TCardItem::CallFunction(const QString &name, const QList<Variant> &args, Variant &result)
{
    TCardReader *reader = Reader();
    TSCUDF *function = reader ? reader->FindFunction(this, name) : nullptr;
    if (!function) return false;
    CheckConnected();
    switch (function->Method()) {
        case scmTransmit: {
            Variant value;
            std::vector<Variant> rest;
            for (int i = 0; i < args.size(); ++i) {
                // With an input format the first argument is the value to append, and the others
                // fill the patterns. For cfiWord the arguments 5 and "0A" append 00 05 and put 0A
                // in place of the first pattern. Without an input format all of them fill
                // patterns.
                if (i == 0 && function->InFmt() != cfiNull)
                    value = args[0];
                else
                    rest.push_back(args[i]);
            }
            // Without remaining arguments this stays an empty value, which makes the substitution
            // return the text untouched.
            const Variant array = rest.empty() ? Variant() : Variant(rest);
            Execute(function->APDU(), value, result, function->OutFmt(), function->InFmt(), array);
            break;
        }
        // The stored hex goes to the driver as it is; the arguments of the call are not used.
        case scmControl:
            ControlHex(function->Code(), function->APDU(), result, function->OutFmt());
            break;
        case scmGetAttr:
            if (function->OutFmt() == cfoInteger)
                result = Variant(GetAttrInt(function->Code()));
            else
                result = Variant(GetAttrText(function->Code(), function->OutFmt()));
            break;
    }
    return true;
}

// ---- TCardList ----------------------------------------------------------------------------------

LV_PUBLISHED(TCardList, TOwnedCollection) {}

TCardList::TCardList(TCardReader *reader)
    : TOwnedCollection(reader, TCardItem::StaticClassInfo()), m_reader(reader)
{}

// The cast holds because the constructor fixes TCardItem as the item class.
TCardItem *TCardList::Items(int index) const
{
    return static_cast<TCardItem *>(TOwnedCollection::Items(index));
}

// Disconnected items stay in the list, and this finds one to reuse before a new one is added.
TCardItem *TCardList::FirstFree() const
{
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->Connected()) return Items(i);
    return nullptr;
}

TCardItem *TCardList::FindByReader(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->ReaderName().compare(name, Qt::CaseInsensitive) == 0) return Items(i);
    return nullptr;
}

bool TCardList::DisconnectReader(const QString &name)
{
    TCardItem *card = FindByReader(name);
    return card && card->Disconnect();
}

// Ends an older connection of the same reader first, so that its item is free to be taken again.
// The name and ATR must be set before Connect, which uses both. The returned item is unconnected
// if Connect had no name or no context.
TCardItem *TCardList::ConnectCard(const QString &readerName, const QString &atr)
{
    DisconnectReader(readerName);
    TCardItem *card = FirstFree();
    if (!card) card = static_cast<TCardItem *>(Add());
    card->m_readerName = readerName;
    card->m_atr = atr;
    card->Connect();
    return card;
}

// The items stay in the list, cleared and ready for the next card.
void TCardList::DisconnectAll()
{
    for (int i = 0; i < Count(); ++i) Items(i)->Disconnect();
}

// ---- Card library -------------------------------------------------------------------------------

LV_PUBLISHED(TSCUDF, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("APDU", &Self::APDU, &Self::SetAPDU);
    c.Prop("Code", &Self::Code, &Self::SetCode).Default(0u);
    c.Prop("InFmt", &Self::InFmt, &Self::SetInFmt).Default(cfiNull);
    c.Prop("OutFmt", &Self::OutFmt, &Self::SetOutFmt).Default(cfoBinary);
    c.Prop("Method", &Self::Method, &Self::SetMethod).Default(scmTransmit);
}

// Copies field by field, so a new field has to be added here too. A source of another class is
// left to the base class.
void TSCUDF::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TSCUDF *>(source);
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    m_name = other->m_name;
    m_apdu = other->m_apdu;
    m_code = other->m_code;
    m_inFmt = other->m_inFmt;
    m_outFmt = other->m_outFmt;
    m_method = other->m_method;
}

LV_PUBLISHED(TSCUDFList, TOwnedCollection) {}

TSCUDFList::TSCUDFList(TPersistent *owner) : TOwnedCollection(owner, TSCUDF::StaticClassInfo()) {}

// Ignores case; of several functions with one name the first is taken.
TSCUDF *TSCUDFList::Find(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(name, Qt::CaseInsensitive) == 0) return Items(i);
    return nullptr;
}

LV_PUBLISHED(TSCLItem, TCollectionItem)
{
    c.Prop("ATR", &Self::ATR, &Self::SetATR);
    c.Prop("SerialPDU", &Self::SerialPDU, &Self::SetSerialPDU);
    c.Prop("UDFList", &Self::UDFList, &Self::SetUDFList);
}

TSCLItem::TSCLItem(TCollection *collection)
    : TCollectionItem(collection), m_udfList(std::make_unique<TSCUDFList>(this))
{}

TSCLItem::~TSCLItem() = default;

void TSCLItem::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TSCLItem *>(source);
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    m_atr = other->m_atr;
    m_serialPdu = other->m_serialPdu;
    // Copies into the item's own list, so the two items never share one.
    m_udfList->Assign(other->m_udfList.get());
}

LV_PUBLISHED(TSCLib, TOwnedCollection) {}

TSCLib::TSCLib(TPersistent *owner) : TOwnedCollection(owner, TSCLItem::StaticClassInfo()) {}

// The whole ATR has to match apart from case; there are no wildcards, and the first entry wins.
TSCLItem *TSCLib::FindByATR(const QString &atr) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->ATR().compare(atr, Qt::CaseInsensitive) == 0) return Items(i);
    return nullptr;
}

// ---- TCardClient --------------------------------------------------------------------------------

TCardClient::~TCardClient()
{
    // The reader's destructor clears this pointer, so a client that lives longer does not call a
    // deleted reader.
    if (m_reader) m_reader->RemoveClient(this);
}

// ---- TCardReader --------------------------------------------------------------------------------

LV_PUBLISHED(TCardReader, TComponent)
{
    c.Prop("Readers", &Self::Readers, nullptr);
    c.Prop("DevFilter", &Self::DevFilter, &Self::SetDevFilter);
    c.Prop("ATRFilter", &Self::ATRFilter, &Self::SetATRFilter);
    c.Prop("Lib", &Self::Lib, &Self::SetLib);
    c.Prop("Cards", &Self::Cards, nullptr).Stored(false);
    c.Prop("ISOList", &Self::ISOList, &Self::SetISOList);
    c.Prop("ArgPattern", &Self::ArgPattern, &Self::SetArgPattern);
    c.Prop("Scope", &Self::Scope, &Self::SetScope).Default(scsUser);
    c.Prop("Polling", &Self::Polling, &Self::SetPolling).Default(true);
    c.Prop("AutoConnect", &Self::AutoConnect, &Self::SetAutoConnect).Default(true);
    c.Prop("CardShare", &Self::CardShare, &Self::SetCardShare).Default(cshShare);
}

TCardReader::TCardReader(TComponent *owner)
    : TComponent(owner), m_log(std::make_unique<TStringLog>()),
      m_readers(std::make_unique<TStringList>()), m_devFilter(std::make_unique<TStringList>()),
      m_atrFilter(std::make_unique<TStringList>()), m_isoList(std::make_unique<TStringList>()),
      m_lib(std::make_unique<TSCLib>(this)), m_cards(std::make_unique<TCardList>(this)),
      m_receiver(std::make_unique<QObject>())
{
    // The order matters: ReadAttributes takes the line by the type number, type 1 being the first.
    m_isoList->Add(QStringLiteral("ISO7816A"));
    m_isoList->Add(QStringLiteral("ISO7816S"));
    // The default shows the message to the user. It can be replaced or emptied, and both places
    // that call it test it first.
    OnError = [](const Exception &error) {
        GetPrompter()->Error({kMsgPassThrough, error.Message()});
    };
}

TCardReader::~TCardReader()
{
    // Set before closing, as closing still notifies the clients and one of them could otherwise
    // register again.
    m_destroying = true;
    try {
        // An exception must not leave a destructor, so errors while closing are dropped.
        ForceClose();
    } catch (...) {}
    // Detaches the clients that remain, so that their destructors do not reach back here.
    for (TCardClient *client : std::as_const(m_clients)) client->m_reader = nullptr;
    m_clients.clear();
}

void TCardReader::SetDevFilter(TStrings *value)
{
    value ? m_devFilter->Assign(*value) : m_devFilter->Clear();
}

void TCardReader::SetATRFilter(TStrings *value)
{
    value ? m_atrFilter->Assign(*value) : m_atrFilter->Clear();
}

void TCardReader::SetISOList(TStrings *value)
{
    value ? m_isoList->Assign(*value) : m_isoList->Clear();
}

void TCardReader::SetPolling(bool value)
{
    if (value == m_polling) return;
    m_polling = value;
    // While the properties are loading or the reader is closed the value is only stored; Open then
    // reads it.
    if (InState(csLoading) || InState(csReading) || !HasContext()) return;
    value ? StartPolling() : StopPolling();
}

// Asks the service too, because a context can become invalid while its number is still stored.
bool TCardReader::HasContext() const
{
    return m_context != 0 && SCardIsValidContext(SCARDCONTEXT(m_context)) == SCARD_S_SUCCESS;
}

void TCardReader::RequireContext() const
{
    if (!HasContext()) CheckResult(kScardReaderUnavailable);
}

// Zero is success; any other code becomes an exception, so the lines after a call can rely on
// success.
void TCardReader::CheckResult(quint32 code)
{
    if (code == 0) return;
    throw ECardReaderError(CardErrorText(code));
}

// Openings are counted: only the first does the work, and each needs its own Close. The count
// rises last, so a failed opening does not count.
void TCardReader::Open()
{
    if (m_openCount < 1) {
        SCARDCONTEXT context = 0;
        CheckResult(quint32(
            SCardEstablishContext(m_scope == scsSystem ? SCARD_SCOPE_SYSTEM : SCARD_SCOPE_USER,
                                  nullptr, nullptr, &context)));
        m_context = qintptr(context);
        try {
            // The first call tells the size, the second fills the buffer.
            DWORD size = 0;
            CheckResult(quint32(SCardListReaders(context, nullptr, nullptr, &size)));
            std::vector<char> names(size + 1, '\0');
            CheckResult(quint32(SCardListReaders(context, nullptr, names.data(), &size)));
            m_readers->Clear();
            // The names lie one after another, each ended by a zero byte, and an empty name ends
            // the list. The extra zeroed byte of the buffer ensures that end.
            for (const char *name = names.data(); *name; name += qstrlen(name) + 1)
                m_readers->Add(QString::fromUtf8(name));
            if (m_polling) StartPolling();
        } catch (...) {
            // Gives the context back, so that a failed opening leaves the reader closed and the
            // next Open starts afresh.
            SCardReleaseContext(context);
            m_context = 0;
            throw;
        }
    }
    ++m_openCount;
}

// Only the call that brings the count to zero closes; surplus calls are ignored. Polling stops
// first, so that no new card arrives meanwhile, and the cards are disconnected while the context
// their handles belong to still exists.
void TCardReader::Close()
{
    if (m_openCount <= 0) return;
    if (--m_openCount > 0) return;
    StopPolling();
    m_cards->DisconnectAll();
    if (HasContext()) SCardReleaseContext(SCARDCONTEXT(m_context));
    m_context = 0;
    m_readers->Clear();
    Notify(cnReaderClosed);
}

void TCardReader::ForceClose()
{
    if (m_openCount <= 0) return;
    // Drops the other openings, so that the one Close below really closes.
    m_openCount = 1;
    Close();
}

// Replaces a running watcher. If no second context can be had, the reader stays open without being
// watched. The thread gets a copy of the reader names, so it never touches the list itself.
void TCardReader::StartPolling()
{
    if (!HasContext()) return;
    StopPolling();
    auto wait = std::make_shared<TStatusWait>();
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &wait->Context) !=
        SCARD_S_SUCCESS)
        return;
    wait->Readers = m_readers->ToStringList();
    // Each thread has its own flag, shared with the calls it posts. Calls left in the queue by a
    // stopped thread thus stay void even when a new thread has started.
    auto attached = std::make_shared<std::atomic<bool>>(true);
    m_attached = attached;
    QPointer<QObject> receiver(m_receiver.get());
    m_thread = QThread::create([this, wait, attached, receiver] {
        try {
            std::vector<QByteArray> names;
            // The state records only point to these names, so the names have to live as long as
            // the records.
            for (const QString &name : wait->Readers) names.push_back(name.toUtf8());
            std::vector<SCARD_READERSTATE> states(names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                states[i] = SCARD_READERSTATE{};
                states[i].szReader = names[i].constData();
                // Makes the first wait return at once with the actual state, so a card already
                // inserted at the start is reported like a new one.
                states[i].dwCurrentState = SCARD_STATE_UNAWARE;
            }
            while (*attached) {
                // A cancel only ends a wait in progress: one sent just before the next wait
                // began would be lost, so each wait is bounded and the flag is seen again.
                const LONG rc = SCardGetStatusChange(wait->Context, kStatusWaitMs, states.data(),
                                                     DWORD(states.size()));
                if (!*attached) break;
                if (rc == LONG(SCARD_E_TIMEOUT)) continue;
                if (rc != SCARD_S_SUCCESS) {
                    // Posted and not called directly, because WaitFailed stops the polling and
                    // waits for this very thread to end.
                    QMetaObject::invokeMethod(
                        receiver,
                        [this, rc, attached] {
                            if (*attached) WaitFailed(quint32(rc));
                        },
                        Qt::QueuedConnection);
                    break;
                }
                for (SCARD_READERSTATE &state : states) {
                    // The changed flag is left out of the comparison, as it only says that
                    // something happened. Readers whose other bits are equal are passed over.
                    if ((state.dwEventState & ~SCARD_STATE_CHANGED) ==
                        (state.dwCurrentState & ~SCARD_STATE_CHANGED))
                        continue;
                    const QString reader = QString::fromUtf8(state.szReader);
                    // The length is capped at the size of the array the bytes come from.
                    const QByteArray atr(reinterpret_cast<const char *>(state.rgbAtr),
                                         int(qMin<DWORD>(state.cbAtr, sizeof state.rgbAtr)));
                    const quint32 oldState = quint32(state.dwCurrentState);
                    const quint32 newState = quint32(state.dwEventState);
                    QMetaObject::invokeMethod(
                        receiver,
                        [this, reader, atr, oldState, newState, attached] {
                            // Tested again on delivery, since polling may have stopped between the
                            // posting and this call.
                            if (*attached) StateChanged(reader, atr, oldState, newState);
                        },
                        Qt::QueuedConnection);
                    // The next wait compares with this state; without the update it would return
                    // at once with the same change.
                    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
                }
                QThread::msleep(3);
            }
        } catch (...) {}
        SCardReleaseContext(wait->Context);
    });
    // StopPolling needs the context to cancel the wait, while the thread's function holds the
    // object that contains it.
    m_thread->setProperty("lvCancelContext", QVariant::fromValue<qlonglong>(wait->Context));
    m_thread->start();
}

// The flag is cleared before the cancel, so that a thread woken by it sees that it should end. If
// the cancel comes between two waits, the bounded wait still ends soon. It blocks until the thread
// is done and must therefore not be called from that thread.
void TCardReader::StopPolling()
{
    if (!m_thread) return;
    QThread *thread = m_thread;
    m_thread = nullptr;
    if (m_attached) *m_attached = false;
    m_attached.reset();
    SCardCancel(SCARDCONTEXT(thread->property("lvCancelContext").toLongLong()));
    thread->wait();
    delete thread;
}

// Closes the reader whatever the open count, then reports. CheckResult is used to turn the code
// into an exception carrying the message for OnError.
void TCardReader::WaitFailed(quint32 code)
{
    try {
        ForceClose();
    } catch (...) {}
    try {
        CheckResult(code);
    } catch (const Exception &error) {
        if (OnError) OnError(error);
    }
}

// Acts on the difference between two states: empty to present is an insertion, present to absent a
// removal, and present to present with another bit changed is neither. A mute card is not
// connected but reported as cnMute. Exceptions go to OnError, as no caller is there to catch them.
void TCardReader::StateChanged(const QString &reader, const QByteArray &atr, quint32 oldState,
                               quint32 newState)
{
    const bool wasPresent = oldState & kStatePresent;
    const bool present = newState & kStatePresent;
    try {
        if (present && !wasPresent && !(newState & kStateMute) && !(newState & kStateIgnore))
            CardIn(reader, BytesToHex(atr));
        else if (wasPresent && !present)
            CardOut(reader);
        if ((newState & kStateMute) && !(oldState & kStateMute)) Notify(cnMute);
        if ((newState & kStateEmpty) && !(oldState & kStateEmpty)) Notify(cnEmpty);
    } catch (const Exception &error) {
        if (OnError) OnError(error);
    }
}

// Both filters exclude: a listed reader or ATR is ignored without a log line or a notice. An empty
// filter lets everything through.
void TCardReader::CardIn(const QString &reader, const QString &atr)
{
    const auto listed = [](const TStrings &list, const QString &text) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Strings(i).compare(text, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    if (m_devFilter->Count() > 0 && listed(*m_devFilter, reader)) return;
    if (m_atrFilter->Count() > 0 && listed(*m_atrFilter, atr)) return;
    LogLine(QString());
    LogLine(QStringLiteral("In: ") + Stamp());
    LogLine(QStringLiteral("Reader: ") + reader);
    LogLine(QStringLiteral("ATR: ") + atr);
    // Without automatic connection the clients are still told of the card, but with a null item.
    // If connecting throws, they get no cnCardIn.
    TCardItem *card = m_autoConnect ? m_cards->ConnectCard(reader, atr) : nullptr;
    Notify(cnCardIn, card);
}

void TCardReader::CardOut(const QString &reader)
{
    // Looked up before disconnecting, which clears the name the search goes by. The clients
    // receive the item already emptied.
    TCardItem *card = m_cards->FindByReader(reader);
    // A card that was never connected, for instance a filtered one, leaves without a log line or
    // notice.
    if (!m_cards->DisconnectReader(reader)) return;
    LogLine(QStringLiteral("Out: ") + Stamp() + QLatin1Char(' ') + reader);
    Notify(cnCardOut, card);
}

// A client belongs to one reader at a time, so it is taken from its former one first. Adding it
// twice has no further effect.
void TCardReader::AddClient(TCardClient *client)
{
    if (!client || m_destroying) return;
    if (client->m_reader && client->m_reader != this) client->m_reader->RemoveClient(client);
    client->m_reader = this;
    if (!m_clients.contains(client)) m_clients << client;
}

void TCardReader::RemoveClient(TCardClient *client)
{
    if (!client) return;
    client->m_reader = nullptr;
    m_clients.removeAll(client);
}

void TCardReader::Notify(int code, TCardItem *card)
{
    // Works on a copy, since a callback may add or remove clients. The test in the loop skips one
    // that was removed meanwhile, which may no longer exist; one added meanwhile is first told
    // next time.
    const QList<TCardClient *> clients = m_clients;
    for (TCardClient *client : clients)
        if (m_clients.contains(client) && client->Callback) client->Callback(this, code, card);
}

// Relies on Connect moving each new card to the front, so this is the latest one, or null once
// that is disconnected.
TCardItem *TCardReader::FirstConnectedCard() const
{
    if (m_cards->Count() == 0) return nullptr;
    TCardItem *first = m_cards->Items(0);
    return first->Connected() ? first : nullptr;
}

TSCLItem *TCardReader::LibEntry(const TCardItem *card) const
{
    return card ? m_lib->FindByATR(card->ATR()) : nullptr;
}

TSCUDF *TCardReader::FindFunction(const TCardItem *card, const QString &name) const
{
    TSCLItem *entry = LibEntry(card);
    return entry ? entry->UDFList()->Find(name) : nullptr;
}

// ---- Script verbs -------------------------------------------------------------------------------

namespace {

bool Is(const QString &name, const char *verb)
{
    return name.compare(QLatin1String(verb), Qt::CaseInsensitive) == 0;
}

// A missing argument reads as an empty value, which lets the verbs have optional ones at the end.
Variant Arg(const QList<Variant> &args, int i)
{
    return i < args.size() ? args.at(i) : Variant();
}

} // namespace

// Needs a connected card for every verb. The built-in verbs are tested first, so a library
// function of the same name cannot be reached from here.
bool TCardItem::EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result)
{
    CheckConnected();
    result = Variant(true);
    if (Is(name, "execute")) {
        // APDU hex, value, arguments, in format, out format.
        Variant reply;
        // The script gives the input format before the output format, while Execute takes them the
        // other way round, hence index 4 before 3. Left out, they mean a binary reply and no
        // appended value.
        Execute(Arg(args, 0).AsString(), Arg(args, 1), reply,
                TSCFmtOut(args.size() > 4 ? Arg(args, 4).AsInteger() : int(cfoBinary)),
                TSCFmtIn(args.size() > 3 ? Arg(args, 3).AsInteger() : int(cfiNull)), Arg(args, 2));
        result = reply;
    } else if (Is(name, "getattr")) {
        const quint32 id = quint32(Arg(args, 0).AsInt64());
        const int format = args.size() > 1 ? Arg(args, 1).AsInteger() : int(cfoBinary);
        result = format == cfoInteger ? Variant(GetAttrInt(id)) : Variant(GetAttrText(id, format));
    } else if (Is(name, "control")) {
        Variant reply;
        ControlHex(quint32(Arg(args, 0).AsInt64()), Arg(args, 1).AsString(), reply,
                   TSCFmtOut(args.size() > 2 ? Arg(args, 2).AsInteger() : int(cfoBinary)));
        result = reply;
    } else if (Is(name, "check9000")) {
        Check9000();
    } else if (Is(name, "handle")) {
        result = Variant(qint64(m_handle));
    } else {
        Variant reply;
        if (CallFunction(name, args, reply)) result = reply;
    }
    return true;
}

// One hook shared by all readers, empty until set. The script verbs then return the card's ID
// instead.
std::function<Variant(TCardItem *)> &TCardReader::CardReference()
{
    static std::function<Variant(TCardItem *)> reference;
    return reference;
}

bool TCardReader::EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result)
{
    const auto reference = [](TCardItem *card) {
        if (!card) return Variant(0);
        return CardReference() ? CardReference()(card) : Variant(card->ID());
    };
    if (Is(name, "open")) {
        Open();
        result = Variant(true);
    } else if (Is(name, "close")) {
        Close();
        result = Variant(true);
    } else if (Is(name, "card")) {
        result = reference(FirstConnectedCard());
    } else if (Is(name, "opencard")) {
        // Connect returns silently without a context, so the check here is what makes a closed
        // reader throw.
        RequireContext();
        // The ATR is left empty, so ReadAttributes fetches it from the card.
        result = reference(m_cards->ConnectCard(Arg(args, 0).AsString(), QString()));
    } else if (Is(name, "cardbyreader")) {
        result = reference(m_cards->FindByReader(Arg(args, 0).AsString()));
    } else if (Is(name, "checkcard")) {
        TCardItem *card = FirstConnectedCard();
        // Throws for a missing card, so the next line has a valid one.
        if (!card) CheckResult(kScardNoSmartcard);
        card->CheckConnected();
        result = Variant(true);
    } else if (Is(name, "context")) {
        result = Variant(qint64(m_context));
    } else {
        // Tells the caller that the verb is not known here; the result is untouched.
        return false;
    }
    return true;
}

void RegisterCardReaderClasses()
{
    // The collection classes are not listed; the constructors of their owners create them.
    RegisterClasses({TCardReader::StaticClassInfo(), TCardItem::StaticClassInfo(),
                     TSCLItem::StaticClassInfo(), TSCUDF::StaticClassInfo()});
}
