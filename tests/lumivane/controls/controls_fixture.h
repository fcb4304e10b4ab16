/*
 * Test fixture that points the program's folder settings at paths inside a temporary directory
 * before each test and restores them afterwards. Root builds each path under that directory, and
 * the user name is a fixed one, so results do not depend on the account running the tests.
 */
#pragma once
// Folders of the program in a temporary folder, so that per-user files land there.

#include "lumivane/foundation/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ProgramFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = Root("opt/lv/lumivane");
        env.FullVersionText = QStringLiteral("3.8.7.422");
        env.HelpFileBaseName = QStringLiteral("help.EN");
        env.UserDataBase = Root("appdata");
        env.DocumentsBase = Root("docs");
        env.CommonDataBase = Root("common");
        env.TempBase = Root("tmp");
        env.ServicesFile = Root("services");
        env.CurrentUserName = [] { return QStringLiteral("alice"); };
        // Only the temp folder is created here; the other entries are just paths, so a test that
        // needs one of those folders to exist must see to it.
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
    }
    void TearDown() override { RestoreFolderEnvironment(); }

    QString Root(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    TFolderEnvironment env;
};
