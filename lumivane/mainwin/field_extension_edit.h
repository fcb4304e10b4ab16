#pragma once
// Making and editing a field extension of the selected node from a list of the node's fields
// (an object node): the field factory's wizard edits it; a new one that the user cancels
// leaves no trace. Computed fields are offered only where the bus lets all its data go out.

#include "platform/classes/type_info.h"

class TField;
class TKestrom;
class TObjectNode;

/// field null makes a new field of the class on the bus's selected node, else the field's
/// extension is edited. A computed field class on a bus that does not let all data out is
/// refused with 50176 (new) or 50177 (editing), naming the class. objects (may be null) selects
/// the new field or refreshes after an edit. True when the wizard was confirmed.
bool EditFieldExtension(TKestrom *window, TField *field, TClass fieldClass, TObjectNode *objects);

/// The field becomes the current column of each grid on a shown page that has the focus and
/// shows the field's data set.
void SelectFieldInGrids(TKestrom *window, TField *field);
