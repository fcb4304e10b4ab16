#pragma once
// The double click on a record view of the main window: it opens what the current row holds,
// shows the current folder in a browser window of its own, or works on the record.

class TKestrom;
class TObject;

/// A double click released on a record view (sender); forced by a view menu's expand command.
/// When the sender is a nested grid, or the current node cannot expand, or the tree's current
/// row cannot: with doItAllowed, a detail selection and a visible Do It, Do It runs; otherwise
/// the default record action (insert into an empty node, else edit). Otherwise the current
/// node's records open in the tree (selecting the current record for a detail selection) and
/// that side's view takes the focus; but when not forced and the active data view's current
/// folder expands in a new window while a detail is selected, the folder's expand browser runs.
void DataControlDblUp(TKestrom *window, TObject *sender, bool doItAllowed, bool forced);
