// Spelling in the running program: the Spelling action checks the focused editor in the
// program's spelling dialog over the dictionary of the user's language, and amounts are spelled
// in words by the speller the program installs.
#include "program_fixture.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/data/vso_field.h"
#include "lumivane/spelling_gui/spell_dictionary.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using SpellingProgramTest = RealProgramTest;

void WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST_F(SpellingProgramTest, TheSpellingActionCorrectsTheFocusedEditor)
{
    QTemporaryDir dictionaries;
    WriteFile(dictionaries.filePath("en_US.aff"), "SET UTF-8\nTRY esiarntolcdugmphbyfvkwz\n");
    WriteFile(dictionaries.filePath("en_US.dic"), "4\nthe\ncat\nsat\nmat\n");
    const QString oldFolder = TSpellDictionary::Folder();
    TSpellDictionary::SetFolder(dictionaries.path());
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QString corrected;
    QString dialogTitle;
    QStringList messages;
    QStringList unbuilt;
    bool spellerMade = false;
    host.RunMessageLoop = [&] {
        unbuilt = UnbuiltSlotNames();
        spellerMade = bool(CreateValueSpeller(nullptr));
        QLineEdit edit(mainForm);
        edit.setText(QStringLiteral("the cat sta"));
        edit.show();
        edit.setFocus();
        QCoreApplication::processEvents();
        WhenModal([&](QWidget *dialog) {
            dialogTitle = dialog->windowTitle();
            dialog->findChild<QPushButton *>(QStringLiteral("btnChange"))->click();
            // Then the message that the check is complete.
            WhenModal([&](QWidget *message) {
                messages << message->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text();
                message->close();
            });
        });
        TBusActions *actions = mainForm->BusActions();
        actions->UpdateActions();
        if (actions->Actions(baSpelling)->Enabled()) actions->ExecuteIndex(baSpelling);
        corrected = edit.text();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    TSpellDictionary::SetFolder(oldFolder);
    EXPECT_EQ(dialogTitle, QStringLiteral("Spelling"));
    EXPECT_EQ(corrected, QStringLiteral("the cat sat"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("The spelling check is finished.")});
    EXPECT_FALSE(unbuilt.contains(QStringLiteral("CreateValueSpeller")));
    EXPECT_TRUE(spellerMade);
    // Spelled-value fields read their descriptions from the program's configuration.
    EXPECT_TRUE(bool(TVSOField::DescriptionLookup()));
}
