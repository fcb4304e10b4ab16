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
        return QString();
    }
}

QString GetCommonCfgFile()
{
    try {
        return MakeCfgFileName(GetCommonDataFolder());
    } catch (...) {
        return QString();
    }
}
