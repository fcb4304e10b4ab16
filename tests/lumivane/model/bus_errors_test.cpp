// How a bus handles the exceptions that reach the top of the program: which message each kind
// of failure shows, when the program ends, the error traps, the error storm, the last error it
// keeps; and the records it writes into the check log.

#include "scripted_task.h"
#include "model_db_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/data/bus_container.h"
#include "platform/rtl/strings.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Shared journal of the tests: a task run adds "task:" plus its name, the replaced terminate
// service adds "terminate". It is a namespace variable and outlives each test, so a fixture or
// test has to clear it before it counts anything.
std::vector<std::string> g_log;

// Compares whole entries, so a task is counted by "task:" and its full component name; a wrong
// name gives 0 rather than an error.
int Count(const std::string &entry)
{
    return int(std::count(g_log.begin(), g_log.end(), entry));
}

// A task that leaves a trace of its run in g_log. The trace is built from the component name, so a
// test must name the task before the bus runs it.
class TTrapTask : public TScriptedTask {
    LV_CLASS(TTrapTask)

public:
    explicit TTrapTask(TComponent *owner) : TScriptedTask(owner) {}

protected:
    void Ran() override { g_log.push_back("task:" + Name().toStdString()); }
};

LV_PUBLISHED(TTrapTask, TProTask) {}

// Wraps the error without throwing it. make_exception_ptr stores a copy of the static type E, so
// pass the concrete class: through a base reference the derived part would be cut off and the bus
// would see another kind of failure.
template <class E>
std::exception_ptr Raised(const E &error)
{
    return std::make_exception_ptr(error);
}

// Builds an engine error with one entry per code, in the order given, each with the same message.
// Engine({11265, 11013}) therefore holds two entries that both say "failure".
std::exception_ptr Engine(std::initializer_list<int> codes, const char *message = "failure")
{
    QList<TDBError> entries;
    for (int code : codes) entries.append(TDBError::Make(code, 0, QString::fromLatin1(message)));
    return Raised(EDBEngineError(entries));
}

// Replaces what a bus reaches outside itself (message dialogs, program end, error clock) with
// doubles the tests can read or drive. These hooks are global, so TearDown must put back what
// SetUp changed or the next test inherits it.
class BusErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        // A leftover closing flag would make HandleException ignore each error, and the tests that
        // expect a message or a trap would fail.
        SetClosingFlag(false);
        DesignerMode = false;
        m_prompts = TPrompterDouble::Install();
        // Ending the program becomes a journal entry, so the test process lives on and the entry
        // can be counted.
        TerminateProgramService = [](TDatabus *) { g_log.push_back("terminate"); };
        // The lambda captures this fixture. Storms are judged by m_now, in milliseconds, instead
        // of by the real time, so a test decides how far apart its errors are.
        TDatabus::ErrorClock = [this] { return m_now; };
        RegisterBusClasses();
    }
    void TearDown() override
    {
        // The bus goes first, while the clock, the terminate service and the prompter it may call
        // are still in place.
        m_bus.reset();
        // The stored lambda points to this fixture and must not outlive it.
        TDatabus::ErrorClock = nullptr;
        TerminateProgramService = nullptr;
        TPrompterDouble::Uninstall();
        // Drops the text lists a test configured, so that they do not classify errors in later
        // tests.
        FreeErrorQualifier();
        SetClosingFlag(false);
        DesignerMode = false;
    }

    /// A bus with one folder below its root (not empty).
    TDatabus *Bus()
    {
        // Created on first use, so a test can set flags beforehand, or put its own bus into m_bus
        // and keep this folder out of it.
        if (!m_bus) {
            m_bus.reset(TDatabus::CreateNamed(nullptr));
            auto *folder = new TFolder(m_bus.get());
            folder->SetName(QStringLiteral("Folder"));
            // The folder counts as content once it hangs below the root. Without it a plain
            // database error would end the program, as the empty bus test shows.
            folder->SetMasterNode(m_bus->RootFolder());
        }
        return m_bus.get();
    }
    // Creates a named task owned by the bus and binds it to the event. The returned pointer lets
    // the test script it further, with Action or Runnable, and is not to be deleted.
    TTrapTask *Trap(TBusTaskEvent event, const char *name)
    {
        auto *task = new TTrapTask(Bus());
        task->SetName(QString::fromLatin1(name));
        Bus()->SetTaskEvent(event, task);
        return task;
    }
    /// Hands the error to the bus; the clock moves on by a minute, far from any storm.
    void Handle(std::exception_ptr error)
    {
        // The step comes before the call, so the first error happens at 60000, the second at
        // 120000 and so on.
        m_now += 60000;
        Bus()->HandleException(error);
    }

    // Not owned: the prompter stays installed until Uninstall and the pointer is of no use after
    // that.
    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    // Time in milliseconds that ErrorClock returns. It stands still unless a test moves it.
    qint64 m_now = 0;
};

// Each kind of failure shows its message; some end the program. The first matching rule
// decides: a network error that also names a lost connection is a network error.
TEST_F(BusErrorsTest, EachKindOfFailureGetsItsMessage)
{
    // Error is a function, so the exception is built when its case runs. Message is the single
    // prompt number expected, and Ends tells whether the terminate service must be called.
    struct Case {
        const char *Name;
        std::function<std::exception_ptr()> Error;
        int Message;
        bool Ends;
    };
    // Rows with a general SQL code are decided by their text, the others mostly by their code. The
    // "network" row has a text that also matches the connection list, yet expects 50252 and not
    // 50081, which pins the order of the rules.
    const Case cases[] = {
        {"net dir",
         [] {
             return Engine({11265, 11013});
         },
         50303, true},
        {"network", [] { return Engine({ecNetworkError}, "connection lost to database"); }, 50252,
         true},
        {"shutdown", [] { return Engine({ecGeneralSql}, "Database shutdown"); }, 50208, true},
        {"11950", [] { return Engine({11950}); }, 50050, false},
        {"connection", [] { return Engine({ecGeneralSql}, "Connection lost to database"); }, 50081,
         true},
        {"lock", [] { return Engine({ecRecordLocked}); }, 50204, false},
        {"blob", [] { return Engine({13058}); }, 50098, false},
        {"not supported", [] { return Engine({ecNotSupported}); }, 50166, false},
        {"disk full", [] { return Engine({ecDiskFull}); }, 50301, false},
        {"read-only text", [] { return Raised(EDatabaseError(QStringLiteral("is READ-ONLY"))); },
         50203, false},
        {"read-only db", [] { return Engine({ecReadOnlyDatabase}); }, 50206, false},
        {"corrupt", [] { return Engine({ecCorruptFile}); }, 50115, false},
        {"corrupt text", [] { return Engine({ecGeneralSql}, "file is not a database"); }, 50115,
         false},
        {"10768", [] { return Engine({10768}); }, 50218, false},
        {"system", [] { return Engine({ecSystemError}); }, 50100, true},
    };
    // The lists are lower case while the cases say "Connection lost" and "is READ-ONLY", so these
    // rows also check that matching ignores case.
    GetErrorQualifier()->SetList(elConnection, {QStringLiteral("connection lost")});
    GetErrorQualifier()->SetList(elEditReadOnly, {QStringLiteral("read-only")});
    GetErrorQualifier()->SetList(elCorrupt, {QStringLiteral("file is not a database")});
    for (const Case &c : cases) {
        g_log.clear();
        m_prompts->Records.clear();
        // If an ending case left the flag set, the bus would ignore the case after it.
        SetClosingFlag(false);
        // Handle spaces the fifteen cases a minute apart. In quick succession the ninth would
        // count as a storm and end the program whatever its kind.
        Handle(c.Error());
        // An assertion, because Records[0] is read next and must exist. Comparing the whole list
        // also rules out a second message for the same error.
        ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{c.Message}) << c.Name;
        // The diagnostic text goes with the message, as its detail or (50081) its argument.
        const TPromptRecord &shown = m_prompts->Records[0];
        EXPECT_TRUE(shown.Detail.contains(QLatin1String("Error class=")) ||
                    shown.Arguments.join(QString()).contains(QLatin1String("Error class=")))
            << c.Name;
        EXPECT_EQ(Count("terminate"), c.Ends ? 1 : 0) << c.Name;
        EXPECT_TRUE(Bus()->LastErrorText().isEmpty()) << "cleared when the handler ends";
        // If this state stayed set the bus would still look busy after the handler had returned.
        EXPECT_FALSE(Bus()->HasState(bsHandlingException));
    }
}

// Errors that match none of the message rules are sorted by exception class: EDatabaseError to the
// database trap, EMathError to the math trap, and a std::runtime_error, which belongs to neither,
// to the other trap.
TEST_F(BusErrorsTest, OtherFailuresGoToTheBusErrorTraps)
{
    TTrapTask *database = Trap(bteOnDatabaseError, "DatabaseTrap");
    QString seen;
    // The text has to be copied while the task runs, because the bus clears its last error when
    // the handler ends.
    database->Action = [&] { seen = Bus()->LastErrorText(); };
    Trap(bteOnMathError, "MathTrap");
    Trap(bteOnOtherError, "OtherTrap");

    Handle(Raised(EDatabaseError(QStringLiteral("Field 'X' not found"))));
    EXPECT_EQ(Count("task:DatabaseTrap"), 1);
    EXPECT_EQ(seen, QStringLiteral("Error class=EDatabaseError.\r\nField 'X' not found"))
        << "the trap reads the diagnostic text";
    Handle(Raised(EMathError(QStringLiteral("Floating point division by zero"))));
    EXPECT_EQ(Count("task:MathTrap"), 1);
    Handle(Raised(std::runtime_error("bad thing")));
    EXPECT_EQ(Count("task:OtherTrap"), 1);
    Handle(Raised(EAbort(QStringLiteral("quiet"))));
    // Three entries for four errors: EAbort runs no trap, and the count below shows that it is not
    // even counted as an error.
    EXPECT_EQ(g_log.size(), 3u) << "the silent abort is not handled";
    EXPECT_EQ(Bus()->ErrorCount(), 3);
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(Count("terminate"), 0);
}

TEST_F(BusErrorsTest, ATrapThatCannotRunShowsTheExceptionDialog)
{
    // A trap is set but refuses to run. The bus must then fall back to the dialog, or the error
    // would vanish without a trace.
    Trap(bteOnMathError, "MathTrap")->Runnable = false;
    Handle(Raised(EMathError(QStringLiteral("Overflow"))));
    EXPECT_EQ(Count("task:MathTrap"), 0);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_TRUE(m_prompts->Records[0].Detail.contains(QLatin1String("Error class=EMathError")))
        << m_prompts->Records[0].Detail.toStdString();
}

TEST_F(BusErrorsTest, ADatabaseErrorInAnEmptyBusEndsTheProgramAfterTheDialog)
{
    // Filling m_bus here keeps Bus() from making its usual one, so the bus under test has nothing
    // below its root.
    m_bus.reset(TDatabus::CreateNamed(nullptr));
    Handle(Raised(EDatabaseError(QStringLiteral("nothing here"))));
    EXPECT_EQ(m_prompts->Records.size(), 1u);
    // No trap is set either, so the dialog comes first and the end follows. With a folder and a
    // database trap, the same class of error ends nothing.
    EXPECT_EQ(Count("terminate"), 1);
}

TEST_F(BusErrorsTest, AConnectionErrorInDesignerModeDoesNotEndTheProgram)
{
    // The flag is read when the error is handled, so the test can switch it between two errors on
    // the same bus.
    DesignerMode = true;
    GetErrorQualifier()->SetList(elConnection, {QStringLiteral("unable to complete network")});
    Trap(bteOnConnectError, "ConnectTrap");
    Handle(Engine({ecGeneralSql}, "Unable to complete network request to host"));
    // In designer mode the message is shown although a connect trap is set; the trap stays unused
    // and the program goes on.
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50081});
    EXPECT_EQ(Count("task:ConnectTrap"), 0);
    EXPECT_EQ(Count("terminate"), 0);
    DesignerMode = false;
    m_prompts->Records.clear();
    // The same error outside designer mode: now the trap runs and takes the place of both the
    // 50081 message and the program end that a connection error without a trap brings.
    Handle(Engine({ecGeneralSql}, "Unable to complete network request to host"));
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(Count("task:ConnectTrap"), 1) << "the connect trap decides what happens";
}

// Errors spread over the bus's life never end the program; nine in quick succession do, after
// the user was offered to save the bus.
TEST_F(BusErrorsTest, OnlyAnErrorStormEndsTheProgram)
{
    Trap(bteOnOtherError, "OtherTrap");
    // Twenty errors are more than twice the storm limit, but they lie a minute apart, so the total
    // alone must not end the program.
    for (int i = 0; i < 20; ++i) Handle(Raised(std::runtime_error("again")));
    EXPECT_EQ(Count("terminate"), 0);
    EXPECT_EQ(Bus()->ErrorCount(), 20);
    g_log.clear();
    // Separates the burst from the last of the twenty errors, so that one does not count towards
    // the storm.
    m_now += 60000;
    for (int i = 0; i < 8; ++i) {
        m_now += 1000;
        // Calls the bus directly, because Handle would add a minute and no storm could build up.
        Bus()->HandleException(Raised(std::runtime_error("storm")));
    }
    EXPECT_EQ(Count("terminate"), 0);
    EXPECT_EQ(Count("task:OtherTrap"), 8);
    // The ninth error comes 8 seconds after the first of the burst (1000 to 9000 ms on the burst's
    // own scale) and tips it into a storm.
    m_now += 1000;
    Bus()->HandleException(Raised(std::runtime_error("storm")));
    EXPECT_EQ(Count("terminate"), 1);
    // The storm check comes before the traps: the ninth error ends the program and its trap is not
    // run.
    EXPECT_EQ(Count("task:OtherTrap"), 8) << "the ninth is not handled as usual";
}

TEST_F(BusErrorsTest, AStormOffersToSaveAChangedBus)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storm.zqm"));
    DesignerMode = true; // a bus the designer edits may be saved
    Bus()->URL()->SetFullPath(path);
    // Stores the hash of the bus as it is now. The folder added afterwards makes the bus differ
    // from it, and that is what makes the storm offer to save.
    Bus()->StoreHash();
    auto *extra = new TFolder(Bus());
    extra->SetName(QStringLiteral("Extra"));
    extra->SetMasterNode(Bus()->RootFolder());
    // The answer must be queued before the storm, since the question is asked inside
    // HandleException.
    m_prompts->Answers.push_back({kPromptYes});
    for (int i = 0; i < 9; ++i) {
        // Nine errors 100 ms apart span 0.8 seconds, well inside the storm's reach.
        m_now += 100;
        Bus()->HandleException(Raised(std::runtime_error("storm")));
    }
    EXPECT_EQ(Count("terminate"), 1);
    ASSERT_FALSE(m_prompts->Records.empty());
    // No trap is set here, so earlier errors can leave records of their own; the offer to save is
    // looked for as the last one.
    EXPECT_EQ(m_prompts->Records.back().Number, 50136);
    // The test itself writes nothing to this path, so the file can come only from the bus being
    // saved.
    EXPECT_TRUE(QFile::exists(path)) << "saved before the end";
}

TEST_F(BusErrorsTest, TheSameExceptionIsStoredOnce)
{
    // The same exception_ptr is handed over twice below. Identity of the exception, not equality
    // of its text, decides whether the texts are built again.
    std::exception_ptr error = Engine({ecKeyViolation}, "first");
    Bus()->SetLastError(error);
    const QString text = Bus()->LastErrorText();
    // Each engine entry is listed with its index, starting at 0, and its category. The real
    // duplicate key further down has code 9729, and 9729 / 256 is 38 with 1 left over.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error class=EDBEngineError.\r\n0) Category=38;")));
    EXPECT_EQ(Bus()->LastErrorLine(), QStringLiteral("first"));
    // The same object, even after its message changed, keeps the texts it gave first.
    try {
        // Rethrowing the pointer and catching by reference gives access to the exception object,
        // so its message can be changed between the two calls.
        std::rethrow_exception(error);
    } catch (EDBEngineError &e) {
        e.SetMessage(QStringLiteral("changed"));
    }
    Bus()->SetLastError(error);
    EXPECT_EQ(Bus()->LastErrorText(), text);
    // A different exception replaces the stored texts, and the line stops at the first break:
    // "one\ntwo" gives "one".
    Bus()->SetLastError(Raised(EDatabaseError(QStringLiteral("one\ntwo"))));
    EXPECT_EQ(Bus()->LastErrorLine(), QStringLiteral("one"));
    // A null pointer is valid input and clears both the text and the line.
    Bus()->SetLastError(std::exception_ptr());
    EXPECT_TRUE(Bus()->LastErrorText().isEmpty());
    EXPECT_TRUE(Bus()->LastErrorLine().isEmpty());
}

// Clearing the error with an empty text forgets the exception too: the same exception stored
// again gives its texts again.
TEST_F(BusErrorsTest, AnEmptyTextClearsTheErrorAndItsException)
{
    std::exception_ptr error = Engine({ecKeyViolation}, "first");
    Bus()->SetLastError(error);
    // QString() selects the overload that takes a text; an empty text means clear, not an error
    // without words.
    Bus()->SetLastError(QString());
    EXPECT_TRUE(Bus()->LastErrorText().isEmpty());
    EXPECT_TRUE(Bus()->LastErrorLine().isEmpty());
    // Clearing twice in a row must do no harm.
    Bus()->SetLastError(QString());
    EXPECT_TRUE(Bus()->LastErrorText().isEmpty());
    // If the bus still remembered this exception, it would take it as already stored and leave the
    // texts empty.
    Bus()->SetLastError(error);
    EXPECT_EQ(Bus()->LastErrorLine(), QStringLiteral("first"));
    // The same clearing must work for an error that was stored as plain text and has no exception
    // behind it.
    Bus()->SetLastError(QStringLiteral("second\nmore"));
    Bus()->SetLastError(QString());
    EXPECT_TRUE(Bus()->LastErrorText().isEmpty());
    EXPECT_TRUE(Bus()->LastErrorLine().isEmpty());
}

// The text is kept as given and only the line is cut, at whichever of CR or LF comes first:
// "lf\nthen\rmore" stops at the LF. A text that begins with a break has an empty line although the
// text itself is not empty.
TEST_F(BusErrorsTest, ATextErrorsLineEndsAtItsFirstBreak)
{
    const struct {
        const char *text;
        const char *line;
    } cases[] = {
        {"first\r\nsecond", "first"}, {"cr\rthen", "cr"}, {"lf\nthen\rmore", "lf"},
        {"one line", "one line"},     {"\nleading", ""},  {"", ""},
    };
    for (const auto &c : cases) {
        Bus()->SetLastError(QString::fromUtf8(c.text));
        EXPECT_EQ(Bus()->LastErrorText(), QString::fromUtf8(c.text));
        EXPECT_EQ(Bus()->LastErrorLine(), QString::fromUtf8(c.line)) << c.text;
    }
}

TEST_F(BusErrorsTest, NothingIsHandledWhileTheProgramEnds)
{
    Trap(bteOnOtherError, "OtherTrap");
    // Set after Trap, so the bus and its trap are ready and the flag alone keeps the error from
    // being handled.
    SetClosingFlag(true);
    Bus()->HandleException(Raised(std::runtime_error("late")));
    // The error is dropped before it is counted, so late failures cannot add up to a storm either.
    EXPECT_EQ(Bus()->ErrorCount(), 0);
    EXPECT_TRUE(g_log.empty());
}

// ---- Real engine failures ------------------------------------------------------------------------

class BusEngineErrorTest : public ModelDbTest {
protected:
    // The test installs its doubles in its own body. Undoing that here works even when a fatal
    // assertion leaves the body early. The base class comes last, as it set up the database first.
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        TerminateProgramService = nullptr;
        FreeErrorQualifier();
        ModelDbTest::TearDown();
    }
};

// Real errors replace the built ones: one from a failing insert, one from a damaged file. The test
// is parameterised, so the classification must hold for whichever driver it runs with.
TEST_P(BusEngineErrorTest, RealFailuresAreClassifiedByTheBus)
{
    RegisterBusClasses();
    TPrompterDouble *prompts = TPrompterDouble::Install();
    TerminateProgramService = [](TDatabus *) { g_log.push_back("terminate"); };
    g_log.clear();
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *folder = new TFolder(bus.get());
    // Makes the bus non-empty; otherwise the key violation would be shown in a dialog and end the
    // program instead of running the trap.
    folder->SetMasterNode(bus->RootFolder());
    auto *trap = new TTrapTask(bus.get());
    trap->SetName(QStringLiteral("DatabaseTrap"));
    QString seen;
    trap->Action = [&] { seen = bus->LastErrorText(); };
    bus->SetTaskEvent(bteOnDatabaseError, trap);

    // A duplicate key is an ordinary database error: the trap runs with the diagnostic text.
    try {
        // Relies on a row with id 2 already in the table; without it the insert succeeds and the
        // test reports "no key violation".
        Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (2, 'again', 1)"));
        // FAIL records the failure and returns from the test, so by default the catch-all below
        // does not swallow it.
        FAIL() << "no key violation";
    } catch (...) {
        // Must be called inside the catch block, since current_exception is null once the handler
        // is left.
        bus->HandleException(std::current_exception());
    }
    EXPECT_EQ(Count("task:DatabaseTrap"), 1);
    EXPECT_TRUE(seen.contains(QLatin1String("Code=9729;"))) << seen.toStdString();
    EXPECT_TRUE(prompts->Records.empty());

    // A damaged database file: the configured text, or the engine's code, says corrupt.
    GetErrorQualifier()->SetList(elCorrupt, {QStringLiteral("file is not a database"),
                                             QStringLiteral("not a valid database")});
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.db"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of one letter: a file that exists and has content but is no database, unlike a
    // missing or empty file, which some engines would simply create.
    file.write(QByteArray(4096, 'z'));
    // Closed first, so the bytes are on disk and the file is free when the driver opens it.
    file.close();
    // A copy of the working connection's settings with only the path changed, so the damaged file
    // is the one difference.
    TConnectParams params = m_db->Params();
    params[QStringLiteral("PATH")] = broken;
    try {
        auto conn = m_db->Driver()->Connect(params);
        // Some engines, SQLite among them, accept a damaged file on connecting and read it with
        // the first statement. The query forces that read.
        conn->ExecSql(QStringLiteral("SELECT COUNT(*) FROM parts"));
        FAIL() << "a broken file opened";
    } catch (...) {
        bus->HandleException(std::current_exception());
    }
    // Prints the diagnostic text on a mismatch, since it shows the code and message the driver
    // really gave. The list can be empty, hence the check before Records[0].
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50115})
        << (prompts->Records.empty() ? std::string() : prompts->Records[0].Detail.toStdString());
}

LV_MODEL_DB_DRIVERS(BusEngineErrorTest);

// ---- The check log -------------------------------------------------------------------------------

const char kExaminePacket[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"RID\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>"
    "<FIELD attrname=\"Status\" fieldtype=\"string\" WIDTH=\"10\"/>"
    "<FIELD attrname=\"ErrorID\" fieldtype=\"string\" WIDTH=\"255\"/>"
    "<FIELD attrname=\"FileName\" fieldtype=\"string\" WIDTH=\"255\"/>"
    "<FIELD attrname=\"ObjectName\" fieldtype=\"string\" WIDTH=\"64\"/>"
    "<FIELD attrname=\"Title\" fieldtype=\"string\" WIDTH=\"128\"/>"
    "<FIELD attrname=\"TableName\" fieldtype=\"string\" WIDTH=\"128\"/>"
    "<FIELD attrname=\"DatabaseName\" fieldtype=\"string\" WIDTH=\"128\"/>"
    "<FIELD attrname=\"TimeStamp\" fieldtype=\"datetime\"/>"
    "<FIELD attrname=\"OpenDuration\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"ErrorInfo\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>\n";

// One text field and one row, enough for a data node to open without an error.
const char kPartsPacket[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                            "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Name=\"bolt\"/>"
                            "</ROWDATA></DATAPACKET>\n";

// Adds two buses to the fixture: m_log holds the table that receives the records, m_examined is
// the bus being checked. Both read small packet files from a temporary folder.
class CheckLogTest : public BusErrorsTest {
protected:
    void SetUp() override
    {
        // The base comes first because it registers the classes and installs the prompter that the
        // buses made later depend on.
        BusErrorsTest::SetUp();
        Write("examine.xml", kExaminePacket);
        Write("parts.xml", kPartsPacket);
    }
    void TearDown() override
    {
        // Both buses must be gone before the base fixture takes away the prompter and the clock.
        m_examined.reset();
        m_log.reset();
        BusErrorsTest::TearDown();
    }
    // An assertion in a helper leaves only the helper. The file is closed when f goes out of
    // scope, so it can be read as soon as Write returns.
    void Write(const char *name, const char *text)
    {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Returns a bus with one open client table. The node comes back through the reference and
    // belongs to the bus, so it is valid only as long as the returned pointer lives.
    std::unique_ptr<TDatabus> ClientBus(const char *busFile, const char *name, const char *table,
                                        TDataNode *&node)
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        // The path is set before the table's address, because $DocPath$ stands for the folder of
        // the bus file. The bus file itself need not exist.
        bus->URL()->SetFullPath(m_dir.filePath(QString::fromLatin1(busFile)));
        node = new TDataNode(bus.get());
        node->SetName(QString::fromLatin1(name));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        // The cast relies on the class name given just above; change both together.
        static_cast<TClientTable *>(node->DataSet())
            ->SetURL(QStringLiteral("$DocPath$/") + QString::fromLatin1(table));
        // A failure to open may end in a message instead of an exception, so callers check IsOpen
        // before they use the node.
        node->Open();
        return bus;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TDatabus> m_log;
    std::unique_ptr<TDatabus> m_examined;
};

TEST_F(CheckLogTest, RecordsGoToTheFirstActivatedBusByFieldPosition)
{
    TDataNode *logNode = nullptr;
    m_log = ClientBus("examine.zqm", "Examine", "examine.xml", logNode);
    ASSERT_TRUE(logNode->IsOpen())
        << (m_prompts->Records.empty()
                ? std::string()
                : (m_prompts->Records[0].Text + QLatin1Char(' ') + m_prompts->Records[0].Detail)
                      .toStdString());
    TDataNode *parts = nullptr;
    m_examined = ClientBus("parts.zqm", "Parts", "parts.xml", parts);
    ASSERT_TRUE(parts->IsOpen());
    parts->SetDisplayLabel(QStringLiteral("All parts"));

    m_examined->LogCheckOK(parts);
    // The record is dropped silently: without an activated bus there is no place to write it.
    EXPECT_EQ(logNode->DataSet()->RecordCount(), 0) << "no bus was brought to the front yet";

    TDatabusList *list = GetDatabusList();
    // The order matters: the log bus is activated first and stays the first activated one when the
    // examined bus comes to the front after it.
    list->BringToFront(m_log.get());
    list->BringToFront(m_examined.get());
    ASSERT_EQ(list->GetFirstActivated(), m_log.get());

    const double before = Now();
    m_examined->LogCheckOK(parts);
    // LogError takes no error of its own; it writes the one the bus keeps, so the error has to be
    // stored first.
    m_examined->SetLastError(Raised(EDatabaseError(QStringLiteral("Cannot open\nsecond line"))));
    m_examined->LogError(m_examined.get());
    m_examined->LogError(parts);
    TDataSet *log = logNode->DataSet();
    ASSERT_EQ(log->RecordCount(), 3);

    // Takes positions counted from 1, as in the field list of the packet: 2 is Status, 4 FileName,
    // 11 ErrorInfo. Records are written by position, so reordering the fields would break the log.
    const auto text = [log](int field) { return log->Fields()[field - 1]->AsString(); };
    log->First();
    EXPECT_EQ(text(2), QStringLiteral("OK"));
    EXPECT_TRUE(text(3).isEmpty());
    EXPECT_EQ(text(4), m_dir.filePath(QStringLiteral("parts.zqm")));
    EXPECT_EQ(text(5), QStringLiteral("Parts"));
    EXPECT_EQ(text(6), QStringLiteral("All parts"));
    // Field 9, the time stamp. Times are counted in days, so 1e-6 is about 0.09 seconds and allows
    // for rounding when the value is stored.
    EXPECT_GE(log->Fields()[8]->AsFloat(), before - 1e-6);
    EXPECT_FALSE(log->Fields()[9]->IsNull()) << "the open duration";
    EXPECT_TRUE(text(11).isEmpty());

    log->Next();
    EXPECT_EQ(text(2), QStringLiteral("Error"));
    EXPECT_EQ(text(3), QStringLiteral("Cannot open"));
    // When the bus itself is logged, its own name stands as the object and the title stays empty.
    EXPECT_EQ(text(5), QStringLiteral("Databus"));
    EXPECT_TRUE(text(6).isEmpty());
    EXPECT_TRUE(log->Fields()[9]->IsNull()) << "no open duration for an error";
    // The full text goes into the last field, and the single line feed of the message reads back
    // as CR LF. Field 3 holds just the first line.
    EXPECT_EQ(text(11),
              QStringLiteral("Error class=EDatabaseError.\r\nCannot open\r\nsecond line"));

    log->Next();
    EXPECT_EQ(text(5), QStringLiteral("Parts"));
    EXPECT_EQ(text(6), QStringLiteral("All parts"));
}

// ---- Timed tasks -----------------------------------------------------------------------------

class TTimedTask : public TScriptedTask {
    LV_CLASS(TTimedTask)
public:
    // Writes nothing to g_log, unlike TTrapTask; the test reads its Runs counter.
    explicit TTimedTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TTimedTask, TProTask) {}

// A message service that lets the timer tick again while its error message is up.
class TTickingPrompter : public TPrompterDouble {
public:
    // Runs each time a dialog is about to be created. Left empty, the class behaves like the plain
    // double.
    std::function<void()> WhileShown;

protected:
    std::unique_ptr<IPromptDialog> CreateDialog() override
    {
        // Calling an empty std::function would throw, so the hook is tested first.
        if (WhileShown) WhileShown();
        return TPrompterDouble::CreateDialog();
    }
};

TEST_F(CheckLogTest, AFailingTimedTaskIsShownOnceAndThenLoggedUntilItSucceeds)
{
    TDataNode *logNode = nullptr;
    m_log = ClientBus("examine.zqm", "Examine", "examine.xml", logNode);
    ASSERT_TRUE(logNode->IsOpen());
    // Gives the log a first activated bus; otherwise the later failures would be dropped and not
    // recorded.
    GetDatabusList()->BringToFront(m_log.get());
    TDataNode *parts = nullptr;
    m_examined = ClientBus("parts.zqm", "Parts", "parts.xml", parts);
    m_examined->SetTitle(QStringLiteral("Parts book"));
    // The timer runs nothing in a bus that is not open.
    m_examined->Open();
    ASSERT_TRUE(m_examined->CanRunTimer());

    auto prompter = std::make_unique<TTickingPrompter>();
    TTickingPrompter *ticking = prompter.get();
    // Ownership moves to the service and the earlier double is replaced, so from here on the test
    // must read ticking and no longer m_prompts.
    ReplacePrompter(std::move(prompter));
    auto *task = new TTimedTask(m_examined.get());
    task->SetName(QStringLiteral("Poll"));
    bool fail = true;
    task->Action = [&] {
        if (fail) throw Exception(QStringLiteral("port gone"));
    };
    // Starts at -1, so a hook that was never called cannot pass for one that saw no runs.
    int runsWhileShown = -1;
    ticking->WhileShown = [&] {
        const int before = task->Runs;
        // A nested call from inside the message of the outer one. If it ran the task, the task
        // would fail again while its first failure is still on screen.
        m_examined->RunTimedTasks(); // the timer ticks while the message is up
        runsWhileShown = task->Runs - before;
    };

    m_examined->RunTimedTasks();
    ASSERT_EQ(ticking->Numbers(), std::vector<int>{50045});
    EXPECT_EQ(ticking->Records[0].Arguments, QStringList{QStringLiteral("Parts book")});
    EXPECT_TRUE(ticking->Records[0].Detail.contains(QStringLiteral("port gone")));
    EXPECT_EQ(runsWhileShown, 0) << "no timed task runs while the message is shown";
    TDataSet *log = logNode->DataSet();
    // The first failure is shown and not logged; a failure goes to one place or the other.
    EXPECT_EQ(log->RecordCount(), 0);

    // The same task failing again goes to the check log, without a message.
    m_examined->RunTimedTasks();
    m_examined->RunTimedTasks();
    // Three runs: the one that was shown and the two that were logged. The nested tick added none.
    EXPECT_EQ(task->Runs, 3);
    EXPECT_EQ(ticking->Records.size(), 1u);
    ASSERT_EQ(log->RecordCount(), 2);
    log->Last();
    EXPECT_EQ(log->Fields()[1]->AsString(), QStringLiteral("Error"));

    // Once it succeeded, its next failure is shown again.
    fail = false;
    // A successful run makes the bus forget that this failure was already shown.
    m_examined->RunTimedTasks();
    fail = true;
    // The hook has done its work; the next message needs no nested tick.
    ticking->WhileShown = nullptr;
    m_examined->RunTimedTasks();
    EXPECT_EQ(ticking->Numbers(), (std::vector<int>{50045, 50045}));
    // Still two records, because the new failure was shown again instead of logged.
    EXPECT_EQ(log->RecordCount(), 2);
}

// Pins which state bits hold the timer back. The two lists together cover each bit from 0x1 to
// 0x400000 once, so a new state bit belongs in one of them.
TEST_F(BusErrorsTest, TheTimerWaitsForEveryBusyStateBit)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *folder = new TFolder(bus.get());
    folder->SetName(QStringLiteral("Folder"));
    folder->SetMasterNode(bus->RootFolder());
    EXPECT_FALSE(bus->CanRunTimer()) << "not opened";
    bus->Open();
    ASSERT_TRUE(bus->CanRunTimer());
    const quint32 busy[] = {0x1,  0x2,   0x4,    0x8,    0x10,    0x20,    0x40,
                            0x80, 0x100, 0x2000, 0x4000, 0x20000, 0x40000, 0x100000};
    for (quint32 bit : busy) {
        // One bit at a time, cleared again below, so a result is due to that bit and not to one
        // left over from an earlier round.
        bus->SetState(bit, true);
        EXPECT_FALSE(bus->CanRunTimer()) << std::hex << bit;
        bus->SetState(bit, false);
    }
    const quint32 idle[] = {0x200,   0x400,   0x800,    0x1000,  0x8000,
                            0x10000, 0x80000, 0x200000, 0x400000};
    for (quint32 bit : idle) {
        bus->SetState(bit, true);
        EXPECT_TRUE(bus->CanRunTimer()) << std::hex << bit;
        bus->SetState(bit, false);
    }
}

// A check failure shows the selected node's own text for the constraint the message names, and
// the general check message when the node has none for it.
TEST_F(CheckLogTest, CheckFailuresShowTheNodesOwnText)
{
    TDataNode *parts = nullptr;
    m_examined = ClientBus("parts.zqm", "Parts", "parts.xml", parts);
    ASSERT_TRUE(parts->IsOpen());
    m_examined->SelectNode(parts);
    ASSERT_EQ(m_examined->SelectedNode(), parts);
    // Entries have the form name=text. The name is searched for in the failure's message without
    // regard to case: "fk_parts" answers for FK_PARTS, and CHK_QTY for chk_qty further down.
    parts->Data()->SQLCheckMsgs()->Add(QStringLiteral("CHK_QTY=The quantity must be positive"));
    parts->Data()->SQLCheckMsgs()->Add(QStringLiteral("fk_parts=This part is still in use"));

    m_examined->HandleException(
        Engine({11950}, "violation of FOREIGN KEY constraint \"FK_PARTS\" on table"));
    // 50001 carries the node's own text as its argument, while the engine's wording remains
    // available in the detail.
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50001});
    EXPECT_EQ(m_prompts->Records[0].Arguments,
              QStringList{QStringLiteral("This part is still in use")});
    EXPECT_TRUE(m_prompts->Records[0].Detail.contains(QStringLiteral("FK_PARTS")));

    m_prompts->Records.clear();
    // CHK_NAME has no entry in the node's list, so the general message 50050 appears, as it does
    // for code 11950 without any node.
    m_examined->HandleException(Engine({11950}, "check constraint \"CHK_NAME\" failed"));
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50050});

    // Without a selected node, a node given by the caller answers.
    m_examined->SelectNode(nullptr);
    m_prompts->Records.clear();
    // ShowCheckMessage gets only a node and reads the failure from the bus, so the error must be
    // stored before the call.
    m_examined->SetLastError(Engine({11950}, "value breaks chk_qty"));
    m_examined->ShowCheckMessage(parts);
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50001});
    EXPECT_EQ(m_prompts->Records[0].Arguments,
              QStringList{QStringLiteral("The quantity must be positive")});
}

// Examining a bus file opens each data node of a quiet copy and writes one record per node into
// the check log: OK with the open time for a node that opened, Error with the failure for one
// that did not. Nothing is shown.
TEST_F(CheckLogTest, ExaminingABusFileLogsEveryNode)
{
    TDataNode *logNode = nullptr;
    m_log = ClientBus("examine.zqm", "Examine", "examine.xml", logNode);
    ASSERT_TRUE(logNode->IsOpen());
    GetDatabusList()->BringToFront(m_log.get());
    // The packet breaks off in the middle of its field list, so it cannot be read and the node
    // that uses it fails to open.
    Write("broken.xml", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");

    TDataNode *parts = nullptr;
    m_examined = ClientBus("exam.zqm", "Parts", "parts.xml", parts);
    parts->Close();
    // This node is built by hand and not opened here, because opening it would already show the
    // failure this test wants to find in the log.
    auto *broken = new TDataNode(m_examined.get());
    broken->SetName(QStringLiteral("Broken"));
    broken->NewGUID();
    broken->SetMasterNode(m_examined->RootFolder());
    broken->CreateDataSetOfClass(QStringLiteral("TClientTable"));
    static_cast<TClientTable *>(broken->DataSet())->SetURL(QStringLiteral("$DocPath$/broken.xml"));
    const QString path = m_dir.filePath(QStringLiteral("exam.zqm"));
    WriteComponentFile(path, m_examined.get(), QString());
    // From here the examination has just the saved file to work from, and the records come from
    // the copy it loads.
    m_examined.reset();

    // Starts as true, so the check below proves that the examination set it.
    bool cancelled = true;
    TDatabus::ExamineBusFile(path, cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(m_prompts->Records.empty());
    TDataSet *log = logNode->DataSet();
    ASSERT_EQ(log->RecordCount(), 2);
    QStringList rows;
    for (log->First(); !log->Eof(); log->Next()) {
        rows << log->Fields()[4]->AsString() + QLatin1Char(':') + log->Fields()[1]->AsString();
        // The records name the examined file, although it was a copy of the bus that opened the
        // nodes.
        EXPECT_EQ(log->Fields()[3]->AsString(), path);
        if (log->Fields()[1]->AsString() == QLatin1String("OK")) {
            EXPECT_FALSE(log->Fields()[9]->IsNull()) << "the open time";
        } else {
            EXPECT_FALSE(log->Fields()[2]->AsString().isEmpty()) << "the first error line";
            EXPECT_TRUE(log->Fields()[10]->AsString().startsWith(QStringLiteral("Error class=")));
        }
    }
    // Sorted so that the test does not depend on the order in which the nodes are examined.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Broken:Error"), QStringLiteral("Parts:OK")}));

    // A bus file that holds no node writes nothing.
    std::unique_ptr<TDatabus> empty(TDatabus::CreateNamed(nullptr));
    const QString emptyPath = m_dir.filePath(QStringLiteral("empty.zqm"));
    WriteComponentFile(emptyPath, empty.get(), QString());
    TDatabus::ExamineBusFile(emptyPath, cancelled);
    // The count is still the two records of the first file.
    EXPECT_EQ(log->RecordCount(), 2);
}

// The selected node re-reads its data at the timer's step when its refresh rule asks for it and
// the host does not object.
TEST_F(CheckLogTest, TheTimerRefreshesTheSelectedNodeWhenItsRuleSaysSo)
{
    TDataNode *parts = nullptr;
    m_examined = ClientBus("parts.zqm", "Parts", "parts.xml", parts);
    m_examined->Open();
    ASSERT_TRUE(parts->IsOpen());
    auto *afterRefresh = new TTrapTask(m_examined.get());
    afterRefresh->SetName(QStringLiteral("Refreshed"));
    // The task is the witness: its journal entry shows that the data was really read again.
    parts->SetDataTask(dteAfterRefresh, afterRefresh);
    m_examined->SelectNode(parts);
    ASSERT_TRUE(m_examined->CanRunTimer());

    m_examined->RunTimedTasks();
    EXPECT_EQ(Count("task:Refreshed"), 0) << "the rule has no timer trigger";
    EXPECT_FALSE(m_examined->IsSelectedTimerRefreshed());

    // The setter works on the selected node's refresh rule, as the check two lines below shows, so
    // a node must be selected first.
    m_examined->SetSelectedTimerRefreshed(true);
    EXPECT_TRUE(m_examined->IsSelectedTimerRefreshed());
    EXPECT_TRUE(parts->RefreshRule()->This().Contains(rtByTimer));
    int asked = 0;
    bool answer = false;
    // The flag is passed in as true and read back after the call: a host that does nothing agrees,
    // and setting it to false prevents the refresh.
    m_examined->RefreshQuery = [&](TObject *sender, bool &flag) {
        ++asked;
        EXPECT_EQ(sender, m_examined.get());
        EXPECT_TRUE(flag) << "the flag starts true";
        flag = answer;
    };
    m_examined->RunTimedTasks();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Count("task:Refreshed"), 0) << "the host said no";
    // The lambda holds answer by reference, so the next tick sees the new value without setting
    // the query again.
    answer = true;
    m_examined->RunTimedTasks();
    EXPECT_EQ(Count("task:Refreshed"), 1);

    // In design mode the timer refreshes nothing.
    m_examined->EnterDesign();
    m_examined->RunTimedTasks();
    // Still two questions: in design mode the host is not even asked.
    EXPECT_EQ(asked, 2);
    m_examined->LeaveDesign();

    m_examined->SetSelectedTimerRefreshed(false);
    EXPECT_FALSE(parts->RefreshRule()->This().Contains(rtByTimer));
    m_examined->RunTimedTasks();
    // Taking the trigger out of the rule stops the question as well as the refresh.
    EXPECT_EQ(asked, 2);
}

} // namespace
