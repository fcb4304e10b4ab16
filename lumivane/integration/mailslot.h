#pragma once
// Short text messages between the workstations of one network. A message is a small sectioned
// text ("[Info]" with its id, sender and subject, then "[Body]") sent as one UDP datagram to
// the message port (MailslotPort) of one or more computers, or broadcast to every local
// network. The datagram holds the channel name, a NUL, the message text and its NUL; with a
// shared key (MailslotKeyFile) an HMAC-SHA256 of all of that follows. A receiver takes
// datagrams of its own channel from the local networks only, checks the key's tag when a key
// is set, filters by subject and drops repeats of the last 64 accepted message ids.

#include "platform/classes/component.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class QUdpSocket;

/// A failure of the message transport; Code is the system error code (0 when none is known).
class EMsgSlotError : public Exception {
public:
    EMsgSlotError(int code, const QString &message) : Exception(message), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

/// The shared key of the message signatures: the trimmed contents of MailslotKeyFile, empty
/// without one (an unreadable file counts as a key nobody has, so nothing is accepted).
QByteArray MailslotSharedKey();
/// The tag a datagram carries under the key.
QByteArray MailslotTag(const QByteArray &key, const QByteArray &payload);
/// The address is loopback or lies in the subnet of one of this computer's interfaces.
bool IsLocalNetworkAddress(const QHostAddress &address);
/// The text after the line "[name]" (any case) up to the next section, joined with CR LF, its
/// trailing blanks and line breaks removed; the lines taken are emptied. Empty when missing.
QString SectionText(QStringList &lines, const QString &name);

/// The base of sender and receiver: a channel and an open state.
class TMsgSlot : public TComponent {
    LV_CLASS(TMsgSlot)

public:
    explicit TMsgSlot(TComponent *owner);
    ~TMsgSlot() override;

    bool IsOpen() const;
    /// Opens or closes when the state differs, then OpenChanged.
    void SetOpen(bool open);
    /// The program name when none was set.
    QString Channel() const;
    /// A change closes the slot and reopens it when it was open.
    void SetChannel(const QString &value);
    bool IsChannelStored() const;
    QString UserName() const { return m_userName; }
    QString Computer() const { return m_computer; }
    QString Text() const { return m_text; }
    QString Subject() const { return m_subject; }
    int MaxLength() const { return m_maxLength; }
    int LastError() const { return m_lastError; }

protected:
    virtual void OpenSlot() = 0;
    /// Closes the socket; failures of the close are swallowed.
    virtual void CloseSlot();
    virtual void OpenChanged() {}
    /// Raises EMsgSlotError with the code (stored first) and its text.
    [[noreturn]] void RaiseError(int code, const QString &detail);

    std::unique_ptr<QUdpSocket> m_socket;
    int m_maxLength = 0;
    int m_lastError = 0;
    QString m_channel;
    QString m_userName, m_computer, m_text, m_subject;
};

/// Sends messages; without a maximum length.
class TMsgSlotClient : public TMsgSlot {
    LV_CLASS(TMsgSlotClient)

public:
    explicit TMsgSlotClient(TComponent *owner);
    ~TMsgSlotClient() override;

    void SetText(const QString &value) { m_text = value; }
    void SetSubject(const QString &value) { m_subject = value; }
    TStrings *MailList() const { return m_mailList.get(); }
    void SetMailList(TStrings *value);
    /// The target of the next transfer: a computer name or address; "*" is every local
    /// network.
    QString Target() const { return m_target; }
    /// A change closes the slot first.
    void SetTarget(const QString &computer);

    /// The message as it goes on the wire (before its NUL), cut to the maximum length.
    QString Compose() const;
    /// Sends to the computers of targets (split at CR, LF, ',' and ';'), else to MailList,
    /// else to every local network. A call while one runs does nothing; the first failing
    /// transfer ends the call with its error.
    void SendTo(const QString &targets);
    /// Sends the message to one computer.
    virtual void Transfer(const QString &computer);

protected:
    void OpenSlot() override;
    void CloseSlot() override;

private:
    std::unique_ptr<TStringList> m_mailList;
    QString m_target;
    QList<QHostAddress> m_addresses;
    bool m_busy = false;
};

/// The sender of the scripts: messages are cut to 400 characters.
class TMailSlotClient : public TMsgSlotClient {
    LV_CLASS(TMailSlotClient)

public:
    explicit TMailSlotClient(TComponent *owner);
};

/// Receives messages: polls its socket on a timer, one message per tick.
class TMsgSlotServer : public TMsgSlot {
    LV_CLASS(TMsgSlotServer)

public:
    explicit TMsgSlotServer(TComponent *owner);
    ~TMsgSlotServer() override;

    TDateTime Time() const { return m_time; }
    QString Port() const { return m_port; }
    void SetPort(const QString &value) { m_port = value; }
    QString SubjFilter() const { return m_subjFilter; }
    void SetSubjFilter(const QString &value) { m_subjFilter = value; }
    /// Milliseconds between two polls.
    quint32 Interval() const { return m_interval; }
    void SetInterval(quint32 value);
    /// The id of the message read last.
    QString MessageId() const { return m_messageId; }

    /// One tick of the timer: reads one waiting message, parses it and raises OnMessage when
    /// the filter takes it and its id is not among the last 64 accepted ones.
    void Poll();
    /// Fills Text, the id, UserName, Computer and Subject from a message text.
    void Parse(const QString &text);
    /// The subject passes SubjFilter.
    bool Accepts() const;
    /// Reads one waiting message of the channel into text; false when none waits.
    virtual bool Transfer(QString &text);

    std::function<void(TObject *sender)> OnMessage;

protected:
    void OpenSlot() override;
    void OpenChanged() override;

private:
    void ClearMessage();

    TDateTime m_time = 0;
    QString m_port, m_subjFilter, m_messageId;
    quint32 m_interval = 1000;
    QStringList m_acceptedIds;
    std::unique_ptr<QTimer> m_timer;
};

/// The receiver of the mailslot task.
class TMailSlotServer : public TMsgSlotServer {
    LV_CLASS(TMailSlotServer)

public:
    explicit TMailSlotServer(TComponent *owner) : TMsgSlotServer(owner) {}
};

/// Registers the sender and receiver classes for streaming.
void RegisterMailSlotClasses();
