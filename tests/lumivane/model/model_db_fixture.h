#pragma once
// A fresh database per test for each driver, reached through the alias "TESTDB": a table
// "parts" (id, name, qty) with five rows and, on Firebird, a selectable procedure "BIG_PARTS"
// (rows with qty above a limit) and an executable one "PART_COUNT".

#include "tests/lumivane/model/model_engine.h"

#include "lumivane/model/data/data_sets.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"

class ModelDbTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        const DriverCase &c = GetParam();
        m_db = std::make_unique<TempDatabase>(c);
        m_db->AddAlias(QStringLiteral("TESTDB"));
        auto conn = m_db->Connect();
        CreateParts(*conn, c);
        if (IsFirebird()) {
            conn->ExecSql(QStringLiteral(
                "CREATE PROCEDURE BIG_PARTS (LIMIT_QTY INTEGER) RETURNS (NAME VARCHAR(40)) AS "
                "BEGIN FOR SELECT name FROM parts WHERE qty > :LIMIT_QTY ORDER BY id INTO :NAME "
                "DO SUSPEND; END"));
            conn->ExecSql(QStringLiteral("CREATE PROCEDURE PART_COUNT RETURNS (N INTEGER) AS "
                                         "BEGIN SELECT COUNT(*) FROM parts INTO :N; END"));
        }
    }
    void TearDown() override { ShutdownEngine(); }

    bool IsFirebird() const { return QLatin1String(GetParam().Name) == QLatin1String("INTRBASE"); }
    /// Runs SQL on a connection of its own (as another user of the database would).
    void Exec(const QString &sql, const QVariantList &params = {})
    {
        m_db->Connect()->ExecSql(sql, params);
    }
    /// One value read on a connection of its own.
    QVariant ReadOne(const QString &sql)
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(sql);
        st->Execute();
        QVariant v = st->Fetch() ? st->Value(0) : QVariant();
        st->Close();
        return v;
    }

    std::unique_ptr<TempDatabase> m_db;
};

#define LV_MODEL_DB_DRIVERS(Suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::Values(kSqliteCase, kFirebirdCase),        \
                             [](const auto &info) { return std::string(info.param.Name); })
