#pragma once
// The demo bus over a copy of the demo data in a temporary folder (the build's samples stay
// untouched), with the message service double. Helpers drive modal dialogs from inside their
// event loop.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data_node.h"
#include "lumivane/model/databus.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"

#include <QApplication>
#include <QWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// Sends a key press (and release) to the widget.
inline void PressKey(QWidget *widget, int key, Qt::KeyboardModifiers mods = {},
                     const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(widget, &release);
}

/// Types the characters one by one.
inline void TypeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) PressKey(widget, 0, {}, QString(c));
}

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
        if (dialog) step(dialog);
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
        RegisterBusClasses();
        const QString samples = QStringLiteral(LV_BUILD_DIR "/samples/");
        for (const char *file : {"business.sqlite", "countries.xml"})
            ASSERT_TRUE(QFile::copy(samples + QLatin1String(file),
                                    dir.path() + QLatin1Char('/') + QLatin1String(file)));
        ASSERT_EQ(
            QProcess::execute(QStringLiteral(LV_BUILD_DIR "/lumivane/make_demo_bus"), {dir.path()}),
            0);
        bus.reset(TDatabus::CreateFromFile(nullptr, true, dir.path() + "/demo.zqx"));
        ASSERT_TRUE(bus);
    }
    void TearDown() override
    {
        bus.reset();
        TPrompterDouble::Uninstall();
        ShutdownEngine();
    }

    TDataNode *OpenNode(const char *name)
    {
        TDataNode *node = bus->FindDataNodeByName(QString::fromLatin1(name));
        if (!node) return nullptr;
        node->Open();
        return node->IsOpen() ? node : nullptr;
    }

    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
};
