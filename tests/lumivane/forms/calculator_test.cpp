// The calculator: formatting, history, evaluation failures.
#include "lumivane/forms/calculator.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/fields/field_ext.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include "lumivane/controls/number_edits.h"
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A small evaluator standing in for the script hook: "a+b" and plain numbers; anything else
// fails.
Variant Evaluate(const QString &text)
{
    // "1+" splits into "1" and an empty part, which is no number, so an unfinished sum fails. An
    // empty text fails in the same way.
    const QStringList parts = text.split(QLatin1Char('+'));
    double sum = 0;
    for (const QString &part : parts) {
        bool ok = false;
        // The conversion uses the C locale, so the decimal separator is a point whatever the
        // system language is.
        const double v = part.trimmed().toDouble(&ok);
        // The exception is how the hook reports a failure. The dialog's Evaluate turns it into
        // false and the error text.
        if (!ok) throw std::runtime_error("syntax");
        sum += v;
    }
    return Variant(sum);
}

class CalculatorTest : public ::testing::Test {
protected:
    // The hook is a global that the dialog calls for its values. It is cleared after each test so
    // that no evaluator stays behind.
    void SetUp() override { RunScriptHook = Evaluate; }
    void TearDown() override { RunScriptHook = nullptr; }
};

} // namespace

TEST_F(CalculatorTest, PrecisionZeroAndTwelve)
{
    TCalcDlg dialog;
    dialog.Prec()->SetValue(0);
    dialog.Expression()->setEditText(QStringLiteral("1234.5+1"));
    ASSERT_TRUE(dialog.Evaluate());
    // The sum keeps its fraction even with no decimals shown. The precision changes the text in
    // the list, not the value.
    EXPECT_EQ(dialog.LastValue(), 1235.5);
    const QString none = dialog.ResultList()->currentText();
    EXPECT_FALSE(none.contains(QLatin1Char('.'))) << none.toStdString();
    // No new Evaluate follows, so changing the precision must itself rewrite the results already
    // listed.
    dialog.Prec()->SetValue(12);
    const QString twelve = dialog.ResultList()->currentText();
    const qsizetype dot = twelve.lastIndexOf(QLatin1Char('.'));
    ASSERT_GE(dot, 0) << twelve.toStdString();
    // With the point at index dot, size - dot - 1 characters follow it. For "1.25" that is 4 - 1 -
    // 1 = 2.
    EXPECT_EQ(twelve.size() - dot - 1, 12) << twelve.toStdString();
}

TEST_F(CalculatorTest, HistoryKeepsThirtyTwoEntries)
{
    TCalcDlg dialog;
    // One evaluation more than the history holds. New entries go in at index 0, so "33" is on top,
    // "2" is at index 31 and "1" has fallen out.
    for (int i = 1; i <= 33; ++i) {
        dialog.Expression()->setEditText(QString::number(i));
        ASSERT_TRUE(dialog.Evaluate());
    }
    EXPECT_EQ(dialog.Expression()->count(), 32);
    EXPECT_EQ(dialog.ResultList()->count(), 32);
    EXPECT_EQ(dialog.Expression()->itemText(0), QStringLiteral("33"));
    EXPECT_EQ(dialog.Expression()->itemText(31), QStringLiteral("2")) << "the oldest is dropped";
}

TEST_F(CalculatorTest, FailureShowsErrorAndKeepsTheLastValue)
{
    TCalcDlg dialog;
    dialog.Expression()->setEditText(QStringLiteral("2+3"));
    ASSERT_TRUE(dialog.Evaluate());
    dialog.Expression()->setEditText(QStringLiteral("2+x"));
    EXPECT_FALSE(dialog.Evaluate());
    EXPECT_EQ(dialog.ResultList()->currentText(), kFieldErrorText);
    // The value is still the 5 of "2+3". Only the shown result changes to the error text.
    EXPECT_EQ(dialog.LastValue(), 5);
    EXPECT_EQ(dialog.Expression()->count(), 1) << "a failure adds no history";
    // A missing hook has to be handled like a failed evaluation, without a call through the empty
    // function.
    RunScriptHook = nullptr;
    dialog.Expression()->setEditText(QStringLiteral("1"));
    EXPECT_FALSE(dialog.Evaluate()) << "no script hook, no value";
}

TEST_F(CalculatorTest, OkOnAFailingExpressionStaysOpen)
{
    // Starts as false and the value as -1, so the checks at the end pass only if the timer's steps
    // have run.
    bool stillOpen = false;
    double value = -1;
    // RunCalculator blocks in its modal loop, so the steps are queued before the call. The delay
    // lets the dialog become the active modal widget.
    QTimer::singleShot(50, [&] {
        auto *dialog = dynamic_cast<TCalcDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // OK evaluates first and closes only on success. "1+" fails, so the same dialog takes the
        // corrected text and a second click.
        dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
        stillOpen = dialog->isVisible();
        EXPECT_EQ(dialog->ResultList()->currentText(), kFieldErrorText);
        dialog->Expression()->setEditText(QStringLiteral("40+2"));
        dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
    });
    EXPECT_TRUE(RunCalculator(QStringLiteral("Amount"), QStringLiteral("1+"), value, true));
    EXPECT_TRUE(stillOpen);
    // The result reaches the caller's variable on acceptance, here 40 + 2.
    EXPECT_EQ(value, 42);
}

TEST_F(CalculatorTest, WithoutOkOnlyCancelEnds)
{
    bool okEnabled = true;
    double value = 7;
    QTimer::singleShot(50, [&] {
        auto *dialog = dynamic_cast<TCalcDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"));
        okEnabled = ok->isEnabled();
        // Calls accept directly, past the disabled button. The dialog itself has to refuse, or
        // another route to accept could close it with a result.
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    });
    // The last argument turns OK off. The call then answers false and leaves the caller's 7 as it
    // was.
    EXPECT_FALSE(RunCalculator(QStringLiteral("Amount"), QStringLiteral("1"), value, false));
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(value, 7);
}

TEST_F(CalculatorTest, ButtonsAppendAndTheSeparatorIsAPoint)
{
    TCalcDlg dialog;
    // The buttons are clicked in the order of the text they build: 1, point, 5, plus, 2.
    for (const char *name : {"btn1", "btSep", "btn5", "btPlus", "btn2"})
        dialog.findChild<QPushButton *>(QString::fromLatin1(name))->click();
    EXPECT_EQ(dialog.Expression()->currentText(), QStringLiteral("1.5+2"));
    // Undo takes back the last character, turning "1.5+2" into "1.5+", while Clear empties the
    // whole text.
    dialog.findChild<QPushButton *>(QStringLiteral("btUndo"))->click();
    EXPECT_EQ(dialog.Expression()->currentText(), QStringLiteral("1.5+"));
    dialog.findChild<QPushButton *>(QStringLiteral("btClear"))->click();
    EXPECT_TRUE(dialog.Expression()->currentText().isEmpty());
}
