/*
 * Shows the records of the node a field names inside a form. Bind opens that node and hands its
 * bus and data source to the grid. m_binding is up while the source is set, so that resizeEvent
 * does not store a resize from that time as the editor's size.
 */
#include "lumivane/forms/nested_grid.h"

#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"

#include <utility>

LV_PUBLISHED(TNestedGrid, TMonoGrid) {}

TNestedGrid::TNestedGrid(TDutyForm *form, QWidget *parent)
    : TMonoGrid(nullptr, parent), m_form(form)
{
    // Keys typed into the grid and double clicks on it are the form's, as on its other editors.
    OnTextKey = [this](TObject *, QChar &key) {
        if (m_form->OnTextKey) m_form->OnTextKey(m_form, key);
    };
    OnDblUp = [this](TObject *, bool a, bool b) {
        if (m_form->OnDblUp) m_form->OnDblUp(m_form, a, b);
    };
}

void TNestedGrid::Bind()
{
    if (!m_nodeField) {
        SetDataSource(nullptr);
        SetDataBus(nullptr);
        SetClipMan(nullptr);
        return;
    }
    TDataNode *node = m_nodeField->DataNode();
    if (!node) return;
    node->Open();
    SetDataBus(node->GetNodeBus());
    // The former value comes back on both ways out, so a nested Bind leaves the outer one's flag
    // up.
    const bool was = std::exchange(m_binding, true);
    try {
        SetDataSource(node->DataSource());
    } catch (...) {
        m_binding = was;
        throw;
    }
    m_binding = was;
}

void TNestedGrid::resizeEvent(QResizeEvent *event)
{
    TMonoGrid::resizeEvent(event);
    if (!m_binding && m_nodeField) StoreEditorSize(m_form, FieldExtOf(m_nodeField), this);
}

QString NestedGridName(const TFieldExt *ext)
{
    // A name "Orders" with the GUID "{A}" gives "Orders_{A}".
    return ext->Name() + QLatin1Char('_') + ext->GetGUID();
}
