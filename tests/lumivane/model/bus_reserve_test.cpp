// Reserve databases: after a lost connection the bus offers to start the program again on the
// next reserve database the configuration names for each database of the last selected node; the
// new program reads the counters from its command line and points the aliases at the reserves.

#include "model_engine.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/error_qualifier.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/rtl/strings.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ReserveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        m_main = std::make_unique<TempDatabase>(kSqliteCase, QStringLiteral("main.db"));
        CreateParts(*m_main->Connect(), kSqliteCase, 5);
        m_reserve = std::make_unique<TempDatabase>(kSqliteCase, QStringLiteral("reserve.db"));
        CreateParts(*m_reserve->Connect(), kSqliteCase, 2);
        m_main->AddAlias(QStringLiteral("PARTSDB"));
        m_prompts = TPrompterDouble::Install();
        TerminateProgramService = [this](TDatabus *) { ++m_terminated; };
        TBusURL::StartProcessService = [this](const QString &line) { m_started << line; };
        // The configuration knows one reserve of PARTSDB.
        ConfigMemoHook = [this](const QString &key, const QString &path) {
            m_asked << path + QLatin1Char('#') + key;
            if (path == QLatin1String("Fallback,Redundancy,Databases,PARTSDB") &&
                key == QLatin1String("1"))
                return QStringLiteral("PATH=") + m_reserve->Path();
            return QString();
        };
        GetErrorQualifier()->SetList(elConnection, {QStringLiteral("connection lost")});
        SetClosingFlag(false);
        SetCommandLine({QCoreApplication::applicationFilePath()});
    }
    void TearDown() override
    {
        m_bus.reset();
        SetClosingFlag(false);
        FreeErrorQualifier();
        ConfigMemoHook = nullptr;
        TBusURL::StartProcessService = nullptr;
        TerminateProgramService = nullptr;
        TPrompterDouble::Uninstall();
        SetCommandLine({});
        ShutdownEngine();
    }

    /// A bus with a node over PARTSDB's parts, selected.
    TDatabus *Bus()
    {
        if (!m_bus) {
            m_bus.reset(TDatabus::CreateNamed(nullptr));
            m_node =
                m_bus->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"),
                                   QStringLiteral("PARTSDB"), QStringLiteral("Parts"));
            m_node->Open();
            m_bus->SelectNode(m_node);
        }
        return m_bus.get();
    }
    /// The bus hears of a lost connection; the program's end is counted and then undone, so
    /// that the test can go on.
    void LoseConnection()
    {
        Bus()->HandleException(std::make_exception_ptr(
            EDBEngineError(ecGeneralSql, QStringLiteral("Connection lost to the server"))));
        SetClosingFlag(false);
    }

    std::unique_ptr<TempDatabase> m_main, m_reserve;
    std::unique_ptr<TDatabus> m_bus;
    TDataNode *m_node = nullptr;
    TPrompterDouble *m_prompts = nullptr;
    int m_terminated = 0;
    QStringList m_started;
    QStringList m_asked;
};

} // namespace

// The first lost connection offers the first reserve; a yes starts the program again with the
// counters on its command line, and the program ends either way.
TEST_F(ReserveTest, ALostConnectionRestartsOnTheReserveWhenTheUserAgrees)
{
    m_prompts->Answers.push_back({kPromptNo});
    LoseConnection();
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50082});
    EXPECT_TRUE(m_started.isEmpty()) << "the user said no";
    EXPECT_EQ(m_terminated, 1);
    EXPECT_TRUE(m_asked.contains(QStringLiteral("Fallback,Redundancy,Databases,PARTSDB#1")));

    // The counters went up once; a second failure of the same program asks about the next
    // reserve, which the configuration does not have.
    m_prompts->Records.clear();
    LoseConnection();
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50081});
    EXPECT_TRUE(m_prompts->Records[0]
                    .Arguments.join(QLatin1Char(' '))
                    .contains(QStringLiteral("Connection lost")));
    EXPECT_EQ(m_terminated, 2);
}

TEST_F(ReserveTest, TheNewProgramReadsTheSwitchAndUsesTheReserve)
{
    m_prompts->Answers.push_back({kPromptYes});
    LoseConnection();
    ASSERT_EQ(m_started.size(), 1);
    const QString line = m_started.first();
    EXPECT_TRUE(line.contains(QStringLiteral("-DBReserve"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("PARTSDB=1"))) << line.toStdString();
    EXPECT_EQ(m_terminated, 1);

    // The program that starts with that switch points PARTSDB at the reserve database.
    SetCommandLine({QCoreApplication::applicationFilePath(), QStringLiteral("-DBReserve"),
                    QStringLiteral("PARTSDB=1")});
    m_bus.reset();
    RestartModelEngine();
    m_main->AddAlias(QStringLiteral("PARTSDB"));
    std::unique_ptr<TDatabus> restarted(TDatabus::CreateNamed(nullptr));
    restarted->URL()->ReadReserveSwitch();
    EXPECT_EQ(restarted->URL()->ReserveCounters()->Values(QStringLiteral("PARTSDB")),
              QStringLiteral("1"));
    EXPECT_TRUE(EngineConfig()
                    .AliasParams(QStringLiteral("PARTSDB"))
                    .contains(QStringLiteral("PATH=") + m_reserve->Path()));
    TDataNode *node =
        restarted->AddDataNode(nullptr, QStringLiteral("TMyTable"), QStringLiteral("parts"),
                               QStringLiteral("PARTSDB"), QStringLiteral("Parts"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(node->DataSet()->RecordCount(), 2) << "the reserve's rows";

    // A failure there has no reserve left: 50081, and no new start.
    restarted->SelectNode(node);
    m_started.clear();
    m_prompts->Records.clear();
    restarted->HandleException(std::make_exception_ptr(
        EDBEngineError(ecGeneralSql, QStringLiteral("Connection lost again"))));
    SetClosingFlag(false);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50081});
    EXPECT_TRUE(m_started.isEmpty());
    node->Close();
}

// Names that are not numbers count as 1; names of databases the configuration does not know
// leave their aliases alone.
TEST_F(ReserveTest, SwitchLinesWithoutNumbersOrReservesChangeNothingElse)
{
    SetCommandLine({QCoreApplication::applicationFilePath(), QStringLiteral("-DBReserve"),
                    QStringLiteral("PARTSDB=x,OTHER=1")});
    const QStringList before = EngineConfig().AliasParams(QStringLiteral("PARTSDB"));
    TDatabus bus(nullptr);
    bus.URL()->ReadReserveSwitch();
    EXPECT_EQ(bus.URL()->ReserveCounters()->Count(), 2);
    EXPECT_TRUE(EngineConfig()
                    .AliasParams(QStringLiteral("PARTSDB"))
                    .contains(QStringLiteral("PATH=") + m_reserve->Path()))
        << "\"x\" counts as the first reserve";
    EXPECT_TRUE(m_asked.contains(QStringLiteral("Fallback,Redundancy,Databases,OTHER#1")));
    EXPECT_FALSE(EngineConfig().IsAlias(QStringLiteral("OTHER")));
    EXPECT_NE(before, EngineConfig().AliasParams(QStringLiteral("PARTSDB")));

    // Without the switch nothing is read.
    SetCommandLine({QCoreApplication::applicationFilePath()});
    m_asked.clear();
    TDatabus plain(nullptr);
    plain.URL()->ReadReserveSwitch();
    EXPECT_FALSE(plain.URL()->HasReserveCounters());
    EXPECT_TRUE(m_asked.isEmpty());
}
