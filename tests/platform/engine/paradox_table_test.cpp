// Paradox tables on real files: the types each level keeps, blobs in the record and in the
// blob file, code pages, keyed tables and their index, families, damaged files, and the
// same files read by pxlib, a reader of its own (every field type of every level making a
// round trip is a case of the record table behaviour table).

#include "record_table_cases.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/paradox_format.h"
#include "platform/engine/paradox_table.h"
#include "platform/engine/sql_over_files.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/codepage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

#ifdef LV_HAVE_PXLIB
extern "C" {
#include <paradox.h>
}
#endif

namespace {

// Days from 1899-12-30 to the given date, the day count in which these tests hand date fields to a
// table: 2000-01-01 gives 36526. An earlier date gives a negative number.
double dayOf(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Create has to throw before it hands back a table. The first four types are tried at level 4,
// while ftADT is tried at level 7, so its refusal does not depend on the low level.
TEST(ParadoxTable, LevelFourRefusesTypesItCannotKeep)
{
    QTemporaryDir dir;
    for (TFieldType type : {ftBoolean, ftTime, ftDateTime, ftBytes, ftADT}) {
        TFieldDefs defs;
        defs.Add(QStringLiteral("X"), type);
        TTableCreateOptions opt;
        opt.Level = type == ftADT ? 7 : 4;
        try {
            TParadoxTable::Create(dir.filePath(QStringLiteral("x.db")), defs, opt);
            // Reached when Create returned normally. An exception of a class other than
            // EDBEngineError is not caught here and fails the test through the framework.
            ADD_FAILURE() << "took type " << FieldTypeName(type).toStdString();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(ecNotSupported, e.FirstCode());
        }
    }
}

TEST(ParadoxTable, ValuesOutsideTheirTypeAreRefusedAndNothingIsWritten)
{
    QTemporaryDir dir;
    TFieldDefs defs;
    defs.Add(QStringLiteral("S"), ftSmallint);
    defs.Add(QStringLiteral("Y"), ftBytes, 4);
    defs.Add(QStringLiteral("A"), ftString, 3);
    auto t = TParadoxTable::Create(dir.filePath(QStringLiteral("v.db")), defs, {});
    // The good row goes to the limit of its sized fields: 4 of 4 bytes and 3 of 3 characters. A
    // refusal below therefore comes from going past the limit, not from reaching it.
    TRowValues ok{-32767, QByteArray("abcd"), QStringLiteral("abc")};
    t->AppendRecord(ok);
    // One bad value a row: 40000 is above the 32767 a 16-bit integer can hold, "abcde" is 5 bytes
    // for a field of 4, and "abcd" is 4 characters for a field of 3.
    for (const TRowValues &bad : {TRowValues{40000, QVariant()}, TRowValues{1, QByteArray("abcde")},
                                  TRowValues{1, QVariant(), QStringLiteral("abcd")}}) {
        // AppendRecord gets a copy that may be changed, because the loop variable is const;
        // WriteRecord takes the const row itself.
        TRowValues r = bad;
        EXPECT_THROW(t->AppendRecord(r), EDBEngineError);
        EXPECT_THROW(t->WriteRecord(0, bad), EDBEngineError);
    }
    // One slot shows that the refused appends added nothing. The values read back below show that
    // the refused writes left slot 0 as it was, without storing the fields that came before the
    // bad one.
    EXPECT_EQ(1, t->SlotCount());
    TRowValues back;
    t->ReadRecord(0, back);
    EXPECT_EQ(-32767, back[0].toInt());
    EXPECT_EQ(QByteArray("abcd"), back[1].toByteArray());
    EXPECT_EQ(QStringLiteral("abc"), back[2].toString());
}

// The table is first written the usual way, with the memo in the blob file. Both files are then
// patched by hand, so that the record points at entry 5 of a shared block laid out below, and our
// reader must find the same text by that path.
TEST(ParadoxTable, SmallBlobsInSharedBlocksAreRead)
{
    // Other writers keep small blobs together in one block of the blob file: a 12-byte head,
    // 64 index entries (offset and length in 16-byte units, change number, length modulo 16)
    // and the data. The record points at the block with the entry's number in its low byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    const QString memo = QStringLiteral("a memo longer than the ten bytes of its leader");
    TFieldDefs defs;
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    {
        auto t = TParadoxTable::Create(path, defs, {});
        TRowValues r{memo};
        t->AppendRecord(r);
    }
    // The memo is 46 bytes in Latin-1. That is past the 10-byte leader, so the text cannot be read
    // back from the record alone.
    const QByteArray data = memo.toLatin1();
    QFile mb(dir.filePath(QStringLiteral("s.mb")));
    ASSERT_TRUE(mb.open(QIODevice::ReadWrite));
    QByteArray block(4096, '\0');
    // The first byte of a block is its type, and 3 marks the shared kind. The BlobBlockTypeWrong
    // case further down damages this same byte.
    block[0] = 3;
    block[1] = 1;
    const int entry = 5;
    // The head and the index take 12 + 64 * 5 = 332 bytes, so the first free 16-byte unit is 21.
    // Unit 22 starts at byte 352, clear of both.
    const int offset16 = 22; // past the head and the index
    // Entry 5 starts at byte 12 + 5 * 5 = 37. For 46 bytes of text the length is (46 + 15) / 16 =
    // 3 units and the remainder is 46 % 16 = 14; the two together give the exact length.
    block[12 + entry * 5] = char(offset16);
    block[12 + entry * 5 + 1] = char((data.size() + 15) / 16);
    block[12 + entry * 5 + 2] = 1;
    block[12 + entry * 5 + 4] = char(data.size() % 16);
    block.replace(offset16 * 16, data.size(), data);
    // The block goes over the one at offset 4096, which is where the changed pointer below leads.
    mb.seek(4096);
    mb.write(block);
    mb.close();
    QFile db(path);
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    const QByteArray all = db.readAll();
    // The header's own length is a 16-bit little-endian number at offset 2, and the first data
    // block starts right after the header.
    const int header =
        qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(all.constData()) + 2);
    // Six bytes of block head and the 10 bytes of the memo's leader stand before the pointer.
    db.seek(header + 6 + 10); // the first record's pointer, after the leader
    // Read as a little-endian number this is 0x00001005: the block at 0x1000 = 4096, with entry 5
    // in the low byte.
    const char pointer[4] = {char(entry), 0x10, 0, 0};
    db.write(pointer, 4);
    db.close();
    auto t = TParadoxTable::Open(path, true);
    TRowValues back;
    ASSERT_TRUE(t->ReadRecord(0, back));
    EXPECT_EQ(memo, back[0].toString());
    // An entry that runs past its block is damage.
    ASSERT_TRUE(mb.open(QIODevice::ReadWrite));
    mb.seek(4096 + 12 + entry * 5);
    mb.write(QByteArray(1, char(255))); // 4080 + 47 bytes > 4096
    mb.close();
    // The damage is met when the blob is read, not at opening: the record itself is intact, and
    // Open is expected to succeed.
    t = TParadoxTable::Open(path, true);
    EXPECT_THROW(t->ReadRecord(0, back), EDBEngineError);
}

// Deletes are made by slot number while the table is open, and the result is checked after it has
// been closed and opened again, so the test covers what reached the file.
TEST(ParadoxTable, ManyRecordsSpanBlocksAndDeletesKeepTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("N"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 100);
    const int n = 1000; // about 40 records a block
    {
        auto t = TParadoxTable::Create(path, defs, {});
        for (int i = 0; i < n; ++i) {
            TRowValues r{i, QStringLiteral("row %1").arg(i)};
            t->AppendRecord(r);
        }
        // Slot numbers must hold still while the table is open. If the slots moved up after a
        // delete, the second call, for slot 3, would take away the row with N = 4 instead of N =
        // 3.
        for (int i = 0; i < n; i += 3) t->DeleteRecord(i);
    }
    auto t = TParadoxTable::Open(path);
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    // ReadRecords fills two parallel lists, and live[i] tells whether rows[i] is a record or a
    // deleted slot. Rows must not be used without that check.
    t->ReadRecords(0, t->SlotCount(), rows, live);
    std::vector<int> seen;
    for (size_t i = 0; i < rows.size(); ++i)
        if (live[i]) seen.push_back(rows[i][0].toInt());
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
        if (i % 3 != 0) expected.push_back(i);
    EXPECT_EQ(expected, seen);
    // Of 1000 rows the 334 with N divisible by 3 are gone, so 666 slots remain: the closed file
    // keeps no slots for deleted records.
    EXPECT_EQ(qint64(expected.size()), t->SlotCount());
}

// Two objects have the same file open in one process. What one writes must be seen by the other
// without reopening, whatever the other has read before.
TEST(ParadoxTable, EditsThroughAnotherOpenerAreSeen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("N"), ftInteger);
    auto a = TParadoxTable::Create(path, defs, {});
    for (int i = 0; i < 3; ++i) {
        TRowValues r{i};
        a->AppendRecord(r);
    }
    auto b = TParadoxTable::Open(path);
    EXPECT_EQ(3, b->SlotCount()) << "appends are on disk at once";
    TRowValues back;
    // Reading row 1 before b changes it matters: a reader that kept this block in memory would
    // return 1 instead of 42 in the next read.
    ASSERT_TRUE(a->ReadRecord(1, back));
    EXPECT_EQ(1, back[0].toInt());
    b->WriteRecord(1, TRowValues{42});
    ASSERT_TRUE(a->ReadRecord(1, back));
    EXPECT_EQ(42, back[0].toInt());
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    // The same check for ReadRecords, which reads a range at once: row 2 shares its block with
    // rows that were read before the change.
    b->WriteRecord(2, TRowValues{43});
    a->ReadRecords(0, 3, rows, live);
    EXPECT_EQ(43, rows[2][0].toInt());
}

struct CodePageCase {
    // The driver name asked for at creation. Two cases use a dBASE name, for which the table
    // stores the Paradox driver of the same code page: db866ru0 becomes cyrr and DBWINRU0 becomes
    // ancyrr.
    const char *Driver;
    const char *Stored; // the driver the table names
    // Checked three ways: as the table reports it, in the header, and as the encoding of the
    // stored bytes.
    int CodePage;
};

class ParadoxCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

// The text is read back through the table and then looked up in the raw bytes of both files. A
// round trip alone would also pass if writing and reading shared the same wrong code page.
TEST_P(ParadoxCodePageTest, CyrillicTextIsStoredInTheDriversCodePage)
{
    const CodePageCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cp.db"));
    const QString text = QStringLiteral("Привет, мир");
    const QString memo = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю");
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions opt;
    opt.LanguageDriver = QString::fromLatin1(c.Driver);
    {
        auto t = TParadoxTable::Create(path, defs, opt);
        TRowValues r{text, memo};
        t->AppendRecord(r);
    }
    auto t = TParadoxTable::Open(path);
    EXPECT_EQ(QString::fromLatin1(c.Stored), t->LanguageDriver());
    EXPECT_EQ(c.CodePage, t->CodePage());
    TRowValues back;
    ASSERT_TRUE(t->ReadRecord(0, back));
    EXPECT_EQ(text, back[0].toString());
    EXPECT_EQ(memo, back[1].toString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(CodePageEncode(text, c.CodePage)))
        << "text in code page " << c.CodePage;
    // The header keeps the code page as a 16-bit little-endian number at offset 0x6A.
    EXPECT_EQ(c.CodePage, qFromLittleEndian<quint16>(
                              reinterpret_cast<const uchar *>(bytes.constData()) + 0x6A));
    QFile mb(dir.filePath(QStringLiteral("cp.mb")));
    ASSERT_TRUE(mb.open(QIODevice::ReadOnly));
    // The memo is longer than its leader, so its full text has to stand in the blob file, in the
    // same code page as the fields of the record.
    EXPECT_TRUE(mb.readAll().contains(CodePageEncode(memo, c.CodePage)));
}

// The driver serves as the test's name, so it must be unique in the list and made of letters,
// digits or underscores, as the framework requires.
INSTANTIATE_TEST_SUITE_P(Drivers, ParadoxCodePageTest,
                         ::testing::Values(CodePageCase{"cyrr", "cyrr", 866},
                                           CodePageCase{"ancyrr", "ancyrr", 1251},
                                           CodePageCase{"db866ru0", "cyrr", 866},
                                           CodePageCase{"DBWINRU0", "ancyrr", 1251}),
                         [](const auto &info) { return std::string(info.param.Driver); });

// Changing the driver means rewriting the text of records and blobs from code page 866 to 1251.
// The test checks that the characters, the key and the record count outlive it.
TEST(ParadoxTable, LanguageDriverRestructureReencodesText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions opt;
    opt.LanguageDriver = QStringLiteral("cyrr");
    opt.Indexes.Add(QString(), QStringLiteral("ID"), {ixPrimary});
    {
        auto t = TParadoxTable::Create(path, defs, opt);
        // Appended out of key order on purpose: the loop at the end expects ID 1, 2, 3 in slots 0,
        // 1, 2.
        for (int i : {3, 1, 2}) {
            TRowValues r{i, QStringLiteral("Имя %1").arg(i),
                         QStringLiteral("Заметка номер %1, длинная").arg(i)};
            t->AppendRecord(r);
        }
    }
    // Called after the block above has closed the table, as it works on the file by its path and
    // no opener should hold the old state.
    SetTableLanguageDriver(path, QStringLiteral("ancyrr"));
    auto t = TParadoxTable::Open(path);
    EXPECT_EQ(QStringLiteral("ancyrr"), t->LanguageDriver());
    EXPECT_EQ(1, t->KeyFieldCount()) << "the key stays";
    ASSERT_EQ(3, t->SlotCount());
    for (int i = 0; i < 3; ++i) {
        TRowValues back;
        ASSERT_TRUE(t->ReadRecord(i, back));
        EXPECT_EQ(i + 1, back[0].toInt());
        EXPECT_EQ(QStringLiteral("Имя %1").arg(i + 1), back[1].toString());
        EXPECT_EQ(QStringLiteral("Заметка номер %1, длинная").arg(i + 1), back[2].toString());
    }
    // The work file that the restructure puts beside the table must be gone once it has succeeded.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("_lv_restructure_r.db"))));
}

// While the table is open, slots stay in the order of appending and the key is checked on each
// change; after closing, the file is in key order. The first half of the test relies on the
// former, the second half on the latter.
TEST(ParadoxTable, KeyedTableKeepsKeyOrderAndRefusesDuplicates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("CODE"), ftString, 8);
    defs.Add(QStringLiteral("N"), ftInteger);
    defs.Add(QStringLiteral("PAD"), ftString, 200);
    TTableCreateOptions opt;
    opt.Indexes.Add(QStringLiteral("PK"), QStringLiteral("CODE;N"), {ixPrimary});
    const int n = 300; // several data blocks, and more than one index entry
    {
        auto t = TParadoxTable::Create(path, defs, opt);
        EXPECT_EQ(2, t->KeyFieldCount());
        // CODE repeats with i % 7, so it is N that makes the pair unique. Going from 299 down to 0
        // appends against the key order.
        for (int i = n - 1; i >= 0; --i) {
            TRowValues r{QStringLiteral("K%1").arg(i % 7), i, QStringLiteral("x")};
            t->AppendRecord(r);
        }
        // The loop stored K1, 1 for i = 1, so this pair is taken although the PAD value differs:
        // the key fields alone decide.
        TRowValues dup{QStringLiteral("K1"), 1, QStringLiteral("y")};
        try {
            t->AppendRecord(dup);
            ADD_FAILURE() << "a duplicate key was taken";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(ecKeyViolation, e.FirstCode());
        }
        // A null in the first key field is refused too, and the count below shows that neither
        // refused row left a slot.
        TRowValues noKey{QVariant(), 5, QStringLiteral("y")};
        EXPECT_THROW(t->AppendRecord(noKey), EDBEngineError);
        EXPECT_EQ(n, t->SlotCount());
        // Slot 0 holds K(n-1 % 7), n-1; giving it the key of another record is refused, keeping
        // its own key (or moving to a free one) is not.
        TRowValues own;
        ASSERT_TRUE(t->ReadRecord(0, own));
        own[2] = QStringLiteral("edited");
        // Slot 0 was appended first, with i = 299 and 299 % 7 = 5, so its key is K5, 299. The
        // duplicate check has to leave out the record being written, or no record could be edited
        // without changing its key.
        t->WriteRecord(0, own);
        EXPECT_THROW(t->WriteRecord(0, TRowValues{QStringLiteral("K1"), 1, QStringLiteral("z")}),
                     EDBEngineError);
        // Slot 1 holds K4, 298. Its key must be given up at once, since the next write moves slot
        // 0 to it while the table is still open.
        t->DeleteRecord(1); // frees K(n-2 % 7), n-2
        t->WriteRecord(
            0, TRowValues{QStringLiteral("K%1").arg((n - 2) % 7), n - 2, QStringLiteral("moved")});
        TRowValues back;
        ASSERT_TRUE(t->ReadRecord(0, back));
        EXPECT_EQ(n - 2, back[1].toInt());
        TRowValues again{QStringLiteral("K%1").arg((n - 1) % 7), n - 1, QStringLiteral("back")};
        // One record deleted and one added brings the live count back to 300, which the row count
        // after reopening relies on.
        t->AppendRecord(again); // the key slot 0 gave up is free again
    }
    auto t = TParadoxTable::Open(path);
    const TIndexDefs ix = t->IndexDefs();
    ASSERT_EQ(1, ix.Count());
    EXPECT_TRUE(ix[0].Options.Contains(ixPrimary));
    EXPECT_EQ(QStringLiteral("CODE;N"), ix[0].Fields);
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    t->ReadRecords(0, t->SlotCount(), rows, live);
    ASSERT_EQ(size_t(n), rows.size());
    // Neighbours must rise strictly, by CODE and then by N compared as a number. Being strict, the
    // check also rules out two equal keys.
    for (size_t i = 1; i < rows.size(); ++i) {
        const int c = QString::compare(rows[i - 1][0].toString(), rows[i][0].toString());
        EXPECT_TRUE(c < 0 || (c == 0 && rows[i - 1][1].toInt() < rows[i][1].toInt()))
            << "row " << i;
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("k.px"))));
}

// The index can be derived from the table, so an opener that may write replaces a bad one, and a
// read-only opener works without touching it.
TEST(ParadoxTable, MissingOrForeignPrimaryIndexIsRebuilt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.db"));
    const QString px = dir.filePath(QStringLiteral("p.px"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    TTableCreateOptions opt;
    opt.Indexes.Add(QString(), QStringLiteral("ID"), {ixPrimary});
    {
        auto t = TParadoxTable::Create(path, defs, opt);
        for (int i : {2, 1}) {
            TRowValues r{i};
            t->AppendRecord(r);
        }
    }
    QFile f(px);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Taken after the table was closed, this is the reference that each rebuilt index is compared
    // with.
    const QByteArray good = f.readAll();
    f.close();
    // Three states of the index: a null array stands for no file at all, then a file of plain
    // text, then the good index with the one byte at offset 4 changed.
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("not an index"), QByteArray(good).replace(4, 1, "\x02")}) {
        QFile::remove(px);
        if (!bad.isNull()) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bad);
            f.close();
        }
        // The opener is released at once, so anything it writes on opening or closing would be on
        // disk before the check.
        TParadoxTable::Open(path, true).reset();
        EXPECT_EQ(bad.isNull(), !QFileInfo::exists(px))
            << "a read-only opener leaves the files alone";
        TParadoxTable::Open(path).reset();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compared byte for byte: rebuilding from the same records must give the same file that
        // normal writing gave.
        EXPECT_EQ(good, f.readAll());
        f.close();
    }
}

// Members are found by base name and extension, in either letter case. Two of the files made below
// must stay out: fam.xyz has an extension that is no family member's, and other.x02 belongs to
// another table.
TEST(ParadoxTable, FamilyListsCompanionFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fam.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions opt;
    opt.Indexes.Add(QString(), QStringLiteral("ID"), {ixPrimary});
    // The table is a temporary that is closed at the end of this statement, so the files are
    // complete before the family is listed. With just a primary key it is open for writing.
    EXPECT_FALSE(TParadoxTable::Create(path, defs, opt)->ReadOnly());
    for (const char *name : {"fam.X02", "fam.y02", "fam.xg0", "fam.xyz", "other.x02"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the file. The companions stay empty, so listing
        // them has to go by name.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList family = GetTableFamily(path);
    for (QString &f : family) f = QFileInfo(f).fileName();
    family.sort();
    // The sort is case-sensitive, which is why fam.X02 comes before the names in lower case.
    EXPECT_EQ((QStringList{"fam.X02", "fam.db", "fam.mb", "fam.px", "fam.xg0", "fam.y02"}), family);
    // The same six files must be found when the name has no extension and the table type is given
    // instead.
    EXPECT_EQ(GetTableFamily(dir.filePath(QStringLiteral("fam")), QStringLiteral("PARADOX")).size(),
              6);
    EXPECT_TRUE(TParadoxTable::Open(path)->ReadOnly()) << "its secondary indexes would go stale";
    DeleteTableFamily(path);
    EXPECT_TRUE(GetTableFamily(path).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("fam.xyz"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("other.x02"))));
}

// Rows go from a dBASE file through a cursor into a new Paradox table. The text has to come
// through the change of language driver, not be copied as raw bytes.
TEST(ParadoxTable, CopyFromDBaseKeepsRowsAndMapsTheLanguageDriver)
{
    QTemporaryDir dir;
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    TTableCreateOptions dbfOpt;
    dbfOpt.LanguageDriver = QStringLiteral("db866ru0");
    {
        auto src = CreateTableFile(dir.filePath(QStringLiteral("src.dbf")), defs, dbfOpt);
        for (int i = 1; i <= 3; ++i) {
            TRowValues r{i, QStringLiteral("Строка %1").arg(i)};
            src->AppendRecord(r);
        }
    }
    TTableFileCursor cursor(OpenTableFile(dir.filePath(QStringLiteral("src.dbf"))));
    TTableCreateOptions pxOpt;
    // The mapping gives ancyrr here, while creating a Paradox table with db866ru0 itself stores
    // cyrr, as the code page cases show. The two routes are different and must not be mixed up.
    pxOpt.LanguageDriver = MapLanguageDriver(QStringLiteral("DBASE"), QStringLiteral("db866ru0"),
                                             QStringLiteral("PARADOX"));
    // The call returns the number of rows moved.
    EXPECT_EQ(3, BatchMoveToTableFile(cursor, dir.filePath(QStringLiteral("dst.db")), pxOpt));
    auto dst = OpenTableFile(dir.filePath(QStringLiteral("dst.db")));
    EXPECT_EQ(QStringLiteral("PARADOX"), dst->TableType());
    EXPECT_EQ(QStringLiteral("ancyrr"), dst->LanguageDriver());
    TRowValues back;
    ASSERT_TRUE(dst->ReadRecord(2, back));
    EXPECT_EQ(3, back[0].toInt());
    EXPECT_EQ(QStringLiteral("Строка 3"), back[1].toString());
}

// One connection serves a folder with both kinds of file. The statements go through it, and the
// result is then read from the table file directly, past the SQL layer.
TEST(ParadoxTable, SqlJoinsADBaseAndAParadoxTableAndWritesThrough)
{
    QTemporaryDir dir;
    TFieldDefs cust;
    cust.Add(QStringLiteral("ID"), ftInteger);
    cust.Add(QStringLiteral("NAME"), ftString, 20);
    TTableCreateOptions dbfOpt;
    dbfOpt.LanguageDriver = QStringLiteral("db866ru0");
    {
        auto c = CreateTableFile(dir.filePath(QStringLiteral("customer.dbf")), cust, dbfOpt);
        const char *names[] = {"Иванов", "Петров", "Сидоров"};
        for (int i = 0; i < 3; ++i) {
            TRowValues r{i + 1, QString::fromUtf8(names[i])};
            c->AppendRecord(r);
        }
    }
    TFieldDefs ord;
    ord.Add(QStringLiteral("NO"), ftInteger);
    ord.Add(QStringLiteral("CUST"), ftInteger);
    ord.Add(QStringLiteral("AMOUNT"), ftCurrency);
    ord.Add(QStringLiteral("NOTE"), ftMemo);
    TTableCreateOptions pxOpt;
    pxOpt.LanguageDriver = QStringLiteral("ancyrr");
    pxOpt.Indexes.Add(QString(), QStringLiteral("NO"), {ixPrimary});
    {
        auto o = CreateTableFile(dir.filePath(QStringLiteral("orders.db")), ord, pxOpt);
        const double amounts[][2] = {{1, 10.5}, {1, 20}, {2, 7.25}, {3, 1}, {3, 2}, {3, 3}};
        // Numbers fall from 10, so customer 1 has orders 10 and 9, customer 2 has order 8, and
        // customer 3 has orders 7, 6 and 5, all appended against the key order.
        int no = 10;
        for (const auto &a : amounts) {
            TRowValues r{no--, int(a[0]), a[1], QStringLiteral("заказ на %1").arg(a[1])};
            o->AppendRecord(r);
        }
    }
    {
        QFile sqlite(dir.filePath(QStringLiteral("settings.db"))); // an SQLite database, no table
        ASSERT_TRUE(sqlite.open(QIODevice::WriteOnly));
        // The length of 16 is given so that the closing zero byte of the signature is kept. The
        // file shares the .db extension with Paradox tables, and TableNames below must leave it
        // out.
        sqlite.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0'));
    }
    TConnectParams params;
    params[QStringLiteral("PATH")] = dir.path();
    {
        auto c = TableFilesSqlDriver()->Connect(params);
        EXPECT_EQ((QStringList{"customer", "orders"}), c->TableNames(false));
        // The filter drops order 7, whose amount is 1. The sums are then 10.5 + 20 = 30.5, 7.25
        // and 2 + 3 = 5, so customer 3 comes last with a count of 2.
        auto st = c->Prepare(
            QStringLiteral("SELECT c.name, SUM(o.amount), COUNT(*) FROM customer c JOIN orders o "
                           "ON o.cust = c.id WHERE o.amount > 1 GROUP BY c.name ORDER BY 2 DESC"));
        st->Execute();
        QList<QVariantList> rows;
        while (st->Fetch()) rows << QVariantList{st->Value(0), st->Value(1), st->Value(2)};
        ASSERT_EQ(3, rows.size());
        EXPECT_EQ(QStringLiteral("Иванов"), rows[0][0].toString());
        EXPECT_DOUBLE_EQ(30.5, rows[0][1].toDouble());
        EXPECT_EQ(QStringLiteral("Сидоров"), rows[2][0].toString());
        EXPECT_EQ(2, rows[2][2].toInt());
        EXPECT_EQ(1, c->ExecSql(QStringLiteral(
                         "UPDATE orders SET amount = 99, note = 'изменён' WHERE no = 8")));
        // Orders 7, 6 and 5 go, including the one that the filter of the query had hidden.
        EXPECT_EQ(3, c->ExecSql(QStringLiteral("DELETE FROM orders WHERE cust = 3")));
        EXPECT_EQ(1, c->ExecSql(
                         QStringLiteral("INSERT INTO orders (no, cust, amount) VALUES (1, 2, 5)")));
    }
    auto o = OpenTableFile(dir.filePath(QStringLiteral("orders.db")));
    // Six orders less three deleted plus one inserted leaves four. This block runs after the
    // connection was released, so the changes are looked for in the file.
    ASSERT_EQ(4, o->SlotCount());
    QList<int> numbers;
    for (qint64 i = 0; i < o->SlotCount(); ++i) {
        TRowValues r;
        ASSERT_TRUE(o->ReadRecord(i, r));
        numbers << r[0].toInt();
        if (r[0].toInt() == 8) {
            EXPECT_DOUBLE_EQ(99, r[2].toDouble());
            EXPECT_EQ(QStringLiteral("изменён"), r[3].toString());
        }
    }
    EXPECT_EQ((QList<int>{1, 8, 9, 10}), numbers) << "the keyed table is in key order again";
}

// --- damaged files ---------------------------------------------------------------------------

QByteArray sampleTable(const QString &path)
{
    // Writes a table of 200 records and returns the bytes of its .db file after closing it. The
    // .mb file stays on disk beside it for the caller. The notes are longer than the leader, so
    // there are blobs to damage.
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 40);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    {
        auto t = TParadoxTable::Create(path, defs, {});
        for (int i = 0; i < 200; ++i) {
            TRowValues r{i, QStringLiteral("name %1").arg(i),
                         QStringLiteral("a note long enough to leave the record %1").arg(i)};
            t->AppendRecord(r);
        }
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct Damage {
    const char *Name;
    // Changes the in-memory images of the two files. A case touches one of them and leaves the
    // other alone, so the error can be put down to a single cause.
    std::function<void(QByteArray &db, QByteArray &mb)> Apply;
};

// Overwrites two bytes in little-endian order, whatever the order of the host. The caller must
// keep at + 2 within the array, since nothing grows it.
void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian<quint16>(v, reinterpret_cast<uchar *>(b.data()) + at);
}
void put32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian<quint32>(v, reinterpret_cast<uchar *>(b.data()) + at);
}
// Besides the length of the header this is the offset of the first data block, which the block
// cases use as their base.
int headerLen(const QByteArray &b)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + 2);
}

std::vector<Damage> damages()
{
    // Offsets below 0x78 are header fields; headerLen leads to the first data block, with its link
    // to the next block at 0 and its fill count at 4; 4096 in the blob file is a blob block.
    // Record size 30 is less than the 40 bytes of NAME alone, and a block 1 that links to block 1
    // would keep a careless reader in an endless loop.
    return {
        {"TruncatedHeader", [](QByteArray &db, QByteArray &) { db.truncate(0x40); }},
        {"HeaderLongerThanFile",
         [](QByteArray &db, QByteArray &) { db.truncate(headerLen(db) - 100); }},
        {"RecordSizeLies", [](QByteArray &db, QByteArray &) { put16(db, 0, 30); }},
        {"RecordSizeBiggerThanBlock", [](QByteArray &db, QByteArray &) { put16(db, 0, 5000); }},
        {"TooManyBlocks", [](QByteArray &db, QByteArray &) { put16(db, 0x0C, 5000); }},
        {"FirstBlockOutside", [](QByteArray &db, QByteArray &) { put16(db, 0x0E, 900); }},
        {"BlockPointsToItself", [](QByteArray &db, QByteArray &) { put16(db, headerLen(db), 1); }},
        {"BlockCountTooBig",
         [](QByteArray &db, QByteArray &) { put16(db, headerLen(db) + 4, 0x7FF0); }},
        {"RecordCountLies", [](QByteArray &db, QByteArray &) { put32(db, 0x06, 100000); }},
        {"FieldCountZero", [](QByteArray &db, QByteArray &) { put16(db, 0x21, 0); }},
        {"UnknownFieldType", [](QByteArray &db, QByteArray &) { db[0x78] = char(0x7E); }},
        {"FieldNamesCut",
         [](QByteArray &db, QByteArray &) {
             // From byte 0x78 + 283 = 403 to the end of the header everything becomes 'x', so no
             // zero byte is left there to end a field name.
             const int end = headerLen(db);
             for (int i = 0x78 + 6 + 4 + 12 + 261; i < end; ++i) db[i] = 'x';
         }},
        {"UnknownVersion", [](QByteArray &db, QByteArray &) { db[0x39] = char(0x42); }},
        {"BlobPointerOutside", [](QByteArray &, QByteArray &mb) { mb.truncate(4096); }},
        {"BlobBlockTypeWrong", [](QByteArray &, QByteArray &mb) { mb[4096] = char(7); }},
        {"BlobLengthLies", [](QByteArray &, QByteArray &mb) { put32(mb, 4096 + 3, 0x7FFFFFF0); }},
    };
}

class ParadoxDamageTest : public ::testing::TestWithParam<Damage> {};

// Whatever the damage, the reader must answer with ecCorruptFile and the name of a file, not with
// wrong rows, a crash or another kind of exception.
TEST_P(ParadoxDamageTest, DamagedFileIsAnEngineErrorNamingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.db"));
    const QString mbPath = dir.filePath(QStringLiteral("bad.mb"));
    QByteArray db = sampleTable(path);
    QFile mbFile(mbPath);
    ASSERT_TRUE(mbFile.open(QIODevice::ReadOnly));
    QByteArray mb = mbFile.readAll();
    mbFile.close();
    GetParam().Apply(db, mb);
    // Both images are written back, though one is unchanged, so the loop need not know which file
    // the case touched.
    for (const auto &[p, data] : {std::pair{path, db}, std::pair{mbPath, mb}}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    try {
        // Opening and reading are in the same try block, because some damage shows in the header
        // and some not until a record or its blob is read.
        auto t = OpenTableFile(path, {}, true);
        std::vector<TRowValues> rows;
        std::vector<bool> live;
        t->ReadRecords(0, t->SlotCount(), rows, live);
        ADD_FAILURE() << "a damaged file was read";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecCorruptFile, e.FirstCode()) << e.Message().toStdString();
        // Either name will do, as a bad blob pointer concerns both the record and the blob file.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("bad.db")) ||
                    e.Message().contains(QStringLiteral("bad.mb")))
            << e.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ParadoxDamageTest, ::testing::ValuesIn(damages()),
                         [](const auto &info) { return std::string(info.param.Name); });

// --- an independent reader -----------------------------------------------------------------
// pxlib 0.6.8 as Debian builds it aborts (stack check) when it opens any ".mb" file, so it
// reads the ".db" and ".px" files here; blob files are read by our reader only.

#ifdef LV_HAVE_PXLIB
struct PxFile {
    QStringList Names;
    // The type byte of the file as a plain number, to be compared with ParadoxFormat::TypeCode.
    QList<int> Types;
    QList<QVariantList>
        Rows; // null: invalid; texts and bytes: QByteArray; numbers: qint64 or double
};

// Copies a whole file into Qt values so that nothing of pxlib outlives the call. Trouble is
// reported as a test failure and what was read so far is returned, so callers check the row count
// before they index into Rows.
PxFile readWithPxlib(const QString &path)
{
    PX_boot();
    PxFile out;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0) {
        PX_delete(doc);
        ADD_FAILURE() << "pxlib cannot open " << path.toStdString();
        return out;
    }
    const int n = PX_get_num_fields(doc);
    pxfield_t *fields = PX_get_fields(doc);
    for (int i = 0; i < n; ++i) {
        out.Names << QString::fromLatin1(fields[i].px_fname ? fields[i].px_fname : "");
        // Through uchar, so that a code above 127 would not turn negative where char is signed.
        out.Types << int(uchar(fields[i].px_ftype));
    }
    for (int r = 0; r < PX_get_num_records(doc); ++r) {
        pxval_t **vals = PX_retrieve_record(doc, r);
        if (!vals) {
            ADD_FAILURE() << "pxlib cannot read record " << r;
            // Leaves the loop but not the function, so the document is still closed and released
            // below.
            break;
        }
        QVariantList row;
        for (int i = 0; i < n; ++i) {
            const pxval_t *v = vals[i];
            const int t = out.Types[i];
            // The types whose value is a pointer and a length; the blob types are a run of codes
            // from pxfMemoBLOb to pxfGraphic. The flag chooses the member of the union to read
            // and, further down, whether there is a buffer to free.
            const bool bytes = t == pxfAlpha || t == pxfBCD || t == pxfBytes ||
                               (t >= pxfMemoBLOb && t <= pxfGraphic);
            if (v->isnull)
                row << QVariant();
            else if (bytes)
                row << QByteArray(v->value.str.val, v->value.str.len);
            else if (t == pxfCurrency || t == pxfNumber || t == pxfTimestamp)
                row << v->value.dval;
            else
                row << qint64(v->value.lval);
            // The record belongs to the caller: first the text buffer, then the value, and after
            // the loop the array. The QByteArray above holds its own copy, so the buffer can go. A
            // null value is skipped, as its buffer is not to be relied on.
            if (bytes && !v->isnull) free(v->value.str.val);
            free(vals[i]);
        }
        free(vals);
        out.Rows << row;
    }
    PX_close(doc);
    PX_delete(doc);
    return out;
}
#endif

TEST(ParadoxTable, IndependentReaderSeesTheSameRows)
{
#ifndef LV_HAVE_PXLIB
    GTEST_SKIP() << "pxlib is not installed";
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every.db"));
    // Relies on the order of the shared list: the Paradox level 7 case must stay last, or the
    // letters and expected values below no longer fit.
    const RecordTableCase c = recordTableCases().back(); // Paradox level 7: every type
    TRowValues row;
    for (const auto &v : c.Values) row.append(v.second);
    // Cyrillic text in place of the case's own value makes the code page visible to the other
    // reader.
    row[0] = QStringLiteral("Ёлка");
    {
        TTableCreateOptions opt;
        opt.LanguageDriver = QStringLiteral("ancyrr");
        auto t = TParadoxTable::Create(path, recordTableDefs(c), opt);
        TRowValues r = row;
        t->AppendRecord(r);
        // As many invalid variants as there are fields: a record in which nothing was given.
        TRowValues nulls(row.size());
        t->AppendRecord(nulls);
    }
    const PxFile px = readWithPxlib(path);
    // The type letters in field order, so letters[i] belongs to field i. A field added to the case
    // needs its letter here at the same place.
    const char letters[] = {'A', 'S', 'I', '$', 'N', 'L', 'D', 'T', '@',
                            '+', '#', 'Y', 'M', 'F', 'B', 'O', 'G'};
    ASSERT_EQ(int(c.Values.size()), px.Names.size());
    for (size_t i = 0; i < c.Values.size(); ++i) {
        EXPECT_EQ(QStringLiteral("Field %1").arg(i), px.Names[int(i)]);
        EXPECT_EQ(ParadoxFormat::TypeCode(letters[i]), px.Types[int(i)]) << "field " << i;
    }
    ASSERT_EQ(2, px.Rows.size());
    const QVariantList &r = px.Rows[0];
    struct Expect {
        int Field;
        QVariant Value;
    };
    // Values as they lie in the file, in the qint64, double or QByteArray form that readWithPxlib
    // produces. Dates count from 0001-01-01 as day 1, so day zero of our own count, 1899-12-30, is
    // 693594. Fields 12 and 14 to 16 have no entry; they are checked for null in the second
    // record.
    const Expect expected[] = {
        {0, CodePageEncode(QStringLiteral("Ёлка"), 1251)},
        {1, qint64(32767)},
        {2, qint64(2147483647)},
        {3, -0.01},
        {4, 1e300},
        {5, qint64(1)},
        {6, qint64(1)},             // day 1 is 0001-01-01
        {7, qint64(0)},             // midnight
        {8, 693594.0 * 86400000.0}, // 1899-12-30 in milliseconds from 0001-01-01
        {9, qint64(1)},
        {10, QByteArray("-987.125")},
        {11, QByteArray(16, '\xFF')},
        {13, QByteArray("short")}, // kept in the record's leader
    };
    for (const Expect &e : expected) EXPECT_EQ(e.Value, r[e.Field]) << "field " << e.Field;
    for (int i : {0, 1, 5, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_FALSE(px.Rows[1][i].isValid()) << "field " << i << " of the empty record";
    // Field 9 is the autoincrement field, type '+'. It is numbered even when the row gives no
    // value, so it is missing from the list of nulls above.
    EXPECT_EQ(qint64(2), px.Rows[1][9].toLongLong()) << "the second number";
#endif
}

TEST(ParadoxTable, IndependentReaderReadsEveryLevel)
{
#ifndef LV_HAVE_PXLIB
    GTEST_SKIP() << "pxlib is not installed";
#else
    // The three amounts, 6, 7.5 and 10.5, are exact in binary, so they can be compared for
    // equality after the round trip.
    for (int level : {4, 5, 7}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lv.db"));
        TFieldDefs defs;
        defs.Add(QStringLiteral("Name"), ftString, 10);
        defs.Add(QStringLiteral("Amount"), ftFloat);
        defs.Add(QStringLiteral("Born"), ftDate);
        TTableCreateOptions opt;
        opt.Level = level;
        {
            auto t = TParadoxTable::Create(path, defs, opt);
            TRowValues r{QStringLiteral("level%1").arg(level), 1.5 * level, dayOf(2000, 1, 1)};
            t->AppendRecord(r);
        }
        const PxFile px = readWithPxlib(path);
        EXPECT_EQ((QStringList{"Name", "Amount", "Born"}), px.Names) << "level " << level;
        ASSERT_EQ(1, px.Rows.size()) << "level " << level;
        EXPECT_EQ(QStringLiteral("level%1").arg(level).toLatin1(), px.Rows[0][0]);
        EXPECT_EQ(1.5 * level, px.Rows[0][1]);
        // Julian day 1721426 is 0001-01-01, so taking off 1721425 makes that day 1. For 2000-01-01
        // this is 2451545 - 1721425 = 730120, while the value written was dayOf's 36526.
        EXPECT_EQ(qint64(QDate(2000, 1, 1).toJulianDay() - 1721425), px.Rows[0][2]);
    }
#endif
}

// An index file has the layout of a table, so the same reader opens it. The test compares its
// entries with the data file record by record.
TEST(ParadoxTable, IndependentReaderSeesThePrimaryIndex)
{
#ifndef LV_HAVE_PXLIB
    GTEST_SKIP() << "pxlib is not installed";
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.db"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("CODE"), ftString, 8);
    defs.Add(QStringLiteral("PAD"), ftString, 200);
    TTableCreateOptions opt;
    opt.Indexes.Add(QString(), QStringLiteral("CODE"), {ixPrimary});
    int perBlock = 0;
    {
        auto t = TParadoxTable::Create(path, defs, opt);
        // Six bytes of each block are its head. A record is 8 + 200 = 208 bytes, so a block of
        // 4096 bytes, for example, would hold 4090 / 208 = 19 records. Both numbers are asked of
        // the table while it is open.
        perBlock = (t->BlockSize() - 6) / t->RecordLength();
        for (int i = 99; i >= 0; --i) {
            // Three digits with leading zeros make the order of the strings equal to the order of
            // the numbers, which the check of the sorted rows needs.
            TRowValues r{QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("x")};
            t->AppendRecord(r);
        }
    }
    const PxFile db = readWithPxlib(path);
    ASSERT_EQ(100, db.Rows.size());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1(), db.Rows[i][0]);
    const PxFile px = readWithPxlib(dir.filePath(QStringLiteral("k.px")));
    // Rounded up: with 19 records a block, 100 records need (100 + 18) / 19 = 6 blocks. This holds
    // if the blocks are packed full and the last takes the rest.
    const int blocks = (100 + perBlock - 1) / perBlock;
    ASSERT_EQ(blocks, px.Rows.size()) << "one entry per data block";
    // Entry b must carry the key of the first record of data block b, which is row b * perBlock
    // when the blocks before it are full.
    for (int b = 0; b < blocks; ++b)
        EXPECT_EQ(db.Rows[b * perBlock][0], px.Rows[b][0]) << "entry " << b;
#endif
}

} // namespace
