// Buses built from lists of table files, SQL files and aliases, the node factories' names, and
// the small buses written for a list or one SQL text.

#include "node_record_fixture.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/sqlite_driver.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds buses from entry lists, adds nodes through the factories, and writes buses to disk to
// load them again. List tests fill m_built, a bus kept apart from the fixture's own Bus(), which
// the factory test uses. Files go into m_dir, and SetUp registers the alias EMPTYDB there for the
// list cases. Checks compare node names, labels and parents, then open some nodes to prove that
// their rows can be reached.
class GeneratedBusTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        // A bus to build, without a root folder yet.
        m_built.reset(new TDatabus(nullptr));
        const QString empty = m_dir.filePath(QStringLiteral("empty.db"));
        // No table is ever added to this database, so the alias registered next is valid but has
        // nothing to list.
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), empty}});
        EngineConfig().AddAlias(QStringLiteral("EMPTYDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + empty});
    }
    void TearDown() override
    {
        // The bus goes first, while what the base fixture set up is still in place.
        m_built.reset();
        NodeRecordTest::TearDown();
    }
    /// The nodes below the root folder as "Class:Label", in node order.
    QStringList Shape(TDatabus *bus)
    {
        QStringList shape;
        // Leaving out the root means that a bus with only a root and a bus without one both give
        // an empty list, so callers check HasRootFolder() separately.
        for (TProtoNode *node : bus->Nodes())
            if (node != bus->RootFolder())
                shape << node->ClassName() + QLatin1Char(':') + node->DisplayLabel();
        return shape;
    }
    QString WriteFile(const QString &name, const QString &text)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A fatal ASSERT needs a function returning void, so a failed open is only recorded here
        // and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The text is flushed when file goes out of scope on return, so the caller can read it at
        // once. Characters outside Latin-1 would be lost.
        file.write(text.toLatin1());
        return path;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TDatabus> m_built;
};

TEST_P(GeneratedBusTest, AListBecomesNodesEntryByEntry)
{
    const QString table = QStringLiteral(LV_TEST_DATA_DIR "/tablefiles/parts.dbf");
    const QString sqlFile =
        WriteFile(QStringLiteral("big.sql"), QStringLiteral("SELECT name FROM parts"));
    struct Case {
        QString List;
        QStringList Shape; // empty: no root folder
    };
    // An entry that resolves to no data becomes a folder labelled with its whole text, as
    // TESTDB\nosuch shows. Separators alone and an alias without tables leave no nodes at all. In
    // the last case the table is the second of three nodes yet is still DataNode1, because folders
    // don't use up data node numbers.
    const Case cases[] = {
        {QStringLiteral("widgets"), {QStringLiteral("TFolder:widgets")}},
        {table, {QStringLiteral("TDataNode:DataNode1")}},
        {sqlFile, {QStringLiteral("TDataNode:big.sql")}},
        {QString(), {}},
        {QStringLiteral(";,\r\n;"), {}},
        {QStringLiteral("EMPTYDB"), {}},
        {QStringLiteral("TESTDB\\nosuch"), {QStringLiteral("TFolder:TESTDB\\nosuch")}},
        {QStringLiteral("TESTDB"), {QStringLiteral("TDataNode:DataNode1")}},
        {QStringLiteral("alpha;") + table + QStringLiteral("\nbeta"),
         {QStringLiteral("TFolder:alpha"), QStringLiteral("TDataNode:DataNode1"),
          QStringLiteral("TFolder:beta")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.List.toStdString());
        // A fresh bus for each case restarts the numbering at DataNode1 and drops the nodes of the
        // case before.
        m_built.reset(new TDatabus(nullptr));
        m_built->BuildFromPath(c.List, nullptr);
        EXPECT_EQ(m_built->HasRootFolder(), !c.Shape.isEmpty());
        EXPECT_EQ(Shape(m_built.get()), c.Shape);
    }
}

TEST_P(GeneratedBusTest, TheNodesOfAListNameTheirData)
{
    const QString sqlFile =
        WriteFile(QStringLiteral("big.sql"), QStringLiteral("SELECT name FROM parts"));
    TStringList labels;
    labels.Add(QStringLiteral("name=Part name"));
    m_built->BuildFromPath(sqlFile + QStringLiteral(",TESTDB\\parts"), &labels);
    // Three nodes are the root folder plus one data node for each of the two entries, split here
    // by a comma.
    ASSERT_EQ(m_built->Nodes().size(), 3);
    TDataNode *query = m_built->FindDataNodeByName(QStringLiteral("DataNode1"));
    ASSERT_NE(query, nullptr);
    // The cast is unchecked and relies on an .sql entry giving a TMyQuery.
    auto *sql = static_cast<TMyQuery *>(query->DataSet());
    EXPECT_EQ(sql->SQL().Text().trimmed(), QStringLiteral("SELECT name FROM parts"));
    EXPECT_TRUE(sql->UniDirectional());
    TDataNode *table = m_built->FindDataNodeByName(QStringLiteral("DataNode2"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(GetPropText(table->DataSet(), QStringLiteral("DatabaseName")),
              QStringLiteral("TESTDB"));
    // Lower-casing keeps the check independent of the case in which the table name is stored.
    EXPECT_EQ(GetPropText(table->DataSet(), QStringLiteral("TableName")).toLower(),
              QStringLiteral("parts"));
    // The last node made gets its fields, their extensions and the labels.
    EXPECT_EQ(table->FieldExts().size(), 3);
    ASSERT_NE(table->DataSet()->FindField(QStringLiteral("name")), nullptr);
    EXPECT_EQ(table->DataSet()->FindField(QStringLiteral("name"))->DisplayLabel(),
              QStringLiteral("Part name"));
    // The labels list has no entry for qty, so the field keeps its own name as its label.
    EXPECT_EQ(table->DataSet()->FindField(QStringLiteral("qty"))->DisplayLabel(),
              QStringLiteral("qty"));
}

TEST_P(GeneratedBusTest, NewNodesAreNumberedAfterTheirClassWithNewGuids)
{
    TDataNode *first =
        Bus()->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"),
                           QStringLiteral("TESTDB"), QStringLiteral("Parts"));
    // With no parent, table, alias or label given, the node must still get a number and hang below
    // the root folder.
    TDataNode *second =
        Bus()->AddDataNode(nullptr, QStringLiteral("TMyTable"), QString(), QString(), QString());
    TProtoNode *folder = Bus()->AddFolder(QStringLiteral("Shelf"), first);
    EXPECT_EQ(first->Name(), QStringLiteral("DataNode1"));
    EXPECT_EQ(second->Name(), QStringLiteral("DataNode2"));
    // Numbers count per class: this is the third node added but the first folder, hence Folder1.
    EXPECT_EQ(folder->Name(), QStringLiteral("Folder1"));
    EXPECT_EQ(first->DisplayLabel(), QStringLiteral("Parts"));
    EXPECT_EQ(folder->MasterNode(), first);
    EXPECT_EQ(second->MasterNode(), Bus()->RootFolder());
    EXPECT_FALSE(first->GetGUID().isEmpty());
    EXPECT_NE(first->GetGUID(), second->GetGUID());
    EXPECT_EQ(Bus()->NewDatabase()->Name(), QStringLiteral("Db1"));
    EXPECT_EQ(Bus()->NewDatabase()->Name(), QStringLiteral("Db2"));
    first->Open();
    EXPECT_EQ(Names(first), QStringLiteral("bolt,nut,axle,cog,gear"));
}

TEST_P(GeneratedBusTest, WrittenBusesReadBack)
{
    const QString adHoc = m_dir.filePath(QStringLiteral("list.zqm"));
    EXPECT_EQ(WriteAdHocBus(adHoc, QStringLiteral("TESTDB\\parts"), nullptr,
                            QStringLiteral("From a list")),
              adHoc);
    // The bus is loaded from disk into a new object, so what follows depends on the file and not
    // on state left by the writer.
    std::unique_ptr<TDatabus> list(TDatabus::CreateFromFile(nullptr, true, adHoc));
    EXPECT_EQ(list->OwnTitle(), QStringLiteral("From a list"));
    TDataNode *table = list->GetFirstDataNode();
    ASSERT_NE(table, nullptr);
    table->Open();
    EXPECT_EQ(Names(table), QStringLiteral("bolt,nut,axle,cog,gear"));

    const QString sqlBus = m_dir.filePath(QStringLiteral("sql.zqm"));
    WriteSqlBus(sqlBus, QString(), QStringLiteral("SELECT name FROM parts WHERE qty > 30"),
                QStringLiteral("TESTDB"));
    std::unique_ptr<TDatabus> sql(TDatabus::CreateFromFile(nullptr, true, sqlBus));
    TDataNode *query = sql->GetFirstDataNode();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->DisplayLabel(), QStringLiteral("SQL"));
    EXPECT_TRUE(static_cast<TMyQuery *>(query->DataSet())->UniDirectional());
    query->Open();
    // Of the five parts, the condition qty > 30 leaves these two, which shows that the SQL text
    // survived the file and ran against TESTDB.
    EXPECT_EQ(Names(query), QStringLiteral("cog,gear"));
}

// The lambda turns the case's name into the test suffix, so that name may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Drivers, GeneratedBusTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
