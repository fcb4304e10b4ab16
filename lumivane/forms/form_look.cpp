/*
 * Carries a form's colour, layout and bold-editor choice between a data node's settings and the
 * view settings dialog. Load copies the node's values into a temporary TFormLook, the dialog edits
 * that copy, and Store writes it back, so a cancelled dialog leaves the node as it was. Colour and
 * layout are kept per record state, the bold choice once per node.
 */
#include "lumivane/forms/form_look.h"

#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/view_settings.h"
#include "platform/db/dataset.h"

LV_PUBLISHED(TFormLook, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor);
    c.Prop("FormLayout", &Self::FormLayout, &Self::SetFormLayout);
    c.Prop("BoldSelect", &Self::BoldSelect, &Self::SetBoldSelect);
}

void TFormLook::Load(TDataNode *node, int state)
{
    TFormStyle *style = FormStyleOf(node, state);
    TFormSetup *setup = FormSetupOf(node);
    if (!style || !setup) return;
    m_color = style->Color();
    m_formLayout = style->Layout();
    m_boldSelect = setup->BoldSelect();
}

void TFormLook::Store(TDataNode *node, int state) const
{
    TFormStyle *style = FormStyleOf(node, state);
    TFormSetup *setup = FormSetupOf(node);
    if (!style || !setup) return;
    style->SetColor(m_color);
    style->SetLayout(m_formLayout);
    setup->SetBoldSelect(m_boldSelect);
}

bool EditFormLook(TDutyForm *form)
{
    TDataNode *node = form->Node();
    if (!form->IsNodeReady() || !node->DataSet()) return false;
    const int state = node->DataSet()->State();
    TFormLook look;
    look.Load(node, state);
    bool applyToAll = false;
    if (!EditViewSettings(LexiconText(240), QStringLiteral("-f"), &look, QString(), true,
                          applyToAll))
        return false;
    look.Store(node, state);
    // The other nodes get the look for the same record state only; what they keep for other states
    // stays, except the bold choice, which has no state.
    if (applyToAll)
        if (TDatabus *bus = node->GetNodeBus())
            for (TProtoNode *each : bus->Nodes())
                if (TDataNode *other = each->AsDataNode(); other && other != node)
                    look.Store(other, state);
    form->Rebuild(true);
    return true;
}
