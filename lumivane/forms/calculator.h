#pragma once
// TCalcDlg: a small modal calculator. The user types or clicks an expression of the program's
// script language, evaluates it, keeps a history of 32 expressions and results, chooses the
// number of decimals, prints the results and, when the caller allows it, returns the value.

#include <QDialog>

class QComboBox;
class QPushButton;
class TIntEdit;

class TCalcDlg : public QDialog {
public:
    explicit TCalcDlg(QWidget *parent = nullptr);

    /// The expression typed so far.
    QComboBox *Expression() const { return m_expression; }
    QComboBox *ResultList() const { return m_result; }
    TIntEdit *Prec() const { return m_prec; }
    /// The last successfully evaluated value (0 before any).
    double LastValue() const { return m_lastValue; }
    /// Evaluates a non-empty expression; false (result "<<ERROR>>", histories unchanged) when
    /// the script hook is missing or the evaluation fails.
    bool Evaluate();
    /// The value formatted with thousands separators and Prec decimals.
    QString FormatValue(double value) const;
    void SetAllowOk(bool value);
    /// Appends a button's text to the expression.
    void Append(const QString &text);

    static constexpr int kHistoryLimit = 32;

    /// OK: evaluates a typed expression first; a failure keeps the dialog open.
    void accept() override;

private:
    QPushButton *AddButton(const QString &name, const QString &caption);
    void PrintResults();

    QComboBox *m_expression;
    QComboBox *m_result;
    TIntEdit *m_prec;
    QPushButton *m_doIt = nullptr;
    double m_lastValue = 0;
    bool m_hasResult = false;
};

/// Shows the calculator with the caption and starting expression; on OK gives the value and
/// answers true. Without allowOk only Cancel and the close box end it.
bool RunCalculator(const QString &caption, const QString &expression, double &value, bool allowOk);
