#pragma once
// Where a bus lives. TBusURL is the location part of a bus: it tells the kinds of location apart
// (a bus file, a bus kept in a BLOB field of another bus's table, an Access file, a list of table
// files), turns stored paths into real ones and back ($DocPath$, $NetPath$, %NAME%), makes
// backups and new file names before a save, watches the file for outside changes and answers
// the version questions of the program's update.

#include "lumivane/model/bus/bus_location.h"
#include "platform/classes/persistent.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDatabus;
class TStringList;

/// A bus location that cannot be found, read or written.
LV_DECLARE_EXCEPTION(ELocationError, Exception);

/// The text that starts a link to a bus kept in a BLOB field.
inline const QString BlobLinkPrefix = QStringLiteral("blob://");

/// A link to a bus kept in the BLOB field of a record of another bus's first data node:
/// "blob://Path=<bus path>/<record name>|NameField=<field>|BlobField=<field>".
struct TBlobLink {
    QString BusPath;    // the other bus
    QString RecordName; // the record, found by NameField (any case)
    QString NameField = QStringLiteral("Name");
    QString BlobField = QStringLiteral("Blob");
    bool IsValid() const { return !BusPath.isEmpty() && !RecordName.isEmpty(); }
};

/// A text of at least 12 characters that starts with "blob://" (any case).
bool IsBlobLink(const QString &text);
/// Reads a link. False, with the reason in `error` and `link` holding what was read, when the
/// text is not a link, a field is not "key=value", a key is unknown or given twice, a field name
/// is empty, Path is missing, or the Path value has fewer than three pieces (an absolute path
/// counts its root as a piece, so "/x.zqm/Rec" names the record Rec of the bus /x.zqm).
bool ParseBlobLink(const QString &text, TBlobLink &link, QString *error = nullptr);

/// True for an "http://" or "https://" address (any case).
bool IsWebAddress(const QString &text);

/// The kinds of location, by path.
enum TLocationKind : int {
    lkNone = 0,     // no path, or neither a bus file nor a blob link
    lkBlob = 1,     // a blob link
    lkFile = 2,     // a bus file (".zqm", ".zqx")
    lkTempFile = 3, // a bus file inside a TEMP folder (unless the temporary copy path is in use)
};

class TBusURL : public TPersistent, public IBusLocation {
    LV_CLASS(TBusURL)

public:
    /// The location of `bus` (its owner; may be null for a location of its own).
    explicit TBusURL(TDatabus *bus);
    ~TBusURL() override;

    // ---- published ----
    bool FileTrack() const override { return m_fileTrack; }
    void SetFileTrack(bool value) { m_fileTrack = value; }
    /// The program version (three parts) that last wrote the bus.
    QString Version() const { return m_version; }
    /// Taken only while the owning bus is being read.
    void SetVersion(const QString &value);
    QString FullPath() const override { return m_fullPath; }
    /// A path given here is one of the user's own files (no longer from outside).
    void SetFullPath(const QString &value) override;

    /// Copies only FullPath.
    void Assign(TPersistent *source) override;

    // ---- state ----
    /// The state of the box that stops the read-error question.
    bool SkipReadErrors = false;
    /// The bus file is a temporary one (set by the window that opens a bus from a wizard).
    bool Temporary = false;
    /// The file age of the bus file at the last load or save; -1 for other locations.
    TDateTime FileStamp = -1;
    /// The messages of the properties that could not be read in the last load and were skipped:
    /// the file keeps them, nothing is written back.
    QStringList ReadErrors;
    /// For each database name, how many reserve databases have been tried (made on first use).
    TStringList *ReserveCounters();
    bool HasReserveCounters() const { return m_reserveCounters != nullptr; }

    // ---- kinds and folders ----
    TLocationKind GetLocationKind() const;
    /// The folder of the full path (of the saved real path while the temporary copy path is in
    /// use) with a trailing "/"; without a path the given parent folder (the parent bus's); when
    /// the folder does not exist, the user's documents folder.
    QString GetBusFolder(const QString &parentFolder = QString()) const;
    /// "Drafts" in "DataArea" of the user data area, created when missing; empty when it cannot
    /// be made.
    static QString GetDraftsFolder();
    /// The switch "list" is given, or the text holds both "/" and ";".
    static bool IsAdHocPathList(const QString &text);
    /// The Temporary field, or the switch "temp".
    bool IsTemporary() const;
    /// A blob link or a bus file, and a path.
    bool HasPermanentLocation() const;
    /// The full path for a permanent location, else "...".
    QString GetDisplayPath() const;
    /// The folder given for paths without a bus folder of their own (the parent bus's); the bus
    /// sets it.
    QString ParentFolder;

    // ---- paths ----
    /// Quotes removed; a web address becomes its copy in the internet cache (empty when none can
    /// be had); "$DocPath$" and "$NetPath$" replaced; then the program-wide macros.
    QString ExpandPath(const QString &text) const;
    /// The stored form of a path: relative to the bus folder as "$DocPath$/..." for a bus file
    /// on the same file system; a folder held by an environment variable as "%NAME%".
    QString CondensePath(const QString &text) const;
    /// A name with a folder is expanded; a bare name is taken from the bus folder, else from the
    /// folders of the variable <Program>Path, else from the program's folder; never along PATH.
    /// Nothing found: the name itself when it is an ad-hoc list, an alias or a table file, else
    /// empty.
    QString ResolveFileName(const QString &name) const;

    // ---- file tracking ----
    void StampFile() override;
    bool IsTrackedFile() const;
    bool FileChanged() const override;

    // ---- saving ----
    /// "Backup/" in the bus folder when it exists, else "../Backup/" beside it, else the bus
    /// file's own folder; the name with "~" after the extension's dot.
    QString GetBackupName() const;
    /// Copies the bus file to its backup name (messages 50172 or 50061 on failure; the save goes
    /// on). True when a copy was made.
    bool MakeBackup();
    /// When the full path is not a bus file: a free name made from "Bus_.zqm" in the bus folder
    /// (reserved as an empty file) becomes the full path. Empty when none could be made.
    QString ChooseNewFileName();

    // ---- temporary copy ----
    /// The full path is kept as saved real path and the temporary copy path becomes the full
    /// path.
    void SwapToTempPath(const QString &tempPath);
    /// The saved real path back as full path.
    void RestorePath();
    bool UsesTempPath() const { return !m_realPath.isEmpty(); }
    QString SavedRealPath() const { return m_realPath; }

    // ---- reserve databases ----
    /// With the switch "DBReserve": its "name=count" lines become the reserve counters, and
    /// each named alias takes the reserve parameters the configuration keeps for that count.
    void ReadReserveSwitch() override;
    /// The counters with those of the last selected node's databases raised by one, as the
    /// value of the next "DBReserve" switch; empty when the configuration has no reserve for
    /// some count.
    QString NextReserveSwitch();
    /// After a connection failure: asks whether to start again on the next reserve databases
    /// (message 50082 the first time, 50083 later) and does so on a yes; without a reserve
    /// left shows message 50081. The program ends in every case.
    void SwitchToReserve();
    /// Starts the program again with its own command line, then ends this one.
    void RestartProgram();
    /// Starts a command line as a new process (tests replace it).
    static std::function<void(const QString &commandLine)> StartProcessService;

    // ---- versions and update files ----
    /// False when Version is set and is newer than the program's (three parts).
    bool IsCurrentVersion() const;
    /// "i" + the product name, else "i" + the program name.
    static QString GetUpdateBaseName(const QString &productName);
    /// The update address base joined by one "/" with the base name and the extension, in
    /// lower case; empty without an update address base ("no update source").
    static QString GetUpdateURL(const QString &productName, const QString &extension);
    /// Text is newer than the version over four parts.
    static bool IsNewerVersion(const QString &text, const QString &version);
    /// "<product>.upd" in "Renovation" of the internet cache folder (created); empty without a
    /// product name.
    static QString GetLocalUpdateFile(const QString &productName);
    /// Writes text as the only line of the local update file under its lock; answers whether
    /// text is newer than the version.
    static bool StoreUpdateVersion(const QString &productName, const QString &version,
                                   const QString &text);
    /// The first line of the local update file is newer than the version.
    static bool HasStoredUpdate(const QString &productName, const QString &version);

    // ---- loading and saving the bus ----
    /// Normalises the path and reads the bus by the kind of location. A failure is kept as the
    /// bus's last error and shown (a quiet bus shows nothing); the answer is whether the bus
    /// was read. The program is not ended here: the caller decides.
    bool Load() override;
    /// Resolves the full path before loading: a TEMP path without extension gets ".zqm", a
    /// temporary bus registers its files for deletion, the path is resolved (web addresses and
    /// blob links excepted). Raises ELocationError (message 50047) for a path that cannot be
    /// resolved.
    void NormalizePath();
    /// Reads the bus from its location: a bus file, a web address (its cached copy), a blob
    /// link; an Access file or a list of table files needs a bus built from them.
    void ReadByKind();
    /// Reads the bus file (text form for ".zqx", container otherwise).
    void ReadFile();
    /// Reads the bus from the BLOB field a valid link names: a quiet temporary bus is made
    /// from the other bus's path and opened; its first data node locates the record by
    /// NameField (any case). An invalid link or a missing record leaves the bus empty.
    void ReadFromBlob();
    /// Writes the bus into the BLOB field the link names, in the record found by NameField (any
    /// case), or in a new record named after the link. Raises ELocationError for an invalid
    /// link or another bus without a data node or without that field.
    void WriteToBlob(const QString &link);
    /// Skips the property when asked not to ask (or loading from the constructor); otherwise
    /// asks message 50012 with the box that stops further asking. Every skipped property is
    /// kept in ReadErrors; nothing is written back to the file.
    void HandleReadError(TReader *reader, const QString &message, bool &handled) override;
    /// A stream read error about a property that does not exist.
    static bool IsMissingPropertyError(const std::exception &error);
    bool CanSave() const override;
    bool CanSaveInPlace() const override;
    /// PrepareSave, then SaveTo the full path.
    bool Save() override;
    /// The backup of a file location, then a new name when the full path is not a bus file.
    void PrepareSave();
    /// Writes the bus to path (the BeforeSave and AfterSave steps around it). A failure is kept
    /// as the last error and shown as message 50062; it does not propagate.
    bool SaveTo(const QString &path);
    /// The question asked before a bus in a TEMP folder is used; a "no" ends the program.
    void ConfirmTempOpen() override;
    bool IsFromOutside() const override { return m_fromOutside; }
    /// Marks a bus that came from outside the user's own files (a stream, an attachment).
    void SetFromOutside(bool value) { m_fromOutside = value; }
    /// The user answered "no" to a read-error question during the last load.
    bool UserCancelled() const { return m_userCancelled; }

protected:
    TPersistent *GetOwner() const override;

private:
    bool IsOwnerReading() const;

    TDatabus *m_bus;
    bool m_fromOutside = false;
    bool m_userCancelled = false;
    qint64 m_stampSize = -1;
    bool m_fileTrack = true;
    QString m_version;
    QString m_fullPath;
    QString m_realPath;
    std::unique_ptr<TStringList> m_reserveCounters;
};
