// The database explorer over real databases: a SQLite file and an embedded Firebird database with
// a table and a view each, and a folder of dBase files.

#include "lumivane/controls/db_explorer.h"
#include "lumivane/foundation/environment.h"
#include "platform/engine/session.h"
#include "tests/platform/engine/engine_test_util.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A null item gives an empty list, so a failed lookup shows up as a mismatch and not as a crash.
QStringList ChildTexts(QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

// Returns null when no top-level item has the name, so callers assert the result before using it.
QTreeWidgetItem *TopNamed(TDBExplorer &tree, const QString &name)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0) == name) return tree.topLevelItem(i);
    return nullptr;
}

class DbExplorerTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a freshly started engine, whatever state was left
        // behind.
        ShutdownEngine();
        StartEngine(QString());
        db = std::make_unique<TempDatabase>(GetParam());
        // Used only to create the table and the view; it is released before the alias is added, so
        // the tree works through the alias and not through this connection.
        auto conn = db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE stock (id INTEGER NOT NULL PRIMARY KEY, "
                                     "name VARCHAR(20))"));
        conn->ExecSql(QStringLiteral("CREATE VIEW cheap AS SELECT id, name FROM stock"));
        conn.reset();
        db->AddAlias(QStringLiteral("SHOP"));
        // A folder of table files.
        for (const char *file : {"parts.dbf", "parts.dbt"})
            QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/tablefiles/") + QLatin1String(file),
                        files.filePath(QLatin1String(file)));
        Session()->AddStandardAlias(QStringLiteral("FILES"), files.path(), QStringLiteral("DBASE"));
        // Runs last, since both aliases must be registered before the tree lists the database
        // names.
        tree.LoadDatabases();
    }
    void TearDown() override
    {
        // The hook is global, and a test may have stored a lambda there that refers to its own
        // locals. It must be cleared before another test can reach it.
        OpenBusFileHook = nullptr;
        // Runs while the members still exist; they are destroyed afterwards in reverse order: the
        // tree, the folder of files, then the database.
        ShutdownEngine();
    }
    // Firebird stores unquoted names in upper case, so `stock` comes back as STOCK there, while
    // SQLite keeps the name as it was written.
    QString Upper(const char *name) const
    {
        const QString n = QString::fromLatin1(name);
        return QLatin1String(GetParam().Name) == QLatin1String("INTRBASE") ? n.toUpper() : n;
    }

    std::unique_ptr<TempDatabase> db;
    QTemporaryDir files;
    TDBExplorer tree;
};

TEST_P(DbExplorerTest, ADatabaseServerShowsTablesAndViewsApart)
{
    QTreeWidgetItem *shop = TopNamed(tree, QStringLiteral("SHOP"));
    ASSERT_NE(shop, nullptr);
    // A double click loads the children, so the categories can be read only after it.
    tree.NodeDoubleClicked(shop);
    ASSERT_EQ(ChildTexts(shop), (QStringList{"Tables", "Views"}));
    EXPECT_EQ(ChildTexts(shop->child(0)), QStringList{Upper("stock")});
    EXPECT_EQ(ChildTexts(shop->child(1)), QStringList{Upper("cheap")});
    // A view's columns, listed once however often it is double-clicked.
    QTreeWidgetItem *view = shop->child(1)->child(0);
    tree.NodeDoubleClicked(view);
    tree.NodeDoubleClicked(view);
    EXPECT_EQ(ChildTexts(view), (QStringList{Upper("id"), Upper("name")}));
    tree.setCurrentItem(view->child(1));
    // The selected node is a column, yet the path names the view it belongs to: the column and the
    // category "Views" are left out.
    EXPECT_EQ(tree.GetSelectedObjectPath(), QStringLiteral("SHOP\\") + Upper("cheap"));
    EXPECT_EQ(tree.GetSelectedObjectClass(), QStringLiteral("TMyTable"));
    EXPECT_TRUE(view->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(shop->child(1)->flags() & Qt::ItemIsDragEnabled) << "a category stays";
    // F5 shows the database names again, without what was loaded.
    tree.Reload();
    // Looked up again, because item pointers taken before Reload must not be relied on once the
    // tree has been refilled.
    shop = TopNamed(tree, QStringLiteral("SHOP"));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->childCount(), 0);
}

TEST_P(DbExplorerTest, AFolderAliasShowsItsTableFilesUnderTablesOnly)
{
    QTreeWidgetItem *folder = TopNamed(tree, QStringLiteral("FILES"));
    ASSERT_NE(folder, nullptr);
    tree.NodeDoubleClicked(folder);
    ASSERT_EQ(ChildTexts(folder), QStringList{"Tables"});
    // The folder also holds parts.dbt, the memo file belonging to the table, which must not be
    // listed as a table of its own.
    EXPECT_EQ(ChildTexts(folder->child(0)), QStringList{"parts.dbf"});
}

TEST_P(DbExplorerTest, ThePopupCommandsFollowTheSelection)
{
    // An empty handler is enough: its presence makes the SQL command visible, while the selection
    // decides whether it is enabled.
    tree.OnExecSQL = [](TDBExplorer *) {};
    tree.setCurrentItem(nullptr);
    tree.clearSelection();
    tree.UpdatePopupMenu();
    EXPECT_FALSE(tree.OpenCommand()->isEnabled());
    EXPECT_FALSE(tree.SaveAsCommand()->isEnabled());
    EXPECT_FALSE(tree.ExecSQLCommand()->isEnabled());
    EXPECT_TRUE(tree.ExecSQLCommand()->isVisible());
    QTreeWidgetItem *shop = TopNamed(tree, QStringLiteral("SHOP"));
    tree.NodeDoubleClicked(shop);
    // The first child of the first category is the stock table, an object that can be opened; the
    // database node itself was only loaded.
    tree.setCurrentItem(shop->child(0)->child(0));
    tree.UpdatePopupMenu();
    EXPECT_TRUE(tree.OpenCommand()->isEnabled());
    EXPECT_FALSE(tree.SaveAsCommand()->isEnabled()) << "no open-bus-file hook";
    EXPECT_TRUE(tree.ExecSQLCommand()->isEnabled());
    QString saved;
    bool newProcess = false;
    OpenBusFileHook = [&](const QString &path, bool fresh) {
        saved = path;
        newProcess = fresh;
    };
    // The command states are worked out in this call, so it is repeated after the hook or the
    // handler changes.
    tree.UpdatePopupMenu();
    ASSERT_TRUE(tree.SaveAsCommand()->isEnabled());
    tree.SaveAsCommand()->trigger();
    EXPECT_EQ(saved, QStringLiteral("SHOP\\") + Upper("stock"));
    EXPECT_TRUE(newProcess);
    // Without the handler the command is not offered.
    tree.OnExecSQL = nullptr;
    tree.UpdatePopupMenu();
    EXPECT_FALSE(tree.ExecSQLCommand()->isVisible());
}

// Runs every test once per driver and puts the driver's name in the test name, so a failure tells
// which database it came from.
INSTANTIATE_TEST_SUITE_P(Drivers, DbExplorerTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
