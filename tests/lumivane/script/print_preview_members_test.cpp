// The script object "printer": drawing a document on a print preview, its canvas as a handle,
// string lists only for "writestrings", and unknown members.

#include "script_test_util.h"

#include "lumivane/controls/print_preview.h"
#include "lumivane/script/script_object.h"
#include "lumivane/script_gui/print_preview_members.h"

#include <QPainter>

namespace {

// Lets scripts draw on a TPrintPreview through the object "printer" and checks both what the
// scripts return and the state of the preview. SetUp points the program-wide PrintPreview hook at
// the fixture's own object, and TearDown puts the former one back. Scripts share one TGlue, and
// drawing has to stand between begindoc and enddoc, since there is no canvas outside a document.
class PrinterMembersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = ScriptEnvironment().PrintPreview;
        // The hook captures this fixture, so it must not stay installed after the test.
        ScriptEnvironment().PrintPreview = [this] { return &object; };
    }
    void TearDown() override { ScriptEnvironment().PrintPreview = saved; }
    QString Run(const char *text) { return RunText(QString::fromUtf8(text), &glue); }
    int LineHeight() const { return preview.Canvas()->fontMetrics().height(); }

    std::function<TScriptObject *()> saved;
    TPrintPreview preview;
    // Declared after the preview it points to, and therefore destroyed before it.
    TScriptPrintPreview object{&preview};
    TGlue glue;
};

} // namespace

TEST_F(PrinterMembersTest, AScriptDrawsADocument)
{
    EXPECT_EQ(Run("printer.begindoc"), QStringLiteral("null"));
    ASSERT_EQ(preview.State(), TPreviewState::Recording);
    // The height comes from the canvas, so it can be read only after begindoc.
    const int h = LineHeight();
    struct Case {
        const char *script;
        QString outcome;
    };
    // The drawing calls return the y they end at: two lines of text from 1000 give 1000 + 2 * h,
    // three strings from 2000 give 2000 + 3 * h. NewPage accounts for the second page counted
    // below.
    const Case cases[] = {
        {"printer.writetext(100, 1000, 'a' + crlf + 'b')", QString::number(1000 + 2 * h)},
        {"strings.add('x'); strings.add('y'); strings.add('z'); "
         "printer.writestrings(100, 2000, strings)",
         QString::number(2000 + 3 * h)},
        {"printer.line(1, 2, 3, 4)", QStringLiteral("4")},
        {"printer.moveto(5, 6)", QStringLiteral("6")},
        {"printer.lineto(7, 8)", QStringLiteral("8")},
        {"printer.rectangle(10, 20, 300, 400)", QStringLiteral("400")},
        {"printer.NewPage", QStringLiteral("null")},
        {"printer.enddoc", QStringLiteral("null")},
    };
    for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.outcome) << c.script;
    EXPECT_EQ(preview.State(), TPreviewState::Ready);
    EXPECT_EQ(preview.TotalPages(), 2);
}

TEST_F(PrinterMembersTest, TheCanvasIsAHandleThatGoesWithItsPage)
{
    Run("printer.canvas");
    EXPECT_EQ(glue.Outcome().AsHandle(), 0); // no document, no canvas
    Run("printer.begindoc");
    Run("printer.canvas");
    const std::int32_t first = glue.Outcome().AsHandle();
    ASSERT_NE(first, 0);
    TScriptObject *canvas = ScriptHandles::Find(first);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->ClassName(), QStringLiteral("TCanvas"));
    // The handle is a table entry, not the painter's address.
    EXPECT_NE(quintptr(first), quintptr(preview.Canvas()));
    // Asking again on the same page must give the same handle, not a new table entry for each
    // call.
    Run("printer.canvas");
    EXPECT_EQ(glue.Outcome().AsHandle(), first);
    // A new page brings a new canvas. The old handle is withdrawn, so a script that kept it finds
    // nothing instead of a canvas that is gone.
    Run("printer.newpage; printer.canvas");
    const std::int32_t second = glue.Outcome().AsHandle();
    EXPECT_NE(second, first);
    EXPECT_EQ(ScriptHandles::Find(first), nullptr);
    Run("printer.enddoc");
}

TEST_F(PrinterMembersTest, WriteStringsTakesOnlyAStringList)
{
    Run("printer.begindoc");
    for (const char *script :
         {"printer.writestrings(0, 0, printer)", "printer.writestrings(0, 0, nil)",
          "printer.writestrings(0, 0, 123456)", "printer.writestrings(0, 0)"}) {
        SCOPED_TRACE(script);
        EXPECT_TRUE(Run(script).startsWith(QStringLiteral("error: "))) << Run(script).toStdString();
    }
    // The failed calls leave the document open and add no page, so it still ends normally with
    // one.
    Run("printer.enddoc");
    EXPECT_EQ(preview.TotalPages(), 1);
}

TEST_F(PrinterMembersTest, AnUnknownMemberIsUnassigned)
{
    EXPECT_EQ(Run("printer.nosuchthing"), QStringLiteral("<N/A>"));
    // The text alone could also come from a string, so the value itself is checked for being
    // empty.
    EXPECT_TRUE(glue.Outcome().IsEmpty());
    EXPECT_EQ(Run("printer.classname"), QStringLiteral("TPrintPreview"));
}

TEST(PrinterObject, TheProgramsPrinterIsTheHiddenDirectPrintPreview)
{
    const auto saved = ScriptEnvironment().PrintPreview;
    InstallPrintPreviewScript();
    TScriptObject *object = ScriptEnvironment().PrintPreview();
    auto *printer = dynamic_cast<TScriptPrintPreview *>(object);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->Preview(), GetPrintPreview());
    EXPECT_TRUE(GetPrintPreview()->DirectPrint());
    EXPECT_EQ(ScriptEnvironment().PrintPreview(), object); // one object for the program
    // The number is taken beforehand, because the object goes with its preview and can no longer
    // be asked.
    const std::int32_t handle = object->Handle();
    FreePrintPreview();
    EXPECT_EQ(ScriptHandles::Find(handle), nullptr); // gone with its preview
    ScriptEnvironment().PrintPreview = saved;
}
