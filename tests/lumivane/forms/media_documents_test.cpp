// Files kept in BLOB fields: the media player imports a dropped file as a header and the file's
// bytes, plays it from a temporary file that lives only while it is loaded, and ends an edit of
// its own by posting only what it changed; the document box stores a file with its type, gives
// it back unchanged, and lets the desktop's default application edit it.
#include "lumivane/forms/db_media_player.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A short mono 8 kHz PCM WAV file.
QByteArray Wav(int samples = 800)
{
    // Two bytes per 16-bit sample: the default 800 samples give 1600 bytes, a tenth of a second at
    // 8000 samples a second.
    QByteArray data(samples * 2, '\0');
    // A square wave: 20 samples high, 20 low, so a period of 40 samples, which is 200 Hz at this
    // rate.
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16((i % 40 < 20) ? 8000 : -8000), data.data() + 2 * i);
    // The four dots hold the place of the RIFF length, which is known only once the data has been
    // appended.
    QByteArray head("RIFF....WAVEfmt ");
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    auto u16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian<quint16>(v, b.data());
        return b;
    };
    // The "fmt " chunk, little-endian: 16 bytes long, format 1 (PCM), one channel, 8000 samples a
    // second, 8000 x 2 = 16000 bytes a second, 2 bytes per frame, 16 bits per sample.
    head += u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16);
    head += QByteArray("data") + u32(quint32(data.size()));
    QByteArray file = head + data;
    // The RIFF length leaves out the first eight bytes: with 44 bytes of head and 1600 of data the
    // file is 1644 bytes, and 1636 goes to offset 4.
    qToLittleEndian<quint32>(quint32(file.size() - 8), file.data() + 4);
    return file;
}

// Gives the path back so that calls can be nested, or an empty string if the file cannot be
// opened. The file is closed on return, so the bytes can be read at once.
QString WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return path;
}

// An unreadable file and an empty one both give an empty array, so a comparison with non-empty
// bytes also proves that the file exists.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two records with the IDs 1 and 2 and a null DOC field, behind a data source. The counters tell
// the tests whether an edit ended in a post or in a cancel.
class BlobFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        ds.FieldDefs().Add("ID", ftInteger);
        ds.FieldDefs().Add("DOC", ftBlob);
        ds.CreateDataSet();
        for (int id : {1, 2}) {
            ds.Append();
            ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
            ds.Post();
        }
        // Appending left the second record current; the tests start on the first.
        ds.First();
        // The handlers are attached after the two setup posts, so both counters are still zero
        // when a test begins.
        ds.AfterPost = [this](TDataSet *) { ++posts; };
        ds.AfterCancel = [this](TDataSet *) { ++cancels; };
        source.SetDataSet(&ds);
    }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    // The cast holds because DOC is defined as ftBlob above. The field is looked up at each call,
    // so no test keeps a pointer to it.
    TBlobField *Doc() { return static_cast<TBlobField *>(ds.FieldByName(QStringLiteral("DOC"))); }

    // Deletes itself with all its files when the fixture goes.
    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
    TClientDataSet ds;
    TDataSource source;
    int posts = 0;
    int cancels = 0;
};

class MediaPlayerTest : public BlobFilesTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first: the player is bound to its source, which must already have
        // the data set with the DOC field.
        BlobFilesTest::SetUp();
        player = std::make_unique<TDBMPlayer>();
        player->SetDataSource(&source);
        player->SetDataField(QStringLiteral("DOC"));
        player->show();
    }
    void TearDown() override
    {
        // The player goes before the prompts are uninstalled and while the source and data set it
        // is bound to still exist. A test may have reset it already; a second reset does nothing.
        player.reset();
        BlobFilesTest::TearDown();
    }
    /// Drops files on the player and lets the queued import run.
    void Drop(const QStringList &files)
    {
        player->DropFiles(files);
        QCoreApplication::processEvents();
    }
    std::unique_ptr<TDBMPlayer> player;
};

} // namespace

// Follows one file through the player's whole cycle: drop, import, post, load, unload by
// scrolling, load by key, and unload by destruction.
TEST_F(MediaPlayerTest, DroppedWavIsStoredAndPlayedFromATemporaryFileThatGoesOnUnload)
{
    const QByteArray wav = Wav();
    const QString tone = WriteFile(dir.filePath(QStringLiteral("tone.wav")), wav);
    // A different length from the first file, 244 bytes against 1644, so storing the wrong one
    // would show in the comparison of bytes.
    const QString other = WriteFile(dir.filePath(QStringLiteral("other.wav")), Wav(100));
    ASSERT_TRUE(player->AcceptsFiles());
    Drop({tone, other});
    // The player's own edit was posted, with the first file only.
    EXPECT_EQ(ds.State(), dsBrowse);
    // The drop came in browse state, so one post means that the player opened the edit itself and
    // closed it once, not once per file.
    EXPECT_EQ(posts, 1);
    TMMBlobHeader header;
    EXPECT_EQ(UnpackBlobDocument(Doc()->AsBytes(), &header), wav);
    EXPECT_EQ(header.FileName(), QStringLiteral("tone.wav"));
    EXPECT_EQ(header.DeviceType(), dtAutoSelect);
    // Loaded from a temporary ".wav" holding exactly the media.
    ASSERT_TRUE(player->Loaded());
    const QString temp = player->FileName();
    EXPECT_TRUE(temp.endsWith(QLatin1String(".wav")));
    // A different directory shows that the player works on its own copy and not on the dropped
    // original.
    EXPECT_NE(QFileInfo(temp).absolutePath(), QFileInfo(tone).absolutePath());
    EXPECT_EQ(ReadFile(temp), wav);
    EXPECT_EQ(player->Player()->source(), QUrl::fromLocalFile(temp));
    // QMediaPlayer opens its source asynchronously. The loop keeps events running until the status
    // is final, loaded or invalid, and gives up after five seconds so that a stuck backend fails
    // the test instead of hanging it.
    QElapsedTimer clock;
    clock.start();
    while (player->Player()->mediaStatus() != QMediaPlayer::LoadedMedia &&
           player->Player()->mediaStatus() != QMediaPlayer::InvalidMedia && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(player->Player()->mediaStatus(), QMediaPlayer::LoadedMedia) << "the player opens it";
    // The next record has no media: the file is gone.
    ds.Next();
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(player->FileName().isEmpty());
    // Back, without AutoLoad: nothing is written until Enter loads it.
    player->SetAutoLoad(false);
    // AutoLoad must be off before this move, or arriving at the record with media would load it at
    // once.
    ds.First();
    EXPECT_FALSE(player->Loaded());
    EXPECT_TRUE(player->FileName().isEmpty());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the player, so the key arrives whether or not the window has the focus.
    QApplication::sendEvent(player.get(), &enter);
    EXPECT_TRUE(player->Loaded());
    EXPECT_EQ(ReadFile(player->FileName()), wav);
    // The path is copied first, because the player cannot be asked for it once it is destroyed.
    const QString again = player->FileName();
    player.reset();
    EXPECT_FALSE(QFile::exists(again)) << "unloaded with the player";
}

// Names from a stored header reach the temporary file only as a base name's letters and digits.
TEST(BlobDocuments, StoredNamesAreCutToSafeParts)
{
    // Directories are cut at slashes and backslashes first, and only then is the extension taken
    // after the last dot. So "evil.w/../a v;$(x).sh" gives "sh" and not something from ".w". Other
    // characters are dropped from the extension: "w$a%v" becomes "wav". Names that are only dots
    // or end in a slash give nothing.
    struct {
        const char *name;
        const char *base;
        const char *extension;
    } cases[] = {
        {"tone.wav", "tone.wav", "wav"},
        {"noextension", "noextension", ""},
        {"../../etc/passwd", "passwd", ""},
        {"C:\\music\\song.mp3", "song.mp3", "mp3"},
        {"evil.w/../a v;$(x).sh", "a v;$(x).sh", "sh"},
        {"odd.w$a%v", "odd.w$a%v", "wav"},
        {"..", "", ""},
        {"dir/", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SafeBaseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.base)) << c.name;
        EXPECT_EQ(SafeExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension))
            << c.name;
    }
    // A header without a media part, or a name without extension, still gives a temporary file.
    const QString bare = WriteTempDocument(QStringLiteral("../noextension"), QByteArray());
    EXPECT_TRUE(QFileInfo(bare).suffix().isEmpty()) << bare.toStdString();
    EXPECT_EQ(QFileInfo(bare).size(), 0);
    // This test has no fixture directory to clean up after it, so it removes the file itself.
    QFile::remove(bare);
}

TEST_F(MediaPlayerTest, HeaderOnlyFieldLoadsWithoutOpeningMedia)
{
    // A document may consist of a header alone. The player still counts as loaded and writes an
    // empty file with the header's extension, but gives the media player no source to open.
    TMMBlobHeader header;
    header.SetFileName(QStringLiteral("empty.mid"));
    // The test opens and posts this edit itself; the bound player only follows the changed field.
    ds.Edit();
    Doc()->SetAsBytes(PackBlobDocument(&header, QByteArray()));
    ds.Post();
    ASSERT_TRUE(player->Loaded());
    EXPECT_TRUE(player->FileName().endsWith(QLatin1String(".mid")));
    EXPECT_EQ(QFileInfo(player->FileName()).size(), 0);
    EXPECT_TRUE(player->Player()->source().isEmpty());
}

// A refused import or erase ends the player's own edit with a cancel; an allowed erase posts.
TEST_F(MediaPlayerTest, RefusedImportOrEraseCancelsItsOwnEdit)
{
    const QString tone = WriteFile(dir.filePath(QStringLiteral("tone.wav")), Wav());
    QString asked;
    // The handler gets the file's path and answers through the reference; leaving false there
    // refuses the import.
    player->OnImportQuery = [&](QObject *, const QString &file, bool &allow) {
        asked = file;
        allow = false;
    };
    Drop({tone});
    EXPECT_EQ(asked, tone);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(posts, 0);
    // One cancel and no post show that an edit had been opened and was rolled back, not that the
    // drop was ignored.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(Doc()->IsNull());

    // With no handler set, the same drop is imported without a question.
    player->OnImportQuery = nullptr;
    Drop({tone});
    ASSERT_EQ(posts, 1);
    // Captured by reference, so the one handler refuses the first Delete and allows the second.
    bool refuse = true;
    player->OnEraseQuery = [&](QObject *, bool &allow) { allow = !refuse; };
    player->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(player.get(), &del);
    EXPECT_EQ(posts, 1) << "nothing posted after a refused erase";
    // The refused import gave the first cancel, the refused erase gives the second.
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(Doc()->IsNull());
    refuse = false;
    // sendEvent does not take ownership of the event, so the same object can be sent twice.
    QApplication::sendEvent(player.get(), &del);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(Doc()->IsNull());
    // The player may report itself loaded or not after the erase; it must not still name a
    // temporary file.
    EXPECT_FALSE(player->Loaded() && !player->FileName().isEmpty());
}

// A file that cannot be read changes nothing and ends the player's edit.
TEST_F(MediaPlayerTest, UnreadableImportLeavesTheFieldUnchanged)
{
    // Here the caller opens the edit before Import and posts it afterwards, unlike a drop, where
    // the player does both. The second argument is stored in the header as the commentary.
    ds.Edit();
    const QString tone = WriteFile(dir.filePath(QStringLiteral("tone.wav")), Wav());
    ASSERT_TRUE(player->Import(tone, QStringLiteral("first")));
    ds.Post();
    const QByteArray stored = Doc()->AsBytes();
    // Called directly and not through Drop, so that the exception reaches this check instead of
    // being thrown out of the event loop.
    EXPECT_THROW(player->FilesDropped({dir.filePath(QStringLiteral("missing.wav"))}), EFOpenError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Doc()->AsBytes(), stored);
    TMMBlobHeader header;
    UnpackBlobDocument(stored, &header);
    // The commentary of the first import is still there, so neither the header nor the media was
    // replaced.
    EXPECT_EQ(header.Commentary(), QStringLiteral("first"));
}

// ---- documents -------------------------------------------------------------------------------

namespace {

class DocumentsTest : public BlobFilesTest {
protected:
    /// A desktop handler for text files that appends to the file it is given, then waits.
    void InstallHandler(const char *seconds)
    {
        // The whole desktop configuration lives in the test's temporary directory, which leaves
        // the user's own file associations untouched.
        const QString home = dir.filePath(QStringLiteral("xdg"));
        QDir().mkpath(home + QStringLiteral("/data/applications"));
        QDir().mkpath(home + QStringLiteral("/config"));
        // The script adds " edited" without a line break, so "draft" becomes "draft edited". Its
        // sleep sets how long the process lives, which the tests weigh against QuickReturnMs.
        const QString script =
            WriteFile(home + QStringLiteral("/editor.sh"),
                      QByteArray("#!/bin/sh\nprintf ' edited' >> \"$1\"\nsleep ") + seconds + "\n");
        // The desktop starts the script as a program, so its owner needs the execute right as well
        // as the right to read it.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(home + QStringLiteral("/data/applications/lvtest-editor.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=" + script.toUtf8() +
                      " %f\nMimeType=text/plain;\n");
        // The same defaults are written under both the config and the data directory, so a lookup
        // in either place finds the test editor.
        const QByteArray defaults = "[Default Applications]\ntext/plain=lvtest-editor.desktop\n";
        WriteFile(home + QStringLiteral("/config/mimeapps.list"), defaults);
        WriteFile(home + QStringLiteral("/data/applications/mimeapps.list"), defaults);
        // The variables stay set for the process; each test that starts an editor calls this
        // function again and points them at its own directory.
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    }
    // Needs the data set in browse state and leaves it there. Its post is counted too, so a test
    // that checks posts must set the counter back afterwards.
    void StoreNote(const QByteArray &text)
    {
        const QString note = WriteFile(dir.filePath(QStringLiteral("note.txt")), text);
        ds.Edit();
        SaveFileToOleField(&ds, QStringLiteral("DOC"), note);
        ds.Post();
    }
};

} // namespace

TEST_F(DocumentsTest, FileToFieldToFileKeepsBytesAndType)
{
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(40, 'x');
    const QByteArray text("line one\nline two\n");
    // The name, the content and the type expected back. The length 4 is given for data.bin because
    // its first byte is zero and would otherwise end the literal at once.
    struct {
        const char *name;
        QByteArray bytes;
        const char *type;
    } cases[] = {
        {"note.txt", text, "text/plain"},
        {"page.html", "<html><body>hi</body></html>", "text/html"},
        {"data.bin", QByteArray("\x00\x01\x02\x03", 4), "application/octet-stream"},
    };
    for (const auto &c : cases) {
        const QString in = WriteFile(dir.filePath(QString::fromLatin1(c.name)), c.bytes);
        // Every round writes to the same record, so from the second one on a stored document is
        // also replaced by one of another type.
        ds.Edit();
        SaveFileToOleField(&ds, QStringLiteral("DOC"), in);
        ds.Post();
        // The output has its own name, so the comparison below cannot read the input file by
        // mistake.
        const QString out = dir.filePath(QStringLiteral("out_") + QLatin1String(c.name));
        EXPECT_EQ(SaveOleFieldToFile(&ds, QStringLiteral("DOC"), out), QLatin1String(c.type))
            << c.name;
        EXPECT_EQ(ReadFile(out), c.bytes) << c.name;
    }
    // Saving a field needs an edit state.
    EXPECT_ANY_THROW(
        SaveFileToOleField(&ds, QStringLiteral("DOC"), dir.filePath(QStringLiteral("note.txt"))));
    // A missing file changes nothing.
    ds.Edit();
    const QByteArray before = Doc()->AsBytes();
    EXPECT_THROW(SaveFileToOleField(&ds, QStringLiteral("DOC"), dir.filePath("missing.txt")),
                 EFOpenError);
    // Compared before Cancel, which would bring the old value back and hide a change.
    EXPECT_EQ(Doc()->AsBytes(), before);
    ds.Cancel();
}

TEST_F(DocumentsTest, DefaultApplicationEditsTheDocumentAndTheChangeIsPosted)
{
    // The editor lives for at least 400 ms, well over the 100 ms limit set next, so its end is
    // taken as the end of the edit.
    InstallHandler("0.4");
    TDBOleBox::QuickReturnMs = 100;
    StoreNote("draft");
    // StoreNote has already posted once; only the post of the edit below is to be counted.
    posts = 0;
    // Called in browse state: the function opens the edit, waits for the application, reads the
    // file back and posts.
    EditOleFieldInServer(&ds, QStringLiteral("DOC"), QStringLiteral("My note"), QString(),
                         QString());
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(posts, 1);
    TDocBlobHeader header;
    EXPECT_EQ(UnpackBlobDocument(Doc()->AsBytes(), &header), QByteArray("draft edited"));
    EXPECT_EQ(header.MimeType(), QStringLiteral("text/plain"));
    EXPECT_TRUE(prompts->Records.empty()) << "the editor ran long enough: no wait box";
    // The caller's data set is still the caller's.
    EXPECT_TRUE(ds.Active());
    // The record is still the first one, so the edit did not move the caller's cursor.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
}

TEST_F(DocumentsTest, ApplicationThatReturnsAtOnceLeavesAWaitBox)
{
    // The script ends at once, far below the limit of 5000 ms, as an application does that hands
    // the file to a running instance. Its exit then says nothing about the end of the edit, so the
    // user is asked.
    InstallHandler("0");
    TDBOleBox::QuickReturnMs = 5000;
    StoreNote("draft");
    EditOleFieldInServer(&ds, QStringLiteral("DOC"), QStringLiteral("Note"), QString(), QString());
    ASSERT_EQ(prompts->Records.size(), 1u);
    // The capital N comes from the title passed in, not from the stored file, which was
    // "note.txt".
    EXPECT_TRUE(prompts->Records[0].Text.contains(QLatin1String("Note.txt")))
        << prompts->Records[0].Text.toStdString();
    TDocBlobHeader header;
    // The file is read back after the box closes, so the change is kept in this case too.
    EXPECT_EQ(UnpackBlobDocument(Doc()->AsBytes(), &header), QByteArray("draft edited"));
}

TEST_F(DocumentsTest, FailedPostCancelsAndPassesTheErrorOn)
{
    // 200 ms against a limit of 50 ms: the edit runs through to the post without a wait box.
    InstallHandler("0.2");
    TDBOleBox::QuickReturnMs = 50;
    StoreNote("draft");
    const QByteArray stored = Doc()->AsBytes();
    // Set only after StoreNote, whose own post it would refuse as well.
    ds.BeforePost = [](TDataSet *) { throw Exception(QStringLiteral("refused by the table")); };
    EXPECT_THROW(EditOleFieldInServer(&ds, QStringLiteral("DOC"), QStringLiteral("Note"), QString(),
                                      QString()),
                 Exception);
    EXPECT_EQ(ds.State(), dsBrowse);
    // The editor did change its file, but the cancel brings back the bytes stored before.
    EXPECT_EQ(Doc()->AsBytes(), stored);
}
