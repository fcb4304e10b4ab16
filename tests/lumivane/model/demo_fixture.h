#pragma once
// The demo the build makes in build/samples, and copies of it for tests that change its data.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "platform/engine/session.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

/// A demo of its own in the folder: the build's demo data copied there and the bus made over the
/// copy. Gives the bus file, or an empty text when a step fails.
inline QString MakeDemoCopy(const QString &folder)
{
    const QString samples = QStringLiteral(LV_BUILD_DIR "/samples/");
    QDir().mkpath(folder);
    for (const char *file : {"business.sqlite", "countries.xml"})
        if (!QFile::copy(samples + QLatin1String(file), folder + QLatin1Char('/') + file))
            return {};
    if (QProcess::execute(QStringLiteral(LV_BUILD_DIR "/lumivane/make_demo_bus"), {folder}) != 0)
        return {};
    return folder + QStringLiteral("/demo.zqx");
}

/// The bus's data node of that name, opened; null when there is none or it does not open.
inline TDataNode *OpenDataNode(TDatabus *bus, const char *name)
{
    TDataNode *node = bus->FindDataNodeByName(QString::fromLatin1(name));
    if (!node) return nullptr;
    node->Open();
    return node->IsOpen() ? node : nullptr;
}

/// The build's own demo bus, read for each test on a fresh engine, with messages going to the
/// prompter's test double. Tests that change the demo data use a copy (MakeDemoCopy) instead.
class BuiltDemoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        prompts = TPrompterDouble::Install();
        RegisterBusClasses();
        ASSERT_TRUE(QFile::exists(kSamples + QStringLiteral("/demo.zqx")))
            << "the build makes the demo bus";
        bus.reset(TDatabus::CreateFromFile(nullptr, true, kSamples + QStringLiteral("/demo.zqx")));
        ASSERT_TRUE(bus);
    }
    void TearDown() override
    {
        bus.reset();
        TPrompterDouble::Uninstall();
        ShutdownEngine();
    }

    TDataNode *OpenNode(const char *name) { return OpenDataNode(bus.get(), name); }

    static inline const QString kSamples = QStringLiteral(LV_BUILD_DIR "/samples");
    // The build's samples are the program's own.
    TTrustStoreDouble trust{{kSamples}};
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
};

/// A demo copy of its own for each test (the user's own, so trusted), read as a bus on a fresh
/// engine at an interactive desktop, with messages going to the prompter's test double.
/// Fixtures that add views set them up after this SetUp and free them before this TearDown.
class DemoCopyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasInteractive = IsInteractive;
        IsInteractive = true;
        ShutdownEngine();
        StartEngine(QString());
        prompts = TPrompterDouble::Install();
        RegisterBusClasses();
        busFile = MakeDemoCopy(dir.filePath(QStringLiteral("demo")));
        ASSERT_FALSE(busFile.isEmpty());
        bus.reset(TDatabus::CreateFromFile(nullptr, true, busFile));
        ASSERT_TRUE(bus);
    }
    void TearDown() override
    {
        bus.reset();
        TPrompterDouble::Uninstall();
        ShutdownEngine();
        IsInteractive = wasInteractive;
    }

    QTemporaryDir dir;
    TTrustStoreDouble trust{{dir.path()}};
    bool wasInteractive = false;
    QString busFile;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
};
