// The bus importer task merges a newer release of its own bus from a file: it streams with the
// bus, adds the release's nodes when run, does nothing for a missing file or a bus of another
// identity, and a transient importer goes once its run is over.

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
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

} // namespace
