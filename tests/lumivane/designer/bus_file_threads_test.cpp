// The workers over folders of bus files on a temporary folder: the importer rewrites every bus
// file, the property dealer pushes About data and replaces database names, the updater merges
// reference files into their counterparts only, an empty folder ends at once, a declined
// confirmation starts nothing, and no walked file runs its load-time tasks.
#include "lumivane/designer/bus_file_threads.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/gui/forms.h"
#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test works on real files in a temporary folder of its own and judges a worker by reading
// those files back and by the prompts recorded. Write makes the input, RunToEnd drives a worker
// from start to deletion, and Read, ReadInDesign and DatabaseNames look at what is on disk
// afterwards.
class BusFileThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test builds its paths
        // on a folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        RegisterTaskClasses();
        prompts = TPrompterDouble::Install();
    }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    /// A bus saved at name: a folder labelled label and a table over database.
    QString Write(const QString &name, const QString &label, const QString &database = {},
                  const QString &sameAs = {})
    {
        // With sameAs the new file starts from the content of that file and then gets one folder
        // more. A reference made from a target holding Orders therefore holds Orders and Invoices,
        // which is what the updater tests merge.
        std::unique_ptr<TDatabus> bus(sameAs.isEmpty()
                                          ? TDatabus::CreateNamed(nullptr)
                                          : TDatabus::CreateFromFile(nullptr, true, sameAs));
        bus->AddFolder(label, nullptr);
        // Without a database the bus holds the folder alone, so a test can count exactly one child
        // under the root.
        if (!database.isEmpty())
            bus->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"), database,
                             label + QStringLiteral(" parts"));
        const QString path = dir.filePath(name);
        // Names such as walk/sub/b.zqm lie in folders that do not exist yet, so they are made
        // before Save. For a folder that is already there mkpath simply succeeds.
        QDir().mkpath(QFileInfo(path).path());
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save());
        return path;
    }
    static std::unique_ptr<TDatabus> Read(const QString &path)
    {
        return std::unique_ptr<TDatabus>(TDatabus::CreateFromFile(nullptr, true, path));
    }
    /// The bus file read in design mode: reading runs none of its tasks.
    static std::unique_ptr<TDatabus> ReadInDesign(const QString &path)
    {
        auto bus = std::make_unique<TDatabus>(nullptr);
        bus->URL()->SetFullPath(path);
        // Both flags have to be set before the reload, since the load is the moment at which a
        // file's tasks would run.
        bus->SetState(bsQuiet | bsDesign, true);
        // ASSERT_TRUE needs a function returning void, so a failed load is recorded as a failure
        // here and the bus is still handed to the caller.
        EXPECT_TRUE(bus->ReloadNow(false)) << qPrintable(path);
        return bus;
    }
    static QStringList DatabaseNames(const QString &path)
    {
        QStringList names;
        std::unique_ptr<TDatabus> bus = Read(path);
        // AsDataNode gives null for a folder, so folders add nothing and each data node adds its
        // database name in walk order. Equal names are kept: two tables over NEWDB would give two
        // entries.
        bus->WalkNodes([&](TProtoNode *node) {
            if (TDataNode *data = node->AsDataNode()) names << data->GetDatabaseName();
        });
        return names;
    }
    /// Starts the thread and serves it until it has ended; whether OnDone ran.
    static bool RunToEnd(TIterThread *thread)
    {
        // This flag is written through a reference by the OnDone wrapper below, so the function
        // may not return while the thread can still call back.
        bool done = false;
        auto previous = thread->OnDone;
        // OnDone is wrapped rather than replaced: a handler given by the test runs first, then the
        // flag is set. Overwriting it would lose what the tests collect there, such as Info1 or
        // the number of processed files.
        thread->OnDone = [&done, previous](TIterThread *sender) {
            if (previous) previous(sender);
            done = true;
        };
        // The worker deletes itself, so the raw pointer cannot tell whether it still exists. A
        // QPointer turns null when the object is destroyed, and the loop at the end waits for
        // that.
        QPointer<TIterThread> alive(thread);
        QEventLoop loop;
        // The connection is made before Resume, so that even a worker that ends at once finds its
        // signal connected.
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->Resume();
        // A worker that has already ended needs no loop. If it ends between this check and exec,
        // the quit is queued to this thread and is delivered as soon as the loop runs, so the wait
        // cannot miss it.
        if (!thread->isFinished()) loop.exec();
        // The thread frees itself from the queue.
        while (alive) QCoreApplication::processEvents();
        return done;
    }

    // Declared first, so it is constructed before the temporary folder and destroyed after it.
    TBusTestScope scope;
    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
};

TEST_F(BusFileThreadsTest, TheImporterRewritesEveryBusFileBelowTheFolder)
{
    const QString top = Write(QStringLiteral("walk/a.zqm"), QStringLiteral("Orders"));
    const QString nested = Write(QStringLiteral("walk/sub/b.zqm"), QStringLiteral("Parts"));
    QFile other(dir.filePath(QStringLiteral("walk/notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a bus");
    other.close();
    // The zero is the baseline: a file just saved carries no modification time, so a value above
    // zero after the run can only come from the importer.
    ASSERT_EQ(Read(top)->About()->Modified(), 0.0);

    // The worker is created with new and not deleted here, because it frees itself and RunToEnd
    // waits until it has.
    EXPECT_TRUE(RunToEnd(
        new TBusImporter(QStringLiteral("Import"), dir.filePath(QStringLiteral("walk")), true)));
    for (const QString &path : {top, nested}) {
        std::unique_ptr<TDatabus> bus = Read(path);
        EXPECT_GT(bus->About()->Modified(), 0.0) << qPrintable(path);
        EXPECT_EQ(bus->RootFolder()->Children().size(), 1) << "the content stays";
    }
    // The text file lies among the bus files of the walked folder, so unchanged bytes show that
    // the walk passes over other kinds of file.
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("not a bus"));
}

TEST_F(BusFileThreadsTest, AnEmptyFolderEndsAtOnce)
{
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    // The start value is no possible count, so a later 0 proves both that the callback ran and
    // that the walk met no file.
    int items = -1;
    // The count is read inside the callback, while the worker still exists; once RunToEnd returns,
    // the pointer is dangling.
    auto *thread = new TBusImporter(
        QStringLiteral("Import"), dir.filePath(QStringLiteral("empty")), true,
        [&items](TIterThread *sender) { items = sender->Iterator()->Processed(); });
    EXPECT_TRUE(RunToEnd(thread));
    EXPECT_EQ(items, 0);
    EXPECT_TRUE(prompts->Records.empty()) << "nothing failed";
}

TEST_F(BusFileThreadsTest, TheDealerPushesAboutDataAndReplacesEveryDatabaseName)
{
    const QString first =
        Write(QStringLiteral("deal/a.zqm"), QStringLiteral("A"), QStringLiteral("OLDDB"));
    // One file lies in the folder and one a level deeper, with different database names, so the
    // checks cover the descent into sub folders as well as the wildcard.
    const QString second =
        Write(QStringLiteral("deal/sub/b.zqm"), QStringLiteral("B"), QStringLiteral("OTHERDB"));
    std::unique_ptr<TDatabus> source(TDatabus::CreateNamed(nullptr));
    source->About()->SetVersion(QStringLiteral("3.1.0.0"));
    source->About()->SetCopyright(QStringLiteral("Vane Works"));
    source->SetTitle(QStringLiteral("Source"));

    QString info1;
    auto *about = MakePropDealer(source.get(), dmPushAbout, QStringLiteral("Push About Data"),
                                 dir.filePath(QStringLiteral("deal")));
    about->OnDone = [&info1](TIterThread *sender) { info1 = sender->Info1(); };
    source.reset(); // the worker holds its own copy of the About data
    EXPECT_TRUE(RunToEnd(about));
    EXPECT_EQ(info1, QStringLiteral("Source")) << "the bus title stays in the first line";
    for (const QString &path : {first, second}) {
        std::unique_ptr<TDatabus> bus = Read(path);
        EXPECT_EQ(bus->About()->Version(), QStringLiteral("3.1.0.0"));
        EXPECT_EQ(bus->About()->Copyright(), QStringLiteral("Vane Works"));
    }

    std::unique_ptr<TDatabus> designer(TDatabus::CreateNamed(nullptr));
    // The new name comes before the pattern. The pattern * matches both OLDDB and OTHERDB, so both
    // files end with NEWDB, and the worker's first line reads pattern, arrow, new name.
    auto *names = MakePropDealer(designer.get(), dmReplaceDatabaseName, QStringLiteral("Names"),
                                 dir.filePath(QStringLiteral("deal")), QStringLiteral("NEWDB"),
                                 QStringLiteral("*"));
    names->OnDone = [&info1](TIterThread *sender) { info1 = sender->Info1(); };
    EXPECT_TRUE(RunToEnd(names));
    EXPECT_EQ(info1, QStringLiteral("*=>NEWDB"));
    EXPECT_EQ(DatabaseNames(first), QStringList{QStringLiteral("NEWDB")});
    EXPECT_EQ(DatabaseNames(second), QStringList{QStringLiteral("NEWDB")});
}

TEST_F(BusFileThreadsTest, TheUpdaterSkipsReferenceFilesWithoutCounterpart)
{
    const QString target = Write(QStringLiteral("target/sub/a.zqm"), QStringLiteral("Orders"));
    // Built from the target, the reference shares its Orders folder and adds Invoices. The merge
    // must therefore give two labels, Orders and Invoices, and not a second Orders.
    const QString reference =
        Write(QStringLiteral("reference/sub/a.zqm"), QStringLiteral("Invoices"), QString(), target);
    // Files are paired by their path below the two folders: sub/a.zqm has a partner in the target
    // folder, lonely.zqm has none and must not be created there.
    Write(QStringLiteral("reference/lonely.zqm"), QStringLiteral("Other"));

    bool success = false;
    QObject *sender = nullptr;
    auto *thread = new TUpdaterThread(
        QStringLiteral("Updating Objects..."), dir.filePath(QStringLiteral("reference")),
        dir.filePath(QStringLiteral("target")), true, [&](bool ok) { success = ok; });
    sender = thread;
    EXPECT_TRUE(RunToEnd(thread));
    EXPECT_TRUE(success);
    EXPECT_NE(sender, nullptr);
    std::unique_ptr<TDatabus> updated = Read(target);
    QStringList labels;
    for (TProtoNode *node : updated->RootFolder()->Children()) labels << node->DisplayLabel();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Orders"), QStringLiteral("Invoices")}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("target/lonely.zqm"))));
    EXPECT_EQ(Read(reference)->RootFolder()->Children().size(), 2) << "the reference stays";
}

TEST_F(BusFileThreadsTest, TheUpdaterSlotStartsTheWorker)
{
    InstallBusFileThreads();
    ASSERT_TRUE(BusUpdaterSlot());
    // The reference folder exists but is empty and the target folder is not made at all. With
    // nothing to walk, the update still has to report its end, and report it as a success.
    QDir().mkpath(dir.filePath(QStringLiteral("ref")));
    bool ended = false, success = false;
    TBusUpdateRequest request;
    request.EtalonPath = dir.filePath(QStringLiteral("ref"));
    request.TargetPath = dir.filePath(QStringLiteral("dest"));
    request.Caption = QStringLiteral("Updating Objects...");
    // The callback writes to locals of this test, so the loop below has to see the end before the
    // test may return.
    request.OnEnd = [&](bool ok) { ended = true, success = ok; };
    ASSERT_TRUE(BusUpdaterSlot()(request));
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(success);
    // The slot is shared by the whole program; emptying it keeps the worker installed here from
    // being found by a later test.
    BusUpdaterSlot() = nullptr;
}

// The updater task starts the worker over its two folders and its run ends when the worker is
// done: it leaves the bus's task stack and its Ultimately task runs then.
TEST_F(BusFileThreadsTest, TheUpdaterTaskEndsWhenItsWorkerIsDone)
{
    InstallBusFileThreads();
    const QString target = Write(QStringLiteral("target/a.zqm"), QStringLiteral("Orders"));
    Write(QStringLiteral("reference/a.zqm"), QStringLiteral("Invoices"), QString(), target);
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *task = new TZQMUpdater(bus.get());
    task->SetName(QStringLiteral("Update"));
    task->SetEtalonPath(dir.filePath(QStringLiteral("reference")));
    task->SetTargetPath(dir.filePath(QStringLiteral("target")));
    auto *last = new TZQMImporter(bus.get()); // runs nothing without a source file
    last->SetName(QStringLiteral("Last"));
    task->SetUltimately(last);
    last->SetTitle(QStringLiteral("Last"));
    // Execute returns while the worker is still busy. The end reaches the task through the event
    // loop, so the test has to keep processing events before it can look at the result.
    task->Execute(bus.get());
    EXPECT_TRUE(task->IsRunning()) << "the run goes on in the worker";
    QElapsedTimer clock;
    // The limit of 30000 ms keeps a worker that does not report its end from hanging the test; the
    // check after the loop then fails instead.
    clock.start();
    while (task->IsRunning() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_EQ(task->Sender(), nullptr);
    EXPECT_GT(last->LastStart(), 0) << "Ultimately ran at the end";
    std::unique_ptr<TDatabus> updated = Read(target);
    QStringList labels;
    for (TProtoNode *node : updated->RootFolder()->Children()) labels << node->DisplayLabel();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Orders"), QStringLiteral("Invoices")}));
    EXPECT_TRUE(prompts->Records.empty());
    BusUpdaterSlot() = nullptr;
}

TEST_F(BusFileThreadsTest, ADeclinedConfirmationStartsNothing)
{
    const QString path = Write(QStringLiteral("ask/a.zqm"), QStringLiteral("Orders"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Whole bytes are compared rather than the loaded content, since a rewrite that changed only
    // the About data would also count as an import.
    const QByteArray before = file.readAll();
    file.close();
    prompts->Answers.push_back(TPromptAnswer{kPromptNo});
    // The folder browser takes the folder it starts at.
    QTimer poll;
    // ImportBusFiles blocks while its folder browser is open, so the test cannot act after the
    // call. The timer is served by the dialog's own event loop and accepts the browser from there.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto *browser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A tick that comes before the browser is on screen, or while another modal window is
        // active, does nothing and leaves the work to the next tick.
        if (!browser || !browser->isVisible()) return;
        poll.stop();
        // The slot is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(browser, "accept");
    });
    poll.start();
    QString folder = dir.filePath(QStringLiteral("ask"));
    EXPECT_FALSE(ImportBusFiles(folder));
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50036});
    // Whatever the call may have left in the event queue gets its turn before the bytes are
    // compared.
    QCoreApplication::processEvents();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "no import ran";
}

TEST_F(BusFileThreadsTest, AWalkedFileRunsNoneOfItsLoadTimeTasks)
{
    // A bus whose AfterInstall task would run (and be dropped from the file) when the bus
    // were opened for use, and whose OnLoaded task would ask about trust.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->AddFolder(QStringLiteral("Orders"), nullptr);
    TProTask *install = TProTask::CreateNew(TTask::StaticClassInfo(), bus.get());
    TProTask *loaded = TProTask::CreateNew(TTask::StaticClassInfo(), bus.get());
    bus->SetTaskEvent(bteAfterInstall, install);
    bus->SetTaskEvent(bteOnLoaded, loaded);
    const QString path = dir.filePath(QStringLiteral("tasks/a.zqm"));
    QDir().mkpath(QFileInfo(path).path());
    bus->URL()->SetFullPath(path);
    ASSERT_TRUE(bus->URL()->Save());
    // The bus in memory goes away here, so the checks further down can speak only for the file.
    bus.reset();

    EXPECT_TRUE(RunToEnd(
        new TBusImporter(QStringLiteral("Import"), dir.filePath(QStringLiteral("tasks")), true)));
    EXPECT_TRUE(prompts->Records.empty()) << "nothing asked whether to trust the file's tasks";
    // Read back in design mode, so that reading runs nothing either.
    auto read = std::make_unique<TDatabus>(nullptr);
    read->URL()->SetFullPath(path);
    read->SetState(bsQuiet | bsDesign, true);
    ASSERT_TRUE(read->ReloadNow(false));
    EXPECT_NE(read->TaskEvent(bteAfterInstall), nullptr) << "AfterInstall did not run";
    EXPECT_NE(read->TaskEvent(bteOnLoaded), nullptr);
    EXPECT_GT(read->About()->Modified(), 0.0) << "the file was rewritten";
}

// The walked files lie in a folder the user trusts, so that opening one for use runs its
// OnLoaded task; no worker's walk does, be it the importer, a dealer or the updater.
TEST_F(BusFileThreadsTest, NoWalkLetsAFileWriteItsOnLoadedMarker)
{
    RegisterRunTaskClasses();
    // Both flags are program-wide. They are switched off so that a file opened for use runs its
    // tasks, and the guard restores them on every way out, including the early return of a failed
    // ASSERT.
    const bool wasDesigner = DesignerMode, wasInactive = InactiveMode;
    DesignerMode = false;
    InactiveMode = false;
    auto restore = qScopeGuard([&] {
        DesignerMode = wasDesigner;
        InactiveMode = wasInactive;
    });
    TTrustStoreDouble store({dir.filePath(QStringLiteral("trusted"))});
    const QString marker = dir.filePath(QStringLiteral("marker.txt"));
    const auto save = [&](const QString &name) {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->SetTitle(QStringLiteral("Marked"));
        bus->AddFolder(QStringLiteral("Orders"), nullptr);
        bus->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"),
                         QStringLiteral("OLDDB"), QStringLiteral("Parts"));
        // The task starts a shell that appends a line to the marker file.
        auto *task =
            static_cast<TRunnable *>(TProTask::CreateNew(TRunnable::StaticClassInfo(), bus.get()));
        task->SetName(QStringLiteral("Loaded"));
        task->SetURL(QStringLiteral("/bin/sh"));
        // The inner double quotes keep a marker path with blanks in one piece for the shell.
        // Appending also creates the file, and a second run would show as a second line.
        task->SetParameters(QStringLiteral("-c 'echo Loaded >> \"%1\"'").arg(marker));
        // Waiting for the shell means that the marker can be checked as soon as the load returns,
        // with no race against the program.
        task->SetWaitForProgram(true);
        bus->SetTaskEvent(bteOnLoaded, task);
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save());
        return path;
    };
    const QString walked = save(QStringLiteral("trusted/walk/a.zqm"));
    const QString target = save(QStringLiteral("trusted/target/a.zqm"));
    save(QStringLiteral("trusted/reference/a.zqm"));

    // Make is a factory because a worker frees itself after its run: each one is created just when
    // its turn comes.
    struct TWalk {
        const char *Name;
        std::function<TIterThread *()> Make;
        QString Changed; // the file the walk rewrites
    };
    const QString walk = dir.filePath(QStringLiteral("trusted/walk"));
    const TWalk walks[] = {
        {"importer", [&] { return new TBusImporter(QStringLiteral("Import"), walk, true); },
         walked},
        {"about",
         [&] {
             // The source bus ends with this lambda, before the worker has started, which works
             // because the dealer keeps a copy of the About data.
             std::unique_ptr<TDatabus> source(TDatabus::CreateNamed(nullptr));
             source->About()->SetVersion(QStringLiteral("2.0.0.0"));
             return MakePropDealer(source.get(), dmPushAbout, QStringLiteral("About"), walk);
         },
         walked},
        {"names",
         [&] {
             return MakePropDealer(nullptr, dmReplaceDatabaseName, QStringLiteral("Names"), walk,
                                   QStringLiteral("NEWDB"), QStringLiteral("OLDDB"));
         },
         walked},
        {"metadata",
         [&] { return MakePropDealer(nullptr, dmCorrectMetadata, QStringLiteral("Fix"), walk); },
         walked},
        {"updater",
         [&] {
             return new TUpdaterThread(QStringLiteral("Update"),
                                       dir.filePath(QStringLiteral("trusted/reference")),
                                       dir.filePath(QStringLiteral("trusted/target")), true, {});
         },
         target},
    };
    // The order counts: the names walk turns OLDDB into NEWDB in the same file that the metadata
    // walk then rewrites, so the check after the loop also shows that the new name survived.
    for (const TWalk &w : walks) {
        // An old file time shows whether the walk rewrote the file.
        const QDateTime old(QDate(2001, 1, 1), QTime(0, 0));
        {
            // ReadWrite does not truncate the file, and setting its time needs it open. The block
            // closes it before the worker starts.
            QFile file(w.Changed);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        EXPECT_TRUE(RunToEnd(w.Make())) << w.Name;
        EXPECT_FALSE(QFile::exists(marker)) << w.Name << " ran the file's OnLoaded task";
        EXPECT_GT(QFileInfo(w.Changed).lastModified(), old) << w.Name << " rewrote the file";
        EXPECT_NE(ReadInDesign(w.Changed)->TaskEvent(bteOnLoaded), nullptr) << w.Name;
    }
    EXPECT_EQ(DatabaseNames(walked), QStringList{QStringLiteral("NEWDB")});
    EXPECT_TRUE(prompts->Records.empty()) << "nothing asked whether to trust the files";

    // Opened for use, the same file runs its OnLoaded task and leaves the marker.
    TForm form(nullptr);
    auto *opened = new TDatabus(&form);
    // This is the counter-check: without it, a missing marker after the walks could just as well
    // mean that the task does nothing.
    ASSERT_TRUE(opened->LoadFromFile(walked));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the marking task works";
    EXPECT_EQ(written.readAll(), QByteArray("Loaded\n"));
}

} // namespace
