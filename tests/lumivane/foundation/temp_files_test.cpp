/*
 * Covers the shared registry that remembers temporary files and folders by owner and deletes them
 * when that owner, or everything, is released. The fixture points the folder environment at a
 * temporary directory before a test asks for the registry, and frees the registry before it
 * restores the environment. An entry leaves the list once its path is gone; one that cannot be
 * deleted stays for a later release.
 */
#include "lumivane/foundation/temp_files.h"

#include "lumivane/foundation/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class InterimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFolderEnvironment env;
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = QCoreApplication::applicationFilePath();
        env.UserDataBase = dir.path() + QStringLiteral("/appdata");
        env.TempBase = dir.path() + QStringLiteral("/tmp");
        // Only the temporary base is created here; the user data base is merely named.
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
    }
    void TearDown() override
    {
        // The registry is shared by the whole process, so entries left over would upset the counts
        // of the next test. It is freed while the environment and the directory still exist.
        FreeInterim();
        RestoreFolderEnvironment();
    }
    // Creates missing parent folders too, so session/a/b.txt also makes session and session/a. The
    // file is closed when the function returns.
    QString Make(const QString &rel)
    {
        const QString path = dir.path() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    QTemporaryDir dir;
    int ownerA = 0, ownerB = 0; // objects only compared by address
};

TEST_F(InterimTest, SamePathForTwoOwnersKeepsTwoEntries)
{
    TInterim &interim = GetInterim();
    const QString file = Make(QStringLiteral("shared.tmp"));
    // Four calls leave two entries: the repeated pair of owner and path is ignored, the same path
    // under another owner is kept, and a null owner registers nothing.
    interim.RegisterFile(&ownerA, file);
    interim.RegisterFile(&ownerA, file);
    interim.RegisterFile(&ownerB, file);
    interim.RegisterFile(nullptr, file);
    EXPECT_EQ(interim.Count(), 2);

    // Files are not counted by use: releasing one owner deletes the file although the other still
    // has it registered.
    interim.ReleaseOwner(&ownerA);
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_EQ(interim.Count(), 1);
    EXPECT_EQ(interim.Items(0).Owner, &ownerB);
    interim.ReleaseOwner(&ownerB); // already gone: success
    EXPECT_EQ(interim.Count(), 0);
}

TEST_F(InterimTest, FoldersAreClearedAndRemoved)
{
    TInterim &interim = GetInterim();
    Make(QStringLiteral("session/a/b.txt"));
    const QString folder = dir.path() + QStringLiteral("/session");
    interim.RegisterFolder(&ownerA, folder);
    // A folder that does not exist can be registered, and its release counts as success.
    interim.RegisterFolder(&ownerA, dir.path() + QStringLiteral("/never-made"));
    // A null owner matches no entry, so this releases nothing.
    interim.ReleaseOwner(nullptr);
    EXPECT_EQ(interim.Count(), 2);
    interim.ReleaseOwner(&ownerA);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(interim.Count(), 0);
}

TEST_F(InterimTest, EntriesThatCannotGoStayForTheNextRelease)
{
    TInterim &interim = GetInterim();
    // A "file" that is really a folder with contents cannot be deleted as a file.
    const QString stubborn = dir.path() + QStringLiteral("/busy");
    Make(QStringLiteral("busy/inner.txt"));
    const QString plain = Make(QStringLiteral("plain.tmp"));
    interim.RegisterFile(&ownerA, stubborn);
    interim.RegisterFile(&ownerA, plain);
    // The stubborn entry was registered first, yet the plain file is still deleted: one failure
    // does not stop the rest.
    interim.ReleaseOwner(&ownerA);
    ASSERT_EQ(interim.Count(), 1);
    EXPECT_EQ(interim.Items(0).Path, stubborn);
    EXPECT_FALSE(QFileInfo::exists(plain));

    // The folder has to be empty before rmdir can remove it. After that the path is gone, and
    // ReleaseAll can drop the entry.
    QFile::remove(stubborn + QStringLiteral("/inner.txt"));
    QDir().rmdir(stubborn);
    interim.ReleaseAll();
    EXPECT_EQ(interim.Count(), 0);
}

TEST_F(InterimTest, NewTemporaryFilesAreUniqueAndRegistered)
{
    TInterim &interim = GetInterim();
    // With true the file is created at once, along with its missing out folder. The second request
    // therefore finds Export.xls taken and gets Export2.xls.
    const QString first =
        interim.NewTempFile(&ownerA, dir.path() + QStringLiteral("/out/Export.xls"), true);
    const QString second =
        interim.NewTempFile(&ownerA, dir.path() + QStringLiteral("/out/Export.xls"), true);
    EXPECT_EQ(first, dir.path() + QStringLiteral("/out/Export.xls"));
    EXPECT_EQ(second, dir.path() + QStringLiteral("/out/Export2.xls"));
    EXPECT_TRUE(QFileInfo(second).isFile());
    // With false a free name is chosen and registered, but no file is made.
    const QString unreserved =
        interim.NewTempFile(&ownerB, dir.path() + QStringLiteral("/out/Export.xls"), false);
    EXPECT_EQ(unreserved, dir.path() + QStringLiteral("/out/Export3.xls"));
    EXPECT_FALSE(QFileInfo::exists(unreserved));

    // The given extension is replaced by zqm. An empty path selects the standard view file
    // instead.
    const QString bus =
        interim.NewTempBusFile(&ownerB, dir.path() + QStringLiteral("/out/Bus_.xml"));
    EXPECT_EQ(bus, dir.path() + QStringLiteral("/out/Bus_.zqm"));
    const QString view = interim.NewTempBusFile(&ownerB, QString());
    EXPECT_EQ(view, GetViewFile());
    EXPECT_EQ(interim.NewViewTempFile(&ownerB), GetViewXmlFile());
    EXPECT_EQ(interim.NewTestTempFile(&ownerB), GetTestXmlFile());
    // Three Export names, the bus file, the view file and the two XML files make seven; the name
    // without a file counts too.
    EXPECT_EQ(interim.Count(), 7);

    // TearDown calls this again, so freeing twice has to work.
    FreeInterim(); // the program's end takes everything along
    for (const QString &f : {first, second, bus, view, GetViewXmlFile()})
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

} // namespace
