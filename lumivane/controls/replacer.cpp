/*
 * Gives three Qt edit classes one set of operations: replacing the selection, expanding an
 * abbreviation and checking the spelling. TReplacer casts the widget once, and its accessors then
 * follow whichever of the three pointers is set. Expand and SpellCheck first select the range to
 * change and then go through ReplaceSelection, which inserts the text and marks the edit as
 * modified. The free functions make a short-lived TReplacer for a single call.
 */
#include "lumivane/controls/replacer.h"

#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace {

constexpr int kMsgSpellingFinished = 50161;

// The text without the blanks and control characters (everything up to the space) at its ends.
QString StripBlanks(const QString &text)
{
    // A tab, a space, "ab c", CR and LF give first = 2 and last = 6, so "ab c" remains with its
    // inner space. In a text of blanks alone the two meet and the result is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= ' ') ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ') --last;
    return text.mid(first, last - first);
}

} // namespace

TReplacer::TReplacer(QWidget *edit, bool releaseSpeller)
    : m_edit(edit), m_releaseSpeller(releaseSpeller)
{
    // None of the three classes derives from another, so at most one cast succeeds. Null or
    // another widget leaves all three pointers null.
    m_line = qobject_cast<QLineEdit *>(edit);
    m_text = qobject_cast<QTextEdit *>(edit);
    m_plain = qobject_cast<QPlainTextEdit *>(edit);
}

bool TReplacer::ReadOnly() const
{
    if (m_line) return m_line->isReadOnly();
    if (m_text) return m_text->isReadOnly();
    if (m_plain) return m_plain->isReadOnly();
    // An unsupported widget counts as read-only, which keeps callers from trying to change it.
    return true;
}

QString TReplacer::Text() const
{
    if (m_line) return m_line->text();
    if (m_text) return m_text->toPlainText();
    if (m_plain) return m_plain->toPlainText();
    return QString();
}

QString TReplacer::SelText() const
{
    if (m_line) return m_line->selectedText();
    // The text edits give paragraph separators for line breaks.
    QString text;
    if (m_text) text = m_text->textCursor().selectedText();
    if (m_plain) text = m_plain->textCursor().selectedText();
    return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

int TReplacer::SelStart() const
{
    // Without a selection selectionStart() gives -1, so the caret's position stands in for it.
    if (m_line)
        return m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
    if (m_text) return m_text->textCursor().selectionStart();
    if (m_plain) return m_plain->textCursor().selectionStart();
    return 0;
}

int TReplacer::SelLength() const
{
    if (m_line) return m_line->hasSelectedText() ? m_line->selectedText().size() : 0;
    // A cursor without a document gives -1 for both ends, so the length is 0 for an unsupported
    // widget.
    QTextCursor cursor;
    if (m_text) cursor = m_text->textCursor();
    if (m_plain) cursor = m_plain->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TReplacer::SetSelection(int start, int length)
{
    if (m_line) {
        m_line->setSelection(start, length);
        return;
    }
    QTextCursor cursor = m_text    ? m_text->textCursor()
                         : m_plain ? m_plain->textCursor()
                                   : QTextCursor();
    if (cursor.isNull()) return;
    // The first call drops the old selection and sets the anchor, the second drags the caret to
    // the end. The cursor is a copy and takes effect only when it is set back.
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    if (m_text) m_text->setTextCursor(cursor);
    if (m_plain) m_plain->setTextCursor(cursor);
}

void TReplacer::SetCaret(int position)
{
    SetSelection(position, 0);
}

void TReplacer::MarkModified()
{
    if (m_line) m_line->setModified(true);
    if (m_text) m_text->document()->setModified(true);
    if (m_plain) m_plain->document()->setModified(true);
}

// Without a selection the text is inserted at the caret. The caret ends up behind the inserted
// text, and Expand counts back from there.
void TReplacer::ReplaceSelection(const QString &text)
{
    if (m_line) {
        m_line->insert(text);
    } else if (m_text || m_plain) {
        QTextCursor cursor = m_text ? m_text->textCursor() : m_plain->textCursor();
        QString lines = text;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        cursor.insertText(lines);
        if (m_text) m_text->setTextCursor(cursor);
        if (m_plain) m_plain->setTextCursor(cursor);
    } else {
        return;
    }
    MarkModified();
}

// Looks up the selection, or else the word at the caret, in the text heap and then asks
// TextHeapHook. On false the edit is unchanged.
bool TReplacer::Expand()
{
    if (!IsEdit() || ReadOnly()) return false;
    QString key = SelText();
    int wordStart = -1;
    // wordStart stays -1 when there is a selection, which is then replaced as it stands; a word
    // found here must be selected first.
    if (key.isEmpty()) key = WordAtPos(Text(), SelStart(), &wordStart);
    QString expansion;
    bool found = !key.isEmpty() && LookupTextHeap(key, expansion);
    if (!found && TextHeapHook) found = TextHeapHook(expansion);
    if (!found) return false;
    if (SingleLine()) expansion = FirstLine(expansion);
    const qsizetype marker = expansion.indexOf(QLatin1Char('|'));
    if (marker >= 0) expansion.remove(marker, 1);
    // A text that consisted of the marker alone is empty now and would only delete the
    // abbreviation.
    if (expansion.isEmpty()) return false;
    if (wordStart >= 0) SetSelection(wordStart, int(key.size()));
    ReplaceSelection(expansion);
    if (marker > 0) {
        // The caret goes back from the end of the inserted text to the marker's place.
        const int end = SelStart();
        // "Dear |," has its marker at 5 and is 6 long without it. Inserted at 10 it ends at 16,
        // and 16 + 5 - 6 = 15 puts the caret before the comma.
        SetCaret(end + int(marker) - int(expansion.size()));
    }
    return true;
}

// Checks the selection if there is one, otherwise the whole text. ReadOnly is tested in
// CanSpellCheckEdit, not here.
void TReplacer::SpellCheck()
{
    if (!IsEdit()) return;
    const bool selection = SelLength() > 0;
    const QString text = selection ? SelText() : Text();
    if (text.isEmpty()) return;
    if (!CheckWordAvailable()) return;
    IModalSpeller *speller = GetModalSpeller();
    if (!speller) return;
    if (speller->CheckText(text, !SingleLine())) {
        if (!selection) SetSelection(0, Text().size());
        ReplaceSelection(speller->CorrectedText());
        if (!selection) SetCaret(Text().size());
        MarkModified();
    }
    if (speller->CheckedToEnd()) {
        // repaint draws at once instead of waiting for the event loop, so the parent is up to date
        // before the message appears.
        if (QWidget *parent = m_edit->parentWidget()) parent->repaint();
        GetPrompter()->Inform({kMsgSpellingFinished});
    }
    // The returns above come before a speller has been obtained, so this is the one place that
    // releases it.
    if (m_releaseSpeller) ReleaseModalSpeller();
}

bool IsReplacerEdit(const QWidget *edit)
{
    return qobject_cast<const QLineEdit *>(edit) || qobject_cast<const QTextEdit *>(edit) ||
           qobject_cast<const QPlainTextEdit *>(edit);
}

bool CanSpellCheckEdit(QWidget *edit)
{
    if (!IsReplacerEdit(edit)) return false;
    const TReplacer replacer(edit);
    return !replacer.ReadOnly() && !replacer.Text().isEmpty();
}

void ExpandAbbreviationInEdit(QWidget *edit)
{
    if (!edit) return;
    TReplacer(edit).Expand();
}

void SpellCheckEdit(QWidget *edit, bool releaseSpeller)
{
    if (!edit) return;
    TReplacer(edit, releaseSpeller).SpellCheck();
}

void ReplaceEditSelection(QWidget *edit, const QString &text)
{
    if (!edit) return;
    TReplacer(edit).ReplaceSelection(StripBlanks(text));
}

void InstallReplacer()
{
    // Unlike ReplaceEditSelection, the hook inserts the text with its outer blanks, and it ignores
    // widgets of other types.
    ReplacerHook = [](QWidget *edit, const QString &text) {
        if (IsReplacerEdit(edit)) TReplacer(edit).ReplaceSelection(text);
    };
}
