#pragma once
// The options of a text export: encoding, record and field delimiters, a prefix and suffix
// around each field's text, and space padding to fixed widths.

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

/// What the text options dialog answers on OK.
struct TTextFileOptions {
    bool SpacePadding = false;
    bool DosEncoding = false;
    QString Prefix;
    QString Suffix;
    QString FieldDelimiter;
    QString RecordDelimiter;
};

class TTxtFileDlg : public QDialog {
public:
    explicit TTxtFileDlg(QWidget *owner = nullptr);

    QButtonGroup *Encoding() const { return m_rg1; }
    QButtonGroup *RecordDelimiter() const { return m_rg2; }
    QButtonGroup *FieldDelimiter() const { return m_rg3; }
    QLineEdit *RDelim() const { return m_rDelim; }
    QLineEdit *FDelim() const { return m_fDelim; }
    QLineEdit *Pref() const { return m_pref; }
    QLineEdit *Suff() const { return m_suff; }
    QCheckBox *Fixed() const { return m_fixed; }
    /// The choices as the export takes them.
    TTextFileOptions Options() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QButtonGroup *m_rg1;
    QButtonGroup *m_rg2;
    QButtonGroup *m_rg3;
    QLineEdit *m_rDelim;
    QLineEdit *m_fDelim;
    QLineEdit *m_pref;
    QLineEdit *m_suff;
    QCheckBox *m_fixed;
};

/// The dialog captioned subject + " - Format" (or "Format" alone); true and the options on OK.
bool ShowTextFileOptions(const QString &subject, TTextFileOptions &options);
