/*
 * Sends messages by mail or SMS, one at a time, and logs each in a docket node. Perform runs Open,
 * Send and Close; the derived tasks override Send to go through an address book, a list or the
 * modem's received messages, and call SendOne for each message to go out. The address, body,
 * subject and fault cause are members shared by these steps, so the address must be set before
 * SendOne, which composes the text, picks the channel and writes the docket. A time slice is
 * tested between messages and does not cut one short.
 */
#include "lumivane/messaging/messengers.h"

#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/serial/gsm_modem.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

LV_DEFINE_ENUM(TMsgDelFlag, mdfAccepted, mdfSent, mdfUnknown);
LV_DEFINE_SET(TMsgPurge, TMsgDelFlag);

namespace {

const QString kBadData = QStringLiteral("Bad Data");
const QString kUnknownError = QStringLiteral("Unknown Error");

QString TextOf(const Variant &value)
{
    return VarToStr(value);
}

/// The non-empty trimmed lines that are no comments.
QStringList ListLines(const TStrings *lines)
{
    QStringList result;
    for (int i = 0; i < lines->Count(); ++i) {
        const QString line = lines->Strings(i).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("//"))) result << line;
    }
    return result;
}

} // namespace

// ---- Docket task ---------------------------------------------------------------------------

LV_PUBLISHED(TDocketTask, TProTask)
{
    c.Prop("Docket", &Self::Docket, &Self::SetDocket).Stored(&Self::IsDocketStored);
}

TDocketTask::TDocketTask(TComponent *owner) : TProTask(owner) {}

TDocketTask::~TDocketTask() = default;

// Decides which docket MakeDocket creates. During a constructor the call reaches only the version
// of the class being constructed.
TClass TDocketTask::DocketClass() const
{
    return TMsgDocket::StaticClassInfo();
}

void TDocketTask::MakeDocket()
{
    if (DocketClass() == TAnswBook::StaticClassInfo())
        m_docket = std::make_unique<TAnswBook>(this);
    else
        m_docket = std::make_unique<TMsgDocket>(this);
}

void TDocketTask::SetDocket(TFieldArray *value)
{
    if (!value || value == m_docket.get()) return;
    // The node goes first: setting a changed node clears the links, so links assigned before it
    // would be lost. The docket object itself stays, and null is ignored.
    m_docket->SetDataNode(value->DataNode());
    m_docket->Assign(value);
}

bool TDocketTask::UsesNode(TComponent *node) const
{
    return node && m_docket && static_cast<TComponent *>(m_docket->DataNode()) == node;
}

void TDocketTask::UnlinkTask(TComponent *component)
{
    TProTask::UnlinkTask(component);
    // Only the node pointer is dropped. The links remain, but Usable() is false until a node is
    // set again.
    if (m_docket && static_cast<TComponent *>(m_docket->DataNode()) == component)
        m_docket->ForgetNode();
}

// ---- Messenger -----------------------------------------------------------------------------

LV_PUBLISHED(TMessenger, TDocketTask)
{
    c.Prop("FaultCause", &Self::FaultCause, nullptr).Stored(false);
    c.Prop("SysId", &Self::SysId, &Self::SetSysId);
    c.Prop("GRadio", &Self::GRadio, &Self::SetGRadio);
    c.Prop("AddrList", &Self::AddrList, &Self::SetAddrList);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(true);
    c.Prop("Body", &Self::Body, &Self::SetBody).Stored(&Self::IsBodyStored);
    c.Prop("Subject", &Self::Subject, &Self::SetSubject).Stored(&Self::IsSubjectStored);
    c.Prop("Address", &Self::Address, &Self::SetAddress).Stored(false);
    c.Prop("Emulation", &Self::Emulation, &Self::SetEmulation).Stored(false);
    c.Prop("AutoClose", &Self::AutoClose, &Self::SetAutoClose).Default(false);
    // Milliseconds, as Ticks() counts them: 300000 / 60000 gives five minutes.
    c.Prop("TimeSlice", &Self::TimeSlice, &Self::SetTimeSlice).Default(300000);
    c.Prop("AfterSend", &Self::AfterSend, &Self::SetAfterSend);
    c.Prop("OnGetSubj", &Self::OnGetSubj, &Self::SetOnGetSubj);
    c.Prop("OnGetBody", &Self::OnGetBody, &Self::SetOnGetBody);
    c.Prop("OnBadData", &Self::OnBadData, &Self::SetOnBadData);
    c.Prop("BeforeSend", &Self::BeforeSend, &Self::SetBeforeSend);
}

TMessenger::TMessenger(TComponent *owner)
    : TDocketTask(owner), m_mailer(std::make_unique<TMailer>()),
      m_addrList(std::make_unique<TStringFile>()), m_body(std::make_unique<TStringList>())
{
    SetOptions(TProTaskOptions{toHidden});
    // Creates a TMsgDocket here even for a derived task, because its DocketClass override is not
    // yet in effect.
    MakeDocket();
}

TMessenger::~TMessenger() = default;

void TMessenger::SetGRadio(TGRadio *value)
{
    if (value == m_gRadio) return;
    if (m_gRadio) m_gRadio->RemoveFreeNotification(this);
    m_gRadio = value;
    if (value) value->FreeNotification(this);
}

void TMessenger::SetBody(TStrings *value)
{
    if (value)
        m_body->Assign(*value);
    else
        m_body->Clear();
}

// The former task's free notification is not withdrawn, as the same task may still sit in another
// slot. A task linked to itself needs none.
void TMessenger::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void TMessenger::UnlinkTask(TComponent *component)
{
    TDocketTask::UnlinkTask(component);
    if (component == m_gRadio) m_gRadio = nullptr;
    // One task may fill several slots, so the loop clears each match and does not stop at the
    // first.
    for (TProTask **slot : {&m_afterSend, &m_onGetSubj, &m_onGetBody, &m_onBadData, &m_beforeSend})
        if (*slot && static_cast<TComponent *>(*slot) == component) *slot = nullptr;
}

bool TMessenger::IsEMailAddress(const QString &address)
{
    if (address.size() < 5) return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 1) return false;
    const qsizetype dot = address.indexOf(QLatin1Char('.'), at + 2);
    return dot > at + 1 && dot < address.size() - 1;
}

// Keeps the digits and a plus that comes before them: "+12 (345) 678-90" becomes "+1234567890".
// Letters are dropped as well, so a text without digits gives an empty string or a lone plus.
QString TMessenger::PhoneForm(const QString &address)
{
    QString phone;
    for (const QChar c : address.trimmed()) {
        if (c.isDigit())
            phone += c;
        else if (c == QLatin1Char('+') && phone.isEmpty())
            phone += c;
    }
    return phone;
}

// Expects the result of PhoneForm. The minimum of 10 characters includes a leading plus, so "+"
// with nine digits passes and nine digits alone do not.
bool TMessenger::IsMobileNumber(const QString &phone)
{
    if (phone.size() < 10) return false;
    if (phone.at(0) != QLatin1Char('+') && !phone.at(0).isDigit()) return false;
    for (qsizetype i = 1; i < phone.size(); ++i)
        if (!phone.at(i).isDigit()) return false;
    return true;
}

// Clock replaces the timer when it is set. Otherwise one timer, started by the first call, serves
// all messengers, so only differences between two values mean anything.
qint64 TMessenger::Ticks() const
{
    if (Clock) return Clock();
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

// A time slice of zero or less sets no limit. The absolute difference also ends the run when Clock
// jumps back by a whole slice.
bool TMessenger::TimeUp() const
{
    if (QCoreApplication::closingDown()) return true;
    return m_timeSlice > 0 && std::abs(Ticks() - m_started) >= m_timeSlice;
}

void TMessenger::Perform()
{
    TDocketTask::Perform();
    // Taken before Open, so the time spent opening the modem and the nodes counts against the
    // slice.
    m_started = Ticks();
    Open();
    // Close has to run after a failed Send as well; the error then goes on to the caller.
    try {
        Send();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TMessenger::Open()
{
    m_mailer->SMTP()->SetSilent(m_silent);
    if (m_gRadio) {
        m_gRadio->SetSilent(m_silent);
        if (!m_gRadio->Active()) {
            try {
                m_gRadio->Open();
            } catch (const Exception &) {
                // An unreachable modem makes the SMS sends fail one by one, with its error text.
            }
        }
    }
    if (!m_addrList->URL().isEmpty()) {
        QString path = m_addrList->URL();
        if (TDatabus *bus = Bus()) path = bus->URL()->ExpandPath(path);
        // When the file does not exist, the addresses already in the list are used.
        if (QFileInfo::exists(path)) m_addrList->Text()->LoadFromFile(path);
    }
    if (Docket()->Usable()) Docket()->DataNode()->Open();
}

void TMessenger::Close()
{
    // Without AutoClose the modem and the node stay open for the next run. With it they are closed
    // even if they were open before this one.
    if (!m_autoClose) return;
    if (m_gRadio) {
        try {
            m_gRadio->Close();
        } catch (const Exception &) {
            // Closing is best effort: the port may already be gone with its device.
        }
    }
    if (Docket()->DataNode()) Docket()->DataNode()->Close();
}

void TMessenger::Send()
{
    SendOne();
}

void TMessenger::ComposeSubject()
{
    // The result replaces the Subject property itself; without the task the subject stays as set.
    if (m_onGetSubj) m_subject = TextOf(RunChainedDefault(m_onGetSubj, Variant(QString())));
}

void TMessenger::FillDocket()
{
    Docket()->Put(drAddress, m_address);
    Docket()->Put(drBody, BodyText());
    // After a successful send the cause is empty, and Put then leaves the error field untouched.
    Docket()->Put(drError, m_faultCause);
}

// Logs the current message as a new record. Nothing is logged unless the docket has a node and its
// address role leads to a field.
void TMessenger::WriteDocket()
{
    TDataNode *node = Docket()->DataNode();
    if (!node || !Docket()->RoleField(drAddress)) return;
    TDataSet *ds = node->DataSet();
    if (!ds) return;
    if (!ds->Active()) node->Open();
    ds->Insert();
    try {
        FillDocket();
        ds->Post();
    } catch (...) {
        // Cancel takes the data set out of insert state, so a failed Post leaves no half-filled
        // record behind.
        ds->Cancel();
        throw;
    }
}

bool TMessenger::SendMail(const QString &subject)
{
    // Emulation reports success before the mailer is touched; composing, the chained tasks and the
    // docket still run.
    if (m_emulation) return true;
    TQuickSMTP *smtp = m_mailer->SMTP();
    smtp->Clear();
    smtp->SetSilent(m_silent);
    smtp->Msg()->SetToAddress(m_address);
    smtp->Msg()->SetSubject(subject);
    smtp->Msg()->Body()->Assign(*m_body);
    const bool ok = m_mailer->Send();
    // A cause that is already set is kept, so the first reason is the one reported.
    if (!ok && m_faultCause.isEmpty()) m_faultCause = smtp->ErrorText();
    return ok;
}

bool TMessenger::SendSMS(const QString &subject)
{
    if (m_emulation) return true;
    if (!m_gRadio || !m_gRadio->Ready()) {
        if (m_gRadio && m_faultCause.isEmpty()) m_faultCause = m_gRadio->ErrorText();
        return false;
    }
    // The subject becomes the first line of the SMS. It is added to a copy, so the docket still
    // logs the body without it.
    TStringList text;
    text.Assign(*m_body);
    if (!subject.isEmpty()) text.Insert(0, subject);
    TSMS *sms = m_gRadio->Msg();
    sms->SetToAddress(PhoneForm(m_address));
    sms->SetBody(&text);
    // A negative result means failure; zero counts as sent.
    const bool ok = m_gRadio->SendSMS() >= 0;
    if (!ok && m_faultCause.isEmpty()) m_faultCause = m_gRadio->ErrorText();
    return ok;
}

// Handles one message from composing to logging and returns whether it was sent. An error is held
// back until the docket is written and AfterSend has run, then thrown again; if both halves fail,
// the first error wins. An empty body is not sent and ends as "Unknown Error", but is still
// logged.
bool TMessenger::SendOne()
{
    bool ok = false;
    std::exception_ptr error;
    m_faultCause.clear();
    try {
        ComposeBody();
        ComposeSubject();
        // Works on a copy, because m_subject survives to the next message and would otherwise
        // collect the system id again each time. "Report" with the id "A1" goes out as
        // "Report;A1".
        QString subject = m_subject;
        if (!subject.isEmpty() && !m_sysId.isEmpty()) subject += QLatin1Char(';') + m_sysId;
        if (m_body->Count() > 0) {
            if (m_beforeSend) RunChainedValue(m_beforeSend);
            try {
                if (IsEMailAddress(m_address)) {
                    ok = SendMail(subject);
                } else if (IsMobileNumber(PhoneForm(m_address))) {
                    ok = SendSMS(subject);
                } else {
                    // Put skips empty texts, so a blank address gets a visible mark for the
                    // docket.
                    if (m_address.trimmed().isEmpty()) m_address = QStringLiteral("N/A");
                    m_faultCause = kBadData;
                    if (m_onBadData) RunChainedValue(m_onBadData);
                    ok = false;
                }
            } catch (const Exception &e) {
                m_faultCause = e.Message();
                ok = false;
                // With Silent the exception ends here as the fault cause. Otherwise it goes on,
                // with the cause already set for the docket record.
                if (!m_silent) throw;
            }
        }
        if (!ok && m_faultCause.isEmpty()) m_faultCause = kUnknownError;
        SetResultValue(Variant(ok));
    } catch (...) {
        error = std::current_exception();
    }
    // Finally: the message is logged and AfterSend told, also after an error.
    try {
        WriteDocket();
        if (m_afterSend) RunChainedValue(m_afterSend);
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
    return ok;
}

// ---- Broadcaster ---------------------------------------------------------------------------

LV_PUBLISHED(TBroadcaster, TMessenger)
{
    c.Prop("Address", &Self::Address, &Self::SetAddress).Stored(&Self::IsAddressStored);
    c.Prop("AddrBook", &Self::AddrBook, &Self::SetAddrBook);
}

TBroadcaster::TBroadcaster(TComponent *owner)
    : TMessenger(owner), m_addrBook(std::make_unique<TAddrBook>(this))
{}

void TBroadcaster::SetAddrBook(TAddrBook *value)
{
    if (!value || value == m_addrBook.get()) return;
    m_addrBook->SetDataNode(value->DataNode());
    m_addrBook->Assign(value);
    // KeepPos belongs to the book and is not one of its links, so it is copied separately.
    m_addrBook->SetKeepPos(value->KeepPos());
}

bool TBroadcaster::IsAddressStored() const
{
    // The address is worth storing only when neither the book nor the list supplies addresses that
    // overwrite it during a run.
    return !m_addrBook->Usable() && !AddrList()->HasContent();
}

bool TBroadcaster::UsesNode(TComponent *node) const
{
    return TMessenger::UsesNode(node) ||
           (node && static_cast<TComponent *>(m_addrBook->DataNode()) == node);
}

void TBroadcaster::UnlinkTask(TComponent *component)
{
    TMessenger::UnlinkTask(component);
    if (m_addrBook && static_cast<TComponent *>(m_addrBook->DataNode()) == component)
        m_addrBook->ForgetNode();
}

void TBroadcaster::Open()
{
    TMessenger::Open();
    if (m_addrBook->Usable()) m_addrBook->DataNode()->Open();
}

void TBroadcaster::Close()
{
    TMessenger::Close();
    if (AutoClose() && m_addrBook->DataNode()) m_addrBook->DataNode()->Close();
}

// The book comes before the list, and the list before the single address. A list holding only
// blank or comment lines counts as empty, so the message goes to Address.
void TBroadcaster::Send()
{
    if (m_addrBook->Usable())
        SendToBook();
    else if (ListLines(AddrList()->Text()).isEmpty())
        SendOne();
    else
        SendToList();
}

void TBroadcaster::SendToBook()
{
    TDataNode *node = m_addrBook->DataNode();
    // Fetches the records afresh before the field and the bookmark are taken from the data set.
    node->Requery();
    TDataSet *ds = node->DataSet();
    TField *addr = m_addrBook->RoleField(drAddress);
    if (!ds || ds->IsEmpty() || !addr) return;
    const bool keep = m_addrBook->KeepPos();
    const TBookmark place = keep ? ds->GetBookmark() : TBookmark();
    // The data set's current record is also where ComposeBody reads the body field, so the
    // position must not move before SendOne has composed the text.
    for (ds->First(); !ds->Eof() && !TimeUp(); ds->Next()) {
        m_address = addr->AsString();
        SendOne();
    }
    // The bookmarked record may have gone during the run, hence the check.
    if (keep && ds->BookmarkValid(place)) ds->GotoBookmark(place);
}

void TBroadcaster::SendToList()
{
    // ListLines returns a copy, so a chained task that changes the address list does not disturb
    // the loop.
    for (const QString &line : ListLines(AddrList()->Text())) {
        if (TimeUp()) break;
        m_address = line;
        SendOne();
    }
}

// Runs for each address. The book's body field comes first, and OnGetBody then receives the
// address as parameter 0 along with that text, so its result has the last word. Without a body
// field the Body property is used as it stands.
void TBroadcaster::ComposeBody()
{
    if (m_addrBook->Usable())
        if (TField *body = m_addrBook->RoleField(drBody)) Body()->SetText(body->AsString());
    if (TProTask *task = OnGetBody()) {
        task->SetParamValue(0, Variant(m_address));
        Body()->SetText(TextOf(RunChainedDefault(task, Variant(Body()->Text()))));
    }
}

// ---- Auto answer ---------------------------------------------------------------------------

LV_PUBLISHED(TAutoAnswer, TMessenger)
{
    c.Prop("SMSCount", &Self::SMSCount, nullptr).Stored(false);
    c.Prop("Query", &Self::Query, &Self::SetQuery).Stored(false);
    c.Prop("Commands", &Self::Commands, &Self::SetCommands);
    c.Prop("ArgSep", &Self::ArgSep, &Self::SetArgSep).Stored(&Self::IsArgSepStored);
    c.Prop("MsgPurge", &Self::MsgPurge, &Self::SetMsgPurge)
        .Default(TMsgPurge{mdfAccepted, mdfSent, mdfUnknown});
    c.Prop("OnBadQuery", &Self::OnBadQuery, &Self::SetOnBadQuery);
    c.Prop("OnRecognize", &Self::OnRecognize, &Self::SetOnRecognize);
}

TAutoAnswer::TAutoAnswer(TComponent *owner)
    : TMessenger(owner), m_commands(std::make_unique<TStringList>())
{
    // Replaces the docket the base constructor made: DocketClass now resolves to the override
    // here, which gives a TAnswBook with its query role.
    MakeDocket();
}

TAutoAnswer::~TAutoAnswer() = default;

TClass TAutoAnswer::DocketClass() const
{
    return TAnswBook::StaticClassInfo();
}

void TAutoAnswer::SetCommands(TStrings *value)
{
    if (value)
        m_commands->Assign(*value);
    else
        m_commands->Clear();
}

// Keeps one character, so ";;" becomes ";". An empty value or one starting with a refused
// character falls back to "!".
void TAutoAnswer::SetArgSep(const QString &value)
{
    static const QString refused = QStringLiteral(" #*.@");
    if (value.isEmpty() || refused.contains(value.at(0)))
        m_argSep = QStringLiteral("!");
    else
        m_argSep = value.left(1);
}

void TAutoAnswer::UnlinkTask(TComponent *component)
{
    TMessenger::UnlinkTask(component);
    for (TProTask **slot : {&m_onBadQuery, &m_onRecognize})
        if (*slot && static_cast<TComponent *>(*slot) == component) *slot = nullptr;
    // The task found for the current query may be freed too, and ComposeBody would otherwise run a
    // dead pointer.
    if (m_answerTask && static_cast<TComponent *>(m_answerTask) == component)
        m_answerTask = nullptr;
}

void TAutoAnswer::Open()
{
    TMessenger::Open();
    m_smsCount = 0;
}

void TAutoAnswer::Send()
{
    // Without a ready modem nothing is read or answered, and the result value is not set.
    if (GRadio() && GRadio()->Ready()) AnswerAll();
}

void TAutoAnswer::AnswerAll()
{
    // Starts the slice again, so opening the modem does not use up the time for answering.
    m_started = Ticks();
    TGRadio *modem = GRadio();
    if (!modem->ReadSMS(false)) return;
    TSMSList *list = modem->SMSList();
    m_smsCount = list->Count();
    for (int i = 0; i < list->Count() && !TimeUp(); ++i) {
        TSMSItem *message = list->Item(i);
        // Sent messages lying in the modem's list are no queries; they are purged if wanted and
        // not answered.
        if (message->IsSent()) {
            Purge(message, mdfSent);
            continue;
        }
        m_address = message->Phone();
        // The query is upper case from here on, so the arguments given to the tasks are too.
        m_query = message->Text().trimmed().toUpper();
        if (Recognize()) {
            // Recognize has chosen the task that SendOne runs through ComposeBody, so it must come
            // first. The query then counts as accepted whatever SendOne returns.
            SendOne();
            Purge(message, mdfAccepted);
        } else {
            // Body and fault cause still hold the previous message's values and would be logged
            // with this one.
            Body()->Clear();
            m_faultCause.clear();
            WriteDocket();
            Purge(message, mdfUnknown);
        }
    }
    // Replaces the result SendOne set for each answer. With three messages read and all three
    // deleted the count is 0 and the result true; one left behind makes it false.
    SetResultValue(Variant(m_smsCount == 0));
}

void TAutoAnswer::Purge(TSMSItem *message, TMsgDelFlag flag)
{
    if (!m_msgPurge.Contains(flag)) return;
    // Only a confirmed deletion lowers the count.
    if (GRadio()->DeleteSMS(message->Number())) --m_smsCount;
}

// Tells OnBadQuery about the rejected query. It returns false in either case, so Recognize can
// return it directly.
bool TAutoAnswer::Refuse()
{
    if (m_onBadQuery) {
        m_onBadQuery->SetParamValues(m_arguments, int(m_arguments.size()) - 1);
        RunChainedValue(m_onBadQuery);
    }
    return false;
}

// Splits the query and selects the task that will answer it. With "!" as separator, "RATE!12"
// gives the arguments sender, "RATE" and "12". Command, sender, OnRecognize and an available task
// are tested in that order, and the first failure refuses the query.
bool TAutoAnswer::Recognize()
{
    m_answerTask = nullptr;
    m_arguments.clear();
    const QStringList pieces = m_query.split(m_argSep, Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) m_arguments << Variant(m_address);
    for (const QString &piece : pieces) m_arguments << Variant(piece);
    if (pieces.isEmpty()) return Refuse();
    // Only listed commands from listed senders are answered: an empty list answers nothing.
    const QString command = pieces.first().trimmed();
    bool ok = false;
    for (const QString &line : ListLines(m_commands.get()))
        if (line.compare(command, Qt::CaseInsensitive) == 0) ok = true;
    bool sender = false;
    // Both numbers are reduced to the same form, so spaces and brackets do not matter, but a
    // leading plus does. A sender without digits or plus matches no line.
    const QString phone = PhoneForm(m_address);
    for (const QString &line : ListLines(AddrList()->Text()))
        if (!phone.isEmpty() && PhoneForm(line) == phone) sender = true;
    if (!ok || !sender) return Refuse();
    if (m_onRecognize) {
        // Clears the values of the previous query, which would remain when this one has fewer
        // arguments.
        TTaskContext *context = m_onRecognize->Context();
        for (int i = 0; context && i < context->ParamCount(); ++i)
            context->SetParamValue(i, Variant());
        m_onRecognize->SetParamValues(m_arguments, int(m_arguments.size()) - 1);
        if (!RunChainedDefault(m_onRecognize, Variant(true)).AsBoolean()) return Refuse();
    }
    if (TDatabus *bus = Bus()) {
        // The command is also the alias of the task that answers it. If no such task can run,
        // OnGetBody answers instead.
        m_answerTask = bus->FindTaskByAlias(command);
        if (m_answerTask && !m_answerTask->CanExecute()) m_answerTask = nullptr;
    }
    if (!m_answerTask) m_answerTask = OnGetBody();
    if (!m_answerTask) return Refuse();
    return true;
}

void TAutoAnswer::ComposeBody()
{
    if (!m_answerTask) return;
    // The second argument is the last index: sender, command and one value make three arguments,
    // so it is 2.
    m_answerTask->SetParamValues(m_arguments, int(m_arguments.size()) - 1);
    Body()->SetText(TextOf(RunChainedDefault(m_answerTask, Variant(QString()))).trimmed());
}

void TAutoAnswer::FillDocket()
{
    TMessenger::FillDocket();
    // WriteDocket calls this for refused queries as well, so their text is logged too.
    Docket()->Put(drQuery, m_query);
}

void RegisterMessagingTasks()
{
    RegisterDocketClasses();
    RegisterClasses({TBroadcaster::StaticClassInfo(), TAutoAnswer::StaticClassInfo()});
}
