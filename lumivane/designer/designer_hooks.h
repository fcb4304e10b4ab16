#pragma once
// The parts of the designer that come later and that the bus editor calls: the task factory,
// the field view, the property inspector and the bus file workers. Each is a slot the part that
// provides it fills at start-up; while a slot is empty the editor's commands that need it stay
// disabled (or, for the field view, the editor shows an empty list).

#include "platform/classes/type_info.h"

#include <QString>

#include <functional>

class QWidget;
class TComponent;
class TDatabus;
class TObject;
class TProTask;
class TStrView;

struct TBusEditorSlots {
    /// The task factory: makes (task null) or edits a task of the class for the target node of
    /// the bus; answers the task made or edited, null when the user cancelled.
    std::function<TProTask *(TDatabus *bus, TComponent *target, TClass taskClass, TProTask *task)>
        EditTask;
    /// The field view of the editor's field pane (a list of the fields of the node the
    /// navigator selects), made in parent.
    std::function<TStrView *(QWidget *parent)> CreateFieldView;
    /// The field view shows the fields of the node (null: none).
    std::function<void(TStrView *view, TComponent *node)> ShowNodeFields;
    /// The field collection editor over the field view's node.
    std::function<void(TStrView *view)> AddField;
    /// The property dealer over the bus files of a folder the user chooses: mode 0 pushes the
    /// About data, mode 1 replaces database names (old, new), mode 2 corrects metadata.
    std::function<void(TDatabus *bus, int mode, const QString &title)> RunPropertyDealer;
    /// The property inspector on an object.
    std::function<void(TObject *object)> ShowInspector;
};

/// The editor's slots (program-wide).
TBusEditorSlots &BusEditorSlots();
