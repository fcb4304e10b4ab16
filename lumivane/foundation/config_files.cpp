#include "lumivane/foundation/config_files.h"

#include "lumivane/foundation/folders.h"

QString MakeCfgFileName(const QString &folder)
{
    if (folder.isEmpty()) return QString();
    return folder + QLatin1Char('/') + FolderEnvironment().ProgramName + QStringLiteral(".cfg");
}

QString GetUserCfgFile()
{
    try {
        return MakeCfgFileName(GetUserDataFolder());
    } catch (...) {
        // No data folder (no home folder): there is no configuration file.
        return QString();
    }
}

QString GetCommonCfgFile()
{
    try {
        return MakeCfgFileName(GetCommonDataFolder());
    } catch (...) {
        // No data folder (no home folder): there is no configuration file.
        return QString();
    }
}
