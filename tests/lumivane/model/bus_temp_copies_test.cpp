// The bus editor's temporary copy of a bus: written without touching the bus's saved state, read
// back with the bus's own path, trust and designer settings, and deleted with the bus's other
// temporary files.
#include "lumivane/model/bus/databus.h"

#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/trust_store_double.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/work_style.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test works in program folders that lie under one throwaway directory, and prompts are
// recorded instead of shown. The folder environment has to be swapped before a bus is created,
// because the temporary copy is expected below GetTempFolder().
class BusTempCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and skips the test body, but TearDown still
        // runs.
        ASSERT_TRUE(dir.isValid());
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = QCoreApplication::applicationFilePath();
        env.UserDataBase = Root("appdata");
        env.DocumentsBase = Root("docs");
        env.CommonDataBase = Root("common");
        env.TempBase = Root("tmp");
        QDir().mkpath(Root("tmp"));
        QDir().mkpath(Root("docs"));
        SetFolderEnvironment(env);
        prompts = TPrompterDouble::Install();
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        RestoreFolderEnvironment();
    }
    QString Root(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    static QStringList Labels(TDatabus *bus)
    {
        QStringList labels;
        for (TProtoNode *node : bus->Nodes()) labels << node->DisplayLabel();
        labels.sort();
        return labels;
    }

    QTemporaryDir dir;
    TFolderEnvironment env;
    TBusTestScope scope;
    // Its initialiser reads dir.path(), and members are initialised in declaration order, so dir
    // has to stay declared above it.
    TTrustStoreDouble trust{{dir.path() + QStringLiteral("/docs")}};
    TPrompterDouble *prompts = nullptr;
};

} // namespace

TEST_F(BusTempCopyTest, TheCopyComesBackWithTheBussOwnPathTrustAndDesignerSettings)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->CreateRootFolder();
    bus->AddFolder(QStringLiteral("Kept"), nullptr);
    const QString path = Root("docs/edited.zqm");
    bus->URL()->SetFullPath(path);
    ASSERT_TRUE(bus->URL()->Save());
    // Taken before the copy exists, so the later check compares with the bus's own earlier state
    // and not with a fixed answer.
    const bool trusted = bus->IsTrusted();

    EXPECT_FALSE(bus->ReloadFromTempCopy()) << "no copy yet";
    const QString copy = bus->SaveTempCopy();
    ASSERT_TRUE(QFileInfo(copy).isFile());
    EXPECT_NE(copy, path);
    EXPECT_TRUE(copy.startsWith(GetTempFolder()));
    EXPECT_FALSE(bus->ContentChanged()) << "writing the copy is no save and no change";

    // Both changes come after the copy was written. The folder belongs to the bus's content and
    // has to vanish on reload, while the tree balance is a designer setting and has to stay at
    // 1234.
    bus->AddFolder(QStringLiteral("Undone"), nullptr);
    bus->Style()->PropDlg()->SetTreeBalance(1234);
    ASSERT_TRUE(bus->ContentChanged());
    ASSERT_TRUE(bus->ReloadFromTempCopy());
    EXPECT_TRUE(Labels(bus.get()).contains(QStringLiteral("Kept")));
    EXPECT_FALSE(Labels(bus.get()).contains(QStringLiteral("Undone")));
    // The content was just read from the copy, yet the bus must still name docs/edited.zqm as its
    // file.
    EXPECT_EQ(bus->URL()->FullPath(), path);
    EXPECT_FALSE(bus->URL()->UsesTempPath());
    EXPECT_EQ(bus->IsTrusted(), trusted);
    EXPECT_EQ(bus->Style()->PropDlg()->TreeBalance(), 1234) << "the designer's settings stay";
    EXPECT_TRUE(prompts->Records.empty()) << "nothing is asked";

    // The local variable copy still holds the path after the release, when TempCopy() is already
    // empty, so the deletion can be checked on disk.
    bus->ReleaseTempFiles();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(bus->TempCopy().isEmpty());
    EXPECT_FALSE(bus->ReloadFromTempCopy());
    EXPECT_TRUE(QFileInfo(path).isFile()) << "the bus file itself stays";
}

// Three states differ here: the saved file has neither folder, the copy has the first, and the bus
// in memory has both. Reloading returns to the middle state, so the bus must count as changed
// although its content was just read from a file.
TEST_F(BusTempCopyTest, AReloadedCopyThatDiffersFromTheSavedFileLeavesTheBusModified)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->CreateRootFolder();
    bus->URL()->SetFullPath(Root("docs/saved.zqm"));
    ASSERT_TRUE(bus->URL()->Save());
    bus->AddFolder(QStringLiteral("After saving"), nullptr);
    bus->SaveTempCopy();
    bus->AddFolder(QStringLiteral("After the copy"), nullptr);
    ASSERT_TRUE(bus->ReloadFromTempCopy());
    EXPECT_TRUE(Labels(bus.get()).contains(QStringLiteral("After saving")));
    EXPECT_FALSE(Labels(bus.get()).contains(QStringLiteral("After the copy")));
    EXPECT_TRUE(bus->ContentChanged()) << "the file on disk still lacks the first change";
    bus->ReleaseTempFiles();
}
