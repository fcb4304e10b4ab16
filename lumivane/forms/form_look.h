#pragma once
// The record form's look as the view settings dialog shows it: the colour of its page, how its
// fields are laid out and whether the current editor is shown bold. The values are those of the
// form's node for the record state the form shows.

#include "lumivane/model/settings/settings.h"
#include "platform/classes/persistent.h"
#include "platform/graphics/graphics.h"

class TDataNode;
class TDutyForm;

class TFormLook : public TPersistent {
    LV_CLASS(TFormLook)

public:
    TFormLook() = default;

    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    TFormLayout FormLayout() const { return m_formLayout; }
    void SetFormLayout(TFormLayout value) { m_formLayout = value; }
    bool BoldSelect() const { return m_boldSelect; }
    void SetBoldSelect(bool value) { m_boldSelect = value; }

    /// The look the node keeps for the record state.
    void Load(TDataNode *node, int state);
    /// The node keeps the look for the record state.
    void Store(TDataNode *node, int state) const;

private:
    TColor m_color = clBtnFace;
    TFormLayout m_formLayout = flVLLeft;
    bool m_boldSelect = true;
};

/// The form menu's View: the form's look in the view settings dialog (its font left out). On OK
/// the node keeps it, every other data node of the bus too when the user asks for all, and the
/// form is built anew. False when cancelled or without a ready node.
bool EditFormLook(TDutyForm *form);
