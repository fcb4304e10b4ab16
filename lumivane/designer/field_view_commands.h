#pragma once
// The field view's pop-up menu: TFieldViewActions holds the field commands (those that go
// through the field factory among them), Delete and System Names, and the two the bus editor
// adds for its field list.

#include "lumivane/designer/navigator_actions.h"

class TFieldView;

/// The actions of a field view: the field commands, Delete and System Names.
class TFieldViewActions : public TActionBox {
public:
    explicit TFieldViewActions(TFieldView *view);
    TFieldView *View() const;
    /// The actions the bus editor adds for its field list: "Propagate Props" and "Remove from
    /// All Tables".
    void AddEditorActions();

private:
    void DefineActions();
};
