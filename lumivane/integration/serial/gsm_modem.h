#pragma once
// TGRadio drives a GSM modem or phone on a serial port with AT commands: it initialises the
// device (echo off, PIN, message service, clock, storages, packet attach), sends short
// messages in PDU mode for every recipient and part, reads stored messages in text mode, runs
// USSD requests and reports the signal quality. Commands are synchronous: the caller waits in
// a local event loop bounded by the time-outs, so the windows stay live meanwhile.

#include "lumivane/foundation/script_verbs.h"
#include "lumivane/foundation/string_files.h"
#include "lumivane/integration/serial/serial_port.h"
#include "lumivane/integration/serial/sms_pdu.h"
#include "platform/classes/collection.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <QString>
#include <QStringList>

#include <memory>

/// A message read from the modem's storage.
class TSMSItem : public TCollectionItem {
    LV_CLASS(TSMSItem)

public:
    explicit TSMSItem(TCollection *collection) : TCollectionItem(collection) {}

    int Number() const { return m_number; }
    void SetNumber(int value) { m_number = value; }
    QString State() const { return m_state; }
    void SetState(const QString &value) { m_state = value; }
    QString Phone() const { return m_phone; }
    void SetPhone(const QString &value) { m_phone = value; }
    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    QString TimeStr() const { return m_timeStr; }
    void SetTimeStr(const QString &value) { m_timeStr = value; }
    TDateTime LocalTime() const { return m_localTime; }
    void SetLocalTime(TDateTime value) { m_localTime = value; }
    TDateTime UTCTime() const { return m_utcTime; }
    void SetUTCTime(TDateTime value) { m_utcTime = value; }
    int TimeZone() const { return m_timeZone; }
    void SetTimeZone(int value) { m_timeZone = value; }
    QString Text() const { return m_text; }
    void SetText(const QString &value) { m_text = value; }
    /// "REC UNREAD" or "REC READ".
    bool Incoming() const;
    /// "STO SENT".
    bool IsSent() const;
    QString DisplayName() const override;

private:
    QString m_state;
    QString m_phone;
    QString m_name;
    QString m_timeStr;
    QString m_text;
    TDateTime m_localTime = 0;
    TDateTime m_utcTime = 0;
    int m_number = -1;
    int m_timeZone = 0;
};

class TSMSList : public TOwnedCollection {
    LV_CLASS(TSMSList)

public:
    explicit TSMSList(TPersistent *owner) : TOwnedCollection(owner, TSMSItem::StaticClassInfo()) {}
    TSMSItem *Item(int index) const { return static_cast<TSMSItem *>(Items(index)); }
};

class TGRadio : public TSerialPort, public IScriptVerbs {
    LV_CLASS(TGRadio)

public:
    explicit TGRadio(TComponent *owner);
    ~TGRadio() override;

    TSMS *Msg() const { return m_msg.get(); }
    void SetMsg(TSMS *value);
    TStringLog *Log() const { return m_log.get(); }
    TSMSList *SMSList() const { return m_smsList.get(); }
    TStrings *Response() const { return m_response.get(); }
    QString MoneyUSSD() const { return m_moneyUSSD; }
    void SetMoneyUSSD(const QString &value) { m_moneyUSSD = value; }
    QString PIN() const { return m_pin; }
    /// On an open port the PIN is entered at once.
    void SetPIN(const QString &value);
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool value) { m_autoCheck = value; }
    bool PinStored() const { return m_pinStored; }
    void SetPinStored(bool value) { m_pinStored = value; }
    QString Storage() const { return m_storage; }
    void SetStorage(const QString &value) { m_storage = value; }
    QString PrefStores() const { return m_prefStores; }
    void SetPrefStores(const QString &value) { m_prefStores = value; }

    // ---- Work ----
    /// The message reference of the last part sent, or a negative number.
    int SendSMS();
    /// Reads every stored message into SMSList; false when a command failed.
    bool ReadSMS(bool pduMode);
    bool DeleteAllSMS();
    bool DeleteSMS(int n);
    /// The answer text of a USSD request, or the error.
    QString ExecUSSD(const QString &code);
    /// "AT" + cmd and CR, or cmd alone and the terminator given; true when the modem said OK
    /// (or showed the PDU prompt).
    bool Command(const QString &cmd, QChar terminator = QLatin1Char('\r'));
    /// Runs each line that is not empty and not a "//" comment.
    bool ExecScript(const TStrings *lines, bool stopOnError = true);
    /// The value after "name:" in Response.
    QString CommandResult(const QString &name) const;
    int Rssi() { return SignalValue(0); }
    int Ber() { return SignalValue(1); }
    QString Balance();

    bool ATCheck();
    bool Ready();
    bool ReadResponse();
    bool WaitResponse();
    bool HasError();
    void ClearResponse();
    bool CheckPIN();
    bool EnterPIN();
    bool RetryCommand(const QString &cmd);
    bool SetPDUMode(bool on);
    bool SetPreferredStorage(const QString &stores);
    bool SetClock();
    bool SetMessageService(const QString &service);
    void SwitchService();
    void RestoreService();
    int SignalValue(int index);
    bool ErrorFlag() const { return m_errorFlag; }

    void DefineProperties(TFiler *filer) override;
    /// "open", "send", "close", "readsms" (text mode), "deleteallsms", "execussd" (code),
    /// "execcommand" (cmd), "deletesms" (n), "execscript" (the lines as one text),
    /// "commandresult" (name), "ber", "rssi", "balance"; any other verb answers Null.
    bool EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result) override;

protected:
    bool AfterOpen() override;
    /// Waits ms milliseconds with the main thread's events flowing.
    virtual void Pause(int ms);

private:
    int GetService();
    bool IsStorageStored() const;
    bool IsPrefStoresStored() const;
    void ParseListing();

    std::unique_ptr<TSMS> m_msg;
    std::unique_ptr<TStringLog> m_log;
    std::unique_ptr<TSMSList> m_smsList;
    std::unique_ptr<TStringList> m_response;
    QString m_moneyUSSD;
    QString m_pin;
    QString m_storage = QStringLiteral("\"MT\"");
    QString m_prefStores = QStringLiteral("\"MT\",\"MT\",\"MT\"");
    QString m_lastCommand;
    int m_savedService = -1;
    bool m_autoCheck = false;
    bool m_pinStored = false;
    bool m_errorFlag = false;
    bool m_ussdHex = false;
    bool m_ussdDecided = false;
    bool m_switching = false;
};

/// Splits at commas outside double quotes.
QStringList SplitModemFields(const QString &text);

/// Registers the modem's classes for streaming.
void RegisterModemClasses();
