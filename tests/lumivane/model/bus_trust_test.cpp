/*
 * Loads buses whose events carry recording tasks, and checks when those tasks run, when the user
 * is asked and when a file counts as confirmed. Most buses are built in memory, written to disk
 * and then loaded into a second bus. Task names collect in g_runs, questions in the prompter
 * double and confirmed hashes in the trust store double, and the tests compare these records. An
 * answer has to be queued before the load or task that asks for it.
 */
#include "lumivane/model/bus/bus_trust.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace {

// Holds names in the order things ran. The terminate hook and one test's channel check add their
// own entries, so their place among the tasks can be compared too. The list outlives a single
// test, which is why SetUp empties it.
std::vector<std::string> g_runs;
QString g_thirdParam; // what the last run found as its third parameter

// A task of the real kind whose own action only records that it ran. Streams under the name of
// a task kind the bus may hold.
class TAutoAnswer : public TProTask {
    LV_CLASS(TAutoAnswer)

public:
    explicit TAutoAnswer(TComponent *owner) : TProTask(owner) {}

protected:
    void Perform() override
    {
        g_runs.push_back(Name().toStdString());
        // Parameters are counted from zero, so index 2 is the third one.
        g_thirdParam = ParamValue(2).AsString();
    }
};

LV_PUBLISHED(TAutoAnswer, TProTask) {}

// The task is created with the bus as its owner, and callers do not delete the returned pointer.
TAutoAnswer *AddProbe(TDatabus *bus, const QString &name, TBusTaskEvent event)
{
    auto *task = new TAutoAnswer(bus);
    task->SetName(name);
    task->NewGUID();
    bus->SetTaskEvent(event, task);
    return task;
}

// A bus whose start-up, opening and form events all have tasks.
void SaveBusWithTasks(const QString &path, const QString &title = QStringLiteral("Sales"))
{
    TForm form(nullptr);
    TDatabus *bus = TDatabus::CreateNamed(&form);
    bus->SetTitle(title);
    auto *folder = new TFolder(bus);
    folder->SetName(QStringLiteral("Orders"));
    folder->NewGUID();
    folder->SetMasterNode(bus->RootFolder());
    AddProbe(bus, QStringLiteral("Install"), bteAfterInstall);
    AddProbe(bus, QStringLiteral("Loaded"), bteOnLoaded);
    AddProbe(bus, QStringLiteral("BeforeOpen"), bteBeforeOpen);
    AddProbe(bus, QStringLiteral("AfterOpen"), bteAfterOpen);
    AddProbe(bus, QStringLiteral("FormShow"), bteOnFormShow);
    // Writing the component directly goes round URL()->SaveTo, so the trust store gains no entry
    // and the file looks like one that came from somewhere else.
    WriteComponentFile(path, bus, QString());
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hooks and mode flags set here are program-wide, so SetUp gives them known values and
// TearDown takes the hook and the prompter away again.
class BusTrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bus files hold tasks of this class, so it has to be registered before a test loads
        // one.
        RegisterClasses({TAutoAnswer::StaticClassInfo()});
        g_runs.clear();
        InactiveMode = false;
        DesignerMode = false;
        // Stands in for ending the program: a request to terminate becomes an entry in g_runs,
        // where its order can be checked.
        TerminateProgramService = [](TDatabus *) { g_runs.push_back("terminate"); };
        prompts = TPrompterDouble::Install();
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Path("Downloads"));
        QDir().mkpath(Path("Work"));
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }
    // Loads path into a bus on a form, opens it and shows the form.
    TDatabus *OpenOnForm(TForm &form, const QString &path, bool &loaded)
    {
        // The form owns the bus, so the returned pointer is good only while the caller's form
        // lives. After a failed load the bus is still returned, unopened, so that the caller can
        // look at its state.
        auto *bus = new TDatabus(&form);
        loaded = bus->LoadFromFile(path);
        if (!loaded) return bus;
        bus->Open();
        // Loading has run the Install and Loaded tasks and Open the two opening ones; this event
        // brings the FormShow task.
        bus->FormEvent(1);
        return bus;
    }
    // Counts only the three-way prompts, over the whole test unless Records is cleared. A second
    // opening that asks nothing therefore leaves the count at 1, not 0.
    int TrustQuestions() const
    {
        int count = 0;
        for (const TPromptRecord &record : prompts->Records)
            if (record.Kind == pkYesNoCancel) ++count;
        return count;
    }

    QTemporaryDir m_dir;
    TBusTestScope m_scope;
    TTrustStoreDouble store;
    TPrompterDouble *prompts = nullptr;
};

// The order matters, as whole vectors are compared: a first opening with tasks allowed runs
// exactly these five, one after the other.
const std::vector<std::string> kAllStartTasks = {"Install", "Loaded", "BeforeOpen", "AfterOpen",
                                                 "FormShow"};

} // namespace

TEST_F(BusTrustTest, ABusFromADownloadAsksOnceAndRunsNoTaskWhenOpenedWithoutTasks)
{
    const QString path = Path("Downloads/sales.zqm");
    SaveBusWithTasks(path);
    // Kept so that a save by the AfterInstall task would show up as changed bytes.
    const QByteArray before = ReadBytes(path);
    prompts->Answers.push_back({kPromptNo}); // open it without tasks

    TForm form(nullptr);
    bool loaded = false;
    TDatabus *bus = OpenOnForm(form, path, loaded);
    ASSERT_TRUE(loaded) << bus->LastErrorText().toStdString() << " "
                        << (prompts->Records.empty() ? std::string()
                                                     : prompts->Records.at(0).Text.toStdString());
    // The message after the check is evaluated only when the check fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(g_runs.empty()) << g_runs.front();
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records.at(0).Kind, pkYesNoCancel);
    EXPECT_TRUE(prompts->Records.at(0).Text.contains(path));
    EXPECT_TRUE(bus->TasksOff());
    EXPECT_NE(bus->FindNodeByName("Orders"), nullptr) << "the data opens";
    // AfterInstall neither ran nor saved the file.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(store.Files.isEmpty());

    // Later events run nothing either, and ask nothing more.
    bus->FormEvent(2);
    bus->Close();
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(prompts->Records.size(), 1u);

    // A task the user starts asks; only a Yes runs it.
    TProTask *loadedTask = dynamic_cast<TProTask *>(bus->TaskEvent(bteOnLoaded));
    ASSERT_NE(loadedTask, nullptr);
    prompts->Answers.push_back({kPromptNo});
    {
        // The run by hand lasts as long as this object. Both Execute calls share the single No,
        // which brings the record count from 1 to 2.
        TDatabus::THandRun byHand(bus);
        loadedTask->Execute(bus);
        loadedTask->Execute(bus); // asked once per run by hand
    }
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(prompts->Records.size(), 2u);
    prompts->Answers.push_back({kPromptYes});
    {
        // A new run by hand asks afresh, so the earlier No does not stick. This Yes is the third
        // record.
        TDatabus::THandRun byHand(bus);
        loadedTask->Execute(bus);
    }
    EXPECT_EQ(g_runs, std::vector<std::string>{"Loaded"});
    EXPECT_EQ(prompts->Records.size(), 3u);
    // Outside a run by hand the task is refused again without a question.
    loadedTask->Execute(bus);
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(prompts->Records.size(), 3u);
}

TEST_F(BusTrustTest, YesRunsTheTasksAndConfirmsTheFileUntilItChanges)
{
    const QString path = Path("Downloads/sales.zqm");
    SaveBusWithTasks(path);
    prompts->Answers.push_back({kPromptYes});
    {
        TForm form(nullptr);
        bool loaded = false;
        TDatabus *bus = OpenOnForm(form, path, loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(g_runs, kAllStartTasks);
        EXPECT_EQ(TrustQuestions(), 1);
        EXPECT_TRUE(bus->IsTrusted());
    }
    // AfterInstall saved the bus: the user's tasks saved it, so the saved file is confirmed.
    ASSERT_EQ(store.Files.size(), 1);
    // The task's save changed the file after the user had answered, so the stored hash must match
    // the bytes now on disk, not those the question was about.
    EXPECT_EQ(store.Files.first(), BusFileHash(path));

    g_runs.clear();
    {
        TForm form(nullptr);
        bool loaded = false;
        OpenOnForm(form, path, loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(TrustQuestions(), 1) << "the confirmed file opens unasked";
        // Install is absent because the first opening already ran it and saved the bus afterwards.
        EXPECT_EQ(g_runs,
                  std::vector<std::string>({"Loaded", "BeforeOpen", "AfterOpen", "FormShow"}));
    }

    // Someone else writes the file: it asks again.
    SaveBusWithTasks(path, QStringLiteral("Changed"));
    g_runs.clear();
    prompts->Answers.push_back({kPromptNo});
    TForm form(nullptr);
    bool loaded = false;
    TDatabus *bus = OpenOnForm(form, path, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(TrustQuestions(), 2);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(bus->OwnTitle(), QStringLiteral("Changed"));
}

TEST_F(BusTrustTest, CancelOpensNothingAndRunsNothing)
{
    const QString path = Path("Downloads/sales.zqm");
    SaveBusWithTasks(path);
    // The third button of the three-way question is Cancel.
    prompts->Answers.push_back({kPromptThird});
    TForm form(nullptr);
    // Starts as true so that the false expected below can only come from the load.
    bool loaded = true;
    TDatabus *bus = OpenOnForm(form, path, loaded);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(bus->OpenCancelled());
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(bus->FindNodeByName("Orders"), nullptr);
    EXPECT_TRUE(bus->Tasks().isEmpty());
}

TEST_F(BusTrustTest, ABusTheUserSavedReopensUnasked)
{
    const QString path = Path("Work/mine.zqm");
    {
        TForm form(nullptr);
        TDatabus *bus = TDatabus::CreateNamed(&form);
        bus->NewBus();
        auto *folder = new TFolder(bus);
        folder->SetName(QStringLiteral("Orders"));
        folder->NewGUID();
        folder->SetMasterNode(bus->RootFolder());
        AddProbe(bus, QStringLiteral("Loaded"), bteOnLoaded);
        ASSERT_TRUE(bus->IsTrusted());
        // Saving through the URL from a trusted bus is what records the confirmation; the other
        // tests write their files without this step.
        ASSERT_TRUE(bus->URL()->SaveTo(path));
    }
    // Entries are keyed by the canonical path, with symbolic links resolved, so a lookup by the
    // plain path could miss when the temporary folder is reached through a link.
    EXPECT_EQ(store.Files.value(QFileInfo(path).canonicalFilePath()), BusFileHash(path));
    TForm form(nullptr);
    bool loaded = false;
    OpenOnForm(form, path, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(TrustQuestions(), 0);
    EXPECT_EQ(g_runs, std::vector<std::string>{"Loaded"});
}

TEST_F(BusTrustTest, TrustedFoldersTrustTheirBusesUnlessTheyCarryADownloadMark)
{
    store.Folders << Path("Work");
    const QString path = Path("Work/kept.zqm");
    SaveBusWithTasks(path);
    EXPECT_TRUE(IsBusFileTrusted(path, BusFileHash(path)));
    // The hash is that of the trusted file, but the path lies outside the trusted folder: matching
    // content alone gives no trust.
    EXPECT_FALSE(IsBusFileTrusted(Path("Downloads/kept.zqm"), BusFileHash(path)));
    // A folder whose name only begins like a trusted one is another folder.
    QDir().mkpath(Path("Work2"));
    SaveBusWithTasks(Path("Work2/kept.zqm"));
    EXPECT_FALSE(IsBusFileTrusted(Path("Work2/kept.zqm"), BusFileHash(Path("Work2/kept.zqm"))));
    {
        TForm form(nullptr);
        bool loaded = false;
        OpenOnForm(form, path, loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(TrustQuestions(), 0);
        EXPECT_EQ(g_runs, kAllStartTasks);
    }

    // The same bus as a download kept in the trusted folder.
    const QString marked = Path("Work/marked.zqm");
    SaveBusWithTasks(marked);
    const QByteArray url = "https://example.org/marked.zqm";
    // The mark is an extended attribute, which some file systems refuse. The skip leaves the test
    // here, after the folder checks above have already counted.
    if (::setxattr(QFile::encodeName(marked).constData(), "user.xdg.origin.url", url.constData(),
                   size_t(url.size()), 0) != 0)
        GTEST_SKIP() << "the file system keeps no user attributes";
    EXPECT_TRUE(HasDownloadMark(marked));
    EXPECT_FALSE(HasDownloadMark(path));
    // The file lies in the trusted folder like kept.zqm, so the download mark alone makes the
    // difference.
    EXPECT_FALSE(IsBusFileTrusted(marked, BusFileHash(marked)));
    g_runs.clear();
    prompts->Answers.push_back({kPromptNo});
    TForm form(nullptr);
    bool loaded = false;
    OpenOnForm(form, marked, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(TrustQuestions(), 1);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(BusTrustTest, TheTemporaryFolderCheckComesBeforeTheTrustQuestionAndAnyTask)
{
    // The test's folder lies in the system's temporary folder.
    const QString path = Path("Downloads/attachment.zqm");
    SaveBusWithTasks(path);
    // The refusing pass asks no trust question, so its Yes stays queued. The accepting pass adds
    // another and uses one.
    for (const bool accept : {false, true}) {
        SetClosingFlag(false);
        g_runs.clear();
        prompts->Records.clear();
        prompts->Answers.push_back({kPromptYes});
        TForm form(nullptr);
        auto *bus = new TDatabus(&form);
        // A value the check could not plausibly record, so the later comparison with 0 fails if
        // the callback never ran.
        std::size_t promptsAtCheck = 99;
        bus->OnCheckChannel = [&](TObject *, bool &flag) {
            promptsAtCheck = prompts->Records.size();
            g_runs.push_back("check");
            flag = accept;
        };
        if (!accept) {
            // A refused check terminates the program and aborts the load by exception, before the
            // trust question and before any task.
            EXPECT_THROW(bus->LoadFromFile(path), EAbort);
            EXPECT_EQ(g_runs, (std::vector<std::string>{"check", "terminate"}));
            EXPECT_EQ(TrustQuestions(), 0);
            continue;
        }
        ASSERT_TRUE(bus->LoadFromFile(path));
        EXPECT_EQ(promptsAtCheck, 0u);
        EXPECT_EQ(TrustQuestions(), 1);
        // The bus is only loaded, not opened or shown, so the list ends after Loaded.
        EXPECT_EQ(g_runs, (std::vector<std::string>{"check", "Install", "Loaded"}));
    }
}

TEST_F(BusTrustTest, TheLoginDataTaskGetsThePasswordOnlyFromATrustedBus)
{
    const QString path = Path("Downloads/login.zqm");
    {
        TForm form(nullptr);
        TDatabus *bus = TDatabus::CreateNamed(&form);
        AddProbe(bus, QStringLiteral("LoginData"), bteOnLoginData);
        WriteComponentFile(path, bus, QString());
    }
    // A bus whose tasks run without being trusted: one from a stream from outside.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TMemoryStream stream(file.readAll());
    for (const bool trusted : {false, true}) {
        prompts->Answers.push_back({kPromptYes});
        TDatabus bus(nullptr);
        // Both passes read the same stream, and the first leaves its position behind the data.
        stream.SetPosition(0);
        bus.LoadFromStream(stream, trusted);
        // Tasks may run in both passes, so a difference in what the task receives comes from trust
        // alone.
        ASSERT_TRUE(bus.TasksAllowed());
        EXPECT_EQ(bus.IsTrusted(), trusted);
        auto *task = dynamic_cast<TProTask *>(bus.TaskEvent(bteOnLoginData));
        ASSERT_NE(task, nullptr);
        QString user = QStringLiteral("anna");
        QString password = QStringLiteral("s3cret");
        g_runs.clear();
        // Not empty on purpose: in the untrusted pass an empty value can then only have been
        // written by the task's run.
        g_thirdParam = QStringLiteral("unset");
        bus.RunLoginTask(QStringLiteral("sales"), user, false, password);
        EXPECT_EQ(g_runs, std::vector<std::string>{"LoginData"});
        // With trusted false the third parameter must be empty (true == true); with trusted true
        // it must hold something (false == false).
        EXPECT_EQ(g_thirdParam.isEmpty(), !trusted) << "trusted: " << trusted;
    }
}
