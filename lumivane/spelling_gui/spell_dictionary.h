#pragma once
// A hunspell dictionary: an affix file and a word list, found by language in a dictionary folder
// (the system's hunspell folder unless told otherwise).

#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;

class TSpellDictionary {
public:
    TSpellDictionary();
    ~TSpellDictionary();
    TSpellDictionary(const TSpellDictionary &) = delete;
    TSpellDictionary &operator=(const TSpellDictionary &) = delete;

    /// Loads "<folder>/<name>.aff" and "<folder>/<name>.dic"; false when either is missing.
    bool Open(const QString &folder, const QString &name);
    bool IsOpen() const { return bool(m_hunspell); }
    /// True for a known word (and for a text without letters).
    bool Spell(const QString &word) const;
    QStringList Suggest(const QString &word) const;
    /// Accepts the word for as long as the dictionary stays loaded.
    void Accept(const QString &word);

    /// The folder dictionaries are looked up in.
    static QString Folder();
    static void SetFolder(const QString &folder);
    /// The dictionary name for a two-letter language code ("EN" -> "en_US", "RU" -> "ru_RU").
    static QString NameForLanguage(const QString &code);
    /// The name of the dictionary for the language in the folder; the English one when that
    /// language has none; empty when there is neither.
    static QString FindName(const QString &folder, const QString &code);

private:
    QByteArray Encode(const QString &text) const;
    QString Decode(const std::string &text) const;

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
};
