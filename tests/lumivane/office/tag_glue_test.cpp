// The tag template processor: blocks nested over two data sets and grouped over one, aggregates
// after a block, tags typed with formatting, every template error, escaping in RTF and HTML,
// the picture group read back by the office converter, and binary templates refused.

#include "office_fixture.h"

#include "lumivane/model/data/client_table.h"
#include "lumivane/office/tag_glue.h"
#include "lumivane/office/wmf_writer.h"
#include "platform/db/fields.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds an in-memory table whose rows keep the order given, each row listing its values in field
// order. A string field gets room for 40 characters; other types pass size 0.
std::unique_ptr<TClientTable> MakeTable(const QString &name,
                                        const QList<std::pair<QString, TFieldType>> &fields,
                                        const QList<QVariantList> &rows)
{
    auto table = std::make_unique<TClientTable>(nullptr);
    table->SetName(name);
    for (const auto &[field, type] : fields)
        table->FieldDefs().Add(field, type, type == ftString ? 40 : 0);
    // The data set is created from the field definitions, so they have to be in place before this
    // call, and the rows can go in only after it.
    table->CreateDataSet();
    for (const QVariantList &row : rows) table->AppendRecord(row);
    // Tests that read a field outside a block depend on this: they see the values of the first
    // row.
    table->First();
    return table;
}

// GoogleTest builds a new fixture for each test, so edits, deletions, handlers and switches set on
// the glue do not reach the next test.
class TagGlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        customers = MakeTable(QStringLiteral("Customers"), {{QStringLiteral("Name"), ftString}},
                              {{QStringLiteral("Ann")}, {QStringLiteral("Bob")}});
        // Group "a" has two adjacent rows and "b" one, so output per group and output per record
        // differ. Qty adds up to 7 and Price to 3.5.
        lines = MakeTable(QStringLiteral("Lines"),
                          {{QStringLiteral("Grp"), ftString},
                           {QStringLiteral("Item"), ftString},
                           {QStringLiteral("Qty"), ftInteger},
                           {QStringLiteral("Price"), ftFloat}},
                          {{QStringLiteral("a"), QStringLiteral("bolt"), 1, 1.0},
                           {QStringLiteral("a"), QStringLiteral("nut"), 2, 2.0},
                           {QStringLiteral("b"), QStringLiteral("pin"), 4, 0.5}});
        // The list takes plain pointers; the fixture keeps the ownership.
        glue.DataSets() << customers.get() << lines.get();
    }

    // Runs one template through the shared glue in memory and returns the raw output bytes, so RTF
    // codes can be compared exactly. A template error leaves as an exception, which ErrorOf turns
    // into text.
    QByteArray Render(const QByteArray &templateText)
    {
        QBuffer in;
        in.setData(templateText);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        glue.Render(&in, &out);
        return out.data();
    }

    // A template that renders without an error gives "(no error)", which matches none of the
    // expected messages and so fails the comparison. Exceptions of other types pass through to the
    // test.
    QString ErrorOf(const QByteArray &templateText)
    {
        try {
            Render(templateText);
        } catch (const TReportError &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }

    // Members are destroyed in reverse order, so the glue goes before the tables its list points
    // to. Keep it declared last.
    std::unique_ptr<TClientTable> customers;
    std::unique_ptr<TClientTable> lines;
    TTagGlue glue;
};

TEST_F(TagGlueTest, ABlockInsideABlockRepeatsForEachOuterRecord)
{
    // The inner block starts again at "bolt" for Bob. The tags also write "lines" and "END" in
    // another case than the table name and the other end tag, and the final dot, outside both
    // blocks, appears once.
    EXPECT_EQ(Render("\\{for Customers\\}[\\{Customers.Name\\}:\\{for lines\\}\\{Lines.Item\\},"
                     "\\{end\\}]\\{END\\}."),
              QByteArray("[Ann:bolt,nut,pin,][Bob:bolt,nut,pin,]."));
}

TEST_F(TagGlueTest, AGroupingBlockRepeatsOncePerGroupAndItsInnerBlockPerRecord)
{
    // The inner block stays within the current group, and so does the count after it: 2 for "a"
    // and 1 for "b", not 3 for the whole table.
    EXPECT_EQ(Render("\\{for Lines.Grp\\}<\\{Lines.Grp\\}:\\{for Lines\\}\\{Lines.Item\\} "
                     "\\{end\\}\\{count(Lines.*)\\}>\\{end\\}"),
              QByteArray("<a:bolt nut 2><b:pin 1>"));
}

// The block body may be empty: walking the records is enough to feed the aggregates. Qty gives 1 +
// 2 + 4 = 7 and 7 / 3, Price gives 3.5 / 3, and the minimum of a string field is its first text in
// order.
TEST_F(TagGlueTest, AggregatesAfterABlockCoverTheRecordsItOutput)
{
    // The average divides as real numbers also for an integer field, formatted like the field.
    EXPECT_EQ(Render("\\{for Lines\\}\\{end\\}\\{sum(Lines.Qty)\\}|\\{AVG(Lines.Qty)\\}|"
                     "\\{count(Lines.Qty)\\}|\\{min(Lines.Qty)\\}|\\{max(Lines.Qty)\\}|"
                     "\\{count(Lines.*)\\}|\\{avg(Lines.Price)\\}|\\{min(Lines.Item)\\}"),
              QByteArray("7|2.33333333333333|3|1|4|3|1.16666666666667|bolt"));
    // Over the values 1 and 2 the integer average is 1.5.
    lines->Last();
    // Removes "pin" with Qty 4 and Price 0.5. What stays is 1 and 2 in both columns, so the
    // integer and the real average must agree.
    lines->Delete();
    EXPECT_EQ(Render("\\{for Lines\\}\\{end\\}\\{avg(Lines.Qty)\\} \\{avg(Lines.Price)\\}"),
              QByteArray("1.5 1.5"));
}

TEST_F(TagGlueTest, TheMainDataSetWalksItsSelectionOrOnlyTheCurrentRecord)
{
    glue.SetMainDataSet(lines.get());
    int steps = 0;
    glue.OnNextRecord = [&steps] { ++steps; };
    lines->Last();
    const TBookmark third = lines->GetBookmark();
    lines->First();
    const TBookmark first = lines->GetBookmark();
    // The bookmarks are listed against table order on purpose: the output "pin;bolt;" shows that
    // the block follows the list and leaves out "nut".
    glue.Bookmarks() << third << first;
    EXPECT_EQ(Render("\\{for Lines\\}\\{Lines.Item\\};\\{end\\}"), QByteArray("pin;bolt;"));
    EXPECT_EQ(steps, 2); // once after each record output
    glue.Bookmarks().clear();
    glue.SetCurrentOnly(true);
    // Moves from "bolt" to "nut", which also requires that the render before left the cursor on
    // the first record.
    lines->Next();
    EXPECT_EQ(Render("\\{for Lines\\}\\{Lines.Item\\};\\{end\\}"), QByteArray("nut;"));
}

TEST_F(TagGlueTest, ATagTypedWithBoldIsFoundAndTheBoldCodesFollowTheValue)
{
    lines->First();
    // \'65 is the RTF hex escape for "e", so the name reads Lines.Item although it is split by
    // codes. The value lands where the tag opened, and the group inside the tag stays behind it,
    // emptied of its text.
    EXPECT_EQ(Render("{\\rtf1\\ansi \\{{\\b Lines.It\\'65m}\\}!}"),
              QByteArray("{\\rtf1\\ansi bolt{\\b }!}"));
    // Both codes are kept after the value. Of the two blanks before "x", the first ends \b0 and
    // the second is template text.
    EXPECT_EQ(Render("{\\rtf1\\ansi \\{\\b Lines.Item\\b0 \\} x}"),
              QByteArray("{\\rtf1\\ansi bolt\\b \\b0  x}"));
}

TEST_F(TagGlueTest, ValuesAreEscapedForRtfAndHtmlAndCopiedIntoText)
{
    // Edits the first row, where MakeTable left the cursor. The value mixes characters special to
    // HTML with those special to RTF.
    lines->Edit();
    lines->FieldByName(QStringLiteral("Item"))->SetAsString(QStringLiteral("<b>{x}\\"));
    lines->Post();
    lines->First();
    // The template's RTF header selects the escaping: braces and backslash get a backslash, angle
    // brackets stay.
    EXPECT_EQ(Render("{\\rtf1\\ansi \\{Lines.Item\\}}"),
              QByteArray("{\\rtf1\\ansi <b>\\{x\\}\\\\}"));
    // Without the header the same value is copied unchanged.
    EXPECT_EQ(Render("v=\\{Lines.Item\\}"), QByteArray("v=<b>{x}\\"));
    glue.SetHtmlValues(true);
    EXPECT_EQ(Render("<p>\\{Lines.Item\\}</p>"), QByteArray("<p>&lt;b&gt;{x}\\</p>"));
    EXPECT_EQ(TTagGlue::EscapeRtf(QStringLiteral("a\tb\u00e9")), QStringLiteral("a\\'09b\\u233?"));
}

TEST_F(TagGlueTest, NamesAndEventsGiveTheValues)
{
    // Returning true means the handler supplied the value. "version" gives 2.0 although this
    // handler declines it.
    glue.OnUnknownTag = [](const QString &tag, QString &value) {
        if (tag != QLatin1String("Lookup")) return false;
        value = QStringLiteral("found");
        return true;
    };
    // Declining with false leaves the field's own text, so Item still prints "bolt" while Qty
    // prints "many" instead of 1.
    glue.OnFieldText = [](TField *field, QString &text) {
        if (field->FieldName() != QLatin1String("Qty")) return false;
        text = QStringLiteral("many");
        return true;
    };
    TClientTable *extra = lines.get();
    // "CurrentTable" is not a name in the data set list; the handler maps it to Lines, whose
    // current record then supplies the field.
    glue.OnFindDataSet = [extra](const QString &name) {
        return name == QLatin1String("CurrentTable") ? extra : nullptr;
    };
    EXPECT_EQ(Render("\\{version\\} \\{Lookup\\} \\{Lines.Qty\\} \\{CurrentTable.Item\\}"),
              QByteArray("2.0 found many bolt"));
}

TEST_F(TagGlueTest, EveryTemplateErrorHasItsText)
{
    struct Case {
        const char *Template;
        const char *Error;
    };
    // The cases share one glue, so a failed render must not disturb the next. A tag of blanks
    // counts as empty, two openings with one end lack an end, and count and sum without a block
    // before them report different texts.
    const Case cases[] = {
        {"a \\{Lines.Item b", "Closing \"}\" missing."},
        {"a \\{  \\} b", "Tag cannot be empty"},
        {"\\{end\\}", "\"for\" - tag missing."},
        {"\\{for Lines\\}\\{for Lines\\}\\{end\\}", "\"end\" - tag missing."},
        {"\\{for Nowhere\\}\\{end\\}", "Unknown dataset \"Nowhere\"."},
        {"\\{for Lines.Nope\\}\\{end\\}", "Unknown dataset field \"Lines.Nope\"."},
        {"\\{Nowhere.Item\\}", "Unknown dataset \"Nowhere\"."},
        {"\\{Lines.Nope\\}", "Unknown tag \"Lines.Nope\"."},
        {"\\{whatever\\}", "Unknown tag \"whatever\"."},
        {"\\{count(Lines.*)\\}",
         "Any cycle for dataset \"Lines\" is needed to evaluate aggregate \"count(Lines.*)\"."},
        {"\\{sum(Lines.Qty)\\}", "Can't evaluate aggregate field tag \"sum(Lines.Qty)\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorOf(c.Template), QString::fromUtf8(c.Error)) << c.Template;
}

TEST(TagGlueFileTest, ABinaryTemplateIsRefusedBeforeAnyOutput)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("letter.doc"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A readable tag follows the compound header, so the refusal has to come from the leading
    // bytes and not from a lack of tags.
    file.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray("\\{Lines.Item\\}"));
    file.close();
    const QString output = dir.filePath(QStringLiteral("out.doc"));
    TTagGlue glue;
    try {
        glue.RenderFile(source, output);
        FAIL() << "a compound binary template was filled";
    } catch (const TReportError &e) {
        // The message must name the template so that a user can tell which file was refused.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("letter.doc"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(output));
}

TEST(TagGlueFileTest, APictureBecomesAMetafileOfOneStretchedBitmap)
{
    // Width and height differ so that swapped sizes show up, and one corner pixel has its own
    // colour to reveal row and channel order.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixel(0, 0, qRgb(200, 100, 50));
    const QByteArray wmf = ImageToWmf(image);
    // Both readers take byte offsets into the metafile, while the sizes stored in it count 16-bit
    // words.
    auto u16 = [&wmf](int at) { return qFromLittleEndian<quint16>(wmf.constData() + at); };
    auto u32 = [&wmf](int at) { return qFromLittleEndian<quint32>(wmf.constData() + at); };
    ASSERT_GE(wmf.size(), 18 + 28 + 40);
    EXPECT_EQ(u16(0), 1);
    EXPECT_EQ(u16(2), 9);
    EXPECT_EQ(u32(6) * 2, quint32(wmf.size())); // the size counts words
    const quint32 record = u32(18);
    EXPECT_EQ(u16(22), 0x0F43); // stretch-DIB
    EXPECT_EQ(u32(24), 0x00CC0020u);
    EXPECT_EQ(u16(30), 2); // source height, then width
    EXPECT_EQ(u16(32), 3);
    // The bitmap header starts after the 18-byte file header and the 28 bytes of the record before
    // its bitmap, at byte 46.
    const int dib = 18 + 28;
    EXPECT_EQ(u32(dib), 40u);
    EXPECT_EQ(u32(dib + 4), 3u);
    EXPECT_EQ(u32(dib + 8), 2u);
    EXPECT_EQ(u16(dib + 14), 24);
    // The top-left pixel is the first of the last row, blue first.
    const int stride = 12;
    // Three pixels of 3 bytes make 9, padded to 12 per row. Rows run bottom to top, so the top row
    // starts 12 bytes into the pixels; its first pixel holds 50, 100, 200 for blue, green, red.
    EXPECT_EQ(uchar(wmf[dib + 40 + stride]), 50);
    EXPECT_EQ(uchar(wmf[dib + 40 + stride + 2]), 200);
    // Then only the end record.
    EXPECT_EQ(18 + record * 2 + 6, quint32(wmf.size()));
    // The closing record is 3 words long, the 6 bytes added in the size check above, and its
    // function number is 0.
    EXPECT_EQ(u32(18 + record * 2), 3u);
    EXPECT_EQ(u16(18 + record * 2 + 4), 0);
}

TEST(TagGlueFileTest, APictureFieldGoesIntoTheRtfAsAGroupTheConverterReads)
{
    TDocumentsScope scope;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // The picture goes into the table as the bytes of a BMP file, so the image has to be saved to
    // the buffer before the row is built.
    auto table = MakeTable(QStringLiteral("Goods"),
                           {{QStringLiteral("Name"), ftString}, {QStringLiteral("Pic"), ftGraphic}},
                           {{QStringLiteral("Lamp"), bmp}});
    const QString source = scope.Path(QStringLiteral("goods.rtf"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Before \\{Goods.Name\\} "
               "\\{Goods.Pic\\} after\\par}");
    file.close();
    TTagGlue glue;
    glue.DataSets() << table.get();
    const QString output = scope.Path(QStringLiteral("out.rtf"));
    glue.RenderFile(source, output);
    QFile result(output);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray rtf = result.readAll();
    // The expected text stops at the goal width's name, so the goal sizes are not compared.
    const QByteArray head = "{\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0"
                            "\\piccropb0\\picw1059\\pich529\\picwgoal";
    ASSERT_TRUE(rtf.contains(head)) << rtf.left(300).toStdString();
    const QByteArray wmf = ImageToWmf(image);
    // \bin states how many raw bytes follow, since those may include braces or backslashes. The
    // group's closing brace must come right after the last of them.
    EXPECT_TRUE(rtf.contains("\\wmetafile8 \\bin" + QByteArray::number(wmf.size()) + wmf + "}"));
    const QString text = ConvertOfficeFile(output, QStringLiteral("txt"), scope.Path("conv"));
    QFile converted(text);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    const QString plain = QString::fromUtf8(converted.readAll());
    EXPECT_TRUE(plain.contains(QStringLiteral("Before Lamp"))) << plain.toStdString();
    // Text behind the picture proves that the converter found the end of the binary data; a wrong
    // byte count would swallow it or spill picture bytes into it.
    EXPECT_TRUE(plain.contains(QStringLiteral("after"))) << plain.toStdString();
}

} // namespace
