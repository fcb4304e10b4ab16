/*
 * Checks that a bus and its parts can be driven from scripts, and that the effects show on the C++
 * objects. The tests register the bus classes, create a bus, and reach it through ScriptObjectOf,
 * either bound to a name in a TGlue and run as script text or used directly as a script object.
 * Files go to a temporary directory, and sound goes to a player that just logs. The last test
 * follows handles across a reset of the bus.
 */
#include "lumivane/script/bus_members.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/script/component_objects.h"
#include "script_test_util.h"

#include <QTemporaryDir>

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

TEST(ScriptBus, MethodsAndPropertiesOfABus)
{
    RegisterBusClasses();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *folder = new TFolder(bus.get());
    folder->SetName(QStringLiteral("Orders"));
    // Hanging the folder under the root gives the bus content, which the reload below needs in
    // order to answer True.
    folder->SetMasterNode(bus->RootFolder());
    bus->SetTitle(QStringLiteral("Sales"));
    const QString path = dir.filePath(QStringLiteral("sales.zqm"));
    // bus.Save takes no path, so the file it writes is the one set here.
    bus->URL()->SetFullPath(path);

    TGlue glue;
    glue.AddNamedObject(QStringLiteral("bus"), ScriptObjectOf(bus.get()));
    EXPECT_EQ(RunText(QStringLiteral("bus.title"), &glue), QStringLiteral("Sales"));
    EXPECT_EQ(RunText(QStringLiteral("bus.active"), &glue), QStringLiteral("False"));
    EXPECT_EQ(RunText(QStringLiteral("bus.Save"), &glue), QStringLiteral("True"));
    ASSERT_TRUE(QFile::exists(path));
    // Changed in memory and not saved, so finding "Sales" again after the reload proves that the
    // file was read.
    bus->SetTitle(QStringLiteral("Changed"));
    // Reloading reads the saved file back; a loaded bus with content answers true.
    EXPECT_EQ(RunText(QStringLiteral("bus.reload"), &glue), QStringLiteral("True"));
    EXPECT_EQ(bus->OwnTitle(), QStringLiteral("Sales"));
    EXPECT_EQ(RunText(QStringLiteral("bus.loadfromfile('") + path + QStringLiteral("')"), &glue),
              QStringLiteral("True"));
    // A missing file is answered with False, not with a script error.
    EXPECT_EQ(RunText(QStringLiteral("bus.loadfromfile('") + dir.filePath("none.zqm") +
                          QStringLiteral("')"),
                      &glue),
              QStringLiteral("False"));
}

// Plays nothing; writes what it is asked into a log.
class TLogPlayer : public ISoundPlayer {
public:
    // Keeps a reference, so the log must outlive the player.
    explicit TLogPlayer(QStringList &log) : m_log(log) {}
    bool Play(const QString &path, bool, bool) override
    {
        // Logs the bare file name, which keeps the expected text free of the temporary directory.
        m_log << QStringLiteral("play ") + QFileInfo(path).fileName();
        return true;
    }
    void Stop() override { m_log << QStringLiteral("stop"); }

private:
    QStringList &m_log;
};

// Scripts reach the bus's sound hint by the name "sound".
TEST(ScriptBus, TheSoundHintPlaysAndStops)
{
    RegisterBusClasses();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList log;
    // The factory must be in place before a sound is played. It refers to the local log, so it is
    // removed at the end, after the inner block has destroyed the bus.
    SetSoundPlayerFactory([&log] { return std::make_unique<TLogPlayer>(log); });
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->URL()->SetFullPath(dir.filePath(QStringLiteral("sales.zqm")));
        const QString chime = dir.filePath(QStringLiteral("chime.wav"));
        QFile file(chime);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These four bytes are no playable sound; the logging player looks at nothing but the
        // name.
        file.write("RIFF");
        file.close();

        TGlue glue;
        glue.AddNamedObject(QStringLiteral("bus"), ScriptObjectOf(bus.get()));
        RunText(QStringLiteral("bus.sound.play('") + chime + QStringLiteral("')"), &glue);
        EXPECT_EQ(log, QStringList({QStringLiteral("play chime.wav")}));
        // Playing a path also makes it the URL of the hint.
        EXPECT_EQ(RunText(QStringLiteral("bus.Sound.URL"), &glue), chime);
        // Member names ignore case. Of the two stops one reaches the player, since after the first
        // there is nothing left to stop.
        RunText(QStringLiteral("bus.SOUND.Stop"), &glue);
        RunText(QStringLiteral("bus.sound.stop"), &glue);
        EXPECT_EQ(log, QStringList({QStringLiteral("play chime.wav"), QStringLiteral("stop")}));
        EXPECT_EQ(bus->SoundHint()->URL(), chime);
        EXPECT_EQ(RunText(QStringLiteral("bus.sound.classname"), &glue),
                  QStringLiteral("TSoundHint"));
    }
    SetSoundPlayerFactory(nullptr);
}

// A reset frees the bus's parts and makes new ones while the bus lives on: a handle a script
// took to an old part must not reach freed memory.
TEST(ScriptBus, HandlesToTheBusPartsGoStaleWhenTheBusIsReset)
{
    RegisterBusClasses();
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *folder = new TFolder(bus.get());
    folder->SetName(QStringLiteral("Orders"));
    folder->SetMasterNode(bus->RootFolder());
    TScriptObject *busObject = ScriptObjectOf(bus.get());
    ASSERT_NE(busObject, nullptr);
    TScriptObject *style = busObject->ChildObject(QStringLiteral("style"));
    ASSERT_NE(style, nullptr);
    // Handles are kept as plain numbers because the style object must not be touched once the
    // reset has freed it.
    const std::int32_t styleHandle = style->Handle();
    const std::int32_t busHandle = busObject->Handle();
    ASSERT_EQ(ScriptHandles::Find(styleHandle), style);

    bus->Reset();

    EXPECT_EQ(ScriptHandles::Find(styleHandle), nullptr);
    // The bus itself is no part: its handle stays good, and it hands out its new style.
    EXPECT_EQ(ScriptHandles::Find(busHandle), busObject);
    TScriptObject *newStyle = busObject->ChildObject(QStringLiteral("style"));
    ASSERT_NE(newStyle, nullptr);
    EXPECT_EQ(newStyle->PlatformObject(), static_cast<TObject *>(bus->Style()));
    // The new part gets a different number, so an old handle cannot lead to the new style by
    // chance.
    EXPECT_NE(newStyle->Handle(), styleHandle);
}

} // namespace
