// Temporary ODBC data sources made through the installer in the tests' own data source file,
// checked on disk and by connecting through them.

#include "engine_test_util.h"
#include "odbc_test_env.h"

#include "platform/engine/odbc_driver.h"
#include "platform/engine/odbc_sources.h"

#include <QDir>
#include <QSettings>

namespace {

// Checks the temporary data sources that TAutoOdbc makes: the names it derives from file names,
// the entries that appear in the user data source file, and their removal when the object is
// freed. The helpers create a SQLite file holding one recognisable text, read that text back
// through a data source name, and look up single entries on disk. A test can thus tell whether a
// name leads to the right file and not merely that it exists. Each test has its own folder, but
// the data source file is shared by the whole process.
class OdbcSourcesTest : public ::testing::Test {
protected:
    // A SQLite file in a subfolder holding one row with the given text.
    QString makeDatabase(const QString &subfolder, const QString &name, const QString &text)
    {
        // SQLite creates the file but not its folder, so the folder has to be there first. An
        // existing folder is fine.
        QDir(m_env.Folder()).mkpath(subfolder);
        const QString path =
            m_env.Folder() + QLatin1Char('/') + subfolder + QLatin1Char('/') + name;
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), path}});
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), path}});
        c->ExecSql(QStringLiteral("CREATE TABLE t (s VARCHAR(20))"));
        c->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {text});
        return path;
    }

    // Connects by data source name alone and returns the text of the first row, or an empty string
    // if there is none. Connect errors pass through to the caller, which the removal test uses.
    static QString readThrough(const QString &dsn)
    {
        auto c = OdbcDriver()->Connect({{QStringLiteral("ODBC DSN"), dsn}});
        auto st = c->Prepare(QStringLiteral("SELECT s FROM t"));
        st->Execute();
        return st->Fetch() ? st->Value(0).toString() : QString();
    }

    QString iniValue(const QString &dsn, const QString &key) const
    {
        // The data source name is the section of the file and the key an entry in it. A missing
        // entry reads as an empty string.
        QSettings ini(m_env.UserIni(), QSettings::IniFormat);
        return ini.value(dsn + QLatin1Char('/') + key).toString();
    }

    OdbcTestEnvironment m_env;
};

TEST(OdbcSourceNames, ExtensionAndCrcOfTheFullFileName)
{
    // CRC-32 values from an independent implementation (zlib) over the code page 1251 bytes
    // of the name, or its UTF-8 bytes when it does not fit that code page.
    const struct {
        const char *Path;
        const char *Name;
    } cases[] = {
        {"/data/Кадры.mdb", "mdb_94A52E6C"},   {"/data/noext", "XXXX_A503F5A1"},
        {"/srv/a/Orders.MDB", "MDB_A9B1818A"}, {"/srv/b/Orders.MDB", "MDB_DE2F537A"},
        {"/data/表.mdb", "mdb_B50FD6F7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAutoOdbc::DataSourceNameOf(QString::fromUtf8(c.Path)),
                  QString::fromLatin1(c.Name))
            << c.Path;
}

TEST_F(OdbcSourcesTest, SameFileTwiceGivesOneSource)
{
    const QString file =
        makeDatabase(QStringLiteral("a"), QStringLiteral("one.db"), QStringLiteral("first"));
    TAutoOdbc sources;
    const QString dsn =
        sources.CreateDSN(QStringLiteral("SQLite3"), file, QStringLiteral("Database=") + file);
    // Asking again for the same file must return the first name and leave one entry in the list
    // and one section on disk.
    EXPECT_EQ(
        sources.CreateDSN(QStringLiteral("SQLite3"), file, QStringLiteral("Database=") + file),
        dsn);
    EXPECT_EQ(sources.Count(), 1);
    EXPECT_EQ(m_env.UserSources().count(dsn), 1);
    EXPECT_EQ(sources.Items(0).DriverName, QStringLiteral("SQLite3"));
    // The attributes are separated by zero characters and end with two of them, the form the ODBC
    // installer expects. DSN and DBQ are added by CreateDSN; the caller passed just the Database
    // part.
    EXPECT_EQ(sources.Items(0).Attributes,
              QStringLiteral("DSN=%1").arg(dsn) + QChar(u'\0') + QStringLiteral("DBQ=") + file +
                  QChar(u'\0') + QStringLiteral("Database=") + file + QChar(u'\0') + QChar(u'\0'));
    EXPECT_EQ(iniValue(dsn, QStringLiteral("Driver")), QStringLiteral("SQLite3"));
    EXPECT_EQ(readThrough(dsn), QStringLiteral("first"));
}

TEST_F(OdbcSourcesTest, EqualFileNamesInDifferentFoldersGetTheirOwnSources)
{
    const QString a =
        makeDatabase(QStringLiteral("a"), QStringLiteral("same.db"), QStringLiteral("from a"));
    const QString b =
        makeDatabase(QStringLiteral("b"), QStringLiteral("same.db"), QStringLiteral("from b"));
    TAutoOdbc sources;
    const QString dsnA =
        sources.CreateDSN(QStringLiteral("SQLite3"), a, QStringLiteral("Database=") + a);
    const QString dsnB =
        sources.CreateDSN(QStringLiteral("SQLite3"), b, QStringLiteral("Database=") + b);
    EXPECT_NE(dsnA, dsnB);
    EXPECT_EQ(sources.Count(), 2);
    // Different names are not enough: each must open its own file, so the texts stored in the two
    // databases are compared.
    EXPECT_EQ(readThrough(dsnA), QStringLiteral("from a"));
    EXPECT_EQ(readThrough(dsnB), QStringLiteral("from b"));
}

TEST_F(OdbcSourcesTest, FreeingRemovesEverySourceAlsoWhenTheCallerFailed)
{
    const QString a =
        makeDatabase(QStringLiteral("a"), QStringLiteral("x.db"), QStringLiteral("x"));
    const QString b =
        makeDatabase(QStringLiteral("b"), QStringLiteral("y.db"), QStringLiteral("y"));
    // Declared outside the try block so the names are still known after the object that made them
    // is gone.
    QString dsnA, dsnB;
    try {
        // Lives inside the try block, so the exception destroys it during unwinding and its
        // destructor has to remove both sources.
        TAutoOdbc sources;
        dsnA = sources.CreateDSN(QStringLiteral("SQLite3"), a, QStringLiteral("Database=") + a);
        dsnB = sources.CreateDSN(QStringLiteral("SQLite3"), b, QStringLiteral("Database=") + b);
        ASSERT_TRUE(m_env.UserSources().contains(dsnA));
        ASSERT_TRUE(m_env.UserSources().contains(dsnB));
        throw std::runtime_error("the caller fails after making its sources");
    } catch (const std::runtime_error &) {}
    EXPECT_FALSE(m_env.UserSources().contains(dsnA));
    EXPECT_FALSE(m_env.UserSources().contains(dsnB));
    // The database file still exists, so this failure comes from the missing data source name.
    EXPECT_EQ(EngineCodeOf([&] { readThrough(dsnA); }), ecUnknownDatabase);
}

TEST_F(OdbcSourcesTest, TheSingleInstanceRemovesItsSourcesWhenFreed)
{
    const QString file =
        makeDatabase(QStringLiteral("s"), QStringLiteral("single.db"), QStringLiteral("s"));
    TAutoOdbc *first = &GetAutoOdbc();
    EXPECT_EQ(&GetAutoOdbc(), first);
    const QString dsn = GetAutoOdbc().CreateDSN(QStringLiteral("SQLite3"), file,
                                                QStringLiteral("Database=") + file);
    EXPECT_TRUE(m_env.UserSources().contains(dsn));
    FreeAutoOdbc();
    EXPECT_FALSE(m_env.UserSources().contains(dsn));
    // This call creates a fresh instance, which is why the test frees once more at the end and
    // leaves none behind for later tests.
    EXPECT_EQ(GetAutoOdbc().Count(), 0) << "a new instance after the old one was freed";
    FreeAutoOdbc();
}

TEST_F(OdbcSourcesTest, RefusedSourcesAreNotRemembered)
{
    const QString file =
        makeDatabase(QStringLiteral("r"), QStringLiteral("r.db"), QStringLiteral("r"));
    TAutoOdbc sources;
    // Compared with the list at the end, because the file is shared by the process and need not be
    // empty when this test starts.
    const QStringList before = m_env.UserSources();
    EXPECT_EQ(
        EngineCodeOf([&] { sources.CreateDSN(QStringLiteral("No Such Driver"), file, QString()); }),
        ecNotSupported);
    // A line break in a name would start a section of its own in the data source file.
    const QString evil = m_env.Folder() + QStringLiteral("/r/x\n[evil]\nDriver=/tmp/evil.so\n.db");
    EXPECT_EQ(EngineCodeOf([&] { sources.CreateDSN(QStringLiteral("SQLite3"), evil, QString()); }),
              ecOsError);
    // The same rule holds for the attribute text: a line break there would add a second Driver
    // entry to the section.
    EXPECT_EQ(EngineCodeOf([&] {
                  sources.CreateDSN(QStringLiteral("SQLite3"), file,
                                    QStringLiteral("Database=x\nDriver=/tmp/evil.so"));
              }),
              ecOsError);
    // The extension becomes part of the source name, so the bracket in "m]db" would close the
    // section header too early.
    EXPECT_EQ(EngineCodeOf([&] {
                  sources.CreateDSN(QStringLiteral("SQLite3"),
                                    m_env.Folder() + QStringLiteral("/x.m]db"), QString());
              }),
              ecOsError);
    EXPECT_EQ(sources.Count(), 0);
    EXPECT_EQ(m_env.UserSources(), before);
    EXPECT_FALSE(m_env.UserSources().contains(QStringLiteral("evil")));
}

TEST_F(OdbcSourcesTest, AccessFilesUseTheAccessDriver)
{
    // The file is never created: registering a source works with its name alone, and nothing
    // connects through it here.
    const QString file = m_env.Folder() + QStringLiteral("/Staff.mdb");
    TAutoOdbc sources;
    EXPECT_EQ(sources.AccessDriverName(), QStringLiteral("MDBTools"))
        << "the installer knows no Microsoft driver here";
    const QString dsn = sources.CreateAccessDSN(file);
    EXPECT_EQ(dsn, TAutoOdbc::DataSourceNameOf(file));
    EXPECT_TRUE(dsn.startsWith(QLatin1String("mdb_")));
    EXPECT_EQ(iniValue(dsn, QStringLiteral("Driver")), QStringLiteral("MDBTools"));
    // The path is stored under both Database and DBQ.
    EXPECT_EQ(iniValue(dsn, QStringLiteral("Database")), file);
    EXPECT_EQ(iniValue(dsn, QStringLiteral("DBQ")), file);
    // A name set by hand replaces the one that was found.
    sources.SetAccessDriverName(QStringLiteral("SQLite3"));
    EXPECT_EQ(sources.AccessDriverName(), QStringLiteral("SQLite3"));
}

} // namespace
