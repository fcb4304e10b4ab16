#include "platform/engine/engine_config.h"

#include "platform/db/db_error.h"
#include "platform/system/ini_files.h"

#include <QFileInfo>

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
    fileName_ = fileName;
    aliases_.clear();
    driverInit_.clear();
    if (!QFileInfo::exists(fileName)) return;
    TMemIniFile ini(fileName);
    for (const QString &section : ini.ReadSections()) {
        if (section.startsWith(kAliasPrefix, Qt::CaseInsensitive)) {
            Alias a;
            a.Name = section.mid(kAliasPrefix.size());
            for (const QString &line : ini.ReadSectionValues(section)) {
                if (paramName(line).compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0)
                    a.Driver = line.section(QLatin1Char('='), 1).trimmed();
                else
                    a.Params << line;
            }
            if (!a.Name.isEmpty()) aliases_ << a;
        } else if (section.startsWith(kDriverPrefix, Qt::CaseInsensitive) &&
                   section.endsWith(kInitSuffix, Qt::CaseInsensitive)) {
            const QString driver = section.mid(
                kDriverPrefix.size(), section.size() - kDriverPrefix.size() - kInitSuffix.size());
            driverInit_.append({driver, ini.ReadSectionValues(section)});
        }
    }
}

void TEngineConfig::Save()
{
    if (fileName_.isEmpty())
        throw EDatabaseError(QStringLiteral("The engine configuration has no file"));
    QStringList lines;
    for (const Alias &a : aliases_) {
        lines << QLatin1Char('[') + kAliasPrefix + a.Name + QLatin1Char(']');
        lines << QStringLiteral("TYPE=") + a.Driver;
        for (const QString &p : a.Params) {
            if (!isPassword(p)) lines << p;
        }
        lines << QString();
    }
    for (const auto &d : driverInit_) {
        lines << QLatin1Char('[') + kDriverPrefix + d.first + kInitSuffix + QLatin1Char(']');
        lines << d.second;
        lines << QString();
    }
    TMemIniFile ini(fileName_);
    ini.SetStrings(lines);
    ini.UpdateFile();
}

int TEngineConfig::indexOf(const QString &name) const
{
    for (int i = 0; i < aliases_.size(); ++i) {
        if (aliases_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QStringList TEngineConfig::AliasNames() const
{
    QStringList out;
    for (const Alias &a : aliases_) out << a.Name;
    return out;
}

bool TEngineConfig::IsAlias(const QString &name) const
{
    return !name.isEmpty() && indexOf(name) >= 0;
}

QString TEngineConfig::AliasDriver(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QString() : aliases_[i].Driver;
}

QStringList TEngineConfig::AliasParams(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QStringList() : aliases_[i].Params;
}

void TEngineConfig::AddAlias(const QString &name, const QString &driver, const QStringList &params)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char(']')) ||
        name.contains(QLatin1Char('\\')))
        throw EDatabaseError(QStringLiteral("Invalid alias name: '%1'").arg(name));
    if (indexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Alias already exists: %1").arg(name));
    aliases_.append(
        {name, driver.isEmpty() ? QStringLiteral("STANDARD") : driver.toUpper(), params});
}

void TEngineConfig::ModifyAlias(const QString &name, const QStringList &params)
{
    const int i = indexOf(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(name));
    aliases_[i].Params = params;
}

void TEngineConfig::DeleteAlias(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0) aliases_.removeAt(i);
}

QString TEngineConfig::DriverInitValue(const QString &driver, const QString &name) const
{
    for (const auto &d : driverInit_) {
        if (d.first.compare(driver, Qt::CaseInsensitive) != 0) continue;
        for (const QString &line : d.second) {
            if (paramName(line).compare(name, Qt::CaseInsensitive) == 0)
                return line.section(QLatin1Char('='), 1);
        }
    }
    return {};
}

void TEngineConfig::SetDriverInitValue(const QString &driver, const QString &name,
                                       const QString &value)
{
    for (auto &d : driverInit_) {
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
    driverInit_.append({driver.toUpper(), {name + QLatin1Char('=') + value}});
}
