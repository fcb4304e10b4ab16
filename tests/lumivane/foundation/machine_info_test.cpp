/*
 * Checks what the program finds out about its computer: XML output, operating system fields,
 * memory figures, Office and database engine paths, and serial ports. The path tests use the
 * MachineRegistry fixture, which redirects the registry to a temporary folder, so they depend only
 * on the keys and program files they create themselves. The other tests read the real machine or
 * fixed text, and where values differ between machines they compare figures with each other.
 */
#include "lumivane/foundation/machine_info.h"

#include "platform/rtl/strings.h"
#include "platform/system/registry.h"
#include "platform/system/system_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// HKEY_LOCAL_MACHINE in a temporary folder.
class MachineRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its temporary folder.
        ASSERT_TRUE(m_dir.isValid());
        SetSystemRegistryFolder(m_dir.filePath(QStringLiteral("system")));
        SetUserRegistryFolder(m_dir.filePath(QStringLiteral("user")));
    }
    void TearDown() override
    {
        // The overrides are global and point into m_dir, which is deleted with the fixture, so
        // they are cleared first.
        SetSystemRegistryFolder(QString());
        SetUserRegistryFolder(QString());
    }
    void Write(const QString &key, const QString &name, const QString &value)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The second argument creates a missing key. A failed assertion here leaves only this
        // helper, and the calling test continues.
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
    // Creates an empty file as the program, which is enough for a lookup that only needs it to
    // exist. The folder is returned, not the file, because the registry values hold folders.
    QString MakeProgram(const QString &folder, const QString &exe)
    {
        const QString path = m_dir.filePath(folder);
        QDir().mkpath(path);
        QFile file(QDir(path).filePath(exe));
        file.open(QIODevice::WriteOnly);
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(MachineInfo, XmlElementEscapesMarkup)
{
    QString text = QStringLiteral("x");
    // The element is appended, so the leading x survives. Angle brackets and the ampersand are
    // escaped, while quotes in the content stay as they are.
    XmlElement(QStringLiteral("Note"), QStringLiteral("a<b>&c \"q\""), QString(), text);
    EXPECT_EQ(text, QStringLiteral("x<Note>a&lt;b&gt;&amp;c \"q\"</Note>"));
    text.clear();
    // The attribute text goes into the start tag as given, with its quotes unescaped.
    XmlElement(QStringLiteral("Size"), 42, QStringLiteral("unit=\"KB\""), text);
    EXPECT_EQ(text, QStringLiteral("<Size unit=\"KB\">42</Size>"));
}

TEST(MachineInfo, OsReleaseFields)
{
    QString name, version;
    // PRETTY_NAME wins over NAME and VERSION over VERSION_ID. Double and single quotes are both
    // stripped, and the comment line is ignored.
    ParseOsRelease(QStringLiteral("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                  "VERSION=\"12 (bookworm)\"\nPRETTY_NAME='Debian 12'\n# c\n"),
                   name, version);
    EXPECT_EQ(name, QStringLiteral("Debian 12"));
    EXPECT_EQ(version, QStringLiteral("12 (bookworm)"));
    // Without a PRETTY_NAME the plain NAME serves. The version from the first call must be
    // emptied, not left standing.
    ParseOsRelease(QStringLiteral("NAME=Alpine\n"), name, version);
    EXPECT_EQ(name, QStringLiteral("Alpine"));
    EXPECT_TRUE(version.isEmpty());
}

TEST(MachineInfo, WorkStationXmlNestsItsParts)
{
    TWorkStation station;
    EXPECT_EQ(station.TagName(), QStringLiteral("WorkStation"));
    EXPECT_EQ(station.OS()->TagName(), QStringLiteral("OS"));
    QString xml;
    WriteWorkStationInfo(xml);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<WorkStation>"))) << xml.toStdString();
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</WorkStation>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<OS>")));
    QString name;
    // The expected element is built with XmlElement too, so a system name with markup characters
    // is compared in its escaped form.
    XmlElement(QStringLiteral("Name"), station.OS()->Name(), QString(), name);
    EXPECT_TRUE(xml.contains(name)) << xml.toStdString();
    EXPECT_FALSE(station.OS()->Name().isEmpty());
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<MajorVersion>%1</MajorVersion>").arg(station.OS()->MajorVersion())));
    // Empty firmware values are left out.
    if (station.BIOS()->Copyright().isEmpty()) {
        EXPECT_FALSE(xml.contains(QStringLiteral("<Copyright>")));
    }
}

TEST(MachineInfo, MemoryFigures)
{
    // The argument selects the figure. Selectors 1 to 6 are used here, and the neighbours 0 and 7
    // must give 0.
    const qint64 total = MemoryInfo(1), available = MemoryInfo(2);
    EXPECT_GT(total, 20000);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, total);
    EXPECT_GE(MemoryInfo(3), MemoryInfo(4));
    EXPECT_GT(MemoryInfo(5), 0);
    EXPECT_GT(MemoryInfo(6), 0);
    EXPECT_LT(MemoryInfo(6), MemoryInfo(5));
    EXPECT_EQ(MemoryInfo(0), 0);
    EXPECT_EQ(MemoryInfo(7), 0);
    EXPECT_TRUE(HasEnoughMemory());
}

TEST_F(MachineRegistry, OfficePathsAreEmptyWithNothingInstalled)
{
    EXPECT_EQ(FindOfficeAppPath(QStringLiteral("WinWord.exe")), QString());
    EXPECT_EQ(GetBdeDllPath(), QString());
}

TEST_F(MachineRegistry, OfficePathSkipsMissingProgramsAndVersions)
{
    // Only this folder is really made. The one registered for version 9 never exists, so the
    // search has to pass over it and settle on 11.0.
    const QString v11 = MakeProgram(QStringLiteral("office11"), QStringLiteral("WinWord.exe"));
    Write(QStringLiteral("SOFTWARE\\Microsoft\\Office\\11.0\\Word\\InstallRoot"),
          QStringLiteral("Path"), v11);
    // Version 9 is registered but its program file was deleted.
    Write(QStringLiteral("SOFTWARE\\Microsoft\\Office\\9.0\\Word\\InstallRoot"),
          QStringLiteral("Path"), m_dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(FindOfficeAppPath(QStringLiteral("WinWord.exe"), QStringLiteral("Word")),
              QDir(v11).filePath(QStringLiteral("WinWord.exe")));
    // The application name defaults to the program name without its extension.
    EXPECT_EQ(FindOfficeAppPath(QStringLiteral("WinWord.exe")), QString());
    // The key is now named after the program, WinWord, so the lookup without an application name
    // succeeds where it failed just before.
    Write(QStringLiteral("SOFTWARE\\Microsoft\\Office\\12.0\\WinWord\\InstallRoot"),
          QStringLiteral("Path"), v11);
    EXPECT_EQ(FindOfficeAppPath(QStringLiteral("WinWord.exe")),
              QDir(v11).filePath(QStringLiteral("WinWord.exe")));

    const QString v8 = MakeProgram(QStringLiteral("office8"), QStringLiteral("Excel.exe"));
    // Here the folder is stored as BinDirPath directly under the version key, with no application
    // key or InstallRoot below it.
    Write(QStringLiteral("SOFTWARE\\Microsoft\\Office\\8.0"), QStringLiteral("BinDirPath"), v8);
    EXPECT_EQ(FindOfficeAppPath(QStringLiteral("Excel.exe")),
              QDir(v8).filePath(QStringLiteral("Excel.exe")));
}

TEST_F(MachineRegistry, EngineLibraryPath)
{
    Write(QStringLiteral("SOFTWARE\\Borland\\Database Engine"), QStringLiteral("DllPath"),
          QStringLiteral("/opt/engine"));
    EXPECT_EQ(GetBdeDllPath(), QStringLiteral("/opt/engine"));
}

TEST(MachineInfo, SerialPortListIsReplacedAndSorted)
{
    TStringList list;
    list.Add(QStringLiteral("stale"));
    ListSerialPorts(&list);
    EXPECT_EQ(list.IndexOf(QStringLiteral("stale")), -1);
    // The strict comparison rules out duplicates as well as wrong order. A machine with no port or
    // one port passes without a comparison.
    for (int i = 1; i < list.Count(); ++i) EXPECT_LT(list.Strings(i - 1), list.Strings(i));
}
