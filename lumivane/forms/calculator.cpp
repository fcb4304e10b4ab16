/*
 * Builds a calculator dialog, evaluates its expression through the program's script hook and hands
 * the number back to the caller. The key buttons append text to the expression box; Evaluate runs
 * that text, keeps the unrounded value and puts expression and formatted result at the top of two
 * lists. Entry n of one list belongs to entry n of the other, and the selection handlers rely on
 * that. RunCalculator is the modal way in: it fills the dialog, and accept evaluates once more
 * before closing.
 */
#include "lumivane/forms/calculator.h"

#include "lumivane/controls/number_edits.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/fields/field_ext.h"
#include "platform/rtl/format.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

TCalcDlg::TCalcDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CalcDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *root = new QVBoxLayout(this);

    auto *f = new QGroupBox(LexiconText(318), this);
    f->setObjectName(QStringLiteral("F"));
    m_expression = new QComboBox(f);
    m_expression->setObjectName(QStringLiteral("Expression"));
    m_expression->setEditable(true);
    // Enter must not add entries by itself: Evaluate fills both lists together, and a stray entry
    // here would shift the pairs.
    m_expression->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(f))->addWidget(m_expression);
    root->addWidget(f);

    auto *row = new QHBoxLayout;
    auto *r = new QGroupBox(LexiconText(317), this);
    r->setObjectName(QStringLiteral("R"));
    m_result = new QComboBox(r);
    m_result->setObjectName(QStringLiteral("ResultList"));
    m_result->setEditable(true);
    // The box is editable only so that code can show text that is no list entry, such as an error;
    // the user cannot type into it.
    m_result->lineEdit()->setReadOnly(true);
    m_result->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(r))->addWidget(m_result);
    row->addWidget(r, 1);
    auto *p = new QGroupBox(QStringLiteral("0..."), this);
    p->setObjectName(QStringLiteral("P"));
    m_prec = new TIntEdit(p);
    m_prec->setObjectName(QStringLiteral("Prec"));
    m_prec->SetRange(0, 12);
    m_prec->setMaxLength(2);
    m_prec->SetValue(4);
    (new QVBoxLayout(p))->addWidget(m_prec);
    row->addWidget(p);
    root->addLayout(row);

    auto *keys = new QGridLayout;
    const QString sep = QLocale().decimalPoint();
    const struct {
        const char *name;
        QString caption;
    } pad[] = {
        {"btn7", "7"}, {"btn8", "8"},  {"btn9", "9"},  {"btDivide", "/"},   {"btLeftBracket", "("},
        {"btn4", "4"}, {"btn5", "5"},  {"btn6", "6"},  {"btMultiply", "*"}, {"btRightBracket", ")"},
        {"btn1", "1"}, {"btn2", "2"},  {"btn3", "3"},  {"btMinus", "-"},    {"btEquals", "="},
        {"btn0", "0"}, {"btSep", sep}, {"btPlus", "+"}};
    int i = 0;
    for (const auto &key : pad) {
        QPushButton *b = AddButton(QString::fromLatin1(key.name), key.caption);
        // Five keys to a row: the multiply key is number 8, so it lands in row 1, column 3, both
        // counted from 0.
        keys->addWidget(b, i / 5, i % 5);
        ++i;
        const QString name = QString::fromLatin1(key.name);
        // The separator key shows the locale's sign but appends a point, whatever its caption is.
        // The equals key evaluates; the remaining keys append their caption.
        if (name == QLatin1String("btEquals"))
            connect(b, &QPushButton::clicked, this, [this] { Evaluate(); });
        else if (name == QLatin1String("btSep"))
            connect(b, &QPushButton::clicked, this, [this] { Append(QStringLiteral(".")); });
        else
            connect(b, &QPushButton::clicked, this, [this, b] { Append(b->text()); });
    }
    root->addLayout(keys);

    auto *bar = new QHBoxLayout;
    QPushButton *clear = AddButton(QStringLiteral("btClear"), QStringLiteral("C"));
    // Both histories stay. Dropping m_hasResult keeps a later change of the decimals from bringing
    // the cleared result back.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_expression->setEditText(QString());
        m_result->setEditText(QString());
        m_hasResult = false;
    });
    QPushButton *undo = AddButton(QStringLiteral("btUndo"), QStringLiteral("<-"));
    connect(undo, &QPushButton::clicked, this, [this] {
        QString text = m_expression->currentText();
        text.chop(1);
        m_expression->setEditText(text);
    });
    m_doIt = AddButton(QStringLiteral("btDoIt"), QStringLiteral("OK"));
    m_doIt->setDefault(true);
    connect(m_doIt, &QPushButton::clicked, this, &TCalcDlg::accept);
    QPushButton *print = AddButton(QStringLiteral("btPrint"), QStringLiteral("Print"));
    // Decided once, when the dialog is built; a printer added while it is open does not enable the
    // button.
    print->setEnabled(!QPrinterInfo::availablePrinterNames().isEmpty());
    connect(print, &QPushButton::clicked, this, [this] { PrintResults(); });
    QPushButton *cancel = AddButton(QStringLiteral("btCancel"), LexiconText(71));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton *b : {clear, undo, m_doIt, print, cancel}) bar->addWidget(b);
    root->addLayout(bar);

    // Formats the kept value again instead of the shown text, so raising the decimals brings back
    // digits that a lower setting had hidden. Entries already in the list keep their old format.
    m_prec->OnChange = [this] {
        if (m_hasResult) m_result->setEditText(FormatValue(m_lastValue));
    };
    // Selects the result that belongs to the chosen expression, or none when the result list is
    // shorter. The signal comes from user choices only, so this handler and its counterpart for
    // the results do not set each other off.
    connect(m_expression, &QComboBox::activated, this, [this](int index) {
        m_result->setCurrentIndex(index < m_result->count() ? index : -1);
    });
    // Once the text differs from every expression in the history, the selected result no longer
    // belongs to it and is cleared. Appending a key to "1+2", for example, removes its result
    // unless the longer text is in the list too.
    connect(m_expression, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (m_expression->findText(text) < 0 && m_result->currentIndex() >= 0) {
            m_result->setCurrentIndex(-1);
            m_result->setEditText(QString());
        }
    });
    connect(m_result, &QComboBox::activated, this, [this](int index) {
        if (index < m_expression->count()) m_expression->setCurrentIndex(index);
    });
    resize(230, 211);
}

QPushButton *TCalcDlg::AddButton(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Keeps Enter for the default button, OK; otherwise a dialog's push buttons can become the
    // default in turn.
    b->setAutoDefault(false);
    // A click leaves the keyboard focus where it was, so typing and clicking can be mixed.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void TCalcDlg::Append(const QString &text)
{
    m_expression->setEditText(m_expression->currentText() + text);
}

QString TCalcDlg::FormatValue(double value) const
{
    QString format = QStringLiteral(",##0.");
    // With 2 decimals the pattern becomes ",##0.00", with none it stays ",##0.". The bounds hold
    // here too, whatever the edit returns.
    format += QString(qBound(0, m_prec->Value(), 12), QLatin1Char('0'));
    return FormatFloat(format, value);
}

bool TCalcDlg::Evaluate()
{
    const QString expression = m_expression->currentText();
    // Blank input is no error: the shown result is left alone.
    if (expression.trimmed().isEmpty()) return false;
    double value = 0;
    try {
        // A missing hook is thrown as well, so it ends in the same handler as a failing script.
        if (!RunScriptHook) throw std::runtime_error("no script hook");
        value = RunScriptHook(expression).AsDouble();
    } catch (...) {
        // Whatever the expression raises, the result shows the error text.
        m_result->setEditText(kFieldErrorText);
        return false;
    }
    // Reached only after a success, so a failure leaves the last value and both lists as they
    // were. The value is kept unrounded; the decimals affect only what is shown.
    m_lastValue = value;
    m_hasResult = true;
    const QString shown = FormatValue(value);
    // Both lists grow at the top and are cut to the same limit: a 33rd entry pushes out the one at
    // index 32 in each. Changing one without the other would break the pairing. Repeated
    // expressions are entered again.
    m_expression->insertItem(0, expression);
    m_result->insertItem(0, shown);
    while (m_expression->count() > kHistoryLimit) m_expression->removeItem(kHistoryLimit);
    while (m_result->count() > kHistoryLimit) m_result->removeItem(kHistoryLimit);
    m_expression->setCurrentIndex(0);
    m_result->setCurrentIndex(0);
    return true;
}

void TCalcDlg::SetAllowOk(bool value)
{
    m_doIt->setEnabled(value);
}

void TCalcDlg::accept()
{
    // Checks the button's state itself, so a call that does not come from a click cannot get past
    // SetAllowOk(false).
    if (!m_doIt->isEnabled()) return;
    // A failing expression is shown as an error and the dialog stays, so that no stale value
    // is handed back.
    if (!m_expression->currentText().trimmed().isEmpty() && !Evaluate()) return;
    QDialog::accept();
}

void TCalcDlg::PrintResults()
{
    QPrinter printer;
    printer.setDocName(windowTitle());
    // Declared after the printer and so destroyed before it, which ends the painting while the
    // printer still exists.
    QPainter painter;
    if (!painter.begin(&printer)) return;
    painter.setFont(m_result->font());
    const int line = painter.fontMetrics().height();
    // y is the text's baseline, so it starts one line down to keep the title on the page. With a
    // line height of 20 the title is at 20 and the results at 60, 80 and so on.
    int y = line;
    painter.drawText(0, y, windowTitle());
    y += 2 * line;
    for (int i = 0; i < m_result->count(); ++i, y += line)
        painter.drawText(0, y, m_result->itemText(i));
}

bool RunCalculator(const QString &caption, const QString &expression, double &value, bool allowOk)
{
    TCalcDlg dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.Expression()->setEditText(expression);
    dialog.SetAllowOk(allowOk);
    // On a cancel the caller's value stays untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.LastValue();
    return true;
}
