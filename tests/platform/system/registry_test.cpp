/*
 * Checks TRegistry, which keeps each root key as a JSON hive file, in temporary user and system
 * folders. Most tests write through the fixture's object and read back through a second one, so
 * what is compared has gone through the disk. Refusals come in two forms that callers must tell
 * apart: opening or deleting returns false, while reading a wrong type or writing without the
 * right to do so throws ERegistryException. The last tests let child processes write to the same
 * hive, or die while writing, to show that changes are neither lost nor left half done.
 */
#include "platform/system/registry.h"

#include "platform/rtl/strings.h"
#include "system_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    SystemFolders folders;
    TRegistry reg;
};

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheHiveFile)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vantreel\\App\\Database"), true));
    reg.WriteString(QStringLiteral("FileName"), QStringLiteral("/data/база.ib"));
    reg.WriteExpandString(QStringLiteral("Home"), QStringLiteral("%HOME%/x"));
    reg.WriteInteger(QStringLiteral("Count"), -5);
    reg.WriteBool(QStringLiteral("Flag"), true);
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    reg.WriteBinaryData(QStringLiteral("Raw"), QByteArray("\x00\x01\xFF", 3));
    // The empty string in the middle must survive, so the end of the list cannot be recognised by
    // the first empty entry.
    reg.WriteMultiString(QStringLiteral("List"),
                         {QStringLiteral("a"), QString(), QStringLiteral("c")});
    reg.WriteDateTime(QStringLiteral("FileTime"), 45000.75);
    reg.WriteFloat(QStringLiteral("Ratio"), -0.125);

    TRegistry other; // a fresh object reads what is on disk
    // The path is in another case than the one it was created with, and so is the value name
    // filename below: lookups ignore case.
    ASSERT_TRUE(other.OpenKeyReadOnly(QStringLiteral("\\software\\VANTREEL\\app\\database")));
    EXPECT_EQ(other.ReadString(QStringLiteral("filename")), QStringLiteral("/data/база.ib"));
    EXPECT_EQ(other.ReadString(QStringLiteral("Home")), QStringLiteral("%HOME%/x"));
    EXPECT_EQ(other.ReadInteger(QStringLiteral("Count")), -5);
    EXPECT_TRUE(other.ReadBool(QStringLiteral("Flag")));
    EXPECT_EQ(other.ReadBinaryData(QStringLiteral("Raw")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_EQ(other.ReadMultiString(QStringLiteral("List")),
              QStringList({QStringLiteral("a"), QString(), QStringLiteral("c")}));
    EXPECT_DOUBLE_EQ(other.ReadDateTime(QStringLiteral("FileTime")), 45000.75);
    EXPECT_DOUBLE_EQ(other.ReadFloat(QStringLiteral("Ratio")), -0.125);

    // One value with the type and the size in bytes expected for it; an absent value has type
    // rdUnknown and size -1.
    struct Case {
        const char *name;
        TRegDataType type;
        int size;
    };
    // Text is sized as UTF-16 with its terminator, two bytes per unit: /data/база.ib has 13
    // characters, so (13 + 1) × 2 = 28. The list a, empty, c takes 2 + 1 + 2 units and one more to
    // close the list, so 6 × 2 = 12. A date is stored as the 8 bytes of a double and therefore
    // reports rdBinary.
    const Case cases[] = {
        {"FileName", rdString, (13 + 1) * 2},
        {"Home", rdExpandString, (8 + 1) * 2},
        {"Count", rdInteger, 4},
        {"Raw", rdBinary, 3},
        {"List", rdMultiString, (2 + 1 + 2 + 1) * 2},
        {"FileTime", rdBinary, 8},
        {"Missing", rdUnknown, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(other.GetDataType(QString::fromLatin1(c.name)), c.type);
        EXPECT_EQ(other.GetDataSize(QString::fromLatin1(c.name)), c.size);
    }
    EXPECT_TRUE(QFileInfo::exists(folders.user + QStringLiteral("/HKEY_CURRENT_USER.json")));
    // Neither the group nor others may read the user's hive, unlike the machine's hive, which
    // others can read.
    EXPECT_EQ(QFileInfo(folders.user + QStringLiteral("/HKEY_CURRENT_USER.json")).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              0);
}

TEST_F(RegistryTest, NamesKeepTheirCaseAndOrderAndMatchWithoutCase)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Order"), true));
    reg.WriteString(QStringLiteral("Zeta"), QStringLiteral("1"));
    reg.WriteString(QStringLiteral("Alpha"), QStringLiteral("2"));
    reg.WriteString(QStringLiteral("ZETA"), QStringLiteral("3")); // replaces Zeta in place
    // Writing ZETA changed the value of Zeta but kept its place and its first spelling.
    EXPECT_EQ(reg.GetValueNames(), QStringList({QStringLiteral("Zeta"), QStringLiteral("Alpha")}));
    EXPECT_EQ(reg.ReadString(QStringLiteral("zeta")), QStringLiteral("3"));

    ASSERT_TRUE(reg.CreateKey(QStringLiteral("Beta")));
    // Creates both levels in one call, below the current key and not below Beta.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("alpha\\Deep")));
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("BETA"))); // exists already: still a success
    // Only direct children are listed, in the order they were created, so Deep does not appear and
    // the second BETA adds nothing.
    EXPECT_EQ(reg.GetKeyNames(), QStringList({QStringLiteral("Beta"), QStringLiteral("alpha")}));
    TStringList names;
    reg.GetKeyNames(&names);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(1), QStringLiteral("alpha"));
}

TEST_F(RegistryTest, RelativeAndAbsolutePaths)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\A"), true));
    // The leading backslash means "from the root" and is not part of the path that is reported.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\A"));
    // The trailing backslash is dropped and adds no empty level.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("B\\"), true)); // relative to the current key
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\A\\B"));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\A\\B")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("B"))); // Software\A\B\B
    // With false as the second argument a missing key is not created, so the open fails.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Nothing"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\A\\B")); // a failed open keeps the key
    reg.CloseKey();
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\A"))); // from the root with no key open
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("Software"), false));
    EXPECT_TRUE(reg.HasSubKeys());
}

TEST_F(RegistryTest, DeleteKeyTakesSubkeysAlong)
{
    // With true, OpenKey creates every missing level on the way down to Leaf.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Gone\\Child\\Leaf"), true));
    reg.WriteInteger(QStringLiteral("X"), 1);
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\Software\\gone")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Gone\\Child")));
    // The key went with the first call, under its lower-case name, so there is nothing left to
    // delete and the result is false.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Software\\Gone")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software")));
}

TEST_F(RegistryTest, ReadErrorsFollowTheClassLibrary)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Err"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("x"));
    reg.WriteInteger(QStringLiteral("Num"), 7);

    // An absent string or binary value reads as empty, whereas an absent integer throws below:
    // there is no integer that could stand for "nothing".
    EXPECT_EQ(reg.ReadString(QStringLiteral("Absent")), QString());
    EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("Absent")).isEmpty());
    try {
        reg.ReadInteger(QStringLiteral("Absent"));
        FAIL() << "no exception";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to get data for 'Absent'"));
    }
    try {
        // A value that exists with another type gives its own message, so callers can tell it from
        // an absent one.
        reg.ReadInteger(QStringLiteral("Text"));
        FAIL() << "no exception";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'Text'"));
    }
    EXPECT_THROW(reg.ReadString(QStringLiteral("Num")), ERegistryException);
    // A float is kept as binary data, so an integer value is refused and not converted.
    EXPECT_THROW(reg.ReadFloat(QStringLiteral("Num")), ERegistryException);
}

TEST_F(RegistryTest, WritesNeedAnOpenWritableKey)
{
    // No key has been opened on this object, so the write must fail and not fall through to the
    // root.
    TRegistry none;
    try {
        none.WriteString(QStringLiteral("X"), QStringLiteral("y"));
        FAIL() << "no exception";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'X'"));
    }

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Ro"), true));
    reg.WriteString(QStringLiteral("Keep"), QStringLiteral("old"));
    TRegistry reader(KEY_READ);
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("\\Software\\Ro")));
    EXPECT_THROW(reader.WriteString(QStringLiteral("Keep"), QStringLiteral("new")),
                 ERegistryException);
    // DeleteValue reports the missing right by returning false, where WriteString throws.
    EXPECT_FALSE(reader.DeleteValue(QStringLiteral("Keep")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Keep")), QStringLiteral("old"));

    // A key another object deleted cannot take values any more.
    TRegistry remover;
    ASSERT_TRUE(remover.DeleteKey(QStringLiteral("\\Software\\Ro")));
    // reg still has the deleted key as its current one. The write must throw and must not quietly
    // bring the key back, which the KeyExists check after it confirms.
    EXPECT_THROW(reg.WriteString(QStringLiteral("Keep"), QStringLiteral("new")),
                 ERegistryException);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Ro")));
}

TEST_F(RegistryTest, HivesAreSeparateFiles)
{
    TRegistry machine;
    // The root key chooses the hive file, so it is set before any key is opened.
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("SOFTWARE\\Borland\\Database Engine"), true));
    machine.WriteString(QStringLiteral("DllPath"), QStringLiteral("/opt/bde"));
    TRegistry classes;
    classes.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(classes.KeyExists(QStringLiteral("SOFTWARE")));
    // reg was given no root key and works on HKEY_CURRENT_USER, so it does not see what was
    // written for the machine.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("SOFTWARE\\Borland")));
    EXPECT_TRUE(QFileInfo::exists(folders.system + QStringLiteral("/HKEY_LOCAL_MACHINE.json")));
    // reg has only asked questions so far, and looking up a key must not create a hive file.
    EXPECT_FALSE(QFileInfo::exists(folders.user + QStringLiteral("/HKEY_CURRENT_USER.json")));
    // Every user reads the machine's hive; only its owner writes it.
    const auto mode =
        QFileInfo(folders.system + QStringLiteral("/HKEY_LOCAL_MACHINE.json")).permissions();
    EXPECT_TRUE(mode & QFile::ReadOther);
    EXPECT_FALSE(mode & (QFile::WriteOther | QFile::WriteGroup));

    TRegistry users;
    users.SetRootKey(HKEY_USERS);
    // No hive can be written for this root. OpenKey answers with false even when asked to create,
    // while CreateKey throws.
    EXPECT_FALSE(users.OpenKey(QStringLiteral("x"), true));
    EXPECT_THROW(users.CreateKey(QStringLiteral("x")), ERegistryException);
}

TEST_F(RegistryTest, AHiveThatCannotBeWrittenRefusesWithoutHarm)
{
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    // The key and value are written while the hive can still be changed. This also leaves the lock
    // file behind, which the remove below relies on.
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("SOFTWARE\\Vendor"), true));
    machine.WriteString(QStringLiteral("Keep"), QStringLiteral("old"));
    // A folder where the hive's lock file belongs makes every change fail, even for root.
    const QString lock = folders.system + QStringLiteral("/HKEY_LOCAL_MACHINE.json.lock");
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QDir().mkdir(lock));
    EXPECT_FALSE(machine.OpenKey(QStringLiteral("\\SOFTWARE\\New"), true));
    EXPECT_THROW(machine.WriteString(QStringLiteral("Keep"), QStringLiteral("new")),
                 ERegistryException);
    EXPECT_FALSE(machine.DeleteValue(QStringLiteral("Keep")));
    // Reading still works with the lock blocked, and the refused write and delete have left the
    // old value in place.
    EXPECT_EQ(machine.ReadString(QStringLiteral("Keep")), QStringLiteral("old"));
    EXPECT_TRUE(
        machine.OpenKey(QStringLiteral("\\SOFTWARE\\Vendor"), true)); // exists: no write needed
}

TEST_F(RegistryTest, ACorruptHiveIsReportedAndLeftAlone)
{
    const QString hive = folders.user + QStringLiteral("/HKEY_CURRENT_USER.json");
    // The fixture only names this folder and does not create it.
    ASSERT_TRUE(QDir().mkpath(folders.user));
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The JSON itself is well formed; the damage is a dword whose data is the text no. Checking
    // the syntax alone would let it pass.
    f.write("{\"format\":\"lumivane-registry\",\"key\":{\"name\":\"\",\"values\":[{\"name\":\"x\","
            "\"type\":\"dword\",\"data\":\"no\"}]}}");
    // Writes out the buffered text; otherwise the registry could find an empty file.
    f.close();
    // The bytes are read back from the disk, and the reader is closed again before the registry
    // touches the file.
    const QByteArray before = [&] {
        QFile r(hive);
        r.open(QIODevice::ReadOnly);
        return r.readAll();
    }();

    EXPECT_THROW(reg.KeyExists(QStringLiteral("Software")), ERegistryException);
    // Opening with creation allowed is the dangerous case: taking the unreadable hive for an empty
    // one and saving it would destroy what the file holds.
    EXPECT_THROW(reg.OpenKey(QStringLiteral("Software"), true), ERegistryException);
    QFile r(hive);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), before);
}

TEST_F(RegistryTest, SaveKeyAndLoadKeyCarryASubtree)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Src\\Sub"), true));
    reg.WriteString(QStringLiteral("S"), QStringLiteral("v"));
    reg.CloseKey();
    const QString file = folders.dir.path() + QStringLiteral("/saved.key");
    ASSERT_TRUE(reg.SaveKey(QStringLiteral("\\Software\\Src"), file));
    EXPECT_FALSE(reg.SaveKey(QStringLiteral("\\Software\\None"), file + QStringLiteral("2")));
    // The contents of Src land directly in Copy, so the value is found under Copy\Sub and the name
    // Src is not carried over.
    ASSERT_TRUE(reg.LoadKey(QStringLiteral("\\Software\\Copy"), file));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Copy\\Sub"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("S")), QStringLiteral("v"));
    // A source file that does not exist makes LoadKey return false, with no exception.
    EXPECT_FALSE(reg.LoadKey(QStringLiteral("\\Software\\Bad"),
                             folders.dir.path() + QStringLiteral("/missing")));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kCount = 150;
    Contender other(
        {QStringLiteral("registry-write"), QStringLiteral("theirs"), QString::number(kCount)});
    ASSERT_TRUE(other.WaitReady());
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Contend"), true));
    // The child writes its own values into the same key meanwhile. Each write changes a file both
    // share, so reading, changing and saving it without a lock would drop values of the other
    // side.
    for (int i = 0; i < kCount; ++i) reg.WriteInteger(QStringLiteral("ours%1").arg(i), i);
    // The child must have finished before the values are counted.
    ASSERT_EQ(other.Finish(), 0);

    TRegistry check;
    ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Contend"), false));
    // Each side wrote 150 values under its own prefix, so 300 names must be there.
    EXPECT_EQ(check.GetValueNames().size(), 2 * kCount);
    // The count above covers every name; the contents are sampled at 0, 7, 14 and so on up to 147.
    for (int i = 0; i < kCount; i += 7) {
        EXPECT_EQ(check.ReadInteger(QStringLiteral("ours%1").arg(i)), i);
        EXPECT_EQ(check.ReadInteger(QStringLiteral("theirs%1").arg(i)), i);
    }
}

TEST_F(RegistryTest, AKilledWriterLeavesAWholeHive)
{
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Keep"), true));
    reg.WriteString(QStringLiteral("Untouched"), QStringLiteral("yes"));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Contender writer({QStringLiteral("registry-churn")});
        ASSERT_TRUE(writer.WaitReady());
        // Waits 5 to 64 ms, so that the kill hits the writer at a different moment in each round.
        QThread::msleep(5 + QRandomGenerator::global()->bounded(60));
        ::kill(static_cast<pid_t>(writer.process.processId()), SIGKILL);
        writer.process.waitForFinished(5000);

        TRegistry check;
        // Only an exception counts as a failure here. The writer may have died before it made the
        // key; then the open returns false, the blob reads as empty and its checks are skipped.
        ASSERT_NO_THROW(check.OpenKey(QStringLiteral("\\Software\\Churn"), false));
        const QByteArray blob = check.ReadBinaryData(QStringLiteral("Blob"));
        if (!blob.isEmpty()) {
            // Unsigned, because a byte above 127 would otherwise turn negative and spoil the size
            // computed from it.
            const unsigned char b = static_cast<unsigned char>(blob[0]);
            // The fill byte fixes the length: a blob of bytes 3 must be 1000 + 3 × 397 = 2191
            // long. A mixture of two writes would break either this or the count of equal bytes
            // below.
            EXPECT_EQ(blob.size(), 1000 + b * 397);
            EXPECT_EQ(blob.count(static_cast<char>(b)), blob.size());
        }
        ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Keep"), false));
        EXPECT_EQ(check.ReadString(QStringLiteral("Untouched")), QStringLiteral("yes"));
    }
}

} // namespace
