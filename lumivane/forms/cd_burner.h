#pragma once
// TCDBurner: writes a folder to a CD-R through the `xorriso` program. The folder's files are
// copied into a sub-folder of the burner's staging folder (under the user's data folder); a
// burn writes the staging folder to the first drive the kernel lists as able to write CD-R,
// and the staging folder is emptied afterwards.

#include <QString>

class QWidget;

class TCDBurner {
public:
    TCDBurner();

    /// The kernel's list of optical drives (procfs); another file where a test says.
    static QString &DriveInfoFile();
    /// The burning program.
    static QString &BurnProgram();
    /// The first drive of the list that can write CD-R ("/dev/" + its name); empty when none.
    static QString FindRecorder();
    /// The folder the files to burn are gathered in (made when missing).
    static QString StagingFolder();

    /// A recorder was found.
    bool IsReady() const { return !m_recorder.isEmpty(); }
    QString Recorder() const { return m_recorder; }
    QString SubFolder() const { return m_subFolder; }
    /// The sub-folder of the staging folder that AddFolder copies into; a name that would
    /// leave the staging folder ("..", a separator) is refused: false.
    bool SetSubFolder(const QString &name);
    /// Copies the folder's files into the staging sub-folder; false when not ready or the copy
    /// failed.
    bool AddFolder(const QString &folder);
    /// Writes the staging folder to the recorder and empties it; 0 on success, 1 when not
    /// ready, else the program's exit code.
    int Burn(QWidget *owner);

private:
    QString m_recorder;
    QString m_subFolder;
};

/// Burns a folder to a CD: the sub-folder name on the disc is `target` from its 4th character
/// on. False when folder or target is empty, the folder does not exist, the name is refused,
/// there is no recorder or the burn failed.
bool BurnFolderToCD(const QString &folder, const QString &target);
/// Fills the program's burn slot.
void InstallCDBurner();
