#pragma once
// Names of the personal and the common configuration files: the program name with the extension
// ".cfg" in the user data folder and in the common data folder.

#include <QString>

/// folder + "/" + ProgramName + ".cfg"; empty for an empty folder.
QString MakeCfgFileName(const QString &folder);
/// The personal configuration file (in the user data folder); no failure of its own.
QString GetUserCfgFile();
/// The configuration file shared by all users of the computer (in the common data folder).
QString GetCommonCfgFile();
