// Service tasks on a real bus: the timer, the message task over loopback UDP, and the spies
// with their clean-up, the serial spy reading a line from a pseudo-terminal.

#include "tasks_fixture.h"

#include "tests/lumivane/integration/pty_pair.h"
#include "tests/lumivane/integration/virtual_card.h"

#include "lumivane/foundation/serial_paths.h"
#include "lumivane/integration/serial/serial_services.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/card_spy.h"
#include "lumivane/tasks/service_tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>

namespace {

// Each test builds its tasks on the fixture's bus, drives them by ticks, Execute, dispatched
// texts, sockets, a pseudo-terminal or a virtual card, and compares the run order in Started with
// what it expects. SetUp registers the task classes and the serial services, then hooks a client
// to the bus that logs service state notices in States. Tests with real input must pump the Qt
// event loop until the work has run. The mailslot port, the serial port paths and the bus list are
// global, so a test that changes one puts it back before it ends.
class ServiceTaskTest : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        RegisterServiceTaskClasses();
        RegisterCardReaderClasses();
        RegisterCardSpyClasses();
        InstallSerialServices();
        // The client is made after the base SetUp because it needs the bus. A state notice with a
        // subject is logged under the task's name, one without a subject as "-", so States tells a
        // normal start from a failed one.
        m_codes = std::make_unique<TBusClient>(Bus(), [this](TDatabus *, int code, TObject *s) {
            if (code == bcServiceState) States << (s ? dynamic_cast<TProTask *>(s)->Name() : "-");
        });
    }
    void TearDown() override
    {
        // The client goes before the base class takes its fixture down: it was made for that bus,
        // and its callback writes to States.
        m_codes.reset();
        TaskTest::TearDown();
    }
    // Pumps events until the condition holds or five seconds have passed. It reports nothing on a
    // timeout, so the caller must check the result itself; the expectation after the call is what
    // fails. The condition is tested before the first pump, so one that already holds returns at
    // once.
    static void WaitFor(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QStringList States;

private:
    // Held by pointer so that it can be made late in SetUp and dropped early in TearDown.
    std::unique_ptr<TBusClient> m_codes;
};

TEST_F(ServiceTaskTest, ACountdownRunsItsWorkAfterItsTicks)
{
    auto *timer = AddTask<TTaskTimer>(QStringLiteral("Egg"), QStringLiteral("1"));
    timer->SetCountdown(true);
    timer->SetInterval(5);
    QList<int> progress;
    // The third argument of the progress callback is ignored; the positions alone show the
    // countdown.
    Bus()->OnProgress = [&progress](TObject *, int position, int) { progress << position; };
    timer->SetActive(true);
    EXPECT_TRUE(timer->Active());
    EXPECT_EQ(States, QStringList{QStringLiteral("Egg")});
    // Four of the five ticks: the count is down to 1, and neither the work nor the switch-off may
    // have happened yet.
    for (int i = 0; i < 4; ++i) timer->Tick();
    EXPECT_TRUE(Started.isEmpty());
    EXPECT_TRUE(timer->Active());
    timer->Tick();
    EXPECT_EQ(Started, QStringList{QStringLiteral("Egg")});
    EXPECT_FALSE(timer->Active());
    // Six reports for one activation and five ticks: the full interval 5 first, then 4, 3, 2, 1,
    // and -1 at the tick that runs the work.
    EXPECT_EQ(progress, (QList<int>{5, 4, 3, 2, 1, -1}));

    // Infinite: counting starts again at once.
    timer->SetInfinite(true);
    timer->SetActive(true);
    for (int i = 0; i < 5; ++i) timer->Tick();
    EXPECT_EQ(Started.size(), 2);
    EXPECT_TRUE(timer->Active());
    // The fifth tick ran the work and set the counter back to the full interval, so the next run
    // again takes exactly five ticks.
    EXPECT_EQ(timer->Counter(), 5);
    for (int i = 0; i < 5; ++i) timer->Tick();
    EXPECT_EQ(Started.size(), 3);
}

// Execute on an idle timer switches it on; Execute on a running one is the user break. With
// ttbNone the break is ignored, with ttbBreak the timer stops and its OnBreak task runs, and with
// ttbEarlyExec the timer's own work runs as well, after the OnBreak task.
TEST_F(ServiceTaskTest, AUserBreakFollowsUserBreak)
{
    struct Case {
        TTaskTimerBreak how;
        bool stillActive;
        QStringList runs;
    };
    const Case cases[] = {
        {ttbNone, true, {}},
        {ttbBreak, false, {QStringLiteral("Stop")}},
        {ttbEarlyExec, false, {QStringLiteral("Stop"), QStringLiteral("Work")}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(int(each.how));
        auto *timer = AddTask<TTaskTimer>(QStringLiteral("Work"), QStringLiteral("1"));
        timer->SetOnBreak(AddTask(QStringLiteral("Stop"), QStringLiteral("2")));
        timer->SetUserBreak(each.how);
        timer->Execute(Bus());
        ASSERT_TRUE(timer->Active());
        // Cleared so that the list holds just what the second Execute, the break, sets off.
        Started.clear();
        timer->Execute(Bus());
        EXPECT_EQ(timer->Active(), each.stillActive);
        EXPECT_EQ(Started, each.runs);
        // Both tasks go before the next round, which adds tasks under the same names. The OnBreak
        // task is deleted first because it is reached through the timer.
        delete timer->OnBreak();
        delete timer;
    }
}

TEST_F(ServiceTaskTest, AFailingStartFiresOnAbendAndReportsCode51)
{
    const int oldPort = MailslotPort;
    QUdpSocket holder;
    // Port 0 lets the system pick a free port, and DontShareAddress keeps others from binding it
    // too. With MailslotPort pointing at that port, the slot cannot open its socket.
    ASSERT_TRUE(
        holder.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress));
    MailslotPort = holder.localPort();
    auto *slot = AddTask<TMailSlot>(QStringLiteral("Inbox"), QStringLiteral("1"));
    slot->SetOnAbend(AddTask(QStringLiteral("Abend"), QStringLiteral("1")));
    // The exception reaches the caller, yet the OnAbend task has run and the task is left
    // inactive. Its own script does not run, and the state notice carries no subject, hence the
    // "-".
    EXPECT_THROW(slot->SetActive(true), EMsgSlotError);
    EXPECT_FALSE(slot->Active());
    EXPECT_EQ(Started, QStringList{QStringLiteral("Abend")});
    EXPECT_EQ(States, QStringList{QStringLiteral("-")});
    MailslotPort = oldPort;
}

TEST_F(ServiceTaskTest, AMailslotTaskRunsOncePerMessage)
{
    const int oldPort = MailslotPort;
    {
        // The probe finds a free port and gives it back at the end of the block; it must be closed
        // before the slot binds the same number.
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        MailslotPort = probe.localPort();
    }
    auto *inbox = AddTask<TMailSlot>(QStringLiteral("Inbox"), QStringLiteral("1"));
    inbox->Slot()->SetChannel(QStringLiteral("office"));
    inbox->Slot()->SetInterval(10);
    // The bus starts it when it opens.
    Bus()->Open();
    ASSERT_TRUE(inbox->Active());
    EXPECT_TRUE(inbox->Slot()->IsOpen());
    TMailSlotClient client(nullptr);
    // The client uses the slot's channel, so that its messages are meant for this inbox.
    client.SetChannel(QStringLiteral("office"));
    client.SetText(QStringLiteral("one"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    client.SetText(QStringLiteral("two"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    WaitFor([this] { return Started.size() >= 2; });
    EXPECT_EQ(Started, (QStringList{QStringLiteral("Inbox"), QStringLiteral("Inbox")}));
    // One run for each message, while the slot keeps the text of the latest.
    EXPECT_EQ(inbox->Slot()->Text(), QStringLiteral("two"));
    // Execute switches it off.
    inbox->Execute(Bus());
    EXPECT_FALSE(inbox->Active());
    EXPECT_FALSE(inbox->Slot()->IsOpen());
    MailslotPort = oldPort;
}

TEST_F(ServiceTaskTest, ReceivedTextsAreCleanedUp)
{
    struct Case {
        const char *left, *right;
        int skipLeft, skipRight;
        const char *raw, *clean;
    };
    // Trimming comes first and takes any of the listed characters, then the skips cut a fixed
    // number. With a left skip of 1, "***4711##" becomes "4711" and then "711"; "*4711#" becomes
    // "4711" and, with a right skip of 2, "47". Blanks stay when no trim characters are set, and a
    // skip of 5 on the two characters left of "**ab" gives an empty text.
    const Case cases[] = {
        {"*", "#", 0, 0, "***4711##", "4711"}, {"*", "#", 1, 0, "***4711##", "711"},
        {"*x", "#y", 0, 2, "*4711#", "47"},    {"", "", 0, 0, " 47 ", " 47 "},
        {"*", "", 5, 0, "**ab", ""},
    };
    auto *spy = AddTask<TSerialSpy>(QStringLiteral("Spy"));
    for (const Case &each : cases) {
        spy->IncomeData()->SetTrimLeftChars(QString::fromLatin1(each.left));
        spy->IncomeData()->SetTrimRightChars(QString::fromLatin1(each.right));
        spy->IncomeData()->SetSkipLeft(each.skipLeft);
        spy->IncomeData()->SetSkipRight(each.skipRight);
        spy->SetRawData(QString::fromLatin1(each.raw));
        EXPECT_EQ(spy->AsString(), QString::fromLatin1(each.clean)) << each.raw;
        // The clean-up works on the way out: the raw text stays as it was received.
        EXPECT_EQ(spy->RawData(), QString::fromLatin1(each.raw));
    }
    // The asterisk of the last case is still set, so the next check shows that the clean-up is
    // passed over and not merely switched off.
    EXPECT_EQ(spy->IncomeData()->TrimLeftChars(), QStringLiteral("*"));
    // The bus's search data comes without the clean-up.
    spy->SetSpyData(QStringLiteral("***9"), true);
    EXPECT_EQ(spy->AsString(), QStringLiteral("***9"));
}

// The trace follows the renaming of a node on the target path, line by line; a node off the
// path or a line changed by hand stays as it is.
TEST_F(ServiceTaskTest, TheTraceFollowsARenamedNodeOnTheTargetPath)
{
    // Stock and Other are siblings under the root folder, and Parts moves below Stock. The path to
    // Parts is therefore Stock, Parts; the root folder itself gets no line in the trace.
    auto *stock = new TFolder(Bus());
    stock->SetName(QStringLiteral("Stock"));
    stock->NewGUID();
    stock->SetMasterNode(Bus()->RootFolder());
    auto *other = new TFolder(Bus());
    other->SetName(QStringLiteral("Other"));
    other->NewGUID();
    other->SetMasterNode(Bus()->RootFolder());
    Parts()->SetMasterNode(stock);

    // The target traces the way to it.
    auto *spy = AddTask<TSerialSpy>(QStringLiteral("Spy"));
    spy->SetTargetNode(Parts());
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Stock\r\nParts\r\n"));

    // The first line held the old label "Stock", so it takes the new one; the line of Parts is not
    // touched.
    stock->SetDisplayLabel(QStringLiteral("Store"));
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Store\r\nParts\r\n"));
    Parts()->SetDisplayLabel(QStringLiteral("Goods"));
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Store\r\nGoods\r\n"));
    // Off the path: the line at the same place is left alone.
    other->SetDisplayLabel(QStringLiteral("Store2"));
    other->SetDisplayLabel(QStringLiteral("Elsewhere"));
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Store\r\nGoods\r\n"));
    // A line that no longer holds the old label stays.
    spy->TraceData()->SetStrings(0, QStringLiteral("Depot"));
    stock->SetDisplayLabel(QStringLiteral("Warehouse"));
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Depot\r\nGoods\r\n"));
    // Setting the target again traces the way anew and forgets the field.
    spy->SetTargetFieldName(QStringLiteral("name"));
    // Going through nullptr makes Parts a new target again. The fresh trace takes the current
    // labels, so "Depot" gives way to "Warehouse".
    spy->SetTargetNode(nullptr);
    spy->SetTargetNode(Parts());
    EXPECT_EQ(spy->TraceData()->Text(), QStringLiteral("Warehouse\r\nGoods\r\n"));
    EXPECT_TRUE(spy->TargetFieldName().isEmpty());
}

TEST_F(ServiceTaskTest, AnEmptyTextIsRefusedUnlessAllowed)
{
    // Without a port name the spy holds no port: it hears port 0.
    auto *spy = AddTask<TSerialSpy>(QStringLiteral("Spy"), QStringLiteral("true"));
    Parts();
    Bus()->Open();
    ASSERT_TRUE(spy->Active());
    // The result tells whether a spy took the text. A refused text returns false and does not
    // start the spy's task.
    EXPECT_FALSE(DispatchSerialData(Bus(), 0, QString()));
    EXPECT_TRUE(Started.isEmpty());
    spy->IncomeData()->SetAllowEmpty(true);
    EXPECT_TRUE(DispatchSerialData(Bus(), 0, QString()));
    EXPECT_EQ(Started, QStringList{QStringLiteral("Spy")});
}

// Spies are asked in the order they were added. One with an OnRecognize task accepts if that
// task's result is true, one without accepts at once, and the spies after the accepting one are
// not asked.
TEST_F(ServiceTaskTest, TheFirstAcceptingSpyEndsTheDelivery)
{
    auto *first = AddTask<TSerialSpy>(QStringLiteral("First"), QStringLiteral("1"));
    auto *second = AddTask<TSerialSpy>(QStringLiteral("Second"), QStringLiteral("1"));
    auto *third = AddTask<TSerialSpy>(QStringLiteral("Third"), QStringLiteral("1"));
    // The first recognises only the text "A-17".
    first->SetOnRecognize(
        AddTask(QStringLiteral("IsA"), QStringLiteral("params(0).asstring = 'A-17'")));
    Parts();
    Bus()->Open();
    for (TSerialSpy *spy : {first, second, third}) ASSERT_TRUE(spy->Active());
    EXPECT_FALSE(DispatchSerialData(Bus(), 3, QStringLiteral("A-17"))) << "no spy on port 3";
    EXPECT_TRUE(Started.isEmpty());
    EXPECT_TRUE(DispatchSerialData(Bus(), 0, QStringLiteral("B-17")));
    // IsA runs and says no to "B-17", Second takes it, and Third hears nothing.
    EXPECT_EQ(Started, (QStringList{QStringLiteral("IsA"), QStringLiteral("Second")}));
    Started.clear();
    EXPECT_TRUE(DispatchSerialData(Bus(), 0, QStringLiteral("A-17")));
    EXPECT_EQ(Started, (QStringList{QStringLiteral("IsA"), QStringLiteral("First")}));
    EXPECT_EQ(first->AsString(), QStringLiteral("A-17"));
}

TEST_F(ServiceTaskTest, ASerialSpyReadsALineFromItsPort)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    // Maps port number 6 to the terminal's slave side, so it must be set before the bus opens and
    // the spy opens COM6.
    SetSerialPortPath(6, pty.SlavePath);
    auto *spy = AddTask<TSerialSpy>(QStringLiteral("Reader"), QStringLiteral("1"));
    spy->SetPortName(QStringLiteral("COM6"));
    spy->SetAutomation(psaNone);
    GetDatabusList()->Add(Bus());
    GetDatabusList()->BringToFront(Bus());
    Parts();
    Bus()->Open();
    ASSERT_TRUE(spy->Active());
    ASSERT_NE(GetSerialPortList().Find(6), nullptr);
    pty.Send("**0815\r\n");
    spy->IncomeData()->SetTrimLeftChars(QStringLiteral("*"));
    WaitFor([this] { return !Started.isEmpty(); });
    EXPECT_EQ(Started, QStringList{QStringLiteral("Reader")});
    // The asterisks go by the trim setting. The line ending is not part of the text either, though
    // no right trim characters are set.
    EXPECT_EQ(spy->AsString(), QStringLiteral("0815"));
    Bus()->Close();
    EXPECT_FALSE(spy->Active());
    // Closing the bus stops the spy and also takes its port out of the shared list.
    EXPECT_EQ(GetSerialPortList().Find(6), nullptr);
    GetDatabusList()->Remove(Bus());
    SetSerialPortPath(6, QString());
}

TEST_F(ServiceTaskTest, AKeyboardWedgeScannerOpensNoPort)
{
    auto *spy = AddTask<TSerialSpy>(QStringLiteral("Spy"));
    spy->SetPortName(QStringLiteral("com9x1"));
    EXPECT_EQ(spy->PortName(), QStringLiteral("COM9X1"));
    // The number is made from all the digits of the name, so the "x" between 9 and 1 is passed
    // over and gives 91.
    EXPECT_EQ(spy->PortNumber(), 91);
    // Deleted before the bus opens, as this spy names a port and would spoil the port count below.
    delete spy;
    auto *scanner = AddTask<TBarcodeScanner>(QStringLiteral("Scanner"));
    EXPECT_EQ(scanner->PortName(), QStringLiteral("Keyboard Wedge"));
    scanner->SetPortName(QStringLiteral("COM4"));
    EXPECT_EQ(scanner->PortNumber(), 4);
    // The name is matched without regard to case and kept in its standard spelling. It is the
    // default, so it need not be stored, and its port number is 0.
    scanner->SetPortName(QStringLiteral("keyboard wedge"));
    EXPECT_EQ(scanner->PortName(), QStringLiteral("Keyboard Wedge"));
    EXPECT_EQ(scanner->PortNumber(), 0);
    EXPECT_FALSE(scanner->IsPortNameStored());
    const int ports = GetSerialPortList().Count();
    Bus()->Open();
    EXPECT_TRUE(scanner->Active());
    EXPECT_EQ(GetSerialPortList().Count(), ports);
    int made = 0;
    // The unchanged port count is not enough: the bus must not have been given a port control
    // component either.
    for (TComponent *each : Bus()->ComponentList())
        if (dynamic_cast<ISerialPortControl *>(each)) ++made;
    EXPECT_EQ(made, 0);
}

TEST_F(ServiceTaskTest, ACardSpyRunsOnInsertAndOnCardRemovedOnRemoval)
{
    // The test needs a PC/SC daemon with a virtual card; without one it is skipped, not failed.
    if (!TVirtualCard::Available()) GTEST_SKIP() << "no PC/SC daemon with a virtual card";
    TVirtualCard card;
    auto *reader = new TCardReader(Bus());
    reader->SetName(QStringLiteral("Reader"));
    auto *spy = AddTask<TCardSpy>(QStringLiteral("CardSpy"), QStringLiteral("1"));
    spy->SetReader(reader);
    spy->SetAutomation(psaNone);
    // The virtual card tells no serial number.
    spy->IncomeData()->SetAllowEmpty(true);
    spy->SetOnCardRemoved(AddTask(QStringLiteral("Removed"), QStringLiteral("1")));
    Parts();
    Bus()->Open();
    ASSERT_TRUE(spy->Active());
    EXPECT_TRUE(reader->IsOpen());
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(TVirtualCard::WaitFor([this] { return !Started.isEmpty(); }));
    EXPECT_EQ(Started, QStringList{QStringLiteral("CardSpy")});
    ASSERT_NE(reader->FirstConnectedCard(), nullptr);
    // Compared while the card is still inserted, since the connected card is asked for its serial
    // number here.
    EXPECT_EQ(spy->RawData(), reader->FirstConnectedCard()->SerialID());
    card.Remove();
    // The insert has already logged one run, so the wait is for a second entry.
    ASSERT_TRUE(TVirtualCard::WaitFor([this] { return Started.size() > 1; }));
    EXPECT_EQ(Started, (QStringList{QStringLiteral("CardSpy"), QStringLiteral("Removed")}));
    // Closing the bus stops the spy and closes the reader.
    Bus()->Close();
    EXPECT_FALSE(spy->Active());
    EXPECT_FALSE(reader->IsOpen());
    // Removing the reader clears the spy's reference.
    delete reader;
    EXPECT_EQ(spy->Reader(), nullptr);
}

} // namespace
