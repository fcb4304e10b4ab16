// Scanning and filtering a table of a million rows: a dBase file, a Paradox file and an ASCII
// text table through the table-file cursor, next to the same rows in an SQLite table read
// through the SQLite driver. Each file's time against SQLite's is printed at the end.
// Run: build/bench/tablefiles/bench_tablefiles

#include "bench/ratio_reporter.h"
#include "platform/db/filter_expr.h"
#include "platform/engine/ascii_table.h"
#include "platform/engine/dbase_table.h"
#include "platform/engine/paradox_table.h"
#include "platform/engine/sqlite_driver.h"
#include "platform/engine/table_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The scans check their counts against this, and the filtered count of 100000 is written out
// separately, so the two have to be changed together.
constexpr int kRows = 1000000;

// Holds the same rows in four formats, all written by the constructor into one temporary folder.
// Dir comes first because the paths are made from it, and its destructor deletes the files.
struct Data {
    QTemporaryDir Dir;
    QString Dbf;
    QString Db;
    QString Txt;
    TConnectParams Sqlite;
    Data()
    {
        Dbf = Dir.filePath(QStringLiteral("big.dbf"));
        TFieldDefs defs;
        defs.Add(QStringLiteral("ID"), ftInteger);
        defs.Add(QStringLiteral("NAME"), ftString, 20);
        defs.Add(QStringLiteral("AMOUNT"), ftFloat);
        TTableCreateOptions opt;
        opt.Level = 7;
        {
            // The inner block ends the life of the writing table before a benchmark opens the file
            // for reading.
            auto t = TDbfTable::Create(Dbf, defs, opt);
            for (int i = 0; i < kRows; ++i) {
                // Row 1234 is (1234, "name 234", 234.5). The other three tables repeat these
                // expressions, which is what makes the scans comparable and the expected counts
                // equal.
                TRowValues r{i, QStringLiteral("name %1").arg(i % 1000), double(i % 1000) + 0.5};
                t->AppendRecord(r);
            }
        }
        Db = Dir.filePath(QStringLiteral("big.db"));
        {
            auto t = TParadoxTable::Create(Db, defs, {});
            for (int i = 0; i < kRows; ++i) {
                TRowValues r{i, QStringLiteral("name %1").arg(i % 1000), double(i % 1000) + 0.5};
                t->AppendRecord(r);
            }
        }
        Txt = Dir.filePath(QStringLiteral("big.txt"));
        // The table is created empty from the same field definitions, then its text file is filled
        // directly in one write instead of record by record.
        TAsciiTable::Create(Txt, defs, {});
        {
            // The rows as the table writes them: delimited, texts in quotes.
            QFile f(Txt);
            // Truncate drops whatever the creation left in the file. A failure ends the program,
            // since the scans would otherwise run over a table without rows.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
            QByteArray lines;
            // Row 1234 becomes 1234,"name 234",234.5 followed by a carriage return and line feed.
            // The field order has to follow defs, as the line carries no names.
            for (int i = 0; i < kRows; ++i)
                lines += QStringLiteral("%1,\"name %2\",%3\r\n")
                             .arg(i)
                             .arg(i % 1000)
                             .arg(double(i % 1000) + 0.5)
                             .toLatin1();
            f.write(lines);
        }
        Sqlite[QStringLiteral("PATH")] = Dir.filePath(QStringLiteral("big.sqlite"));
        SqliteDriver()->CreateDatabase(Sqlite);
        auto c = SqliteDriver()->Connect(Sqlite);
        c->ExecSql(QStringLiteral(
            "CREATE TABLE big (id INTEGER, name VARCHAR(20), amount DOUBLE PRECISION)"));
        // One transaction spans all the inserts; without it SQLite would commit each of the
        // million rows by itself, which is far slower.
        c->StartTransaction(tiReadCommitted);
        // Prepared once and run again with new parameters, which saves parsing the statement for
        // each row.
        auto st = c->Prepare(QStringLiteral("INSERT INTO big VALUES (?, ?, ?)"));
        for (int i = 0; i < kRows; ++i) {
            st->SetParam(0, i);
            st->SetParam(1, QStringLiteral("name %1").arg(i % 1000));
            st->SetParam(2, double(i % 1000) + 0.5);
            st->Execute();
        }
        c->Commit();
    }
};

// The first benchmark to run builds the tables, whichever the random order makes it. The callers
// evaluate data() before their timed loop, so the building is not measured.
Data &data()
{
    static Data d;
    return d;
}

// Reads the file in batches of 1024 rows. The filter is applied here to the fetched values, so a
// filtered scan still reads every row, whereas the SQLite one leaves the choice to the WHERE
// clause.
void fileScan(benchmark::State &state, const QString &path, bool filter)
{
    for (auto _ : state) {
        // A new cursor starts at the first row, so opening the file is part of the measured time.
        TTableFileCursor c(OpenTableFile(path, {}, true));
        std::vector<TCursorRow> rows;
        qint64 seen = 0;
        for (;;) {
            // The rows go back to the cursor to be filled again, as a data set hands back the
            // rows its window drops.
            c.Reuse(std::move(rows));
            // A moved-from vector is valid but its contents are unspecified; clearing it makes
            // sure the batch starts empty.
            rows.clear();
            const int n = c.Fetch(1024, rows);
            // Values follows the order of defs, so index 2 is AMOUNT.
            for (const TCursorRow &r : rows)
                if (!filter || r.Values[2].toDouble() > 900.0) ++seen;
            // A short batch marks the end: a million rows make 976 full batches and a last one of
            // 576. A row count divisible by 1024 would end on an empty batch instead.
            if (n < 1024) break;
        }
        benchmark::DoNotOptimize(seen);
        // Amounts above 900 come from the remainders 900 to 999, since 900 + 0.5 already passes.
        // That is 100 rows in each 1,000, or 100,000 of the million.
        if (seen != (filter ? 100000 : kRows)) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void sqliteScan(benchmark::State &state, bool filter)
{
    Data &d = data();
    // The connection is made once outside the loop; preparing the statement is timed with each
    // scan.
    auto c = SqliteDriver()->Connect(d.Sqlite);
    for (auto _ : state) {
        auto st = c->Prepare(
            filter ? QStringLiteral("SELECT id, name, amount FROM big WHERE amount > 900")
                   : QStringLiteral("SELECT id, name, amount FROM big"));
        st->Execute();
        qint64 seen = 0;
        while (st->Fetch()) {
            // All three columns are read and kept from being optimised away, so that the driver
            // has to deliver whole rows as the file cursor does.
            benchmark::DoNotOptimize(st->Value(0));
            benchmark::DoNotOptimize(st->Value(1));
            benchmark::DoNotOptimize(st->Value(2));
            ++seen;
        }
        if (seen != (filter ? 100000 : kRows)) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The wrappers give each format and mode a function name of its own, which is what the reporter
// files its times under.
void BM_DbfScan(benchmark::State &s)
{
    fileScan(s, data().Dbf, false);
}
void BM_DbfFilter(benchmark::State &s)
{
    fileScan(s, data().Dbf, true);
}
void BM_ParadoxScan(benchmark::State &s)
{
    fileScan(s, data().Db, false);
}
void BM_ParadoxFilter(benchmark::State &s)
{
    fileScan(s, data().Db, true);
}
void BM_AsciiScan(benchmark::State &s)
{
    fileScan(s, data().Txt, false);
}
void BM_AsciiFilter(benchmark::State &s)
{
    fileScan(s, data().Txt, true);
}
void BM_SqliteScan(benchmark::State &s)
{
    sqliteScan(s, false);
}
void BM_SqliteFilter(benchmark::State &s)
{
    sqliteScan(s, true);
}

BENCHMARK(BM_DbfScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DbfFilter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParadoxScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParadoxFilter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AsciiScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AsciiFilter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// One SQLite benchmark can stand as the peer in several pairs, because the reporter keeps the
// times by name and only reads them when printing.
int main(int argc, char **argv)
{
    return RunBenchmarksWithRatios(argc, argv,
                                   {
                                       {"BM_DbfScan", "BM_SqliteScan"},
                                       {"BM_ParadoxScan", "BM_SqliteScan"},
                                       {"BM_AsciiScan", "BM_SqliteScan"},
                                       {"BM_AsciiFilter", "BM_SqliteFilter"},
                                   });
}
