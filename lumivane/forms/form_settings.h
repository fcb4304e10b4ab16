#pragma once
// The record form's and edit dialog's settings of a data node: the form setup (arrangement,
// colour and navigator per data set state, bold look, initial fields) and the three edit
// dialog settings (InsDialog, EditDialog, InfoDialog). The model's node has no style object
// yet; until it has, the forms keep these here for the life of the node (an entry goes when
// the node is freed, and nothing here is stored with the bus).

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings.h"

#include <QRect>
#include <QString>

class TDataNode;
class TFormNavigator;
class TFormStyle;

enum TDlgRepetition { drpOneShot, drpAuto, drpInfinite, drpPersistent };
LV_DECLARE_ENUM(TDlgRepetition);
// TEditDlgButton(s) and TEditDlgPanel(s) come from the program's shared types.

/// The settings of one edit dialog kind.
class TEditDialogInfo : public TAssignable {
    LV_CLASS(TEditDialogInfo)
    LV_SETTING(QString, Caption, QString())
    LV_SETTING(TDlgRepetition, Repetition, drpAuto)
    LV_SETTING(TEditDlgButtons, Buttons, TEditDlgButtons::FromBits(0x7F))
    LV_SETTING(TEditDlgPanels, Panels, (TEditDlgPanels{edpToolBar, edpStatus}))
    LV_SETTING(qint32, IndentTop, 0)
    LV_SETTING(qint32, IndentLeft, 0)

public:
    TEditDialogInfo() = default;
    /// The stored window placement; "unset" while its right edge is below 1.
    QRect Placement() const { return m_placement; }
    void SetPlacement(const QRect &value) { m_placement = value; }
    bool HasPlacement() const { return m_placement.right() >= 1; }
    /// Apply is offered (insert or edit the next record).
    bool AllowsApply() const { return Repetition() == drpAuto || Repetition() == drpInfinite; }

private:
    QRect m_placement;
};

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
