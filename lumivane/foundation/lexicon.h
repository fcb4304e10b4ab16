#pragma once
// Caption lexicon: every caption, menu text, button text, file filter and short message of the
// program by number. The program carries English texts; a language table of the configuration
// replaces them number by number.

#include "platform/rtl/object.h"
#include "platform/rtl/strings.h"

#include <QString>

/// Number of built-in captions (numbers 0 to kLexiconCaptionCount - 1).
inline constexpr int kLexiconCaptionCount = 416;

/// The caption lexicon. Starts in built-in mode with an empty language table; the configuration
/// fills the table and switches built-in mode off once, at start-up.
class TLexicon : public TObject {
public:
    TLexicon();

    /// The caption of a number: in built-in mode the built-in text; otherwise the language
    /// table's value stored under the number's decimal text, falling back to the built-in text
    /// when the table has none or an empty one. Numbers outside the range give "".
    QString GetText(int number) const;

    bool BuiltinMode() const { return m_builtinMode; }
    void SetBuiltinMode(bool value) { m_builtinMode = value; }

    /// The language table: name=value lines whose names are caption numbers in decimal.
    TStringList &LanguageTable() { return m_table; }
    const TStringList &LanguageTable() const { return m_table; }

    /// The English text the program carries for a number; "" outside the range.
    static QString BuiltinText(int number);

private:
    bool m_builtinMode = true;
    TStringList m_table;
};

/// The program's lexicon (created with the program, before any form).
TLexicon *GetLexicon();
/// Puts the program's lexicon back into its start state (built-in mode, empty table).
void ResetLexicon();

/// GetLexicon()->GetText(number).
QString LexiconText(int number);
/// Caption 39 ("Import %s Files") formatted with the program name.
QString ImportFilesCaption();
/// Caption 371 ("Examine %s Files") formatted with the program name.
QString ExamineFilesCaption();
