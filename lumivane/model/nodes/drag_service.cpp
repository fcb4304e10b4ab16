/*
 * Clears the shared drag state and answers questions about it; the questions only read what the
 * setters last stored, and give false while the objects they need are unset.
 */
#include "lumivane/model/nodes/drag_service.h"

#include "lumivane/model/nodes/data_node.h"

void TDragService::Clear()
{
    m_dragged = nullptr;
    m_dropNode = nullptr;
    m_control = nullptr;
    m_sourceField.clear();
    m_state = 0;
    m_x = -1;
    m_y = -1;
}

bool TDragService::IsDragging() const
{
    const auto *control = dynamic_cast<const IDragSourceControl *>(m_control.data());
    return control && control->IsDragInProgress();
}

bool TDragService::IsSameDataSet() const
{
    const auto *dragged = dynamic_cast<const TDataNode *>(m_dragged);
    const auto *drop = dynamic_cast<const TDataNode *>(m_dropNode);
    // Two data nodes without a data set do not match: null is ruled out before the pointers are
    // compared.
    return dragged && drop && dragged->DataSet() && dragged->DataSet() == drop->DataSet();
}

bool TDragService::RefersTo(const TComponent *component) const
{
    return component && (static_cast<const TComponent *>(m_dragged) == component ||
                         static_cast<const TComponent *>(m_dropNode) == component);
}
