/*
 * Checks how a component tree goes to a bus file and back, in the binary container with its
 * 12-byte header, as a bare resource and as text. FillBus builds a root with two items, a write
 * call turns it into bytes, some tests alter those bytes, and a read call fills an empty root that
 * ExpectSameBus compares. The box classes must be registered before a read can create the items,
 * which the SetUp of the fixture does. The thread locale and the payload limit live outside the
 * fixture, so tests that change them set them first or put them back.
 */
#include "lumivane/model/data/bus_container.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "lumivane/foundation/cipher.h"
#include "lumivane/model/data/lzh_codec.h"
#include "platform/classes/component.h"
#include "platform/rtl/strings.h"

// Small component classes for the container's tests: a root with a locale that streams what it
// owns, an item, a root without a locale, and a later version of the root with one more property.
class TBoxItem : public TComponent {
    LV_CLASS(TBoxItem)

public:
    explicit TBoxItem(TComponent *owner) : TComponent(owner) {}
    QString Caption;
    int Size = 0;
};

class TBoxRoot : public TComponent {
    LV_CLASS(TBoxRoot)

public:
    explicit TBoxRoot(TComponent *owner) : TComponent(owner) {}
    qint32 Locale = 0;
    QString Title;
    // When set, CheckedTitle throws, so a write breaks off after it has begun.
    bool FailWriting = false;
    qint32 LocaleWhileLoading = 0; // the thread locale when reading the root ended

    void Loaded() override
    {
        TComponent::Loaded();
        LocaleWhileLoading = ThreadLocaleId();
    }

    QString CheckedTitle() const
    {
        if (FailWriting) throw EWriteError(QStringLiteral("Stream write error"));
        return Title;
    }
    // Hands the owned components to the writer; without this the items would not be streamed with
    // the root.
    void GetChildren(const TGetChildProc &proc, TComponent *) override
    {
        for (TComponent *c : ComponentList()) proc(c);
    }
    TComponent *GetChildOwner() override { return this; }
};

// Publishes no Locale and hands out no children, so it serves both as a root without a locale and
// as a root that does not fit a bus file.
class TPlainBox : public TComponent {
    LV_CLASS(TPlainBox)

public:
    explicit TPlainBox(TComponent *owner) : TComponent(owner) {}
    QString Title;
};

class TBoxRootV2 : public TBoxRoot {
    LV_CLASS(TBoxRootV2)

public:
    explicit TBoxRootV2(TComponent *owner) : TBoxRoot(owner) {}
    int Extra = 0;
};

LV_PUBLISHED(TBoxItem, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    // The stated default equals the initial value of the field, and the two must stay alike: a
    // value equal to the default may be left out of the stream, and the object being read then
    // keeps its initial one.
    c.Prop("Size", &Self::Size, &Self::Size).Default(0);
}

LV_PUBLISHED(TBoxRoot, TComponent)
{
    c.Prop("Locale", &Self::Locale, &Self::Locale).As("TLCID").Default(0);
    // Writing to a stream goes through CheckedTitle, which can throw; reading sets Title directly,
    // so FailWriting affects only writes.
    c.Prop("Title", &Self::CheckedTitle, &Self::Title);
}

LV_PUBLISHED(TPlainBox, TComponent)
{
    c.Prop("Title", &Self::Title, &Self::Title);
}

LV_PUBLISHED(TBoxRootV2, TBoxRoot)
{
    c.Prop("Extra", &Self::Extra, &Self::Extra).Default(0);
}

namespace {

void RegisterBoxClasses()
{
    RegisterClasses({TBoxItem::StaticClassInfo(), TBoxRoot::StaticClassInfo(),
                     TPlainBox::StaticClassInfo(), TBoxRootV2::StaticClassInfo()});
}

// A root with two items.
void FillBus(TBoxRoot &root, const QString &title)
{
    root.SetName(QStringLiteral("Bus"));
    root.Title = title;
    for (int i = 1; i <= 2; ++i) {
        auto *item = new TBoxItem(&root);
        item->SetName(QStringLiteral("Item%1").arg(i));
        // Item 1 gets 'Caption 1 ' plus 200 letters and Size 10, item 2 gets Size 20.
        // ExpectSameBus works out the same values from the index, so change both together.
        item->Caption = QStringLiteral("Caption %1 ").arg(i) + QString(200, QLatin1Char('x'));
        item->Size = i * 10;
    }
}

// A failed ASSERT leaves only this helper; the calling test goes on. The cast below gives null for
// a missing item as well as for one of another class.
void ExpectSameBus(TBoxRoot &back, const QString &title)
{
    EXPECT_EQ(back.Name(), QStringLiteral("Bus"));
    EXPECT_EQ(back.Title, title);
    ASSERT_EQ(back.ComponentCount(), 2);
    for (int i = 1; i <= 2; ++i) {
        auto *item = dynamic_cast<TBoxItem *>(back.FindComponent(QStringLiteral("Item%1").arg(i)));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->Size, i * 10);
        EXPECT_TRUE(item->Caption.startsWith(QStringLiteral("Caption %1 ").arg(i)));
    }
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Opening for writing alone empties an existing file, so shorter content leaves no old tail
    // behind. The file is closed when the object goes out of scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

qint32 Le32(const QByteArray &bytes, int at)
{
    // Plain char may be signed, and a byte from 0x80 up would then spread its sign over the higher
    // bits. The lowest byte comes first: 19 04 00 00 gives 0x19 | 0x04 << 8 = 0x0419. The caller
    // must make sure that four bytes are there.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

QByteArray ResourceForm(TComponent *root)
{
    TMemoryStream s;
    WriteComponentRes(&s, root->ClassName(), root);
    return s.Bytes();
}

class BusContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBoxClasses();
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Pins the layout byte by byte: the mark in 0 to 3, the version in 4, the compression in 6, the
// cipher flag in 7 and the locale in 8 to 11. The payload starts at 12 with the length of the
// uncompressed resource, followed by the packed data.
TEST_F(BusContainer, PlainFileHasHeaderAndLengthInPlain)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("plain"));
    root.Locale = 0x0419;
    const QString path = Path(QStringLiteral("plain.zqm"));
    WriteComponentFile(path, &root, QString());

    const QByteArray bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 16);
    EXPECT_EQ(bytes.left(4), QByteArray("ZQMF"));
    EXPECT_EQ(bytes[4], char(3));
    EXPECT_EQ(bytes[5], char(1));
    EXPECT_EQ(bytes[6], char(1));
    EXPECT_EQ(bytes[7], char(0));
    EXPECT_EQ(Le32(bytes, 8), 0x0419);
    const QByteArray resource = ResourceForm(&root);
    EXPECT_EQ(Le32(bytes, 12), resource.size());
    // The payload is the compressed resource form.
    TMemoryStream packed(bytes.mid(12));
    TMemoryStream expanded;
    // The expander needs the stated length in front of the packed data, so the stream starts at
    // byte 12 and not at 16.
    ExpandStream(packed, expanded);
    EXPECT_EQ(expanded.Bytes(), resource);
    // The temporary file has the base name of the target with the extension $$$ and must be gone
    // after a successful write.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("plain.$$$"))));

    TBoxRoot back(nullptr);
    ReadComponentFile(path, &back, QString(), {});
    ExpectSameBus(back, QStringLiteral("plain"));
    EXPECT_EQ(back.Locale, 0x0419);
}

TEST_F(BusContainer, PasswordEnciphersThePayloadOnly)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("secret"));
    const QString plainPath = Path(QStringLiteral("plain.zqm"));
    const QString sealedPath = Path(QStringLiteral("sealed.zqm"));
    WriteComponentFile(plainPath, &root, QString());
    WriteComponentFile(sealedPath, &root, QStringLiteral("pass word"));

    const QByteArray plain = ReadBytes(plainPath);
    const QByteArray sealed = ReadBytes(sealedPath);
    ASSERT_EQ(sealed.size(), plain.size());
    EXPECT_EQ(sealed.left(7), plain.left(7));
    EXPECT_EQ(sealed[7], char(1));
    EXPECT_EQ(sealed.mid(8, 4), plain.mid(8, 4));
    EXPECT_NE(sealed.mid(12), plain.mid(12));
    // Enciphering starts at byte 12, so the stated length is hidden along with the packed data,
    // while the mark, the flag and the locale stay readable without the password.
    EXPECT_EQ(sealed.mid(12), EncryptString(plain.mid(12), QStringLiteral("pass word")));

    TBoxRoot back(nullptr);
    ReadComponentFile(sealedPath, &back, QStringLiteral("pass word"), {});
    ExpectSameBus(back, QStringLiteral("secret"));

    // Without the password (or with a wrong one) the payload stays enciphered and does not read.
    for (const QString &password : {QString(), QStringLiteral("wrong")}) {
        SCOPED_TRACE(password.toStdString());
        TBoxRoot none(nullptr);
        EXPECT_THROW(ReadComponentFile(sealedPath, &none, password, {}), Exception);
        // The title is still empty, so the read failed before it set the first properties of the
        // root.
        EXPECT_TRUE(none.Title.isEmpty());
    }
}

TEST_F(BusContainer, HeaderlessAndRejectedHeaders)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("bare"));
    const QByteArray resource = ResourceForm(&root);

    const QString bare = Path(QStringLiteral("bare.zqm"));
    WriteBytes(bare, resource);
    TBoxRoot back(nullptr);
    ReadComponentFile(bare, &back, QString(), {});
    ExpectSameBus(back, QStringLiteral("bare"));

    const QString good = Path(QStringLiteral("good.zqm"));
    WriteComponentFile(good, &root, QString());
    const QByteArray written = ReadBytes(good);

    struct Case {
        const char *what;
        int at;
        char value;
    };
    // A header of another version is no header, and a headed file that is not compressed (or
    // compressed some other way) has no resource prefix where it is read.
    const Case cases[] = {{"version 2", 4, 2}, {"compression 0", 6, 0}, {"compression 2", 6, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = written;
        changed[c.at] = c.value;
        const QString path = Path(QStringLiteral("changed.zqm"));
        WriteBytes(path, changed);
        TBoxRoot other(nullptr);
        try {
            ReadComponentFile(path, &other, QString(), {});
            ADD_FAILURE() << "read without error";
        } catch (const EReadError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid stream format"));
        }
    }

    // A short file is headerless too.
    const QString tiny = Path(QStringLiteral("tiny.zqm"));
    WriteBytes(tiny, QByteArray("ZQMF"));
    TBoxRoot other(nullptr);
    EXPECT_THROW(ReadComponentFile(tiny, &other, QString(), {}), EReadError);
}

TEST_F(BusContainer, DamagedPayloadIsCorrupt)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("damaged"));
    const QString path = Path(QStringLiteral("damaged.zqm"));
    WriteComponentFile(path, &root, QString());
    QByteArray bytes = ReadBytes(path);
    // The header and the stated length stay intact, so the fault only shows while expanding. That
    // is why the error is ECompressorError and not the EReadError of a rejected header.
    bytes.truncate(bytes.size() - 3);
    WriteBytes(path, bytes);
    TBoxRoot back(nullptr);
    EXPECT_THROW(ReadComponentFile(path, &back, QString(), {}), ECompressorError);
}

TEST_F(BusContainer, StatedPayloadAboveTheLimitIsRefusedUpFront)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("sized"));
    const QString path = Path(QStringLiteral("sized.zqm"));
    WriteComponentFile(path, &root, QString());
    const QByteArray good = ReadBytes(path);
    // True only for an ECompressorError whose message names the size. A read that succeeds gives
    // false, and an exception of another class escapes and fails the test, so a refusal for
    // another reason is not mistaken for this one.
    const auto refused = [&](const QString &file) {
        TBoxRoot back(nullptr);
        try {
            ReadComponentFile(file, &back, QString(), {});
        } catch (const ECompressorError &e) {
            return e.Message().startsWith("Stream is too large");
        }
        return false;
    };
    // A small file stating a payload of 1 GB (the stated size follows the 12-byte header).
    QByteArray bloated = good;
    const quint32 gigabyte = 1u << 30;
    // Overwrites the stated length, lowest byte first: 1 << 30 is 0x40000000, so bytes 12 to 14
    // become 0 and byte 15 becomes 0x40. The packed data behind it stays small.
    for (int k = 0; k < 4; ++k) bloated[12 + k] = char((gigabyte >> (8 * k)) & 0xFF);
    const QString bloatedPath = Path(QStringLiteral("bloated.zqm"));
    WriteBytes(bloatedPath, bloated);
    EXPECT_EQ(BusPayloadLimit(), kDefaultBusPayloadLimit);
    EXPECT_TRUE(refused(bloatedPath));
    // The limit is a setting: a lower one refuses the good file too, and the default is back
    // for a value that is no size.
    SetBusPayloadLimit(64);
    EXPECT_TRUE(refused(path));
    // Also puts the limit back for the tests that follow, since it is not part of the fixture and
    // no TearDown resets it.
    SetBusPayloadLimit(0);
    EXPECT_EQ(BusPayloadLimit(), kDefaultBusPayloadLimit);
    EXPECT_FALSE(refused(path));
}

TEST_F(BusContainer, LocaleOfRootAndFile)
{
    TPlainBox plain(nullptr);
    plain.SetName(QStringLiteral("Plain"));
    plain.Title = QStringLiteral("no locale");
    SetThreadLocaleId(0x0407);
    const QString plainPath = Path(QStringLiteral("nolocale.zqm"));
    WriteComponentFile(plainPath, &plain, QString());
    // A root without a Locale property puts 0 in the header, not the 0x0407 of the thread, and the
    // thread keeps its own locale.
    EXPECT_EQ(Le32(ReadBytes(plainPath), 8), 0);
    EXPECT_EQ(ThreadLocaleId(), 0x0407);
    TPlainBox plainBack(nullptr);
    ReadComponentFile(plainPath, &plainBack, QString(), {});
    EXPECT_EQ(plainBack.Title, QStringLiteral("no locale"));
    EXPECT_EQ(ThreadLocaleId(), 0x0407);

    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("russian"));
    root.Locale = 0x0419;
    const QString path = Path(QStringLiteral("locale.zqm"));
    WriteComponentFile(path, &root, QString());
    // Writing moves the thread to the locale of the root and leaves it there, unlike reading; a
    // caller that needs its own locale has to set it again.
    EXPECT_EQ(ThreadLocaleId(), 0x0419);

    // Reading takes the file's locale for the root and then gives the caller's back.
    SetThreadLocaleId(0x0409);
    TBoxRoot back(nullptr);
    ReadComponentFile(path, &back, QString(), {});
    EXPECT_EQ(back.LocaleWhileLoading, 0x0419);
    EXPECT_EQ(ThreadLocaleId(), 0x0409);

    // A read that fails inside the root (a box without the bus's properties) puts it back too.
    TPlainBox wrongRoot(nullptr);
    EXPECT_ANY_THROW(ReadComponentFile(path, &wrongRoot, QString(), {}));
    EXPECT_EQ(ThreadLocaleId(), 0x0409);
}

TEST_F(BusContainer, TextFormRoundTrip)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("as text"));
    const QString path = Path(QStringLiteral("bus.zqx"));
    // The extension zqx selects the text form, where the password has no effect: the output begins
    // with readable text and is read back below with an empty password.
    WriteComponentFile(path, &root, QStringLiteral("ignored for text"));
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.startsWith("object Bus: TBoxRoot")) << bytes.left(40).constData();
    EXPECT_TRUE(bytes.contains("Title = 'as text'"));

    TBoxRoot back(nullptr);
    ReadComponentFile(path, &back, QString(), {});
    ExpectSameBus(back, QStringLiteral("as text"));
}

TEST_F(BusContainer, WritingCreatesTheFolder)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("deep"));
    const QString path = Path(QStringLiteral("a/b/c/deep.zqm"));
    WriteComponentFile(path, &root, QString());
    EXPECT_TRUE(QFile::exists(path));
    TBoxRoot back(nullptr);
    ReadComponentFile(path, &back, QString(), {});
    ExpectSameBus(back, QStringLiteral("deep"));
}

TEST_F(BusContainer, FailedWritesLeaveTheTargetAndNoTemporaryFile)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("first"));
    const QString path = Path(QStringLiteral("keep.zqm"));
    WriteComponentFile(path, &root, QString());
    const QByteArray before = ReadBytes(path);

    root.Title = QStringLiteral("second");
    root.FailWriting = true;
    // The exception comes from CheckedTitle while the tree is being written. The target must keep
    // its old bytes, which rules out writing into it directly.
    EXPECT_THROW(WriteComponentFile(path, &root, QString()), EWriteError);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("keep.$$$"))));

    // The move fails when the target is a folder.
    root.FailWriting = false;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.zqm")));
    // The inner folder shows afterwards that the target was not cleared out to make room for the
    // file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.zqm/inside")));
    EXPECT_THROW(WriteComponentFile(Path(QStringLiteral("folder.zqm")), &root, QString()),
                 Exception);
    EXPECT_TRUE(QDir(Path(QStringLiteral("folder.zqm/inside"))).exists());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("folder.$$$"))));
}

TEST_F(BusContainer, ReplacedFileKeepsItsModeGroupAndLink)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("first"));
    const QString real = Path(QStringLiteral("real/private.zqm"));
    WriteComponentFile(real, &root, QString());
    const QByteArray realName = QFile::encodeName(real);
    ASSERT_EQ(::chmod(realName.constData(), 0600), 0);
    const bool rootUser = ::geteuid() == 0; // only then may the test give the file any group
    // An owner of -1 tells chown to leave the owner as it is, so only the group changes.
    if (rootUser) ASSERT_EQ(::chown(realName.constData(), static_cast<uid_t>(-1), 4242), 0);
    const QString link = Path(QStringLiteral("link.zqm"));
    // A relative link is resolved from the folder the link is in, so this one leads to the file
    // written above.
    ASSERT_EQ(::symlink("real/private.zqm", QFile::encodeName(link).constData()), 0);

    root.Title = QStringLiteral("second");
    WriteComponentFile(link, &root, QString());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    ASSERT_EQ(::stat(realName.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (rootUser) EXPECT_EQ(st.st_gid, 4242u);
    TBoxRoot back(nullptr);
    ReadComponentFile(real, &back, QString(), {});
    ExpectSameBus(back, QStringLiteral("second"));
}

TEST_F(BusContainer, EmptyPathAndMissingFile)
{
    TBoxRoot root(nullptr);
    try {
        WriteComponentFile(QString(), &root, QString());
        ADD_FAILURE() << "wrote to an empty path";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid file name - "));
    }
    root.Title = QStringLiteral("unchanged");
    // A missing file is no error here: the call returns and the root keeps its values. A caller
    // that needs the file must check for it beforehand.
    ReadComponentFile(Path(QStringLiteral("missing.zqm")), &root, QString(), {});
    EXPECT_EQ(root.Title, QStringLiteral("unchanged"));
}

TEST_F(BusContainer, StreamsWithAndWithoutHeader)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("blob"));
    TMemoryStream blob;
    WriteComponentStream(&root, blob, QString(), false);
    EXPECT_EQ(blob.Bytes().left(4), QByteArray("ZQMF"));
    // Read from position 0 whatever the stream's position.
    TBoxRoot back(nullptr);
    ReadComponentStream(&back, blob, {});
    ExpectSameBus(back, QStringLiteral("blob"));

    TMemoryStream bare(ResourceForm(&root));
    // At the end of the stream a read from the current position would find nothing, so success
    // shows that reading starts at 0.
    bare.SetPosition(bare.Size());
    TBoxRoot back2(nullptr);
    ReadComponentStream(&back2, bare, {});
    ExpectSameBus(back2, QStringLiteral("blob"));

    TMemoryStream text;
    // Two bytes are already in the stream; the text has to follow them, so writing must not go
    // back to the start.
    text.WriteBuffer("##", 2);
    WriteComponentStream(&root, text, QString(), true);
    EXPECT_TRUE(text.Bytes().mid(2).startsWith("object Bus: TBoxRoot"));
}

TEST_F(BusContainer, ReadErrorsGoToTheHandler)
{
    TBoxRootV2 newer(nullptr);
    FillBus(newer, QStringLiteral("newer"));
    newer.Extra = 5;
    TMemoryStream blob;
    WriteComponentStream(&newer, blob, QString(), false);

    QStringList messages;
    TBoxRoot back(nullptr);
    ReadComponentStream(&back, blob, [&](TReader *, const QString &message, bool &handled) {
        messages << message;
        // Marking the error as handled lets the read go on past the unknown Extra, so Title still
        // arrives. The strict read below has no handler, and the same error is thrown.
        handled = true;
    });
    EXPECT_EQ(back.Title, QStringLiteral("newer"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Extra"))) << messages[0].toStdString();

    TBoxRoot strict(nullptr);
    EXPECT_THROW(ReadComponentStream(&strict, blob, {}), Exception);
}

TEST_F(BusContainer, TextLinesRoundTrip)
{
    TBoxRoot root(nullptr);
    FillBus(root, QStringLiteral("lines"));
    TStringList lines;
    ComponentToTextLines(&root, lines);
    ASSERT_GT(lines.Count(), 3);
    EXPECT_EQ(lines.Strings(0), QStringLiteral("object Bus: TBoxRoot"));

    TBoxRoot back(nullptr);
    EXPECT_EQ(ReadComponentFromLines(lines, &back), &back);
    ExpectSameBus(back, QStringLiteral("lines"));

    TMemoryStream text;
    WriteComponentText(&root, text);
    // The reader takes the text from the start and then puts the position back to 5, so the caller
    // finds its stream where it was.
    text.SetPosition(5);
    TBoxRoot back2(nullptr);
    ReadComponentText(text, &back2);
    EXPECT_EQ(text.Position(), 5);
    ExpectSameBus(back2, QStringLiteral("lines"));
}

struct StripCase {
    const char *what;
    QStringList lines;
    bool stripped;
    QStringList after;
};

// The block runs from the RootNode1 line to the next 'end' with the same two-space indent, so the
// deeper end of Child does not close it. In the first case indexes 1 to 5 of nine lines go, the
// Title line in front of the block included, and four remain. A block in the first line, or one
// without its end, leaves the list unchanged and gives false.
TEST(StripRootFolderBlock, Cases)
{
    const StripCase cases[] = {
        {"block after other objects",
         {"object Bus: TDatabus", "  Title = 'x'", "  object RootNode1: TRootFolder",
          "    object Child: TNode", "    end", "  end", "  object Table1: TDataNode", "  end",
          "end"},
         true,
         {"object Bus: TDatabus", "  object Table1: TDataNode", "  end", "end"}},
        {"no root folder",
         {"object Bus: TDatabus", "  object Table1: TDataNode", "  end", "end"},
         false,
         {"object Bus: TDatabus", "  object Table1: TDataNode", "  end", "end"}},
        {"root folder line first",
         {"  object RootNode1: TRootFolder", "  end", "end"},
         false,
         {"  object RootNode1: TRootFolder", "  end", "end"}},
        {"no end of the block",
         {"object Bus: TDatabus", "  object RootNode1: TRootFolder", "    end", "end"},
         false,
         {"object Bus: TDatabus", "  object RootNode1: TRootFolder", "    end", "end"}},
        {"other node name",
         {"object Bus: TDatabus", "  object RootNode2: TRootFolder", "  end"},
         false,
         {"object Bus: TDatabus", "  object RootNode2: TRootFolder", "  end"}},
    };
    for (const StripCase &c : cases) {
        SCOPED_TRACE(c.what);
        TStringList list;
        list.AddStrings(c.lines);
        EXPECT_EQ(StripRootFolderBlock(list), c.stripped);
        QStringList after;
        for (int i = 0; i < list.Count(); ++i) after << list.Strings(i);
        EXPECT_EQ(after, c.after);
    }
}

} // namespace
