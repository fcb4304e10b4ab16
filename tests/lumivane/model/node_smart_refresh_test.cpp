// The refresh a post makes when the node's rule asks for none: a node whose cache writes itself
// after each post, and a server table without indexes whose shown rows are read again where
// they stand (a full refresh when the controls show more than 127 rows, or when a row cannot
// be found again). Over SQLite, embedded Firebird and the Firebird server on loopback.

#include "node_record_fixture.h"

#include "lumivane/model/settings/refresh_rules.h"
#include "platform/db/data_source.h"

#include <QFile>
#include <QUuid>

namespace {

class NodeSmartRefreshTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        if (IsServer()) UseServer();
    }
    void TearDown() override
    {
        NodeRecordTest::TearDown();
        if (!m_server.isEmpty()) {
            try {
                FirebirdDropDatabase(m_server);
            } catch (const EDBEngineError &) {
                // The folder goes with the test run.
            }
        }
    }
    /// The server case differs from the embedded one by the spelling of its integer type.
    bool IsServer() const
    {
        return IsFirebird() && QLatin1String(GetParam().IntType) == QLatin1String("int");
    }
    /// Firebird tables, embedded or on the server, are tables of a database server.
    bool IsServerBased() const { return IsFirebird(); }
    /// "TESTDB" names a new database on the test server; parts is made there as everywhere.
    void UseServer()
    {
        const QString server = qEnvironmentVariable("LV_FB_SERVER");
        const QString user = qEnvironmentVariable("LV_FB_USER");
        const QString pwFile = qEnvironmentVariable("LV_FB_PASSWORD_FILE");
        const QString dir = qEnvironmentVariable("LV_FB_SERVER_DIR");
        if (server.isEmpty() || user.isEmpty() || pwFile.isEmpty() || dir.isEmpty())
            GTEST_SKIP() << "no Firebird server for tests (scripts/test starts one as root)";
        QFile f(pwFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString password = QString::fromUtf8(f.readAll()).trimmed();
        TConnectParams params;
        params[QStringLiteral("SERVER NAME")] =
            QStringLiteral("%1:%2/r%3.fdb")
                .arg(server, dir, QUuid::createUuid().toString(QUuid::Id128));
        params[QStringLiteral("USER NAME")] = user;
        params[QStringLiteral("PASSWORD")] = password;
        FirebirdDriver()->CreateDatabase(params);
        m_server = params;
        EngineConfig().ModifyAlias(
            QStringLiteral("TESTDB"),
            {QStringLiteral("SERVER NAME=") + params.value(QStringLiteral("SERVER NAME")),
             QStringLiteral("USER NAME=") + user, QStringLiteral("PASSWORD=") + password});
        CreateParts(*Connect(), GetParam());
    }
    std::unique_ptr<TSqlConnection> Connect() const
    {
        return m_server.isEmpty() ? m_db->Connect() : FirebirdDriver()->Connect(m_server);
    }
    /// SQL run as another user of the database.
    void Other(const QString &sql) { Connect()->ExecSql(sql); }
    /// The names of parts in the database, by id.
    QString Stored()
    {
        auto conn = Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT name FROM parts ORDER BY id"));
        st->Execute();
        QStringList names;
        while (st->Fetch()) names << st->Value(0).toString();
        st->Close();
        return names.join(QLatin1Char(','));
    }

    /// "notes": names and texts, without a key or an index.
    TDataNode *OpenNotes()
    {
        Other(QStringLiteral("CREATE TABLE notes (name VARCHAR(20), body %1)")
                  .arg(QLatin1String(GetParam().MemoType)));
        for (const char *row : {"('a', 'one')", "('b', 'two')", "('c', 'three')"})
            Other(
                QStringLiteral("INSERT INTO notes (name, body) VALUES %1").arg(QLatin1String(row)));
        TDataNode *node = AddNode(QStringLiteral("Notes"), QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(QStringLiteral("notes"));
        node->SetRefreshTriggers({}); // no rule asks for a requery after a post
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        EXPECT_EQ(t->IndexDefs().Count(), 0);
        return node;
    }
    static QString Column(TDataNode *node, const char *field)
    {
        return ColumnValues(*node->DataSet(), QLatin1String(field)).join(QLatin1Char(','));
    }
    static QString Current(TDataNode *node, const char *field = "name")
    {
        return node->DataSet()->FieldByName(QLatin1String(field))->AsString();
    }
    static void Rename(TDataNode *node, const QString &from, const QString &to)
    {
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("name"), from));
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(to);
        node->EndEdit(true);
    }

    TConnectParams m_server;
};

/// Shows the node's rows as a grid of `rows` rows would.
class TShownRows : public TDataLink {
public:
    TShownRows(TDataNode *node, int rows)
    {
        SetDataSource(node->DataSource());
        SetBufferCount(rows);
    }
};

} // namespace

// A node whose cache synchronises itself writes each post at once and keeps caching; without
// the switch, or when the rule is not the intelligent one, the post stays in the cache.
TEST_P(NodeSmartRefreshTest, AnAutoSyncCacheIsWrittenByEachPost)
{
    struct Case {
        bool AutoSync;
        TIntelligence Intelligence;
        bool Written;
    };
    const Case cases[] = {{true, intHigh, true}, {false, intHigh, false}, {true, intMiddle, false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        TDataNode *node = AddTable(QStringLiteral("Parts%1").arg(++n), QStringLiteral("parts"));
        node->Data()->UpdateCache()->SetAutoSync(c.AutoSync);
        node->RefreshRule()->SetIntelligence(c.Intelligence);
        node->SetRefreshTriggers({});
        node->SetCachedUpdates(true);
        node->Open();
        ASSERT_TRUE(node->GetCachedUpdates());
        const QString name = QStringLiteral("pin%1").arg(n);
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), 3));
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(name);
        node->EndEdit(true);
        EXPECT_EQ(node->HasPendingUpdates(), !c.Written);
        EXPECT_EQ(Stored().contains(name), c.Written);
        EXPECT_TRUE(node->GetCachedUpdates()) << "the node caches on";
        EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 3);
        if (!c.Written) node->CancelUpdates();
        node->Close();
    }
}

// On a database server the rows the controls show are read again where they stand after a
// post: another user's text shows, nothing is fetched anew, no refresh runs, and the posted
// record stays current. Elsewhere the rows stay as they were read.
TEST_P(NodeSmartRefreshTest, ShownRowsAreReadAgainInPlace)
{
    TDataNode *node = OpenNotes();
    TShownRows grid(node, 10);
    Other(QStringLiteral("UPDATE notes SET body = 'TWO!' WHERE name = 'b'"));
    Other(QStringLiteral("INSERT INTO notes (name, body) VALUES ('d', 'four')"));
    Codes.clear();
    Rename(node, QStringLiteral("a"), QStringLiteral("a1"));
    EXPECT_EQ(Current(node), QStringLiteral("a1")) << "the posted record stays current";
    EXPECT_EQ(CodeCount(bcBeforeRefresh), 0) << "no refresh ran";
    EXPECT_EQ(Column(node, "name"), QStringLiteral("a1,b,c")) << "no row was fetched anew";
    EXPECT_EQ(Column(node, "body"),
              IsServerBased() ? QStringLiteral("one,TWO!,three") : QStringLiteral("one,two,three"));
}

// More shown rows than 127 make it a full refresh, which brings in new rows too; so does a
// row that cannot be found again by the values it was read with.
TEST_P(NodeSmartRefreshTest, ManyShownRowsOrALostRowRefreshTheTableWhole)
{
    if (!IsServerBased()) GTEST_SKIP() << "tables of an embedded file are not read again";
    TDataNode *node = OpenNotes();
    {
        TShownRows grid(node, 128);
        Other(QStringLiteral("INSERT INTO notes (name, body) VALUES ('d', 'four')"));
        Codes.clear();
        Rename(node, QStringLiteral("b"), QStringLiteral("b1"));
        EXPECT_EQ(CodeCount(bcBeforeRefresh), 1);
        EXPECT_EQ(Current(node), QStringLiteral("b1"));
        EXPECT_EQ(Column(node, "name"), QStringLiteral("a,b1,c,d"));
    }
    TShownRows grid(node, 127);
    Other(QStringLiteral("INSERT INTO notes (name, body) VALUES ('e', 'five')"));
    Codes.clear();
    Rename(node, QStringLiteral("a"), QStringLiteral("a1"));
    EXPECT_EQ(CodeCount(bcBeforeRefresh), 0);
    EXPECT_EQ(Column(node, "name"), QStringLiteral("a1,b1,c,d"));

    // Another user renames a shown row: it is no longer found by its name, so the table is
    // read whole, and the posted record stays current.
    Other(QStringLiteral("UPDATE notes SET name = 'c2' WHERE name = 'c'"));
    Codes.clear();
    Rename(node, QStringLiteral("d"), QStringLiteral("d1"));
    EXPECT_EQ(CodeCount(bcBeforeRefresh), 1);
    EXPECT_EQ(Current(node), QStringLiteral("d1"));
    EXPECT_EQ(Column(node, "name"), QStringLiteral("a1,b1,c2,d1,e"));
}

// A table with an index, or a node whose rule is not the intelligent one, keeps its rows.
TEST_P(NodeSmartRefreshTest, IndexedTablesAndOtherRulesKeepTheirRows)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetRefreshTriggers({});
    parts->Open();
    if (IsServerBased()) {
        ASSERT_GT(parts->DataSet()->IndexDefs().Count(), 0);
    }
    TShownRows partsGrid(parts, 10);
    Other(QStringLiteral("UPDATE parts SET name = 'washer' WHERE id = 2"));
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 1));
    parts->StartEdit();
    parts->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("pin"));
    parts->EndEdit(true);
    EXPECT_EQ(Names(parts), QStringLiteral("pin,nut,axle,cog,gear"));

    TDataNode *notes = OpenNotes();
    notes->RefreshRule()->SetIntelligence(intMiddle);
    TShownRows grid(notes, 10);
    Other(QStringLiteral("UPDATE notes SET body = 'TWO!' WHERE name = 'b'"));
    Rename(notes, QStringLiteral("a"), QStringLiteral("a1"));
    EXPECT_EQ(Column(notes, "body"), QStringLiteral("one,two,three"));
}

// After a post the look-up copy is read again with the node.
TEST_P(NodeSmartRefreshTest, APostRefreshesTheLookupCopy)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetRefreshTriggers({});
    parts->Open();
    TDataSet *copy = parts->OpenLookupDataSet(nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, parts->DataSet());
    ASSERT_TRUE(copy->Locate(QStringLiteral("id"), 1));
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 1));
    parts->StartEdit();
    parts->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("pin"));
    parts->EndEdit(true);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("pin"));

    // So is a delete that the rule does not requery for.
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 5));
    parts->DataSet()->Delete();
    EXPECT_FALSE(copy->Locate(QStringLiteral("id"), 5)) << "the copy no longer shows the row";
    ASSERT_TRUE(copy->Locate(QStringLiteral("id"), 1));
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 1));

    // Without the intelligent rule the copy keeps what it read.
    parts->RefreshRule()->SetIntelligence(intLow);
    parts->StartEdit();
    parts->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("rod"));
    parts->EndEdit(true);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("pin"));
}

// The Firebird server on loopback, as the test run starts it.
const DriverCase kFirebirdServerCase{"INTRBASE",
                                     "int",
                                     "VARCHAR(40)",
                                     "BLOB SUB_TYPE 0",
                                     "BLOB SUB_TYPE 1",
                                     "TIMESTAMP",
                                     "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"};

INSTANTIATE_TEST_SUITE_P(Drivers, NodeSmartRefreshTest,
                         ::testing::Values(kSqliteCase, kFirebirdCase, kFirebirdServerCase),
                         [](const auto &info) {
                             return info.index == 2 ? std::string("FBSERVER")
                                                    : std::string(info.param.Name);
                         });
