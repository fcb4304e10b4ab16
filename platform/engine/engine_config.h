#pragma once
// The engine configuration: aliases (a driver and its parameters under a name) and driver
// settings, kept in an INI file. An alias is the section "DATABASES\<name>" with the key
// TYPE (the driver) and its parameters; driver settings are the section
// "DRIVERS\<driver>\INIT". Names compare without regard to case.

#include "platform/rtl/object.h"

#include <QString>
#include <QStringList>
#include <memory>

class TMemIniFile;

/// The configuration the engine starts with. Changes stay in memory until Save.
class TEngineConfig : public TObject {
public:
    /// An empty configuration that belongs to no file.
    TEngineConfig();
    ~TEngineConfig() override;

    /// Reads `fileName` (a missing file gives an empty configuration that Save creates).
    void Load(const QString &fileName);
    /// Writes the configuration to its file. Passwords are never written: a "PASSWORD"
    /// parameter of an alias lives only in memory.
    void Save();
    QString FileName() const { return m_fileName; }

    /// Alias names in file order.
    QStringList AliasNames() const;
    bool IsAlias(const QString &name) const;
    /// The driver of an alias ("SQLITE", "INTRBASE", "STANDARD" for table files); empty for none.
    QString AliasDriver(const QString &name) const;
    /// Parameters of an alias as NAME=VALUE lines (TYPE not included).
    QStringList AliasParams(const QString &name) const;
    /// Adds an alias; raises EDatabaseError when the name is empty or already an alias.
    void AddAlias(const QString &name, const QString &driver, const QStringList &params);
    /// Replaces an alias's parameters; raises EDatabaseError for an unknown alias.
    void ModifyAlias(const QString &name, const QStringList &params);
    void DeleteAlias(const QString &name);

    /// A driver setting (DRIVERS\<driver>\INIT), empty when absent.
    QString DriverInitValue(const QString &driver, const QString &name) const;
    void SetDriverInitValue(const QString &driver, const QString &name, const QString &value);

private:
    struct Alias {
        QString Name;
        QString Driver;
        QStringList Params;
    };
    int indexOf(const QString &name) const;

    QString m_fileName;
    QList<Alias> m_aliases;
    QList<QPair<QString, QStringList>> m_driverInit; // driver -> NAME=VALUE lines
};
