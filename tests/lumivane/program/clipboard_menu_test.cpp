// The Data menu's Clipboard submenu in the running program: text on the clipboard opens as a
// table in a new process of the program, a picture only informs (50072), Erase asks first and
// the system viewer's item never shows.
#include "program_fixture.h"

#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "platform/gui/forms.h"
#include "lumivane/views/view_menus.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QThread>

namespace {

class ClipboardMenuTest : public RealProgramTest {
protected:
    void SetUp() override
    {
        RealProgramTest::SetUp();
        // The program file records the arguments it is started with.
        QFile stub(program);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/argv\"\n"
                   "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out.txt\"\n");
        stub.close();
        stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    QStringList StartedWith()
    {
        const QString file = Root("bin/argv.txt");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file) && waited.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(in.readAll()).trimmed().split(QLatin1Char('\n'));
    }
    /// Opens the Data menu and its Clipboard submenu; the item by name.
    QAction *Item(const char *name)
    {
        emit mainForm->findChild<QMenu *>(QStringLiteral("mi_Data"))->aboutToShow();
        emit mainForm->findChild<QMenu *>(QStringLiteral("mi_ClipBrd"))->aboutToShow();
        return mainForm->findChild<QAction *>(QString::fromLatin1(name));
    }
};

TEST_F(ClipboardMenuTest, APictureOnlyInformsAndTextOpensInANewProcess)
{
    QStringList pictureMessages;
    bool viewerShown = true, openEnabled = false;
    host.RunMessageLoop = [&] {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
        const QStringList &shown = AnswerEveryMessage();
        QAction *open = Item("mi_CbrdOpen");
        openEnabled = open->isEnabled();
        viewerShown = Item("mi_CbrdShow")->isVisible();
        open->trigger();
        pictureMessages = shown;
        QGuiApplication::clipboard()->setText(QStringLiteral("Name\tCity\nAda\tLondon\n"));
        Item("mi_CbrdOpen")->trigger();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(openEnabled);
    EXPECT_FALSE(viewerShown);
    EXPECT_EQ(pictureMessages,
              QStringList{QStringLiteral("The record clipboard holds no data bus.")});
    const QStringList argv = StartedWith();
    ASSERT_GE(argv.size(), 2);
    EXPECT_EQ(argv[1], QStringLiteral("-clipboard"));
}

TEST_F(ClipboardMenuTest, EraseAsksAndOnlyYesEmptiesTheClipboard)
{
    QString afterNo, afterYes = QStringLiteral("unset");
    QString question;
    bool enabledWhenEmpty = true;
    host.RunMessageLoop = [&] {
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        WhenModal([&](QWidget *dialog) {
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            question = remark ? remark->text() : QString();
            if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
                no->click();
            else
                dialog->close();
        });
        Item("mi_CbrdClear")->trigger();
        afterNo = QGuiApplication::clipboard()->text();
        WhenModal([&](QWidget *dialog) {
            if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("btnDoIt")))
                yes->click();
            else
                dialog->close();
        });
        Item("mi_CbrdClear")->trigger();
        afterYes = QGuiApplication::clipboard()->text();
        enabledWhenEmpty = Item("mi_CbrdClear")->isEnabled();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(question, QStringLiteral("Erase the clipboard?"));
    EXPECT_EQ(afterNo, QStringLiteral("kept"));
    EXPECT_TRUE(afterYes.isEmpty());
    EXPECT_FALSE(enabledWhenEmpty);
}

} // namespace

namespace {

// The tree menu's Open: the current node goes into a bus file of its own beside the bus, and a
// new process of the program opens it as a temporary bus.
TEST_F(ClipboardMenuTest, OpenWritesTheNodeAsABusAndStartsANewProcessOnIt)
{
    bool enabled = false;
    QString busFolder;
    QStringList labels;
    host.RunMessageLoop = [&] {
        // Orders, a master of order lines.
        EXPECT_TRUE(
            mainForm->DataTree()->GoToPath({QStringLiteral("Sales"), QStringLiteral("Orders")}));
        QCoreApplication::processEvents();
        busFolder = QFileInfo(mainForm->MainDataBus()->URL()->FullPath()).absolutePath();
        auto *menu =
            dynamic_cast<TDBOutlineMenu *>(mainForm->FindComponent(QStringLiteral("TreeMenu")));
        EXPECT_TRUE(menu);
        if (!menu) return 0;
        menu->UpdateItems(); // as when it opens
        enabled = menu->OpenItem()->Enabled();
        if (enabled) menu->OpenItem()->Click();
        const QStringList argv = StartedWith();
        if (argv.size() > 1) {
            TForm form(nullptr);
            auto *copy = new TDatabus(&form);
            if (copy->LoadFromFile(argv[1]))
                for (TProtoNode *node : copy->Nodes()) labels << node->DisplayLabel();
        }
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(enabled);
    const QStringList argv = StartedWith();
    ASSERT_GE(argv.size(), 3);
    EXPECT_EQ(QFileInfo(argv[1]).absolutePath(), busFolder);
    EXPECT_TRUE(QFileInfo(argv[1]).fileName().startsWith(QLatin1String("Bus_")));
    EXPECT_EQ(argv[2], QStringLiteral("-temp"));
    // The file is a bus that holds the node it was made of.
    EXPECT_TRUE(labels.contains(QStringLiteral("Orders"))) << labels.join(u'|').toStdString();
}

} // namespace
