#include "lumivane/script/bus_members.h"

#include "lumivane/model/databus.h"
#include "lumivane/model/node_tree.h"
#include "lumivane/script/component_objects.h"
#include "script_test_util.h"

#include <QTemporaryDir>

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
    folder->SetMasterNode(bus->RootFolder());
    bus->SetTitle(QStringLiteral("Sales"));
    const QString path = dir.filePath(QStringLiteral("sales.zqm"));
    bus->URL()->SetFullPath(path);

    TGlue glue;
    glue.AddNamedObject(QStringLiteral("bus"), ScriptObjectOf(bus.get()));
    EXPECT_EQ(RunText(QStringLiteral("bus.title"), &glue), QStringLiteral("Sales"));
    EXPECT_EQ(RunText(QStringLiteral("bus.active"), &glue), QStringLiteral("False"));
    EXPECT_EQ(RunText(QStringLiteral("bus.Save"), &glue), QStringLiteral("True"));
    ASSERT_TRUE(QFile::exists(path));
    bus->SetTitle(QStringLiteral("Changed"));
    // Reloading reads the saved file back; a loaded bus with content answers true.
    EXPECT_EQ(RunText(QStringLiteral("bus.reload"), &glue), QStringLiteral("True"));
    EXPECT_EQ(bus->OwnTitle(), QStringLiteral("Sales"));
    EXPECT_EQ(RunText(QStringLiteral("bus.loadfromfile('") + path + QStringLiteral("')"), &glue),
              QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("bus.loadfromfile('") + dir.filePath("none.zqm") +
                          QStringLiteral("')"),
                      &glue),
              QStringLiteral("False"));
}

} // namespace
