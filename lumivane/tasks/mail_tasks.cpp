/*
 * Prepares and sends mail on behalf of tasks. The base agent fills its mailer's message in
 * PrepareNode; the two kinds first run the inherited Perform, then add attachments and call
 * SendMessage. The table kind exports rows in the background, so its run stays deferred until
 * ExportDone mails the file, while the work flow does all its work inside Perform. Temporary files
 * are registered under the task as owner, and ReleaseOwner gives them up once the sending is over,
 * whether it worked or not.
 */
#include "lumivane/tasks/mail_tasks.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/mime_message.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/node_export.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

/// The files a table of this kind keeps beside its main file.
QStringList CompanionSuffixes(TDataFileType type)
{
    // Only these two types have companions; for the others the empty list means that the main file
    // is mailed alone.
    if (type == dftDBF) return {QStringLiteral("dbt"), QStringLiteral("mdx")};
    if (type == dftDB)
        return {QStringLiteral("px"), QStringLiteral("mb"), QStringLiteral("val"),
                QStringLiteral("tv"), QStringLiteral("fam")};
    return {};
}

/// The companion files of a table file that exist, in either case of their extension.
QStringList CompanionFiles(const QString &path, TDataFileType type)
{
    QStringList files;
    const QFileInfo info(path);
    // completeBaseName drops only the last extension, so "a.b.dbf" looks for "a.b.DBT" and
    // "a.b.dbt".
    const QString base =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.');
    // The break keeps one spelling per suffix, upper case first. Without it, a file system that
    // ignores case would report the same file twice and it would be attached twice.
    for (const QString &suffix : CompanionSuffixes(type))
        for (const QString &ext : {suffix.toUpper(), suffix})
            if (QFileInfo(base + ext).isFile()) {
                files << base + ext;
                break;
            }
    return files;
}

/// The user's mail settings (empty without any).
TMailSettings MailAccount()
{
    TMailSettings settings;
    if (const auto &source = MailSettingsSource()) source(settings);
    return settings;
}

/// A transient task frees itself once whoever ran it no longer looks at it.
void FreeWhenTransient(TProTask *task)
{
    // The deletion is posted because Finish calls this while methods of the task are still on the
    // stack. A task already being destroyed is skipped, or it would be deleted twice.
    if (task->Transient() && !task->InState(csDestroying))
        PostTaskCall(task, [task] { delete task; });
}

} // namespace

// ---- Mail agent ---------------------------------------------------------------------------------

LV_PUBLISHED(TMailAgent, TProTask)
{
    c.Prop("Body", &Self::Body, &Self::SetBody);
    c.Prop("ToAddress", &Self::ToAddress, &Self::SetToAddress);
    c.Prop("Subject", &Self::Subject, &Self::SetSubject);
}

// Both lists exist from the start, so the getters and setters can use them without a null test;
// the mailer comes later, on first use.
TMailAgent::TMailAgent(TComponent *owner)
    : TProTask(owner), m_body(std::make_unique<TStringList>()),
      m_toAddress(std::make_unique<TStringList>())
{}

// Defined here and not in the header, where TMailer is only declared: the unique_ptr needs the
// complete type to delete it.
TMailAgent::~TMailAgent() = default;

QString TMailAgent::RecipientText() const
{
    QStringList addresses;
    for (int i = 0; i < m_toAddress->Count(); ++i) {
        // Blank lines are dropped after trimming, so they leave no empty entry: " ann ", "" and
        // "bob" give "ann;bob".
        const QString line = m_toAddress->Strings(i).trimmed();
        if (!line.isEmpty()) addresses << line;
    }
    return addresses.join(QLatin1Char(';'));
}

TMailer *TMailAgent::Mailer()
{
    if (!m_mailer) m_mailer = std::make_unique<TMailer>();
    return m_mailer.get();
}

void TMailAgent::PrepareNode()
{
    // A mailer kept from an earlier run is cleared first, and a new one is made otherwise.
    // Attachments must therefore be set after this method has run.
    if (m_mailer)
        m_mailer->SMTP()->Clear();
    else
        Mailer();
    TProTask::PrepareNode();
    TJXMsg *msg = m_mailer->SMTP()->Msg();
    // The call is virtual: a work flow puts in the single address at its position, the other kinds
    // the whole list.
    msg->SetToAddress(RecipientText());
    msg->SetSubject(m_subject);
    msg->SetBody(m_body.get());
}

void TMailAgent::SendMessage()
{
    TQuickSMTP *smtp = Mailer()->SMTP();
    // The task tells of a failure itself, naming the task.
    smtp->SetSilent(true);
    // The callers rely on the exception: ExportDone and TWorkFlow::Perform catch it and show its
    // text with the task's title.
    if (!m_mailer->Send()) throw EMailError(smtp->ErrorText());
}

// ---- Table mail ---------------------------------------------------------------------------------

LV_DEFINE_ENUM(TDataFileType, dftXLS, dftXML, dftCDS, dftTXT, dftDB, dftDBF, dftHTML);

LV_PUBLISHED(TTableMail, TMailAgent)
{
    c.Prop("FileType", &Self::FileType, &Self::SetFileType).Default(dftXML);
}

// The table name comes first, then the data set's name, then "table", which also serves a null
// node. With dftXML, "data:orders.db" loses "data:" and ".db" and becomes "orders.XML".
QString TTableMail::AttachmentName(TDataNode *node) const
{
    QString name = node ? node->GetTableName().trimmed() : QString();
    if (name.isEmpty() && node && node->DataSet()) name = node->DataSet()->Name();
    // Only the name itself: an alias, a folder or a schema before it says nothing here.
    name = QFileInfo(name).fileName();
    // Without a colon lastIndexOf gives -1, so mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    if (name.isEmpty()) name = QStringLiteral("table");
    const QString type = GetEnumName(TTypeInfoOf<TDataFileType>::Get(), m_fileType);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not count as the start of an extension; cutting there would leave
    // no name.
    if (dot > 0) name.truncate(dot);
    // Skips the three letters "dft" of the enumerator's name, so new file types must keep a prefix
    // of that length.
    return name + QLatin1Char('.') + type.mid(3);
}

void TTableMail::Perform()
{
    TDataNode *node = GetDataNode();
    if (!node) Abort();
    // Set before anything else runs, so that Finish does not free a transient task whose export is
    // still to come.
    SetDeferred(true);
    try {
        TMailAgent::Perform();
        const QString path =
            GetInterim().NewTempFile(this, GetTempFolder() + AttachmentName(node), true);
        // No file could be reserved in the temporary folder: nothing can be exported.
        if (path.isEmpty())
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\".")
                                    .arg(GetTempFolder() + AttachmentName(node)));
        // The name is ours now; the export makes the file anew.
        QFile::remove(path);
        // A worker that ends after the task went finds nothing to finish.
        std::weak_ptr<bool> alive = m_alive;
        // No format is passed: the file type goes in only through the name that AttachmentName
        // built. Both callbacks test the weak pointer before they touch the task.
        ExportNodeToFile(
            node, path,
            [this, alive, path] {
                if (!alive.expired()) ExportDone(path, true);
            },
            [this, alive, path] {
                // The worker has shown its error; the run ends without mailing.
                if (!alive.expired()) ExportDone(path, false);
            });
    } catch (...) {
        // Nothing runs later: the run ends the usual way.
        SetDeferred(false);
        GetInterim().ReleaseOwner(this);
        throw;
    }
}

// Ends the deferred run on success and failure alike: files released, deferral lifted, outcome
// reported. The outcome is true only when SendMessage came back without an exception.
void TTableMail::ExportDone(const QString &path, bool success)
{
    bool sent = false;
    if (success) {
        QStringList files{path};
        for (const QString &companion : CompanionFiles(path, m_fileType)) {
            files << companion;
            // Registered under the same owner as the main file, so the one ReleaseOwner below
            // covers the companions too.
            GetInterim().RegisterFile(this, companion);
        }
        m_attachments = files.join(QLatin1Char(';'));
        try {
            Mailer()->SMTP()->Msg()->SetAttachments(m_attachments);
            SendMessage();
            sent = true;
        } catch (const Exception &error) {
            // An abort stays silent. Nothing is rethrown, because Perform has long returned; the
            // failure travels on as the false outcome.
            if (!dynamic_cast<const EAbort *>(&error))
                GetPrompter()->Error({kMsgTaskMailFailed, GetTitle()}, error.Message());
        }
    }
    GetInterim().ReleaseOwner(this);
    // Must precede OnAsyncDone: a Finish that still finds the task deferred would not free a
    // transient one.
    SetDeferred(false);
    OnAsyncDone(this, sent);
}

void TTableMail::Finish()
{
    TMailAgent::Finish();
    if (!Deferred()) FreeWhenTransient(this);
}

// ---- Work flow ----------------------------------------------------------------------------------

LV_PUBLISHED(TWorkFlow, TMailAgent)
{
    c.Prop("Seal", &Self::Seal, &Self::SetSeal);
    c.Prop("Sign", &Self::Sign, &Self::SetSign);
    c.Prop("SenderName", &Self::SenderName, &Self::SetSenderName);
    // The defaults given here match the initialisers of the members in the class; change both
    // together.
    c.Prop("Position", &Self::Position, &Self::SetPosition).Default(0);
    c.Prop("ReturnAddress", &Self::ReturnAddress, &Self::SetReturnAddress).As("TEMailAddress");
    c.Prop("Acknowledges", &Self::Acknowledges, &Self::SetAcknowledges)
        .Default(TWorkFlowEvents::FromBits(1u << wfeForward));
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(exsForm);
}

QString TWorkFlow::RecipientText() const
{
    if (m_position < 0 || m_position >= ToAddress()->Count()) return QString();
    return ToAddress()->Strings(m_position).trimmed();
}

// MakeFlowBus sets this event to the copied task, which is how the copy in a receiver's bus knows
// that it passes on a flow that has arrived.
bool TWorkFlow::IsExchangeTask() const
{
    return Bus() && Bus()->TaskEvent(bteOnExchange) == this;
}

// Builds a separate bus, makes the copied task its exchange task, moves that copy to the next
// address and writes the bus to a temporary file. The transient flag is put back on both the
// normal and the failing way.
QString TWorkFlow::MakeFlowBus(TDataNode *node)
{
    // The copy of the task goes with the flow bus: a transient task is not written.
    const bool transient = Transient();
    SetTransient(false);
    std::unique_ptr<TDatabus> flow;
    try {
        flow.reset(node ? ExtractToBus(node, nullptr)
                        : PrepareBusCopy(Bus()->RootFolder(), nullptr));
    } catch (...) {
        SetTransient(transient);
        throw;
    }
    SetTransient(transient);
    TProTask *twin = flow->FindTaskByName(Name());
    // Without its copy of the task the receiver could not send the flow on, so no file is written.
    if (!twin) throw Exception(QStringLiteral("The flow bus has no task \"%1\"").arg(Name()));
    flow->SetTaskEvent(bteOnExchange, twin);
    if (node) {
        if (TProtoNode *copy = flow->FindNodeByName(node->Name()))
            copy->SetTaskEvent(nteOnDoIt, twin);
        if (m_style == exsForm) flow->Permission()->Reshape()->SetAccess({});
    }
    // Only the copy moves on: if this task sends to address 0, the receiver's copy starts at 1.
    if (auto *flowTask = dynamic_cast<TWorkFlow *>(twin)) flowTask->SetPosition(m_position + 1);
    const QString base = Bus()->Name().isEmpty() ? QStringLiteral("Flow") : Bus()->Name();
    const QString path = GetInterim().NewTempBusFile(this, GetTempFolder() + base);
    // Written as it is: the file leaves this workstation, so it is not kept as one this user
    // confirmed.
    WriteComponentFile(path, flow.get(), QString());
    return path;
}

QString TWorkFlow::PrepareAttachment()
{
    if (IsExchangeTask()) return Bus()->URL()->FullPath();
    return MakeFlowBus(GetDataNode());
}

void TWorkFlow::Send()
{
    const TMailSettings account = MailAccount();
    // Taken from the account on each run, while the return address below is filled in only when
    // empty, so one already set stays.
    m_senderName = account.SenderName;
    TJXMsg *msg = Mailer()->SMTP()->Msg();
    if (!m_senderName.isEmpty()) msg->SetUserName(m_senderName);
    if (IsExchangeTask()) {
        SendMessage();
        // Reached only after a successful send; a failure throws first and leaves the position on
        // the same address.
        Bus()->RaiseWorkflow(GetDataNode(), wfeForward);
        ++m_position;
        return;
    }
    if (m_returnAddress.isEmpty()) m_returnAddress = account.Address;
    if (!m_returnAddress.isEmpty()) msg->SetReplyTo(m_returnAddress);
    // The before and after events belong to the sender that starts a flow; a failed send skips the
    // second one.
    Bus()->RunEventTask(Bus()->TaskEvent(bteBeforeSend));
    SendMessage();
    Bus()->RunEventTask(Bus()->TaskEvent(bteAfterSend));
}

void TWorkFlow::Perform()
{
    if (!Bus()) Abort();
    // An empty text covers both a position past the list, such as 2 of two addresses, and a blank
    // line. The check comes before any file is made.
    if (RecipientText().isEmpty()) {
        GetPrompter()->Inform({kMsgFlowHasNoAddress, Bus()->GetTitle()});
        return;
    }
    try {
        TMailAgent::Perform();
        m_attachment = PrepareAttachment();
        Mailer()->SMTP()->Msg()->SetAttachments(m_attachment);
        Send();
    } catch (const EAbort &) {
        GetInterim().ReleaseOwner(this);
        throw;
    } catch (const Exception &error) {
        GetInterim().ReleaseOwner(this);
        GetPrompter()->Error({kMsgTaskMailFailed, GetTitle()}, error.Message());
        // The error has been shown, so the run goes on as a silent abort.
        Abort();
    }
    GetInterim().ReleaseOwner(this);
}

void TWorkFlow::Finish()
{
    TMailAgent::Finish();
    // No test for deferral is needed here, as Perform has finished sending when it returns.
    FreeWhenTransient(this);
}

void RegisterMailTaskClasses()
{
    RegisterClasses({TMailAgent::StaticClassInfo(), TTableMail::StaticClassInfo(),
                     TWorkFlow::StaticClassInfo()});
}
