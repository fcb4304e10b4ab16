#pragma once
// The messaging tasks. TMessenger sends one message to its Address: by mail through its own
// mailer for an e-mail address, as an SMS through its GSM modem for a mobile number; every
// message is logged in its docket node. TBroadcaster sends to every address of an address-book
// node or of an address list. TAutoAnswer reads the SMS stored in the modem, answers the queries
// of the senders on its address list with the bus task the query names, and deletes what it has
// handled.
//
// The auto answer fails closed: a sender not on its address list, or a command not in Commands,
// is refused (OnBadQuery runs), so an empty list answers nothing.

#include "lumivane/foundation/string_files.h"
#include "lumivane/messaging/dockets.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TGRadio;
class TMailer;
class TSMSItem;

/// A task with a docket; the kind tells the docket's class.
class TDocketTask : public TProTask {
    LV_CLASS(TDocketTask)

public:
    explicit TDocketTask(TComponent *owner);
    ~TDocketTask() override;
    TFieldArray *Docket() const { return m_docket.get(); }
    void SetDocket(TFieldArray *value);
    bool UsesNode(TComponent *node) const override;

protected:
    /// The docket's class.
    virtual TClass DocketClass() const;
    /// Made by the most derived constructor (the docket's class is virtual).
    void MakeDocket();
    void UnlinkTask(TComponent *component) override;

private:
    bool IsDocketStored() const { return m_docket && m_docket->Usable(); }
    std::unique_ptr<TFieldArray> m_docket;
};

class TMessenger : public TDocketTask {
    LV_CLASS(TMessenger)

public:
    explicit TMessenger(TComponent *owner);
    ~TMessenger() override;

    QString FaultCause() const { return m_faultCause; }
    QString SysId() const { return m_sysId; }
    void SetSysId(const QString &value) { m_sysId = value; }
    TGRadio *GRadio() const { return m_gRadio; }
    void SetGRadio(TGRadio *value);
    TStringFile *AddrList() const { return m_addrList.get(); }
    void SetAddrList(TStringFile *value) { m_addrList->Assign(value); }
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }
    TStrings *Body() const { return m_body.get(); }
    void SetBody(TStrings *value);
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &value) { m_subject = value; }
    QString Address() const { return m_address; }
    void SetAddress(const QString &value) { m_address = value; }
    bool Emulation() const { return m_emulation; }
    void SetEmulation(bool value) { m_emulation = value; }
    bool AutoClose() const { return m_autoClose; }
    void SetAutoClose(bool value) { m_autoClose = value; }
    int TimeSlice() const { return m_timeSlice; }
    void SetTimeSlice(int value) { m_timeSlice = value; }
    TProTask *AfterSend() const { return m_afterSend; }
    void SetAfterSend(TProTask *value) { LinkTask(m_afterSend, value); }
    TProTask *OnGetSubj() const { return m_onGetSubj; }
    void SetOnGetSubj(TProTask *value) { LinkTask(m_onGetSubj, value); }
    TProTask *OnGetBody() const { return m_onGetBody; }
    void SetOnGetBody(TProTask *value) { LinkTask(m_onGetBody, value); }
    TProTask *OnBadData() const { return m_onBadData; }
    void SetOnBadData(TProTask *value) { LinkTask(m_onBadData, value); }
    TProTask *BeforeSend() const { return m_beforeSend; }
    void SetBeforeSend(TProTask *value) { LinkTask(m_beforeSend, value); }

    /// The mailer the messages go out by.
    TMailer *Mailer() const { return m_mailer.get(); }
    /// Milliseconds for TimeSlice (tests set a hand-moved clock; empty: a monotonic clock).
    std::function<qint64()> Clock;

    /// At least 5 characters, an at sign after the first and a '.' at least two characters
    /// after it but not last.
    static bool IsEMailAddress(const QString &address);
    /// The digits of the address, a leading '+' kept.
    static QString PhoneForm(const QString &address);
    /// At least 10 characters, the first '+' or a digit, the others digits.
    static bool IsMobileNumber(const QString &phone);

protected:
    void Perform() override;
    void UnlinkTask(TComponent *component) override;
    virtual void Open();
    virtual void Close();
    virtual void Send();
    virtual void ComposeBody() {}
    virtual void ComposeSubject();
    virtual void FillDocket();
    void WriteDocket();
    /// Sends one message to Address; the outcome tells whether it went.
    bool SendOne();
    /// The run has used its time or the program is ending.
    bool TimeUp() const;
    qint64 Ticks() const;
    void LinkTask(TProTask *&slot, TProTask *value);
    QString BodyText() const { return m_body->Text().trimmed(); }

    QString m_faultCause;
    QString m_address;
    qint64 m_started = 0;

private:
    bool IsBodyStored() const { return !m_onGetBody; }
    bool IsSubjectStored() const { return !m_onGetSubj; }
    bool SendMail(const QString &subject);
    bool SendSMS(const QString &subject);

    std::unique_ptr<TMailer> m_mailer;
    std::unique_ptr<TStringFile> m_addrList;
    std::unique_ptr<TStringList> m_body;
    TGRadio *m_gRadio = nullptr;
    QString m_sysId;
    QString m_subject;
    bool m_silent = true;
    bool m_emulation = false;
    bool m_autoClose = false;
    int m_timeSlice = 300000;
    TProTask *m_afterSend = nullptr;
    TProTask *m_onGetSubj = nullptr;
    TProTask *m_onGetBody = nullptr;
    TProTask *m_onBadData = nullptr;
    TProTask *m_beforeSend = nullptr;
};

class TBroadcaster : public TMessenger {
    LV_CLASS(TBroadcaster)

public:
    explicit TBroadcaster(TComponent *owner);
    TAddrBook *AddrBook() const { return m_addrBook.get(); }
    void SetAddrBook(TAddrBook *value);
    bool UsesNode(TComponent *node) const override;

protected:
    void Open() override;
    void Close() override;
    void Send() override;
    void ComposeBody() override;
    void UnlinkTask(TComponent *component) override;

private:
    bool IsAddressStored() const;
    void SendToBook();
    void SendToList();
    std::unique_ptr<TAddrBook> m_addrBook;
};

enum TMsgDelFlag : int { mdfAccepted, mdfSent, mdfUnknown };
LV_DECLARE_ENUM(TMsgDelFlag);
LV_DECLARE_SET(TMsgPurge, TMsgDelFlag);

class TAutoAnswer : public TMessenger {
    LV_CLASS(TAutoAnswer)

public:
    explicit TAutoAnswer(TComponent *owner);
    ~TAutoAnswer() override;

    int SMSCount() const { return m_smsCount; }
    QString Query() const { return m_query; }
    void SetQuery(const QString &value) { m_query = value; }
    TStrings *Commands() const { return m_commands.get(); }
    void SetCommands(TStrings *value);
    QString ArgSep() const { return m_argSep; }
    /// Empty, or starting with a blank, '#', '*', '.' or an at sign: "!"; else the first
    /// character.
    void SetArgSep(const QString &value);
    TMsgPurge MsgPurge() const { return m_msgPurge; }
    void SetMsgPurge(TMsgPurge value) { m_msgPurge = value; }
    TProTask *OnBadQuery() const { return m_onBadQuery; }
    void SetOnBadQuery(TProTask *value) { LinkTask(m_onBadQuery, value); }
    TProTask *OnRecognize() const { return m_onRecognize; }
    void SetOnRecognize(TProTask *value) { LinkTask(m_onRecognize, value); }

    /// Recognises Query from Address: the argument list and the answer task; false for a
    /// refused query (OnBadQuery has run then).
    bool Recognize();
    const QList<Variant> &Arguments() const { return m_arguments; }
    TProTask *AnswerTask() const { return m_answerTask; }

protected:
    TClass DocketClass() const override;
    void Open() override;
    void Send() override;
    void ComposeBody() override;
    void FillDocket() override;
    void UnlinkTask(TComponent *component) override;

private:
    bool IsArgSepStored() const { return m_argSep != QLatin1String("!"); }
    void AnswerAll();
    void Purge(TSMSItem *message, TMsgDelFlag flag);
    bool Refuse();

    int m_smsCount = 0;
    QString m_query;
    std::unique_ptr<TStringList> m_commands;
    QString m_argSep = QStringLiteral("!");
    TMsgPurge m_msgPurge{mdfAccepted, mdfSent, mdfUnknown};
    TProTask *m_onBadQuery = nullptr;
    TProTask *m_onRecognize = nullptr;
    QList<Variant> m_arguments;
    TProTask *m_answerTask = nullptr;
};

/// Registers the messaging task classes for streaming.
void RegisterMessagingTasks();
