/*
 * Drives the modal save and open dialogs without a user: a zero-delay timer is queued before each
 * blocking call and answers the dialog from inside that dialog's own event loop.
 */
#include "lumivane/foundation_gui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(FileDialogsTest, SaveAddsTheFilterExtensionAndCancelLeavesTheName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString name = dir.filePath("backup");
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The cast to QDialog is needed because QFileDialog redeclares accept() as protected; the
        // call still reaches its override.
        if (dialog) static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(ExecuteSaveDialog(name,
                                  QStringLiteral("Interbase (*.gdb)|*.gdb|Any file (*.*)|*.*"),
                                  QStringLiteral("Save")));
    EXPECT_EQ(name, dir.filePath("backup.gdb"));

    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QString none;
    EXPECT_FALSE(ExecuteOpenDialog(none, QStringLiteral("Any|*"), QString()));
    EXPECT_TRUE(none.isEmpty());
}
