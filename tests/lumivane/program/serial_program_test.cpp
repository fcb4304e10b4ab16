// The serial devices in the running program: the open bus makes its ports through the class
// the program registers, and a modem reads from a bus stream.
#include "program_fixture.h"

#include "lumivane/foundation/serial_paths.h"
#include "lumivane/integration/serial/gsm_modem.h"
#include "lumivane/integration/serial/serial_port.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/bus/databus.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/exceptions.h"
#include "tests/lumivane/integration/pty_pair.h"

#include <memory>

namespace {

using SerialProgramTest = RealProgramTest;

} // namespace

// RunStartupSteps gets as far as the message loop, where the lambda does the work and stores what
// it saw in locals. The expectations read those after it returns, when the main form has been
// closed.
TEST_F(SerialProgramTest, TheOpenBusOpensItsPortAndReadsModems)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    AnswerEveryMessage();
    TPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    // Port 7 is mapped to the slave end of the pseudo terminal, so what the test sends on its own
    // end arrives at the port. The mapping must be set before OpenSerialPort looks up number 7.
    SetSerialPortPath(7, pty.SlavePath);
    bool opened = false;
    bool closed = false;
    QString received;
    QString modemClass;
    QString money;
    host.RunMessageLoop = [&] {
        TDatabus *open = mainForm->MainDataBus();
        if (open) {
            try {
                OpenSerialPort(open, 7);
            } catch (const Exception &e) {
                // A failed open is noted rather than thrown through the message loop, so the form
                // still closes. The last expectation then reports the text.
                errorBoxes << e.Message();
            }
            // The cast gives null both for no port and for a port of another class, and either
            // leaves `opened` false.
            auto *port = dynamic_cast<TSerialPort *>(FindSerialPort(open, 7));
            opened = port && port->Active() && port->Owner() == open;
            if (port) {
                // The handler must be set before sending. The line goes out with CR LF, but Data()
                // is expected to hold just the 13 digits.
                port->OnReceiveData = [&received, port](TObject *) { received = port->Data(); };
                pty.Send("4006381333931\r\n");
                ProcessEventsUntil([&received] { return !received.isEmpty(); });
                CloseSerialPort(open, 7);
                // The port object is read after CloseSerialPort, so closing has to deactivate the
                // port and not delete it.
                closed = !port->Active();
            }
        }
        // The reader takes the binary form, so the component text is converted first.
        TMemoryStream in(TextToBinary(QStringLiteral("object Modem: TGRadio\r\n"
                                                     "  Port = 7\r\n"
                                                     "  MoneyUSSD = '*100#'\r\n"
                                                     "end\r\n")));
        std::unique_ptr<TComponent> read(ReadComponentFromStream(&in, nullptr));
        if (auto *modem = dynamic_cast<TGRadio *>(read.get())) {
            modemClass = modem->ClassName();
            money = modem->MoneyUSSD();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // The mapping is not tied to this test's objects, so it is removed here, before another test
    // could open port 7 on a pair that is gone.
    ClearSerialPortPaths();
    EXPECT_TRUE(opened) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, QStringLiteral("4006381333931"));
    EXPECT_EQ(modemClass, QStringLiteral("TGRadio"));
    EXPECT_EQ(money, QStringLiteral("*100#"));
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}
