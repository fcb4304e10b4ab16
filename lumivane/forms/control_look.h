#pragma once
// The look of one record form control as the view settings dialog shows it. An editor has its
// colour and whether it fills the page's width; a picture also how it is placed, a memo
// whether it wraps its lines. A label has its colour and whether the page shows through it.
// The values are kept in the field's window style and extension; the form shows them when it
// builds its editors.

#include "platform/classes/persistent.h"
#include "platform/graphics/graphics.h"

class QWidget;
class TDFLabel;
class TDutyForm;
class TFieldExt;

class TEditorLook : public TPersistent {
    LV_CLASS(TEditorLook)

public:
    TEditorLook() = default;

    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    bool FitPage() const { return m_fitPage; }
    void SetFitPage(bool value) { m_fitPage = value; }

    /// What the field keeps.
    virtual void Load(TFieldExt *ext);
    /// The field keeps the look.
    virtual void Store(TFieldExt *ext) const;

private:
    TColor m_color = clWindow;
    bool m_fitPage = false;
};

class TPictureLook : public TEditorLook {
    LV_CLASS(TPictureLook)

public:
    TPictureLook() = default;
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool value) { m_stretch = value; }
    bool Center() const { return m_center; }
    void SetCenter(bool value) { m_center = value; }
    void Load(TFieldExt *ext) override;
    void Store(TFieldExt *ext) const override;

private:
    bool m_stretch = false;
    bool m_center = false;
};

class TMemoLook : public TEditorLook {
    LV_CLASS(TMemoLook)

public:
    TMemoLook() = default;
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value) { m_wordWrap = value; }
    void Load(TFieldExt *ext) override;
    void Store(TFieldExt *ext) const override;

private:
    bool m_wordWrap = true;
};

class TLabelLook : public TPersistent {
    LV_CLASS(TLabelLook)

public:
    TLabelLook() = default;
    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value) { m_transparent = value; }
    void Load(TFieldExt *ext);
    void Store(TFieldExt *ext) const;

private:
    TColor m_color = clBtnFace;
    bool m_transparent = true;
};

/// The editor menu's View: the control's look in the view settings dialog (without its font).
/// On OK the field keeps it, every editor of the same kind on the form too when the user asks
/// for all, and the form is built anew. False when cancelled or for a control of no field.
bool EditControlLook(TDutyForm *form, QWidget *control);
/// The label menu's View: the same for the label of the control, "for all" meaning every label.
bool EditLabelLook(TDutyForm *form, QWidget *control);
