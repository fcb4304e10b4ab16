/*
 * Drives TBusURL, ParseBlobLink and TDatabus against real files: locations are parsed, classified,
 * expanded, condensed and resolved, then backed up, stamped, loaded and saved. The BusURLTest
 * fixture gives its tests a temporary root and points the folder environment, TMPDIR and the
 * prompter at it, so expected paths are built with Root() and expected messages are read from the
 * prompter's records. BusLoadTest adds the registered bus classes and a count of termination
 * requests. The final tests plant symbolic links beside a bus and fork children that save and load
 * one file at the same time. Environment variables, service hooks and the update base are
 * process-wide, so what a test sets has to be undone before the next one runs.
 */
#include "lumivane/model/bus/bus_url.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/databus.h"
#include "platform/classes/component.h"
#include "platform/classes/text_form.h"
#include "platform/engine/session.h"
#include "platform/rtl/streams.h"

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// A failed open ends this helper but not the calling test, because ASSERT_TRUE merely returns from
// the function it stands in; that is also why the return type must stay void. Missing parent
// folders are made first, so a test may name a deep path straight away.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with empty bytes would not tell a
// missing file from an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets an environment variable for the test's scope (a new one goes to the end of the process
// environment).
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name)
    {
        // Whether the variable existed is kept apart from its value: qgetenv gives an empty array
        // both for an unset and for an empty variable, and the destructor has to restore the right
        // one of the two.
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name.constData(), m_old);
        else
            qunsetenv(m_name.constData());
    }

private:
    // An own copy of the name, because the destructor needs it again at the end of the scope, when
    // the caller's pointer may no longer be valid.
    QByteArray m_name;
    QByteArray m_old;
    bool m_had = false;
};

// Every test works below one temporary root that lies outside the program's temporary folder
// (TMPDIR points into the root), so bus files there are ordinary bus file locations.
class BusURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TMPDIR is switched before the folder environment is installed, and TempBase below names
        // the same folder, so the system's and the program's idea of the temporary folder agree.
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", Root("sys-tmp"));
        QDir().mkpath(Root("sys-tmp"));
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = QCoreApplication::applicationFilePath();
        env.FullVersionText = FullVersionText();
        // The bases all lie below the root, so a test that falls back to documents or application
        // data touches nothing of the user who runs it.
        env.UserDataBase = Root("appdata");
        env.DocumentsBase = Root("docs");
        env.CommonDataBase = Root("common");
        env.TempBase = Root("sys-tmp");
        // The documents folder must exist on disk, because tests expect it as the last fallback
        // for a bus folder and for a new file name.
        QDir().mkpath(Root("docs"));
        SetFolderEnvironment(env);
        prompts = TPrompterDouble::Install();
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        RestoreFolderEnvironment();
        UpdateURLBase.clear();
        // A test may have installed a lambda here that captures its own locals by reference. Those
        // are gone by now, so a hook left in place would write through dangling references when a
        // later test expands a web address.
        IntegrationServices().FetchToInetCache = nullptr;
        // Puts TMPDIR back while the folder it names still exists; dir removes the root later,
        // when the fixture is destroyed.
        m_tmpdir.reset();
    }

    // Plain joining without any clean-up: a trailing slash in rel is kept, which is how tests
    // write down that GetBusFolder answers with one, as in Root("bus/").
    QString Root(const QString &rel) const { return dir.path() + QLatin1Char('/') + rel; }
    QString Root(const char *rel) const { return Root(QString::fromUtf8(rel)); }

    // Declared first, so it is destroyed last and the root outlives the other members.
    QTemporaryDir dir;
    TFolderEnvironment env;
    TPrompterDouble *prompts = nullptr;

private:
    std::unique_ptr<ScopedEnv> m_tmpdir;
};

} // namespace

// ---- blob links ----------------------------------------------------------------------------------

TEST(BlobLinkTest, LinksAreParsed)
{
    struct Case {
        const char *text, *busPath, *record, *nameField, *blobField;
    };
    // The last piece of the path is the record and the pieces before it are the bus path; Name and
    // Blob stand in for fields that are not given. Scheme and keys ignore case, the fields come in
    // any order, backslashes turn into slashes and trailing slashes are dropped. The third text
    // shows it: Path holds \srv\a.zqm\R1, which splits into /srv/a.zqm and R1. Macros such as
    // $DocPath$ stay unexpanded here.
    const Case cases[] = {
        {"blob://Path=/data/archive.zqm/Main", "/data/archive.zqm", "Main", "Name", "Blob"},
        {"BLOB://Path=/x.zqm/Rec|BlobField=Data", "/x.zqm", "Rec", "Name", "Data"},
        {"blob://NameField=Title|Path=\\srv\\a.zqm\\R1|BlobField=Doc", "/srv/a.zqm", "R1", "Title",
         "Doc"},
        {"blob://Path=$DocPath$/sub/b.zqm/R//", "$DocPath$/sub/b.zqm", "R", "Name", "Blob"},
        {"blob://path=rel/b.zqm/R", "rel/b.zqm", "R", "Name", "Blob"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TBlobLink link;
        QString error;
        // An assertion and not an expectation, since the fields compared below mean nothing after
        // a failed parse.
        ASSERT_TRUE(ParseBlobLink(QString::fromUtf8(c.text), link, &error)) << error.toStdString();
        EXPECT_TRUE(link.IsValid());
        EXPECT_EQ(link.BusPath, QString::fromUtf8(c.busPath));
        EXPECT_EQ(link.RecordName, QString::fromUtf8(c.record));
        EXPECT_EQ(link.NameField, QString::fromUtf8(c.nameField));
        EXPECT_EQ(link.BlobField, QString::fromUtf8(c.blobField));
    }
}

TEST(BlobLinkTest, MalformedLinksAreRejected)
{
    // A path needs three pieces. In /x.zqm/Rec they are the root, the file and the record, and
    // rel/b.zqm/R of the test above has three as well, while x.zqm/Rec has two and /Rec has the
    // root and one.
    const char *cases[] = {
        "blob://P=a/b",                         // shorter than 12: never a link
        "file://Path=/x.zqm/Rec",               // another scheme
        "blob://Path=x.zqm/Rec",                // two pieces only
        "blob://Path=/Rec",                     // root and one piece
        "blob://NameField=Name|BlobField=Blob", // no Path
        "blob://Path=/x.zqm/Rec|Blobfield",     // field without a value
        "blob://Path=/x.zqm/Rec|=Data",         // field without a key
        "blob://Path=/x.zqm/Rec|Field=Data",    // unknown key
        "blob://Path=/x.zqm/Rec|Path=/y.zqm/R", // key twice
        "blob://Path=/x.zqm/Rec|NameField= ",   // empty field name
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        TBlobLink link;
        QString error;
        EXPECT_FALSE(ParseBlobLink(QString::fromUtf8(text), link, &error));
        // A refusal without a reason would be useless to the caller, so each rejected text must
        // also fill the error.
        EXPECT_FALSE(error.isEmpty());
    }
    // The scheme takes 7 characters, so this text has 7 + 4 = 11 and the next one 7 + 5 = 12. The
    // next one is accepted although it has no Path field: IsBlobLink judges the look of a text,
    // and the contents are left to ParseBlobLink.
    EXPECT_FALSE(IsBlobLink(QStringLiteral("blob://a/bc"))); // 12 characters are needed
    EXPECT_TRUE(IsBlobLink(QStringLiteral("BLOB://a/b/c")));
}

// ---- kinds, folders and published properties ----------------------------------------------------

TEST_F(BusURLTest, LocationKindsFollowThePath)
{
    TBusURL url(nullptr);
    EXPECT_EQ(url.GetLocationKind(), lkNone);
    // The extension decides: a .db file is a table and not a bus, so the location counts as none
    // and the display path is just dots, although a full path is set.
    url.SetFullPath(Root("a/b.db"));
    EXPECT_EQ(url.GetLocationKind(), lkNone);
    EXPECT_FALSE(url.HasPermanentLocation());
    EXPECT_EQ(url.GetDisplayPath(), QStringLiteral("..."));
    url.SetFullPath(QStringLiteral("blob://Path=/x.zqm/Rec"));
    EXPECT_EQ(url.GetLocationKind(), lkBlob);
    EXPECT_TRUE(url.HasPermanentLocation());
    // The extension is compared without regard to case, while the display path keeps the spelling
    // it was given.
    url.SetFullPath(Root("a/b.ZQX"));
    EXPECT_EQ(url.GetLocationKind(), lkFile);
    EXPECT_EQ(url.GetDisplayPath(), Root("a/b.ZQX"));

    // In the temporary folder a bus file is a TEMP location, unless it is the temporary copy.
    const QString temp = Root("sys-tmp/Bus_.zqm");
    url.SetFullPath(temp);
    EXPECT_EQ(url.GetLocationKind(), lkTempFile);
    EXPECT_FALSE(url.HasPermanentLocation());
    url.SetFullPath(Root("a/b.zqm"));
    // From here FullPath() answers with the temporary copy, while kind and folder still follow the
    // real path. Without that split, a bus opened through a copy would lose its permanent
    // location.
    url.SwapToTempPath(temp);
    EXPECT_EQ(url.GetLocationKind(), lkFile);
    EXPECT_EQ(url.FullPath(), temp);
    // GetBusFolder answers with the bus's folder if that exists and falls back otherwise, so it
    // has to be made before the question is asked.
    QDir().mkpath(Root("a"));
    EXPECT_EQ(url.GetBusFolder(), Root("a/")); // the folder of the real path
    url.RestorePath();
    EXPECT_EQ(url.FullPath(), Root("a/b.zqm"));
    EXPECT_FALSE(url.UsesTempPath());
}

TEST_F(BusURLTest, BusFolderFallsBackToParentThenDocuments)
{
    QDir().mkpath(Root("bus"));
    QDir().mkpath(Root("parent"));
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/x.zqm"));
    EXPECT_EQ(url.GetBusFolder(), Root("bus/"));
    // This folder is left out on purpose: with no parent folder set, a bus path in a missing
    // folder leads to the documents folder.
    url.SetFullPath(Root("missing/x.zqm"));
    EXPECT_EQ(url.GetBusFolder(), Root("docs/"));
    url.SetFullPath(QString());
    // Given without a trailing slash, yet the answer is expected with one, so callers can append a
    // file name to any of the results.
    url.ParentFolder = Root("parent");
    EXPECT_EQ(url.GetBusFolder(), Root("parent/"));
    url.ParentFolder.clear();
    EXPECT_EQ(url.GetBusFolder(), Root("docs/"));
}

TEST_F(BusURLTest, VersionIsTakenOnlyWhileTheBusIsRead)
{
    TDatabus bus(nullptr);
    TBusURL &url = *bus.URL();
    // Outside reading the value is dropped without a message, so the version stays empty.
    url.SetVersion(QStringLiteral("9.9.9"));
    EXPECT_EQ(url.Version(), QString());
    // Setting csReading by hand imitates the streaming system while it loads the bus. It is
    // cleared right after the call, because the flag would otherwise let later assignments through
    // as well.
    SetComponentStateItem(&bus, csReading, true);
    url.SetVersion(QStringLiteral("9.9.9"));
    SetComponentStateItem(&bus, csReading, false);
    EXPECT_EQ(url.Version(), QStringLiteral("9.9.9"));
    EXPECT_FALSE(url.IsCurrentVersion());

    SetComponentStateItem(&bus, csReading, true);
    // The running program's own version is what makes a bus current; the 9.9.9 above is different
    // and therefore is not.
    url.SetVersion(VersionText());
    SetComponentStateItem(&bus, csReading, false);
    EXPECT_TRUE(url.IsCurrentVersion());

    TBusURL other(nullptr);
    other.SetFullPath(QStringLiteral("/a/b.zqm"));
    // Differs from the setting of the target, so the check below can tell whether Assign copied
    // more than the path.
    other.SetFileTrack(false);
    url.Assign(&other);
    EXPECT_EQ(url.FullPath(), QStringLiteral("/a/b.zqm"));
    EXPECT_TRUE(url.FileTrack()); // only the path is copied
}

// ---- path macros ---------------------------------------------------------------------------------

TEST_F(BusURLTest, ExpandPathTable)
{
    QDir().mkpath(Root("bus"));
    QDir().mkpath(Root("net"));
    // The network folder belongs to the session, which outlives this test, so it is cleared again
    // at the end. It is given with a trailing slash to show that $NetPath$/pdoxusrs.net still
    // expands with a single one.
    Session()->SetNetFileDir(Root("net/"));
    ScopedEnv var("LV_URL_TEST_DATA", Root("data"));
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));

    struct Case {
        QString text, expected;
    };
    // Macro names ignore case, a pair of surrounding quotes is removed, and the result is
    // normalised: with the bus in Root("bus"), $DocPath$/../t.db becomes bus/../t.db and then
    // Root("t.db"). A text without a macro, such as t.db, is returned as it is and not tied to the
    // bus folder.
    const Case cases[] = {
        {QStringLiteral("$DocPath$"), Root("bus")},
        {QStringLiteral("$docpath$"), Root("bus")},
        {QStringLiteral("$DocPath$/t.db"), Root("bus/t.db")},
        {QStringLiteral("$DOCPATH$/sub/t.db"), Root("bus/sub/t.db")},
        {QStringLiteral("$DocPath$/../t.db"), Root("t.db")},
        {QStringLiteral("\"$DocPath$/q.db\""), Root("bus/q.db")},
        {QStringLiteral("'$DocPath$/q.db'"), Root("bus/q.db")},
        {QStringLiteral("$NetPath$/pdoxusrs.net"), Root("net/pdoxusrs.net")},
        {QStringLiteral("%LV_URL_TEST_DATA%/t.db"), Root("data/t.db")},
        {Root("abs/t.db"), Root("abs/t.db")},
        {QStringLiteral("t.db"), QStringLiteral("t.db")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // An expectation and not an assertion, so a failing row neither hides the other rows nor
        // skips the reset of the network folder below.
        EXPECT_EQ(url.ExpandPath(c.text), c.expected);
    }
    Session()->SetNetFileDir(QString());
}

TEST_F(BusURLTest, WebAddressesExpandToTheirCachedCopy)
{
    TBusURL url(nullptr);
    // Without the internet cache service no copy can be had.
    EXPECT_EQ(url.ExpandPath(QStringLiteral("http://host/a.zqm")), QString());

    QString askedUrl;
    // Neither start value can come from a correct call, so the checks below prove that the service
    // was asked.
    int askedAge = -1;
    IntegrationServices().FetchToInetCache = [&](const QString &address, int age, QString &local) {
        askedUrl = address;
        askedAge = age;
        // The local name is filled in for the missing address too. The empty result expected at
        // the end therefore shows that the return value decides and not the presence of a name.
        local = Root("cache/a.zqm");
        return address.contains(QLatin1String("missing")) ? 0 : kInetCacheCopyPresent;
    };
    EXPECT_EQ(url.ExpandPath(QStringLiteral("HTTPS://host/a.zqm")), Root("cache/a.zqm"));
    // The scheme is recognised in upper case, but the address is handed on exactly as written.
    EXPECT_EQ(askedUrl, QStringLiteral("HTTPS://host/a.zqm"));
    EXPECT_EQ(askedAge, 1);
    EXPECT_EQ(url.ExpandPath(QStringLiteral("http://host/missing.zqm")), QString());
}

TEST_F(BusURLTest, CondensePathTable)
{
    QDir().mkpath(Root("bus/sub"));
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));

    struct Case {
        QString text, expected;
    };
    // A file outside the bus folder is still written relative to it, by climbing: from bus to
    // other/t.db takes one step up, giving $DocPath$/../other/t.db. Relative names and texts that
    // already hold a macro pass through unchanged.
    const Case cases[] = {
        {Root("bus/t.db"), QStringLiteral("$DocPath$/t.db")},
        {Root("bus/sub/t.db"), QStringLiteral("$DocPath$/sub/t.db")},
        {Root("other/t.db"), QStringLiteral("$DocPath$/../other/t.db")},
        {QStringLiteral("t.db"), QStringLiteral("t.db")},
        {QStringLiteral("$NetPath$/x"), QStringLiteral("$NetPath$/x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString condensed = url.CondensePath(c.text);
        EXPECT_EQ(condensed, c.expected);
        // The round trip is checked for full paths alone. A text that already holds a macro, such
        // as $NetPath$/x, need not expand back to itself.
        if (c.text.startsWith(QLatin1Char('/'))) {
            EXPECT_EQ(url.ExpandPath(condensed), c.text);
        }
    }
}

TEST_F(BusURLTest, PathsOnAnotherFileSystemStayOrUseAVariable)
{
    QDir().mkpath(Root("bus"));
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));
    // /proc is a file system of its own, as a table on another drive is.
    const QString table = QStringLiteral("/proc/sys/t.db");
    // No relative path is made across file systems, and no variable fits yet, so the full path is
    // kept.
    EXPECT_EQ(url.CondensePath(table), table);
    {
        // The value ends in a slash, but the condensed text must have just one between the
        // variable and the rest. The inner block removes the variable again before the second half
        // of the test.
        ScopedEnv var("LV_URL_TEST_PROCSYS", QStringLiteral("/proc/sys/"));
        EXPECT_EQ(url.CondensePath(table), QStringLiteral("%LV_URL_TEST_PROCSYS%/t.db"));
        EXPECT_EQ(url.ExpandPath(url.CondensePath(table)), table);
        // A folder that only starts like the variable's value is not inside it.
        EXPECT_EQ(url.CondensePath(QStringLiteral("/proc/system/t.db")),
                  QStringLiteral("/proc/system/t.db"));
    }

    // A location that is not a bus file only uses variables.
    TBusURL list(nullptr);
    list.SetFullPath(Root("data/a.db"));
    // Both files share a folder, yet no $DocPath$ appears, because a.db is not a bus and so gives
    // no folder to be relative to.
    EXPECT_EQ(list.CondensePath(Root("data/b.db")), Root("data/b.db"));
    ScopedEnv var("LV_URL_TEST_DATA", Root("data"));
    EXPECT_EQ(list.CondensePath(Root("data/b.db")), QStringLiteral("%LV_URL_TEST_DATA%/b.db"));
    // The folder itself condenses to the bare variable, without a slash behind it.
    EXPECT_EQ(list.CondensePath(Root("data")), QStringLiteral("%LV_URL_TEST_DATA%"));
}

TEST_F(BusURLTest, ResolveFileNameSearchesOnlyTheProgramsFolders)
{
    WriteFile(Root("bus/near.db"), "x");
    WriteFile(Root("progpath/listed.zqm"), "x");
    WriteFile(Root("syspath/onpath.zqm"), "x");
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));

    const QByteArray variable = (ProgramName() + QStringLiteral("Path")).toLocal8Bit();
    // The list is split at semicolons. The relative entry comes first, to show that it does not
    // keep the search from reaching the full path after it.
    ScopedEnv programPath(variable.constData(), QStringLiteral("relative;") + Root("progpath"));
    // The folder with onpath.zqm really is on PATH, so an empty answer for that name below proves
    // that PATH is not searched, and not merely that the file is absent.
    ScopedEnv systemPath("PATH", Root("syspath") + QStringLiteral(":/usr/bin:/bin"));

    // The bus's own folder is searched too, with or without the macro in front.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("near.db")), Root("bus/near.db"));
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("$DocPath$/near.db")), Root("bus/near.db"));
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("listed.zqm")), Root("progpath/listed.zqm"));
    // A name with a folder that does not exist is looked for by its bare name.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("/nowhere/listed.zqm")),
              Root("progpath/listed.zqm"));
    // Never along PATH.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("onpath.zqm")), QString());
    // Names that stand for themselves when no file is found.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("absent.dbf")), QStringLiteral("absent.dbf"));
    // A text with several names in it is not split or searched, but comes back whole.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("/a/x.db;/a/y.db")),
              QStringLiteral("/a/x.db;/a/y.db"));
    // Unlike the .dbf above, a bus file that is not found gives an empty answer, which a caller
    // can take as a failure.
    EXPECT_EQ(url.ResolveFileName(QStringLiteral("absent.zqm")), QString());
    EXPECT_EQ(url.ResolveFileName(QString()), QString());
}

// ---- backups and new names -----------------------------------------------------------------------

TEST_F(BusURLTest, BackupNameIsInBackupThenBesideThenNextToTheFile)
{
    TBusURL url(nullptr);
    url.SetFullPath(Root("work/bus/main.zqm"));
    QDir().mkpath(Root("work/bus"));
    // The folders are made from the least to the most preferred, and the name is asked for after
    // each step, so every new Backup folder must win over the place used before. The backup's
    // extension is the old one with a tilde in front, as in main.~zqm.
    EXPECT_EQ(url.GetBackupName(), Root("work/bus/main.~zqm"));
    QDir().mkpath(Root("work/Backup"));
    EXPECT_EQ(url.GetBackupName(), Root("work/Backup/main.~zqm"));
    QDir().mkpath(Root("work/bus/Backup"));
    EXPECT_EQ(url.GetBackupName(), Root("work/bus/Backup/main.~zqm"));
    url.SetFullPath(Root("work/bus/main.zqx"));
    EXPECT_EQ(url.GetBackupName(), Root("work/bus/Backup/main.~zqx"));
}

TEST_F(BusURLTest, MakeBackupCopiesTheFileAndOverwritesAnOldBackup)
{
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));
    WriteFile(Root("bus/main.zqm"), "first");
    EXPECT_TRUE(url.MakeBackup());
    EXPECT_EQ(ReadFile(Root("bus/main.~zqm")), QByteArray("first"));
    WriteFile(Root("bus/main.zqm"), "second");
    EXPECT_TRUE(url.MakeBackup());
    EXPECT_EQ(ReadFile(Root("bus/main.~zqm")), QByteArray("second"));
    // Overwriting the earlier backup must not raise a question.
    EXPECT_TRUE(prompts->Records.empty());

    // No file yet: nothing to copy, nothing shown.
    url.SetFullPath(Root("bus/new.zqm"));
    EXPECT_FALSE(url.MakeBackup());
    EXPECT_TRUE(prompts->Records.empty());

    // A blob link and a bus outside a permanent location make no backup.
    url.SetFullPath(QStringLiteral("blob://Path=") + Root("bus/main.zqm/R"));
    EXPECT_FALSE(url.MakeBackup());
}

TEST_F(BusURLTest, BackupFailuresAreReportedAndTheSaveGoesOn)
{
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/main.zqm"));
    WriteFile(Root("bus/main.zqm"), "data");
    // The backup name is taken by a folder: the copy fails with 50061.
    QDir().mkpath(Root("bus/main.~zqm"));
    EXPECT_FALSE(url.MakeBackup());
    // An assertion, because the next line reads the first record and needs it to be there.
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50061});
    EXPECT_FALSE(prompts->Records.at(0).Detail.isEmpty());
    // A failed backup must leave the source as it was, since it is still the sole good copy.
    EXPECT_EQ(ReadFile(Root("bus/main.zqm")), QByteArray("data"));
}

TEST_F(BusURLTest, NewFileNamesAreNumberedAndReserved)
{
    QDir().mkpath(Root("bus"));
    TBusURL url(nullptr);
    url.SetFullPath(Root("bus/table.db"));
    // The table's name is not reused; its folder is, and the bus gets the program's own base name
    // there. The empty place is taken on disk at once, as the check for the file below shows.
    EXPECT_EQ(url.ChooseNewFileName(), Root("bus/Bus_.zqm"));
    EXPECT_EQ(url.FullPath(), Root("bus/Bus_.zqm"));
    EXPECT_TRUE(QFileInfo::exists(Root("bus/Bus_.zqm")));
    // A bus file keeps its name.
    EXPECT_EQ(url.ChooseNewFileName(), Root("bus/Bus_.zqm"));

    TBusURL second(nullptr);
    second.SetFullPath(Root("bus/other.dbf"));
    // The first name has no number and the next one gets 2, so the sequence is Bus_, Bus_2, Bus_3.
    // It advances because every chosen name already exists as a file, even though none of these
    // buses has been saved.
    EXPECT_EQ(second.ChooseNewFileName(), Root("bus/Bus_2.zqm"));
    TBusURL third(nullptr);
    third.SetFullPath(Root("bus/x.sql"));
    EXPECT_EQ(third.ChooseNewFileName(), Root("bus/Bus_3.zqm"));

    // Without any location the name is made in the documents folder.
    TBusURL none(nullptr);
    EXPECT_EQ(none.ChooseNewFileName(), Root("docs/Bus_.zqm"));
}

// ---- file tracking -------------------------------------------------------------------------------

TEST_F(BusURLTest, FileChangesAreSeenOnlyForTrackedFiles)
{
    const QString path = Root("bus/main.zqm");
    WriteFile(path, "x");
    TBusURL url(nullptr);
    url.SetFullPath(path);
    url.StampFile();
    EXPECT_GT(url.FileStamp, 0);
    EXPECT_FALSE(url.FileChanged());
    // A fixed time far in the past replaces waiting for the clock to tick. It lies before the
    // stamped time, so the check also shows that any different time counts as a change and not
    // just a later one.
    utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    EXPECT_TRUE(url.FileChanged());
    url.StampFile();
    EXPECT_FALSE(url.FileChanged());

    url.SetFullPath(Root("bus/t.db"));
    url.StampFile();
    // A location that is not a bus file gets -1 as its stamp, and FileChanged then answers no
    // instead of comparing.
    EXPECT_EQ(url.FileStamp, -1);
    EXPECT_FALSE(url.FileChanged());
}

// ---- update files --------------------------------------------------------------------------------

TEST_F(BusURLTest, UpdateAddressesNeedAnUpdateSource)
{
    // UpdateURLBase is empty at the start of a test because TearDown clears it, and without a base
    // there is no address.
    EXPECT_EQ(TBusURL::GetUpdateURL(QStringLiteral("Shop"), QStringLiteral(".exe")), QString());
    // Mixed case and two trailing slashes on purpose: the finished address is all lower case with
    // one slash before the file name, and the name gets an "i" in front, so Shop with .exe ends in
    // ishop.exe.
    UpdateURLBase = QStringLiteral("http://Updates.Example/Files//");
    EXPECT_EQ(TBusURL::GetUpdateURL(QStringLiteral("Shop"), QStringLiteral(".exe")),
              QStringLiteral("http://updates.example/files/ishop.exe"));
    EXPECT_EQ(
        TBusURL::GetUpdateURL(QString(), QStringLiteral(".upd")),
        (QStringLiteral("http://updates.example/files/i") + ProgramName() + QStringLiteral(".upd"))
            .toLower());
}

TEST_F(BusURLTest, StoredUpdateVersionsAreCompared)
{
    EXPECT_EQ(TBusURL::GetLocalUpdateFile(QString()), QString());
    EXPECT_FALSE(TBusURL::HasStoredUpdate(QStringLiteral("Shop"), QStringLiteral("1.2.0.0")));
    EXPECT_TRUE(TBusURL::StoreUpdateVersion(QStringLiteral("Shop"), QStringLiteral("1.2"),
                                            QStringLiteral("1.2.0.5")));
    const QString file = TBusURL::GetLocalUpdateFile(QStringLiteral("Shop"));
    EXPECT_EQ(file, Root("appdata/Lumivane/InetCache/Renovation/Shop.upd"));
    EXPECT_TRUE(TBusURL::HasStoredUpdate(QStringLiteral("Shop"), QStringLiteral("1.2.0.4")));
    // An equal version is no update; the stored one has to be strictly higher.
    EXPECT_FALSE(TBusURL::HasStoredUpdate(QStringLiteral("Shop"), QStringLiteral("1.2.0.5")));
    // Parts compare as numbers, so 1.9 is older than 1.10 although it sorts after it as text. The
    // answer is no, yet the file is rewritten with 1.9, which the checks below depend on.
    EXPECT_FALSE(TBusURL::StoreUpdateVersion(QStringLiteral("Shop"), QStringLiteral("1.10"),
                                             QStringLiteral("1.9")));
    // The file now holds 1.9, older than 1.10 over four parts.
    EXPECT_FALSE(TBusURL::HasStoredUpdate(QStringLiteral("Shop"), QStringLiteral("1.10")));
    EXPECT_TRUE(TBusURL::HasStoredUpdate(QStringLiteral("Shop"), QStringLiteral("1.8.9")));
}

// ---- loading and saving a bus --------------------------------------------------------------------

namespace {

// A bus in text form with two properties no bus has, around one it has.
const char *const kBusWithStrangeProperties = "object MainDataBus: TDatabus\n"
                                              "  Bogus1 = 1\n"
                                              "  Title = 'Kept'\n"
                                              "  Bogus2 = 2\n"
                                              "end\n";

// The bus above as a headerless resource-form stream, which a bus file may hold.
QByteArray StrangeBusFile()
{
    TMemoryStream text;
    const QByteArray source(kBusWithStrangeProperties);
    text.Write(source.constData(), source.size());
    // Writing leaves the position at the end, so the converter would find nothing to read without
    // this step back.
    text.SetPosition(0);
    TMemoryStream resource;
    ObjectTextToResource(&text, &resource);
    return resource.Bytes();
}

// Lets tests load and save whole buses. The lambda for TerminateProgramService captures the
// fixture itself, so it must be removed in TearDown before the fixture goes away.
class BusLoadTest : public BusURLTest {
protected:
    void SetUp() override
    {
        BusURLTest::SetUp();
        RegisterBusClasses();
        // The closing flag is shared by the whole process, so it is cleared both before and after
        // a test.
        SetClosingFlag(false);
        TerminateProgramService = [this](TDatabus *) { ++terminations; };
    }
    void TearDown() override
    {
        // Undone in reverse order: first what this class added, then the folders and the prompter
        // of the base class.
        TerminateProgramService = nullptr;
        SetClosingFlag(false);
        BusURLTest::TearDown();
    }
    // Counts the requests to end the program; the load tests expect it to stay 0, because a bus
    // that cannot be read must not take the program down.
    int terminations = 0;
};

} // namespace

TEST_F(BusLoadTest, StopAskingSkipsTheRestKeepsTheFileAndReportsWhatWasSkipped)
{
    const QString path = Root("bus/strange.zqm");
    const QByteArray bytes = StrangeBusFile();
    WriteFile(path, bytes);
    // Taken before the load, so that a rewrite with identical bytes would still show as a new file
    // time.
    const TDateTime age = FileDateTime(path);
    prompts->Answers.push_back({kPromptYes, -1, true}); // go on, and do not ask again

    TDatabus bus(nullptr);
    ASSERT_TRUE(bus.LoadFromFile(path));
    // Title stands between the two unknown properties, so its value proves that reading went on
    // after the first one was skipped.
    EXPECT_EQ(bus.OwnTitle(), QStringLiteral("Kept"));
    // Asked once; then one report that names both skipped properties.
    ASSERT_EQ(prompts->Numbers(), (std::vector<int>{50012, 50001}));
    EXPECT_TRUE(prompts->Records.at(1).Text.contains(QLatin1String("Bogus1")));
    EXPECT_TRUE(prompts->Records.at(1).Text.contains(QLatin1String("Bogus2")));
    // Both skipped properties are recorded, although the user was asked about the first alone.
    EXPECT_EQ(bus.URL()->ReadErrors.size(), 2);
    // The file is not written back without the skipped properties.
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(FileDateTime(path), age);
    EXPECT_EQ(terminations, 0);
}

TEST_F(BusLoadTest, ARefusedReadErrorFailsTheLoadWithoutEndingTheProgram)
{
    const QString path = Root("bus/strange.zqm");
    const QByteArray bytes = StrangeBusFile();
    WriteFile(path, bytes);
    prompts->Answers.push_back({kPromptNo});
    TDatabus bus(nullptr);
    EXPECT_FALSE(bus.LoadFromFile(path));
    // Bogus1 is the first property in the stream, so it is the one at which the refused load
    // stops.
    EXPECT_TRUE(bus.LastErrorText().contains(QLatin1String("Bogus1")));
    // The user said no: nothing more is shown.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50012});
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(BusLoadTest, AnUnresolvablePathFailsTheLoadWithAMessage)
{
    TDatabus bus(nullptr);
    EXPECT_FALSE(bus.LoadFromFile(Root("bus/none.zqm")));
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50047});
    EXPECT_EQ(prompts->Records.at(0).Arguments, QStringList{Root("bus/none.zqm")});
    EXPECT_FALSE(bus.LastErrorText().isEmpty());
    EXPECT_EQ(terminations, 0);

    // A bus made quietly shows nothing.
    prompts->Records.clear();
    // The call still gives back an object when its file is missing; the failure shows in
    // LastErrorText() and not as a null pointer. The caller owns the object.
    std::unique_ptr<TDatabus> quiet(TDatabus::CreateFromFile(nullptr, true, Root("bus/x.zqm")));
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_FALSE(quiet->LastErrorText().isEmpty());

    // A link that is not well formed fails with its reason.
    TDatabus linked(nullptr);
    // Two pieces instead of three, so the link fails in parsing, before any file is looked for.
    EXPECT_FALSE(linked.LoadFromFile(QStringLiteral("blob://Path=x.zqm/Rec")));
    EXPECT_TRUE(linked.LastErrorText().contains(QLatin1String("blob link")));
    EXPECT_TRUE(linked.URL()->IsFromOutside());
}

TEST_F(BusLoadTest, SavingBacksUpAndWritesAFileThatReadsBack)
{
    // Made before the first save, so that the backup is expected in this folder and not beside the
    // file.
    QDir().mkpath(Root("bus/Backup"));
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(QStringLiteral("First"));
    bus->URL()->SetFullPath(Root("bus/table.db")); // not a bus file: a new name is chosen
    bus->EnterDesign();
    SetThreadLocaleId(0x0419); // a bus without a locale takes the thread's on saving
    ASSERT_TRUE(bus->URL()->CanSave());
    ASSERT_TRUE(bus->URL()->Save());
    const QString saved = Root("bus/Bus_.zqm");
    // Save itself replaced the table's path with the chosen name, so the later saves go to the
    // same file.
    EXPECT_EQ(bus->URL()->FullPath(), saved);
    EXPECT_EQ(bus->URL()->Version(), VersionText());
    EXPECT_EQ(bus->Locale(), 0x0419);
    // Choosing a name may already have put an empty file there to reserve it; such a placeholder
    // does not count as an earlier version worth keeping.
    EXPECT_FALSE(QFileInfo::exists(Root("bus/Backup/Bus_.~zqm"))); // nothing to back up yet

    // The exact bytes of the first save, to show that the second one backs up the previous file
    // before replacing it.
    const QByteArray first = ReadFile(saved);
    bus->SetTitle(QStringLiteral("Second"));
    ASSERT_TRUE(bus->URL()->Save());
    EXPECT_EQ(ReadFile(Root("bus/Backup/Bus_.~zqm")), first);

    // A second bus reads the file, so the title must come from disk and not from the memory of the
    // bus that saved it.
    TDatabus copy(nullptr);
    ASSERT_TRUE(copy.LoadFromFile(saved));
    EXPECT_EQ(copy.OwnTitle(), QStringLiteral("Second"));
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(BusLoadTest, AFailedWriteIsShownAndKeepsTheOldFile)
{
    // A regular file stands where the path needs a folder. The write then fails for any user,
    // whereas a folder without write permission would not stop a superuser.
    WriteFile(Root("blocker"), "x");
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->EnterDesign();
    const QString path = Root("blocker/sub/x.zqm");
    EXPECT_FALSE(bus->URL()->SaveTo(path));
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50062});
    EXPECT_FALSE(prompts->Records.at(0).Detail.isEmpty());
    EXPECT_FALSE(bus->LastErrorText().isEmpty());
    // The writing state must be cleared on failure too, or the bus would look as if it were still
    // being saved.
    EXPECT_FALSE(bus->HasState(bsWriting));
    EXPECT_EQ(ReadFile(Root("blocker")), QByteArray("x"));

    // A bus that may not be saved is left alone by the bus's save.
    TDatabus idle(nullptr);
    idle.URL()->SetFullPath(Root("bus/idle.zqm"));
    EXPECT_FALSE(idle.URL()->CanSave());
    idle.Save();
    EXPECT_FALSE(QFileInfo::exists(Root("bus/idle.zqm")));
}

TEST_F(BusLoadTest, ASaveFollowsNoLinkPlantedBesideTheBusAndKeepsItsMode)
{
    const QString path = Root("bus/shared.zqm");
    const QString victim = Root("victim.txt");
    WriteFile(victim, "keep");
    // These flags amount to mode 0644, the value the test looks for again after the save.
    ASSERT_TRUE(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(QStringLiteral("First"));
    ASSERT_TRUE(bus->URL()->SaveTo(path));
    // The file must exist before its mode can be narrowed, which is why a first save comes before
    // this. 0600 differs from what a new file would usually get, so a save that replaces the file
    // without carrying the mode over is noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // Another user who may write the folder plants links where a save might write.
    const QStringList planted = {Root("bus/shared.$$$"), Root("bus/.shared.zqm.tmp-AbC123")};
    for (const QString &link : planted)
        ASSERT_EQ(
            ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()),
            0);

    bus->SetTitle(QStringLiteral("Second"));
    ASSERT_TRUE(bus->URL()->SaveTo(path));
    // Writing through either link would change this file's contents, and setting a mode through
    // one would change its 0644, so both are checked.
    EXPECT_EQ(ReadFile(victim), QByteArray("keep"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    for (const QString &link : planted)
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    // lstat and not stat: it describes the name itself, so a link left in the bus's place could
    // not pass as the regular file it points to.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TDatabus copy(nullptr);
    ASSERT_TRUE(copy.LoadFromFile(path));
    EXPECT_EQ(copy.OwnTitle(), QStringLiteral("Second"));
    EXPECT_TRUE(prompts->Records.empty());
}

namespace {

// Runs body in a child process and answers its pid; the child ends with body's result as its
// exit code.
pid_t RunInChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An exception in the body leaves this value in place, so it reaches the parent as exit
        // code 99 instead of running on into the framework.
        int code = 99;
        try {
            code = body();
        } catch (...) {}
        ::_exit(code);
    }
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    // A child that was killed by a signal has no exit code; -1 cannot be mistaken for one, as
    // those lie between 0 and 255.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(BusLoadTest, TwoProcessesSavingOneBusWhileAThirdLoadsItNeitherTearNorFail)
{
    const QString path = Root("bus/busy.zqm");
    // Titles long enough that one write takes many blocks.
    const QString titleA(300000, QLatin1Char('A'));
    // Each title is made of a single letter, so a file mixed from two saves could match neither of
    // them in full.
    const QString titleB(300000, QLatin1Char('B'));
    {
        // The file is written before any child starts, so the reader has something to load from
        // its first round on.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->SetTitle(titleA);
        ASSERT_TRUE(bus->URL()->SaveTo(path));
    }
    const auto saver = [&](const QString &title) {
        // The title is captured by value because the outer parameter ends when this lambda is
        // returned; path may be captured by reference, since it lives until the test ends.
        return [&, title] {
            std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
            bus->SetTitle(title);
            bus->URL()->SetFullPath(path);
            int failures = 0;
            for (int i = 0; i < 40; ++i)
                if (!bus->URL()->Save()) ++failures;
            // An exit code keeps 8 bits, so a count of 256 would arrive as 0 and look like
            // success. The cap of 90 rules that out and stays clear of the 99 for an exception;
            // with 40 rounds it is not reached yet.
            return std::min(failures, 90);
        };
    };
    const pid_t first = RunInChild(saver(titleA));
    const pid_t second = RunInChild(saver(titleB));
    // Loads 80 times while the savers run. A round counts as torn when the load fails or when the
    // title is neither of the two whole ones.
    const pid_t reader = RunInChild([&] {
        int torn = 0;
        for (int i = 0; i < 80; ++i) {
            TDatabus copy(nullptr);
            if (!copy.LoadFromFile(path) ||
                (copy.OwnTitle() != titleA && copy.OwnTitle() != titleB))
                ++torn;
        }
        return std::min(torn, 90);
    });
    // The order of waiting does not matter: a child that ends early keeps its exit status until it
    // is collected here. All three must have ended before the folder is listed below, or a save in
    // progress could still show its temporary file.
    EXPECT_EQ(ExitCodeOf(first), 0) << "saves of the first process failed";
    EXPECT_EQ(ExitCodeOf(second), 0) << "saves of the second process failed";
    EXPECT_EQ(ExitCodeOf(reader), 0) << "loads found a torn bus";
    // No temporary file of the saves is left beside the bus.
    for (const QString &name :
         QDir(Root("bus")).entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_TRUE(name == QLatin1String("busy.zqm") || name == QLatin1String("busy.~zqm"))
            << name.toStdString();
}
