/*
 * Drives a GSM modem with AT commands over the serial port. Command sends one line and
 * WaitResponse polls ReadResponse, which gathers the answer in m_response until a final line or an
 * error shows up. The PIN, clock, storage, message and USSD methods are built on Command and read
 * their values from m_response through CommandResult. Each Command empties these lines first, so a
 * value must be read before the next one is sent. AfterOpen brings a freshly opened modem into the
 * state the other methods expect, and EvalScriptVerb offers the operations to scripts.
 */
#include "lumivane/integration/serial/gsm_modem.h"

#include "lumivane/foundation/cipher.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/scope_guard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Ends the message data after +CMGS, where a carriage return ends an ordinary command.
constexpr char16_t kCtrlZ = 26;
// Cancels a message entry the modem may still be waiting in.
constexpr char16_t kEscapeChar = 27;

// Removes one pair of outer quotes and keeps quotes further inside. The length check stops a lone
// quote from counting as both ends; it gives an empty text instead. A text with a quote at one end
// only stays as it is.
QString Unquote(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    if (text == QLatin1String("\"")) return QString();
    return text;
}

// The whole trimmed line must match, so an "OK" inside a longer line does not end a command.
bool HasLine(const TStrings *lines, const QString &line)
{
    for (int i = 0; i < lines->Count(); ++i)
        if (lines->Strings(i).trimmed().compare(line, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The value of "name: value" among the lines, trimmed; empty when there is none.
QString ValueOf(const TStrings *lines, const QString &name)
{
    // The line is cut at its first colon, so a value with colons of its own, such as a time, stays
    // whole. The first matching line wins: "+CMS ERROR: 500" gives "500" for the name "+CMS
    // ERROR".
    for (int i = 0; i < lines->Count(); ++i) {
        const QString line = lines->Strings(i).trimmed();
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

// Also true when there is no application object, since the waits here depend on its event loop.
bool Terminating()
{
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

} // namespace

// Splits at commas outside quotes and leaves the quotes in the pieces for Unquote to take off. The
// text 1,"a,b", gives three pieces: 1, then "a,b" with its quotes, then an empty one. An empty
// text gives one empty piece, so the result is never an empty list.
QStringList SplitModemFields(const QString &text)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.append(piece);
    return pieces;
}

// ---- TSMSItem, TSMSList -------------------------------------------------------------------------

LV_PUBLISHED(TSMSItem, TCollectionItem)
{
    // The default -1 is also what ParseListing sets when the number cannot be read.
    c.Prop("Number", &Self::Number, &Self::SetNumber).Default(-1);
    c.Prop("State", &Self::State, &Self::SetState);
    c.Prop("Phone", &Self::Phone, &Self::SetPhone);
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("TimeStr", &Self::TimeStr, &Self::SetTimeStr);
    c.Prop("LocalTime", &Self::LocalTime, &Self::SetLocalTime).As("TDateTime");
    c.Prop("UTCTime", &Self::UTCTime, &Self::SetUTCTime).As("TDateTime");
    c.Prop("TimeZone", &Self::TimeZone, &Self::SetTimeZone).Default(0);
    c.Prop("Text", &Self::Text, &Self::SetText);
    c.Prop("Incoming", &Self::Incoming, nullptr);
}

// Derived from the state word of a text mode listing, so it follows each change of State.
bool TSMSItem::Incoming() const
{
    return m_state.compare(QLatin1String("REC UNREAD"), Qt::CaseInsensitive) == 0 ||
           m_state.compare(QLatin1String("REC READ"), Qt::CaseInsensitive) == 0;
}

bool TSMSItem::IsSent() const
{
    return m_state.compare(QLatin1String("STO SENT"), Qt::CaseInsensitive) == 0;
}

QString TSMSItem::DisplayName() const
{
    return m_name.isEmpty() ? TCollectionItem::DisplayName() : m_name;
}

LV_PUBLISHED(TSMSList, TOwnedCollection) {}

// ---- TGRadio ------------------------------------------------------------------------------------

LV_PUBLISHED(TGRadio, TSerialPort)
{
    // Storage and PrefStores have text defaults, so a method decides for each whether it is
    // stored.
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
    c.Prop("Msg", &Self::Msg, &Self::SetMsg);
    c.Prop("MoneyUSSD", &Self::MoneyUSSD, &Self::SetMoneyUSSD);
    // The PIN streams enciphered (DefineProperties), never as this property.
    c.Prop("PIN", &Self::PIN, &Self::SetPIN).Stored(false);
    c.Prop("AutoCheck", &Self::AutoCheck, &Self::SetAutoCheck).Default(false);
    c.Prop("PinStored", &Self::PinStored, &Self::SetPinStored).Default(false);
    c.Prop("Storage", &Self::Storage, &Self::SetStorage).Stored(&Self::IsStorageStored);
    c.Prop("PrefStores", &Self::PrefStores, &Self::SetPrefStores).Stored(&Self::IsPrefStoresStored);
    c.Prop("Baudrate", &Self::Baudrate, &Self::SetBaudrate).Default(115200);
    c.Prop("Async", &Self::Async, &Self::SetAsync).Default(false);
}

TGRadio::TGRadio(TComponent *owner)
    : TSerialPort(owner), m_msg(std::make_unique<TSMS>()), m_log(std::make_unique<TStringLog>()),
      m_smsList(std::make_unique<TSMSList>(this)), m_response(std::make_unique<TStringList>())
{
    // These start values equal the defaults published above and must change together with them.
    SetBaudrate(115200);
    SetAsync(false);
    SetReadOnly(false);
}

TGRadio::~TGRadio() = default;

bool TGRadio::IsStorageStored() const
{
    // The comparison includes the quotes: MT without them counts as a different value and is
    // stored.
    return m_storage != QLatin1String("\"MT\"");
}

bool TGRadio::IsPrefStoresStored() const
{
    return m_prefStores != QLatin1String("\"MT\",\"MT\",\"MT\"");
}

void TGRadio::SetMsg(TSMS *value)
{
    // The content is taken over by Assign, so the caller keeps its object and m_msg stays the same
    // one. A null value changes nothing.
    if (value) m_msg->Assign(value);
}

void TGRadio::SetPIN(const QString &value)
{
    m_pin = value;
    // With the port open a new PIN is tried at once. While the component is being loaded it is
    // only remembered, and AfterOpen uses it later.
    if (Active() && !InState(csLoading)) EnterPIN();
}

void TGRadio::DefineProperties(TFiler *filer)
{
    TSerialPort::DefineProperties(filer);
    // Writing turns the PIN into code page bytes, enciphers them and stores upper case hex;
    // reading takes the same steps backwards, so both sides must change together. The entry is
    // written only when PinStored is set and there is a PIN.
    filer->DefineProperty(
        QStringLiteral("PinCipher"),
        [this](TReader *reader) {
            const QByteArray sealed = QByteArray::fromHex(reader->ReadString().toLatin1());
            m_pin = CodePageDecode(DecryptStringBuiltIn(sealed));
        },
        [this](TWriter *writer) {
            const QByteArray sealed = EncryptStringBuiltIn(CodePageEncode(m_pin));
            writer->WriteString(QString::fromLatin1(sealed.toHex().toUpper()));
        },
        m_pinStored && !m_pin.isEmpty());
}

// Waits in a nested event loop, so timers and other handlers of the program run meanwhile and may
// call into this object before the pause ends. A negative time counts as 0.
void TGRadio::Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- Commands -----------------------------------------------------------------------------------

void TGRadio::ClearResponse()
{
    // The error flag, the error text and the lines describe one command, so they are reset
    // together.
    m_errorFlag = false;
    SetErrorText(QString());
    m_response->Clear();
}

// A carriage return as terminator marks an AT command and adds the prefix: "+CSQ" goes out as
// "AT+CSQ", and an empty command as a bare "AT". With another terminator the text is sent as it
// is, which SendSMS needs for the message data. True means the answer ended in OK or in the ">"
// prompt.
bool TGRadio::Command(const QString &cmd, QChar terminator)
{
    ClearResponse();
    const bool at = terminator == QLatin1Char('\r');
    const QString line = at ? QStringLiteral("AT") + cmd : cmd;
    m_lastCommand = line;
    if (m_log->Enabled()) {
        // The PIN never reaches the trace.
        const bool pin = cmd.startsWith(QLatin1String("+CPIN="), Qt::CaseInsensitive);
        TStringList traced;
        traced.Add(QString());
        traced.Add(pin ? QStringLiteral("AT+CPIN=\"****\"") : line);
        m_log->AddLines(traced);
    }
    SendText(line + terminator);
    const bool ok = WaitResponse();
    // No error text at this point means that no final answer came.
    if (!ok && ErrorText().isEmpty()) SetErrorText(QStringLiteral("ERROR: Timeout"));
    return ok;
}

// Goes on adding to the lines already in m_response, so ExecUSSD can call it a second time for an
// answer that follows the OK.
bool TGRadio::WaitResponse()
{
    Pause(10);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Reading comes before the time check, so an answer that is already there counts even when
        // the time is up.
        if (ReadResponse()) return !HasError();
        // A wait cut short by closing or shutdown did not get its answer.
        if (!Active() || Terminating()) return false;
        if (clock.elapsed() >= qint64(Timeout()->Response())) return false;
        WaitForInput(50);
    }
}

// Takes what has arrived so far and tells whether the answer is complete. An answer may come in
// several portions, so the lines are added to m_response and the end is looked for among all of
// them, not just the new ones.
bool TGRadio::ReadResponse()
{
    ReadData();
    const QString data = Data();
    if (data.isEmpty()) return false;
    TStringList lines;
    for (const QString &line : data.split(QRegularExpression(QStringLiteral("[\\r\\n]+"))))
        if (!line.trimmed().isEmpty()) lines.Add(line.trimmed());
    for (int i = 0; i < lines.Count(); ++i) m_response->Add(lines.Strings(i));
    m_log->AddLines(lines);
    // The ">" is the modem's prompt for message data after +CMGS; without it SendSMS would wait
    // here until the timeout.
    const bool done = HasLine(m_response.get(), QStringLiteral("OK")) ||
                      HasLine(m_response.get(), QStringLiteral(">")) || HasError();
    if (OnReceiveData) {
        try {
            OnReceiveData(this);
        } catch (...) {
            // The owner's handler must not break the command that is waiting.
        }
    }
    return done;
}

// More than a test: it also sets the error text and m_errorFlag. The flag stands for a plain ERROR
// line alone, and SendSMS depends on that for its second try. "+CMS ERROR: 500" returns true with
// the text "500" and the flag off. Last comes any line that contains ERROR in capitals, taken
// whole as the text.
bool TGRadio::HasError()
{
    if (HasLine(m_response.get(), QStringLiteral("ERROR"))) {
        m_errorFlag = true;
        SetErrorText(QStringLiteral("ERROR"));
        return true;
    }
    m_errorFlag = false;
    QString text = ValueOf(m_response.get(), QStringLiteral("+CMS ERROR"));
    if (text.isEmpty()) text = ValueOf(m_response.get(), QStringLiteral("+CME ERROR"));
    if (!text.isEmpty()) {
        SetErrorText(text);
        return true;
    }
    for (int i = 0; i < m_response->Count(); ++i) {
        if (m_response->Strings(i).contains(QLatin1String("ERROR"))) {
            SetErrorText(m_response->Strings(i));
            return true;
        }
    }
    return false;
}

QString TGRadio::CommandResult(const QString &name) const
{
    return ValueOf(m_response.get(), name);
}

// Pauses a second before each try, the first included, and makes at least one. The time is checked
// only after a try, so the call can last longer than the response timeout. An exception counts as
// a failed try and leaves its message as the error text.
bool TGRadio::RetryCommand(const QString &cmd)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Pause(1000);
        bool ok = false;
        try {
            ok = Command(cmd);
        } catch (const Exception &e) {
            SetErrorText(e.Message());
        }
        if (ok) return true;
        if (clock.elapsed() >= qint64(Timeout()->Response()) || Terminating() || !Active())
            return false;
    }
}

// Runs the lines in order, written without "AT", and skips blank lines and those starting with
// "//". The result is that of the last command sent; without stopOnError the script goes on after
// a failure. A script of comments alone gives true, a null or empty one false.
bool TGRadio::ExecScript(const TStrings *lines, bool stopOnError)
{
    if (!lines || lines->Count() == 0) return false;
    bool result = true;
    for (int i = 0; i < lines->Count(); ++i) {
        const QString line = lines->Strings(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
        result = Command(line);
        if (!result && stopOnError) break;
    }
    return result;
}

// ---- Opening --------------------------------------------------------------------------------

bool TGRadio::ATCheck()
{
    Timeout()->BeginATCheck();
    bool ok = false;
    // The end call must follow the begin call on each path, hence the catch that ends the check
    // and throws on.
    try {
        ok = Active() && Command(QString());
    } catch (...) {
        Timeout()->EndATCheck();
        throw;
    }
    Timeout()->EndATCheck();
    // A failed check closes the port, so callers must not go on sending after false.
    if (!ok) Close();
    return ok;
}

bool TGRadio::Ready()
{
    // Without AutoCheck an open port is enough. With it a bare AT is sent, which replaces the last
    // response and closes the port when no answer comes.
    return Active() && (!m_autoCheck || ATCheck());
}

bool TGRadio::AfterOpen()
{
    Pause(2000);
    ClearResponse();
    // Leaves a message entry that an earlier session may have left open, since the modem would
    // take the next commands as message text.
    SendText(QString(QChar(kEscapeChar)));
    Pause(10);
    if (!ATCheck()) return false;
    // E0 turns the echo off, so that later answers do not begin with the command sent. Each result
    // is kept in its own variable, so a failed step does not keep the later ones from running;
    // they are joined only at the end.
    const bool echo = Command(QStringLiteral("E0"));
    const bool pin = EnterPIN();
    const bool service = SetMessageService(QStringLiteral("0"));
    const bool clock = SetClock();
    const bool storage = SetPreferredStorage(m_prefStores);
    const bool attach = Command(QStringLiteral("+CGATT=1"));
    // The value -1 says that there is no switched service to restore. The service command and the
    // init script below do not count in the result.
    m_savedService = -1;
    Command(QStringLiteral("+CGSMS=2"));
    ExecScript(InitScript()->Text(), false);
    return echo && pin && service && clock && storage && attach;
}

// True only for READY. Another state, such as a SIM still waiting for its PIN, gives false
// although the command itself succeeded.
bool TGRadio::CheckPIN()
{
    if (!Command(QStringLiteral("+CPIN?"))) return false;
    if (CommandResult(QStringLiteral("+CPIN"))
            .compare(QLatin1String("ready"), Qt::CaseInsensitive) == 0)
        return true;
    HasError();
    return false;
}

bool TGRadio::EnterPIN()
{
    // The state is asked first, so a PIN is not sent to a SIM that needs none. With no PIN set,
    // the answer to that question is the result.
    const bool ready = CheckPIN();
    if (ready || m_pin.isEmpty()) return ready;
    const QString pin =
        m_pin.startsWith(QLatin1Char('"')) ? m_pin : QLatin1Char('"') + m_pin + QLatin1Char('"');
    // The retry waits until the modem answers the state query again after the PIN.
    const bool ok =
        Command(QStringLiteral("+CPIN=") + pin) && RetryCommand(QStringLiteral("+CPIN?"));
    if (ok) {
        // The SIM's storage answers a while after the PIN.
        Pause(2000);
        RetryCommand(QStringLiteral("+CPMS?"));
    }
    return ok;
}

bool TGRadio::SetClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The offset is given in seconds and passed on in minutes: two hours east is 7200 and becomes
    // 120.
    const QString zone = FormatModemZone(now.offsetFromUtc() / 60);
    const QString shortForm = now.toString(QStringLiteral("yy/MM/dd,hh:mm:ss"));
    const QString longForm = now.toString(QStringLiteral("yyyy/MM/dd,hh:mm:ss"));
    // Modems differ in the form they accept, so the forms with a zone are tried before those
    // without, and the first one accepted ends the loop. For 5 March 2024, 14:07:09, the short
    // form is "24/03/05,14:07:09".
    const QStringList tries = {shortForm + zone, longForm + zone, shortForm, longForm};
    for (const QString &each : tries)
        if (Command(QStringLiteral("+CCLK=\"") + each + QLatin1Char('"'))) return true;
    return false;
}

bool TGRadio::SetPreferredStorage(const QString &stores)
{
    // A text shorter than three characters is refused without a command. One that starts with a
    // quote goes out as it stands, so a list of several stores must bring its own quotes.
    if (stores.size() < 3) return false;
    const QString text =
        stores.startsWith(QLatin1Char('"')) ? stores : QLatin1Char('"') + stores + QLatin1Char('"');
    return Command(QStringLiteral("+CPMS=") + text);
}

bool TGRadio::SetPDUMode(bool on)
{
    // The numbers run against the parameter: 0 is PDU mode and 1 is text mode.
    return Command(on ? QStringLiteral("+CMGF=0") : QStringLiteral("+CMGF=1"));
}

bool TGRadio::SetMessageService(const QString &service)
{
    return Command(QStringLiteral("+CSMS=") + (service.isEmpty() ? QStringLiteral("0") : service));
}

// Gives -1 when the modem refuses or the value is no number, which keeps this apart from the valid
// service 0.
int TGRadio::GetService()
{
    if (!Command(QStringLiteral("+CGSMS?"))) return -1;
    bool ok = false;
    const int value = CommandResult(QStringLiteral("+CGSMS")).toInt(&ok);
    return ok ? value : -1;
}

void TGRadio::SwitchService()
{
    // Remembers the present service for RestoreService, then moves from packet (0, 2) to circuit
    // switched (1), or from circuit switched (1, 3) to packet (0). With -1 nothing is sent.
    m_savedService = GetService();
    if (m_savedService == 0 || m_savedService == 2)
        Command(QStringLiteral("+CGSMS=1"));
    else if (m_savedService == 1 || m_savedService == 3)
        Command(QStringLiteral("+CGSMS=0"));
}

void TGRadio::RestoreService()
{
    if (m_savedService < 0) return;
    Command(QStringLiteral("+CGSMS=") + QString::number(m_savedService));
    // Makes a second call do nothing and lets SendSMS switch again later.
    m_savedService = -1;
}

// ---- Messages -------------------------------------------------------------------------------

int TGRadio::SendSMS()
{
    // The result is the modem's reference number of the last part sent, or negative on failure;
    // without recipients it stays -1.
    int result = -1;
    if (!SetPDUMode(true)) return -1;
    m_msg->ResetParts();
    for (const QString &recipient : m_msg->Recipients()) {
        m_msg->SetDestination(recipient);
        do {
            if (!m_msg->NextPart()) break;
            const QString pdu = m_msg->BuildPdu();
            // Set back for each part, so that a failed part does not return the reference of the
            // one before it.
            result = -1;
            // Sending takes two commands: the length, answered by the ">" prompt, then the data
            // ended by Ctrl-Z. The reference comes with the second answer, as the second command
            // has cleared the first.
            if (Command(QStringLiteral("+CMGS=") + QString::number(m_msg->PduLength())) &&
                Command(pdu, QChar(kCtrlZ))) {
                bool ok = false;
                const int ref = CommandResult(QStringLiteral("+CMGS")).toInt(&ok);
                // Here -10 means the modem accepted the part but its reference could not be read.
                // Being negative, it ends the sending like an error.
                result = ok ? ref : -10;
            }
        } while (result >= 0);
        if (result < 0) break;
    }
    // The second try needs a plain ERROR answer and no switch already in force. m_switching keeps
    // the nested call from switching again, and TRestore puts it back on each way out. After a
    // successful retry the new service stays; only a failure restores the old one.
    if (result < 0 && m_errorFlag && m_savedService < 0 && !m_switching) {
        // One more try on the other service; a service that cannot be read is not retried.
        const TRestore<bool> switching(m_switching, true);
        SwitchService();
        try {
            result = SendSMS();
        } catch (const Exception &e) {
            SetErrorText(e.Message());
            result = -1;
        }
        if (result < 0) RestoreService();
    }
    return result;
}

bool TGRadio::ReadSMS(bool pduMode)
{
    // Cleared first, so a failed read leaves an empty list rather than old messages.
    m_smsList->Clear();
    // The order matters: the listing must be the last command, because ParseListing reads its
    // lines from m_response. CSDH=1 asks for the detailed header fields.
    if (!SetPreferredStorage(m_storage) || !SetPDUMode(pduMode) ||
        !Command(QStringLiteral("+CSDH=1")) ||
        !Command(pduMode ? QStringLiteral("+CMGL=4") : QStringLiteral("+CMGL=\"ALL\"")))
        return false;
    ParseListing();
    return true;
}

void TGRadio::ParseListing()
{
    const TStrings *lines = m_response.get();
    const auto isEntry = [](const QString &line) {
        // The prefix "+CMGL: " is 7 characters long, so a longer line has fields after it, and
        // mid(7) below starts at the first of them.
        return line.startsWith(QLatin1String("+CMGL")) && line.size() > 7;
    };
    for (int i = 0; i < lines->Count(); ++i) {
        QString line = lines->Strings(i);
        if (!isEntry(line)) continue;
        // One pass does not see overlapping commas, so it runs twice: three commas in a row first
        // become ,"",, and then ,"","", with each empty field quoted.
        line.replace(QStringLiteral(",,"), QStringLiteral(",\"\","));
        line.replace(QStringLiteral(",,"), QStringLiteral(",\"\","));
        if (line.endsWith(QLatin1Char(','))) line += QStringLiteral("\"\"");
        const QStringList pieces = SplitModemFields(line.mid(7));
        // Modems may leave out fields at the end, and those read as empty text.
        const auto piece = [&pieces](int n) {
            return n < pieces.size() ? pieces.at(n) : QString();
        };
        auto *item = static_cast<TSMSItem *>(m_smsList->Add());
        bool ok = false;
        const int number = piece(0).trimmed().toInt(&ok);
        item->SetNumber(ok ? number : -1);
        item->SetState(Unquote(piece(1)));
        item->SetPhone(Unquote(piece(2)));
        item->SetName(Unquote(piece(3)));
        // The date and time come as one quoted field "yy/MM/dd,hh:mm:ss+zz".
        item->SetTimeStr(Unquote(piece(4)).replace(QLatin1Char(','), QLatin1Char(' ')));
        // Local time and zone are both read from the text stored just above, after its comma has
        // become a blank.
        item->SetLocalTime(ParseModemTime(item->TimeStr()));
        item->SetTimeZone(ParseZone(item->TimeStr()));
        item->SetUTCTime(item->LocalTime() - item->TimeZone() / HoursPerDay);
        // The line after an entry is its text, unless it is the next entry or the closing OK. A
        // message with no text has no such line, since ReadResponse drops blank ones. Moving i on
        // keeps the text from being examined as an entry.
        if (i + 1 < lines->Count() && !isEntry(lines->Strings(i + 1)) &&
            lines->Strings(i + 1).trimmed().compare(QLatin1String("OK"), Qt::CaseInsensitive) !=
                0) {
            ++i;
            item->SetText(DecodeUcs2(lines->Strings(i).trimmed()));
        }
        const int count = m_smsList->Count();
        if (count >= 2) {
            TSMSItem *previous = m_smsList->Item(count - 2);
            // Neighbouring entries with the same state, phone, name and time are taken as parts of
            // one long message. The text is added to the earlier item and the new one is deleted,
            // so a third part meets the same item again. The joined item keeps the number of its
            // first part.
            if (previous->State() == item->State() && previous->Phone() == item->Phone() &&
                previous->Name() == item->Name() && previous->TimeStr() == item->TimeStr()) {
                previous->SetText(previous->Text() + item->Text());
                m_smsList->Delete(count - 1);
            }
        }
    }
}

bool TGRadio::DeleteAllSMS()
{
    // The 4 asks for all messages, whatever the index before it. The storage is selected first
    // because the command works on the current one.
    return SetPreferredStorage(m_storage) && Command(QStringLiteral("+CMGD=0,4"));
}

bool TGRadio::DeleteSMS(int n)
{
    // Message numbers count within a storage, so the same storage as in ReadSMS is selected first;
    // the 0 limits the command to this one number.
    return SetPreferredStorage(m_storage) &&
           Command(QStringLiteral("+CMGD=") + QString::number(n) + QStringLiteral(",0"));
}

QString TGRadio::ExecUSSD(const QString &code)
{
    if (code.isEmpty()) {
        SetErrorText(QStringLiteral("N/A"));
        return QStringLiteral("N/A");
    }
    // m_ussdHex holds the form the modem is thought to accept, plain or encoded. It can change
    // once, after the first refusal.
    const QString sent = m_ussdHex ? Encode7Bit(code) : code;
    // When the +CUSD line is not yet there, the second wait adds to the same lines. The OK is
    // already among them, so the next portion ends it.
    const bool ok = Command(QStringLiteral("+CUSD=1,\"") + sent + QStringLiteral("\",15"));
    // The answer may come with the OK or after it.
    if (ok && (!CommandResult(QStringLiteral("+CUSD")).isEmpty() || WaitResponse())) {
        m_ussdDecided = true;
        QString text = CommandResult(QStringLiteral("+CUSD"));
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        const QStringList pieces = SplitModemFields(text);
        if (pieces.size() < 2) return QString();
        // The answer has the form 0,"text",15, so the text is the second field; fewer than two
        // fields give an empty answer.
        const QString piece = Unquote(pieces.at(1));
        QString answer = CodePageDecode(CodePageEncode(DecodeUcs2(piece)));
        // An answer of nothing but question marks after the trip through the code page is taken as
        // wrongly decoded, and the field is read as 7-bit text instead.
        if (!answer.isEmpty() && answer.count(QLatin1Char('?')) == answer.size())
            answer = Decode7Bit(piece);
        // The prefix is 7 characters long: "MSISDN: 123" becomes "123".
        if (answer.startsWith(QLatin1String("MSISDN:"))) answer = answer.mid(7).trimmed();
        return answer;
    }
    if ((m_errorFlag || HasError()) && !m_ussdDecided) {
        // Set before the nested call, so a second refusal cannot start a third try. A timeout
        // without an error line does not come here.
        m_ussdDecided = true;
        m_ussdHex = !m_ussdHex;
        return ExecUSSD(code);
    }
    // A failure also returns text, so callers tell it from an answer by ErrorText, which a
    // successful command leaves empty.
    return ErrorText();
}

int TGRadio::SignalValue(int index)
{
    // Each call asks the modem anew. With "+CSQ: 17,99" index 0 gives 17 and index 1 gives 99; a
    // refused command, a missing field or a value that is no number gives -1.
    if (!Command(QStringLiteral("+CSQ"))) return -1;
    const QStringList pieces = CommandResult(QStringLiteral("+CSQ")).split(QLatin1Char(','));
    if (index < 0 || index >= pieces.size()) return -1;
    bool ok = false;
    const int value = pieces.at(index).trimmed().toInt(&ok);
    return ok ? value : -1;
}

QString TGRadio::Balance()
{
    // Without a code the result is "?" and nothing is sent.
    return m_moneyUSSD.isEmpty() ? QStringLiteral("?") : ExecUSSD(m_moneyUSSD);
}

bool TGRadio::EvalScriptVerb(const QString &name, const QList<Variant> &args, Variant &result)
{
    // Verbs match in any case, and a missing argument reads as empty text. An unknown verb sets an
    // empty result, and the method still returns true.
    const auto is = [&name](const char *verb) {
        return name.compare(QLatin1String(verb), Qt::CaseInsensitive) == 0;
    };
    const auto text = [&args](int i) { return i < args.size() ? VarToStr(args.at(i)) : QString(); };
    if (is("open")) {
        result = Variant(Open());
    } else if (is("send")) {
        result = Variant(SendSMS());
    } else if (is("close")) {
        result = Variant(Close());
    } else if (is("readsms")) {
        // Scripts read in text mode, where the state comes as words that Incoming and IsSent can
        // match.
        result = Variant(ReadSMS(false));
    } else if (is("deleteallsms")) {
        result = Variant(DeleteAllSMS());
    } else if (is("execussd")) {
        result = Variant(ExecUSSD(text(0)));
    } else if (is("execcommand")) {
        result = Variant(Command(text(0)));
    } else if (is("deletesms")) {
        result = Variant(DeleteSMS(text(0).trimmed().toInt()));
    } else if (is("execscript")) {
        TStringList lines;
        lines.SetText(text(0));
        result = Variant(ExecScript(&lines));
    } else if (is("commandresult")) {
        result = Variant(CommandResult(text(0)));
    } else if (is("ber")) {
        result = Variant(Ber());
    } else if (is("rssi")) {
        result = Variant(Rssi());
    } else if (is("balance")) {
        result = Variant(Balance());
    } else {
        result = Variant();
    }
    return true;
}

void RegisterModemClasses()
{
    RegisterSMSClasses();
    TSMSItem::StaticClassInfo();
    TSMSList::StaticClassInfo();
    RegisterClasses({TGRadio::StaticClassInfo()});
}
