#pragma once
// The demo bus over a copy of the demo data in a temporary folder (the build's samples stay
// untouched), with the message service double. Helpers drive modal dialogs from inside their
// event loop.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "tests/key_input.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include "tests/lumivane/model/trust_store_double.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// Runs the step once the modal dialog of the given class is showing (from inside its loop).
template <class Dialog>
void WhenModal(std::function<void(Dialog *)> step)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step] {
        auto *dialog = dynamic_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (!dialog) return;
        // Focus changes reach the editors only in the active window.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        QApplication::processEvents();
        step(dialog);
    });
    timer->start(10);
}

class DemoBusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        SetClosingFlag(false);
        IsInteractive = true;
        prompts = TPrompterDouble::Install();
        InstallGuiExceptionReport();
        RegisterBusClasses();
        const QString busFile = MakeDemoCopy(dir.path());
        ASSERT_FALSE(busFile.isEmpty()) << "the demo copy is made";
        bus.reset(TDatabus::CreateFromFile(nullptr, true, busFile));
        ASSERT_TRUE(bus);
    }
    void TearDown() override
    {
        bus.reset();
        GuiExceptionHandler = nullptr;
        TPrompterDouble::Uninstall();
        ShutdownEngine();
    }

    TDataNode *OpenNode(const char *name) { return OpenDataNode(bus.get(), name); }

    QTemporaryDir dir;
    // The demo copy the test made is the user's own.
    TTrustStoreDouble trust{{dir.path()}};
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
};
