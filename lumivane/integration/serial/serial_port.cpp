/*
 * Runs a serial line through QSerialPort, applying the published settings and an optional settings
 * file, and hands arriving bytes to the owner's handlers as decoded text. In async mode
 * OnReadyRead feeds AssembleLines, which cuts the stream at the terminator made by SetLineEnd;
 * m_pending then tells Read, through InQueue, how much may be taken, and DoReceiveData passes the
 * text on. Without async nothing is pushed, so the caller polls. TFlowCtrl packs its settings into
 * one flag word, which ApplyFlowControl translates for the terminal. Open and Close are counted,
 * so they must be paired.
 */
#include "lumivane/integration/serial/serial_port.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/serial_paths.h"
#include "lumivane/foundation/string_files.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTimer>

#include <cstring>

#include <termios.h>

LV_DEFINE_ENUM(TStopBits, sbOne, sbOne_5, sbTwo);
LV_DEFINE_ENUM(TParity, ptNone, ptOdd, ptEven, ptMark, ptSpace);
LV_DEFINE_ENUM(TDtrControl, dtrDisable, dtrEnable, dtrHandshake);
// The order matters: SetRxRtsControl uses the numeric value as an index into its table of bits.
LV_DEFINE_ENUM(TRtsControl, rtsDisable, rtsEnable, rtsHandshake, rtsToggle);

namespace {

// What a settings file (PropURL) may set: the line, flow control, buffers, time-outs and the
// line end, never the scripts or the events of the component.
const QStringList kSettingNames = {
    QStringLiteral("Baudrate"), QStringLiteral("ByteSize"), QStringLiteral("Parity"),
    QStringLiteral("StopBits"), QStringLiteral("FlowCtrl"), QStringLiteral("TxBuffer"),
    QStringLiteral("RxBuffer"), QStringLiteral("Timeout"),  QStringLiteral("LineEnd"),
};

// Judges only the part before the equals sign. "Baudrate=115200" and "Timeout.Response=5000" pass;
// "Timeout=5000" fails because a nested object needs a member, and "Parity.X=1" fails because a
// plain value has none. The member after the dot is not checked here.
bool IsSettingLine(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    // Refuses both a missing equals sign (-1) and one in first place (0), which leaves no name.
    if (eq < 1) return false;
    const QStringList path = line.left(eq).trimmed().split(QLatin1Char('.'));
    if (path.isEmpty() || path.size() > 2) return false;
    const QString &head = path.first();
    const bool nested = head.compare(QLatin1String("FlowCtrl"), Qt::CaseInsensitive) == 0 ||
                        head.compare(QLatin1String("Timeout"), Qt::CaseInsensitive) == 0;
    if (path.size() == 2 && !nested) return false;
    if (path.size() == 1 && nested) return false;
    return kSettingNames.contains(head, Qt::CaseInsensitive);
}

QSerialPort::Parity QtParity(TParity parity)
{
    switch (parity) {
        case ptOdd:
            return QSerialPort::OddParity;
        case ptEven:
            return QSerialPort::EvenParity;
        case ptMark:
            return QSerialPort::MarkParity;
        case ptSpace:
            return QSerialPort::SpaceParity;
        default:
            return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits QtStopBits(TStopBits bits)
{
    switch (bits) {
        case sbOne_5:
            return QSerialPort::OneAndHalfStop;
        case sbTwo:
            return QSerialPort::TwoStop;
        default:
            return QSerialPort::OneStop;
    }
}

// Any size other than 5, 6 or 7 becomes eight bits, so an odd ByteSize never stops the port from
// being configured.
QSerialPort::DataBits QtDataBits(int bits)
{
    switch (bits) {
        case 5:
            return QSerialPort::Data5;
        case 6:
            return QSerialPort::Data6;
        case 7:
            return QSerialPort::Data7;
        default:
            return QSerialPort::Data8;
    }
}

} // namespace

// ---- TFlowCtrl ----------------------------------------------------------------------------------

LV_PUBLISHED(TFlowCtrl, TPersistent)
{
    c.Prop("RxDtrControl", &Self::RxDtrControl, &Self::SetRxDtrControl).Default(dtrEnable);
    c.Prop("RxRtsControl", &Self::RxRtsControl, &Self::SetRxRtsControl).Default(rtsEnable);
    c.Prop("XonXoff", &Self::XonXoff, &Self::SetXonXoff).Default(false);
    c.Prop("TxCtsFlow", &Self::TxCtsFlow, &Self::SetTxCtsFlow).Default(false);
    c.Prop("TxDsrFlow", &Self::TxDsrFlow, &Self::SetTxDsrFlow).Default(false);
    c.Prop("RxDsrSensivity", &Self::RxDsrSensivity, &Self::SetRxDsrSensivity).Default(false);
    c.Prop("TxContinueXoff", &Self::TxContinueXoff, &Self::SetTxContinueXoff).Default(false);
}

// Replaces only the bits under mask, so a caller must keep its bits inside its own mask or it
// would disturb another setting. With flags 0x1011, mask 0x30 and bits 0x20 the result is 0x1021.
// Bit 0x1 is set whatever the caller passes. An attached port is updated at once.
void TFlowCtrl::SetBits(quint32 mask, quint32 bits)
{
    m_flags = ((m_flags & ~mask) | bits) | 0x1;
    if (m_port) m_port->ApplyFlowControl();
}

void TFlowCtrl::SetRxDtrControl(TDtrControl value)
{
    if (m_rxDtr == value) return;
    m_rxDtr = value;
    // ApplyFlowControl tests these same values, 0x10 for enabled and 0x20 for handshake, so the
    // two places must change together.
    SetBits(0x30, value == dtrEnable ? 0x10 : value == dtrHandshake ? 0x20 : 0);
}

void TFlowCtrl::SetRxRtsControl(TRtsControl value)
{
    if (m_rxRts == value) return;
    m_rxRts = value;
    // Indexed by the enumeration: rtsHandshake is 2 and gives 0x2000, the value ApplyFlowControl
    // takes as hardware flow control. The "& 3" keeps the index inside the four entries.
    static const quint32 bits[] = {0, 0x1000, 0x2000, 0x3000};
    SetBits(0x3000, bits[int(value) & 3]);
}

void TFlowCtrl::SetXonXoff(bool value)
{
    if (m_xonXoff == value) return;
    m_xonXoff = value;
    SetBits(0x300, value ? 0x300 : 0);
}

void TFlowCtrl::SetTxCtsFlow(bool value)
{
    if (m_txCts == value) return;
    m_txCts = value;
    SetBits(0x4, value ? 0x4 : 0);
}

void TFlowCtrl::SetTxDsrFlow(bool value)
{
    if (m_txDsr == value) return;
    m_txDsr = value;
    SetBits(0x8, value ? 0x8 : 0);
}

void TFlowCtrl::SetRxDsrSensivity(bool value)
{
    if (m_rxDsrSense == value) return;
    m_rxDsrSense = value;
    SetBits(0x40, value ? 0x40 : 0);
}

void TFlowCtrl::SetTxContinueXoff(bool value)
{
    if (m_txContinue == value) return;
    m_txContinue = value;
    SetBits(0x80, value ? 0x80 : 0);
}

// Goes through the setters instead of copying the flag word, so every value that differs reaches
// this object's own port. The link to the port is not copied.
void TFlowCtrl::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TFlowCtrl *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    SetRxDtrControl(other->m_rxDtr);
    SetRxRtsControl(other->m_rxRts);
    SetXonXoff(other->m_xonXoff);
    SetTxCtsFlow(other->m_txCts);
    SetTxDsrFlow(other->m_txDsr);
    SetRxDsrSensivity(other->m_rxDsrSense);
    SetTxContinueXoff(other->m_txContinue);
}

// ---- TPortTimeout -------------------------------------------------------------------------------

LV_PUBLISHED(TPortTimeout, TPersistent)
{
    c.Prop("ATCheck", &Self::ATCheck, &Self::SetATCheck).Default(3000);
    c.Prop("Response", &Self::Response, &Self::SetResponse).Default(30000);
    c.Prop("IOPending", &Self::IOPending, &Self::SetIOPending).Default(20000);
}

// Raises values that are too small instead of refusing them: 500 becomes 3000 for tiIOPending and
// 2000 for the other two.
void TPortTimeout::SetValue(TIndex index, quint32 value)
{
    const quint32 floor = index == tiIOPending ? 3000 : 2000;
    m_values[index] = value < floor ? floor : value;
}

void TPortTimeout::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TPortTimeout *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    for (int i = tiATCheck; i <= tiIOPending; ++i) SetValue(TIndex(i), other->m_values[i]);
}

// Lends the ATCheck time-out to Response, so code that waits by Response gives up sooner during a
// check. There is one saved slot: each call needs its EndATCheck before the next, or the borrowed
// value would be saved as the real one.
void TPortTimeout::BeginATCheck()
{
    m_savedResponse = m_values[tiResponse];
    m_values[tiResponse] = m_values[tiATCheck];
}

void TPortTimeout::EndATCheck()
{
    m_values[tiResponse] = m_savedResponse;
}

// ---- TSerialPort --------------------------------------------------------------------------------

LV_PUBLISHED(TSerialPort, TProtected)
{
    c.Prop("ErrorText", &Self::ErrorText, nullptr);
    c.Prop("PropURL", &Self::PropURL, &Self::SetPropURL);
    c.Prop("LineEnd", &Self::LineEnd, &Self::SetLineEnd);
    c.Prop("Timeout", &Self::Timeout, &Self::SetTimeout);
    c.Prop("Async", &Self::Async, &Self::SetAsync).Default(true);
    c.Prop("Port", &Self::PortNo, &Self::SetPortNo).Default(0).Stored(&Self::IsPortStored);
    c.Prop("ByteSize", &Self::ByteSize, &Self::SetByteSize).Default(8);
    c.Prop("Binary", &Self::Binary, &Self::SetBinary).Default(false);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(false);
    c.Prop("Active", &Self::Active, &Self::SetActive).Stored(false);
    c.Prop("InitScript", &Self::InitScript, &Self::SetInitScript);
    c.Prop("TxBuffer", &Self::TxBuffer, &Self::SetTxBuffer).Default(8192);
    c.Prop("Baudrate", &Self::Baudrate, &Self::SetBaudrate).Default(9600);
    c.Prop("FlowCtrl", &Self::FlowCtrl, &Self::SetFlowCtrl);
    c.Prop("LineMode", &Self::LineMode, &Self::SetLineMode).Default(true);
    c.Prop("Parity", &Self::Parity, &Self::SetParity).Default(ptNone);
    c.Prop("RxBuffer", &Self::RxBuffer, &Self::SetRxBuffer).Default(8192);
    c.Prop("StopBits", &Self::StopBits, &Self::SetStopBits).Default(sbOne);
}

// The flow control object gets this port so that its changes can reach ApplyFlowControl, which
// does nothing until the device is open. m_alive is shared with running receive calls, which keep
// their own copy to learn of the port's destruction.
TSerialPort::TSerialPort(TComponent *owner)
    : TProtected(owner), m_timeout(std::make_unique<TPortTimeout>()),
      m_flowCtrl(std::make_unique<TFlowCtrl>(this)), m_initScript(std::make_unique<TStringFile>()),
      m_alive(std::make_shared<bool>(true))
{}

TSerialPort::~TSerialPort()
{
    *m_alive = false;
    // Zeroed so that Close releases the device at once, however many opens are outstanding.
    m_useCount = 0;
    try {
        Close();
    } catch (...) {
        // Destructors never throw; the port is gone either way.
    }
    // Close normally takes the port off the list; this covers a Close that threw before getting
    // there, which would leave a dangling pointer in the list.
    if (m_listed) GetSerialPortList().Remove(this);
}

bool TSerialPort::IsPortStored() const
{
    return m_propURL.isEmpty();
}

bool TSerialPort::Active() const
{
    return m_port && m_port->isOpen();
}

// Setting true on an open port does not add to the use count, unlike a direct call of Open.
// Setting false gives back one use only, so the port stays open while others remain.
void TSerialPort::SetActive(bool value)
{
    if (value == Active()) return;
    if (value)
        Open();
    else
        Close();
}

QString TSerialPort::DevicePath() const
{
    // m_devicePath keeps its text after a failed open or a close, hence the test.
    return Active() ? m_devicePath : QString();
}

// Takes decimal byte values separated by "#" or ";": both "#13#10" and "13;10" give the two bytes
// CR LF. An empty text gives an empty terminator, and AssembleLines then passes on whatever has
// arrived.
void TSerialPort::SetLineEnd(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[#;]"));
    QByteArray terminator;
    for (const QString &piece : value.split(separators, Qt::SkipEmptyParts))
        terminator.append(char(StrToInt(piece.trimmed())));
    // Stored only after every piece is converted, so the text and the bytes change together.
    m_lineEnd = value;
    m_terminator = terminator;
}

void TSerialPort::SetTimeout(TPortTimeout *value)
{
    if (value) m_timeout->Assign(value);
}

void TSerialPort::SetFlowCtrl(TFlowCtrl *value)
{
    if (value) m_flowCtrl->Assign(value);
}

void TSerialPort::SetInitScript(TStringFile *value)
{
    if (value) m_initScript->Assign(value);
}

void TSerialPort::SetBaudrate(int value)
{
    if (m_baudrate == value) return;
    m_baudrate = value;
    // On a closed port the value is just kept; Configure applies it at the next Open.
    if (Active() && !InState(csDesigning)) m_port->setBaudRate(value);
}

void TSerialPort::SetParity(TParity value)
{
    if (m_parity == value) return;
    m_parity = value;
    if (Active() && !InState(csDesigning)) m_port->setParity(QtParity(value));
}

void TSerialPort::SetStopBits(TStopBits value)
{
    if (m_stopBits == value) return;
    m_stopBits = value;
    if (Active() && !InState(csDesigning)) m_port->setStopBits(QtStopBits(value));
}

void TSerialPort::SetRxBuffer(quint32 value)
{
    if (m_rxBuffer == value) return;
    m_rxBuffer = value;
    // The proportions of the constructor: XON at three quarters, XOFF at one half.
    m_xonLimit = value / 4 * 3;
    m_xoffLimit = value / 2;
}

void TSerialPort::SetLineMode(bool value)
{
    if (m_lineMode == value) return;
    // Bytes the line assembler holds back go out before reading turns to whole arrivals.
    if (!value && Active() && m_async && m_buffer.size() > m_readPos) {
        // m_lineMode is still true here, so Read takes the rest from m_buffer. Switching the mode
        // first would make it read from the port and strand these bytes.
        m_pending = m_buffer.size() - m_readPos;
        DoReceiveData();
    }
    m_lineMode = value;
    // From here on Read works on the port itself, so the count must be the port's own.
    if (!value && Active() && m_async) m_pending = m_port->bytesAvailable();
    if (!value && InQueue() > 0) DoReceiveData();
}

// ---- Open and close -----------------------------------------------------------------------------

QString TSerialPort::ResolveName(const QString &name) const
{
    // A name is resolved by the owning data bus when there is one with a URL; without it, or when
    // the bus gives an empty answer, the name is used unchanged.
    if (auto *bus = dynamic_cast<TDatabus *>(Owner()); bus && bus->URL()) {
        const QString resolved = bus->URL()->ResolveFileName(name);
        if (!resolved.isEmpty()) return resolved;
    }
    return name;
}

// Runs at each Open that finds the port closed, so edits to the files take effect on reopening.
// Files that do not exist are skipped without an error, and the current values stay.
void TSerialPort::LoadSettings()
{
    if (!m_propURL.isEmpty()) {
        const QString file = ResolveName(m_propURL);
        if (QFileInfo(file).isFile()) {
            TStringList lines;
            lines.LoadFromFile(file);
            TStringList settings;
            for (int i = 0; i < lines.Count(); ++i) {
                const QString line = lines.Strings(i).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
                if (IsSettingLine(line)) settings.Add(line);
            }
            // Runs before the device is opened, so the setters only store their values and
            // Configure applies them together.
            if (settings.Count() > 0) ApplyPathValues(this, &settings);
        }
    }
    if (!m_initScript->URL().isEmpty()) {
        const QString file = ResolveName(m_initScript->URL());
        if (QFileInfo(file).isFile()) m_initScript->Text()->LoadFromFile(file);
    }
}

// Counts the use before anything else: two calls on an open port need two calls of Close. When
// opening fails, OpenError throws, or in silent mode returns and the result is false.
bool TSerialPort::Open()
{
    ++m_useCount;
    if (Active()) return true;
    LoadSettings();
    if (m_portNo == 0 || m_portNo > MaxSerialPort()) {
        OpenError(QStringLiteral("A call to an OS function failed"));
        return Active();
    }
    auto port = std::make_unique<QSerialPort>();
    m_devicePath = SerialPortPath(m_portNo);
    port->setPortName(m_devicePath);
    if (!port->open(QIODevice::ReadWrite)) {
        OpenError(QStringLiteral("System Error.  Code: %1.\r\n%2")
                      .arg(int(port->error()))
                      .arg(port->errorString()));
        return Active();
    }
    // The member is set only after a successful open, so a failure leaves Active() false and the
    // local object frees itself.
    m_port = std::move(port);
    ResetBuffer();
    Configure();
    if (m_async) {
        // The port is both sender and context, so the connection ends with it.
        QObject::connect(m_port.get(), &QSerialPort::readyRead, m_port.get(),
                         [this] { OnReadyRead(); });
        QObject::connect(m_port.get(), &QSerialPort::bytesWritten, m_port.get(),
                         [this](qint64) { OnBytesWritten(); });
        GetSerialPortList().Add(this);
        m_listed = true;
    }
    // Comes last, when the line is configured, the buffer is empty and the async handlers are
    // connected, so an override can already talk to the device.
    AfterOpen();
    return Active();
}

void TSerialPort::OpenError(const QString &systemText)
{
    // A number outside the ports has no device path: the text names the port.
    const bool known = m_portNo >= 1 && m_portNo <= MaxSerialPort();
    const QString name = known ? SerialPortPath(m_portNo) : QStringLiteral("COM%1").arg(m_portNo);
    RaiseError(QStringLiteral("Cannot open port \"") + name + QStringLiteral("\":\r\n") +
               systemText);
}

void TSerialPort::Configure()
{
    m_port->setBaudRate(m_baudrate);
    m_port->setDataBits(QtDataBits(m_byteSize));
    m_port->setParity(QtParity(m_parity));
    m_port->setStopBits(QtStopBits(m_stopBits));
    ApplyFlowControl();
}

// Reads the flag word of TFlowCtrl and changes only the flow control part of the terminal's
// settings. CTS on output or RTS handshake (0x2000) turns on the one hardware switch, CRTSCTS;
// either bit of 0x300 turns on XON/XOFF in both directions.
void TSerialPort::ApplyFlowControl()
{
    if (!Active()) return;
    const quint32 flags = m_flowCtrl->Flags();
    const bool hardware = (flags & 0x4) != 0 || (flags & 0x3000) == 0x2000;
    const bool software = (flags & 0x300) != 0;
    // The two can stand together in the terminal's settings, which Qt's one choice cannot say.
    struct termios tio {};
    const int fd = int(m_port->handle());
    if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
        if (hardware)
            tio.c_cflag |= CRTSCTS;
        else
            tio.c_cflag &= ~tcflag_t(CRTSCTS);
        if (software)
            tio.c_iflag |= IXON | IXOFF;
        else
            tio.c_iflag &= ~tcflag_t(IXON | IXOFF);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // The lines of a device without modem control (a pseudo-terminal) stay as they are.
    if ((flags & 0x30) != 0x20) m_port->setDataTerminalReady((flags & 0x30) == 0x10);
    // With hardware flow control the driver works RTS itself, so it is set by hand only without
    // it.
    if (!hardware) m_port->setRequestToSend((flags & 0x3000) == 0x1000);
    // Setting DTR or RTS can fail on a device without these lines; the error is dropped so that it
    // does not look like a later failure.
    m_port->clearError();
}

// Gives back one use and releases the device when none is left, dropping unsent output and unread
// input. The result is false while other users still hold the port.
bool TSerialPort::Close()
{
    if (Active()) {
        if (m_useCount > 0) --m_useCount;
        if (m_useCount == 0) {
            Purge();
            if (m_listed) {
                GetSerialPortList().Remove(this);
                m_listed = false;
            }
            // A receiver may close the port from inside the port's own signal: the object goes
            // when the event loop is back.
            QSerialPort *port = m_port.release();
            // The object lives on until the event loop deletes it, and its handlers hold this
            // TSerialPort, which may be gone by then.
            QObject::disconnect(port, nullptr, nullptr, nullptr);
            port->close();
            port->deleteLater();
            ResetBuffer();
        }
    } else {
        // Open counts before it tries, so this clears the uses left by failed attempts.
        m_useCount = 0;
    }
    return !Active();
}

// ---- Input and output ---------------------------------------------------------------------------

qint64 TSerialPort::InQueue() const
{
    if (!Active()) return 0;
    // In async mode this is the amount released to the receiver, such as one finished line, and
    // not all that has arrived.
    if (m_async) return m_pending;
    return m_port->bytesAvailable();
}

// Never gives more than InQueue reports, so a large buffer still gets one line at a time. In async
// line mode the bytes come from m_buffer, because AssembleLines has already emptied the port.
qint64 TSerialPort::Read(char *buffer, qint64 count)
{
    if (count <= 0) return 0;
    count = std::min(count, InQueue());
    if (count <= 0) return 0;
    if (m_async && m_lineMode) {
        std::memcpy(buffer, m_buffer.constData() + m_readPos, size_t(count));
        m_readPos += count;
        // Once all is taken the buffer starts afresh; until then read bytes stay in it and
        // m_readPos steps over them.
        if (m_readPos >= m_buffer.size()) ResetBuffer();
        m_pending -= count;
        return count;
    }
    const qint64 got = m_port->read(buffer, count);
    if (m_async) m_pending = std::max<qint64>(0, m_pending - std::max<qint64>(0, got));
    return std::max<qint64>(0, got);
}

// Returns the number of bytes Qt accepted. If some are still unsent after the flush, it waits in a
// local event loop, so other handlers may run before it returns.
qint64 TSerialPort::Write(const char *buffer, qint64 count)
{
    if (!Active()) {
        RaiseError(QStringLiteral("Port not open"));
        return 0;
    }
    if (count <= 0) return 0;
    const qint64 written = m_port->write(buffer, count);
    m_port->flush();
    if (m_port->bytesToWrite() > 0) {
        // Let the event loop drain the output for up to IOPending ms.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(m_port.get(), &QSerialPort::bytesWritten, &loop, [&] {
            if (m_port->bytesToWrite() == 0) loop.quit();
        });
        QObject::connect(m_port.get(), &QSerialPort::aboutToClose, &loop, &QEventLoop::quit);
        timer.start(int(m_timeout->IOPending()));
        loop.exec();
        // The port may have been closed while the loop ran, so m_port must not be touched before
        // this test. On a time-out the unsent rest is discarded, so it cannot go out ahead of the
        // next command.
        if (Active() && m_port->bytesToWrite() > 0) {
            m_port->clear(QSerialPort::Output);
            RaiseError(QStringLiteral("Timeout"));
        }
    }
    return std::max<qint64>(0, written);
}

void TSerialPort::SendText(const QString &text)
{
    if (m_readOnly) return;
    const QByteArray bytes = CodePageEncode(text);
    Write(bytes.constData(), bytes.size());
}

void TSerialPort::Purge()
{
    if (!Active()) return;
    m_port->clear(QSerialPort::AllDirections);
    m_port->readAll();
    m_pending = 0;
    ResetBuffer();
}

// Takes everything InQueue reports and leaves the decoded text in m_data, which is empty when
// nothing waits. Unless m_binary is set, "\r\nOK\r\n" becomes "OK", and a line holding just the
// terminator becomes an empty text.
void TSerialPort::ReadData()
{
    m_data.clear();
    if (!Active()) return;
    const qint64 count = InQueue();
    if (count <= 0) return;
    QByteArray bytes(count, '\0');
    bytes.truncate(Read(bytes.data(), count));
    QString text = CodePageDecode(bytes);
    if (!m_binary) {
        // Blanks and control characters go from both ends.
        qsizetype from = 0;
        qsizetype to = text.size();
        while (from < to && text.at(from).unicode() <= 32) ++from;
        while (to > from && text.at(to - 1).unicode() <= 32) --to;
        text = text.mid(from, to - from);
    }
    m_data = text;
}

// In silent mode this returns, so each caller must go on to leave its method in good order.
void TSerialPort::RaiseError(const QString &text)
{
    m_errorText = text;
    if (!m_silent) throw ESerialPortError(text);
}

// Reads first, so the bytes leave the queue even when no handler is set; both handlers then find
// the same text in m_data.
void TSerialPort::DoReceiveData()
{
    ReadData();
    const std::shared_ptr<bool> alive = m_alive;
    // A receiver's failure must not stop the port from reading the next data: both the owner's
    // handler and the port list's hand-over swallow what they raise.
    try {
        if (OnReceiveData) OnReceiveData(this);
    } catch (...) {}
    // The first handler may have destroyed this object; the local copy of the flag outlives it,
    // while any member would not.
    if (!*alive) return;
    try {
        if (OnReceiveText) OnReceiveText(this, m_data);
    } catch (...) {}
}

// Returns at the next arrival or after ms milliseconds without saying which, so the caller must
// look for itself. Data that is already waiting does not end the wait; test for it beforehand.
void TSerialPort::WaitForInput(int ms)
{
    if (!Active()) return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_port.get(), &QSerialPort::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(m_port.get(), &QSerialPort::aboutToClose, &loop, &QEventLoop::quit);
    timer.start(std::max(0, ms));
    loop.exec();
}

// ---- The reader ---------------------------------------------------------------------------------

void TSerialPort::ResetBuffer()
{
    m_buffer.clear();
    m_readPos = 0;
    m_scanPos = 0;
}

void TSerialPort::OnReadyRead()
{
    try {
        if (!Active()) return;
        if (m_lineMode) {
            AssembleLines();
        } else {
            m_pending = m_port->bytesAvailable();
            if (m_pending > 0) DoReceiveData();
        }
    } catch (const Exception &e) {
        // The notifier has no caller to tell: the error stays in ErrorText.
        m_errorText = e.Message();
    }
}

void TSerialPort::OnBytesWritten()
{
    // Reports only when the output has drained completely, so a block sent in several pieces gives
    // one event at its end.
    if (Active() && m_port->bytesToWrite() == 0 && OnDataSent) {
        try {
            OnDataSent(this);
        } catch (...) {
            // As with received data: the owner's handler must not stop the port.
        }
    }
}

// Scans on from m_scanPos, so bytes already checked are not compared again. With CR LF as
// terminator, "OK\r\nA" releases four bytes, m_readPos moves to 4, and "A" waits for the rest of
// its line.
void TSerialPort::AssembleLines()
{
    m_buffer.append(m_port->readAll());
    if (m_terminator.isEmpty()) {
        m_pending = m_buffer.size() - m_readPos;
        if (m_pending > 0) DoReceiveData();
        return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    int matched = 0;
    while (m_scanPos < m_buffer.size()) {
        if (m_buffer.at(m_scanPos) == m_terminator.at(matched)) {
            ++m_scanPos;
            if (++matched < m_terminator.size()) continue;
            matched = 0;
            // The terminator counts as part of the line; ReadData trims it off when m_binary is
            // not set.
            m_pending = m_scanPos - m_readPos;
            DoReceiveData();
            // The flag comes first: after destruction even Active() would read freed memory. A
            // closed port has no buffer left to scan.
            if (!*alive || !Active()) return;
            if (m_readPos >= m_buffer.size()) break;
        } else if (matched > 0) {
            // The byte that broke the match may itself start the terminator.
            matched = 0;
        } else {
            ++m_scanPos;
        }
    }
    // A terminator cut by the end of the data is scanned again with the next bytes.
    m_scanPos -= matched;
}

// ---- Registration -------------------------------------------------------------------------------

void RegisterSerialPortClasses()
{
    // Comes first because InitScript is a TStringFile. The two option classes are asked for their
    // class information only; TSerialPort alone is passed to RegisterClasses.
    RegisterStringFileClasses();
    TFlowCtrl::StaticClassInfo();
    TPortTimeout::StaticClassInfo();
    RegisterClasses({TSerialPort::StaticClassInfo()});
}
