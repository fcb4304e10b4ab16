#pragma once
// The record form's and edit dialog's settings of a data node, taken from the node's style:
// the form setup (arrangement, colour and navigator per data set state, bold look, initial
// fields) and the three edit dialog settings (InsDialog, EditDialog, InfoDialog); and the
// placement of a window kept in dialog settings.

#include "lumivane/model/settings/node_style.h"

#include <QString>

class QWidget;
class TDataNode;
class TFormNavigator;
class TFormStyle;

/// The form setup of the node.
TFormSetup *FormSetupOf(TDataNode *node);
/// The form style of the node for a data set state (edit, insert, else browse).
TFormStyle *FormStyleOf(TDataNode *node, int state);
/// InsertNavigator while inserting, else EditNavigator.
TFormNavigator *FormNavigatorOf(TDataNode *node);
/// InsDialog while inserting, EditDialog while editing, InfoDialog otherwise.
TEditDialogInfo *EditDialogInfoOf(TDataNode *node);
TEditDialogInfo *EditDialogInfoOf(TDataNode *node, int state);
/// "%s - %s" of the node's label and its state word (Information, editing, inserting).
QString FormatStateCaption(TDataNode *node);
/// Gives the window the placement the settings hold; true when they held one.
bool ApplyDialogPlacement(const TDialogInfo *info, QWidget *window);
/// Keeps the window's placement in the settings (nothing for a window that is not in its normal
/// state).
void SaveDialogPlacement(TDialogInfo *info, QWidget *window);
