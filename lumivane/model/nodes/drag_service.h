#pragma once
// TDragService: the scratch object through which the views of one bus share the state of a
// drag-and-drop operation: what is dragged, the node under the drop point, the view control the
// drag started from, and the positions the views keep while the drag runs.

#include <QObject>
#include <QPointer>
#include <QString>

class TComponent;
class TDatabus;
class TProtected;
class TProtoNode;

/// A view control that can start drags of a bus's data answers whether its drag is running.
class IDragSourceControl {
public:
    virtual ~IDragSourceControl() = default;
    virtual bool IsDragInProgress() const = 0;
};

class TDragService {
public:
    explicit TDragService(TDatabus *bus) : m_bus(bus) {}

    TDatabus *Bus() const { return m_bus; }
    /// The object being dragged (usually a data node).
    TProtected *DraggedObject() const { return m_dragged; }
    void SetDraggedObject(TProtected *value) { m_dragged = value; }
    /// The node under the drop point.
    TProtoNode *DropNode() const { return m_dropNode; }
    void SetDropNode(TProtoNode *value) { m_dropNode = value; }
    /// The view control the drag started from (it should implement IDragSourceControl); the
    /// reference clears itself when the control goes.
    QObject *DragControl() const { return m_control.data(); }
    void SetDragControl(QObject *value) { m_control = value; }
    /// The field the drag started on, by name.
    const QString &SourceField() const { return m_sourceField; }
    void SetSourceField(const QString &value) { m_sourceField = value; }
    int State() const { return m_state; }
    void SetState(int value) { m_state = value; }
    int PosX() const { return m_x; }
    int PosY() const { return m_y; }
    void SetPos(int x, int y)
    {
        m_x = x;
        m_y = y;
    }

    /// No dragged object, no drop node, no control, no field, state 0, both positions -1.
    void Clear();
    /// The drag control is set and its drag is running.
    bool IsDragging() const;
    /// The dragged object and the drop node are both data nodes over the same data set object.
    bool IsSameDataSet() const;
    /// Whether the service refers to the component (as dragged object or drop node).
    bool RefersTo(const TComponent *component) const;

private:
    TDatabus *m_bus;
    TProtected *m_dragged = nullptr;
    TProtoNode *m_dropNode = nullptr;
    QPointer<QObject> m_control;
    QString m_sourceField;
    int m_state = 0;
    int m_x = -1;
    int m_y = -1;
};
