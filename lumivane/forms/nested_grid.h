#pragma once
// The grid a record form shows for a node field: the records of the node the field names, in
// that node's own grid, sized and stored like the form's other editors.

#include "lumivane/views/mono_grid.h"

class TDataNodeField;
class TDutyForm;
class TFieldExt;
class TField;

class TNestedGrid : public TMonoGrid {
    LV_CLASS(TNestedGrid)

public:
    TNestedGrid(TDutyForm *form, QWidget *parent);

    TDutyForm *Form() const { return m_form; }
    TDataNodeField *NodeField() const { return m_nodeField; }
    void SetNodeField(TDataNodeField *field) { m_nodeField = field; }
    /// Follows the field's node: opens it and shows its records. Without a field the grid
    /// shows nothing; a field naming no node leaves the grid as it is.
    void Bind();
    bool Binding() const { return m_binding; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TDutyForm *m_form;
    TDataNodeField *m_nodeField = nullptr;
    bool m_binding = false;
};

/// The name the form gives the grid of a field's extension: its name, "_" and its GUID.
QString NestedGridName(const TFieldExt *ext);
