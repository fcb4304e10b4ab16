// A bus script drives the bus's modem by its verbs.
#include "tasks_fixture.h"

#include "lumivane/foundation/serial_paths.h"
#include "lumivane/integration/serial/gsm_modem.h"
#include "tests/lumivane/integration/pty_pair.h"
#include "tests/lumivane/integration/scripted_modem.h"

namespace {

// The modem with its settling pauses cut short (the device here answers at once).
class TQuickRadio : public TGRadio {
public:
    using TGRadio::TGRadio;

protected:
    // A pause of 500 ms becomes 10, while one of 3 stays 3.
    void Pause(int ms) override { TGRadio::Pause(std::min(ms, 10)); }
};

// Runs the script in the given task and returns its result as text. With errors raised, a failing
// script throws out of Execute, so an empty outcome means a run without an error.
QString Outcome(TProTask *task, const QString &script)
{
    task->Script()->SetText(script);
    task->SetRaiseErrors(true);
    task->Execute(nullptr);
    return VarToStr(task->ResultValue());
}

} // namespace

TEST_F(TaskTest, ScriptsDriveAModemByItsVerbs)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    // Port 7 is led to the slave end of the pseudo terminal, whose master end the scripted modem
    // answers on.
    SetSerialPortPath(7, pty.SlavePath);
    TScriptedModem modem(pty.MasterFd(), [](const TModemCommand &command) {
        // The reply text comes after the OK, as a line of its own; its quoted part is what
        // Modem.balance returns.
        if (command.Text.startsWith("AT+CUSD="))
            return QByteArray("\r\nOK\r\n\r\n+CUSD: 0,\"Balance 12.50\",15\r\n");
        return TScriptedModem::Usual(command);
    });
    auto *radio = new TQuickRadio(Bus());
    // The scripts below reach the modem by this name.
    radio->SetName(QStringLiteral("Modem"));
    radio->SetPort(7);
    radio->SetMoneyUSSD(QStringLiteral("*100#"));
    TTask *task = AddTask(QStringLiteral("Talk"));
    struct Case {
        const char *script;
        const char *outcome;
    };
    // The cases share one modem and run in order: open comes first, close last. The "21,99" of
    // +CSQ holds the same values that rssi and ber return singly.
    const Case cases[] = {
        {"Modem.open", "True"},
        {"Modem.rssi", "21"},
        {"Modem.ber", "99"},
        {"Modem.execcommand('+CSQ'); Modem.commandresult('+CSQ')", "21,99"},
        {"Modem.balance", "Balance 12.50"},
        {"Modem.execscript('// none' + #13#10 + '+CNMI=1')", "True"},
        {"Modem.nosuchverb(1)", ""},
        {"Modem.close", "True"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Outcome(task, QString::fromLatin1(c.script)), QString::fromLatin1(c.outcome));
    }
    // The execscript case gave the command without its "AT", and after a comment line.
    EXPECT_TRUE(modem.AtCommands().contains("AT+CNMI=1"));
    EXPECT_FALSE(radio->Active());
    ClearSerialPortPaths();
}
