/*
 * Gathers a problem description, a report on the computer and pictures of open windows, and passes
 * them to the mail sender. SendSupportRequest is the entry: it checks that no request is running,
 * that a support address exists and that mail is configured, then makes one TFeedback and calls
 * Run. Run shows the wizard, copies the answers out of its controls, frees it and gives plain
 * values to Send, which writes the files and mails them. The temporary files are registered under
 * the TFeedback object, so ReleaseOwner can remove them together.
 */
#include "lumivane/mainwin/support_request.h"

#include "lumivane/controls/control_pictures.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/machine_info.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/mainwin/personal_config.h"
#include "platform/gui/forms.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kModalOk = 1;
constexpr int kMsgNoSupportMail = 50076;
constexpr int kMsgDescribe = 50550;
constexpr int kMsgChooseWindows = 50551;
constexpr int kLexReportError = 199;
constexpr int kLexImage = 111;
constexpr int kJpegQuality = 85;
constexpr int kWindowRole = Qt::UserRole + 1;

/// The form is the wizard or one of the forms it owns.
bool BelongsTo(const TForm *form, const TWizardDlg *wizard)
{
    // The walk starts at the form itself, so the wizard counts as its own. A dialog owned by a
    // form that the wizard owns matches at the third step; a chain without the wizard ends at
    // null.
    for (const TComponent *c = form; c; c = c->Owner())
        if (c == wizard) return true;
    return false;
}

bool &Running()
{
    static bool running = false;
    return running;
}

} // namespace

std::function<void(TFeedback *)> &TFeedback::OnWizardShown()
{
    static std::function<void(TFeedback *)> hook;
    return hook;
}

// The property list works on the station, so the station is built first. Members are destroyed in
// reverse order, so the list goes while its station still exists.
TFeedback::TFeedback()
    : m_station(std::make_unique<TWorkStation>()),
      m_properties(std::make_unique<TPropertyList>(m_station.get()))
{
    m_properties->Translate = true;
}

TWizardDlg *TFeedback::Wizard() const
{
    return m_wizard;
}

TFeedback::~TFeedback()
{
    GetInterim().ReleaseOwner(this);
}

bool TFeedback::Run()
{
    ShowHourglass();
    auto restore = qScopeGuard([] { RestoreCursor(); });
    TForm *owner = Screen().ActiveForm();
    auto *wizard = new TWizardDlg(owner);
    m_wizard = wizard;
    // Frees the wizard when it is cancelled or an exception leaves Run. The Do It path dismisses
    // this guard and frees the wizard sooner.
    auto free = qScopeGuard([this, &wizard] {
        TForm *form = wizard;
        FreeFormSafely(form);
        m_wizard = nullptr;
    });
    wizard->SetCaption(LexiconText(kLexReportError));

    // Page 1: what is reported about this computer, and the windows to attach.
    auto *windows = new QListWidget;
    windows->setObjectName(QStringLiteral("WindowList"));
    m_properties->Refresh();
    const TStringList *lines = m_properties->Lines();
    QStringList paths;
    // Property lines without a dot are not listed.
    for (int i = 0; i < lines->Count(); ++i)
        if (lines->Strings(i).contains(QLatin1Char('.'))) paths << lines->Strings(i);
    // The trailing entries of the operating system's group are marked.
    const QString osGroup = TOS::StaticClassInfo()->ClassName.mid(1);
    // Goes up from the end and stops at the first path outside the group, so a match further up
    // stays unmarked. With the prefix "OS", the list "Cpu.Name", "OS.Name", "OS.Build" gets the
    // mark on its last two entries.
    for (int i = int(paths.size()) - 1; i >= 0 && paths[i].startsWith(osGroup); --i)
        paths[i] = QStringLiteral("* ") + paths[i];
    for (const QString &path : paths) new QListWidgetItem(path, windows);
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TForm *form = Screen().Forms(i);
        // The wizard's own forms must stay out: the wizard is freed before the pictures are taken,
        // and a pointer kept to it would dangle.
        if (!form || BelongsTo(form, wizard) || !form->isVisible()) continue;
        auto *item = new QListWidgetItem(
            LexiconText(kLexImage) + QStringLiteral(": ") + form->windowTitle(), windows);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // Stored as QObject pointer because the reading side asks the variant for exactly that
        // type.
        item->setData(kWindowRole, QVariant::fromValue(static_cast<QObject *>(form)));
    }
    wizard->AddPage(windows, GetPrompter()->CatalogueText(QString::number(kMsgChooseWindows)));

    // Page 2: the user's description.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("DescriptionPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *memo = new QPlainTextEdit(page);
    memo->setObjectName(QStringLiteral("Memo"));
    layout->addWidget(memo);
    wizard->AddPage(page, GetPrompter()->CatalogueText(QString::number(kMsgDescribe)));

    // Subtracting the wizard's own centre turns the screen's centre into a top left corner: on a
    // free area of 1920 by 1040 at the origin, a 600 by 400 wizard moves to 959 - 299 = 660 and
    // 519 - 199 = 320.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        wizard->move(screen->availableGeometry().center() - wizard->rect().center());
    // The wait cursor ends before the modal wizard opens. Dismissing the guard keeps the cursor
    // from being restored twice.
    restore.dismiss();
    RestoreCursor();
    if (OnWizardShown()) OnWizardShown()(this);
    if (wizard->ShowModalWizard() != kModalOk) return false;

    ShowHourglass();
    auto restoreAgain = qScopeGuard([] { RestoreCursor(); });
    // Gives pending repaints a chance to run before the windows are pictured.
    QCoreApplication::processEvents();
    QList<QWidget *> chosen;
    for (int i = 0; i < windows->count(); ++i) {
        QListWidgetItem *item = windows->item(i);
        // The property paths carry no check state and read as unchecked, so they drop out here
        // along with the windows left unticked.
        if (item->checkState() != Qt::Checked) continue;
        if (auto *form = qobject_cast<QWidget *>(item->data(kWindowRole).value<QObject *>()))
            chosen << form;
    }
    const QString text = memo->toPlainText();
    // List and memo belong to the wizard, so their contents had to be read by now. The guard is
    // dismissed because the wizard is freed here, ahead of the sending; otherwise it would be
    // freed again on return.
    free.dismiss();
    TForm *form = wizard;
    FreeFormSafely(form);
    m_wizard = nullptr;
    return Send(text, chosen);
}

QString TFeedback::ReportText(const QString &memo) const
{
    QString body;
    XmlElement(QStringLiteral("Memo"), memo, QString(), body);
    TStringList log;
    log.Assign(GetPrompter()->Log());
    // The message service's log, in an element named after its class without the "T".
    XmlElement(QStringLiteral("Prompter"), log.Text(), QString(), body);
    QString station;
    WriteWorkStationInfo(station);
    body += station;
    // For a program Demo of version 1.2 the result is <Demo Version="1.2">, the body, </Demo>. The
    // program name therefore has to be a valid XML element name, without spaces.
    QString text = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");
    // The body is XML already: it goes in as it is, not as the root's text.
    text += QLatin1Char('<') + ProgramName() + QStringLiteral(" Version=\"") + GetOwnFileVersion() +
            QStringLiteral("\">") + body + QStringLiteral("</") + ProgramName() + QLatin1Char('>');
    return text;
}

bool TFeedback::Send(const QString &memo, const QList<QWidget *> &windows)
{
    // The temporary files go however the sending ends.
    auto release = qScopeGuard([this] { GetInterim().ReleaseOwner(this); });
    QStringList attachments;
    const QString report = GetInterim().NewTempFile(
        this, GetTempFolder() + ProgramName() + QStringLiteral(".xml"), true);
    {
        // The inner block closes the file, and so flushes it, before the mail sender gets its
        // path. When it can't be opened the exception ends the request, and the guards still clean
        // up.
        QFile file(report);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("\"%1\" could not be written").arg(report));
        file.write(ReportText(memo).toUtf8());
    }
    attachments << report;
    for (QWidget *window : windows) {
        if (!window) continue;
        const QString picture = GetInterim().NewTempFile(
            this, GetTempFolder() + ProgramName() + QStringLiteral(".jpg"), true);
        SaveControlAsJpeg(picture, window, kJpegQuality);
        attachments << picture;
    }
    // Set before mailing, so Attachments() has the list after a failed sending too; the files it
    // names are released when Send returns.
    m_attachments = attachments.join(QLatin1Char(','));
    return SendMail(SupportMail, SupportSubject(), m_attachments, {});
}

QString SupportSubject()
{
    return QStringLiteral("[") + ProgramName() + QStringLiteral(".HelpDesk]");
}

void SendSupportRequest(TObject *)
{
    // One request at a time: the wizard's own menu offers the request too.
    if (Running()) return;
    if (SupportMail.trimmed().isEmpty()) {
        GetPrompter()->Inform({kMsgNoSupportMail});
        return;
    }
    // Asked before the flag is set, so giving up here leaves nothing to undo.
    if (!EnsureMailConfigured()) return;
    Running() = true;
    auto done = qScopeGuard([] { Running() = false; });
    // Declared after the guard, so it is destroyed first: its files are released before another
    // request can start.
    TFeedback feedback;
    feedback.Run();
}

void InstallSupportRequest()
{
    FeedbackHook = SendSupportRequest;
    MailSettingsEditor() = EditMailSettings;
}
