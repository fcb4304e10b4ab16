/*
 * Resolves caption numbers through one shared lexicon, created on first use, trying the language
 * table before the built-in texts unless built-in mode is on. The free functions all go through
 * that instance.
 */
#include "lumivane/foundation/lexicon.h"

#include "lumivane/foundation/environment.h"
#include "platform/rtl/format.h"

#include <memory>

namespace {
#include "lumivane/foundation/lexicon_builtin.inc"

std::unique_ptr<TLexicon> &LexiconInstance()
{
    static std::unique_ptr<TLexicon> instance = std::make_unique<TLexicon>();
    return instance;
}
} // namespace

TLexicon::TLexicon() = default;

QString TLexicon::BuiltinText(int number)
{
    // Guards the array access below, as callers may pass any number.
    if (number < 0 || number >= kLexiconCaptionCount) return QString();
    return QString::fromUtf16(kBuiltinCaptions[number]);
}

QString TLexicon::GetText(int number) const
{
    if (m_builtinMode) return BuiltinText(number);
    // Plain search from the top: the first line with that name decides.
    const QString key = QString::number(number);
    for (int i = 0; i < m_table.Count(); ++i) {
        if (m_table.Names(i) == key) {
            const QString value = m_table.ValueFromIndex(i);
            // An empty value also ends the search; a later line with the same name is not tried.
            return value.isEmpty() ? BuiltinText(number) : value;
        }
    }
    return BuiltinText(number);
}

TLexicon *GetLexicon()
{
    return LexiconInstance().get();
}

void ResetLexicon()
{
    // Destroys the previous lexicon, so pointers obtained earlier from GetLexicon become invalid.
    LexiconInstance() = std::make_unique<TLexicon>();
}

QString LexiconText(int number)
{
    return GetLexicon()->GetText(number);
}

QString ImportFilesCaption()
{
    return Format(LexiconText(39), {ProgramName()});
}

QString ExamineFilesCaption()
{
    return Format(LexiconText(371), {ProgramName()});
}
