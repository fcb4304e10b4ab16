#pragma once
// The smart-card reader on PC/SC (pcsclite). The reader lists the readers of the smart-card
// service, watches them in a thread for cards put in and taken out, connects cards, reads
// their attributes, exchanges commands (APDUs) and control codes with them, keeps a trace and
// tells its registered clients. The thread only waits for state changes; every change is
// handed to the main thread as a queued call, and all state changes happen there. A card
// library describes card types by ATR: the command that reads a card's serial number and the
// named card functions that scripts call as verbs of a card.

#include "lumivane/foundation/script_verbs.h"
#include "lumivane/foundation/string_files.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;
class TCardReader;

enum TSCFmtIn : int { cfiNull, cfiBinary, cfiByteStr, cfiWord, cfiDWord, cfiInteger };
enum TSCFmtOut : int { cfoBinary, cfoSW, cfoByteStr, cfoString, cfoInteger };
enum TSCMethod : int { scmTransmit, scmControl, scmGetAttr };
enum TSCScope : int { scsUser, scsSystem };
enum TCardShare : int { cshShare, cshExclusive };
LV_DECLARE_ENUM(TSCFmtIn);
LV_DECLARE_ENUM(TSCFmtOut);
LV_DECLARE_ENUM(TSCMethod);
LV_DECLARE_ENUM(TSCScope);
LV_DECLARE_ENUM(TCardShare);

LV_DECLARE_EXCEPTION(ECardReaderError, Exception);

/// PC/SC codes the reader raises itself.
inline constexpr quint32 kScardInvalidParameter = 0x80100004;
inline constexpr quint32 kScardNoSmartcard = 0x8010000C;
inline constexpr quint32 kScardReaderUnavailable = 0x80100017;
inline constexpr quint32 kScardUnexpected = 0x8010001F;
inline constexpr quint32 kScardWriteTooMany = 0x80100028;

/// Attribute ids (class << 16 | tag).
inline constexpr quint32 kAttrVendorName = 0x10100;
inline constexpr quint32 kAttrVendorSerial = 0x10103;
inline constexpr quint32 kAttrCurrentProtocol = 0x80201;
inline constexpr quint32 kAttrAtrString = 0x90303;
inline constexpr quint32 kAttrIccTypePerAtr = 0x90304;

/// What clients hear.
enum TCardNotify : int {
    cnCardIn = 0,
    cnCardOut = 1,
    cnReaderClosed = 2,
    cnConnected = 3,
    cnDisconnected = 4,
    cnMute = 5,
    cnEmpty = 6
};

/// Bytes of a hex text; blanks are skipped; a text that is no hex gives nothing.
QByteArray HexToBytes(const QString &text);
/// The trace text of a command: the data of PIN commands (INS 0x20, 0x24, 0x2C) as "****".
QString MaskedApduText(const QByteArray &apdu);
/// The message of a PC/SC code: the catalogue entry "sc" + 8 hex digits, else
/// "Unknown Error: " + the digits.
QString CardErrorText(quint32 code);
/// Replaces each placeholder by the arguments: a list fills successive placeholders, a single
/// value fills all of them.
QString SubstituteArguments(const QString &text, const QString &pattern, const Variant &args);

/// One card slot: a connected or free card.
class TCardItem : public TCollectionItem, public IScriptVerbs {
    LV_CLASS(TCardItem)

public:
    explicit TCardItem(TCollection *collection = nullptr);
    ~TCardItem() override;

    quint8 SW1() const { return m_sw1; }
    quint8 SW2() const { return m_sw2; }
    int Protocol() const { return m_protocol; }
    QString ATR() const { return m_atr; }
    QString SW_12() const;
    QString Vendor() const { return m_vendor; }
    QString ICCType() const { return m_iccType; }
    QString SerialID() const { return m_serialId; }
    QString ReaderName() const { return m_readerName; }
    TStrings *ErrorList() const { return m_errorList.get(); }
    void SetErrorList(TStrings *value);
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool value) { m_autoCheck = value; }
    QString DisplayName() const override;
    qintptr Handle() const { return m_handle; }

    TCardReader *Reader() const;
    void Connect();
    /// True when it was connected.
    bool Disconnect();
    bool Connected() const { return m_handle != 0; }
    /// Requires the reader's context and a card handle.
    void CheckConnected() const;
    void ReadAttributes();
    QString GetAttrText(quint32 id, int format);
    quint32 GetAttrInt(quint32 id);
    void Transmit(QByteArray bytes, const Variant &argument, Variant &result, TSCFmtOut out,
                  TSCFmtIn in);
    void Execute(const QString &apduHex, const Variant &argument, Variant &result, TSCFmtOut out,
                 TSCFmtIn in, const Variant &arguments);
    void Control(quint32 code, const QByteArray &bytes, Variant &result, TSCFmtOut out);
    void ControlHex(quint32 code, const QString &hex, Variant &result, TSCFmtOut out);
    /// Nothing for 9000; else the ErrorList text of the status word, else the PC/SC text of
    /// an unexpected result.
    void Check9000();
    /// A card function of the library by name; false when the library has none.
    bool CallFunction(const QString &name, const QList<Variant> &args, Variant &result);
    /// "execute", "getattr", "Control", "Check9000", "handle" and the library's functions;
    /// each requires a connected card. A name the library lacks gives true.
    bool EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result) override;

private:
    friend class TCardList;
    friend class TCardReader;
    void Clear();
    Variant Shape(const QByteArray &reply, TSCFmtOut out, bool hasStatus) const;
    void Log(const QString &line) const;

    quint8 m_sw1 = 0, m_sw2 = 0;
    int m_protocol = 0;
    int m_activeProtocol = 0;
    QString m_atr, m_vendor, m_iccType, m_serialId, m_readerName;
    std::unique_ptr<TStringList> m_errorList;
    bool m_autoCheck = true;
    qintptr m_handle = 0;
};

class TCardList : public TOwnedCollection {
    LV_CLASS(TCardList)

public:
    explicit TCardList(TCardReader *reader);
    TCardItem *Items(int index) const;
    TCardItem *FirstFree() const;
    TCardItem *FindByReader(const QString &name) const;
    bool DisconnectReader(const QString &name);
    TCardItem *ConnectCard(const QString &readerName, const QString &atr);
    void DisconnectAll();
    TCardReader *Reader() const { return m_reader; }

private:
    TCardReader *m_reader;
};

/// One card function of the library.
class TSCUDF : public TCollectionItem {
    LV_CLASS(TSCUDF)

public:
    explicit TSCUDF(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    QString APDU() const { return m_apdu; }
    void SetAPDU(const QString &value) { m_apdu = value; }
    quint32 Code() const { return m_code; }
    void SetCode(quint32 value) { m_code = value; }
    TSCFmtIn InFmt() const { return m_inFmt; }
    void SetInFmt(TSCFmtIn value) { m_inFmt = value; }
    TSCFmtOut OutFmt() const { return m_outFmt; }
    void SetOutFmt(TSCFmtOut value) { m_outFmt = value; }
    TSCMethod Method() const { return m_method; }
    void SetMethod(TSCMethod value) { m_method = value; }
    QString DisplayName() const override { return m_name; }
    void Assign(TPersistent *source) override;

private:
    QString m_name, m_apdu;
    quint32 m_code = 0;
    TSCFmtIn m_inFmt = cfiNull;
    TSCFmtOut m_outFmt = cfoBinary;
    TSCMethod m_method = scmTransmit;
};

class TSCUDFList : public TOwnedCollection {
    LV_CLASS(TSCUDFList)

public:
    explicit TSCUDFList(TPersistent *owner = nullptr);
    TSCUDF *Items(int index) const { return static_cast<TSCUDF *>(TOwnedCollection::Items(index)); }
    TSCUDF *Find(const QString &name) const;
};

/// One card type of the library.
class TSCLItem : public TCollectionItem {
    LV_CLASS(TSCLItem)

public:
    explicit TSCLItem(TCollection *collection = nullptr);
    ~TSCLItem() override;
    QString ATR() const { return m_atr; }
    void SetATR(const QString &value) { m_atr = value; }
    QString SerialPDU() const { return m_serialPdu; }
    void SetSerialPDU(const QString &value) { m_serialPdu = value; }
    TSCUDFList *UDFList() const { return m_udfList.get(); }
    void SetUDFList(TSCUDFList *value) { m_udfList->Assign(value); }
    QString DisplayName() const override { return m_atr; }
    void Assign(TPersistent *source) override;

private:
    QString m_atr, m_serialPdu;
    std::unique_ptr<TSCUDFList> m_udfList;
};

class TSCLib : public TOwnedCollection {
    LV_CLASS(TSCLib)

public:
    explicit TSCLib(TPersistent *owner = nullptr);
    TSCLItem *Items(int index) const
    {
        return static_cast<TSCLItem *>(TOwnedCollection::Items(index));
    }
    TSCLItem *FindByATR(const QString &atr) const;
};

/// A client of a reader: hears its notifications.
class TCardClient : public TObject {
public:
    using TCallback = std::function<void(TCardReader *reader, int code, TCardItem *card)>;
    explicit TCardClient(TCallback callback) : Callback(std::move(callback)) {}
    ~TCardClient() override;
    TCardReader *Reader() const { return m_reader; }
    TCallback Callback;

private:
    friend class TCardReader;
    TCardReader *m_reader = nullptr;
};

class TCardReader : public TComponent, public IScriptVerbs {
    LV_CLASS(TCardReader)

public:
    explicit TCardReader(TComponent *owner);
    ~TCardReader() override;

    TStringLog *Log() const { return m_log.get(); }
    TStrings *Readers() const { return m_readers.get(); }
    TStrings *DevFilter() const { return m_devFilter.get(); }
    void SetDevFilter(TStrings *value);
    TStrings *ATRFilter() const { return m_atrFilter.get(); }
    void SetATRFilter(TStrings *value);
    TSCLib *Lib() const { return m_lib.get(); }
    void SetLib(TSCLib *value) { m_lib->Assign(value); }
    TCardList *Cards() const { return m_cards.get(); }
    TStrings *ISOList() const { return m_isoList.get(); }
    void SetISOList(TStrings *value);
    QString ArgPattern() const { return m_argPattern; }
    void SetArgPattern(const QString &value) { m_argPattern = value; }
    TSCScope Scope() const { return m_scope; }
    void SetScope(TSCScope value) { m_scope = value; }
    bool Polling() const { return m_polling; }
    void SetPolling(bool value);
    bool AutoConnect() const { return m_autoConnect; }
    void SetAutoConnect(bool value) { m_autoConnect = value; }
    TCardShare CardShare() const { return m_cardShare; }
    void SetCardShare(TCardShare value) { m_cardShare = value; }

    void Open();
    void Close();
    void ForceClose();
    bool IsOpen() const { return m_openCount > 0; }
    void StartPolling();
    void StopPolling();
    bool HasContext() const;
    void RequireContext() const;
    qintptr Context() const { return m_context; }
    /// Nothing for 0; raises ECardReaderError with the code's text otherwise.
    static void CheckResult(quint32 code);
    void AddClient(TCardClient *client);
    void RemoveClient(TCardClient *client);
    void Notify(int code, TCardItem *card = nullptr);
    TCardItem *FirstConnectedCard() const;
    TSCLItem *LibEntry(const TCardItem *card) const;
    TSCUDF *FindFunction(const TCardItem *card, const QString &name) const;

    /// A state change of a reader (on the main thread): name, ATR bytes, old and new state.
    void StateChanged(const QString &reader, const QByteArray &atr, quint32 oldState,
                      quint32 newState);
    /// A failed status wait (on the main thread): closes, then raises.
    void WaitFailed(quint32 code);
    /// "open", "close", "Card", "opencard", "cardbyreader", "checkcard", "context".
    bool EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result) override;
    /// The script value that stands for a card slot (the script binding fills it; empty: the
    /// verbs that answer a card give its handle as a number).
    static std::function<Variant(TCardItem *card)> &CardReference();

    /// A failure met while handling the status thread's news (the message service shows it
    /// unless replaced).
    std::function<void(const Exception &error)> OnError;

private:
    void CardIn(const QString &reader, const QString &atr);
    void CardOut(const QString &reader);
    void LogLine(const QString &line) { m_log->Add(line); }

    friend class TCardItem;
    std::unique_ptr<TStringLog> m_log;
    std::unique_ptr<TStringList> m_readers, m_devFilter, m_atrFilter, m_isoList;
    std::unique_ptr<TSCLib> m_lib;
    std::unique_ptr<TCardList> m_cards;
    QString m_argPattern = QStringLiteral("?");
    TSCScope m_scope = scsUser;
    bool m_polling = true;
    bool m_autoConnect = true;
    TCardShare m_cardShare = cshShare;
    int m_openCount = 0;
    qintptr m_context = 0;
    QList<TCardClient *> m_clients;
    bool m_destroying = false;
    // The status thread and the object its queued calls run on.
    std::unique_ptr<QObject> m_receiver;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_attached;
};

/// Registers the reader's classes for streaming.
void RegisterCardReaderClasses();
