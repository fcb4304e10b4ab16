// Sounds of windows: a hint resolves its file once, plays nothing for a missing file, and stops
// only the sound it started; the bus plays its sounds for its window's events.

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/sounds.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the players of a test and compared whole, so an extra, missing or misplaced call fails
// the expectation. SetUp empties it, and tests with several stages clear it between them.
std::vector<std::string> g_log;

// Plays nothing; records what it was asked, tagged with its own number.
class TRecordingPlayer : public ISoundPlayer {
public:
    // Takes the next number as the player is built. SetUp sets the count back to 0, so the first
    // player of a test is 1.
    TRecordingPlayer() : m_id(++s_count) {}
    bool Play(const QString &path, bool loop, bool async) override
    {
        // Logs the file name alone, because the temporary directory differs between runs. The loop
        // and wait parts bring their own leading blank, so a plain asynchronous play reads "play 1
        // chime.wav" with nothing after it.
        g_log.push_back(QStringLiteral("play %1 %2%3%4")
                            .arg(m_id)
                            .arg(QFileInfo(path).fileName())
                            .arg(loop ? QStringLiteral(" loop") : QString())
                            .arg(async ? QString() : QStringLiteral(" wait"))
                            .toStdString());
        // Success for any path: when a play leaves no entry, it was the hint that refused, not the
        // player.
        return true;
    }
    void Stop() override { g_log.push_back("stop " + std::to_string(m_id)); }
    static inline int s_count = 0;

private:
    int m_id;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBusClasses();
        g_log.clear();
        TRecordingPlayer::s_count = 0;
        // The factory is in place before the bus is made, so no hint of this fixture can reach a
        // real player.
        SetSoundPlayerFactory([] { return std::make_unique<TRecordingPlayer>(); });
        m_bus.reset(TDatabus::CreateNamed(nullptr));
    }
    void TearDown() override
    {
        // The bus goes while the recording factory is still set; the factory is cleared last so
        // that later tests do not inherit it.
        m_bus.reset();
        SetSoundPlayerFactory(nullptr);
    }
    QString MakeFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // An ASSERT would not compile here, since it returns void from a function that returns a
        // value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes are enough, as the fake player never opens the file. They reach the disk when
        // the local QFile closes on return.
        file.write("RIFF");
        return path;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TDatabus> m_bus;
};

TEST_F(SoundTest, ThePathIsResolvedOnceAndAMissingFilePlaysNothing)
{
    TSoundHint hint(m_bus.get());
    EXPECT_FALSE(hint.CanPlay()) << "no URL";
    const QString path = MakeFile(QStringLiteral("chime.wav"));
    hint.SetURL(path);
    EXPECT_TRUE(hint.CanPlay());
    EXPECT_EQ(hint.ResolvedPath(), path);
    // CanPlay keeps its earlier answer after this, so Play has to look at the file itself to stay
    // silent.
    QFile::remove(path);
    EXPECT_TRUE(hint.CanPlay()) << "resolved once: the file is not looked at again";
    hint.Play();
    EXPECT_TRUE(g_log.empty()) << "a missing file plays nothing, not a default sound";
    EXPECT_FALSE(hint.Started());

    hint.SetURL(path); // a new URL is resolved anew
    EXPECT_FALSE(hint.CanPlay());
    // The file appears after CanPlay has said no, and Play finds it without another SetURL: a path
    // that was not found is not held as the answer.
    MakeFile(QStringLiteral("chime.wav"));
    hint.SetLoop(true);
    hint.Play();
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 chime.wav loop"}));
    EXPECT_TRUE(hint.Started());
}

TEST_F(SoundTest, HintsWithoutABusNeverPlay)
{
    // The file exists, so the lack of a bus is what keeps the first hint silent.
    const QString path = MakeFile(QStringLiteral("chime.wav"));
    TSoundHint orphan(nullptr);
    orphan.SetURL(path);
    EXPECT_FALSE(orphan.CanPlay());
    orphan.Play();
    EXPECT_TRUE(g_log.empty());

    auto *node = new TFolder(m_bus.get());
    // A hint made for a node gets its bus through that node.
    TSoundHint ofNode(node);
    ofNode.SetURL(path);
    ofNode.SetAsync(false);
    EXPECT_EQ(ofNode.GetBus(), m_bus.get());
    ofNode.Play();
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 chime.wav wait"}));
}

TEST_F(SoundTest, StopEndsOnlyTheSoundTheHintStarted)
{
    const QString path = MakeFile(QStringLiteral("chime.wav"));
    TSoundHint playing(m_bus.get());
    TSoundHint silent(m_bus.get());
    playing.SetURL(path);
    silent.SetURL(path);
    playing.Play();
    silent.Stop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 chime.wav"}))
        << "a hint that started nothing stops nothing";
    playing.Stop();
    // The first Stop ends the hint's claim on the sound, so the second adds no entry.
    playing.Stop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 chime.wav", "stop 1"}));
}

TEST_F(SoundTest, TheBusPlaysItsWindowSoundsAndStopsThemOnClose)
{
    const QString show = MakeFile(QStringLiteral("show.wav"));
    const QString activate = MakeFile(QStringLiteral("activate.wav"));
    m_bus->Sound()->OnShow()->SetURL(show);
    m_bus->Sound()->OnActivate()->SetURL(activate);
    // Read with the log below: 1 plays the show sound, 2 the activate sound, and 3 stops both in
    // the order they started.
    m_bus->FormEvent(1);
    m_bus->FormEvent(2);
    m_bus->FormEvent(3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 show.wav", "play 2 activate.wav", "stop 1",
                                               "stop 2"}));

    // A dialog's sounds stop together.
    g_log.clear();
    TCyclicDialog dialog(m_bus.get());
    dialog.Sound()->OnShow()->SetURL(show);
    dialog.Sound()->OnShow()->Play();
    dialog.Sound()->StopAll();
    // The number is 3 because clearing the log does not reset the player count.
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 3 show.wav", "stop 3"}));
}

TEST_F(SoundTest, FreeingAHintStopsItsSound)
{
    const QString path = MakeFile(QStringLiteral("chime.wav"));
    {
        // The inner scope frees the hint before the log is read.
        TSoundHint hint(m_bus.get());
        hint.SetURL(path);
        hint.Play();
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 chime.wav", "stop 1"}));
}

// The bus's own hint for scripts: made once, "play" takes its file from the argument, "stop"
// ends it; the names are taken in any case and other names are left to the properties.
TEST_F(SoundTest, TheBusHintAnswersPlayAndStop)
{
    TSoundHint *hint = m_bus->SoundHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(m_bus->SoundHint(), hint) << "made on first use, then kept";
    EXPECT_EQ(hint->GetBus(), m_bus.get());
    const QString path = MakeFile(QStringLiteral("bell.wav"));
    Variant result;
    ASSERT_TRUE(hint->EvalScriptMember(QStringLiteral("PLAY"), {Variant(path)}, result));
    EXPECT_EQ(hint->URL(), path);
    ASSERT_TRUE(hint->EvalScriptMember(QStringLiteral("Stop"), {}, result));
    ASSERT_TRUE(hint->EvalScriptMember(QStringLiteral("play"), {}, result));
    EXPECT_EQ(hint->URL(), path) << "without an argument the URL stays";
    // The second play is again by player 1, so the hint keeps its player after a stop.
    EXPECT_EQ(g_log, (std::vector<std::string>{"play 1 bell.wav", "stop 1", "play 1 bell.wav"}));

    // A missing file plays nothing; the sound that plays goes on and is still the hint's own.
    g_log.clear();
    ASSERT_TRUE(hint->EvalScriptMember(
        QStringLiteral("play"), {Variant(m_dir.filePath(QStringLiteral("none.wav")))}, result));
    // No "stop 1" either: the failed play must not end the bell that the last "play" started.
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(hint->Started());
    ASSERT_TRUE(hint->EvalScriptMember(QStringLiteral("stop"), {}, result));
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop 1"}));
    EXPECT_FALSE(hint->Started());
    EXPECT_FALSE(hint->EvalScriptMember(QStringLiteral("URL"), {}, result));
}

} // namespace
