/*
 * Sends mail through one shared mailer in layers: SendMail prepares a fresh message, TMailer::Send
 * fills the gaps from the settings, and TQuickSMTP::SendNow checks, connects and sends. Failures
 * travel up from SendNow as exceptions; TMailer::Send turns those it catches into false and an
 * error text. Two replaceable functions supply the settings and their editor, and without a
 * settings source SendMail refuses to send.
 */
#include "lumivane/integration/mail_sender.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScopeGuard>

LV_PUBLISHED(TQuickSMTP, TJXSMTP)
{
    c.Prop("Msg", &Self::Msg, nullptr);
    c.Prop("ErrorText", &Self::ErrorText, nullptr).Stored(false);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(false);
}

namespace {

std::unique_ptr<TMailer> &GlobalMailer()
{
    static std::unique_ptr<TMailer> mailer;
    return mailer;
}

// Under a Russian locale the message gets the Cyrillic code page; otherwise it keeps the character
// set that TJXMsg starts with.
std::unique_ptr<TJXMsg> NewMessage()
{
    auto msg = std::make_unique<TJXMsg>();
    if (QLocale().language() == QLocale::Russian) msg->SetCharSet(QStringLiteral("Windows-1251"));
    return msg;
}

QString MessageText(int number)
{
    return GetPrompter()->FormatMessage({number});
}

} // namespace

std::function<bool(TMailSettings &settings)> &MailSettingsSource()
{
    static std::function<bool(TMailSettings &)> source;
    return source;
}

// Whole names are compared, ignoring case and surrounding blanks: the list "mail.local; relay"
// admits "RELAY" but not "x.relay". An empty host is refused first, so a blank list entry cannot
// match it.
bool PlainLoginAllowedFor(const QString &host)
{
    const QString wanted = host.trimmed();
    if (wanted.isEmpty()) return false;
    for (const QString &listed : SMTPPlainLoginHosts.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (listed.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// ---- TQuickSMTP ---------------------------------------------------------------------------------

TQuickSMTP::TQuickSMTP(TComponent *owner) : TJXSMTP(owner), m_msg(NewMessage()) {}

TQuickSMTP::~TQuickSMTP() = default;

void TQuickSMTP::Clear()
{
    // The old message is destroyed, so a pointer taken earlier from Msg() is no longer valid.
    // Host, login and the silent flag are not touched here.
    m_msg = NewMessage();
    m_errorText.clear();
}

void TQuickSMTP::SendNow()
{
    bool valid =
        !Host().trimmed().isEmpty() && IsEMailAddress(ExtractAddress(m_msg->FromAddress(), false));
    const QStringList recipients = SplitAddresses(m_msg->ToAddress());
    // An empty list needs its own test, since the loop below would pass it. One bad recipient
    // stops the mail for all of them before any connection is made.
    valid = valid && !recipients.isEmpty();
    for (const QString &recipient : recipients) valid = valid && IsEMailAddress(recipient);
    if (!valid) throw EMailError(MessageText(kMsgMailAddressInvalid));
    // Decided anew for each send, before Connect, because the host may have changed since the last
    // one.
    SetAllowPlainLogin(PlainLoginAllowedFor(Host()));
    try {
        Connect();
        Send(*m_msg);
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
}

// ---- TMailer ------------------------------------------------------------------------------------

TMailer::TMailer() : m_smtp(std::make_unique<TQuickSMTP>()) {}

TMailer::~TMailer() = default;

bool TMailer::Send()
{
    TQuickSMTP &smtp = *m_smtp;
    TJXMsg &msg = *smtp.Msg();
    smtp.SetErrorText(QString());
    TMailSettings settings;
    const auto &source = MailSettingsSource();
    if (source && source(settings)) {
        // The port is taken only together with the host, so a caller who sets a host keeps its own
        // port. A port of 0 or less in the settings becomes 25.
        if (smtp.Host().isEmpty()) {
            smtp.SetHost(settings.Host);
            smtp.SetPort(quint16(settings.Port > 0 ? settings.Port : 25));
        }
        if (msg.UserName().isEmpty()) msg.SetUserName(settings.SenderName);
        if (msg.FromAddress().isEmpty()) msg.SetFromAddress(settings.Address);
        if (msg.ReplyTo().isEmpty()) msg.SetReplyTo(settings.Address);
        if (smtp.UserName().isEmpty()) smtp.SetUserName(settings.UserName);
        if (smtp.Password().isEmpty()) smtp.SetPassword(settings.Password);
    }
    bool cancelled = false;
    bool failed = false;
    try {
        const bool windows = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
                             DialogServices().CreateWaitDialog;
        // The progress window needs a GUI application, an installed wait dialog and at least one
        // attachment; otherwise the mail is sent directly.
        if (windows && msg.AttachedFiles().Count() > 0) {
            TCallBackMonitor monitor([&smtp] { smtp.SendNow(); });
            monitor.SetCaption(MessageText(kMsgMailSending));
            monitor.SetInfo1(msg.FromAddress());
            monitor.SetInfo2(EllipsizeText(msg.ToAddress(), 32));
            monitor.SetMax(100);
            monitor.SetStep(1);
            int shown = 0;
            smtp.OnProgress = [&](TJXSMTP *, int percent) {
                // Turns a percentage into single steps: after 30, a report of 45 makes 15 steps,
                // and a repeated or lower value makes none.
                for (; shown < percent; ++shown) monitor.StepIt();
                if (monitor.IsCancelled()) {
                    // Set before Abort so that the cancel is still known below if the exception
                    // does not come out of RunWithDialog.
                    cancelled = true;
                    Abort();
                }
            };
            // The handler refers to locals of this block while the client outlives them, so it is
            // removed on every way out, exceptions included.
            const auto reset = qScopeGuard([&smtp] { smtp.OnProgress = nullptr; });
            monitor.RunWithDialog();
        } else {
            smtp.SendNow();
        }
    } catch (const EAbort &error) {
        // An abort that arrives here returns without the not-sent message that other failures show
        // unless the client is silent.
        smtp.SetErrorText(error.Message());
        return false;
    } catch (const Exception &error) {
        failed = true;
        smtp.SetErrorText(error.Message());
    } catch (const std::exception &error) {
        failed = true;
        smtp.SetErrorText(QString::fromUtf8(error.what()));
    }
    if (!failed && !cancelled) return true;
    if (!smtp.Silent()) GetPrompter()->Error({kMsgMailNotSent}, smtp.ErrorText());
    return false;
}

TMailer *GetMailer()
{
    if (!GlobalMailer()) GlobalMailer() = std::make_unique<TMailer>();
    return GlobalMailer().get();
}

void FreeMailer()
{
    GlobalMailer().reset();
}

std::function<bool()> &MailSettingsEditor()
{
    static std::function<bool()> editor;
    return editor;
}

bool MailSettingsComplete()
{
    TMailSettings settings;
    const auto &source = MailSettingsSource();
    return source && source(settings) && !settings.Host.trimmed().isEmpty() &&
           !settings.Address.trimmed().isEmpty();
}

bool EnsureMailConfigured()
{
    if (MailSettingsComplete()) return true;
    // Without an installed editor the user is not asked at all.
    if (!MailSettingsEditor() || !GetPrompter()->Confirm({kMsgMailSettingsMissing})) return false;
    MailSettingsEditor()();
    // The settings are read again instead of relying on the editor's result, so a page confirmed
    // with an empty host still gives false.
    return MailSettingsComplete();
}

bool SendMail(const QString &to, const QString &subject, const QString &attachments,
              const QStringList &body)
{
    // Returns false without a message or a question; EnsureMailConfigured is the call that asks
    // the user.
    if (!MailSettingsComplete()) return false;
    TMailer *mailer = GetMailer();
    // Must come before Msg() is fetched below, because it replaces the message object.
    mailer->SMTP()->Clear();
    // The server and the login come from the settings as they are now: they may have been
    // edited since the last mail went.
    mailer->SMTP()->SetHost(QString());
    mailer->SMTP()->SetUserName(QString());
    mailer->SMTP()->SetPassword(QString());
    TJXMsg *msg = mailer->SMTP()->Msg();
    msg->SetToAddress(to);
    msg->SetSubject(subject);
    msg->SetAttachments(attachments);
    msg->Body()->AddStrings(body);
    ShowHourglass();
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    return mailer->Send();
}
