#pragma once
// The replacer works on the text of one edit control (a line edit, including the data-aware
// and grid editors, or a text edit): it expands the abbreviation at the caret into its text
// from the user's text heap, spell-checks the text through the spelling service, and replaces
// the selection with a given text. Each entry point makes one for a control, runs one
// operation and drops it.

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

class TReplacer {
public:
    /// A control other than a line or text edit gives a replacer that does nothing.
    explicit TReplacer(QWidget *edit, bool releaseSpeller = false);

    bool IsEdit() const { return m_line || m_text || m_plain; }
    /// One-line controls take only the first line of an expansion.
    bool SingleLine() const { return m_line != nullptr; }
    bool ReadOnly() const;

    QString Text() const;
    QString SelText() const;
    /// 0-based start and length of the selection; the start is the caret without one.
    int SelStart() const;
    int SelLength() const;
    void SetSelection(int start, int length);
    void SetCaret(int position);
    /// Replaces the selection (inserts at the caret without one); the caret follows the
    /// inserted text and the control is marked modified.
    void ReplaceSelection(const QString &text);

    /// Expands the selection or the word at the caret; true when the text changed.
    bool Expand();
    /// Spell-checks the selection or the whole text.
    void SpellCheck();

private:
    void MarkModified();

    QWidget *m_edit;
    QLineEdit *m_line = nullptr;
    QTextEdit *m_text = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    bool m_releaseSpeller;
};

/// Expands the selection or the word at the caret from the text heap (nothing for no edit).
void ExpandAbbreviationInEdit(QWidget *edit);
/// Spell-checks the selection or the whole text (nothing for no edit or no text).
void SpellCheckEdit(QWidget *edit, bool releaseSpeller);
/// Replaces the selection by the text without its leading and trailing blanks and control
/// characters (nothing for no edit).
void ReplaceEditSelection(QWidget *edit, const QString &text);
/// A control the replacer works on.
bool IsReplacerEdit(const QWidget *edit);
/// An edit with text that is not read-only: the spelling command checks it.
bool CanSpellCheckEdit(QWidget *edit);

/// Fills ReplacerHook: an edit's selection is replaced by the text as given.
void InstallReplacer();
