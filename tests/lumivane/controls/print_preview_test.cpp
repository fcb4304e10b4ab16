// The document side of the print preview: units and their rounding, the paper table, page
// size bookkeeping, the recording states, printing a range, writing lines and printer forms.

#include "lumivane/controls/print_preview.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/graphics/graphics.h"
#include "tests/pdf_printer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The two lists run side by side: texts[i] was drawn with its baseline at baselines[i], in drawing
// order.
struct TPageTexts {
    QStringList texts;
    QList<int> baselines;
};

/// Collects the texts a picture draws and their baselines.
class TTextEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating any of them, so text arrives as text
    // items and not as outlines.
    TTextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // The painter's state, transform included, is ignored. Baselines therefore stay in the units
    // the page was recorded in.
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    // The point given is the left end of the baseline, not the top of the line, so it lies one
    // ascent below the y a caller wrote at.
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        found.texts << item.text();
        found.baselines << int(std::lround(at.y()));
    }
    Type type() const override { return QPaintEngine::User; }

    TPageTexts found;
};

class TTextProbe : public QPaintDevice {
public:
    // paintEngine() is const but painting fills the engine, so the engine is mutable.
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable TTextEngine engine;

protected:
    // The device has to answer for its size and resolution before a painter can work on it. 1 <<
    // 20 is far above the 29700 units of an A4 page.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 1 << 20;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // This ratio is asked for multiplied by the fixed scale, so a ratio of 1 is the
                // scale itself; a plain 1 would be read as nearly zero.
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 1000;
        }
    }
};

/// The texts of a page with their baselines.
TPageTexts Texts(TPrintPreview &preview, int pageNo)
{
    // Plays a stored page into the probe. A page number that does not exist gives empty lists, so
    // callers check the sizes before they index.
    TTextProbe probe;
    const QPicture *page = preview.GetPage(pageNo);
    if (!page) return {};
    QPainter painter(&probe);
    painter.drawPicture(0, 0, *page);
    painter.end();
    return probe.engine.found;
}

// The PDF files go into a directory that is removed with the test.
class PrintPreviewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Pdf(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST(PreviewUnits, ConversionsAndRounding)
{
    struct Case {
        int value;
        TUnits from, to;
        int expected;
    };
    // Between two units of the same system the fraction is dropped: 259 hundredths of a millimetre
    // are 25 tenths, and 39 twips are 39 / 20 = 1 point. Conversions through the inch are rounded:
    // 2970 * 72 / 254 = 841.9 gives 842 points, and 2 tenths of a millimetre are 2 * 96 / 254 =
    // 0.76, so 1 pixel, while 1 tenth is 0.38, so none.
    const Case cases[] = {
        {25, mmLoMetric, mmHiMetric, 250},
        {259, mmHiMetric, mmLoMetric, 25},
        {-259, mmHiMetric, mmLoMetric, -25},
        {100, mmLoEnglish, mmHiEnglish, 1000},
        {1009, mmHiEnglish, mmLoEnglish, 100},
        {39, mmTWIPS, mmPoints, 1},
        {3, mmPoints, mmTWIPS, 60},
        {1000, mmHiEnglish, mmLoMetric, 254},
        {2100, mmLoMetric, mmPoints, 595},
        {2970, mmLoMetric, mmPoints, 842},
        {127, mmLoMetric, mmPixel, 48},
        {96, mmPixel, mmLoMetric, 254},
        {1, mmLoMetric, mmPixel, 0},
        {2, mmLoMetric, mmPixel, 1},
        {-2, mmLoMetric, mmPixel, -1},
        {1440, mmTWIPS, mmHiMetric, 2540},
        {777, mmPoints, mmPoints, 777},
        {21000, mmHiMetric, mmPixel, 794},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << int(c.from) << "->" << int(c.to));
        // The last argument is the pixels per inch: 96 pixels are one inch, or 254 tenths of a
        // millimetre.
        EXPECT_EQ(ConvertUnits(c.value, c.from, c.to, 96), c.expected);
    }
    // Halves round away from zero.
    EXPECT_EQ(MulDiv(1, 1, 2), 1);
    EXPECT_EQ(MulDiv(-1, 1, 2), -1);
    EXPECT_EQ(MulDiv(5, 1, 4), 1);
    EXPECT_EQ(MulDiv(7, 1, 4), 2);
    // The sign of the divisor counts too: 3 / -2 = -1.5 goes away from zero to -2.
    EXPECT_EQ(MulDiv(3, 1, -2), -2);
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000); // the product needs 64 bits
    // A divisor of zero gives 0 and does not trap.
    EXPECT_EQ(MulDiv(5, 1, 0), 0);
}

TEST(PreviewPaper, TableRowsAndIdentifiers)
{
    EXPECT_EQ(PaperSizeInfo(pA4).Id, 9);
    EXPECT_EQ(PaperSizeInfo(pA4).Width, 2100);
    EXPECT_EQ(PaperSizeInfo(pLetterSmall).Id, 1);
    EXPECT_EQ(PaperSizeInfo(pEnvInvite).Id, 47);
    EXPECT_EQ(PaperSizeInfo(pLetterExtra).Id, 50); // 48 and 49 do not occur
    EXPECT_EQ(PaperSizeInfo(TabloidExtra).Width, 11690);
    EXPECT_EQ(PaperSizeInfo(pA3ExtraTransverse).Id, 68);
    EXPECT_EQ(PaperSizeInfo(pCustom).Id, 256);
    EXPECT_EQ(kPaperTypeCount, 67);

    TPrintPreview preview;
    struct Case {
        int id;
        TPaperType expected;
    };
    // All cases run on one preview. 48 comes right after pA4, so pCustom shows that an unknown
    // identifier replaces the type and does not leave the old one standing.
    for (const Case &c : {Case{2, pCustom}, Case{1, pLetter}, Case{9, pA4}, Case{48, pCustom},
                          Case{68, pA3ExtraTransverse}, Case{11, pA5}}) {
        SCOPED_TRACE(c.id);
        preview.SetPaperTypeById(c.id);
        EXPECT_EQ(preview.PaperType(), c.expected);
    }
}

TEST(PreviewPaper, PageSizeBookkeeping)
{
    TPrintPreview preview;
    EXPECT_EQ(preview.Units(), mmHiMetric);
    EXPECT_EQ(preview.PaperType(), pA4);
    EXPECT_EQ(QSize(preview.PaperWidth(), preview.PaperHeight()), QSize(21000, 29700));

    // Sizes are held to 1..32767.
    preview.SetPaperWidth(0);
    EXPECT_EQ(preview.PaperWidth(), 1);
    // No row of the table is 1 wide, so the type follows the size and becomes pCustom.
    EXPECT_EQ(preview.PaperType(), pCustom);
    preview.SetPaperWidth(40000);
    EXPECT_EQ(preview.PaperWidth(), 32767);
    preview.SetPaperHeight(-5);
    EXPECT_EQ(preview.PaperHeight(), 1);

    // A4's size typed by hand is A4 again, upright and lying.
    preview.SetPageSize(21000, 29700);
    EXPECT_EQ(preview.PaperType(), pA4);
    preview.SetPaperType(pLetter);
    EXPECT_EQ(QSize(preview.PaperWidth(), preview.PaperHeight()), QSize(21590, 27940));
    preview.SetOrientation(poLandscape);
    // Turning the sheet swaps width and height and leaves the paper type alone.
    EXPECT_EQ(QSize(preview.PaperWidth(), preview.PaperHeight()), QSize(27940, 21590));
    // Given lying, as the preview now stands; the match with the table takes the orientation into
    // account.
    preview.SetPageSize(29700, 21000);
    EXPECT_EQ(preview.PaperType(), pA4);

    // Landscape, then tenths of millimetres.
    preview.SetUnits(mmLoMetric);
    EXPECT_EQ(QSize(preview.PaperWidth(), preview.PaperHeight()), QSize(2970, 2100));
    EXPECT_EQ(preview.PaperType(), pA4);
    // A custom size is converted, not taken from the table.
    preview.SetPageSize(1000, 500);
    EXPECT_EQ(preview.PaperType(), pCustom);
    preview.SetUnits(mmHiMetric);
    // 1000 by 500 tenths of a millimetre are 10000 by 5000 hundredths.
    EXPECT_EQ(QSize(preview.PaperWidth(), preview.PaperHeight()), QSize(10000, 5000));
    // Pixel sizes depend on the screen's resolution, so the expected values are worked out from it
    // and not written down.
    const int ppi = ScreenPixelsPerInch();
    EXPECT_EQ(preview.PagePixelWidth(), ConvertUnits(10000, mmHiMetric, mmPixel, ppi));
    EXPECT_EQ(preview.PagePixelHeight(), ConvertUnits(5000, mmHiMetric, mmPixel, ppi));
}

TEST(PreviewDocument, RecordingStates)
{
    TPrintPreview preview;
    QStringList events;
    preview.OnBeginDoc = [&] { events << QStringLiteral("begin"); };
    preview.OnNewPage = [&] { events << QStringLiteral("new"); };
    preview.OnEndPage = [&] { events << QStringLiteral("endpage"); };
    preview.OnEndDoc = [&] { events << QStringLiteral("end"); };
    EXPECT_EQ(preview.Canvas(), nullptr);
    preview.NewPage(); // outside a document: nothing
    preview.EndDoc();
    EXPECT_TRUE(events.isEmpty());

    // Set before BeginDoc() to show that BeginDoc() puts it back to 0. A header position has to be
    // set after the document is open.
    preview.SetHeaderPos(7);
    preview.BeginDoc();
    EXPECT_EQ(preview.State(), TPreviewState::Recording);
    EXPECT_NE(preview.Canvas(), nullptr);
    EXPECT_EQ(preview.HeaderPos(), 0);
    EXPECT_EQ(preview.TotalPages(), 0); // the first page is open, not stored
    // Paper changes and a second BeginDoc wait for Ready.
    preview.SetPaperType(pA5);
    preview.SetOrientation(poLandscape);
    preview.SetPageSize(100, 100);
    EXPECT_EQ(preview.PaperType(), pA4);
    EXPECT_EQ(preview.Orientation(), poPortrait);
    // Ignored while recording: the event list below holds a single "begin", and page 1 stays open.
    preview.BeginDoc();
    preview.NewPage();
    EXPECT_EQ(preview.TotalPages(), 1);
    preview.EndDoc();
    EXPECT_EQ(preview.State(), TPreviewState::Ready);
    EXPECT_EQ(preview.TotalPages(), 2);
    EXPECT_EQ(preview.Canvas(), nullptr);
    // BeginDoc() gives "begin" and "new", NewPage() closes one page and opens the next, and
    // EndDoc() closes the last page before it reports "end".
    EXPECT_EQ(events.join(QLatin1Char(',')), QStringLiteral("begin,new,endpage,new,endpage,end"));

    // A new document starts from no pages.
    preview.BeginDoc();
    preview.EndDoc();
    EXPECT_EQ(preview.TotalPages(), 1);
    // Pages are counted from 1, so 0 is as much out of range as 2, and both give a null pointer.
    EXPECT_EQ(preview.GetPage(0), nullptr);
    EXPECT_EQ(preview.GetPage(2), nullptr);
    EXPECT_NE(preview.GetPage(1), nullptr);
}

TEST_F(PrintPreviewTest, DirectPrintingSendsEachPageToThePrinter)
{
    TPdfPrinterScope pdf(Pdf(QStringLiteral("direct.pdf")));
    TPrintPreview preview;
    // Chosen before BeginDoc(), which decides there between recording and printing.
    preview.SetDirectPrint(true);
    preview.BeginDoc();
    EXPECT_EQ(preview.State(), TPreviewState::Printing);
    EXPECT_TRUE(preview.PrinterActive());
    for (int page = 1; page <= 3; ++page) {
        preview.WriteText(1000, 1000, QStringLiteral("direct page %1").arg(page));
        // No new page after the last text, or EndDoc() would send an empty fourth sheet.
        if (page < 3) preview.NewPage();
    }
    // Page 3 is still open, and a page counts only once it is closed.
    EXPECT_EQ(preview.TotalPages(), 2); // pages sent so far
    preview.EndDoc();
    EXPECT_EQ(preview.State(), TPreviewState::Ready);
    EXPECT_FALSE(preview.PrinterActive());
    // The number of printed pages survives the end of the document, while TotalPages() goes back
    // to the stored pages, of which there are none.
    EXPECT_EQ(preview.PrintedPages(), 3);
    EXPECT_EQ(preview.TotalPages(), 0); // nothing recorded
    EXPECT_EQ(pdf.Pages(), 3);
}

TEST_F(PrintPreviewTest, PrintingARangeHoldsItToThePagesAndFiresAroundIt)
{
    TPdfPrinterScope pdf(Pdf(QStringLiteral("range.pdf")));
    TPrintPreview preview;
    preview.BeginDoc();
    // The first page comes from BeginDoc(), so two calls make three pages.
    preview.NewPage();
    preview.NewPage();
    preview.EndDoc();
    ASSERT_EQ(preview.TotalPages(), 3);

    QStringList events;
    QList<TPreviewState> states;
    preview.BeforePrint = [&] {
        events << QStringLiteral("before");
        states << preview.State();
    };
    preview.AfterPrint = [&] { events << QStringLiteral("after"); };
    preview.OnProgress = [&](int page, int progress, bool &) {
        events << QStringLiteral("%1:%2").arg(page).arg(progress);
    };
    // The first page lies after the last, so the range is empty: no event fires and the printer is
    // not started.
    preview.PrintPages(3, 2);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(pdf.Pages(), -1); // nothing written

    // 0 is raised to 1 and 99 cut to 3. Progress is reported before and after each page as a
    // rounded share of the run: page 2 starts at 100 / 3 = 33 and ends at 200 / 3 = 67.
    preview.PrintPages(0, 99);
    EXPECT_EQ(events.join(QLatin1Char(',')),
              QStringLiteral("before,1:0,1:33,2:33,2:67,3:67,3:100,after"));
    // The state is already Printing when BeforePrint runs.
    EXPECT_EQ(states, QList<TPreviewState>{TPreviewState::Printing});
    EXPECT_EQ(preview.State(), TPreviewState::Ready);
    EXPECT_FALSE(preview.Aborted());
    EXPECT_EQ(pdf.Pages(), 3);
}

TEST_F(PrintPreviewTest, AProgressHandlerAbortsTheRun)
{
    TPdfPrinterScope pdf(Pdf(QStringLiteral("abort.pdf")));
    TPrintPreview preview;
    preview.BeginDoc();
    preview.NewPage();
    preview.NewPage();
    preview.EndDoc();
    int aborts = 0;
    int after = 0;
    QList<int> pages;
    preview.OnAbort = [&] { ++aborts; };
    preview.AfterPrint = [&] { ++after; };
    preview.OnProgress = [&](int page, int, bool &abortIt) {
        pages << page;
        // The flag is raised in the first call for page 2, before that page is done. Page 1 has
        // reported twice by then, so the list is 1, 1, 2, and page 3 is never reached.
        if (page == 2) abortIt = true;
    };
    preview.Print();
    EXPECT_TRUE(preview.Aborted());
    EXPECT_EQ(aborts, 1);
    // AfterPrint also fires for an aborted run, so it can undo what BeforePrint set up.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(pages, (QList<int>{1, 1, 2}));
    EXPECT_EQ(preview.State(), TPreviewState::Ready);
}

TEST(PreviewDocument, WriteStringsExpandsTabsAndBreaksAboveTheFooter)
{
    TPrintPreview preview;
    preview.BeginDoc();
    const int lineHeight = preview.Canvas()->fontMetrics().height();
    ASSERT_GT(lineHeight, 100); // 8 points in hundredths of millimetres
    // The lowest y at which a line may still start: two line heights are kept free at the foot of
    // the page.
    const int bottom = 29700 - 2 * lineHeight;
    // The first line counts as well, hence the + 1. With a line height of 340 the limit is 29020,
    // and 28020 / 340 = 82 further lines fit below the first, 83 in all. The last starts at 28880;
    // the next would start at 29220.
    const int perPage = (bottom - 1000) / lineHeight + 1;
    QStringList lines;
    for (int i = 0; i < perPage + 3; ++i) lines << QStringLiteral("line\t%1").arg(i);
    const int y = preview.WriteStrings(500, 1000, lines);
    // Three lines are left for page 2. They start again at 1000, and the result is the y just
    // below the last one.
    EXPECT_EQ(y, 1000 + 3 * lineHeight);
    preview.EndDoc();
    ASSERT_EQ(preview.TotalPages(), 2);

    const TPageTexts first = Texts(preview, 1);
    ASSERT_EQ(first.texts.size(), perPage);
    // The tab becomes a fixed run of spaces and does not depend on the column it stands in.
    EXPECT_EQ(first.texts[0], QStringLiteral("line        0"));
    // The distance from the y asked for to the baseline. It is measured on page 1 and used to
    // check where page 2 begins.
    const int ascent = first.baselines[0] - 1000;
    EXPECT_EQ(first.baselines[1] - first.baselines[0], lineHeight);
    const TPageTexts second = Texts(preview, 2);
    ASSERT_EQ(second.texts.size(), 3);
    EXPECT_EQ(second.texts[0], QStringLiteral("line        %1").arg(perPage));
    EXPECT_EQ(second.baselines[0], 1000 + ascent); // the starting y of the call

    // The footer reserve moves the break up.
    TPrintPreview withFooter;
    withFooter.BeginDoc();
    withFooter.SetFooterPos(10000);
    // These lines just fill one page without a reserve, so any footer must push some of them onto
    // a second page. At a line height of 340 only 18020 / 340 + 1 = 54 of the 83 stay.
    withFooter.WriteStrings(500, 1000, lines.mid(0, perPage));
    withFooter.EndDoc();
    EXPECT_EQ(withFooter.TotalPages(), 2);
    EXPECT_EQ(Texts(withFooter, 1).texts.size(), (bottom - 10000 - 1000) / lineHeight + 1);
}

TEST(PreviewDocument, AStartBelowTheReserveGoesOnAtTheHeader)
{
    TPrintPreview preview;
    preview.BeginDoc();
    const int lineHeight = preview.Canvas()->fontMetrics().height();
    // Puts a line at a known y on page 1, from which the ascent is measured below.
    preview.WriteStrings(500, 1000, {QStringLiteral("control")});
    preview.SetHeaderPos(2000);
    // 29650 is already too low for any line, so going on at the call's own y would never find
    // room. The text moves to a new page and starts at the header position of 2000 instead.
    const int y = preview.WriteStrings(
        500, 29650, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(y, 2000 + 3 * lineHeight);
    preview.EndDoc();
    ASSERT_EQ(preview.TotalPages(), 2);
    const int ascent = Texts(preview, 1).baselines[0] - 1000;
    const TPageTexts second = Texts(preview, 2);
    EXPECT_EQ(second.texts, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(second.baselines, (QList<int>{2000 + ascent, 2000 + ascent + lineHeight,
                                            2000 + ascent + 2 * lineHeight}));
}

TEST(PreviewDocument, WriteTextSplitsAtLineBreaksAndDrawingReturnsY)
{
    TPrintPreview preview;
    EXPECT_EQ(preview.WriteText(0, 123, QStringLiteral("x")), 123); // no canvas: nothing
    preview.BeginDoc();
    const int lineHeight = preview.Canvas()->fontMetrics().height();
    // "\r\n" counts as one break, so there are three lines and no empty one among them.
    EXPECT_EQ(preview.WriteText(0, 100, QStringLiteral("a\r\nb\nc")), 100 + 3 * lineHeight);
    // The drawing calls return the y where they end, so a caller can go on below: the end of a
    // line, the bottom of a rectangle.
    EXPECT_EQ(preview.Line(1, 2, 3, 4), 4);
    EXPECT_EQ(preview.MoveTo(5, 6), 6);
    EXPECT_EQ(preview.LineTo(7, 8), 8);
    EXPECT_EQ(preview.Rectangle(1, 2, 300, 400), 400);
    preview.EndDoc();
    EXPECT_EQ(Texts(preview, 1).texts, (QStringList{"a", "b", "c"}));
}

TEST_F(PrintPreviewTest, AutomaticFormsAreNamedBySizeAndRemovedWithReport)
{
    // Forms belong to a printer; without one GetFormName() gives an empty name.
    TPdfPrinterScope pdf(Pdf(QStringLiteral("forms.pdf")));
    struct Case {
        TPaperType paper;
        TPrinterOrientation orientation;
        const char *name;
    };
    // The name comes from the upright size, so a lying A4 shares its form with the standing one.
    // Millimetres are cut, not rounded: Letter's 21590 by 27940 hundredths give 215 and 279.
    const Case cases[] = {{pA4, poPortrait, "210mm x 297mm"},
                          {pA4, poLandscape, "210mm x 297mm"},
                          {pLetter, poPortrait, "215mm x 279mm"},
                          {pA5, poPortrait, "148mm x 210mm"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPrintPreview preview;
        QStringList reports;
        preview.OnAutoCustomForm = [&](const QString &name, TFormOperation op) {
            reports << (op == TFormOperation::Insert ? "+" : "-") + name;
        };
        preview.SetPaperType(c.paper);
        preview.SetOrientation(c.orientation);
        // Asking for the name is what makes the form when the printer has none of that size.
        // AutoFormName() then remembers that this preview made it.
        EXPECT_EQ(preview.GetFormName(), QString::fromUtf8(c.name));
        EXPECT_EQ(preview.AutoFormName(), QString::fromUtf8(c.name));
        EXPECT_TRUE(preview.PrinterFormNames().contains(QString::fromUtf8(c.name)));
        // Another preview of that size finds the form and makes none.
        {
            // This preview only found the form, so its end must leave the form in place; the
            // deletion below still succeeds.
            TPrintPreview other;
            other.SetPaperType(c.paper);
            EXPECT_EQ(other.GetFormName(), QString::fromUtf8(c.name));
            EXPECT_TRUE(other.AutoFormName().isEmpty());
        }
        // Names are matched without regard to case, and deleting the form also clears both names
        // the preview held.
        EXPECT_TRUE(preview.DeletePrinterForm(QString::fromUtf8(c.name).toUpper()));
        EXPECT_TRUE(preview.FormName().isEmpty());
        EXPECT_TRUE(preview.AutoFormName().isEmpty());
        // The removal reports the name as the caller gave it.
        EXPECT_EQ(reports,
                  (QStringList{QStringLiteral("+") + c.name,
                               QStringLiteral("-") + QString::fromUtf8(c.name).toUpper()}));
        EXPECT_FALSE(preview.PrinterFormNames().contains(QString::fromUtf8(c.name)));
        // It is gone, so a second deletion finds nothing and says so.
        EXPECT_FALSE(preview.DeletePrinterForm(QString::fromUtf8(c.name)));
    }
}

TEST_F(PrintPreviewTest, AFormMadeByAPreviewGoesWithItSilently)
{
    TPdfPrinterScope pdf(Pdf(QStringLiteral("forms2.pdf")));
    int reports = 0;
    {
        TPrintPreview preview;
        preview.OnAutoCustomForm = [&](const QString &, TFormOperation) { ++reports; };
        preview.SetPageSize(12345, 6789);
        // 6789 hundredths are 67.89 mm, cut to 67.
        EXPECT_EQ(preview.GetFormName(), QStringLiteral("123mm x 67mm"));
        EXPECT_TRUE(preview.AddPrinterForm(QStringLiteral("Mine"), 1000, 1000));
        // Differs from "Mine" only in case and is refused as a duplicate.
        EXPECT_FALSE(preview.AddPrinterForm(QStringLiteral("mine"), 1000, 1000));
        // Changing the paper forgets the form name, not the form.
        preview.SetPaperType(pA3);
        EXPECT_TRUE(preview.FormName().isEmpty());
        EXPECT_EQ(preview.AutoFormName(), QStringLiteral("123mm x 67mm"));
    }
    // Only the making of the automatic form was reported. Neither the form added by hand nor the
    // removal at the preview's end called the handler.
    EXPECT_EQ(reports, 1);
    TPrintPreview later;
    EXPECT_FALSE(later.PrinterFormNames().contains(QStringLiteral("123mm x 67mm")));
    // A form added by name is not tied to its preview and is still there. Deleting it also keeps
    // it from staying behind after the test.
    EXPECT_TRUE(later.DeletePrinterForm(QStringLiteral("Mine")));
}

TEST_F(PrintPreviewTest, APreviewThatOutlivesThePrinterStillTakesItsFormAlong)
{
    // Held by pointer so that it can be destroyed after the printer scope below has closed.
    auto preview = std::make_unique<TPrintPreview>();
    {
        TPdfPrinterScope pdf(Pdf(QStringLiteral("forms3.pdf")));
        preview->SetPageSize(11111, 22222);
        EXPECT_EQ(preview->GetFormName(), QStringLiteral("111mm x 222mm"));
    }
    // No printer scope is open now, yet the form must still go.
    preview.reset();
    // A new scope is needed to look at the list of forms again.
    TPdfPrinterScope pdf(Pdf(QStringLiteral("forms4.pdf")));
    TPrintPreview later;
    EXPECT_FALSE(later.PrinterFormNames().contains(QStringLiteral("111mm x 222mm")));
}

TEST(PreviewPrinter, WithoutAnyPrinterNothingIsPrintedNorFormed)
{
    // The checks below hold only on a system without a printer, so elsewhere the test is skipped.
    if (TPrintPreview::PrinterInstalled()) GTEST_SKIP() << "this system has a printer";
    TPrintPreview preview;
    preview.BeginDoc();
    preview.EndDoc();
    int before = 0;
    preview.BeforePrint = [&] { ++before; };
    preview.Print();
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(preview.GetFormName().isEmpty());
    EXPECT_FALSE(preview.AddPrinterForm(QStringLiteral("x"), 10, 10));

    // Direct printing says there is no printer and opens no document.
    TPrompterDouble *prompts = TPrompterDouble::Install();
    TPrintPreview direct;
    direct.SetDirectPrint(true);
    direct.BeginDoc();
    // Exactly one message is shown, and the preview stays Ready without a canvas. Later writing
    // then returns its y unchanged and EndDoc() does nothing.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50016});
    EXPECT_EQ(direct.State(), TPreviewState::Ready);
    EXPECT_EQ(direct.Canvas(), nullptr);
    EXPECT_EQ(direct.WriteText(0, 10, QStringLiteral("lost")), 10);
    direct.EndDoc();
    EXPECT_EQ(direct.State(), TPreviewState::Ready);
    // The double is shared, so it is taken out again for the tests that follow. The checks above
    // are EXPECT and not ASSERT, so a failed one does not skip this line.
    TPrompterDouble::Uninstall();
}
