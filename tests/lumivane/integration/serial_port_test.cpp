/*
 * Drives a serial port against a pseudo-terminal: the port opens the slave side through a path
 * registered for its number, and the tests send and read bytes on the master side. The settings
 * tests need no device and look only at values and their derived forms. In the others a received
 * line goes from the terminal through the port to a handler that collects it, and the tests run
 * the event loop while they wait for it. The path table and the port list are shared by the whole
 * process, so each test has to leave them as it found them. The last test lets a bus make the port
 * itself and deliver the line to a spy task.
 */
#include "lumivane/integration/serial/serial_port.h"

#include "pty_pair.h"

#include "lumivane/foundation/serial_paths.h"
#include "lumivane/foundation/string_files.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/exceptions.h"
#include "tests/platform/rtl/qt_print.h"
#include "tests/lumivane/model/scripted_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPort = 7;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so no test works on a
        // terminal that is not there.
        ASSERT_TRUE(pty.IsOpen());
        // The path must be registered before any Open, which looks the number up. The port is left
        // closed so that a test can still change its settings first.
        SetSerialPortPath(kPort, pty.SlavePath);
        port = std::make_unique<TSerialPort>(nullptr);
        port->SetPort(kPort);
        port->OnReceiveData = [this](TObject *) { lines.append(port->Data()); };
    }
    void TearDown() override
    {
        // The port goes first: its handler writes into this fixture's lines, and it may still be
        // open on the path that is cleared next.
        port.reset();
        ClearSerialPortPaths();
    }
    bool WaitLines(int count)
    {
        // False after the default five seconds. More lines than asked for also pass, so tests that
        // care compare the whole list afterwards.
        return ProcessEventsUntil([&] { return lines.size() >= count; });
    }

    TPtyPair pty;
    std::unique_ptr<TSerialPort> port;
    QStringList lines;
};

} // namespace

TEST(SerialPortSettings, Defaults)
{
    TSerialPort port(nullptr);
    EXPECT_EQ(port.Baudrate(), 9600);
    EXPECT_EQ(port.LineEnd(), QStringLiteral("#13#10"));
    EXPECT_EQ(port.Terminator(), QByteArray("\r\n"));
    EXPECT_TRUE(port.Async());
    EXPECT_TRUE(port.LineMode());
    EXPECT_TRUE(port.ReadOnly());
    EXPECT_FALSE(port.Binary());
    EXPECT_FALSE(port.Silent());
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(port.Port(), 0);
    EXPECT_EQ(port.ByteSize(), 8);
    EXPECT_EQ(port.Parity(), ptNone);
    EXPECT_EQ(port.StopBits(), sbOne);
    EXPECT_EQ(port.TxBuffer(), 8192u);
    EXPECT_EQ(port.RxBuffer(), 8192u);
    // The limits are shares of the receive buffer: three quarters of 8192 is 6144 and half is
    // 4096.
    EXPECT_EQ(port.XonLimit(), 6144u);
    EXPECT_EQ(port.XoffLimit(), 4096u);
    EXPECT_EQ(port.FlowCtrl()->Flags(), 0x1011u);
    EXPECT_EQ(port.Timeout()->ATCheck(), 3000u);
    EXPECT_EQ(port.Timeout()->Response(), 30000u);
    EXPECT_EQ(port.Timeout()->IOPending(), 20000u);
}

TEST(SerialPortSettings, RxBufferKeepsTheProportions)
{
    TSerialPort port(nullptr);
    // The same shares apply to the new size: 3000 and 2000 of 4000.
    port.SetRxBuffer(4000);
    EXPECT_EQ(port.XonLimit(), 3000u);
    EXPECT_EQ(port.XoffLimit(), 2000u);
}

TEST(SerialPortSettings, FlagWordFollowsEachSetter)
{
    struct Case {
        const char *name;
        std::function<void(TFlowCtrl &)> set;
        quint32 flags;
    };
    // Each expected word is the default 0x1011 with one change. DTR takes the bits 0x30 (off 0, on
    // 0x10, handshake 0x20) and RTS the bits 0x3000 (off 0, on 0x1000, handshake 0x2000, toggle
    // 0x3000); the others add their own bits, so CTS gives 0x1011 + 0x4 = 0x1015.
    const std::vector<Case> cases = {
        {"cts", [](TFlowCtrl &f) { f.SetTxCtsFlow(true); }, 0x1015},
        {"dsr", [](TFlowCtrl &f) { f.SetTxDsrFlow(true); }, 0x1019},
        {"dtr off", [](TFlowCtrl &f) { f.SetRxDtrControl(dtrDisable); }, 0x1001},
        {"dtr handshake", [](TFlowCtrl &f) { f.SetRxDtrControl(dtrHandshake); }, 0x1021},
        {"dsr sense", [](TFlowCtrl &f) { f.SetRxDsrSensivity(true); }, 0x1051},
        {"continue", [](TFlowCtrl &f) { f.SetTxContinueXoff(true); }, 0x1091},
        {"xon", [](TFlowCtrl &f) { f.SetXonXoff(true); }, 0x1311},
        {"rts off", [](TFlowCtrl &f) { f.SetRxRtsControl(rtsDisable); }, 0x0011},
        {"rts handshake", [](TFlowCtrl &f) { f.SetRxRtsControl(rtsHandshake); }, 0x2011},
        {"rts toggle", [](TFlowCtrl &f) { f.SetRxRtsControl(rtsToggle); }, 0x3011},
        {"xon and back",
         [](TFlowCtrl &f) {
             // Switching off must clear both bits of 0x300 and leave the rest of the word alone.
             f.SetXonXoff(true);
             f.SetXonXoff(false);
         },
         0x1011},
    };
    for (const Case &each : cases) {
        // A fresh port for each case keeps the bits of one from leaking into the next.
        TSerialPort port(nullptr);
        each.set(*port.FlowCtrl());
        EXPECT_EQ(port.FlowCtrl()->Flags(), each.flags) << each.name;
    }
}

TEST(SerialPortSettings, TimeoutFloors)
{
    TPortTimeout timeout;
    // Too small a value is raised to the floor instead of refused: 2000 for Response and ATCheck,
    // 3000 for IOPending. A value on the floor stays, and 1999 becomes 2000.
    timeout.SetResponse(100);
    timeout.SetIOPending(100);
    timeout.SetATCheck(2500);
    EXPECT_EQ(timeout.Response(), 2000u);
    EXPECT_EQ(timeout.IOPending(), 3000u);
    EXPECT_EQ(timeout.ATCheck(), 2500u);
    timeout.SetIOPending(3000);
    timeout.SetATCheck(1999);
    EXPECT_EQ(timeout.IOPending(), 3000u);
    EXPECT_EQ(timeout.ATCheck(), 2000u);

    TPortTimeout copy;
    copy.Assign(&timeout);
    EXPECT_EQ(copy.ATCheck(), 2000u);
    EXPECT_EQ(copy.Response(), 2000u);

    timeout.SetResponse(40000);
    // During an AT check Response answers with the shorter check time, here 2000, and EndATCheck
    // brings back the 40000. A Begin without its End would leave the short time in force.
    timeout.BeginATCheck();
    EXPECT_EQ(timeout.Response(), 2000u);
    timeout.EndATCheck();
    EXPECT_EQ(timeout.Response(), 40000u);
}

TEST(SerialPortSettings, LineEndForms)
{
    TSerialPort port(nullptr);
    // The text is a list of decimal character codes parted by '#' or ';'. Empty pieces between
    // separators are skipped, so "##13;;" is a single CR.
    const QList<QPair<QString, QByteArray>> cases = {
        {QStringLiteral("13;10"), QByteArray("\r\n")},
        {QStringLiteral("#13#10"), QByteArray("\r\n")},
        {QStringLiteral("#10"), QByteArray("\n")},
        {QStringLiteral("##13;;"), QByteArray("\r")},
    };
    for (const auto &each : cases) {
        port.SetLineEnd(each.first);
        EXPECT_EQ(port.Terminator(), each.second) << each.first.toStdString();
    }
    port.SetLineEnd(QStringLiteral("#13#10"));
    // The whole text has to be converted before anything is stored, or a bad code would leave the
    // port with half a terminator.
    EXPECT_THROW(port.SetLineEnd(QStringLiteral("#x")), EConvertError);
    EXPECT_EQ(port.Terminator(), QByteArray("\r\n")) << "a failed assignment changes nothing";
}

TEST_F(SerialPortTest, OpensAndClosesCounted)
{
    EXPECT_TRUE(port->Open());
    EXPECT_EQ(port->DevicePath(), pty.SlavePath);
    EXPECT_EQ(GetSerialPortList().Find(kPort), port.get()) << "an Async port joins the list";
    // Each Open adds a use and needs its own Close. Close answers whether the port is closed now:
    // false with one use left, true at zero, and again true on a port already closed, where the
    // count stays at 0 instead of going negative.
    EXPECT_TRUE(port->Open());
    EXPECT_FALSE(port->Close()) << "still open once";
    EXPECT_TRUE(port->Active());
    EXPECT_TRUE(port->Close());
    EXPECT_FALSE(port->Active());
    EXPECT_EQ(GetSerialPortList().Find(kPort), nullptr);
    EXPECT_TRUE(port->Close());
    EXPECT_EQ(port->UseCount(), 0);
    port->SetActive(true);
    EXPECT_TRUE(port->Active());
    port->SetActive(false);
    EXPECT_FALSE(port->Active());
}

TEST_F(SerialPortTest, FlowControlReachesTheTerminal)
{
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(pty.Settings().c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(pty.Settings().c_cflag & CRTSCTS, 0u);
    // The port is already open, so the setter has to pass the change on to the device itself; no
    // reopening follows.
    port->FlowCtrl()->SetXonXoff(true);
    EXPECT_EQ(pty.Settings().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    port->FlowCtrl()->SetTxCtsFlow(true);
    EXPECT_EQ(pty.Settings().c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    port->FlowCtrl()->SetXonXoff(false);
    // The terminal has a single flag for hardware flow control, set by CTS flow as well as by RTS
    // handshake. CTS goes off first so that the next check can only be met by the handshake.
    port->FlowCtrl()->SetTxCtsFlow(false);
    port->FlowCtrl()->SetRxRtsControl(rtsHandshake);
    EXPECT_EQ(pty.Settings().c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(pty.Settings().c_cflag & CRTSCTS, tcflag_t(CRTSCTS)) << "RTS handshake";
}

TEST_F(SerialPortTest, LineSettingsApplyAtOnceToAnOpenPort)
{
    ASSERT_TRUE(port->Open());
    // Taken before the setters run, this shows that the default of 9600 was really applied by
    // Open.
    const struct termios before = pty.Settings();
    EXPECT_EQ(::cfgetospeed(&before), speed_t(B9600));
    port->SetBaudrate(19200);
    port->SetStopBits(sbTwo);
    // (A pseudo-terminal keeps eight bits without parity whatever it is told.)
    const struct termios now = pty.Settings();
    EXPECT_EQ(::cfgetospeed(&now), speed_t(B19200));
    EXPECT_EQ(now.c_cflag & CSTOPB, tcflag_t(CSTOPB));
}

TEST_F(SerialPortTest, OpenErrors)
{
    TSerialPort none(nullptr);
    // A silent port reports a failed Open by returning false and keeps the message in ErrorText;
    // the port without Silent below throws.
    none.SetSilent(true);
    EXPECT_FALSE(none.Open());
    EXPECT_FALSE(none.Active());
    EXPECT_EQ(none.ErrorText(),
              QStringLiteral("Cannot open port \"COM0\":\r\nA call to an OS function failed"));

    SetSerialPortPath(8, QStringLiteral("/dev/lumivane-no-such-port"));
    TSerialPort missing(nullptr);
    missing.SetPort(8);
    // The message is caught to compare its beginning only, since the system's error code follows
    // it.
    try {
        missing.Open();
        ADD_FAILURE() << "no error";
    } catch (const ESerialPortError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral(
            "Cannot open port \"/dev/lumivane-no-such-port\":\r\nSystem Error.  Code: ")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(missing.ErrorText().left(16), QStringLiteral("Cannot open port"));
    // Writing to a closed port throws as well, and its message replaces the one left by the failed
    // Open.
    EXPECT_THROW(missing.Write("x", 1), ESerialPortError);
    EXPECT_EQ(missing.ErrorText(), QStringLiteral("Port not open"));
}

TEST_F(SerialPortTest, ReadOnlySendsNothing)
{
    ASSERT_TRUE(port->Open());
    // A new port is read-only, and sending on it is dropped without an error.
    port->SendText(QStringLiteral("AT\r"));
    EXPECT_EQ(pty.Received(100), QByteArray());
    port->SetReadOnly(false);
    port->SendText(QStringLiteral("AT\r"));
    // Exactly one "AT\r" also shows that the earlier text was discarded, not held back until
    // writing was allowed.
    EXPECT_EQ(pty.Received(1000), QByteArray("AT\r"));
}

TEST_F(SerialPortTest, LinesSplitAcrossReads)
{
    ASSERT_TRUE(port->Open());
    pty.Send("ab\r");
    // The condition is never true, so this simply runs events for 100 ms and gives a wrong early
    // delivery time to show.
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(lines.isEmpty()) << "a partial line end waits";
    // This piece completes "ab", brings "12" whole and leaves "cd" waiting, so the port has to
    // keep the unfinished rest between reads.
    pty.Send("\n12\r\ncd");
    ASSERT_TRUE(WaitLines(2));
    pty.Send("\r\n");
    ASSERT_TRUE(WaitLines(3));
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("ab"), QStringLiteral("12"), QStringLiteral("cd")}));
}

TEST_F(SerialPortTest, ADoubledCarriageReturnStillEndsTheLine)
{
    ASSERT_TRUE(port->Open());
    // The surplus CR neither ends up in the text nor makes an empty line of its own: two lines
    // arrive, not three.
    pty.Send("a\r\r\nb\r\n");
    ASSERT_TRUE(WaitLines(2));
    EXPECT_EQ(lines, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(SerialPortTest, BinaryKeepsTheTerminatorAndBlanks)
{
    port->SetBinary(true);
    ASSERT_TRUE(port->Open());
    pty.Send(" x \r\n");
    ASSERT_TRUE(WaitLines(1));
    // The data includes the CR LF and the blanks on both sides.
    EXPECT_EQ(lines.first(), QStringLiteral(" x \r\n"));
}

TEST_F(SerialPortTest, AThrowingHandlerDoesNotStopTheReader)
{
    int calls = 0;
    port->OnReceiveData = [&](TObject *) {
        // The line is stored before the throw, so both lines are expected although the first call
        // fails.
        lines.append(port->Data());
        if (++calls == 1) throw Exception(QStringLiteral("handler failed"));
    };
    ASSERT_TRUE(port->Open());
    pty.Send("one\r\ntwo\r\n");
    ASSERT_TRUE(WaitLines(2));
    EXPECT_EQ(lines, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(SerialPortTest, AHandlerMayCloseThePort)
{
    port->OnReceiveData = [&](TObject *) {
        lines.append(port->Data());
        // The port is opened once, so this Close really shuts it while the port is still within
        // its own delivery. The second line came in the same send and must be dropped.
        port->Close();
    };
    ASSERT_TRUE(port->Open());
    pty.Send("one\r\ntwo\r\n");
    ASSERT_TRUE(WaitLines(1));
    // Waiting a little longer is what proves that "two" does not arrive late.
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(lines, QStringList({QStringLiteral("one")}));
    EXPECT_FALSE(port->Active());
    EXPECT_EQ(GetSerialPortList().Find(kPort), nullptr);
}

TEST_F(SerialPortTest, WithoutLineModeEachArrivalIsDelivered)
{
    port->SetLineMode(false);
    ASSERT_TRUE(port->Open());
    // No terminator is sent; in line mode these bytes would wait for one.
    pty.Send("raw");
    ASSERT_TRUE(WaitLines(1));
    EXPECT_EQ(lines.first(), QStringLiteral("raw"));
}

TEST_F(SerialPortTest, SettingsFileSetsOnlyTheLineSettings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("port.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The first six settings are taken over. The script address, Silent and the port number are
    // ignored, so a settings file cannot redirect the port or hide its errors.
    out.write("// the scanner's line\n"
              "Baudrate=19200\n"
              "FlowCtrl.XonXoff=True\n"
              "Timeout.Response=5000\n"
              "LineEnd=#10\n"
              "RxBuffer=4000\n"
              "InitScript.URL=/etc/passwd\n"
              "Silent=True\n"
              "Port=9\n");
    // Closing writes out the buffered text before the port reads the file.
    out.close();
    port->SetPropURL(file);
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->Baudrate(), 19200);
    // 0x1011 with the two XonXoff bits, 0x300, added.
    EXPECT_EQ(port->FlowCtrl()->Flags(), 0x1311u);
    EXPECT_EQ(port->Timeout()->Response(), 5000u);
    EXPECT_EQ(port->Terminator(), QByteArray("\n"));
    // The buffer size from the file goes through the same scaling as SetRxBuffer: three quarters
    // of 4000.
    EXPECT_EQ(port->XonLimit(), 3000u);
    EXPECT_EQ(port->InitScript()->URL(), QString());
    EXPECT_FALSE(port->Silent());
    EXPECT_EQ(port->Port(), kPort);
    // A bare LF ends the line only because the file changed the terminator.
    pty.Send("scan\n");
    ASSERT_TRUE(WaitLines(1));
    EXPECT_EQ(lines.first(), QStringLiteral("scan"));
}

// ---- A bus's serial spy --------------------------------------------------------------------

namespace {

// Stands in a bus as a task that always listens to the fixture's port number and keeps each text
// it is handed, so a test can see what was delivered and how often.
class TPortSpyTask : public TScriptedTask, public ISerialSpy {
    LV_CLASS(TPortSpyTask)
public:
    explicit TPortSpyTask(TComponent *owner) : TScriptedTask(owner)
    {
        Action = [this] { SetResultValue(Variant(true)); };
    }
    int SpyPort() const override { return kPort; }
    bool SpyActive() const override { return true; }
    void SetSpyData(const QString &data, bool) override { Data.append(data); }
    QStringList Data;
};
LV_PUBLISHED(TPortSpyTask, TProTask) {}

} // namespace

TEST_F(SerialPortTest, ABusSpyTaskGetsTheLineOfItsPort)
{
    // The fixture's own port is not wanted here: the bus has to make one for the same number, and
    // only that one may read the terminal.
    port.reset();
    RegisterSerialPortClasses();
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    // The bus owns the task and frees it, so no delete follows.
    auto *spy = new TPortSpyTask(bus.get());
    spy->SetName(QStringLiteral("Spy"));
    GetDatabusList()->BringToFront(bus.get());

    OpenSerialPort(bus.get(), kPort);
    auto *made = dynamic_cast<TSerialPort *>(FindSerialPort(bus.get(), kPort));
    // An assertion that stops the test, because the pointer is used right after it.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Owner(), bus.get());
    EXPECT_TRUE(made->Active());
    pty.Send("4006381333931\r\n");
    EXPECT_TRUE(ProcessEventsUntil([&] { return !spy->Data.isEmpty(); }));
    EXPECT_EQ(spy->Data, QStringList({QStringLiteral("4006381333931")}));
    CloseSerialPort(bus.get(), kPort);
    // Closing does not destroy the port; the bus still owns it, so it can be asked here.
    EXPECT_FALSE(made->Active());
    // The list must let go of the bus before the unique_ptr destroys it at the end of the test.
    GetDatabusList()->Remove(bus.get());
}
