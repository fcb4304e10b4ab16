#pragma once
// Edit masks of fields (`EditMask`), in the class library's syntax: up to three parts
// separated by ";" — the mask, whether literals are kept in the value ("0": no; anything
// else or missing: yes) and the character that stands for a blank in edit text ("_" by
// default). Mask characters:
//   L letter   l optional letter      A letter or digit   a optional letter or digit
//   C any      c optional any         0 digit             9 optional digit
//   # optional digit or sign          : time separator    / date separator
//   > upper case from here   < lower case from here   <> no case change from here
//   \ the next character is a literal   _ a blank literal
//   ! at the front: a short value fills the last positions instead of the first
// Every other character is a literal.

#include <QString>
#include <vector>

class TEditMask {
public:
    /// Parses a mask; an empty text gives an empty mask (no positions).
    explicit TEditMask(const QString &mask);

    bool IsEmpty() const { return m_slots.empty(); }
    /// True when stored values carry the literals.
    bool SaveLiterals() const { return m_saveLiterals; }
    QChar Blank() const { return m_blank; }
    /// Number of positions of the edit text (literals included).
    int Length() const { return int(m_slots.size()); }

    /// The text with literals in place for a stored value (`blank` where it has no character).
    QString Format(const QString &value, QChar blank) const;
    /// Checks an edit text and gives the value to store. Accepts the edit form (literals in
    /// place, blanks or spaces where nothing was typed) and, when literals are not saved, the
    /// bare characters. False with the 0-based position of the first wrong character.
    bool ToValue(const QString &text, QString &value, int &errorPos) const;
    /// True when the text has no typed character (only literals and blanks).
    bool IsBlank(const QString &editText) const;

private:
    enum class Kind { Literal, Letter, AlphaNum, Any, Digit, DigitSign };
    enum class Case { None, Upper, Lower };
    struct Slot {
        Kind kind = Kind::Literal;
        bool required = false;
        Case caseConv = Case::None;
        QChar literal;
    };
    bool Accepts(const Slot &slot, QChar c) const;
    QString Spread(const QString &chars) const;

    std::vector<Slot> m_slots;
    bool m_saveLiterals = true;
    bool m_rightAlign = false;
    QChar m_blank = QLatin1Char('_');
};

/// The value formatted by the mask for display (blanks as spaces); the value itself for an
/// empty mask.
QString FormatMaskText(const QString &mask, const QString &value);
