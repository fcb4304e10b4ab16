#pragma once
// The font and colour dialogs as components. Execute runs the dialog through the program's
// common-dialog slots: a slot left empty runs QFontDialog or QColorDialog; tests fill the slots
// with a scripted answer (platform/gui/testing/scripted_dialogs.h).

#include "platform/classes/component.h"
#include "platform/graphics/graphics.h"

#include <functional>
#include <memory>

class QWidget;

/// How the dialogs run. Each runner edits its value in place and answers true on OK.
struct TCommonDialogSlots {
    std::function<bool(TFont &font, QWidget *parent)> RunFontDialog;
    std::function<bool(TColor &color, QWidget *parent)> RunColorDialog;
};

/// The program's slots.
TCommonDialogSlots &CommonDialogs();

/// The font dialog: Font is edited; Execute answers whether OK was chosen.
class TFontDialog : public TComponent {
    LV_CLASS(TFontDialog)

public:
    explicit TFontDialog(TComponent *owner);
    ~TFontDialog() override;

    TFont *Font() const { return m_font.get(); }
    /// Assigned into the dialog's own font.
    void SetFont(TFont *value) { m_font->Assign(value); }
    /// On OK the font holds the choice; on cancel it is left as it was.
    bool Execute();

private:
    std::unique_ptr<TFont> m_font;
};

/// The colour dialog: Color is edited; Execute answers whether OK was chosen.
class TColorDialog : public TComponent {
    LV_CLASS(TColorDialog)

public:
    explicit TColorDialog(TComponent *owner) : TComponent(owner) {}

    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    /// On OK Color holds the choice; on cancel it is left as it was.
    bool Execute();

private:
    TColor m_color = clBlack;
};
