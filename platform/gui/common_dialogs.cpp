/*
 * Runs the font and colour dialogs on a working copy of the component's value, using the runner in
 * the shared slots or, if that is empty, Qt's dialog. The copy is written back only when the
 * runner answers true, so edits made before a cancel are lost.
 */
#include "platform/gui/common_dialogs.h"

#include "platform/gui/forms.h"

#include <QColorDialog>
#include <QFontDialog>

namespace {

QWidget *DialogParent()
{
    return Screen().ActiveForm();
}

bool RunQtFontDialog(TFont &font, QWidget *parent)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font.ToQFont(), parent);
    // AssignQFont leaves colour and character set alone, so both survive the Qt dialog.
    if (ok) font.AssignQFont(chosen);
    return ok;
}

bool RunQtColorDialog(TColor &color, QWidget *parent)
{
    const QColor chosen = QColorDialog::getColor(ColorToQColor(color), parent);
    // QColorDialog reports a cancel by returning an invalid colour.
    if (!chosen.isValid()) return false;
    color = QColorToColor(chosen);
    return true;
}

} // namespace

TCommonDialogSlots &CommonDialogs()
{
    // Created at the first call and shared by all callers.
    static TCommonDialogSlots dialogSlots;
    return dialogSlots;
}

LV_PUBLISHED(TFontDialog, TComponent)
{
    c.Prop("Font", &Self::Font, &Self::SetFont);
}

TFontDialog::TFontDialog(TComponent *owner) : TComponent(owner), m_font(std::make_unique<TFont>())
{}

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute()
{
    TFont edited;
    edited.Assign(m_font.get());
    const auto &run = CommonDialogs().RunFontDialog;
    const bool ok = run ? run(edited, DialogParent()) : RunQtFontDialog(edited, DialogParent());
    if (ok) m_font->Assign(&edited);
    return ok;
}

LV_PUBLISHED(TColorDialog, TComponent)
{
    ColorTypeInfo();
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(clBlack);
}

bool TColorDialog::Execute()
{
    TColor edited = m_color;
    const auto &run = CommonDialogs().RunColorDialog;
    const bool ok = run ? run(edited, DialogParent()) : RunQtColorDialog(edited, DialogParent());
    if (ok) m_color = edited;
    return ok;
}
