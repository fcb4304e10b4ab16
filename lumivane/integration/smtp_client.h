#pragma once
// The SMTP client: delivers one composed message to a server. Port 465 speaks TLS from the
// start; on other ports the connection turns to TLS when the server offers STARTTLS. A login
// (AUTH LOGIN) is sent only over TLS, or in the clear where the caller allows it for the host.
// Every wait for the server runs a local event loop bounded by TimeOut.

#include "lumivane/integration/mime_message.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/exceptions.h"

#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

LV_DECLARE_EXCEPTION(EMailError, Exception);

class TJXSMTP : public TComponent {
    LV_CLASS(TJXSMTP)

public:
    explicit TJXSMTP(TComponent *owner = nullptr);
    ~TJXSMTP() override;

    quint16 Port() const { return m_port; }
    void SetPort(quint16 value) { m_port = value; }
    QString Host() const { return m_host; }
    void SetHost(const QString &value) { m_host = value; }
    quint32 TimeOut() const { return m_timeOut; }
    void SetTimeOut(quint32 value) { m_timeOut = value; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &value) { m_userName = value; }
    QString Password() const { return m_password; }
    void SetPassword(const QString &value) { m_password = value; }
    bool LocalizedDates() const { return m_localizedDates; }
    void SetLocalizedDates(bool value) { m_localizedDates = value; }
    /// Turn to TLS when the server offers STARTTLS (the server is greeted with EHLO to learn it).
    bool StartTLS() const { return m_startTls; }
    void SetStartTLS(bool value) { m_startTls = value; }
    /// Whether the login may go without TLS (the caller's setting for this host).
    bool AllowPlainLogin() const { return m_allowPlainLogin; }
    void SetAllowPlainLogin(bool value) { m_allowPlainLogin = value; }

    void Connect();
    bool Send(TJXMsg &msg);
    void Disconnect();
    /// Sends one line; with `expected`, reads the reply and raises EMailError unless its code is
    /// that.
    void Command(const QString &text, const QString &expected);
    QString ReadReply();
    bool Connected() const;
    bool Encrypted() const;
    bool HasCredentials() const { return !m_userName.isEmpty() && !m_password.isEmpty(); }
    QString ReplyCode() const { return m_replyCode; }
    QString ReplyText() const { return m_replyText; }

    /// (sender, percent); an exception thrown here ends Send.
    std::function<void(TJXSMTP *sender, int percent)> OnProgress;

private:
    void Progress(int percent);
    void WaitFor(const std::function<bool()> &done, const char *signal);
    void Authenticate();
    QString LocalHostName() const;
    void Greet();

    quint16 m_port = 25;
    QString m_host;
    quint32 m_timeOut = 60000;
    QString m_userName;
    QString m_password;
    bool m_localizedDates = false;
    bool m_startTls = true;
    bool m_allowPlainLogin = false;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_pending;
    QString m_replyCode;
    QString m_replyText;
    QString m_replyLine;
    bool m_offersStartTls = false;
    int m_lastPercent = 0;
    int m_step = 10;
};
