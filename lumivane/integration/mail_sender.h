#pragma once
// Sending mail the program's way: TQuickSMTP validates and sends its own message, TMailer fills
// what the message and the client leave unset from the user's mail settings and shows what went
// wrong. The program installs where the settings come from (MailSettingsSource).

#include "lumivane/foundation/mail_settings.h"
#include "lumivane/integration/smtp_client.h"

#include <QString>

#include <functional>
#include <memory>

/// Messages of the mail sender.
inline constexpr int kMsgMailAddressInvalid = 50068;
inline constexpr int kMsgMailSending = 50140;
inline constexpr int kMsgMailNotSent = 50250;

/// Fills the settings; false when there are none. Empty: no settings.
std::function<bool(TMailSettings &settings)> &MailSettingsSource();
/// Whether the login may go to the host without TLS: the host is listed in the configuration's
/// SMTPPlainLoginHosts.
bool PlainLoginAllowedFor(const QString &host);

class TQuickSMTP : public TJXSMTP {
    LV_CLASS(TQuickSMTP)

public:
    explicit TQuickSMTP(TComponent *owner = nullptr);
    ~TQuickSMTP() override;

    TJXMsg *Msg() const { return m_msg.get(); }
    QString ErrorText() const { return m_errorText; }
    void SetErrorText(const QString &value) { m_errorText = value; }
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }

    /// A new, empty message; the error text is cleared.
    void Clear();
    /// Checks the addresses and the host (EMailError with message 50068's text), then connects,
    /// sends and disconnects (also after an error).
    void SendNow();

private:
    std::unique_ptr<TJXMsg> m_msg;
    QString m_errorText;
    bool m_silent = false;
};

class TMailer {
public:
    TMailer();
    ~TMailer();

    TQuickSMTP *SMTP() const { return m_smtp.get(); }
    /// Fills the unset values from the mail settings and sends; a message with attachments
    /// shows its progress where the program has windows. True when sent; otherwise ErrorText
    /// tells why, and message 50250 shows it unless Silent.
    bool Send();

private:
    std::unique_ptr<TQuickSMTP> m_smtp;
};

/// The program's mailer, made on first use.
TMailer *GetMailer();
void FreeMailer();
/// Message that asks for the missing mail settings.
inline constexpr int kMsgMailSettingsMissing = 50054;
/// Shows the user's mail settings page; true when they were confirmed. The program installs it.
std::function<bool()> &MailSettingsEditor();
/// The mail settings name a server and a sender address.
bool MailSettingsComplete();
/// When the mail settings are incomplete, asks message 50054 and offers the settings page;
/// whether they are complete now.
bool EnsureMailConfigured();
/// Sends a mail with the program's mailer when the mail settings are complete.
bool SendMail(const QString &to, const QString &subject, const QString &attachments,
              const QStringList &body);
