/*
 * Looks phrases up in a hash of case-folded names and falls back to the phrase itself, so callers
 * need no test for a miss. Add and Translate must fold names the same way. One shared instance is
 * built on demand, and again, empty, after FreeDictionary.
 */
#include "lumivane/foundation/dictionary.h"

#include "platform/rtl/strings.h"

#include <memory>

namespace {
std::unique_ptr<TDictionary> &DictionaryInstance()
{
    static std::unique_ptr<TDictionary> instance;
    return instance;
}
} // namespace

void TDictionary::Assign(const TStrings &lines)
{
    m_table.clear();
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no "=" or nothing before it. Only the first "=" splits: "A=b=c" stores
        // "b=c" under "a".
        if (eq <= 0) continue;
        Add(line.left(eq), line.mid(eq + 1));
    }
}

void TDictionary::Add(const QString &name, const QString &value)
{
    const QString key = name.toCaseFolded();
    if (!m_table.contains(key)) m_table.insert(key, value);
}

void TDictionary::Clear()
{
    m_table.clear();
}

QString TDictionary::Translate(const QString &key) const
{
    if (key.isEmpty() || key.contains(QLatin1String("\r\n"))) return key;
    const QString value = m_table.value(key.toCaseFolded());
    return value.isEmpty() ? key : value;
}

QString TDictionary::UntitledText() const
{
    return Translate(QStringLiteral("Untitled"));
}

TDictionary *GetDictionary()
{
    auto &instance = DictionaryInstance();
    if (!instance) instance = std::make_unique<TDictionary>();
    return instance.get();
}

void FreeDictionary()
{
    DictionaryInstance().reset();
}
