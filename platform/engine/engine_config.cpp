/*
 * Keeps database aliases and driver settings in two in-memory lists and converts them to and from
 * the sections of an INI file. Load fills the lists, the lookup and change methods work on them
 * without touching the file, and Save builds the whole text again from the lists. Lookups go
 * through indexOf or paramName, which is where names are compared without regard to case. Texts
 * that come in through the changing methods pass checkText before they are stored.
 */
#include "platform/engine/engine_config.h"

#include "platform/db/db_error.h"
#include "platform/system/ini_files.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kAliasPrefix = QStringLiteral("DATABASES\\");
const QString kDriverPrefix = QStringLiteral("DRIVERS\\");
const QString kInitSuffix = QStringLiteral("\\INIT");

QString paramName(const QString &line)
{
    return line.section(QLatin1Char('='), 0, 0).trimmed();
}

bool isPassword(const QString &line)
{
    return paramName(line).compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

} // namespace

TEngineConfig::TEngineConfig() = default;
TEngineConfig::~TEngineConfig() = default;

void TEngineConfig::Load(const QString &fileName)
{
    // Set before the existence test, so a configuration whose file is missing still knows where
    // Save has to write.
    m_fileName = fileName;
    m_aliases.clear();
    m_driverInit.clear();
    if (!QFileInfo::exists(fileName)) return;
    TMemIniFile ini(fileName);
    for (const QString &section : ini.ReadSections()) {
        if (section.startsWith(kAliasPrefix, Qt::CaseInsensitive)) {
            Alias a;
            a.Name = section.mid(kAliasPrefix.size());
            // TYPE is split off into Driver and the other lines stay as they are, so AliasParams
            // returns just the parameters. Save puts TYPE back as the first line of the section.
            for (const QString &line : ini.ReadSectionValues(section)) {
                if (paramName(line).compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0)
                    a.Driver = line.section(QLatin1Char('='), 1).trimmed();
                else
                    a.Params << line;
            }
            if (!a.Name.isEmpty()) m_aliases << a;
        } else if (section.startsWith(kDriverPrefix, Qt::CaseInsensitive) &&
                   section.endsWith(kInitSuffix, Qt::CaseInsensitive)) {
            // The driver name is what remains between prefix and suffix: "DRIVERS\SQLITE\INIT" has
            // 19 characters, less 8 and 5 leaves the 6 of "SQLITE".
            const QString driver = section.mid(
                kDriverPrefix.size(), section.size() - kDriverPrefix.size() - kInitSuffix.size());
            m_driverInit.append({driver, ini.ReadSectionValues(section)});
        }
    }
}

void TEngineConfig::Save()
{
    if (m_fileName.isEmpty())
        throw EDatabaseError(QStringLiteral("The engine configuration has no file"));
    // The text is made from the two lists alone, so a section that Load did not recognise is not
    // part of what is written.
    QStringList lines;
    for (const Alias &a : m_aliases) {
        lines << QLatin1Char('[') + kAliasPrefix + a.Name + QLatin1Char(']');
        lines << QStringLiteral("TYPE=") + a.Driver;
        for (const QString &p : a.Params) {
            if (!isPassword(p)) lines << p;
        }
        lines << QString();
    }
    for (const auto &d : m_driverInit) {
        lines << QLatin1Char('[') + kDriverPrefix + d.first + kInitSuffix + QLatin1Char(']');
        lines << d.second;
        lines << QString();
    }
    TMemIniFile ini(m_fileName);
    ini.SetStrings(lines);
    ini.UpdateFile();
}

int TEngineConfig::indexOf(const QString &name) const
{
    // Returns the first match, or -1; the callers test for a negative index before they use it.
    for (int i = 0; i < m_aliases.size(); ++i) {
        if (m_aliases[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QStringList TEngineConfig::AliasNames() const
{
    QStringList out;
    for (const Alias &a : m_aliases) out << a.Name;
    return out;
}

bool TEngineConfig::IsAlias(const QString &name) const
{
    return !name.isEmpty() && indexOf(name) >= 0;
}

QString TEngineConfig::AliasDriver(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QString() : m_aliases[i].Driver;
}

QStringList TEngineConfig::AliasParams(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QStringList() : m_aliases[i].Params;
}

namespace {

// Every name and value is one line of the file: a line break or another control character
// would let it add lines (another alias, a password) of its own.
void checkText(const QString &text, const char *what)
{
    // The message shows a control character as "?", so a name with a line break in it reads 'a?b'.
    // Both places are filled by one arg call, so a "%1" inside the text itself is not replaced.
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            throw EDatabaseError(
                QStringLiteral("Invalid %1: control characters are not allowed: '%2'")
                    .arg(QLatin1String(what),
                         QString(text).replace(QRegularExpression(QStringLiteral("\\p{Cc}")),
                                               QStringLiteral("?"))));
}

void checkParams(const QStringList &params)
{
    for (const QString &line : params) checkText(line, "alias parameter");
}

} // namespace

void TEngineConfig::AddAlias(const QString &name, const QString &driver, const QStringList &params)
{
    checkText(name, "alias name");
    checkText(driver, "driver name");
    checkParams(params);
    // A "]" would end the section header early, and a backslash is the separator inside section
    // names.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char(']')) ||
        name.contains(QLatin1Char('\\')))
        throw EDatabaseError(QStringLiteral("Invalid alias name: '%1'").arg(name));
    if (indexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Alias already exists: %1").arg(name));
    m_aliases.append(
        {name, driver.isEmpty() ? QStringLiteral("STANDARD") : driver.toUpper(), params});
}

void TEngineConfig::ModifyAlias(const QString &name, const QStringList &params)
{
    // The driver of the alias stays as it was; changing it takes DeleteAlias and AddAlias.
    const int i = indexOf(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(name));
    checkParams(params);
    m_aliases[i].Params = params;
}

void TEngineConfig::DeleteAlias(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0) m_aliases.removeAt(i);
}

QString TEngineConfig::DriverInitValue(const QString &driver, const QString &name) const
{
    for (const auto &d : m_driverInit) {
        if (d.first.compare(driver, Qt::CaseInsensitive) != 0) continue;
        for (const QString &line : d.second) {
            // The value is everything after the first "=", so a line "A=b=c" gives "b=c" for "A".
            if (paramName(line).compare(name, Qt::CaseInsensitive) == 0)
                return line.section(QLatin1Char('='), 1);
        }
    }
    return {};
}

void TEngineConfig::SetDriverInitValue(const QString &driver, const QString &name,
                                       const QString &value)
{
    checkText(driver, "driver name");
    checkText(name, "driver setting name");
    checkText(value, "driver setting value");
    // An existing line is replaced in place and keeps its position; otherwise the setting is added
    // to the driver's lines, and an unknown driver gets a new entry in upper case.
    for (auto &d : m_driverInit) {
        if (d.first.compare(driver, Qt::CaseInsensitive) != 0) continue;
        for (QString &line : d.second) {
            if (paramName(line).compare(name, Qt::CaseInsensitive) == 0) {
                line = name + QLatin1Char('=') + value;
                return;
            }
        }
        d.second << name + QLatin1Char('=') + value;
        return;
    }
    m_driverInit.append({driver.toUpper(), {name + QLatin1Char('=') + value}});
}
