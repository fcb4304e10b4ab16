/*
 * Walks a text word by word and edits its own copy of it, m_text, as the user decides on each
 * unknown word. FindFirst has to run before the dialog is shown, because it finds and displays the
 * first word. The buttons lead to Ignore or Change, which move m_pos past the word in hand and
 * call FindNext; that displays the next unknown word or accepts the dialog. m_start and m_length
 * locate the word in hand within the current m_text.
 */
#include "lumivane/spelling_gui/spell_dialog.h"

#include "lumivane/spelling_gui/spell_dictionary.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A word: letters, with apostrophes and hyphens inside.
const QRegularExpression &WordPattern()
{
    // "don't" and "well-known" are one match each, while a closing apostrophe, as in "dogs'",
    // stays outside because letters must follow it. Digits are no letters, so "abc1" gives "abc".
    static const QRegularExpression pattern(QStringLiteral("\\p{L}+(?:['\\x{2019}-]\\p{L}+)*"));
    return pattern;
}

QPushButton *Button(const QString &caption, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default otherwise, and Enter in the "Change to" field
    // would then click one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TSpellDialog::TSpellDialog(TSpellDictionary &dictionary, const QString &text, QWidget *parent)
    : QDialog(parent), m_dictionary(dictionary), m_text(text)
{
    setObjectName(QStringLiteral("SpellDialog"));
    setWindowTitle(tr("Spelling"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Not in dictionary:"), this), 0, 0);
    m_context = new QTextEdit(this);
    m_context->setObjectName(QStringLiteral("NotInDictionary"));
    m_context->setReadOnly(true);
    m_context->setAcceptRichText(false);
    grid->addWidget(m_context, 1, 0);
    grid->addWidget(new QLabel(tr("Change to:"), this), 2, 0);
    m_changeTo = new QLineEdit(this);
    m_changeTo->setObjectName(QStringLiteral("ChangeTo"));
    grid->addWidget(m_changeTo, 3, 0);
    grid->addWidget(new QLabel(tr("Suggestions:"), this), 4, 0);
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName(QStringLiteral("Suggestions"));
    grid->addWidget(m_suggestions, 5, 0);

    auto *buttons = new QVBoxLayout;
    QPushButton *ignore = Button(tr("&Ignore Once"), "btnIgnore", this);
    QPushButton *ignoreAll = Button(tr("I&gnore All"), "btnIgnoreAll", this);
    m_change = Button(tr("&Change"), "btnChange", this);
    m_changeAll = Button(tr("Change A&ll"), "btnChangeAll", this);
    QPushButton *cancel = Button(tr("Cancel"), "btnCancel", this);
    for (QPushButton *b : {ignore, ignoreAll, m_change, m_changeAll}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 1, 5, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(5, 1);
    resize(460, 340);

    connect(ignore, &QPushButton::clicked, this, [this] { Ignore(false); });
    connect(ignoreAll, &QPushButton::clicked, this, [this] { Ignore(true); });
    connect(m_change, &QPushButton::clicked, this, [this] { Change(false); });
    connect(m_changeAll, &QPushButton::clicked, this, [this] { Change(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a row fills m_changeTo, the one place Change takes the replacement from, so typed
    // and suggested words go the same way.
    connect(m_suggestions, &QListWidget::currentTextChanged, m_changeTo, &QLineEdit::setText);
    connect(m_suggestions, &QListWidget::itemDoubleClicked, this, [this] { Change(false); });
    // An empty replacement is refused here and again in Change, which a double click reaches
    // without these buttons.
    connect(m_changeTo, &QLineEdit::textChanged, this, [this](const QString &to) {
        m_change->setEnabled(!to.isEmpty());
        m_changeAll->setEnabled(!to.isEmpty());
    });
}

bool TSpellDialog::FindFirst()
{
    m_pos = 0;
    if (!NextUnknown()) return false;
    ShowWord();
    return true;
}

bool TSpellDialog::NextUnknown()
{
    // The iterator works on the text as it was when the search began, so its offsets no longer fit
    // once m_text is changed; a replacement therefore starts a new search from m_pos. With "alot"
    // changed everywhere to "a lot", the text "a lot or alot" and m_pos 5, "or" is known, "alot"
    // is found at 9 and replaced, and m_pos becomes 9 + 5 = 14, the end of the text.
    QRegularExpressionMatchIterator it = WordPattern().globalMatch(m_text, m_pos);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured();
        // Both lookups compare case-sensitively: a decision made for "teh" does not cover "Teh".
        if (m_ignored.contains(word)) continue;
        if (auto change = m_changes.constFind(word); change != m_changes.constEnd()) {
            // Changed everywhere: replaced without asking, and the walk goes on after it.
            m_text.replace(match.capturedStart(), match.capturedLength(), change.value());
            m_pos = int(match.capturedStart() + change.value().size());
            return NextUnknown();
        }
        if (m_dictionary.Spell(word)) continue;
        // Set only when a word is found; after a false result they still describe the word before.
        m_start = int(match.capturedStart());
        m_length = int(match.capturedLength());
        return true;
    }
    return false;
}

void TSpellDialog::FindNext()
{
    if (NextUnknown())
        ShowWord();
    else
        accept();
}

void TSpellDialog::ShowWord()
{
    m_context->setPlainText(m_text);
    QTextCursor cursor(m_context->document());
    cursor.setPosition(m_start);
    cursor.setPosition(m_start + m_length, QTextCursor::KeepAnchor);
    QTextEdit::ExtraSelection mark;
    mark.cursor = cursor;
    mark.format.setForeground(Qt::red);
    mark.format.setFontUnderline(true);
    m_context->setExtraSelections({mark});
    m_context->setTextCursor(cursor);
    m_context->ensureCursorVisible();

    m_suggestions->clear();
    const QStringList suggestions = m_dictionary.Suggest(Word());
    m_suggestions->addItems(suggestions);
    // Without suggestions the word itself is offered for editing. Otherwise selecting the first
    // row fills m_changeTo through the currentTextChanged connection.
    if (suggestions.isEmpty())
        m_changeTo->setText(Word());
    else
        m_suggestions->setCurrentRow(0);
}

void TSpellDialog::Ignore(bool everywhere)
{
    if (everywhere) m_ignored.insert(Word());
    m_pos = m_start + m_length;
    FindNext();
}

void TSpellDialog::Change(bool everywhere)
{
    // Copied before FindNext, which overwrites the field with the proposal for the next word.
    const QString to = m_changeTo->text();
    if (to.isEmpty()) return;
    const QString word = Word();
    // An unchanged word is not recorded, so its next occurrence is asked about again.
    if (everywhere && to != word) m_changes.insert(word, to);
    m_text.replace(m_start, m_length, to);
    // Continues behind the replacement, which is therefore not checked itself.
    m_pos = m_start + int(to.size());
    FindNext();
}
