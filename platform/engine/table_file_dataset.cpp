/*
 * Maps a TTable to a file on disk, and opens, creates or empties that file through the table file
 * drivers. TableFileLocationOf first decides whether the table's database is a folder of files at
 * all. When it is not, the result is nullopt, which OpenTableFileCursor passes on as nullptr; a
 * bad name or type raises instead. CreateTableFileFor and EmptyTableFile take a location that is
 * already resolved, so path and type are worked out in one place.
 */
#include "platform/engine/table_file_dataset.h"

#include "platform/engine/engine_config.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder of a folder database and the table type of names without an extension (the
// alias's "DEFAULT DRIVER", else PARADOX); an empty folder for other databases.
QString folderOf(const QString &databaseName, QString &defaultType)
{
    defaultType = QString::fromLatin1(kTableTypeParadox);
    // An alias wins over a folder of the same name: the directory test at the end is reached only
    // for names that are no alias.
    if (EngineConfig().IsAlias(databaseName)) {
        const TSqlDriver *driver = FindSqlDriver(EngineConfig().AliasDriver(databaseName));
        if (!driver || !driver->KeepsTableFiles()) return {};
        QString folder;
        for (const QString &line : EngineConfig().AliasParams(databaseName)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            // The probe name "x" ends in another letter only when the type gave it an extension,
            // so a value that adds none leaves the default at PARADOX.
            if (key.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0)
                folder = value;
            else if (key.compare(QLatin1String("DEFAULT DRIVER"), Qt::CaseInsensitive) == 0 &&
                     !TableFileNameWithExtension(QStringLiteral("x"), value)
                          .endsWith(QLatin1Char('x')))
                defaultType = value.toUpper();
        }
        return folder;
    }
    return QFileInfo(databaseName).isDir() ? databaseName : QString();
}

} // namespace

QString TableTypeName(TTableType type)
{
    switch (type) {
        case ttParadox:
            return QString::fromLatin1(kTableTypeParadox);
        case ttDBase:
            return QString::fromLatin1(kTableTypeDBase);
        case ttASCII:
            return QString::fromLatin1(kTableTypeAscii);
        default:
            return {};
    }
}

std::optional<TTableFileLocation> TableFileLocationOf(const TTable &table)
{
    const QString name = table.TableName();
    QString path;
    QString defaultType = QString::fromLatin1(kTableTypeParadox);
    // Without a database there is no folder to complete a relative name, so only an absolute path
    // counts as a table file.
    if (table.DatabaseName().isEmpty()) {
        if (!QFileInfo(name).isAbsolute()) return std::nullopt;
        path = name;
    } else {
        const QString folder = folderOf(table.DatabaseName(), defaultType);
        if (folder.isEmpty()) return std::nullopt;
        // The name is a file of the folder: no folders of its own, no way out.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name == QLatin1String(".") || name == QLatin1String(".."))
            RaiseTableFileError(ecTableNotFound, name, QStringLiteral("Invalid table name"));
        path = QDir(folder).absoluteFilePath(name);
    }
    // Tested after the database, so a FoxPro table type on a database that is no folder still
    // answers nullopt instead of raising.
    if (table.TableType() == ttFoxPro)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("FoxPro tables are not supported"));
    QString type = TableTypeName(table.TableType());
    if (QFileInfo(path).suffix().isEmpty()) {
        if (type.isEmpty()) type = defaultType;
        path = TableFileNameWithExtension(path, type);
    } else {
        // An explicit type must agree with the type of the extension. An extension that yields no
        // type is accepted only with an explicit type.
        const QString byExtension = TableTypeOfFile(path);
        if (type.isEmpty()) type = byExtension;
        if (type.isEmpty() || (!byExtension.isEmpty() && byExtension != type))
            RaiseTableFileError(ecTableNotFound, path,
                                QStringLiteral("The file is no table of type %1").arg(type));
    }
    if (type.isEmpty()) type = TableTypeOfFile(path);
    return TTableFileLocation{QFileInfo(path).absoluteFilePath(), type};
}

std::unique_ptr<TCursor> OpenTableFileCursor(const TTable &table)
{
    const auto location = TableFileLocationOf(table);
    if (!location) return nullptr;
    return std::make_unique<TTableFileCursor>(
        OpenTableFile(location->Path, location->TableType, table.ReadOnly()));
}

void CreateTableFileFor(const TTable &table, const TTableFileLocation &location)
{
    TTableCreateOptions options;
    options.TableType = location.TableType;
    options.Indexes = table.IndexDefs();
    CreateTableFile(location.Path, table.FieldDefs(), options)->Flush();
}

void EmptyTableFile(const TTableFileLocation &location)
{
    auto file = OpenTableFile(location.Path, location.TableType);
    // Going down from the last slot, the slots still to visit lie below the one just deleted.
    // Slots where ReadRecord answers false hold nothing to delete and are skipped.
    for (qint64 i = file->SlotCount() - 1; i >= 0; --i) {
        TRowValues values;
        if (file->ReadRecord(i, values)) file->DeleteRecord(i);
    }
    file->Pack();
    file->Flush();
}
