// Access files through a temporary ODBC data source with the mdbtools driver. The fixture
// tests/data/odbc/staff.mdb (laid out by make_staff_mdb.py beside it) is read through the
// engine and checked against the mdbtools command-line readers, which share no code with the
// ODBC path above the file library.

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/odbc_sources.h"
#include "platform/engine/session.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <cmath>

namespace {

// The standard output of a mdbtools reader; the test fails when it does not run cleanly.
QString runReader(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished returns false when the program could not start or is still running after 30
    // seconds. The failure recorded here does not stop the test, so callers get an empty text and
    // must check its size before using it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One CSV line of mdb-export: fields separated by commas, texts in double quotes with inner
// quotes doubled. A field left empty is NULL (an empty text would be "").
struct CsvField {
    QString Text;
    // A field counts as NULL until a character or an opening quote is seen: the line a,,"" gives
    // the text a, a NULL and an empty text that is not NULL.
    bool Null = true;
};
QList<CsvField> parseCsvLine(const QString &line)
{
    // The line must hold a whole record, because an open quote is not carried over to the next
    // call.
    QList<CsvField> out;
    CsvField cur;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Must be tested before the closing quote. A doubled quote adds one quote and skips
            // the second, so "say ""hi""" is read as say "hi".
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                cur.Text += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur.Text += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            cur.Null = false;
        } else if (c == QLatin1Char(',')) {
            out << cur;
            cur = CsvField();
        } else {
            cur.Text += c;
            cur.Null = false;
        }
    }
    // No comma follows the last field, so it is added here; an empty line therefore gives one NULL
    // field.
    out << cur;
    return out;
}

// Turns the exported text into the day number that AsDateTime uses: whole days since 30 December
// 1899 plus the time as a fraction of a day. For example, 1900-01-01 12:00:00 gives 2.5. A text
// that does not parse fails the test, but a number is still returned.
double dateTimeValue(const QString &text)
{
    const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(dt.isValid()) << text.toStdString();
    return double(QDate(1899, 12, 30).daysTo(dt.date())) +
           dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// Works on a copy of the fixture file, reached through a temporary data source. Tests use the
// alias ACCESS for tables and queries, or pass m_dsn straight to the driver; the mdbtools readers
// open m_file directly, so the two sides meet only at the file.
class OdbcAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        // The name contains a space, which the data source and the readers' arguments must both
        // carry through.
        m_file = m_env.Folder() + QStringLiteral("/Staff Records.mdb");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/odbc/staff.mdb"), m_file));
        m_sources = std::make_unique<TAutoOdbc>();
        m_dsn = m_sources->CreateAccessDSN(m_file);
        // Has to follow StartEngine, which sets up the engine anew, and CreateAccessDSN, which
        // supplies the name.
        EngineConfig().AddAlias(QStringLiteral("ACCESS"), QStringLiteral("ODBC"),
                                {QStringLiteral("ODBC DSN=") + m_dsn});
    }
    void TearDown() override
    {
        ShutdownEngine();
        // Released after the engine has shut down, so no engine connection is still using the data
        // source.
        m_sources.reset();
    }

    // Declared first and so destroyed last: the folder environment outlives the data sources made
    // in it.
    OdbcTestEnvironment m_env;
    QString m_file;
    std::unique_ptr<TAutoOdbc> m_sources;
    QString m_dsn;
};

TEST_F(OdbcAccessTest, TableListMatchesMdbTables)
{
    // The option -1 prints one name a line, which the split relies on.
    QStringList expected = runReader(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), m_file})
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    expected.sort(Qt::CaseInsensitive);
    ASSERT_EQ(expected, (QStringList{"Depts", "Staff"}));
    auto conn = OdbcDriver()->Connect({{QStringLiteral("ODBC DSN"), m_dsn}});
    EXPECT_EQ(conn->TableNames(false), expected);
    EXPECT_TRUE(conn->TableNames(true).contains(QStringLiteral("MSysObjects")));
}

TEST_F(OdbcAccessTest, RowsMatchMdbExport)
{
    for (const QString &table : {QStringLiteral("Staff"), QStringLiteral("Depts")}) {
        SCOPED_TRACE(table.toStdString());
        // The format given after -T must match the pattern dateTimeValue parses.
        const QStringList lines =
            runReader(QStringLiteral("mdb-export"),
                      {QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), m_file, table})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A header and at least one row are needed, or the loop below would compare nothing; this
        // also stops the test after a failed reader returned an empty text.
        ASSERT_GE(lines.size(), 2);
        QStringList header;
        for (const CsvField &f : parseCsvLine(lines[0])) header << f.Text;

        TTable t;
        t.SetDatabaseName(QStringLiteral("ACCESS"));
        t.SetTableName(table);
        t.Open();
        ASSERT_EQ(t.FieldCount(), header.size());
        t.First();
        for (int r = 1; r < lines.size(); ++r, t.Next()) {
            ASSERT_FALSE(t.Eof()) << "row " << r;
            const QList<CsvField> fields = parseCsvLine(lines[r]);
            ASSERT_EQ(fields.size(), header.size());
            for (int c = 0; c < header.size(); ++c) {
                TField *f = t.FieldByName(header[c]);
                SCOPED_TRACE(QStringLiteral("row %1 field %2").arg(r).arg(header[c]).toStdString());
                // NULL is settled before the type is looked at, because the comparisons below
                // would take the empty text for a value.
                if (fields[c].Null) {
                    EXPECT_TRUE(f->IsNull());
                    continue;
                }
                ASSERT_FALSE(f->IsNull());
                switch (f->DataType()) {
                    case ftDate:
                    case ftDateTime:
                        // 1e-6 of a day is about 0.09 seconds, which allows for rounding but still
                        // catches a difference of one second, the finest step in the exported
                        // text.
                        EXPECT_NEAR(f->AsDateTime(), dateTimeValue(fields[c].Text), 1e-6);
                        break;
                    case ftBoolean:
                        // The export writes 1 for true; any other text is taken as false.
                        EXPECT_EQ(f->AsBoolean(), fields[c].Text == QLatin1String("1"));
                        break;
                    case ftSmallint:
                    case ftInteger:
                    case ftLargeint:
                    case ftFloat:
                        EXPECT_DOUBLE_EQ(f->AsFloat(), fields[c].Text.toDouble());
                        break;
                    default:
                        EXPECT_EQ(f->AsString(), fields[c].Text);
                }
            }
        }
        EXPECT_TRUE(t.Eof()) << "no more rows than mdb-export lists";
    }
}

TEST_F(OdbcAccessTest, FieldTypesAndTextFromTheFilesCodePage)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("ACCESS"));
    t.SetTableName(QStringLiteral("Staff"));
    t.Open();
    const struct {
        const char *Field;
        TFieldType Type;
    } cases[] = {{"ID", ftInteger},   {"Name", ftString},    {"Dept", ftSmallint},
                 {"Salary", ftFloat}, {"Hired", ftDateTime}, {"Active", ftBoolean}};
    for (const auto &c : cases)
        EXPECT_EQ(t.FieldByName(QString::fromLatin1(c.Field))->DataType(), c.Type) << c.Field;
    // Locate makes the row current, so the next check reads the name of ID 1; its ü comes out
    // right only if the text was decoded properly.
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(t.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Anna Müller"));
    // The name is passed as a plain value, so its apostrophe is not doubled here as it would be in
    // SQL text.
    ASSERT_TRUE(t.Locate(QStringLiteral("Name"), QStringLiteral("Bob O'Hara")));
    EXPECT_EQ(t.FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
}

TEST_F(OdbcAccessTest, AccessTablesAreReadOnly)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("ACCESS"));
    t.SetTableName(QStringLiteral("Staff"));
    t.Open();
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_FALSE(t.CanModify());
    EXPECT_THROW(t.Edit(), EDatabaseError);
    EXPECT_THROW(t.Append(), EDatabaseError);
    EXPECT_THROW(t.Delete(), EDatabaseError);
    t.Close();

    // A direct connection goes past TTable's own checks, so this shows that the driver refuses the
    // change as well.
    auto conn = OdbcDriver()->Connect({{QStringLiteral("ODBC DSN"), m_dsn}});
    EXPECT_TRUE(conn->Capabilities().ReadOnly);
    EXPECT_THROW(conn->ExecSql(QStringLiteral("DELETE FROM Staff")), EDBEngineError);
    // Counted by mdb-export from the file itself, so the result does not depend on what the engine
    // reports. One header and four rows give five line ends.
    EXPECT_EQ(runReader(QStringLiteral("mdb-export"), {m_file, QStringLiteral("Staff")})
                  .count(QLatin1Char('\n')),
              5)
        << "the header and all four rows are still there";
}

TEST_F(OdbcAccessTest, QueryOverAnAccessTable)
{
    TQuery q;
    q.SetDatabaseName(QStringLiteral("ACCESS"));
    q.SetSQLText(QStringLiteral("SELECT Name FROM Staff WHERE Dept = 10"));
    q.Open();
    QStringList names;
    for (q.First(); !q.Eof(); q.Next()) names << q.FieldByName(QStringLiteral("Name"))->AsString();
    // The query has no ORDER BY, so the names are sorted before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Anna Müller", "Cid"}));
}

} // namespace
