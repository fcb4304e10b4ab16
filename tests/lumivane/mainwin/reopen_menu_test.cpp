// The File menu's Reopen submenu: it lists the user's open history when the menu opens, and a
// chosen file opens in a program of its own and moves to the top of the history.
#include "shop_bus_fixture.h"

#include "lumivane/controls/open_history.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

namespace {

class ReopenMenuTest : public ShopWindowTest {
protected:
    QMenu *FileMenu() { return window->findChild<QMenu *>(QStringLiteral("mi_File")); }
    QMenu *Reopen() { return window->findChild<QMenu *>(QStringLiteral("mi_Reopen")); }
};

} // namespace

TEST_F(ReopenMenuTest, TheFileMenuShowsTheHistoryAndAChosenFileOpensInANewProgram)
{
    ASSERT_NE(FileMenu(), nullptr);
    ASSERT_NE(Reopen(), nullptr);
    emit FileMenu()->aboutToShow();
    EXPECT_FALSE(Reopen()->menuAction()->isEnabled()) << "no history yet";

    // Another program of the user opened two files.
    TOpenHistory elsewhere;
    elsewhere.Add(Root("docs/first.zqm"));
    elsewhere.Add(Root("docs/second.zqm"));
    emit FileMenu()->aboutToShow();
    EXPECT_TRUE(Reopen()->menuAction()->isEnabled());
    const QList<QAction *> items = Reopen()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("0 ") + Root("docs/second.zqm"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("1 ") + Root("docs/first.zqm"));

    // The program started for the file writes its arguments down.
    const QString args = Root("args.txt");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                     .arg(args)
                     .toLocal8Bit());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    items[1]->trigger();
    for (int i = 0; i < 500 && !QFile::exists(args); ++i) QThread::msleep(10);
    QFile written(args);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(written.readAll()).trimmed(), Root("docs/first.zqm"));
    elsewhere.RebuildMenu();
    EXPECT_EQ(elsewhere.Files().first(), Root("docs/first.zqm"));
    EXPECT_EQ(window->OpenHistory()->Files().size(), 2);
}
