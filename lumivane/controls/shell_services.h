#pragma once

// Desktop shell services of the program: its file types registered for the user through
// freedesktop desktop entries, shared-mime-info types and the default-application list; the
// open command of a type; browse dialogs for a folder, a computer or a printer; the icons the
// desktop shows for files and folders, drawn into bitmaps.
//
// Everything is written under the user's own data and configuration folders
// ($XDG_DATA_HOME, $XDG_CONFIG_HOME); entries that belong to other programs are never removed.

#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

class TBitmap;
class TComponent;
class TStringList;

/// The program's file types, in this order; bit i of an association set is type i.
enum TFileExtItems { ext_zqm, ext_db, ext_dbf, ext_xml, ext_cds, ext_sql, ext_mdb };
using TAssnList = TSet<TFileExtItems>;
inline constexpr int kFileExtCount = 7;
/// The extension of a type, without the dot ("zqm").
QString FileExtText(TFileExtItems item);

/// The ground colour of shell icons drawn into bitmaps ($D8E9EC: red 236, green 233, blue 216).
inline const QColor ShellIconBackground = QColor(236, 233, 216);

/// The folders the registrations go to; tests point them elsewhere. Empty members mean the
/// user's standard folders.
struct TShellFolders {
    QString DataHome;   // desktop entries and mime packages live below it
    QString ConfigHome; // the default-application list (mimeapps.list) lives in it
    QStringList SystemDataDirs;
};
void SetShellFolders(const TShellFolders &folders);
TShellFolders ShellFolders();

/// True when the process runs with the rights of the administrator (effective user root).
bool IsProcessElevated();
/// The path without any double quotes, then put in double quotes.
QString QuoteExePath(const QString &path);
/// Tells the desktop that types and handlers changed (refreshes the user's mime and desktop
/// entry caches when their tools are installed).
void NotifyAssocChanged();
/// Whether the type may get a type definition of the program: the program's own types always;
/// a type the desktop already knows keeps its definition.
bool MayRegisterClass(const QString &ext);

/// The mime type that stands for the extension: the desktop's own type when it knows the
/// extension, else the program's type "application/x-<program>-<ext>".
QString MimeTypeOfExt(const QString &ext);
/// The desktop entry file name of the program ("lumivane.desktop").
QString ProgramDesktopId();

/// Registers the program as a handler of the type: the type definition when allowed, and the
/// type in the program's desktop entry. True when the program is (now) registered for it.
bool RegisterFileClass(const QString &ext, const QString &className, const QString &description,
                       const QString &exe);
/// RegisterFileClass, then the program as the user's default application for the type.
bool Associate(const QString &ext, const QString &className, const QString &description,
               const QString &exe);
/// The program as the user's default application for the type.
void RegisterUserOpenWith(const QString &ext, const QString &exe);
/// Removes the user's default application for the type when it is the program's entry.
void RemoveUserAssociation(const QString &ext);
/// Removes the program's registration of the type (its type definition, the type from the
/// program's desktop entry).
void RemoveClassAssociation(const QString &ext);
void Unassociate(const QString &ext);
/// Removes each association only when it names the program.
void UnassociateIfOurs(const QString &ext, const QString &exe);

/// The open command of the type, empty when none: the system's default application...
QString GetClassOpenCommand(const QString &ext);
/// ... the user's default application ...
QString GetUserOpenCommand(const QString &ext);
/// ... the user's, else the system's.
QString GetOpenCommand(const QString &ext);
/// Whether a command mentions the program: the upper-cased path occurs in the upper-cased
/// command at its first or second character (a quoted path).
bool CommandMentions(const QString &command, const QString &exe);
bool IsClassAssociatedWith(const QString &ext, const QString &exe);
bool IsUserAssociatedWith(const QString &ext, const QString &exe);
bool IsAssociatedWith(const QString &ext, const QString &exe);

/// The program's file-type settings: which types open with the program.
class TAssociator : public TPersistent {
    LV_CLASS(TAssociator)

public:
    /// AssnList holds the types that are now associated with this program.
    TAssociator();
    ~TAssociator() override;

    TAssnList AssnList() const { return m_assnList; }
    void SetAssnList(TAssnList value) { m_assnList = value; }
    TStringList *Hint() const { return m_hint.get(); }

    /// Associates every type of AssnList with the program and removes the program from the
    /// other types; then tells the desktop.
    void Apply();
    /// Seven lines in type order: empty for a type of this program, else "(" + its open command
    /// + ")", or "(No Association)" in the interface language.
    TStringList *GetStateList();

private:
    TAssnList m_assnList;
    std::unique_ptr<TStringList> m_hint;
    std::unique_ptr<TStringList> m_stateList;
};

/// Switch fa: the types of the value's bits associated with the program, the rest not.
void ApplyAssociationsFromSwitch(int value);

/// Browse dialogs; each returns true and changes the text only when something was chosen.
class TFolderDialog {
public:
    /// A folder of the file system; the owner is not used.
    static bool BrowseForFolder(TComponent *owner, const QString &title, QString &path);
    /// A computer on the network, by its name.
    static bool BrowseForComputer(const QString &title, QString &name);
    /// One of the printers the system knows, by its name.
    static bool BrowseForPrinter(const QString &title, QString &name);
};

/// The icon the desktop shows for the file or folder (a generic one for a name that does not
/// exist).
QIcon GetFileShellIcon(const QString &fileName);
/// The same for the small size; one leading and one trailing quote are removed; `open` asks
/// for the open form of a folder.
QIcon GetSmallShellIcon(const QString &name, bool open);
/// Sizes of the desktop's small and large icons.
int SmallShellIconSize();
int LargeShellIconSize();
/// The small icon drawn on the icon ground colour into a bitmap of the small icon size.
void DrawSmallShellIcon(const QString &name, TBitmap *bitmap, bool open);
/// The small icon, drawn and stretched to 16 x 16.
void DrawSmallShellIcon16(const QString &name, TBitmap *bitmap, bool open);
/// Always 16 x 16.
void GetSmallShellIconBitmap(const QString &name, TBitmap *bitmap, bool open);
/// The large icon on the icon ground colour, at the large icon size.
void DrawLargeShellIcon(const QString &name, TBitmap *bitmap);
