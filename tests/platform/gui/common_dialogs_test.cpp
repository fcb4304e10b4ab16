// The font and colour dialogs copy their result only on OK.
#include "platform/gui/common_dialogs.h"
#include "platform/gui/testing/scripted_dialogs.h"

#include <gtest/gtest.h>

// Runs the font and colour dialogs without a user. A scripted double answers for the real dialogs:
// it records what it was shown, changes the font or picks a colour, and then accepts or cancels as
// told. The double has to exist before Execute is called, and it serves until its scope ends.
TEST(CommonDialogs, FontDialogEditsACopyAndKeepsItOnlyOnOk)
{
    TScriptedCommonDialogs dialogs;
    dialogs.EditFont = [](TFont &font) {
        font.SetName(QStringLiteral("Courier New"));
        font.SetStyle({fsItalic});
    };
    TFontDialog dialog(nullptr);
    dialog.Font()->SetName(QStringLiteral("Arial"));
    dialog.Font()->SetColor(clRed);
    dialogs.AcceptFont = false;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(dialogs.ShownFont.Name(), QStringLiteral("Arial"));
    EXPECT_EQ(dialogs.ShownFont.Color(), clRed);

    dialogs.AcceptFont = true;
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Font()->Name(), QStringLiteral("Courier New"));
    EXPECT_EQ(dialog.Font()->Style(), TFontStyles{fsItalic});
    // The script sets name and style but no colour, so red shows that the edit began from the
    // dialog's own font.
    EXPECT_EQ(dialog.Font()->Color(), clRed);
    EXPECT_EQ(dialogs.FontRuns, 2);
}

TEST(CommonDialogs, ColorDialog)
{
    struct Case {
        bool accept;
        TColor expected;
    };
    const Case cases[] = {{true, 0x00FF80}, {false, clBtnFace}};
    for (const Case &c : cases) {
        // One double per case: its destructor has run by the time the slot is checked after the
        // loop.
        TScriptedCommonDialogs dialogs;
        dialogs.AcceptColor = c.accept;
        dialogs.ChosenColor = 0x00FF80;
        TColorDialog dialog(nullptr);
        dialog.SetColor(clBtnFace);
        EXPECT_EQ(dialog.Execute(), c.accept);
        EXPECT_EQ(dialog.Color(), c.expected);
        EXPECT_EQ(dialogs.ShownColor, clBtnFace);
    }
    EXPECT_FALSE(CommonDialogs().RunColorDialog) << "the double puts the slots back";
}
