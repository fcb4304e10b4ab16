// Column statistics and regressions: the statistics objects over the rows of real client
// tables, and the table of regressions run by the worker, written to the results file and
// handed to a new instance of the program.

#include "office_fixture.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/office/batch_stats.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QPointer>

#include <cmath>

namespace {

// Checks the column statistics and regressions on small client tables built in memory, then runs
// the whole table of regressions through its worker. Most tests build a table with Table, pass it
// to a statistics object through Feed and read the results from that object. The fixture owns one
// table at a time, so the next call of Table ends the life of the one before. The last test saves
// its table to a file, opens that in a second data set, lets the worker run on it and reads the
// results file back.
class BatchStatsTest : public ::testing::Test {
protected:
    void SetUp() override { m_prompts = TPrompterDouble::Install(); }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    /// An open client table with the given fields and rows.
    TClientTable *Table(const std::vector<std::tuple<const char *, TFieldType>> &defs,
                        const std::vector<QVariantList> &rows)
    {
        m_table = std::make_unique<TClientTable>(nullptr);
        // Only string fields need a length here; the other kinds are added with size 0. The rows
        // are appended by position, so their values must stand in the order of the definitions.
        for (const auto &[name, type] : defs)
            m_table->FieldDefs().Add(QString::fromLatin1(name), type, type == ftString ? 20 : 0);
        m_table->CreateDataSet();
        for (const QVariantList &row : rows) m_table->AppendRecord(row);
        return m_table.get();
    }
    /// Feeds every row of the table to the statistics, as the worker does.
    static void Feed(TStatistics &stats, TDataSet *ds)
    {
        stats.SetDataSet(ds);
        stats.Reset();
        // AccumulateRow takes no argument and works on the current record, so the loop has to move
        // the cursor. With an empty table it runs no pass, and Finish follows Reset directly.
        for (ds->First(); !ds->Eof(); ds->Next()) stats.AccumulateRow();
        stats.Finish();
    }

    std::unique_ptr<TClientTable> m_table;
    TPrompterDouble *m_prompts = nullptr;
};

TEST_F(BatchStatsTest, NumericStatistics)
{
    TNumericStats stats;
    stats.SetFieldName(QStringLiteral("v"));
    // The null row counts as empty and stays out of the average: 6 / 2 = 3, where dividing by all
    // three rows would give 2.
    Feed(stats, Table({{"v", ftFloat}}, {{2.0}, {QVariant()}, {4.0}}));
    EXPECT_EQ(stats.CellCount(), 2);
    EXPECT_EQ(stats.EmptyCount(), 1);
    EXPECT_DOUBLE_EQ(stats.SumValue(), 6);
    EXPECT_DOUBLE_EQ(stats.AvgValue(), 3);
    EXPECT_DOUBLE_EQ(stats.MinValue(), 2);
    EXPECT_DOUBLE_EQ(stats.MaxValue(), 4);
    EXPECT_DOUBLE_EQ(stats.SampleSpan(), 2);
    // The published results, as the property dialog reads them.
    EXPECT_EQ(GetPropText(&stats, QStringLiteral("CellCount")), QStringLiteral("2"));

    TNumericStats none;
    none.SetFieldName(QStringLiteral("v"));
    // With nothing but nulls there is no minimum or maximum, and NaN says so where 0 could pass
    // for a real value. The average is a plain 0 in the same case.
    Feed(none, Table({{"v", ftFloat}}, {{QVariant()}}));
    EXPECT_TRUE(std::isnan(none.MinValue()));
    EXPECT_TRUE(std::isnan(none.MaxValue()));
    EXPECT_EQ(none.AvgValue(), 0);
    EXPECT_EQ(none.EmptyCount(), 1);
}

TEST_F(BatchStatsTest, DateStatisticsAlsoBeforeTheEpoch)
{
    TDateTimeStats stats;
    stats.SetFieldName(QStringLiteral("d"));
    // 2020 is a leap year, so its first and last day lie 365 days apart, not 364. That makes 365 *
    // 24 = 8760 hours and 365 / 7 = 52.142857 weeks, and a year is taken as 365.25 days.
    Feed(stats, Table({{"d", ftDate}}, {{QDate(2020, 1, 1)}, {QDate(2020, 12, 31)}, {QVariant()}}));
    EXPECT_EQ(stats.CellCount(), 2);
    EXPECT_EQ(stats.EmptyCount(), 1);
    EXPECT_DOUBLE_EQ(stats.ZDayDiff(), 365);
    EXPECT_DOUBLE_EQ(stats.ZCHourDiff(), 8760);
    EXPECT_NEAR(stats.ZDWeekDiff(), 52.142857, 1e-6);
    EXPECT_NEAR(stats.ZYearDiff(), 365 / 365.25, 1e-12);
    // Dates before the epoch (negative values) still give their maximum.
    TDateTimeStats old;
    old.SetFieldName(QStringLiteral("d"));
    // Both values are below zero. A search for the maximum that began at 0 would never find
    // anything larger, and the difference would then be counted up to the epoch instead of giving
    // 10 days.
    Feed(old, Table({{"d", ftDate}}, {{QDate(1800, 1, 1)}, {QDate(1800, 1, 11)}}));
    EXPECT_DOUBLE_EQ(old.ZDayDiff(), 10);
    EXPECT_LT(old.MaxValue(), 0);
}

TEST_F(BatchStatsTest, StringStatistics)
{
    TStringStats stats;
    stats.SetFieldName(QStringLiteral("s"));
    // An empty text and a null are both counted as empty and take no part in the lengths. The
    // minimum is therefore 2 and not 0, and the total is 2 + 5 = 7.
    Feed(stats,
         Table({{"s", ftString}},
               {{QStringLiteral("ab")}, {QString()}, {QVariant()}, {QStringLiteral("abcde")}}));
    EXPECT_EQ(stats.CellCount(), 2);
    EXPECT_EQ(stats.EmptyCount(), 2);
    EXPECT_EQ(stats.MinLen(), 2);
    EXPECT_EQ(stats.MaxLen(), 5);
    EXPECT_EQ(stats.TotalLen(), 7);
    TStringStats none;
    none.SetFieldName(QStringLiteral("s"));
    Feed(none, Table({{"s", ftString}}, {}));
    EXPECT_EQ(none.MinLen(), 0);
}

TEST_F(BatchStatsTest, LinearRegressionAndItsFormula)
{
    // Each row gives y before x. The points (1, 3), (2, 5) and (3, 7) have means 2 and 5, so the
    // slope is 4 / 2 = 2 and the intercept 5 - 2 * 2 = 1, with no scatter around the line.
    TDataSet *ds = Table({{"Y", ftFloat}, {"X", ftFloat}}, {{3.0, 1.0}, {5.0, 2.0}, {7.0, 3.0}});
    TRegression line;
    line.SetFieldName(QStringLiteral("Y"));
    line.SetXFieldName(QStringLiteral("X"));
    line.SetYLabel(QStringLiteral("Y"));
    line.SetXLabel(QStringLiteral("X"));
    Feed(line, ds);
    EXPECT_DOUBLE_EQ(line.B1Factor(), 2);
    EXPECT_DOUBLE_EQ(line.AFactor(), 1);
    EXPECT_DOUBLE_EQ(line.BPFactor(), 1);
    EXPECT_EQ(line.Formula(), QStringLiteral("[Y] = 1.0000E+000 + 2.0000E+000 * [X]"));
    // Logarithms: ln 0 cannot be taken, the row counts as an error.
    TDataSet *zero = Table({{"Y", ftFloat}, {"X", ftFloat}}, {{0.0, 1.0}, {1.0, 2.0}, {2.0, 4.0}});
    TRegression logs;
    logs.SetFieldName(QStringLiteral("Y"));
    logs.SetXFieldName(QStringLiteral("X"));
    logs.SetYLabel(QStringLiteral("a very long label of the y values"));
    logs.SetXLabel(QStringLiteral("X"));
    logs.SetYLn(true);
    // Two points remain after the error: (2, ln 1 = 0) and (4, ln 2 = 0.693). They still make a
    // line, with slope 0.347 and intercept -0.693, so one bad row does not spoil the whole fit.
    Feed(logs, zero);
    EXPECT_EQ(logs.ErrorCount(), 1);
    EXPECT_EQ(logs.CellCount(), 2);
    EXPECT_TRUE(logs.Formula().startsWith(QStringLiteral("LN([")));
    EXPECT_TRUE(logs.Formula().contains(QStringLiteral(" - ")) ||
                logs.Formula().contains(QStringLiteral(" + ")));
}

TEST_F(BatchStatsTest, EqualXGivesNoLineAndThreePointsNoParabola)
{
    TRegression flat;
    flat.SetFieldName(QStringLiteral("Y"));
    flat.SetXFieldName(QStringLiteral("X"));
    // All x are 2, so their spread is 0 and the slope would be a division by zero. The factors
    // become NaN and the formula stays empty.
    Feed(flat, Table({{"Y", ftFloat}, {"X", ftFloat}}, {{1.0, 2.0}, {3.0, 2.0}, {5.0, 2.0}}));
    EXPECT_TRUE(std::isnan(flat.AFactor()));
    EXPECT_TRUE(std::isnan(flat.B1Factor()));
    EXPECT_TRUE(std::isnan(flat.BPFactor()));
    EXPECT_EQ(flat.Formula(), QString());

    TRegression2 three;
    three.SetFieldName(QStringLiteral("Y"));
    three.SetXFieldName(QStringLiteral("X"));
    // These points lie exactly on y = x^2, so the refusal comes from their number and not from
    // their shape. The next test shows that four points are enough.
    Feed(three, Table({{"Y", ftFloat}, {"X", ftFloat}}, {{1.0, 1.0}, {4.0, 2.0}, {9.0, 3.0}}));
    EXPECT_FALSE(three.Solvable());
    EXPECT_EQ(three.Formula(), QString());
    EXPECT_TRUE(std::isnan(three.B2Factor()));
    EXPECT_TRUE(std::isnan(three.AFactor()));
}

TEST_F(BatchStatsTest, ParabolaThroughFourPointsAtAnyScale)
{
    // y = 1 + 2x + 3x^2, once with x around 1 and once with x around 1e-3 (a tiny determinant
    // that is still solvable).
    for (const double scale : {1.0, 1e-3, 1e3}) {
        std::vector<QVariantList> rows;
        for (const double x : {1.0, 2.0, 3.0, 5.0}) {
            const double sx = x * scale;
            // At scale 1 the four y values are 6, 17, 34 and 86.
            rows.push_back({1 + 2 * sx + 3 * sx * sx, sx});
        }
        TRegression2 curve;
        curve.SetFieldName(QStringLiteral("Y"));
        curve.SetXFieldName(QStringLiteral("X"));
        curve.SetYLabel(QStringLiteral("Y"));
        curve.SetXLabel(QStringLiteral("X"));
        Feed(curve, Table({{"Y", ftFloat}, {"X", ftFloat}}, rows));
        ASSERT_TRUE(curve.Solvable()) << scale;
        EXPECT_NEAR(curve.AFactor(), 1, 1e-6) << scale;
        EXPECT_NEAR(curve.B1Factor(), 2, 1e-6) << scale;
        EXPECT_NEAR(curve.B2Factor(), 3, 1e-6) << scale;
        if (scale == 1.0) {
            EXPECT_EQ(curve.Formula(), QStringLiteral("[Y] = 1.0000E+000 + 2.0000E+000 * [X] + "
                                                      "3.0000E+000 * [X] ^ 2"));
        }
    }
}

TEST_F(BatchStatsTest, TwelveRegressionsGoToTheResultsFileAndANewInstanceOpensIt)
{
    TDocumentsScope docs;
    // The "program" started for the results records its arguments.
    const QString script = docs.Path(QStringLiteral("program.sh"));
    const QString argsFile = docs.Path(QStringLiteral("args.txt"));
    {
        // The block closes the script before anything starts it; Linux refuses to execute a file
        // that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(argsFile).toUtf8());
    }
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TFolderEnvironment env = FolderEnvironment();
    env.ProgramFile = script;
    SetFolderEnvironment(env);

    const QString resultFile = docs.Path(QStringLiteral("regr_abc.xml"));
    QFile::remove(resultFile);
    {
        // The old content must be replaced by the worker. If it survived, the file could not be
        // opened as a table further down.
        QFile stale(resultFile);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    const QString source = docs.Path(QStringLiteral("abc.cds"));
    {
        TClientTable *t = Table({{"A", ftFloat}, {"B", ftFloat}, {"C", ftInteger}, {"N", ftString}},
                                {{3.0, 1.0, 2, QStringLiteral("x")},
                                 {5.0, 2.0, 2, QStringLiteral("y")},
                                 {7.0, 3.0, 2, QStringLiteral("z")}});
        t->SaveToFile(source);
    }
    TClientTable data(nullptr);
    data.SetFileName(source);
    data.Open();
    auto stats = std::make_unique<TTableRegres>();
    stats->SetCaption(QStringLiteral("abc"));
    stats->SetResultFile(resultFile);
    // The worker takes over the statistics object, so stats is empty after this call. The QPointer
    // turns null when the thread object is deleted, which is how the test sees the end of the run.
    QPointer<TBatchStats> thread = StartBatchStats(&data, nullptr, std::move(stats));
    // The started program is a process of its own and may write its file after the thread is gone,
    // so both conditions are awaited.
    ASSERT_TRUE(ServeUntil([&] { return thread.isNull() && QFile::exists(argsFile); }));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).trimmed(), resultFile);

    TClientTable results(nullptr);
    results.SetFileName(resultFile);
    results.Open();
    // Three numeric fields give the pairs AB, AC and BC, and each is fitted with and without
    // logarithms on either side: 3 * 4 = 12. The text field N takes no part.
    ASSERT_EQ(results.RecordCount(), 12);
    QStringList pairs;
    for (results.First(); !results.Eof(); results.Next())
        pairs << results.FieldByName(QStringLiteral("YField"))->AsString() +
                     results.FieldByName(QStringLiteral("XField"))->AsString() +
                     (results.FieldByName(QStringLiteral("XLn"))->AsBoolean() ? u'x' : u'-') +
                     (results.FieldByName(QStringLiteral("YLn"))->AsBoolean() ? u'y' : u'-');
    // The earlier field is y and the later one x, and no pair is repeated the other way round.
    // "ABx-" means A over B with the logarithm taken of x only.
    EXPECT_EQ(pairs.join(u' '), QStringLiteral("AB-- ABx- AB-y ABxy AC-- ACx- AC-y ACxy "
                                               "BC-- BCx- BC-y BCxy"));
    // (A, B) lies on a line; (A, C) has all x equal: no fit, nulls and an empty sign.
    results.First();
    EXPECT_DOUBLE_EQ(results.FieldByName(QStringLiteral("R2"))->AsFloat(), 1);
    EXPECT_EQ(results.FieldByName(QStringLiteral("Sign"))->AsString(), QStringLiteral("+"));
    EXPECT_EQ(results.FieldByName(QStringLiteral("Formula"))->AsString(),
              QStringLiteral("[A] = 1.0000E+000 + 2.0000E+000 * [B]"));
    EXPECT_EQ(results.FieldByName(QStringLiteral("CellCount"))->AsInteger(), 3);
    // Four records on from the first is the fifth, "AC--", where C is 2 in every row.
    results.MoveBy(4);
    EXPECT_TRUE(results.FieldByName(QStringLiteral("R2"))->IsNull());
    EXPECT_EQ(results.FieldByName(QStringLiteral("Formula"))->AsString(), QString());
    RestoreFolderEnvironment();
}

} // namespace
