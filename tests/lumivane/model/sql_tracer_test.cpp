/*
 * Lets the SQL tracer watch real statements on a temporary SQLite database and checks what it
 * reports. The fixture restarts the engine before each of its tests and shuts it down afterwards;
 * Attach sends the trace records of a tracer into a vector. A test attaches first, then starts the
 * tracer, runs statements and compares numbers, categories and messages. The tracers are locals of
 * the tests, so they are gone before the engine shuts down.
 */
#include "lumivane/model/data/sql_tracer.h"

#include "tests/lumivane/model/model_engine.h"

#include "platform/engine/session.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TRecord {
    int number;
    QString category;
    QString message;
};

class SqlTracerTest : public ::testing::Test {
protected:
    void SetUp() override { RestartModelEngine(); }
    void TearDown() override { ShutdownEngine(); }
    // The handler keeps a pointer to the fixture, so the tracer must not outlive it.
    void Attach(TSQLTracer &tracer)
    {
        tracer.OnTrace = [this](int number, const QString &category, const QString &message) {
            records.push_back({number, category, message});
        };
    }
    std::vector<TRecord> records;
};

} // namespace

TEST(SqlTracerText, Categories)
{
    const char *texts[] = {"Query Prepare",  "Query Execute",   "Vendor Errors", "Statement Ops",
                           "Connect on/off", "Transaction",     "Blob I/O",      "Miscellaneous",
                           "Vendor Call",    "Input Parameter", "Fetched Data"};
    // Text i belongs to bit i: i = 3 gives flag 8, "Statement Ops". The eleven bits together make
    // 2047, the default flags.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(TSQLTracer::CategoryText(1u << i), QString::fromLatin1(texts[i])) << i;
    // Only a single known bit has a text. No bit, two bits at once (3) and bits above the eleventh
    // (2048 is 1 << 11) do not.
    for (quint32 other : {0u, 3u, 2048u, 0x80000000u})
        EXPECT_EQ(TSQLTracer::CategoryText(other), QStringLiteral("<unknown>"));
}

TEST_F(SqlTracerTest, DefaultsAndTheLastTracer)
{
    {
        TSQLTracer tracer;
        EXPECT_EQ(tracer.BufferLimit(), 1024);
        EXPECT_EQ(tracer.TraceFlags().Bits(), 2047u);
        EXPECT_EQ(LastSQLTracer(), &tracer);
        EXPECT_FALSE(tracer.IsActive());
    }
    // The tracer has left its block, and its destruction must clear the pointer to it.
    EXPECT_EQ(LastSQLTracer(), nullptr);
}

TEST_F(SqlTracerTest, TracesTheDefaultSessionsStatements)
{
    TempDatabase db(kSqliteCase);
    TSQLTracer tracer;
    Attach(tracer);
    tracer.Start();
    EXPECT_TRUE(tracer.IsActive());
    EXPECT_TRUE(Session()->Active());
    db.Connect()->ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().number, 1);
    EXPECT_EQ(records.front().category, QStringLiteral("Connect on/off"));
    // Numbers start at 1 and have no gaps across categories.
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].number, int(i) + 1);
    bool prepared = false;
    for (const auto &r : records)
        prepared |= r.category == QLatin1String("Query Prepare") &&
                    r.message == QLatin1String("CREATE TABLE t (a INTEGER)");
    EXPECT_TRUE(prepared);

    // Only the chosen categories, set on the session at once.
    records.clear();
    tracer.SetTraceFlags(TTraceFlags{tfQExecute});
    EXPECT_EQ(SessionTraceFlags().Bits(), 2u);
    db.Connect()->ExecSql(QStringLiteral("INSERT INTO t VALUES (1)"));
    ASSERT_EQ(records.size(), 3u); // the driver's own check at connect, pragma, the insert
    for (const auto &r : records) EXPECT_EQ(r.category, QStringLiteral("Query Execute"));
    EXPECT_EQ(records.back().message, QStringLiteral("INSERT INTO t VALUES (1)"));

    tracer.Stop();
    EXPECT_FALSE(tracer.IsActive());
    EXPECT_TRUE(SessionTraceFlags().IsEmpty());
    records.clear();
    db.Connect()->ExecSql(QStringLiteral("INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(records.empty());
}

TEST_F(SqlTracerTest, MarksAreNumberedAndStartResetsThem)
{
    TSQLTracer tracer;
    Attach(tracer);
    tracer.Start();
    tracer.Mark();
    tracer.Mark();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, QStringLiteral("***Mark_1***"));
    EXPECT_EQ(records[1].category, QStringLiteral("***Mark_2***"));
    EXPECT_EQ(records[1].number, 2);
    EXPECT_TRUE(records[1].message.isEmpty());
    tracer.Stop();
    // Start sets both the mark counter and the record number back to 1. The vector keeps its older
    // entries, hence back().
    tracer.Start();
    tracer.Mark();
    EXPECT_EQ(records.back().category, QStringLiteral("***Mark_1***"));
    EXPECT_EQ(records.back().number, 1);

    int cleared = 0;
    tracer.OnClear = [&](TSQLTracer *t) {
        EXPECT_EQ(t, &tracer);
        ++cleared;
    };
    // Clear restarts the marks as well and calls OnClear once.
    tracer.Clear();
    EXPECT_EQ(cleared, 1);
    tracer.Mark();
    EXPECT_EQ(records.back().category, QStringLiteral("***Mark_1***"));
}

TEST_F(SqlTracerTest, AFailingHandlerSwitchesTracingOff)
{
    TempDatabase db(kSqliteCase);
    TSQLTracer tracer;
    int calls = 0;
    tracer.OnTrace = [&](int, const QString &, const QString &) {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    tracer.Start();
    // The handler's exception must not reach the code that runs the statement. After the first
    // failure the flags are emptied, so the handler is called once and the table is still created.
    EXPECT_NO_THROW(db.Connect()->ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)")));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(tracer.TraceFlags().IsEmpty());
    EXPECT_FALSE(tracer.IsActive());
}
