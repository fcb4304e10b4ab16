// The CD burner: the recorder is the first drive the kernel's drive list says can write CD-R;
// without one nothing is gathered and a burn answers 1; a sub-folder name that would leave the
// staging folder is refused; a burn runs the burning program and empties the staging folder.

#include "lumivane/forms/cd_burner.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Moves the program's folders, the drive list and the burning program into a temporary directory,
// so the tests depend on no real recorder and write nothing into the user's folders.
class CDBurnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = m_dir.filePath(QStringLiteral("opt/lumivane"));
        env.UserDataBase = m_dir.filePath(QStringLiteral("appdata"));
        env.DocumentsBase = m_dir.filePath(QStringLiteral("docs"));
        env.CommonDataBase = m_dir.filePath(QStringLiteral("common"));
        env.TempBase = m_dir.filePath(QStringLiteral("tmp"));
        SetFolderEnvironment(env);
        // Both functions return references to settings shared by the process. The old values are
        // kept here and put back in TearDown.
        m_savedInfo = TCDBurner::DriveInfoFile();
        m_savedProgram = TCDBurner::BurnProgram();
        // The file does not exist yet. Until Drives writes it, the burner finds no drive list.
        TCDBurner::DriveInfoFile() = m_dir.filePath(QStringLiteral("cdrom-info"));
        // The files to burn.
        source = m_dir.filePath(QStringLiteral("export"));
        QDir().mkpath(source);
        // This one file shows later whether the folder's contents reached the staging folder.
        Write(QDir(source).filePath(QStringLiteral("orders.csv")), "1;2\n");
    }
    void TearDown() override
    {
        TCDBurner::DriveInfoFile() = m_savedInfo;
        TCDBurner::BurnProgram() = m_savedProgram;
        RestoreFolderEnvironment();
    }
    // Returns nothing because ASSERT_TRUE can only be used in a void function. The file is closed
    // when it goes out of scope, so the bytes can be read after the call.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    /// The kernel's drive list with these drives and their CD-R write flags.
    void Drives(const QByteArray &names, const QByteArray &writes)
    {
        // The list is a table with one tab-separated column per drive, so the nth flag belongs to
        // the nth name. The speed and DVD-R rows are there to be passed over.
        Write(TCDBurner::DriveInfoFile(), "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
                                          "drive name:\t\t" +
                                              names +
                                              "\ndrive speed:\t\t24\t24\n"
                                              "Can write CD-R:\t\t" +
                                              writes + "\nCan write DVD-R:\t0\t0\n");
    }
    QStringList Staged() const
    {
        // A staging folder that does not exist gives an empty list too, so a test that needs the
        // folder to be there checks that separately.
        return QDir(TCDBurner::StagingFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // The directory and everything in it is removed when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir m_dir;
    TFolderEnvironment env;
    QString m_savedInfo;
    QString m_savedProgram;
    QString source;
};

} // namespace

TEST_F(CDBurnerTest, TheRecorderIsTheFirstDriveThatWritesCdR)
{
    // With names "sr1, sr0" and flags "0, 1" the second column can write, so the answer is
    // /dev/sr0. The name "../sda" has its flag set but would lead out of /dev, so it is passed
    // over.
    struct Case {
        const char *name;
        QByteArray names, writes;
        const char *recorder;
    } cases[] = {
        {"one writer", "sr0", "1", "/dev/sr0"},
        {"the second writes", "sr1\tsr0", "0\t1", "/dev/sr0"},
        {"none writes", "sr1\tsr0", "0\t0", ""},
        {"a name with a path is no drive", "../sda", "1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Drives(c.names, c.writes);
        EXPECT_EQ(TCDBurner::FindRecorder(), QString::fromLatin1(c.recorder));
    }
    // Removed after the loop, because each case writes the file anew.
    QFile::remove(TCDBurner::DriveInfoFile());
    EXPECT_TRUE(TCDBurner::FindRecorder().isEmpty()) << "no drive list at all";
}

TEST_F(CDBurnerTest, WithoutARecorderNothingIsGatheredAndABurnAnswersOne)
{
    // The drive exists but its CD-R flag is 0, which counts the same as having no recorder.
    Drives("sr0", "0");
    TCDBurner burner;
    EXPECT_FALSE(burner.IsReady());
    // The folder is refused before anything is copied, which is why the staging folder is still
    // empty after the burn.
    EXPECT_FALSE(burner.AddFolder(source));
    EXPECT_EQ(burner.Burn(nullptr), 1);
    EXPECT_TRUE(Staged().isEmpty());
    EXPECT_FALSE(BurnFolderToCD(source, QStringLiteral("D:\\Backup")));
}

TEST_F(CDBurnerTest, ASubFolderNameThatLeavesTheStagingFolderIsRefused)
{
    // A working recorder is present, so the refusals below are due to the names alone.
    Drives("sr0", "1");
    TCDBurner burner;
    // A backslash is refused as well, although it is an ordinary character in Linux file names.
    for (const char *name : {"..", ".", "a/b", "../out", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(burner.SetSubFolder(QString::fromLatin1(name)));
    }
    EXPECT_TRUE(burner.SetSubFolder(QStringLiteral("Backup 2024")));
    EXPECT_EQ(burner.SubFolder(), QStringLiteral("Backup 2024"));
    // Through the program's slot: the name is the target from its 4th character.
    TCDBurner::BurnProgram() = QStandardPaths::findExecutable(QStringLiteral("true"));
    // Skipping the three characters of the drive leaves "..", and in the next call "x/../../y",
    // which would climb out of the staging folder and come down in y.
    EXPECT_FALSE(BurnFolderToCD(source, QStringLiteral("D:\\..")));
    EXPECT_FALSE(BurnFolderToCD(source, QStringLiteral("D:\\x/../../y")));
    EXPECT_FALSE(QDir(m_dir.filePath(QStringLiteral("y"))).exists());
    EXPECT_TRUE(Staged().isEmpty());
}

TEST_F(CDBurnerTest, ABurnRunsTheProgramAndEmptiesTheStagingFolder)
{
    Drives("sr0", "1");
    struct Case {
        const char *program;
        bool burnt;
    } cases[] = {{"true", true}, {"false", false}, {"no-such-burner-program", false}};
    // One program exits with 0, one with an error, and one cannot be started. The last two must
    // both count as a failed burn.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // Nothing is found for the missing program. Its bare name is then used, so that the start
        // itself fails.
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        TCDBurner::BurnProgram() = found.isEmpty() ? QString::fromLatin1(c.program) : found;
        TCDBurner burner;
        ASSERT_TRUE(burner.SetSubFolder(QStringLiteral("Backup")));
        ASSERT_TRUE(burner.AddFolder(source));
        // The contents of the source go directly below the sub-folder, without a level for the
        // source folder's own name.
        EXPECT_TRUE(QFile::exists(
            QDir(TCDBurner::StagingFolder()).filePath(QStringLiteral("Backup/orders.csv"))));
        // Only zero means success, so a failed burn is free to return any other number.
        EXPECT_EQ(burner.Burn(nullptr) == 0, c.burnt);
        // The staging folder is emptied after a failure too, so the next burn starts without
        // leftovers.
        EXPECT_TRUE(Staged().isEmpty());
        EXPECT_TRUE(QDir(TCDBurner::StagingFolder()).exists()) << "the folder itself stays";
        // Runs the same burn through the one-call function, which takes "Backup" from the target
        // and gathers the files again.
        EXPECT_EQ(BurnFolderToCD(source, QStringLiteral("D:\\Backup")), c.burnt);
    }
}
