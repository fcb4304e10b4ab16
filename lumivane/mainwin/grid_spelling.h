#pragma once
// Spelling of a record grid's current field over its rows: every row's text (the selected rows'
// only when rows are selected) goes through the spelling service's modal speller, and a
// correction is posted to its row.

class QWidget;
class TField;
class TMonoGrid;

/// The record grid the focused control belongs to (the grid or its in-place editor), or null.
TMonoGrid *SpellingGridOf(QWidget *focused);
/// The grid's current field when its rows can be spell-checked: a text field that may be
/// changed, of a node that may edit its records; null otherwise.
TField *SpellableGridField(TMonoGrid *grid);
/// Checks the current field of the rows under a wait dialog; at the end message 50120 when the
/// user cancelled, else 50131 (neither while the idle meter ends the work).
void SpellCheckGridField(TMonoGrid *grid);
