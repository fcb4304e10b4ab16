// dBase tables on real files: numbers, the types each level keeps, memo files, code pages,
// writers sharing a file, the cursor over them, and damaged files (every field type of every
// level making a round trip is a case of the record table behaviour table).

#include "platform/engine/dbase_table.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/table_file.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <atomic>
#include <limits>
#include <sys/resource.h>
#include <thread>

namespace {

// Checks dBase tables by writing real files in a temporary directory and reading them back through
// a table, a cursor, the raw bytes or an outside tool. Most tests create a table, append rows, let
// the table go and open the path again, so what they compare has been through the file. The cursor
// tests put a TTableFileCursor over such a table, and the damage tests alter bytes of a good file
// before opening it. Dates travel as a double counting days from 30 December 1899, which is what
// this helper computes.
double dayOf(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

TEST(DbfNumbers, LargeIntegersAreExactDecimalText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("BIG"), ftLargeint);
    // 2^53 + 1 is the first whole number a double can't hold, so a detour through floating point
    // would show up as a changed value. The smallest value here needs a sign and 19 digits, which
    // fills all 20 characters.
    const qint64 values[] = {12345678901234567LL,
                             9007199254740993LL /* 2^53 + 1 */,
                             std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min() + 1,
                             -98765432109876543LL,
                             0};
    {
        // The inner block lets the writing table go before the file is opened again, so the later
        // reads can't be answered from its memory.
        auto t = TDbfTable::Create(path, defs, TTableCreateOptions());
        for (qint64 v : values) {
            TRowValues r{QVariant(v)};
            t->AppendRecord(r);
        }
    }
    // The file holds the digits themselves, right-aligned in the 20 characters of N(20,0).
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Three spaces and 17 digits make up the 20 characters; the largest qint64 below has 19 digits
    // and so one space.
    EXPECT_TRUE(bytes.contains("   12345678901234567")) << "written exactly";
    EXPECT_TRUE(bytes.contains(" 9223372036854775807"));
    auto t = TDbfTable::Open(path);
    EXPECT_EQ(t->FieldDefs()[0].DataType, ftLargeint);
    for (qint64 i = 0; i < qint64(std::size(values)); ++i) {
        TRowValues r;
        ASSERT_TRUE(t->ReadRecord(i, r));
        EXPECT_EQ(r[0].typeId(), QMetaType::LongLong) << i;
        EXPECT_EQ(r[0].toLongLong(), values[i]) << i;
    }
}

TEST(DbfTable, LevelRefusesTypesItCannotKeep)
{
    QTemporaryDir dir;
    struct Case {
        int Level;
        TFieldType Type;
    };
    for (const Case &c :
         {Case{3, ftBlob}, Case{3, ftDateTime}, Case{4, ftDateTime}, Case{7, ftADT}}) {
        TFieldDefs defs;
        defs.Add(QStringLiteral("X"), c.Type);
        TTableCreateOptions opt;
        opt.Level = c.Level;
        // Create has to throw. If it returns, the failure is recorded with the level and type that
        // were taken; if it throws, the code must say the type is not supported, not some other
        // error.
        try {
            TDbfTable::Create(dir.filePath(QStringLiteral("x.dbf")), defs, opt);
            ADD_FAILURE() << "level " << c.Level << " took type "
                          << FieldTypeName(c.Type).toStdString();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(ecNotSupported, e.FirstCode());
        }
    }
}

TEST(DbfTable, AutoIncrementNumbersKeepGrowingAfterReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftAutoInc);
    defs.Add(QStringLiteral("NAME"), ftString, 10);
    {
        // AppendRecord writes the number it gave back into the caller's row, which is why the rows
        // are named variables and are looked at after the call.
        auto t = TDbfTable::Create(path, defs, {});
        TRowValues r{QVariant(), QStringLiteral("a")};
        t->AppendRecord(r);
        EXPECT_EQ(1, r[0].toInt());
        // The caller's 99 is overwritten with 2, so a value passed for an auto-increment field
        // neither sticks nor moves the counter.
        TRowValues r2{99, QStringLiteral("b")};
        t->AppendRecord(r2);
        EXPECT_EQ(2, r2[0].toInt()) << "the table numbers rows itself";
    }
    auto t = TDbfTable::Open(path);
    TRowValues r{QVariant(), QStringLiteral("c")};
    t->AppendRecord(r);
    // The table object that handed out 1 and 2 is gone, so going on with 3 means the count was
    // taken from the file.
    EXPECT_EQ(3, r[0].toInt());
}

TEST(DbfTable, NumberTooWideForItsFieldIsRefusedAndNothingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("N"), ftSmallint); // N(6,0)
    TTableCreateOptions opt;
    opt.Level = 3;
    auto t = TDbfTable::Create(path, defs, opt);
    TRowValues ok{12345};
    t->AppendRecord(ok);
    // Eight digits can't fit the six characters of N(6,0). Both the append and the overwrite must
    // refuse the row before touching the file, so the slot count stays at 1 and record 0 still
    // reads 12345.
    TRowValues wide{12345678};
    EXPECT_THROW(t->AppendRecord(wide), EDBEngineError);
    EXPECT_EQ(1, t->SlotCount());
    EXPECT_THROW(t->WriteRecord(0, wide), EDBEngineError);
    TRowValues back;
    t->ReadRecord(0, back);
    EXPECT_EQ(12345, back[0].toInt());
}

TEST(DbfTable, TextTooLongForItsFieldIsRefusedNotCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftAutoInc);
    defs.Add(QStringLiteral("NAME"), ftString, 5);
    auto t = TDbfTable::Create(path, defs, {});
    // Five characters fill the field exactly and are accepted; the row after it has one more and
    // must be refused whole, with ecCheckFailed, on append and on overwrite alike.
    TRowValues fits{QVariant(), QStringLiteral("abcde")};
    t->AppendRecord(fits);
    TRowValues longer{QVariant(), QStringLiteral("abcdef")};
    try {
        t->AppendRecord(longer);
        ADD_FAILURE() << "a text longer than its field was cut to fit";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.FirstCode(), ecCheckFailed);
    }
    EXPECT_EQ(1, t->SlotCount());
    EXPECT_THROW(t->WriteRecord(0, longer), EDBEngineError);
    TRowValues back;
    t->ReadRecord(0, back);
    EXPECT_EQ(back[1].toString(), QStringLiteral("abcde"));
    TRowValues next{QVariant(), QStringLiteral("x")};
    t->AppendRecord(next);
    EXPECT_EQ(next[0].toInt(), 2) << "a refused row takes no number";
}

// What a program appends is in the file, count and all, when the append returns: a program
// that has the table open sees it, and a kill right after loses nothing.
TEST(DbfTable, AnAppendIsInTheFileWhenItReturns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 10);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    auto writer = TDbfTable::Create(path, defs, {});
    // The reader is opened while the table is still empty, so it can see the row later only by
    // looking at the file again, not from a count it took on opening.
    auto reader = TDbfTable::Open(path, true);
    TRowValues r{QStringLiteral("first"), QStringLiteral("a memo")};
    writer->AppendRecord(r);

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray header = raw.read(8);
    // The record count is a 32-bit little-endian number at byte 4 of the dBase header. It is read
    // here without the table class, so the check doesn't depend on what the writer remembers.
    EXPECT_EQ(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(header.constData()) + 4),
              1u);
    ASSERT_EQ(1, reader->SlotCount());
    TRowValues back;
    ASSERT_TRUE(reader->ReadRecord(0, back));
    EXPECT_EQ(back[0].toString(), QStringLiteral("first"));
    EXPECT_EQ(back[1].toString(), QStringLiteral("a memo"));
}

// Two programs (here two tables open on one file, which lock it as two programs do) append at
// the same time: every row of both is kept and numbered once.
TEST(DbfTable, TablesAppendingToOneFileAtOnceLoseNoRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftAutoInc);
    defs.Add(QStringLiteral("NAME"), ftString, 10);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    // The empty table is created and closed before the threads start, so both writers find a
    // finished file and neither has to create it.
    TDbfTable::Create(path, defs, {}).reset();
    constexpr int kEach = 300;
    std::atomic<int> failures{0};
    auto writer = [&](const QString &prefix) {
        try {
            auto t = TDbfTable::Open(path);
            for (int i = 0; i < kEach; ++i) {
                // The memo can be worked out from the name, so a reader can tell whether a row got
                // its own memo: A10 carries "AAA", because 10 % 7 is 3. Every seventh row has an
                // empty memo.
                TRowValues r{QVariant(), prefix + QString::number(i), prefix.repeated(i % 7)};
                t->AppendRecord(r);
            }
        } catch (const std::exception &e) {
            // An exception that leaves a thread's function ends the whole process, so it is caught
            // here and counted. The counter is atomic because both threads may raise it.
            ++failures;
            ADD_FAILURE() << prefix.toStdString() << ": " << e.what();
        }
    };
    std::thread a(writer, QStringLiteral("A"));
    std::thread b(writer, QStringLiteral("B"));
    a.join();
    b.join();
    ASSERT_EQ(failures.load(), 0);

    auto t = TDbfTable::Open(path, true);
    ASSERT_EQ(t->SlotCount(), 2 * kEach);
    QSet<QString> names;
    QSet<int> ids;
    for (qint64 i = 0; i < t->SlotCount(); ++i) {
        TRowValues r;
        ASSERT_TRUE(t->ReadRecord(i, r));
        names.insert(r[1].toString());
        ids.insert(r[0].toInt());
        const QString name = r[1].toString();
        // Rebuilds the expected memo from the name: the first letter, repeated by the number after
        // it modulo 7. A row pointing at the other writer's memo would show the wrong letter or
        // length.
        EXPECT_EQ(r[2].toString(), name.left(1).repeated(name.mid(1).toInt() % 7))
            << name.toStdString();
    }
    // Sets drop duplicates, so a full 600 names means no row was lost or overwritten, and 600 ids
    // means no number was given out twice.
    EXPECT_EQ(names.size(), 2 * kEach);
    EXPECT_EQ(ids.size(), 2 * kEach);
}

// One language driver name, with the code page the table must report for it and the byte it must
// leave in the file header.
struct CodePageCase {
    const char *Driver;
    int CodePage;
    quint8 HeaderByte;
};

class DbfCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(DbfCodePageTest, CyrillicTextIsStoredInTheDriversCodePage)
{
    const CodePageCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cp.dbf"));
    const QString text = QStringLiteral("Привет, мир");
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions opt;
    opt.Level = 4;
    opt.LanguageDriver = QString::fromLatin1(c.Driver);
    {
        auto t = TDbfTable::Create(path, defs, opt);
        EXPECT_EQ(c.CodePage, t->CodePage());
        TRowValues r{text, text};
        t->AppendRecord(r);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // Byte 29 of the header names the language driver. The cast matters where char is signed: 0xC9
    // would otherwise compare as a negative number.
    EXPECT_EQ(c.HeaderByte, quint8(raw[29]));
    // Looks for the encoded bytes in the file itself, since a round trip alone would also pass if
    // text were written and read in the same wrong code page.
    EXPECT_TRUE(raw.contains(TableTextEncode(text, c.CodePage)));
    auto t = TDbfTable::Open(path);
    EXPECT_EQ(c.CodePage, t->CodePage());
    TRowValues back;
    t->ReadRecord(0, back);
    EXPECT_EQ(text, back[0].toString());
    EXPECT_EQ(text, back[1].toString());
}

// The last two drivers share code page 1251 and header byte 0xC9, so the byte alone doesn't tell
// which of the two names a table was created with.
INSTANTIATE_TEST_SUITE_P(Drivers, DbfCodePageTest,
                         ::testing::Values(CodePageCase{"db866ru0", 866, 0x26},
                                           CodePageCase{"DBWINRU0", 1251, 0xC9},
                                           CodePageCase{"ancyrr", 1251, 0xC9}));

TEST(DbfTable, WesternCodePagesRoundTrip)
{
    QTemporaryDir dir;
    const QString text = QStringLiteral("Grüße, café €");
    for (const char *ld : {"DBWINUS0", "DB437US0"}) {
        const QString path = dir.filePath(QStringLiteral("%1.dbf").arg(QLatin1String(ld)));
        TFieldDefs defs;
        defs.Add(QStringLiteral("NAME"), ftString, 20);
        TTableCreateOptions opt;
        opt.LanguageDriver = QString::fromLatin1(ld);
        auto t = TDbfTable::Create(path, defs, opt);
        TRowValues r{text};
        t->AppendRecord(r);
        TRowValues back;
        t->ReadRecord(0, back);
        // 437 has no euro sign: it becomes '?'.
        const QString expected =
            QLatin1String(ld) == QLatin1String("DB437US0") ? QStringLiteral("Grüße, café ?") : text;
        EXPECT_EQ(expected, back[0].toString()) << ld;
    }
}

TEST(DbfTable, LanguageDriverRestructureReencodesText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.dbf"));
    const QString text = QStringLiteral("Журнал");
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions opt;
    opt.LanguageDriver = QStringLiteral("DBWINRU0");
    {
        auto t = TDbfTable::Create(path, defs, opt);
        for (int i = 0; i < 3; ++i) {
            TRowValues r{text + QString::number(i), text};
            t->AppendRecord(r);
        }
        // Leaves a deleted slot in the middle. The restructure copies live rows only, so the row
        // ending in 2 moves from slot 2 to slot 1, where it is read below.
        t->DeleteRecord(1);
    }
    SetTableLanguageDriver(path, QStringLiteral("db866ru0"));
    auto t = TDbfTable::Open(path);
    EXPECT_EQ(866, t->CodePage());
    // The options above set no level, and the rebuilt table must still report level 7 after its
    // driver changes.
    EXPECT_EQ(7, t->Level());
    ASSERT_EQ(2, t->SlotCount()) << "deleted rows are not carried over";
    TRowValues back;
    t->ReadRecord(1, back);
    EXPECT_EQ(text + QStringLiteral("2"), back[0].toString());
    EXPECT_EQ(text, back[1].toString());
    // The memo field gives the table a second file, and the family must still be those two after
    // the rebuild.
    EXPECT_EQ(2, GetTableFamily(path).size());
    EXPECT_THROW(SetTableLanguageDriver(path, QStringLiteral("nosuch")), EDBEngineError);
    EXPECT_EQ(2, TDbfTable::Open(path)->SlotCount()) << "a failed restructure keeps the table";
}

TEST(DbfTable, LanguageDriverMappingBetweenTableTypes)
{
    struct Case {
        const char *From, *Driver, *To, *Expected;
    };
    // The mapping can't always be undone: cyrr becomes db866ru0 on the dBase side, while the 866
    // driver goes to ancyrr on the Paradox side. Within one table type the name comes back
    // unchanged.
    for (const Case &c : {Case{"DBASE", "DBWINUS0", "PARADOX", "DBWINUS0"},
                          Case{"DBASE", "Db866ru0", "PARADOX", "ancyrr"},
                          Case{"PARADOX", "cyrr", "DBASE", "db866ru0"},
                          Case{"PARADOX", "ancyrr", "DBASE", "db866ru0"},
                          Case{"DBASE", "DBWINRU0", "DBASE", "DBWINRU0"}})
        EXPECT_EQ(
            QString::fromLatin1(c.Expected),
            MapLanguageDriver(QLatin1String(c.From), QLatin1String(c.Driver), QLatin1String(c.To)))
            << c.From << " " << c.Driver;
}

// ---- the cursor -------------------------------------------------------------------------------

std::unique_ptr<TTableFileCursor> peopleCursor(const QString &path)
{
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("AGE"), ftInteger);
    auto t = TDbfTable::Create(path, defs, {});
    // The data is picked for the sort tests: alice and dave are both 30, which needs a second key
    // to settle, and the capital in Eve shows whether a sort heeds case.
    const char *names[] = {"carol", "alice", "bob", "dave", "Eve"};
    const int ages[] = {40, 30, 25, 30, 22};
    for (int i = 0; i < 5; ++i) {
        TRowValues r{QString::fromLatin1(names[i]), ages[i]};
        t->AppendRecord(r);
    }
    // The cursor takes over the table, so the file stays open as long as the cursor lives and is
    // closed with it.
    return std::make_unique<TTableFileCursor>(std::move(t));
}

QStringList names(TCursor &c)
{
    // Fetch starts at the cursor's current position and moves it on, so the result is the rest of
    // the rows, not the whole table, after a Seek. The limit of 100 is well above the five or so
    // rows used here.
    std::vector<TCursorRow> rows;
    c.Fetch(100, rows);
    QStringList out;
    for (const auto &r : rows) out << r.Values[0].toString();
    return out;
}

TEST(TableFileCursor, OrdersSeeksAndWritesBack)
{
    QTemporaryDir dir;
    auto c = peopleCursor(dir.filePath(QStringLiteral("p.dbf")));
    EXPECT_EQ(5, c->RecordCount());
    // Sorts by field 1 upwards and breaks ties by field 0 downwards, so dave comes before alice at
    // age 30.
    ASSERT_TRUE(c->SetOrder({TSortKey{1, false, false}, TSortKey{0, true, false}}));
    EXPECT_EQ((QStringList{"Eve", "bob", "dave", "alice", "carol"}), names(*c));
    // The last flag makes the sort ignore case. By character code the capital E would put Eve
    // first instead of last. Setting an order also takes the cursor back to the start, as the full
    // list shows.
    ASSERT_TRUE(c->SetOrder({TSortKey{0, false, true}}));
    EXPECT_EQ((QStringList{"alice", "bob", "carol", "dave", "Eve"}), names(*c));
    // Seek counts rows in the current order, not slots in the file: position 3 is dave, the fourth
    // name.
    c->Seek(3);
    EXPECT_EQ((QStringList{"dave", "Eve"}), names(*c));
    // An empty key list goes back to file order, which the deletes and updates below rely on to
    // know that rows[1] is alice and rows[2] is bob.
    ASSERT_TRUE(c->SetOrder({}));

    std::vector<TCursorRow> rows;
    c->Seek(0);
    ASSERT_EQ(5, c->Fetch(10, rows));
    c->Delete(rows[1]); // alice
    // Update takes the row as it was fetched, which tells it the record to change, and a second
    // row with the new values. The copy is changed so that the old one stays as it was.
    TCursorRow changed = rows[2];
    changed.Values[1] = 26;
    c->Update(rows[2], changed); // bob is 26 now
    EXPECT_THROW(c->Delete(rows[1]), EDBEngineError) << "deleting a deleted row";
    // A new row has no key yet, hence the empty second part.
    TCursorRow fresh{{QStringLiteral("frank"), 50}, {}};
    c->Insert(fresh);
    c->Refresh();
    EXPECT_EQ((QStringList{"carol", "bob", "dave", "Eve", "frank"}), names(*c));
    EXPECT_EQ(5, c->RecordCount());
    // With alice's slot deleted, position 1 is bob, although his record is still in slot 2 of the
    // file.
    c->Seek(1);
    rows.clear();
    c->Fetch(1, rows);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(26, rows[0].Values[1].toInt()) << "seek skips the deleted slot";
    TCursorRow gone = rows[0];
    // Reads the row again by its key and returns true because the record still exists.
    EXPECT_TRUE(c->RefreshRow(gone));
    EXPECT_EQ(QStringLiteral("bob"), gone.Values[0].toString());
}

// Gives the highest memory use the process has reached, which Linux reports in kilobytes. It never
// goes down, so the difference between two calls is how far the peak rose in between.
long PeakResidentKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A sparse file may claim millions of records at no cost of disk: counting and seeking them
// must not cost a list of them either.
TEST(TableFileCursor, ASparseTableOfManyRecordsIsCountedWithoutAListOfThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("C"), ftString, 1);
    TTableCreateOptions opt;
    opt.Level = 3;
    {
        auto t = TDbfTable::Create(path, defs, opt);
        TRowValues r{QStringLiteral("x")};
        t->AppendRecord(r);
    }
    // This is 33,554,432 records. At two bytes each, the file looks about 64 MB long but takes up
    // almost no disk.
    constexpr qint64 kClaimed = qint64(1) << 25;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Twelve bytes are enough to reach the three numbers needed: the record count at 4, the
        // header length at 8 and the record length at 10.
        QByteArray header = f.read(12);
        auto *u = reinterpret_cast<uchar *>(header.data());
        const qint64 headerLen = qFromLittleEndian<quint16>(u + 8);
        // A record is the deletion mark plus one character. The new file size is worked out from
        // this length, so the test stops here if it isn't 2.
        ASSERT_EQ(qFromLittleEndian<quint16>(u + 10), 2);
        qToLittleEndian<quint32>(quint32(kClaimed), u + 4);
        f.seek(0);
        f.write(header);
        // The size has to match the claimed count, or the table would be refused as damaged. The
        // extra byte is room for the end-of-file mark. Holes read as zeros, which is not a
        // deletion mark, so these records count as live.
        ASSERT_TRUE(f.resize(headerLen + kClaimed * 2 + 1)); // the new records are holes
    }
    const long before = PeakResidentKb();
    TTableFileCursor c(TDbfTable::Open(path, true));
    EXPECT_EQ(c.RecordCount(), kClaimed);
    // Fetching the last record and then the first shows that a seek works at both ends of the
    // table without a walk that collects every record on the way.
    c.Seek(kClaimed - 1);
    std::vector<TCursorRow> rows;
    ASSERT_EQ(c.Fetch(1, rows), 1);
    EXPECT_EQ(TTableFileCursor::RecordNumberOf(rows[0].RowKey), kClaimed - 1);
    c.Seek(0);
    rows.clear();
    ASSERT_EQ(c.Fetch(1, rows), 1);
    EXPECT_EQ(rows[0].Values[0].toString(), QStringLiteral("x"));
    // A list of the records alone would take 256 MB.
    EXPECT_LT(PeakResidentKb() - before, 64 * 1024);
}

TEST(TableFileCursor, ReadOnlyFileGivesAReadOnlyCursor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dbf"));
    // Creates the file with its five rows and closes it at once, so that the next open is the only
    // one.
    peopleCursor(path).reset();
    TTableFileCursor c(OpenTableFile(path, {}, true));
    // The capability flag and the error from Insert must agree: a caller may ask first or just
    // try, and is told the same thing.
    EXPECT_FALSE(c.Capabilities().CanModify);
    TCursorRow r{{QStringLiteral("x"), 1}, {}};
    try {
        c.Insert(r);
        ADD_FAILURE() << "insert into a read-only table";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecReadOnlyDatabase, e.FirstCode());
    }
}

TEST(TableFileCursor, BatchMoveCopiesRowsBetweenDrivers)
{
    QTemporaryDir dir;
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftAutoInc);
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("BORN"), ftDate);
    std::vector<TCursorRow> rows;
    // The ids run from 1 to 700, the same numbers an empty table would hand out, so the ID column
    // reads the same after the copy even though the target numbers its own rows.
    for (int i = 1; i <= 700; ++i)
        rows.push_back({{i, QStringLiteral("Имя %1").arg(i), dayOf(2000, 1, 1) + i}, {}});
    TMemoryCursor src(defs, rows);
    TTableCreateOptions opt;
    opt.LanguageDriver = QStringLiteral("db866ru0");
    const QString dbf = dir.filePath(QStringLiteral("copy.dbf"));
    EXPECT_EQ(700, BatchMoveToTableFile(src, dbf, opt));
    // An existing target is refused, not overwritten or added to.
    EXPECT_THROW(BatchMoveToTableFile(src, dbf, opt), EDBEngineError) << "the target exists";

    // The copy just written is the source of the next one, so the Cyrillic names go through the
    // dBase file and then the text file before they are compared.
    TTableFileCursor fromDbf(OpenTableFile(dbf));
    TTableCreateOptions textOpt;
    textOpt.LanguageDriver = QStringLiteral("cyrr");
    const QString txt = dir.filePath(QStringLiteral("copy.txt"));
    EXPECT_EQ(700, BatchMoveToTableFile(fromDbf, txt, textOpt));
    TTableFileCursor fromTxt(OpenTableFile(txt));
    std::vector<TCursorRow> back;
    // Asks for more than there is, so a result of exactly 700 also rules out extra rows.
    ASSERT_EQ(700, fromTxt.Fetch(1000, back));
    EXPECT_EQ(700, back[699].Values[0].toInt());
    EXPECT_EQ(QStringLiteral("Имя 700"), back[699].Values[1].toString());
    // 1 January 2000 is day 36526, so the last row must hold 37226.
    EXPECT_DOUBLE_EQ(dayOf(2000, 1, 1) + 700, back[699].Values[2].toDouble());
}

// ---- an independent reader --------------------------------------------------------------------

TEST(DbfTable, IndependentReaderSeesTheSameRows)
{
    const QString dbfdump = QStandardPaths::findExecutable(QStringLiteral("dbfdump"));
    if (dbfdump.isEmpty()) GTEST_SKIP() << "dbfdump (shapelib) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shp.dbf"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 12);
    defs.Add(QStringLiteral("QTY"), ftInteger);
    defs.Add(QStringLiteral("PRICE"), ftFloat);
    TTableCreateOptions opt;
    opt.Level = 3;
    {
        auto t = TDbfTable::Create(path, defs, opt);
        // A negative quantity and a fraction are included because sign and decimal point are
        // stored as text, which the other program has to read by its own rules.
        TRowValues a{QStringLiteral("apple"), 3, 1.5}, b{QStringLiteral("pear"), -12, 0.25};
        t->AppendRecord(a);
        t->AppendRecord(b);
    }
    QProcess p;
    p.start(dbfdump, {QStringLiteral("-m"), path});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    EXPECT_EQ(0, p.exitCode()) << out.toStdString();
    // Looks for the values anywhere in the output, so the test doesn't depend on how the tool lays
    // out its columns.
    EXPECT_TRUE(out.contains(QStringLiteral("apple"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pear"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("-12"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("0.25"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("PRICE"))) << out.toStdString();
}

TEST(DbfTable, StoredFixtureReads)
{
    auto t = TDbfTable::Open(QStringLiteral(LV_TEST_DATA_DIR "/tablefiles/parts.dbf"), true);
    EXPECT_EQ(866, t->CodePage());
    // SlotCount includes deleted records, so it is 3 here although just two can be read;
    // ReadRecord tells them apart by returning false.
    ASSERT_EQ(3, t->SlotCount());
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(0, r));
    EXPECT_EQ(QStringLiteral("Болт"), r[0].toString());
    EXPECT_EQ(100, r[1].toInt());
    EXPECT_EQ(QStringLiteral("Стальной, оцинкованный"), r[2].toString());
    EXPECT_FALSE(t->ReadRecord(2, r)) << "the third record is deleted";
}

// ---- damaged files ----------------------------------------------------------------------------

struct Damage {
    const char *Name;
    // Gets the full contents of the table file and the memo file and changes them in place; a case
    // that concerns one file leaves the other alone.
    std::function<void(QByteArray &dbf, QByteArray &dbt)> Apply;
    bool OnRead; // the damage shows when the record is read, not on open
};

std::vector<Damage> damages()
{
    // Both helpers store a number low byte first at a given offset, the byte order the dBase
    // header uses.
    auto u16 = [](QByteArray &b, int at, quint16 v) {
        qToLittleEndian<quint16>(v, reinterpret_cast<uchar *>(b.data()) + at);
    };
    auto u32 = [](QByteArray &b, int at, quint32 v) {
        qToLittleEndian<quint32>(v, reinterpret_cast<uchar *>(b.data()) + at);
    };
    // In the table file, offset 4 is the record count, 8 the header length and 10 the record
    // length. In the memo file, 512 + 4 is the length stored in the first block after the 512-byte
    // header. Each case spoils one thing, so that a single check has to catch it.
    return {
        {"Truncated header", [](QByteArray &f, QByteArray &) { f.truncate(20); }, false},
        {"Unknown version", [](QByteArray &f, QByteArray &) { f[0] = char(0x77); }, false},
        {"Header longer than file", [=](QByteArray &f, QByteArray &) { u16(f, 8, 60000); }, false},
        {"Header too short", [=](QByteArray &f, QByteArray &) { u16(f, 8, 40); }, false},
        {"Record count beyond file", [=](QByteArray &f, QByteArray &) { u32(f, 4, 0x7FFFFFFF); },
         false},
        {"Record length zero", [=](QByteArray &f, QByteArray &) { u16(f, 10, 0); }, false},
        {"Record length mismatch", [=](QByteArray &f, QByteArray &) { u16(f, 10, 5); }, false},
        {"Field list without end",
         [](QByteArray &f, QByteArray &) {
             // The header length is read from the file, not fixed here, because it depends on the
             // level and the number of fields. The byte before it closes the field list.
             const int h =
                 qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(f.constData()) + 8);
             f[h - 1] = 'X';
         },
         false},
        {"Field of unknown type", [](QByteArray &f, QByteArray &) { f[68 + 32] = 'Z'; }, false},
        {"Memo pointer outside memo file",
         [](QByteArray &f, QByteArray &) {
             const int h =
                 qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(f.constData()) + 8);
             // NAME C(10) then NOTE M(10): the memo pointer starts at offset 11 of the record.
             const QByteArray ptr = QByteArray("999999999").rightJustified(10, ' ');
             // The replacement is ten characters long, like the field, so nothing after it moves
             // and the number itself is the only thing wrong.
             f.replace(h + 11, 10, ptr);
         },
         true},
        {"Memo pointer that is not a number",
         [](QByteArray &f, QByteArray &) {
             const int h =
                 qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(f.constData()) + 8);
             f.replace(h + 11, 10, QByteArray("12abc     "));
         },
         true},
        {"Memo block with a huge length",
         [=](QByteArray &, QByteArray &m) { u32(m, 512 + 4, 0x7FFFFFF0); }, true},
        {"Memo block size zero", [=](QByteArray &, QByteArray &m) { u16(m, 20, 7); }, false},
    };
}

class DbfDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DbfDamageTest, DamagedFileRaisesAnErrorNamingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.dbf"));
    const QString memoPath = dir.filePath(QStringLiteral("bad.dbt"));
    {
        // Starts from a good table with one row and a memo, closed before its bytes are changed,
        // so any error comes from the damage alone.
        TFieldDefs defs;
        defs.Add(QStringLiteral("NAME"), ftString, 10);
        defs.Add(QStringLiteral("NOTE"), ftMemo);
        auto t = TDbfTable::Create(path, defs, {});
        TRowValues r{QStringLiteral("x"), QStringLiteral("memo text")};
        t->AppendRecord(r);
    }
    QFile f(path), m(memoPath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(m.open(QIODevice::ReadWrite));
    QByteArray dbf = f.readAll(), dbt = m.readAll();
    GetParam().Apply(dbf, dbt);
    // The old contents are cut off first. Otherwise a shorter version, such as the 20-byte header,
    // would leave the old tail in place and the file would not be damaged as meant.
    f.resize(0);
    f.seek(0);
    f.write(dbf);
    // Closing pushes the buffered bytes to the file, which has to happen before the table opens it
    // below.
    f.close();
    m.resize(0);
    m.seek(0);
    m.write(dbt);
    m.close();
    try {
        auto t = TDbfTable::Open(path);
        // Open may succeed only for damage that shows on reading; ReadRecord must then throw.
        // Damage in the header that gets past Open fails here.
        EXPECT_TRUE(GetParam().OnRead) << "opened a damaged file";
        TRowValues r;
        t->ReadRecord(0, r);
        ADD_FAILURE() << "read a damaged record";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecCorruptFile, e.FirstCode()) << e.Message().toStdString();
        // The shortened name matches both bad.dbf and bad.dbt, since the message may name
        // whichever file is damaged.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("bad.db"))) << e.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DbfDamageTest, ::testing::ValuesIn(damages()),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "Truncated header" becomes Truncated_header. The cast to uchar is
                             // needed because isalnum is not defined for negative values.
                             std::string n = info.param.Name;
                             for (char &ch : n)
                                 if (!isalnum(uchar(ch))) ch = '_';
                             return n;
                         });

TEST(DbfTable, MissingTableIsReportedAsNotFound)
{
    QTemporaryDir dir;
    // A missing file must have its own code, distinct from a damaged one, and the message must
    // contain the file name so that the user can tell which table was meant.
    try {
        TDbfTable::Open(dir.filePath(QStringLiteral("none.dbf")));
        ADD_FAILURE();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecTableNotFound, e.FirstCode());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("none.dbf")));
    }
}

} // namespace
