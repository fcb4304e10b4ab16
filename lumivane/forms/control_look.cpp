/*
 * Lets the user change how a field's editor or label looks. Each run makes a temporary look
 * object, fills it from the field with Load, hands it to the settings dialog, and after OK writes
 * it back with Store, to one field or to several. The form is rebuilt last, once the fields hold
 * the new values, because Store changes the fields and not the controls on screen.
 */
#include "lumivane/forms/control_look.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/page_layout.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/view_settings.h"

#include <memory>
#include <typeinfo>

LV_PUBLISHED(TEditorLook, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor);
    c.Prop("FitPage", &Self::FitPage, &Self::SetFitPage);
}

LV_PUBLISHED(TPictureLook, TEditorLook)
{
    c.Prop("Stretch", &Self::Stretch, &Self::SetStretch);
    c.Prop("Center", &Self::Center, &Self::SetCenter);
}

LV_PUBLISHED(TMemoLook, TEditorLook)
{
    c.Prop("WordWrap", &Self::WordWrap, &Self::SetWordWrap);
}

LV_PUBLISHED(TLabelLook, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor);
    c.Prop("Transparent", &Self::Transparent, &Self::SetTransparent);
}

// Without an extension or a window style the members keep their values, which in a fresh look are
// clWindow and false.
void TEditorLook::Load(TFieldExt *ext)
{
    if (TFieldWinStyle *style = ext ? ext->GetWindowStyle() : nullptr) {
        m_color = style->Color();
        m_fitPage = style->FitPage();
    }
}

// A null extension is skipped, so the loops that apply a look to many editors can pass
// FieldExtOfControl's result unchecked.
void TEditorLook::Store(TFieldExt *ext) const
{
    if (TFieldWinStyle *style = ext ? ext->GetWindowStyle() : nullptr) {
        style->SetColor(m_color);
        style->SetFitPage(m_fitPage);
    }
}

void TPictureLook::Load(TFieldExt *ext)
{
    TEditorLook::Load(ext);
    // For an extension that is no TBlobExt only the base part is loaded, and stretch and centre
    // keep their defaults; a null one passes through the cast as null.
    if (auto *blob = dynamic_cast<TBlobExt *>(ext)) {
        m_stretch = blob->Stretch();
        m_center = blob->Center();
    }
}

void TPictureLook::Store(TFieldExt *ext) const
{
    TEditorLook::Store(ext);
    if (auto *blob = dynamic_cast<TBlobExt *>(ext)) {
        blob->SetStretch(m_stretch);
        blob->SetCenter(m_center);
    }
}

void TMemoLook::Load(TFieldExt *ext)
{
    TEditorLook::Load(ext);
    if (auto *memo = dynamic_cast<TMemoExt *>(ext)) m_wordWrap = memo->WordWrap();
}

void TMemoLook::Store(TFieldExt *ext) const
{
    TEditorLook::Store(ext);
    if (auto *memo = dynamic_cast<TMemoExt *>(ext)) memo->SetWordWrap(m_wordWrap);
}

void TLabelLook::Load(TFieldExt *ext)
{
    if (TFieldWinStyle *style = ext ? ext->GetWindowStyle() : nullptr) {
        m_color = style->TitleColor();
        // The field keeps the opposite flag: an opaque title loads as not transparent, and Store
        // turns it back.
        m_transparent = !style->TitleOpaque();
    }
}

void TLabelLook::Store(TFieldExt *ext) const
{
    if (TFieldWinStyle *style = ext ? ext->GetWindowStyle() : nullptr) {
        style->SetTitleColor(m_color);
        style->SetTitleOpaque(!m_transparent);
    }
}

namespace {

// The look that fits the control: a picture's, a memo's or a plain editor's.
std::unique_ptr<TEditorLook> LookFor(QWidget *control)
{
    if (dynamic_cast<TImageScroller *>(control)) return std::make_unique<TPictureLook>();
    if (dynamic_cast<TDFDBRichEdit *>(control)) return std::make_unique<TMemoLook>();
    return std::make_unique<TEditorLook>();
}

// The editors of the form, in layout order.
QList<QWidget *> EditorsOf(TDutyForm *form)
{
    QList<QWidget *> editors;
    for (TDFLabel *label : form->PageLayout().Labels())
        if (QWidget *editor = label->Editor()) editors << editor;
    return editors;
}

} // namespace

bool EditControlLook(TDutyForm *form, QWidget *control)
{
    TFieldExt *ext = form->FieldExtOfControl(control);
    if (!ext) return false;
    std::unique_ptr<TEditorLook> look = LookFor(control);
    look->Load(ext);
    bool applyToAll = false;
    // A one-line editor is shown plain while its look is chosen.
    if (auto *edit = AsDbEdit(control)) edit->Unbold();
    const bool accepted = EditViewSettings(LexiconText(240), QStringLiteral("-f"), look.get(),
                                           QString(), true, applyToAll);
    if (!accepted) {
        // No rebuild follows a cancel, so the current editor's bold is refreshed here.
        if (auto *edit = AsDbEdit(form->CurrentEditor())) edit->RefreshBold();
        return false;
    }
    look->Store(ext);
    if (applyToAll)
        for (QWidget *editor : EditorsOf(form)) {
            const std::unique_ptr<TEditorLook> like = LookFor(editor);
            const TEditorLook &kind = *like;
            // typeid compares the exact class of the looks: for a memo only editors with a
            // TMemoLook match, though TMemoLook is a TEditorLook too. The control itself is
            // skipped, its field having been stored above.
            if (editor != control && typeid(kind) == typeid(*look.get()))
                look->Store(form->FieldExtOfControl(editor));
        }
    form->Rebuild(true);
    return true;
}

bool EditLabelLook(TDutyForm *form, QWidget *control)
{
    TFieldExt *ext = form->FieldExtOfControl(control);
    if (!ext) return false;
    TLabelLook look;
    look.Load(ext);
    bool applyToAll = false;
    if (!EditViewSettings(LexiconText(240), QStringLiteral("-f"), &look, QString(), true,
                          applyToAll))
        return false;
    look.Store(ext);
    // Labels have one kind of look, so no type is compared; the control's own field may be written
    // twice with the same values.
    if (applyToAll)
        for (QWidget *editor : EditorsOf(form)) look.Store(form->FieldExtOfControl(editor));
    form->Rebuild(true);
    return true;
}
