/*
 * Finds, loads and queries hunspell dictionaries, translating between QString and the encoding
 * each dictionary declares. FindName picks a name for a language, Open loads the pair of files,
 * and Spell, Suggest and Accept then work on the loaded object. The lookup folder is shared by the
 * whole process; changing it affects later lookups, not a dictionary already loaded.
 */
#include "lumivane/spelling_gui/spell_dictionary.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell.hxx>

namespace {

QString &DictionaryFolder()
{
    static QString folder = QStringLiteral("/usr/share/hunspell");
    return folder;
}

bool HasDictionary(const QString &folder, const QString &name)
{
    return QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".aff")) &&
           QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".dic"));
}

} // namespace

TSpellDictionary::TSpellDictionary() = default;
// Defined here because the header only declares Hunspell, and deleting it through the unique_ptr
// needs the complete type.
TSpellDictionary::~TSpellDictionary() = default;

bool TSpellDictionary::Open(const QString &folder, const QString &name)
{
    // The former dictionary goes first, so a failed Open leaves the object closed.
    m_hunspell.reset();
    // FindName returns an empty name when it finds nothing, and that ends here as an ordinary
    // failure.
    if (name.isEmpty() || !HasDictionary(folder, name)) return false;
    const QByteArray aff = QFile::encodeName(folder + QLatin1Char('/') + name + ".aff");
    const QByteArray dic = QFile::encodeName(folder + QLatin1Char('/') + name + ".dic");
    m_hunspell = std::make_unique<Hunspell>(aff.constData(), dic.constData());
    const QString encoding = QString::fromStdString(m_hunspell->get_dict_encoding());
    m_utf8 = encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    return true;
}

// Needs a loaded dictionary unless m_utf8 is set; the callers test m_hunspell first. An encoding
// Qt does not know falls back to Latin-1, here and in Decode, so both directions agree.
QByteArray TSpellDictionary::Encode(const QString &text) const
{
    if (m_utf8) return text.toUtf8();
    QStringEncoder encoder(m_hunspell->get_dict_encoding().c_str());
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toLatin1();
}

QString TSpellDictionary::Decode(const std::string &text) const
{
    if (m_utf8) return QString::fromStdString(text);
    QStringDecoder decoder(m_hunspell->get_dict_encoding().c_str());
    const QByteArray bytes = QByteArray::fromStdString(text);
    return decoder.isValid() ? QString(decoder.decode(bytes)) : QString::fromLatin1(bytes);
}

bool TSpellDictionary::Spell(const QString &word) const
{
    // With no dictionary loaded, words count as known and nothing is reported.
    if (!m_hunspell) return true;
    return m_hunspell->spell(Encode(word).toStdString());
}

QStringList TSpellDictionary::Suggest(const QString &word) const
{
    QStringList list;
    if (!m_hunspell) return list;
    for (const std::string &s : m_hunspell->suggest(Encode(word).toStdString())) list << Decode(s);
    return list;
}

void TSpellDictionary::Accept(const QString &word)
{
    if (m_hunspell) m_hunspell->add(Encode(word).toStdString());
}

QString TSpellDictionary::Folder()
{
    return DictionaryFolder();
}

void TSpellDictionary::SetFolder(const QString &folder)
{
    DictionaryFolder() = folder;
}

QString TSpellDictionary::NameForLanguage(const QString &code)
{
    const QString lower = code.toLower();
    // The general rule doubles the code, "DE" to "de_DE"; English is the exception, as it would
    // give "en_EN".
    if (lower == QLatin1String("en")) return QStringLiteral("en_US");
    return lower + QLatin1Char('_') + code.toUpper();
}

// For "FR" in a folder holding only the en_US pair, "fr_FR" fails and "en_US" is returned. A name
// counts only when both its files exist.
QString TSpellDictionary::FindName(const QString &folder, const QString &code)
{
    const QString name = NameForLanguage(code);
    if (HasDictionary(folder, name)) return name;
    const QString english = NameForLanguage(QStringLiteral("EN"));
    return HasDictionary(folder, english) ? english : QString();
}
