#pragma once
// The program's spelling dialog: it walks the words of a text that the dictionary does not know,
// one at a time, and lets the user ignore or change each (once or everywhere). It ends accepted
// when the walk reached the text's end, rejected when the user cancelled.

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class TSpellDictionary;

class TSpellDialog : public QDialog {
    Q_OBJECT

public:
    TSpellDialog(TSpellDictionary &dictionary, const QString &text, QWidget *parent = nullptr);

    /// Finds the first unknown word; false when there is none (nothing to show).
    bool FindFirst();
    /// The text with the changes made so far.
    const QString &Text() const { return m_text; }
    /// The unknown word in hand.
    QString Word() const { return m_text.mid(m_start, m_length); }

private:
    void Ignore(bool everywhere);
    void Change(bool everywhere);
    /// Moves to the next unknown word from m_pos (applying the changes made everywhere); accepts
    /// the dialog at the text's end.
    void FindNext();
    bool NextUnknown();
    void ShowWord();

    TSpellDictionary &m_dictionary;
    QString m_text;
    int m_pos = 0;
    int m_start = 0;
    int m_length = 0;
    QSet<QString> m_ignored;
    QHash<QString, QString> m_changes;

    QTextEdit *m_context = nullptr;
    QLineEdit *m_changeTo = nullptr;
    QListWidget *m_suggestions = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_changeAll = nullptr;
};
