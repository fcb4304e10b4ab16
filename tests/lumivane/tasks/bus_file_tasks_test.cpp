// The bus importer task merges a newer release of its own bus from a file: it streams with the
// bus, adds the release's nodes when run, does nothing for a missing file or a bus of another
// identity, and a transient importer goes once its run is over. The bus updater says which of
// its folders is missing and never keeps both folders the same.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/rtl/exceptions.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

namespace {

class BusFileTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBusClasses();
        RegisterTaskClasses();
        SetClosingFlag(false);
        m_wasInteractive = IsInteractive;
        IsInteractive = false;
        ASSERT_TRUE(m_dir.isValid());
        std::unique_ptr<TDatabus> base(TDatabus::CreateNamed(nullptr));
        base->About()->SetVersion(QStringLiteral("1.0"));
        base->AddFolder(QStringLiteral("Shared"), nullptr);
        m_basePath = Save(base.get(), QStringLiteral("base.zqm"));
        // The release: the same bus with one more folder and a higher version.
        std::unique_ptr<TDatabus> release(TDatabus::CreateFromFile(nullptr, true, m_basePath));
        release->About()->SetVersion(QStringLiteral("1.1"));
        release->AddFolder(QStringLiteral("Added"), nullptr);
        m_releasePath = Save(release.get(), QStringLiteral("release.zqm"));
    }
    void TearDown() override { IsInteractive = m_wasInteractive; }

    QString Save(TDatabus *bus, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        bus->URL()->SetFullPath(path);
        EXPECT_TRUE(bus->URL()->Save());
        return path;
    }
    /// The base bus with an importer task of the source file, saved and read back.
    std::unique_ptr<TDatabus> BusWithImporter(const QString &sourceFile)
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, m_basePath));
        auto *task = new TZQMImporter(bus.get());
        task->SetName(QStringLiteral("Update"));
        task->NewGUID();
        task->SetSourceFile(sourceFile);
        const QString path = Save(bus.get(), QStringLiteral("withtask.zqm"));
        return std::unique_ptr<TDatabus>(TDatabus::CreateFromFile(nullptr, true, path));
    }
    static QStringList TopLabels(TDatabus *bus)
    {
        QStringList labels;
        for (TProtoNode *child : bus->RootFolder()->Children()) labels << child->DisplayLabel();
        return labels;
    }

    QTemporaryDir m_dir;
    TTrustStoreDouble m_trust{{m_dir.path()}}; // the buses the test writes are the user's own
    QString m_basePath;
    QString m_releasePath;
    bool m_wasInteractive = false;
};

TEST_F(BusFileTaskTest, TheImporterFromABusFileMergesTheRelease)
{
    std::unique_ptr<TDatabus> bus = BusWithImporter(m_releasePath);
    auto *task = dynamic_cast<TZQMImporter *>(bus->FindTaskByName(QStringLiteral("Update")));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->SourceFile(), m_releasePath);
    const quint32 update = bus->About()->Update();

    task->Execute(nullptr);

    EXPECT_EQ(TopLabels(bus.get()), (QStringList{"Shared", "Added"}));
    EXPECT_EQ(bus->About()->Update(), update + 1);
}

TEST_F(BusFileTaskTest, NothingIsMergedFromAMissingFileOrAnotherBus)
{
    std::unique_ptr<TDatabus> stranger(TDatabus::CreateNamed(nullptr));
    stranger->AddFolder(QStringLiteral("Foreign"), nullptr);
    const QString strangerPath = Save(stranger.get(), QStringLiteral("stranger.zqm"));
    for (const QString &source :
         {m_dir.filePath(QStringLiteral("missing.zqm")), strangerPath, QString()}) {
        SCOPED_TRACE(source.toStdString());
        std::unique_ptr<TDatabus> bus = BusWithImporter(source);
        const quint32 update = bus->About()->Update();
        bus->FindTaskByName(QStringLiteral("Update"))->Execute(nullptr);
        EXPECT_EQ(TopLabels(bus.get()), QStringList{"Shared"});
        EXPECT_EQ(bus->About()->Update(), update);
    }
}

TEST_F(BusFileTaskTest, AnImporterWithoutABusCannotRun)
{
    TZQMImporter task(nullptr);
    task.SetSourceFile(m_releasePath);
    EXPECT_FALSE(task.CanExecute());
}

TEST_F(BusFileTaskTest, ATransientImporterGoesAfterItsRun)
{
    std::unique_ptr<TDatabus> bus = BusWithImporter(m_releasePath);
    TProTask *task = bus->FindTaskByName(QStringLiteral("Update"));
    task->SetTransient(true);
    task->Execute(nullptr);
    // Still there while its caller looks at it; gone once the queued calls ran.
    ASSERT_EQ(bus->FindTaskByName(QStringLiteral("Update")), task);
    QElapsedTimer clock;
    clock.start();
    while (bus->FindTaskByName(QStringLiteral("Update")) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(bus->FindTaskByName(QStringLiteral("Update")), nullptr);
    EXPECT_EQ(TopLabels(bus.get()), (QStringList{"Shared", "Added"}));
}

// Without both folders the updater does not run and says which one is missing.
TEST_F(BusFileTaskTest, TheUpdaterNamesTheFolderItLacks)
{
    TPrompterDouble *prompts = TPrompterDouble::Install();
    const QString here = m_dir.filePath(QStringLiteral("here"));
    const QString there = m_dir.filePath(QStringLiteral("there"));
    QDir().mkpath(here);
    QDir().mkpath(there);
    const QString missing = m_dir.filePath(QStringLiteral("gone"));
    const struct {
        QString etalon, target;
        int message;
        QString argument;
    } cases[] = {
        {QString(), there, kMsgUpdaterNoEtalon, QString()},
        {here, QString(), kMsgUpdaterNoTarget, QString()},
        {QString(), QString(), kMsgUpdaterNoEtalon, QString()},
        {missing, there, kMsgFolderMissing, missing},
        {here, missing, kMsgFolderMissing, missing},
    };
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, m_basePath));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        prompts->Records.clear();
        auto *task = new TZQMUpdater(bus.get());
        task->SetEtalonPath(c.etalon);
        task->SetTargetPath(c.target);
        EXPECT_FALSE(task->CanExecute());
        task->Execute(nullptr);
        ASSERT_EQ(prompts->Records.size(), 1u);
        EXPECT_EQ(prompts->Records[0].Number, c.message);
        if (!c.argument.isEmpty()) {
            EXPECT_EQ(prompts->Records[0].Arguments, QStringList{c.argument});
        }
        EXPECT_FALSE(task->IsRunning());
        delete task;
    }
    TZQMUpdater ready(bus.get());
    ready.SetEtalonPath(here);
    ready.SetTargetPath(there);
    EXPECT_TRUE(ready.CanExecute());
    // Without the worker (nothing fills its slot here) the run fails (the error is shown and
    // the caller's work ends silently) and still ends.
    prompts->Records.clear();
    EXPECT_THROW(ready.Execute(nullptr), EAbort);
    EXPECT_EQ(prompts->Records.size(), 1u);
    EXPECT_FALSE(ready.IsRunning());
    EXPECT_FALSE(ready.Deferred());
    TPrompterDouble::Uninstall();
}

// Setting one folder to the other (a trailing separator aside) clears the other one.
TEST_F(BusFileTaskTest, TheUpdaterNeverKeepsBothFoldersTheSame)
{
    const QString folder = m_dir.filePath(QStringLiteral("buses"));
    TZQMUpdater task(nullptr);
    task.SetEtalonPath(folder);
    task.SetTargetPath(folder + QLatin1Char('/'));
    EXPECT_TRUE(task.EtalonPath().isEmpty());
    EXPECT_EQ(task.TargetPath(), folder + QLatin1Char('/'));
    task.SetEtalonPath(folder);
    EXPECT_TRUE(task.TargetPath().isEmpty());
    EXPECT_EQ(task.EtalonPath(), folder);
    task.SetTargetPath(m_dir.filePath(QStringLiteral("other")));
    EXPECT_EQ(task.EtalonPath(), folder);
    EXPECT_TRUE(task.IncSubdirs());
}

} // namespace
