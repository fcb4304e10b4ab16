// ASCII text tables: schema files written by hand and by the driver, fixed and delimited
// rows, code pages, editing, rows read as they are asked for, and damaged schemas.

#include "platform/engine/ascii_table.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/table_file.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Days since 30 December 1899, the form in which the tables hand out dates: 1 January 1900 is 2
// and 2 January 2020 is 43832. A time of day is added as a fraction, so noon is + 0.5.
double dayOf(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// A failed open is recorded as a test failure but returns only from this helper; the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so it shows up as a mismatch in the caller's
// comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In each field line the third value is the width and the last the offset. PRICE takes 7
// characters from 13, SOLD 10 from 20, so the second row's "-1.2531.12.1999F" splits into -1.25,
// 31.12.1999 and F by position alone.
TEST(AsciiTable, ReadsFixedWidthRowsAtTheirOffsets)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("fix.sch")),
              "[FIX]\r\nFILETYPE = FIXED\r\nCHARSET = ascii\r\n"
              "Field1 = CODE,LONGINT,5,00,00\r\nField2 = NAME,CHAR,8,00,05\r\n"
              "Field3 = PRICE,FLOAT,7,02,13\r\nField4 = SOLD,DATE,10,00,20\r\nField5 = "
              "OK,BOOL,1,00,30\r\n");
    writeFile(dir.filePath(QStringLiteral("fix.txt")),
              "   12Widget    3.50 2024-03-01T\r\n    7Gadget    -1.2531.12.1999F\r\n");
    auto t = TAsciiTable::Open(dir.filePath(QStringLiteral("fix.txt")));
    EXPECT_TRUE(t->Fixed());
    ASSERT_EQ(2, t->SlotCount());
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(0, r));
    EXPECT_EQ(12, r[0].toInt());
    EXPECT_EQ(QStringLiteral("Widget"), r[1].toString());
    EXPECT_DOUBLE_EQ(3.5, r[2].toDouble());
    EXPECT_DOUBLE_EQ(dayOf(2024, 3, 1), r[3].toDouble());
    EXPECT_TRUE(r[4].toBool());
    ASSERT_TRUE(t->ReadRecord(1, r));
    // The second row writes its date as day.month.year, the first as year-month-day; both forms
    // have to be understood in the same column.
    EXPECT_DOUBLE_EQ(dayOf(1999, 12, 31), r[3].toDouble());
    EXPECT_FALSE(r[4].toBool());
    EXPECT_EQ(QStringLiteral("ASCIIDRV"), t->TableType());
    EXPECT_EQ(2, t->Family().size());
}

TEST(AsciiTable, DelimitedTextsKeepSeparatorsAndDelimiters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.txt"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 30);
    defs.Add(QStringLiteral("QTY"), ftInteger);
    defs.Add(QStringLiteral("AT"), ftDateTime);
    {
        // The block closes the table before the file is compared and opened again.
        auto t = TAsciiTable::Create(path, defs, {});
        TRowValues a{QStringLiteral("say \"hi\", then go"), 3, dayOf(2020, 1, 2) + 0.5};
        TRowValues b{QVariant(), QVariant(), QVariant()};
        t->AppendRecord(a);
        t->AppendRecord(b);
    }
    // A delimiter inside a text is doubled and the separator is left as it is within the
    // delimiters. An empty text column is written as a pair of delimiters, an empty number or date
    // as nothing at all.
    EXPECT_EQ(QByteArray("\"say \"\"hi\"\", then go\",3,2020-01-02 12:00:00\r\n\"\",,\r\n"),
              readFile(path));
    // No schema was written by hand here, so the field names and types have to come from what
    // Create left beside the text file.
    auto t = TAsciiTable::Open(path);
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(0, r));
    EXPECT_EQ(QStringLiteral("say \"hi\", then go"), r[0].toString());
    EXPECT_EQ(3, r[1].toInt());
    EXPECT_DOUBLE_EQ(dayOf(2020, 1, 2) + 0.5, r[2].toDouble());
    ASSERT_TRUE(t->ReadRecord(1, r));
    // The pair of delimiters reads back as null, not as an empty string: the file has one form for
    // both.
    for (const QVariant &v : r) EXPECT_FALSE(v.isValid());
    // A row is one line of the file, so a text with a line break cannot be stored. The append has
    // to fail before it writes, which the second open checks by counting the rows.
    TRowValues lineBreak{QStringLiteral("two\nlines"), 1, QVariant()};
    EXPECT_THROW(t->AppendRecord(lineBreak), EDBEngineError);
    EXPECT_EQ(2, TAsciiTable::Open(path)->SlotCount()) << "a refused row is not written";
}

TEST(AsciiTable, DelimitedPartsAndNumbersInEveryForm)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("p.sch")),
              "[P]\r\nFILETYPE = VARYING\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
              "Field1 = NAME,CHAR,8,00,00\r\nField2 = QTY,LONGINT,11,00,00\r\n"
              "Field3 = PRICE,FLOAT,20,00,00\r\n");
    // An empty QVariant stands for a null column.
    struct Row {
        const char *line;
        QVariant name, qty, price;
    };
    // Delimiters may open in the middle of a part: in x"y,z"w the comma is protected and the text
    // is xy,zw. Inside them each doubled delimiter gives one, so four give two. Trailing blanks go
    // but leading ones stay, and a text is cut to its width of 8. Missing parts are null, surplus
    // parts are dropped.
    const Row rows[] = {
        {"\"ab\"\"c\",+5,1.5e3", QStringLiteral("ab\"c"), 5, 1500.0},
        {"x\"y,z\"w,-7,.5", QStringLiteral("xy,zw"), -7, 0.5},
        {",,", {}, {}, {}},
        {"\"  padded  \",  42  ,  -0.25  ", QStringLiteral("  padded"), 42, -0.25},
        {"only", QStringLiteral("only"), {}, {}},
        {"a,1,2,extra", QStringLiteral("a"), 1, 2.0},
        {"\"\",2147483647,1e308", {}, 2147483647, 1e308},
        {"toolongname,-2147483648,-1E-5", QStringLiteral("toolongn"), int(-2147483648LL), -1e-5},
        {"\"\"\"\",007,+2.5", QStringLiteral("\""), 7, 2.5},
        {"\"a\"\"\"\"b\",-0,1.", QStringLiteral("a\"\"b"), 0, 1.0},
    };
    QByteArray text;
    for (const Row &r : rows) text += QByteArray(r.line) + "\r\n";
    writeFile(dir.filePath(QStringLiteral("p.txt")), text);
    auto t = TAsciiTable::Open(dir.filePath(QStringLiteral("p.txt")));
    ASSERT_EQ(t->SlotCount(), qint64(std::size(rows)));
    // The row starts with old values and one column too many, and is reused for each line.
    // ReadRecord has to bring it to three columns and clear what a line lacks: after "only", a
    // number left from the line before would show.
    TRowValues r{QStringLiteral("stale"), 99, 9.5, QStringLiteral("more")};
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(t->ReadRecord(qint64(i), r)) << rows[i].line;
        ASSERT_EQ(r.size(), 3) << rows[i].line;
        EXPECT_EQ(r[0], rows[i].name) << rows[i].line;
        EXPECT_EQ(r[1], rows[i].qty) << rows[i].line;
        EXPECT_EQ(r[2], rows[i].price) << rows[i].line;
        // QVariant compares an int and a double by value, so 5 would equal 5.0; the type needs its
        // own check.
        if (rows[i].qty.isValid()) EXPECT_EQ(r[1].typeId(), QMetaType::Int) << rows[i].line;
        if (rows[i].price.isValid()) EXPECT_EQ(r[2].typeId(), QMetaType::Double) << rows[i].line;
    }
}

TEST(AsciiTable, EditDeleteAndCyrillicCodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.txt"));
    TFieldDefs defs;
    defs.Add(QStringLiteral("NAME"), ftString, 20);
    TTableCreateOptions opt;
    opt.LanguageDriver = QStringLiteral("cyrr");
    {
        auto t = TAsciiTable::Create(path, defs, opt);
        // The language driver name chooses the code page, here 866 for "cyrr".
        EXPECT_EQ(866, t->CodePage());
        for (const char *n : {"Один", "Два", "Три"}) {
            TRowValues r{QString::fromUtf8(n)};
            t->AppendRecord(r);
        }
        t->WriteRecord(0, {QStringLiteral("Ноль")});
        t->DeleteRecord(1);
    }
    // Looks for the bytes in the file itself, since reading back through the table would not
    // notice a wrong code page used both ways.
    EXPECT_TRUE(readFile(path).contains(TableTextEncode(QStringLiteral("Ноль"), 866)));
    auto t = TAsciiTable::Open(path);
    // The deleted row is gone once the table is opened anew, so the third name has moved from slot
    // 2 to slot 1.
    ASSERT_EQ(2, t->SlotCount());
    TRowValues r;
    t->ReadRecord(1, r);
    EXPECT_EQ(QStringLiteral("Три"), r[0].toString());
}

TEST(AsciiTable, LinesAreFoundAsRowsAreAskedFor)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("big.sch")),
              "[BIG]\r\nFILETYPE = VARYING\r\nCHARSET = ascii\r\nDELIMITER = \"\r\n"
              "SEPARATOR = ,\r\nField1 = ID,LONGINT,11,00,00\r\nField2 = NAME,CHAR,20,00,11\r\n");
    QByteArray rows;
    constexpr int kRows = 200000; // several blocks of the file
    // A row takes 9 bytes plus twice the digits of its number, from 11 to 21, which makes
    // 3,977,780 bytes in all.
    for (int i = 0; i < kRows; ++i) rows += QStringLiteral("%1,\"row %1\"\r\n").arg(i).toLatin1();
    writeFile(dir.filePath(QStringLiteral("big.txt")), rows);
    auto t = TAsciiTable::Open(dir.filePath(QStringLiteral("big.txt")), true);
    EXPECT_EQ(t->IndexedBytes(), 0) << "opening reads no rows";
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(10, r));
    EXPECT_EQ(r[0].toInt(), 10);
    EXPECT_GT(t->IndexedBytes(), 0);
    EXPECT_LT(t->IndexedBytes(), rows.size() / 2) << "the first row is found without the rest";
    // The count cannot be known without finding every line, so this call takes the index to the
    // end of the file.
    EXPECT_EQ(t->SlotCount(), kRows);
    EXPECT_EQ(t->IndexedBytes(), rows.size());
    ASSERT_TRUE(t->ReadRecord(kRows - 1, r));
    EXPECT_EQ(r[1].toString(), QStringLiteral("row %1").arg(kRows - 1));
    // Going back from the last row to an early one must still find the right line.
    ASSERT_TRUE(t->ReadRecord(3, r));
    EXPECT_EQ(r[1].toString(), QStringLiteral("row 3"));
}

TEST(AsciiTable, ACursorReadsTheFirstRowsWithoutFindingEveryLine)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("scan.sch")),
              "[SCAN]\r\nFILETYPE = VARYING\r\nCHARSET = ascii\r\nDELIMITER = \"\r\n"
              "SEPARATOR = ,\r\nField1 = ID,LONGINT,11,00,00\r\nField2 = NAME,CHAR,20,00,11\r\n");
    QByteArray rows;
    constexpr int kRows = 200000; // several blocks of the file
    for (int i = 0; i < kRows; ++i) rows += QStringLiteral("%1,\"row %1\"\r\n").arg(i).toLatin1();
    writeFile(dir.filePath(QStringLiteral("scan.txt")), rows);
    auto owned = TAsciiTable::Open(dir.filePath(QStringLiteral("scan.txt")), true);
    // The cursor takes over the table, but the test still needs to ask how much was indexed. The
    // plain pointer stays good as long as the cursor lives.
    TAsciiTable *table = owned.get();
    TTableFileCursor cursor(std::move(owned));
    std::vector<TCursorRow> got;
    ASSERT_EQ(cursor.Fetch(10, got), 10);
    EXPECT_EQ(got[9].Values[1].toString(), QStringLiteral("row 9"));
    EXPECT_LT(table->IndexedBytes(), rows.size() / 2) << "the first rows need not the rest";
    qint64 seen = 10;
    for (;;) {
        got.clear();
        const int n = cursor.Fetch(4096, got);
        for (const TCursorRow &r : got) {
            // The numbers have to run on without a gap, so a row lost or repeated where two
            // fetches or two file blocks meet is caught.
            ASSERT_EQ(r.Values[0].toInt(), seen);
            ++seen;
        }
        // A short fetch marks the end. After the first 10 rows 199,990 remain: 48 full fetches and
        // a last one of 3,382.
        if (n < 4096) break;
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(table->IndexedBytes(), rows.size());
    got.clear();
    EXPECT_EQ(cursor.Fetch(10, got), 0) << "nothing past the end";
}

TEST(AsciiTable, FieldsAreCutInCharactersOfEveryCodePage)
{
    // Fixed offsets count characters; a UTF-8 character may take several bytes, a separator
    // outside ASCII several bytes too.
    struct Case {
        const char *Name;
        const char *Schema; // after the table name
        QByteArray Line;
        QString Text;
        int Number;
    };
    // This text has 11 characters but 18 bytes in UTF-8, as its seven Cyrillic letters take two
    // each. The number in the fixed cases starts at offset 11, so cutting by bytes would land
    // inside the text.
    const QString fir = QString::fromUtf8("Ёлка, \"ель\"");
    // The separator outside ASCII is the single byte A7 in the schema but two bytes, C2 A7, in the
    // UTF-8 row, so the two cannot be matched byte for byte. In the last case the delimiter is an
    // apostrophe, which makes the double quotes ordinary text.
    const Case cases[] = {
        {"Utf8Delimited",
         "FILETYPE = VARYING\r\nCHARSET = UTF8\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
         "Field1 = NAME,CHAR,20,00,00\r\nField2 = QTY,LONGINT,3,00,00\r\n",
         QByteArray("\"") + QString::fromUtf8("Ёлка, \"\"ель\"\"").toUtf8() + "\",12", fir, 12},
        {"Utf8OtherSeparator",
         "FILETYPE = VARYING\r\nCHARSET = UTF8\r\nDELIMITER = \"\r\nSEPARATOR = \xA7\r\n"
         "Field1 = NAME,CHAR,20,00,00\r\nField2 = QTY,LONGINT,3,00,00\r\n",
         QString::fromUtf8("\"Ёлка, \"\"ель\"\"\"§ 12").toUtf8(), fir, 12},
        {"Utf8Fixed",
         "FILETYPE = FIXED\r\nCHARSET = UTF8\r\n"
         "Field1 = NAME,CHAR,11,00,00\r\nField2 = QTY,LONGINT,3,00,11\r\n",
         (fir + QStringLiteral(" 12")).toUtf8(), fir, 12},
        {"Cp1251Fixed",
         "FILETYPE = FIXED\r\nCHARSET = ancyrr\r\n"
         "Field1 = NAME,CHAR,11,00,00\r\nField2 = QTY,LONGINT,3,00,11\r\n",
         TableTextEncode(fir + QStringLiteral("-12"), 1251), fir, -12},
        {"Cp866Delimited",
         "FILETYPE = VARYING\r\nCHARSET = cyrr\r\nDELIMITER = '\r\nSEPARATOR = ;\r\n"
         "Field1 = NAME,CHAR,20,00,00\r\nField2 = QTY,LONGINT,3,00,00\r\n",
         TableTextEncode(QString::fromUtf8("'Ёлка, \"ель\"';+7"), 866), fir, 7},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        // The section name goes with the file name, so it is put in front here and the cases hold
        // only the lines after it.
        writeFile(dir.filePath(QStringLiteral("cp.sch")), QByteArray("[CP]\r\n") + c.Schema);
        writeFile(dir.filePath(QStringLiteral("cp.txt")), c.Line + "\r\n");
        auto t = TAsciiTable::Open(dir.filePath(QStringLiteral("cp.txt")), true);
        TRowValues r;
        ASSERT_TRUE(t->ReadRecord(0, r)) << c.Name;
        EXPECT_EQ(r.value(0).toString(), c.Text) << c.Name;
        EXPECT_EQ(r.value(1), QVariant(c.Number)) << c.Name;
    }
}

TEST(AsciiTable, LongLinesBlankLinesAndAnEndWithoutLineBreak)
{
    QTemporaryDir dir;
    const QString txt = dir.filePath(QStringLiteral("odd.txt"));
    writeFile(dir.filePath(QStringLiteral("odd.sch")),
              "[ODD]\r\nFILETYPE = VARYING\r\nCHARSET = ascii\r\nDELIMITER = \"\r\n"
              "SEPARATOR = ,\r\nField1 = ID,LONGINT,11,00,00\r\nField2 = NAME,CHAR,20,00,11\r\n");
    // A line longer than the blocks the file is read in, blank lines, an end-of-file mark and
    // a last line without its line break.
    writeFile(txt,
              "1,\"" + QByteArray(3 << 20, 'x') + "\"\r\n\r\n\n2,\"two\"\r\n\x1A\r\n3,\"three\"");
    {
        auto t = TAsciiTable::Open(txt);
        // The blank lines and the line holding only the end-of-file mark are no rows, yet the row
        // after the mark still counts: slots 0 to 2 hold ids 1, 2 and 3.
        ASSERT_EQ(t->SlotCount(), 3);
        TRowValues r;
        ASSERT_TRUE(t->ReadRecord(0, r));
        // The text is 3,145,728 characters long in the file and is cut to the column's width of
        // 20.
        EXPECT_EQ(r[1].toString(), QString(20, QLatin1Char('x')));
        ASSERT_TRUE(t->ReadRecord(2, r));
        EXPECT_EQ(r[1].toString(), QStringLiteral("three"));
        TRowValues added{4, QStringLiteral("four")};
        // Returns the new row's slot. The last line has no line break, so one has to be written
        // first, or the file would end in 3,"three"4,"four".
        EXPECT_EQ(t->AppendRecord(added), 3);
        ASSERT_TRUE(t->ReadRecord(3, r));
        EXPECT_EQ(r[1].toString(), QStringLiteral("four"));
    }
    // The appended row does not run into the last one.
    auto t = TAsciiTable::Open(txt);
    ASSERT_EQ(t->SlotCount(), 4);
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(2, r));
    EXPECT_EQ(r[0].toInt(), 3);
    ASSERT_TRUE(t->ReadRecord(3, r));
    EXPECT_EQ(r[0].toInt(), 4);
}

TEST(AsciiTable, EditsKeepSlotNumbersWhileOpen)
{
    QTemporaryDir dir;
    TFieldDefs defs;
    defs.Add(QStringLiteral("ID"), ftInteger);
    defs.Add(QStringLiteral("NAME"), ftString, 10);
    const QString txt = dir.filePath(QStringLiteral("e.txt"));
    {
        auto t = TAsciiTable::Create(txt, defs, {});
        for (int i = 0; i < 5; ++i) {
            TRowValues r{i, QStringLiteral("n%1").arg(i)};
            t->AppendRecord(r);
        }
    }
    auto t = TAsciiTable::Open(txt);
    TRowValues r;
    ASSERT_TRUE(t->ReadRecord(0, r)); // only the start is known yet
    // Deleting and rewriting both act on rows beyond the one read so far, so their lines have to
    // be found first.
    t->DeleteRecord(1);
    t->WriteRecord(3, TRowValues{30, QStringLiteral("thirty")});
    EXPECT_EQ(t->SlotCount(), 5);
    // A deleted slot stays in the count and reads as false, so the rows after it keep their
    // numbers while the table is open.
    EXPECT_FALSE(t->ReadRecord(1, r));
    ASSERT_TRUE(t->ReadRecord(3, r));
    EXPECT_EQ(r[0].toInt(), 30);
    ASSERT_TRUE(t->ReadRecord(4, r));
    EXPECT_EQ(r[1].toString(), QStringLiteral("n4"));
    // The file has already lost the deleted line although the table still counts five slots, so
    // slot numbers and line numbers differ from here on.
    EXPECT_EQ(readFile(txt), QByteArray("0,\"n0\"\r\n2,\"n2\"\r\n30,\"thirty\"\r\n4,\"n4\"\r\n"));
    t->Pack();
    // Pack drops the empty slot and numbers the rows anew: ids 0, 2, 30 and 4 now stand in slots 0
    // to 3.
    EXPECT_EQ(t->SlotCount(), 4);
    ASSERT_TRUE(t->ReadRecord(1, r));
    EXPECT_EQ(r[0].toInt(), 2);
}

// Name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BadSchema {
    const char *Name;
    const char *Schema;
    const char *Data;
};

class AsciiDamageTest : public ::testing::TestWithParam<BadSchema> {};

TEST_P(AsciiDamageTest, DamagedTableRaisesAnErrorNamingIt)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("bad.sch")), GetParam().Schema);
    writeFile(dir.filePath(QStringLiteral("bad.txt")), GetParam().Data);
    // Damage may show when the table is opened or only when a row is read, so both happen inside
    // the try. An exception of another type is not caught here and fails the test.
    try {
        auto t = TAsciiTable::Open(dir.filePath(QStringLiteral("bad.txt")));
        TRowValues r;
        for (qint64 i = 0; i < t->SlotCount(); ++i) t->ReadRecord(i, r);
        ADD_FAILURE() << "read a damaged table";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(ecCorruptFile, e.FirstCode()) << e.Message().toStdString();
        // The beginning "bad." fits both the schema and the text file, so the message may name
        // either.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("bad."))) << e.Message().toStdString();
    }
}

// The later cases have a sound schema and bad data. Two of them lie just beyond what the test of
// number forms accepts: 2147483648 is one more than the largest 32-bit integer, and 1e999 is more
// than a double can hold, while 1e308 still fits. In OpenText the line ends before the delimiter
// is closed.
INSTANTIATE_TEST_SUITE_P(
    Schemas, AsciiDamageTest,
    ::testing::Values(
        BadSchema{"NoFileType", "[B]\nField1 = A,CHAR,5,00,00\n", "x\n"},
        BadSchema{"NoFields", "[B]\nFILETYPE = VARYING\n", "x\n"},
        BadSchema{"UnknownType", "[B]\nFILETYPE = VARYING\nField1 = A,BLOBBY,5,00,00\n", "x\n"},
        BadSchema{"HugeWidth", "[B]\nFILETYPE = FIXED\nField1 = A,CHAR,999999999,00,00\n", "x\n"},
        BadSchema{"NegativeOffset", "[B]\nFILETYPE = FIXED\nField1 = A,CHAR,5,00,-3\n", "x\n"},
        BadSchema{"ShortFieldLine", "[B]\nFILETYPE = VARYING\nField1 = A,CHAR\n", "x\n"},
        BadSchema{"BadNumber", "[B]\nFILETYPE = VARYING\nField1 = A,LONGINT,5,00,00\n", "12x\n"},
        BadSchema{"IntegerOutOfRange", "[B]\nFILETYPE = VARYING\nField1 = A,LONGINT,11,00,00\n",
                  "2147483648\n"},
        BadSchema{"TwoSigns", "[B]\nFILETYPE = VARYING\nField1 = A,FLOAT,11,00,00\n", "+-1\n"},
        BadSchema{"FloatOutOfRange", "[B]\nFILETYPE = VARYING\nField1 = A,FLOAT,11,00,00\n",
                  "1e999\n"},
        BadSchema{
            "OpenText",
            "[B]\nFILETYPE = VARYING\nDELIMITER = \"\nSEPARATOR = ,\nField1 = A,CHAR,5,00,00\n",
            "\"abc\n"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
