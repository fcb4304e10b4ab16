// TTable over table files: a folder alias (or a folder named as the database) opens ".db",
// ".dbf" and ".txt" tables by the table type or the file's extension, and edits go to the files.

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/engine/table_file.h"
#include "platform/engine/table_file_dataset.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One way of naming a table and the file it must lead to. Label becomes part of the test name, so
// it may hold only letters, digits and underscores.
struct OpenCase {
    const char *Label;
    TTableType Type;
    const char *TableName;
    const char *File;          // the file made beforehand
    const char *DefaultDriver; // of the alias; empty: none
};

class TableFileDataSetTest : public ::testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override
    {
        // The engine is shared by the whole process, so it is shut down first in case something
        // earlier left it running, and each test starts with a new one.
        ShutdownEngine();
        StartEngine(QString());
    }
    void TearDown() override { ShutdownEngine(); }

    // Creates a table with the rows 1 Анна, 2 Борис and 3 Вера. The local table object is released
    // on return, before a test opens the file through TTable.
    void makeTable(const QString &file)
    {
        TFieldDefs defs;
        defs.Add(QStringLiteral("ID"), ftInteger);
        defs.Add(QStringLiteral("NAME"), ftString, 20);
        TTableCreateOptions opt;
        // The names are Cyrillic, so the table needs a language driver that can store them, and
        // the driver's name depends on the table format.
        opt.LanguageDriver = TableTypeOfFile(file) == QLatin1String("DBASE")
                                 ? QStringLiteral("db866ru0")
                                 : QStringLiteral("cyrr");
        auto t = CreateTableFile(m_dir.filePath(file), defs, opt);
        const char *names[] = {"Анна", "Борис", "Вера"};
        for (int i = 0; i < 3; ++i) {
            TRowValues r{i + 1, QString::fromUtf8(names[i])};
            t->AppendRecord(r);
        }
    }

    // Walks the whole data set through its cursor and leaves it at the end, so a caller must
    // reposition before editing.
    static QStringList names(TDataSet &ds)
    {
        QStringList out;
        ds.First();
        while (!ds.Eof()) {
            out << ds.FieldByName(QStringLiteral("NAME"))->AsString();
            ds.Next();
        }
        return out;
    }

    // Reads the names from the file without going through TTable, which shows what was really
    // stored. ReadRecord returns false for a slot without a live record, so deleted rows are
    // skipped.
    QStringList fileNames(const QString &file)
    {
        QStringList out;
        auto t = OpenTableFile(m_dir.filePath(file));
        for (qint64 i = 0; i < t->SlotCount(); ++i) {
            TRowValues r;
            if (t->ReadRecord(i, r)) out << r[1].toString();
        }
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_P(TableFileDataSetTest, OpensByTypeOrExtensionAndWritesToTheFile)
{
    const OpenCase &c = GetParam();
    makeTable(QString::fromLatin1(c.File));
    TSession &s = *Sessions().CurrentSession();
    // The alias ties a name to the folder. Its default driver matters only when neither the table
    // type nor an extension settles the format.
    s.AddStandardAlias(QStringLiteral("FILES"), m_dir.path(), QString::fromLatin1(c.DefaultDriver));
    TTable t;
    t.SetDatabaseName(QStringLiteral("FILES"));
    t.SetTableName(QString::fromLatin1(c.TableName));
    t.SetTableType(c.Type);
    ASSERT_TRUE(t.Exists());
    t.Open();
    EXPECT_EQ((QStringList{"Анна", "Борис", "Вера"}), names(t));
    // Listing the names left the cursor at the end; the edit is meant for the first row.
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Аня"));
    t.Post();
    t.Append();
    t.FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
    t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Глеб"));
    t.Post();
    // Appending moved the cursor to the new row, so the row with ID 2 has to be found before
    // Delete, which acts on the current row.
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 2));
    t.Delete();
    t.Close();
    // Анна was renamed, Борис deleted and Глеб appended, leaving three names. The table was closed
    // first, so the file is read with no data set holding it.
    EXPECT_EQ((QStringList{"Аня", "Вера", "Глеб"}), fileNames(QString::fromLatin1(c.File)));
}

// An extension in the name decides the format when the type is ttDefault. A bare name takes it
// from the table type, then from the alias's default driver, and otherwise is Paradox: "people"
// opens people.db, but people.dbf when the alias says DBASE.
INSTANTIATE_TEST_SUITE_P(
    Types, TableFileDataSetTest,
    ::testing::Values(OpenCase{"ParadoxByExtension", ttDefault, "people.db", "people.db", ""},
                      OpenCase{"ParadoxByType", ttParadox, "people", "people.db", ""},
                      OpenCase{"ParadoxByDefault", ttDefault, "people", "people.db", ""},
                      OpenCase{"DBaseByExtension", ttDefault, "people.dbf", "people.dbf", ""},
                      OpenCase{"DBaseByType", ttDBase, "people", "people.dbf", ""},
                      OpenCase{"DBaseByAliasDefault", ttDefault, "people", "people.dbf", "DBASE"},
                      OpenCase{"TextByExtension", ttDefault, "people.txt", "people.txt", ""},
                      OpenCase{"TextByType", ttASCII, "people", "people.txt", ""}),
    [](const auto &info) { return std::string(info.param.Label); });

class TableFileDataSetOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
    }
    void TearDown() override { ShutdownEngine(); }
    QTemporaryDir m_dir;
};

TEST_F(TableFileDataSetOps, CreateEmptyAndDeleteInAFolderNamedAsTheDatabase)
{
    TTable t;
    // The database name is the folder's path itself, so no alias has to be added to the session.
    t.SetDatabaseName(m_dir.path());
    t.SetTableName(QStringLiteral("made"));
    t.SetTableType(ttParadox);
    EXPECT_FALSE(t.Exists());
    t.FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    t.FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
    // The memo field is what makes the table need a second file, made.mb, beside made.db.
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    // The primary index on CODE gives the table its key, on which the duplicate check and the row
    // order below depend.
    t.IndexDefs().Add(QString(), QStringLiteral("CODE"), {ixPrimary});
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("made.db"))));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("made.mb"))));
    EXPECT_THROW(t.CreateTable(), EDBEngineError) << "the table exists";
    t.Open();
    // The codes go in as b, c, a, so that the sorted result after reopening can come only from the
    // key and not from the order of entry.
    for (const char *code : {"b", "c", "a"}) {
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(code));
        t.FieldByName(QStringLiteral("QTY"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NOTE"))
            ->SetAsString(QStringLiteral("a note longer than its leader"));
        t.Post();
    }
    t.Append();
    t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("a"));
    EXPECT_THROW(t.Post(), EDBEngineError) << "a duplicate key";
    // The refused row is still being edited after the failed Post. Cancel drops it, so that moving
    // the cursor does not try to post it again.
    t.Cancel();
    // FindKey and SetRange match their values against the fields of the current index, so CODE is
    // selected first.
    t.SetIndexFieldNames(QStringLiteral("CODE"));
    ASSERT_TRUE(t.FindKey({QStringLiteral("c")}));
    EXPECT_EQ(QStringLiteral("c"), t.FieldByName(QStringLiteral("CODE"))->AsString());
    // Both ends belong to the range: from "a" to "b" keeps a and b and leaves out c.
    t.SetRange({QStringLiteral("a")}, {QStringLiteral("b")});
    QStringList inRange;
    for (t.First(); !t.Eof(); t.Next())
        inRange << t.FieldByName(QStringLiteral("CODE"))->AsString();
    EXPECT_EQ((QStringList{"a", "b"}), inRange)
        << "a range over a file table is kept by the data set";
    // The range and the chosen index are both removed before reopening, so the next listing shows
    // all rows in the table's own order.
    t.CancelRange();
    t.SetIndexFieldNames(QString());
    t.Close();
    t.Open();
    QStringList codes;
    for (t.First(); !t.Eof(); t.Next()) codes << t.FieldByName(QStringLiteral("CODE"))->AsString();
    EXPECT_EQ((QStringList{"a", "b", "c"}), codes) << "key order after reopening";
    t.EmptyTable();
    // Emptying removes the rows but leaves the table open.
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(0, t.RecordCount());
    t.Close();
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
    // Deleting the table must take the memo file along, or a stray made.mb would stay in the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("made.mb"))));
    EXPECT_THROW(t.DeleteTable(), EDBEngineError);
}

TEST_F(TableFileDataSetOps, NamesThatLeaveTheFolderOrMismatchTheTypeAreRefused)
{
    struct Case {
        TTableType Type;
        const char *Name;
    };
    // The first three names lead out of the folder or into another one. The rest fail on the
    // format: a .db name with the dBase type, an extension of no known table format, and a .dbf
    // name with the FoxPro type.
    for (const Case &c : {Case{ttDefault, "../outside.db"}, Case{ttDefault, "sub/inner.db"},
                          Case{ttDefault, ".."}, Case{ttDBase, "people.db"},
                          Case{ttDefault, "people.xls"}, Case{ttFoxPro, "people.dbf"}}) {
        TTable t;
        t.SetDatabaseName(m_dir.path());
        t.SetTableName(QString::fromLatin1(c.Name));
        t.SetTableType(c.Type);
        EXPECT_THROW(t.Open(), EDBEngineError) << c.Name;
    }
}

TEST_F(TableFileDataSetOps, ReadOnlyTableRefusesEdits)
{
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    {
        // The inner scope releases the new file before the data set opens it.
        auto f = CreateTableFile(m_dir.filePath(QStringLiteral("ro.db")), defs);
        TRowValues r{1};
        f->AppendRecord(r);
    }
    TTable t;
    t.SetDatabaseName(m_dir.path());
    t.SetTableName(QStringLiteral("ro.db"));
    // Set before Open, since the mode is chosen when the table is opened.
    t.SetReadOnly(true);
    t.Open();
    EXPECT_EQ(1, t.FieldByName(QStringLiteral("ID"))->AsInteger());
    // Reading works, but the refusal must come already at Edit and not only at Post. Any exception
    // type is accepted.
    EXPECT_ANY_THROW(t.Edit());
}

} // namespace
