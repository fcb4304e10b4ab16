#pragma once
// Temporary ODBC data sources: TAutoOdbc makes a user data source for a file through the ODBC
// installer (an Access file with the Access driver, or any driver that takes a file), remembers
// it, and removes every data source it made when it is freed.

#include <QList>
#include <QString>
#include <QStringList>

/// A data source that TAutoOdbc made.
struct TAutoOdbcItem {
    QString DataSourceName;
    QString DriverName;
    /// The installer's attribute text: "KEY=value" pairs, each ended by a zero character, and a
    /// last zero character after them.
    QString Attributes;
};

class TAutoOdbc {
public:
    TAutoOdbc();
    /// Removes every data source it made; failures are ignored (never throws).
    ~TAutoOdbc();
    TAutoOdbc(const TAutoOdbc &) = delete;
    TAutoOdbc &operator=(const TAutoOdbc &) = delete;

    /// A user data source for an Access file with AccessDriverName(); answers its name.
    /// Raises EDBEngineError with the installer's message when it cannot be made.
    QString CreateAccessDSN(const QString &fileName);
    /// A user data source for the file with the driver; `extraAttributes` are more "KEY=value"
    /// pairs separated by zero characters (may be empty). The same file again updates the
    /// remembered data source instead of adding one. Raises EDBEngineError when the driver is
    /// unknown or the installer refuses; nothing is remembered then.
    QString CreateDSN(const QString &driver, const QString &fileName,
                      const QString &extraAttributes);

    /// The driver for Access files: "Microsoft Access Driver (*.mdb)" when the installer knows
    /// it, else the mdbtools driver "MDBTools"; a name set here wins.
    QString AccessDriverName() const;
    void SetAccessDriverName(const QString &name) { m_accessDriver = name; }

    int Count() const { return int(m_items.size()); }
    const TAutoOdbcItem &Items(int index) const { return m_items.at(index); }

    /// The data source name of a file: its extension without the dot ("XXXX" when it has
    /// none), "_", and the CRC-32 of the full file name as eight upper-case hex digits.
    static QString DataSourceNameOf(const QString &fileName);

private:
    QList<TAutoOdbcItem> m_items;
    QString m_accessDriver;
};

/// The program's single TAutoOdbc, made on first use and freed (its data sources removed) at
/// program end.
TAutoOdbc &GetAutoOdbc();
/// Frees the single instance now, removing its data sources; the next GetAutoOdbc makes a new
/// one. For program end and tests.
void FreeAutoOdbc();

/// The ODBC drivers the installer knows, by name.
QStringList InstalledOdbcDrivers();
