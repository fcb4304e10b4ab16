#pragma once
// A test double of the common dialogs: while it lives, the font and colour dialogs do not show
// but answer as scripted, and record what they were shown.

#include "platform/gui/common_dialogs.h"

#include <functional>

class TScriptedCommonDialogs {
public:
    TScriptedCommonDialogs() : m_saved(CommonDialogs())
    {
        CommonDialogs().RunFontDialog = [this](TFont &font, QWidget *) {
            ++FontRuns;
            ShownFont.Assign(&font);
            if (!AcceptFont) return false;
            if (EditFont) EditFont(font);
            return true;
        };
        CommonDialogs().RunColorDialog = [this](TColor &color, QWidget *) {
            ++ColorRuns;
            ShownColor = color;
            if (!AcceptColor) return false;
            color = ChosenColor;
            return true;
        };
    }
    ~TScriptedCommonDialogs() { CommonDialogs() = m_saved; }
    TScriptedCommonDialogs(const TScriptedCommonDialogs &) = delete;
    TScriptedCommonDialogs &operator=(const TScriptedCommonDialogs &) = delete;

    // Font dialog: the user's edit of the shown font, and whether OK is chosen.
    std::function<void(TFont &font)> EditFont;
    bool AcceptFont = true;
    int FontRuns = 0;
    TFont ShownFont;

    // Colour dialog: the colour chosen, and whether OK is chosen.
    TColor ChosenColor = clBlack;
    bool AcceptColor = true;
    int ColorRuns = 0;
    TColor ShownColor = clNone;

private:
    TCommonDialogSlots m_saved;
};
