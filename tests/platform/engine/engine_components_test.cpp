// Sessions and databases as components: their published properties stream with their owner,
// defaults are left out, and a database streamed as connected connects when loading ends.

#include "engine_test_util.h"

#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/engine/table_ops.h"
#include "platform/rtl/streams.h"

namespace {

class EngineComponentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        RegisterEngineClasses();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        EngineConfig().AddAlias(QStringLiteral("SHOP"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
    }
    void TearDown() override { ShutdownEngine(); }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_F(EngineComponentsTest, SessionAndDatabaseStreamAndReconnect)
{
    TMemoryStream stream;
    {
        TestModule root;
        root.SetName(QStringLiteral("Module1"));
        auto *session = new TSession(&root);
        session->SetName(QStringLiteral("Session1"));
        session->SetSessionName(QStringLiteral("Work"));
        session->SetKeepConnections(false);
        session->SetPrivateDir(QStringLiteral("/tmp/private1"));
        session->Open();
        auto *database = new TDatabase(&root);
        database->SetName(QStringLiteral("Database1"));
        database->SetSessionName(QStringLiteral("Work"));
        database->SetDatabaseName(QStringLiteral("BUSDB"));
        database->SetAliasName(QStringLiteral("SHOP"));
        database->SetLoginPrompt(false);
        database->SetTransIsolation(tiRepeatableRead);
        database->Params().Add(QStringLiteral("BUSY TIMEOUT=50"));
        database->Open();
        ASSERT_TRUE(database->Connected());
        WriteComponentToStream(&stream, &root);
    }
    ASSERT_EQ(Sessions().FindSession(QStringLiteral("Work")), nullptr) << "freed with its owner";

    const QString text = BinaryToText(stream.Bytes());
    for (const char *line :
         {"SessionName = 'Work'", "KeepConnections = False", "PrivateDir = '/tmp/private1'",
          "Active = True", "DatabaseName = 'BUSDB'", "AliasName = 'SHOP'", "Connected = True",
          "LoginPrompt = False", "TransIsolation = tiRepeatableRead", "'BUSY TIMEOUT=50'"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("KeepConnection ="))) << "the default is not written";

    stream.SetPosition(0);
    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *session = dynamic_cast<TSession *>(copy.FindComponent(QStringLiteral("Session1")));
    auto *database = dynamic_cast<TDatabase *>(copy.FindComponent(QStringLiteral("Database1")));
    ASSERT_NE(session, nullptr);
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(session->Active());
    EXPECT_FALSE(session->KeepConnections());
    EXPECT_EQ(Sessions().FindSession(QStringLiteral("Work")), session);
    EXPECT_EQ(database->Session(), session);
    EXPECT_EQ(database->AliasName(), QStringLiteral("SHOP"));
    EXPECT_EQ(database->TransIsolation(), tiRepeatableRead);
    EXPECT_EQ(database->Params().Text().trimmed(), QStringLiteral("BUSY TIMEOUT=50"));
    EXPECT_TRUE(database->Connected()) << "connected when loading ended";
    EXPECT_EQ(session->FindDatabase(QStringLiteral("BUSDB")), database);
    database->Execute(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    EXPECT_TRUE(SqlTableExists(database->Connection(), QStringLiteral("t")));
}

TEST_F(EngineComponentsTest, AStreamedConnectionThatFailsRaises)
{
    TestModule root;
    root.SetName(QStringLiteral("Module1"));
    auto *database = new TDatabase(&root);
    database->SetName(QStringLiteral("Database1"));
    database->SetDatabaseName(QStringLiteral("LOST"));
    database->SetDriverName(QStringLiteral("SQLITE"));
    database->Params().Add(QStringLiteral("PATH=") + m_db->Folder() +
                           QStringLiteral("/missing/none.db"));
    TMemoryStream stream;
    QByteArray text = BinaryToText([&] {
                          TMemoryStream s;
                          WriteComponentToStream(&s, &root);
                          return s.Bytes();
                      }())
                          .toUtf8();
    EXPECT_FALSE(text.contains("Connected"));
    text.replace("DatabaseName = 'LOST'", "DatabaseName = 'LOST'\n    Connected = True");
    delete database;
    const QByteArray binary = TextToBinary(QString::fromUtf8(text));
    stream.Write(binary.constData(), binary.size());
    stream.SetPosition(0);
    TestModule copy;
    EXPECT_THROW(ReadComponentFromStream(&stream, &copy), EDatabaseError);
}

} // namespace
