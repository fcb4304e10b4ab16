// The batch workers over real data: the spreadsheet, text, SQL and HTML files read back byte by
// byte, the row pump into SQLite tables and client data files by its modes, the bulk correction
// over a filtered table and the test-record generator, all started through the program's slots.

#include "office_fixture.h"

#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/office/office_services.h"
#include "lumivane/office/row_transfer.h"
#include "platform/db/fields.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QtEndian>

#include <cmath>

namespace {

// A file that cannot be opened gives an empty array, so a worker that wrote nothing shows up as a
// failed comparison.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Cell records of the spreadsheet file in order: "LABEL r,c text", "RK r,c value",
/// "NUMBER r,c value", "BOF", "EOF".
QStringList SheetRecords(const QByteArray &bytes)
{
    QStringList out;
    qsizetype at = 0;
    const auto word = [&](qsizetype pos) {
        return qFromLittleEndian<quint16>(bytes.constData() + pos);
    };
    // A record is a two-byte id, a two-byte length and then a body of that length, all
    // little-endian. The walk goes from header to header and ends when fewer than four bytes are
    // left.
    while (at + 4 <= bytes.size()) {
        const quint16 id = word(at);
        const quint16 length = word(at + 2);
        const qsizetype body = at + 4;
        const QString rc = QStringLiteral("%1,%2").arg(word(body)).arg(word(body + 2));
        switch (id) {
            case 0x0809:
                out << QStringLiteral("BOF");
                break;
            case 0x000A:
                out << QStringLiteral("EOF");
                break;
            case 0x0204:
                // The body holds row, column, a word that is not looked at here, the text's byte
                // count at offset 6 and the text from offset 8. The count is in bytes, so the cut
                // is made before decoding.
                out << QStringLiteral("LABEL %1 %2")
                           .arg(rc, CodePageDecode(bytes.mid(body + 8, word(body + 6)), 1251));
                break;
            case 0x027E:
                // The packed value is shown as stored, not decoded, so that the tests see the
                // packing itself. The integer 5 appears as 5 * 4 + 2 = 22.
                out << QStringLiteral("RK %1 %2")
                           .arg(rc)
                           .arg(qFromLittleEndian<quint32>(bytes.constData() + body + 6));
                break;
            case 0x0203: {
                double value;
                // The eight bytes are first read as a little-endian integer and then copied into
                // the double, which gives the right value on a host of either byte order. Twelve
                // significant digits are enough to print 2147483647 in full.
                const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + body + 6);
                std::memcpy(&value, &bits, 8);
                out << QStringLiteral("NUMBER %1 %2").arg(rc).arg(value, 0, 'g', 12);
                break;
            }
            default:
                // An unknown record is listed with its hexadecimal id instead of being dropped, so
                // an unexpected one breaks the comparison.
                out << QStringLiteral("? %1").arg(id, 4, 16);
        }
        // Steps by the stored length and not by what was read above, so unknown records are passed
        // over correctly.
        at = body + length;
    }
    return out;
}

/// Waits until a worker started by the slots has ended (freed itself).
bool WaitFor(bool &done)
{
    // The flag is captured by reference because a callback sets it while ServeUntil is running; a
    // copy would stay false.
    return ServeUntil([&] { return done; });
}

// Starts the workers through the integration slots, as the program does. Run is for transfers that
// should succeed, since it treats a shown message as a failure. Tests that expect a message start
// the worker themselves and watch its pointer.
class BatchExportTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        m_docs = std::make_unique<TDocumentsScope>();
        // The texts are registered under the message numbers the workers use, so a test can count
        // messages by number and compare their wording.
        GetPrompter()->Catalogue().Add(QStringLiteral("50024=stopped\n%s\n%s"));
        GetPrompter()->Catalogue().Add(QStringLiteral("50126=no keys for %s"));
        GetPrompter()->Catalogue().Add(QStringLiteral("50600=at most %d rows"));
        // The slots are shared by the whole program. They must be saved before the office services
        // are installed over them, or TearDown would have nothing to put back.
        m_savedSlots = IntegrationServices();
        InstallOfficeServices();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the slots first, then the documents folder, and
        // the base fixture last.
        IntegrationServices() = m_savedSlots;
        m_docs.reset();
        NodeRecordTest::TearDown();
    }
    QString Path(const QString &name) const { return m_docs->Path(name); }
    /// Runs a worker through its slot and waits for its end; false (with the messages shown)
    /// when it failed or never ended.
    template <class Request, class Slot>
    bool Run(Request request, Slot start)
    {
        bool done = false;
        // The request came by value, so this replaces OnDone just in the copy. The caller may run
        // the same request again, but a callback it had put into OnDone would not be called.
        request.OnDone = [&done] { done = true; };
        EXPECT_TRUE(start(request));
        // Messages already recorded by this moment are left out, so earlier ones in the same test
        // do not count as a failure of this run.
        const size_t shown = TPrompterDouble::Current()->Records.size();
        // Waits for the end or for a new message, whichever comes first. A worker that fails is
        // thus reported at once with its text, without waiting for an end that does not come.
        ServeUntil([&] { return done || TPrompterDouble::Current()->Records.size() > shown; });
        for (size_t i = shown; i < TPrompterDouble::Current()->Records.size(); ++i)
            ADD_FAILURE() << TPrompterDouble::Current()->Records[i].Text.toStdString() << " | "
                          << TPrompterDouble::Current()->Records[i].Detail.toStdString();
        return done;
    }
    /// A client table file with the given field definitions and rows, opened from the file (a
    /// worker's copy reads the rows from there).
    std::unique_ptr<TClientTable>
    MakeTable(const std::vector<std::tuple<const char *, TFieldType, int>> &defs,
              const std::vector<QVariantList> &rows)
    {
        auto table = std::make_unique<TClientTable>(nullptr);
        // The definitions have to be complete before CreateDataSet, which makes the fields from
        // them.
        for (const auto &[name, type, size] : defs)
            table->FieldDefs().Add(QString::fromLatin1(name), type, size);
        table->CreateDataSet();
        for (const QVariantList &row : rows) table->AppendRecord(row);
        // The counter gives each table its own file, so a test can keep several tables open
        // without one overwriting another.
        const QString file = Path(QStringLiteral("table%1.cds").arg(++m_tables));
        table->SaveToFile(file);
        // Closed and opened again with the file name set, so that the rows come from the file and
        // a second reader of it sees the same ones.
        table->Close();
        table->SetFileName(file);
        table->Open();
        return table;
    }
    int Messages(int number) const
    {
        // Counts how often the number was shown, so a test can demand exactly one message or none.
        const auto numbers = TPrompterDouble::Current()->Numbers();
        return int(std::count(numbers.begin(), numbers.end(), number));
    }

    // Held by pointer because it is made after the base fixture's SetUp and released before its
    // TearDown; a plain member would live longer than that.
    std::unique_ptr<TDocumentsScope> m_docs;
    TIntegrationServiceSlots m_savedSlots;
    int m_tables = 0;
};

// ---- spreadsheet file --------------------------------------------------------------------------

TEST_P(BatchExportTest, TheSpreadsheetFileHoldsLabelsNumbersAndNoCellForANullNumber)
{
    // Bob's quantity is null, which must leave no cell in the file at all, not a zero or an empty
    // label.
    auto table = MakeTable({{"Name", ftString, 20}, {"Qty", ftInteger, 0}},
                           {{QStringLiteral("Ann"), 5}, {QStringLiteral("Bob"), QVariant()}});
    // A heading is the display label where one is set. Name has none of its own here and appears
    // under its field name.
    table->FieldByName(QStringLiteral("Qty"))->SetDisplayLabel(QStringLiteral("Количество"));
    TExcelFileExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("out.xls"));
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartExcelFileExport(r); }));
    const QByteArray bytes = ReadAll(request.FileName);
    // The first twelve bytes are the whole opening record, a header of four and a body of eight.
    // The last four are the closing record, which has a header and no body.
    EXPECT_EQ(bytes.left(12), QByteArray::fromHex("090808000000100000000000"));
    EXPECT_EQ(bytes.right(4), QByteArray::fromHex("0a000000"));
    // Each column writes two labels, its caption in row 0 and a blank one in row 1, so the data
    // starts in row 2. The quantity 5 is stored as 5 * 4 + 2 = 22. Nothing stands at 3,1, where
    // Bob's null would be.
    const QStringList expected{QStringLiteral("BOF"),        QStringLiteral("LABEL 0,0 Name"),
                               QStringLiteral("LABEL 1,0 "), QStringLiteral("LABEL 0,1 Количество"),
                               QStringLiteral("LABEL 1,1 "), QStringLiteral("LABEL 2,0 Ann"),
                               QStringLiteral("RK 2,1 22"),  QStringLiteral("LABEL 3,0 Bob"),
                               QStringLiteral("EOF")};
    EXPECT_EQ(SheetRecords(bytes), expected);
    // The Cyrillic label is one byte a letter (windows-1251).
    EXPECT_TRUE(bytes.contains(CodePageEncode(QStringLiteral("Количество"), 1251)));
}

TEST_P(BatchExportTest, IntegersBeyondThirtyBitsAndFractionsAreNumberCells)
{
    // The packed form is value * 4 + 2 in 32 bits, which leaves 30 bits for a signed integer. The
    // largest, 536870911, gives 2147483646. The smallest, -536870912, gives -2147483646, read back
    // unsigned as 2147483650. One more than the largest no longer fits and becomes a full number
    // cell.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(qint64(2147483647)), QStringLiteral("NUMBER 2,0 2147483647")},
        {QVariant(qint64(536870911)), QStringLiteral("RK 2,0 2147483646")}, // 2^29-1 fits
        {QVariant(qint64(-536870912)), QStringLiteral("RK 2,0 2147483650")},
        {QVariant(qint64(536870912)), QStringLiteral("NUMBER 2,0 536870912")},
    };
    for (const auto &[value, record] : cases) {
        auto table = MakeTable({{"N", ftLargeint, 0}}, {{value}});
        TExcelFileExportRequest request;
        request.DataSet = table.get();
        request.FileName = Path(QStringLiteral("int.xls"));
        ASSERT_TRUE(Run(request, [](const auto &r) { return StartExcelFileExport(r); }));
        // Record 3 is the first data cell, after the opening record and the column's two labels.
        // Asking through value() gives an empty string if the file is too short, so the test fails
        // with a comparison and does not crash.
        EXPECT_EQ(SheetRecords(ReadAll(request.FileName)).value(3), record) << record.toStdString();
    }
    // A fraction cannot go into the packed integer form, so even a small one takes the eight-byte
    // cell.
    auto floats = MakeTable({{"F", ftFloat, 0}}, {{1.5}});
    TExcelFileExportRequest request;
    request.DataSet = floats.get();
    request.FileName = Path(QStringLiteral("float.xls"));
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartExcelFileExport(r); }));
    const QByteArray bytes = ReadAll(request.FileName);
    EXPECT_EQ(SheetRecords(bytes).value(3), QStringLiteral("NUMBER 2,0 1.5"));
    // The double's own bytes follow the cell's address.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("0302") + QByteArray::fromHex("0e00") +
                               QByteArray::fromHex("020000000000") +
                               QByteArray::fromHex("000000000000f83f")));
}

TEST_P(BatchExportTest, LongLabelsAreCutAndRowsPastTheLimitStopTheRunWithEOFWritten)
{
    const QString longText(300, u'x');
    // A label record is four bytes of header, eight of cell address and text length, and then the
    // text. The 300 letters must be cut to the limit, since the size would otherwise be 312.
    EXPECT_EQ(TExcelFile::LabelRecord(0, 0, longText).size(), 4 + 8 + kSheetMaxLabelBytes);
    std::vector<QVariantList> rows;
    // The value equals the record's position from zero, so the last cell in the file tells how
    // many records were written.
    for (int i = 0; i < kSheetLastRow; ++i) rows.push_back({i});
    auto table = MakeTable({{"N", ftInteger, 0}}, rows);
    const QString file = Path(QStringLiteral("big.xls"));
    // Started without Run, because the limit message is expected here and Run would report it as a
    // failure. The QPointer turns null when the worker frees itself, which is the sign that the
    // file is finished.
    QPointer<TExcelFile> thread =
        StartExcelFileExport(table.get(), nullptr, QString(), file, {}, QString());
    ASSERT_TRUE(ServeUntil([&] { return thread.isNull(); }));
    EXPECT_EQ(Messages(50024), 1);
    // The last cell should be in row 65535 with the value 65533, packed as 65533 * 4 + 2 = 262134.
    // Finding the closing record after it shows that a stopped run still leaves a complete file.
    const QStringList records = SheetRecords(ReadAll(file));
    EXPECT_EQ(records.last(), QStringLiteral("EOF"));
    // Rows 2..65535 hold the first 65534 records; the next one stops the run.
    EXPECT_EQ(records.value(records.size() - 2),
              QStringLiteral("RK 65535,0 %1").arg(65533 * 4 + 2));
}

// ---- text, SQL and HTML -------------------------------------------------------------------------

TEST_P(BatchExportTest, FixedWidthTextInTheOemCodePage)
{
    // The name is padded on the right to its six characters: four letters and two spaces for the
    // first row, three and three for the second.
    auto table = MakeTable({{"Name", ftString, 6}, {"Qty", ftInteger, 0}},
                           {{QStringLiteral("Иван"), 5}, {QStringLiteral("Bob"), QVariant()}});
    // The quantity column takes its width from here and is aligned to the right, so 5 becomes
    // three spaces and the digit. The null keeps its place as four spaces.
    table->FieldByName(QStringLiteral("Qty"))->SetDisplayWidth(4);
    TTextFileExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("out.txt"));
    request.FieldDelimiter = QStringLiteral("|");
    request.SpacePadding = true;
    // Gives one byte a letter in code page 866, so the padded columns line up in bytes as well.
    request.DosEncoding = true;
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartTextFileExport(r); }));
    const QByteArray expected =
        QByteArray("\x88\xa2\xa0\xad  |   5\r\nBob   |    \r\n"); // "Иван" in code page 866
    EXPECT_EQ(ReadAll(request.FileName), expected);
}

TEST_P(BatchExportTest, EqualQuotesDoubleAQuoteInsideAValue)
{
    auto table = MakeTable({{"Name", ftString, 20}, {"Qty", ftInteger, 0}},
                           {{QStringLiteral("say \"hi\""), 7}});
    TTextFileExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("quoted.txt"));
    request.FieldDelimiter = QStringLiteral(",");
    // When prefix and suffix are the same, a reader could not tell a quote inside the value from
    // the closing one, so the inner ones are doubled. The number is wrapped too, as \"7\" shows.
    request.Prefix = request.Suffix = QStringLiteral("\"");
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartTextFileExport(r); }));
    EXPECT_EQ(ReadAll(request.FileName), QByteArray("\"say \"\"hi\"\"\",\"7\"\r\n"));
    // Different quotes leave the value as it is.
    request.Prefix = QStringLiteral("[");
    request.Suffix = QStringLiteral("]");
    // Written to the same file name; the exact comparison also shows that the first run's line is
    // gone.
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartTextFileExport(r); }));
    EXPECT_EQ(ReadAll(request.FileName), QByteArray("[say \"hi\"],[7]\r\n"));
}

TEST_P(BatchExportTest, SqlLinesQuoteTextsAndDatesAndWriteNulls)
{
    auto table = MakeTable({{"Name", ftString, 20},
                            {"Born", ftDate, 0},
                            {"Price", ftFloat, 0},
                            {"Seen", ftDateTime, 0},
                            {"Qty", ftInteger, 0}},
                           {{QStringLiteral("O'Brien"), QVariant(), 3.25,
                             QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6, 7)), 9}});
    const QChar decimal = FormatSettings().DecimalSeparator;
    // Set to a comma to show that the SQL number does not follow the user's settings: 3.25 must
    // keep its point, or it would read as two values.
    FormatSettings().DecimalSeparator = u',';
    TSQLDMLExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("out.dml"));
    request.TableName = QStringLiteral("people");
    const bool ran = Run(request, [](const auto &r) { return StartSQLDMLExport(r); });
    // Put back before the assertion, because a failing ASSERT leaves the test at once and the
    // changed separator would stay for the tests after it.
    FormatSettings().DecimalSeparator = decimal;
    ASSERT_TRUE(ran);
    // The apostrophe in the name is doubled, the null date is written as a bare null without
    // quotes, and the milliseconds are filled to three digits, so 7 becomes .007.
    EXPECT_EQ(QString::fromUtf8(ReadAll(request.FileName)),
              QStringLiteral("insert into people values "
                             "('O''Brien',null,3.25,'2020-02-03 04:05:06.007',9);\r\n"));
}

TEST_P(BatchExportTest, SqlLinesWriteTheDateTimeAndTimeFormsUnderTheDefaultTableName)
{
    auto table = MakeTable({{"Born", ftDate, 0}, {"At", ftTime, 0}, {"Seen", ftDateTime, 0}},
                           {{QDate(2021, 5, 6), QTime(7, 8, 9, 10),
                             QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 999))}});
    // No table name is given, so the placeholder <Table> is written into the line as it stands.
    TSQLDMLExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("forms.sql"));
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartSQLDMLExport(r); }));
    // Each type has its own form: a date without a time, a time without a date, and both parted by
    // a space. The times carry three digits of milliseconds, here 010 and 999.
    EXPECT_EQ(QString::fromUtf8(ReadAll(request.FileName)),
              QStringLiteral("insert into <Table> values "
                             "('2021-05-06','07:08:09.010','1999-12-31 23:59:58.999');\r\n"));
}

TEST_P(BatchExportTest, HtmlEscapesTextsAndMarksEmptyCells)
{
    auto table = MakeTable({{"Name", ftString, 20}, {"Note", ftString, 20}},
                           {{QStringLiteral("<b>Ann</b>"), QString()},
                            {QStringLiteral("Юрий & 日"), QStringLiteral("\"q\"")}});
    // Column headings must be escaped like the cell texts, so this label contains a bracket.
    table->FieldByName(QStringLiteral("Note"))->SetDisplayLabel(QStringLiteral("a<b"));
    THTMLFileExportRequest request;
    request.DataSet = table.get();
    request.FileName = Path(QStringLiteral("out.html"));
    request.Caption = QStringLiteral("List & <more>");
    request.MasterCaption = QStringLiteral("Head");
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartHTMLFileExport(r); }));
    const QByteArray bytes = ReadAll(request.FileName);
    // Decoded in the code page the page itself names, so the checks below can be written as
    // ordinary text.
    const QString page = CodePageDecode(bytes, 1251);
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n\r\n<HTML><HEAD>")));
    EXPECT_TRUE(page.contains(QStringLiteral("charset=windows-1251")));
    EXPECT_TRUE(page.contains(QStringLiteral("<Caption>List &amp; &lt;more&gt;</Caption>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<TH>a&lt;b</TH>")));
    // The first row's empty note must become a non-breaking space. The two cells are matched
    // together, which also checks their order and the line break between them.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<TD>&lt;b&gt;Ann&lt;/b&gt;</TD>\r\n<TD>&nbsp;</TD>")));
    // Looks through the whole page, so a raw tag is found wherever it slipped through.
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
    // Cyrillic in windows-1251, a character outside it as a reference.
    EXPECT_TRUE(page.contains(QStringLiteral("<TD>Юрий &amp; &#26085;</TD>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<TD>&quot;q&quot;</TD>")));
    // Looks at the bytes and not at the decoded text: the Cyrillic letters must be stored
    // directly, not as numeric references like the character outside the code page.
    EXPECT_TRUE(bytes.contains(CodePageEncode(QStringLiteral("Юрий"), 1251)));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</Table>\r\n</BODY></HTML>\r\n")));
}

TEST_P(BatchExportTest, ADataNodesTxtExportIsTabSeparatedFixedWidth)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    bool done = false;
    const QString file = Path(QStringLiteral("parts.txt"));
    // The export is started through the node here, not through a request, so the end is reported
    // by the callback passed along with the file name.
    parts->ExportToFile(file, [&done] { done = true; });
    ASSERT_TRUE(WaitFor(done));
    const QStringList lines = QString::fromUtf8(ReadAll(file)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6); // five rows and the end of the last
    const QStringList first = lines[0].split(u'\t');
    // Must hold before the parts are taken by index below.
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0].trimmed(), QStringLiteral("1"));
    EXPECT_EQ(first[1].trimmed(), QStringLiteral("bolt"));
    // Each column keeps its width.
    EXPECT_EQ(lines[2].split(u'\t')[1].size(), first[1].size());
    // The name bolt has four letters, so a longer column proves that padding was added. The line
    // before compares it with the third row, which a file padded to each value's own length would
    // fail.
    EXPECT_GT(first[1].size(), 4);
}

TEST_P(BatchExportTest, TheClipboardCopyCarriesBlobsInItsTableAndTextWithoutThem)
{
    // The length is given because the picture has a zero byte in the middle; without it the array
    // would end after the first byte and the test would not notice a cut.
    auto table = MakeTable({{"Name", ftString, 20}, {"Pic", ftBlob, 0}, {"Qty", ftInteger, 0}},
                           {{QStringLiteral("Ann"), QByteArray("\x01\x00\x02", 3), 5},
                            {QStringLiteral("Bob"), QVariant(), QVariant()}});
    // Cleared first, so that contents left by another test cannot pass for the result.
    QGuiApplication::clipboard()->clear();
    bool done = false;
    QPointer<TClipBrdThread> thread = StartClipboardCopy(table.get(), QStringLiteral("People"),
                                                         nullptr, {QStringLiteral("Name=Person")},
                                                         [&done](TIterThread *) { done = true; });
    // The worker's end is awaited before the clipboard is read, and the callback is checked
    // separately afterwards.
    ASSERT_TRUE(ServeUntil([&] { return thread.isNull(); }));
    ASSERT_TRUE(done);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The text leaves out the picture column. Bob's null quantity keeps its tab and is empty after
    // it, so both lines have two columns.
    EXPECT_EQ(data->text(), QStringLiteral("Ann\t5\r\nBob\t\r\n"));
    EXPECT_EQ(data->data(ClipOwnFormat()), QByteArray("_\0", 2));
    // The description tells a reader where the buffer table is, how many rows it has and which
    // labels replace the field names, here Person for Name.
    EXPECT_EQ(
        QString::fromUtf8(data->data(ClipTableInfoFormat())).split(u'\n'),
        (QStringList{QStringLiteral("FileName=") + GetBufferXmlFile(), QStringLiteral("Count=2"),
                     QStringLiteral("[Labels]"), QStringLiteral("Name=Person")}));
    // The buffer table holds the picture's bytes too.
    TClientTable buffer(nullptr);
    buffer.SetFileName(GetBufferXmlFile());
    buffer.Open();
    // Checked before moving through the rows, because the values below are read by position.
    ASSERT_EQ(buffer.RecordCount(), 2);
    buffer.First();
    EXPECT_EQ(buffer.FieldByName(QStringLiteral("Pic"))->Value().toByteArray(),
              QByteArray("\x01\x00\x02", 3));
    buffer.Next();
    EXPECT_TRUE(buffer.FieldByName(QStringLiteral("Qty"))->IsNull());
}

// ---- row transfer ------------------------------------------------------------------------------

TEST_P(BatchExportTest, AppendUpdateUpdatesTheMatchAndAppendsTheRest)
{
    Exec(QStringLiteral("CREATE TABLE stock (code INT PRIMARY KEY, name VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO stock VALUES (1, 'old')"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    stock->DataSet()->Open();
    auto source = MakeTable({{"Code", ftInteger, 0}, {"Title", ftString, 20}},
                            {{1, QStringLiteral("new one")}, {2, QStringLiteral("two")}});
    TRowTransferRequest request;
    request.Source = source.get();
    request.Target = stock->DataSet();
    request.Mode = dpmAppendUpdate;
    request.KeyFields = QStringLiteral("code");
    // Each pair is target=source: name is filled from Title. The key fields are given in the
    // target's names and reach the source through the same map.
    request.FieldMap = QStringList{QStringLiteral("code=Code"), QStringLiteral("name=Title")};
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    // Two rows and not three: code 1 was found and rewritten, code 2 was added.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM stock")).toInt(), 2);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM stock WHERE code = 1")).toString(),
              QStringLiteral("new one"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM stock WHERE code = 2")).toString(),
              QStringLiteral("two"));
}

TEST_P(BatchExportTest, EveryPumpModeIntoATableAndIntoAClientFile)
{
    // The target holds (1, old) and (3, three); the source brings (1, new) and (2, two).
    struct Case {
        // For the lookup modes, code 1 is the match and code 2 is absent. Update changes 1 and
        // drops 2, append-absent leaves 1 and adds 2, and append-update does both. Delete removes
        // 1 and has nothing to do for 2. Code 3 is not in the source and survives, except where a
        // copy writes the file afresh.
        TPumpMode mode;
        const char *table; // the target's rows afterwards, by code
        const char *file;
    } cases[] = {
        {dpmAppend, "1 new,1 old,2 two,3 three", "1 new,1 old,2 two,3 three"},
        {dpmUpdate, "1 new,3 three", "1 new,3 three"},
        {dpmAppendAbsent, "1 old,2 two,3 three", "1 old,2 two,3 three"},
        {dpmAppendUpdate, "1 new,2 two,3 three", "1 new,2 two,3 three"},
        {dpmDelete, "3 three", "3 three"},
        // A table keeps its rows; a client file is written afresh.
        {dpmCopy, "1 new,1 old,2 two,3 three", "1 new,2 two"},
    };
    // Made without a primary key, because plain append puts a second row with code 1 beside the
    // old one.
    Exec(QStringLiteral("CREATE TABLE stock (code INT, name VARCHAR(20))"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    auto source = MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}},
                            {{1, QStringLiteral("new")}, {2, QStringLiteral("two")}});
    // The rows are sorted as text, so the result does not depend on where a mode put its new rows.
    // For example, 1 new comes before 1 old even when it was appended last.
    const auto rowsOf = [](TDataSet *ds) {
        QStringList rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << ds->FieldByName(QStringLiteral("code"))->AsString() + u' ' +
                        ds->FieldByName(QStringLiteral("name"))->AsString();
        rows.sort();
        return rows.join(u',');
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // The start state is set by SQL behind the open data set's back, so it has to be closed
        // and opened to see the two rows again.
        Exec(QStringLiteral("DELETE FROM stock"));
        Exec(QStringLiteral("INSERT INTO stock VALUES (1, 'old')"));
        Exec(QStringLiteral("INSERT INTO stock VALUES (3, 'three')"));
        stock->DataSet()->Close();
        stock->DataSet()->Open();
        const QString file = Path(QStringLiteral("mode%1.cds").arg(int(c.mode)));
        // The same two rows are written to the client file, so both kinds of target start alike in
        // each mode.
        MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}},
                  {{1, QStringLiteral("old")}, {3, QStringLiteral("three")}})
            ->SaveToFile(file);
        for (const bool intoFile : {false, true}) {
            TRowTransferRequest request;
            request.Source = source.get();
            // A null target makes the file name decide where the rows go. With a target given, the
            // name serves as a label.
            request.Target = intoFile ? nullptr : stock->DataSet();
            request.FileName = intoFile ? file : QStringLiteral("stock");
            request.Mode = c.mode;
            request.KeyFields = QStringLiteral("code");
            ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
        }
        // Read through a new table object, so the rows come from the database and not from what
        // the open target holds.
        TMyTable table;
        table.SetDatabaseName(QStringLiteral("TESTDB"));
        table.SetTableName(QStringLiteral("stock"));
        table.Open();
        EXPECT_EQ(rowsOf(&table), QString::fromLatin1(c.table));
        TClientTable read(nullptr);
        read.SetFileName(file);
        read.Open();
        EXPECT_EQ(rowsOf(&read), QString::fromLatin1(c.file));
    }
}

TEST_P(BatchExportTest, LookUpModesNeedKeysAndUpdateIntoAnEmptyTargetStartsNothing)
{
    Exec(QStringLiteral("CREATE TABLE stock (code INT PRIMARY KEY, name VARCHAR(20))"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    stock->DataSet()->Open();
    auto source =
        MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}}, {{1, QStringLiteral("a")}});
    TRowTransferRequest request;
    request.Source = source.get();
    request.Target = stock->DataSet();
    request.FileName = QStringLiteral("stock");
    // Update into the empty table: silently nothing.
    request.Mode = dpmUpdate;
    // The keys are missing here as well, yet no message comes: the empty target is noticed before
    // the keys are asked for. The start itself throws, so no worker is left to wait for.
    EXPECT_THROW(StartRowByRowTransfer(request), EAbort);
    EXPECT_EQ(Messages(50126), 0);
    // Append-absent without keys: 50126 naming the target.
    request.Mode = dpmAppendAbsent;
    // The same request with a mode that can add rows does need its keys, even though the target is
    // still empty.
    EXPECT_THROW(StartRowByRowTransfer(request), EAbort);
    ASSERT_EQ(Messages(50126), 1);
    EXPECT_EQ(TPrompterDouble::Current()->Records.back().Text, QStringLiteral("no keys for stock"));
    // Neither attempt may have written anything.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM stock")).toInt(), 0);
}

TEST_P(BatchExportTest, AnAutoIncrementTargetIsNotWrittenButStillFindsTheRecord)
{
    Exec(QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY AUTOINCREMENT, name "
                        "VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO stock (name) VALUES ('first')"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    stock->DataSet()->Open();
    // The rest depends on the driver reporting the column as auto-increment; without that the test
    // would check an ordinary integer key.
    if (stock->DataSet()->FieldByName(QStringLiteral("id"))->DataType() != ftAutoInc)
        GTEST_SKIP() << "the driver shows no auto-increment field";
    // No field map is set, so fields are paired by name. Id 1 exists and should be found, id 7
    // does not and should be appended.
    auto source = MakeTable({{"id", ftInteger, 0}, {"name", ftString, 20}},
                            {{1, QStringLiteral("renamed")}, {7, QStringLiteral("seven")}});
    TRowTransferRequest request;
    request.Source = source.get();
    request.Target = stock->DataSet();
    request.Mode = dpmAppendUpdate;
    request.KeyFields = QStringLiteral("id");
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    // The id is left out of the writing but still used for the search, otherwise this row would
    // not have been renamed.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM stock WHERE id = 1")).toString(),
              QStringLiteral("renamed"));
    // The appended row got the table's own next number, not 7.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT id FROM stock WHERE name = 'seven'")).toInt(), 2);
}

TEST_P(BatchExportTest, CopyIntoAClientFileStartsEmptyAppendKeepsItsRows)
{
    const QString file = Path(QStringLiteral("out.cds"));
    auto first = MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}},
                           {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}});
    TRowTransferRequest request;
    request.Source = first.get();
    request.FileName = file;
    request.Mode = dpmCopy;
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    // The same request again: a copy that added to the file would leave four rows.
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    TClientTable read(nullptr);
    read.SetFileName(file);
    read.Open();
    EXPECT_EQ(read.RecordCount(), 2); // the second copy replaced the first
    // Closed so that the later Open reads the file as the append has left it.
    read.Close();
    request.Mode = dpmAppend;
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    read.Open();
    // The two rows of the copy and the same two appended once more.
    EXPECT_EQ(read.RecordCount(), 4);
}

TEST_P(BatchExportTest, AnOtherPathIsATableFileMadeLikeTheSource)
{
    const QString path = Path(QStringLiteral("made.dbf"));
    auto source = MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}},
                            {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}});
    TRowTransferRequest request;
    request.Source = source.get();
    request.FileName = path;
    // The first run finds no file and has to make it from the source's fields; the second finds
    // one that is already filled.
    request.Mode = dpmCopy;
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    TMyTable read;
    // For such a file the folder takes the place of the database and the file name that of the
    // table.
    read.SetDatabaseName(QFileInfo(path).absolutePath());
    read.SetTableName(QFileInfo(path).fileName());
    read.Open();
    // Made by the first run, emptied and filled again by the second.
    EXPECT_EQ(read.RecordCount(), 2);
    read.Last();
    EXPECT_EQ(read.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("b"));
}

TEST_P(BatchExportTest, AFailingCopyLeavesTheTargetAsItWas)
{
    Exec(QStringLiteral("CREATE TABLE stock (code INT PRIMARY KEY, name VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO stock VALUES (9, 'kept')"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    stock->DataSet()->Open();
    auto source = MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}},
                            {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}});
    const QString file = Path(QStringLiteral("kept.cds"));
    MakeTable({{"code", ftInteger, 0}, {"name", ftString, 20}}, {{5, QStringLiteral("old")}})
        ->SaveToFile(file);
    // Kept as bytes, so that even a rewrite with the same rows would be noticed.
    const QByteArray before = ReadAll(file);
    // The second record fails: into the database table and into the client file.
    for (const bool intoFile : {false, true}) {
        TRowTransferRequest request;
        request.Source = source.get();
        request.Target = intoFile ? nullptr : stock->DataSet();
        request.FileName = intoFile ? file : QStringLiteral("stock");
        request.Mode = dpmCopy;
        bool done = false;
        request.OnDone = [&done] { done = true; };
        // Called with the target holding the row being written. Throwing at code 2 lets the first
        // row through, so the test sees whether work already done is taken back.
        request.OnTarget = [](TDataSet *target) {
            if (target->FieldByName(QStringLiteral("code"))->AsInteger() == 2)
                throw EDatabaseError(QStringLiteral("refused"));
        };
        // Started directly and watched by its pointer, since Run would count the expected message
        // as a failure. OnDone must stay silent when the worker fails.
        QPointer<TRowByRow> watch = BeginRowByRowTransfer(request);
        ASSERT_TRUE(ServeUntil([&] { return watch.isNull(); }));
        EXPECT_FALSE(done);
    }
    // One message for the table and one for the file.
    EXPECT_EQ(Messages(50024), 2);
    // The copied row with code 1 must be gone again, leaving the row that was there before.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM stock")).toInt(), 1);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM stock")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(ReadAll(file), before);
}

TEST_P(BatchExportTest, DeleteSourceMovesWrittenRowsAndStepsOverTheOthers)
{
    Exec(QStringLiteral("CREATE TABLE stock (code INT PRIMARY KEY, name VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO stock VALUES (2, 'there')"));
    Exec(QStringLiteral("INSERT INTO stock VALUES (4, 'there')"));
    TDataNode *stock = AddTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    static_cast<TMyTable *>(stock->DataSet())->SetIndexFieldNames(QString());
    stock->DataSet()->Open();
    // Append-absent moves 1, 3 and 5; 2 and 4 are there already and stay in the source.
    Exec(QStringLiteral("CREATE TABLE incoming (code INT PRIMARY KEY, name VARCHAR(20))"));
    // Codes 2 and 4 are in the target already, so rows to move and rows to keep alternate. This is
    // the hard case for the cursor: deleting a row brings the next one up by itself, while a kept
    // row must be stepped over.
    for (int code = 1; code <= 5; ++code)
        Exec(QStringLiteral("INSERT INTO incoming VALUES (%1, 'new')").arg(code));
    TDataNode *incoming = AddTable(QStringLiteral("Incoming"), QStringLiteral("incoming"));
    // Ordered by code, so the worker meets the rows as 1, 2, 3, 4, 5.
    static_cast<TMyTable *>(incoming->DataSet())->SetIndexFieldNames(QStringLiteral("code"));
    incoming->DataSet()->Open();
    TRowTransferRequest request;
    request.Source = incoming->DataSet();
    request.Target = stock->DataSet();
    request.Mode = dpmAppendAbsent;
    request.KeyFields = QStringLiteral("code");
    request.DeleteSource = true;
    int rows = 0;
    request.OnRow = [&rows] { ++rows; };
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartRowByRowTransfer(r); }));
    // The rows that stay are counted too; a lower number would mean that some were skipped after a
    // deletion.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM stock")).toInt(), 5);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM incoming")).toInt(), 2);
    // The sum tells which two are left: 2 + 4 = 6.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT SUM(code) FROM incoming")).toInt(), 6);
    // Three were moved, and the two that were there have kept their own name.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM stock WHERE name = 'new'")).toInt(), 3);
}

// ---- correction and test records ---------------------------------------------------------------

TEST_P(BatchExportTest, ACorrectionMovingRowsOutOfTheFilterVisitsEachOnce)
{
    // The rows with qty below 45 are numbered from 100 on: each corrected row leaves the filter.
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    TDataSet *ds = &table;
    ds->SetFilter(QStringLiteral("qty < 45"));
    ds->SetFiltered(true);
    ds->Open();
    for (const TDirection direction : {dirForward, dirBackward}) {
        // Gives quantities from 10 to 50, so ids 1 to 4 pass the filter and id 5 does not. It is
        // repeated for the second direction, because the first has moved all four out.
        Exec(QStringLiteral("UPDATE parts SET qty = id * 10"));
        ds->Close();
        ds->Open();
        auto corrector = std::make_shared<TDataCorrector>();
        corrector->SetDataSet(ds);
        corrector->SetDirection(direction);
        TFieldCorrector *qty = corrector->AddCorrector(QStringLiteral("qty"), ftInteger);
        // The method is looked up by its class name in the field's script. The cast gives null
        // both when the name is unknown and when the type is another, and the next line stops the
        // test in either case.
        auto *number = dynamic_cast<TAutoIncFill *>(
            AddCorrMethodByName(qty->Script(), QStringLiteral("TAutoIncFill")));
        ASSERT_TRUE(number);
        // Any start from 45 on would push a corrected row out of the filter at once; 100 also
        // makes the new values easy to count.
        number->SetStartValue(100);
        TBatchCorrectionRequest request;
        request.Corrector = corrector;
        request.Info = QStringLiteral("Parts");
        int rows = 0;
        request.OnRecord = [&rows] { ++rows; };
        ASSERT_TRUE(Run(request, [](const auto &r) { return StartBatchCorrection(r); }));
        // A worker that steps on after the current row has vanished would miss every second one
        // and report fewer.
        EXPECT_EQ(rows, 4);
        // Forward: ids 1..4 get 100..103; backward: 4..1 get 100..103.
        const int firstId = direction == dirForward ? 1 : 4;
        // The number 100 goes to the row visited first, so this shows the direction and not just
        // the count.
        EXPECT_EQ(
            ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = %1").arg(firstId)).toInt(),
            100);
        EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts WHERE qty >= 100")).toInt(),
                  4);
        // Id 5 was outside the filter from the start and keeps 5 * 10 = 50.
        EXPECT_EQ(ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = 5")).toInt(), 50);
        // The caller's corrector has its data set back.
        EXPECT_EQ(corrector->DataSet(), ds);
    }
}

TEST_P(BatchExportTest, ACorrectionFromTheCursorStartsAtTheCallersRecord)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataSet *ds = parts->DataSet();
    ds->Open();
    // The position of the caller's own data set is what the worker has to find again, by this
    // record.
    ASSERT_TRUE(ds->Locate(QStringLiteral("id"), 3));
    auto corrector = std::make_shared<TDataCorrector>();
    corrector->SetDataSet(ds);
    // From the cursor forward means that record 3 itself is included, then 4 and 5; the first two
    // names stay in lower case.
    corrector->SetTraversal(trFromCursor);
    TFieldCorrector *name = corrector->AddCorrector(QStringLiteral("name"), ftString);
    ASSERT_TRUE(AddCorrMethodByName(name->Script(), QStringLiteral("TStrUpperCase")));
    TBatchCorrectionRequest request;
    request.Corrector = corrector;
    request.Info = QStringLiteral("Parts");
    ASSERT_TRUE(Run(request, [](const auto &r) { return StartBatchCorrection(r); }));
    QStringList names;
    for (int id = 1; id <= 5; ++id)
        names << ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = %1").arg(id)).toString();
    EXPECT_EQ(names.join(u','), QStringLiteral("bolt,nut,AXLE,COG,GEAR"));
}

TEST_P(BatchExportTest, ACorrectionFromTheCursorBackwardAndOutOfStep)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataSet *ds = parts->DataSet();
    ds->Open();
    ASSERT_TRUE(ds->Locate(QStringLiteral("id"), 3));
    // Makes a new corrector for each run, tied to the same data set and therefore to wherever its
    // cursor stands at that time.
    const auto correction = [&] {
        auto corrector = std::make_shared<TDataCorrector>();
        corrector->SetDataSet(ds);
        corrector->SetTraversal(trFromCursor);
        corrector->SetDirection(dirBackward);
        TFieldCorrector *name = corrector->AddCorrector(QStringLiteral("name"), ftString);
        // An EXPECT, because the lambda returns a value and a fatal assertion would not compile in
        // it.
        EXPECT_TRUE(AddCorrMethodByName(name->Script(), QStringLiteral("TStrUpperCase")));
        TBatchCorrectionRequest request;
        request.Corrector = corrector;
        request.Info = QStringLiteral("Parts");
        return request;
    };
    ASSERT_TRUE(Run(correction(), [](const auto &r) { return StartBatchCorrection(r); }));
    QStringList names;
    for (int id = 1; id <= 5; ++id)
        names << ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = %1").arg(id)).toString();
    // Backward from record 3 takes 3, 2 and 1, the starting record included again.
    EXPECT_EQ(names.join(u','), QStringLiteral("BOLT,NUT,AXLE,cog,gear"));

    // The caller's record is gone from the table before the worker looks for it: the run stops
    // with the out-of-step error and corrects nothing.
    GetPrompter()->Catalogue().Add(QStringLiteral("50106=out of step"));
    ASSERT_TRUE(ds->Locate(QStringLiteral("id"), 5));
    TBatchCorrectionRequest request = correction();
    // Deleted by SQL after the cursor was placed, so the caller still stands on a record that the
    // table no longer has.
    Exec(QStringLiteral("DELETE FROM parts WHERE id = 5"));
    // Started directly, as the error message is the expected outcome here.
    QPointer<TBatchCorrector> thread = BeginBatchCorrection(request);
    ASSERT_TRUE(ServeUntil([&] { return thread.isNull(); }));
    EXPECT_EQ(Messages(50024), 1);
    // Record 4 would have been the next one backward. Its lower-case name shows that the run did
    // not carry on from a neighbouring record.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 4")).toString(),
              QStringLiteral("cog"));
}

TEST_P(BatchExportTest, TestRecordsZeroStartsNothingAHundredAppendsAHundred)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->DataSet()->Open();
    TTestDataRequest request;
    request.DataSet = parts->DataSet();
    request.Count = 0;
    // With nothing to make, the start answers false and there is no worker to wait for, so no
    // callback is set yet.
    EXPECT_FALSE(StartTestDataGenerator(request));
    request.Count = 100;
    int next = 100;
    TTestFieldRule id;
    id.FieldName = QStringLiteral("id");
    TTestFieldRule name;
    name.FieldName = QStringLiteral("name");
    TTestFieldRule qty;
    qty.FieldName = QStringLiteral("qty");
    // The flag turns the default on; its value is given as text and must arrive in the integer
    // column as 7.
    qty.HasDefault = true;
    qty.DefaultValue = QStringLiteral("7");
    request.Fields = {id, name, qty};
    (void)next;
    bool done = false;
    // This request reports its end through OnRefresh, so the test waits on it directly and does
    // not use Run, which sets OnDone.
    request.OnRefresh = [&done] { done = true; };
    ASSERT_TRUE(StartTestDataGenerator(request));
    ASSERT_TRUE(WaitFor(done));
    // Five rows were there before and a hundred are added. The next count shows that the default
    // went into exactly the new ones.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts")).toInt(), 105);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts WHERE qty = 7")).toInt(), 100);
}

// Parameterised tests do not run without this line. SQLite is the one case given, and its name
// becomes the ending of the test names, where gtest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sqlite, BatchExportTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
