// Service tasks in the running program: a spy's text placed by the main window (insert,
// search, a trace that leads nowhere), a script's message sent through "mailslot", and the
// bus's device watcher made by the program's own slot.
#include "program_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/integration/devices/dev_spy.h"
#include "lumivane/integration/mailslot.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/tasks/service_tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

using SpyProgramTest = RealProgramTest;

// A spy without a port on the bus: it hears port 0.
TSerialSpy *AddSpy(TDatabus *bus, TDataNode *target, TPortSpyAutomation automation)
{
    // The static cast relies on the class info passed in: CreateHidden is given TSerialSpy's own,
    // so the task it returns is one.
    auto *spy =
        static_cast<TSerialSpy *>(TProTask::CreateHidden(TSerialSpy::StaticClassInfo(), bus));
    spy->SetTargetNode(target);
    spy->SetTargetField(QStringLiteral("Code"));
    spy->SetAutomation(automation);
    // A test that wants the user to finish the record turns this back on after the call, as the
    // insert case does.
    spy->SetSpyInteractive(false);
    // Activation comes last, so no input can reach the spy before its node, field and automation
    // are set.
    spy->SetActive(true);
    return spy;
}

} // namespace

// Two spies work on the Countries node in turn, first inserting and then searching. The results
// are gathered in locals inside the message loop and checked after the program has ended. The
// flags start at the opposite of what is expected, so a step that never runs fails the test.
TEST_F(SpyProgramTest, TheMainWindowPlacesASpysText)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // This is a reference to a list that grows as messages are answered, so its contents are read
    // after the run.
    const QStringList &answered = AnswerEveryMessage();
    QStringList trace;
    bool inserted = false, foundFlag = false, missingFlag = true, locatedMissing = true;
    bool located = false;
    host.RunMessageLoop = [&] {
        TDatabus *open = mainForm->MainDataBus();
        TDataNode *countries =
            open ? open->FindDataNodeByName(QStringLiteral("Countries")) : nullptr;
        EXPECT_NE(countries, nullptr);
        if (countries) {
            if (!countries->IsOpen()) countries->Open();
            // A country needs more than its code: the user finishes the new record.
            TSerialSpy *insert = AddSpy(open, countries, psaInsert);
            insert->SetSpyInteractive(true);
            // The trace is the path of node names down to the spy's target, which the test expects
            // as Reference, then Countries.
            trace = insert->TraceData()->ToStringList();
            // An exception leaving the loop here would skip the closing of the main window, so it
            // is turned into a failure that carries the spy's own error texts.
            try {
                EXPECT_TRUE(DispatchSerialData(open, 0, QStringLiteral("ZQ")));
            } catch (const Exception &e) {
                ADD_FAILURE() << e.Message().toStdString() << " / "
                              << insert->ErrorMessage().toStdString() << " / "
                              << insert->ErrorDetail().toStdString();
            }
            // Parameter 0 tells whether the target node was located, parameter 1 whether the
            // searched value was found.
            located = insert->ParamValue(0).AsBoolean();
            inserted = countries->DataSet()->State() == dsInsert &&
                       countries->DataSet()->FieldByName(QStringLiteral("Code"))->AsString() ==
                           QStringLiteral("ZQ");
            // The state and the Code field have to be read before this, because it throws away the
            // unfinished record and leaves the data set free for the search.
            countries->CancelEdits();
            // Both spies hear port 0, so the insert spy has to be silent before the search input
            // is sent, or that input would reach it too.
            insert->SetActive(false);

            TSerialSpy *search = AddSpy(open, countries, psaSearch);
            // The last record supplies a code that surely exists; going back to the first means
            // the search does not start on its answer.
            countries->DataSet()->Last();
            const QString last =
                countries->DataSet()->FieldByName(QStringLiteral("Code"))->AsString();
            countries->DataSet()->First();
            DispatchSerialData(open, 0, last);
            foundFlag = search->ParamValue(1).AsBoolean();
            // A value no country has must turn the found flag back to false, which shows that the
            // flag follows the latest input and does not stick.
            DispatchSerialData(open, 0, QStringLiteral("#none#"));
            missingFlag = search->ParamValue(1).AsBoolean();

            // A trace into nothing: message 50229, nothing located.
            search->TraceData()->SetText(QStringLiteral("Reference\nNowhere"));
            // With Customers selected, the view is away from the spy's node, and the broken trace
            // is what would have to lead back there.
            open->SelectNode(open->FindDataNodeByName(QStringLiteral("Customers")));
            DispatchSerialData(open, 0, last);
            locatedMissing = search->ParamValue(0).AsBoolean();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(trace, (QStringList{QStringLiteral("Reference"), QStringLiteral("Countries")}));
    EXPECT_TRUE(located) << "the trace led to the spy's node";
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(foundFlag);
    EXPECT_FALSE(missingFlag);
    EXPECT_FALSE(locatedMissing);
    // The message names the path that failed. It is looked for among all answered messages, since
    // others may have come before it.
    bool told = false;
    for (const QString &text : answered)
        told = told || (text.startsWith(QStringLiteral("The data tree has no path Reference")) &&
                        text.contains(QStringLiteral("Nowhere")));
    EXPECT_TRUE(told) << answered.join(QLatin1Char('|')).toStdString();
}

TEST_F(SpyProgramTest, AScriptSendsAMessageThroughMailslot)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    AnswerEveryMessage();
    QUdpSocket listener;
    // Port 0 lets the system choose a free port, which is read back with localPort below.
    ASSERT_TRUE(listener.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    // The port is a global, so it is kept here and put back after the run for the tests that
    // follow.
    const int oldPort = MailslotPort;
    QByteArray got;
    bool watcher = false;
    host.RunMessageLoop = [&] {
        // The configuration set the port; the test listens on one of its own.
        MailslotPort = listener.localPort();
        TDatabus *open = mainForm->MainDataBus();
        if (open) {
            auto *task =
                static_cast<TTask *>(TProTask::CreateHidden(TTask::StaticClassInfo(), open));
            // The script sets channel, subject and text before it sends, and the loopback address
            // brings the datagram back to the listener above.
            task->Script()->SetText(
                QStringLiteral("mailslot.channel := 'desk'; mailslot.subject := 'Stock'; "
                               "mailslot.text := 'low'; mailslot.send('127.0.0.1')"));
            task->Execute(open);
            // The wait ends after two seconds at the latest; with no datagram, got stays empty and
            // the checks on its text fail.
            if (listener.waitForReadyRead(2000)) got = listener.receiveDatagram().data();
            // The bus asks the program's slot for its device watcher.
            std::unique_ptr<IDevSpy> spy = CreateDevSpy(open);
            // The cast gives null for a null pointer as well as for another class, so both cases
            // leave watcher false.
            watcher = dynamic_cast<TDevSpy *>(spy.get()) != nullptr;
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    MailslotPort = oldPort;
    // The length is given because the text holds a zero byte that would otherwise end it: desk is
    // 4, the zero 1, [Info] 6, the line end 2 and MID= 4, together 17.
    EXPECT_TRUE(got.startsWith(QByteArray("desk\0[Info]\r\nMID=", 17))) << got.toStdString();
    EXPECT_TRUE(got.contains("\r\nSubj=Stock\r\n[Body]\r\nlow")) << got.toStdString();
    EXPECT_TRUE(watcher);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// Spy input that comes while a wait dialog owns the screen is refused: neither located nor
// found, the task's answer false, and the grid's record stays where it was.
TEST_F(SpyProgramTest, SpyInputUnderAWaitDialogIsRefused)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    bool underWait = false, located = true, found = true, answer = true;
    bool foundAfter = false;
    QString current, currentAfter;
    host.RunMessageLoop = [&] {
        TDatabus *open = mainForm->MainDataBus();
        TDataNode *countries =
            open ? open->FindDataNodeByName(QStringLiteral("Countries")) : nullptr;
        EXPECT_NE(countries, nullptr);
        if (countries) {
            if (!countries->IsOpen()) countries->Open();
            open->SelectNode(countries);
            TSerialSpy *search = AddSpy(open, countries, psaSearch);
            TDataSet *ds = countries->DataSet();
            ds->Last();
            const QString last = ds->FieldByName(QStringLiteral("Code"))->AsString();
            ds->First();
            current = ds->FieldByName(QStringLiteral("Code"))->AsString();
            // The wait dialog is created after the cursor is on the first record and its code is
            // noted, so any move made under the dialog would show.
            std::unique_ptr<IWaitDialog> wait = CreateWaitDialog(mainForm);
            EXPECT_TRUE(wait);
            IWaitDialog *dialog = wait.get();
            if (!dialog) return 1;
            dialog->SetCaption(QStringLiteral("Working"));
            // The work method runs while ShowModal is blocking, so the input arrives with the
            // dialog on screen.
            dialog->SetWorkMethod([&] {
                // This proves that a modal window was really up; without it the refusal could have
                // another cause.
                underWait = QApplication::activeModalWidget() != nullptr;
                DispatchSerialData(open, 0, last);
                located = search->ParamValue(0).AsBoolean();
                found = search->ParamValue(1).AsBoolean();
                answer = search->ResultValue().AsBoolean();
                currentAfter = ds->FieldByName(QStringLiteral("Code"))->AsString();
                // Closing from within the work lets ShowModal return and the loop go on.
                dialog->Close();
            });
            dialog->ShowModal();
            // The dialog has to be destroyed before the input is repeated, and the raw pointer
            // must not be used after this.
            wait.reset();
            // Once the dialog is gone the same input is placed.
            DispatchSerialData(open, 0, last);
            foundAfter = search->ParamValue(1).AsBoolean();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(underWait);
    EXPECT_FALSE(located);
    EXPECT_FALSE(found);
    EXPECT_FALSE(answer);
    EXPECT_EQ(currentAfter, current);
    EXPECT_TRUE(foundAfter);
}
