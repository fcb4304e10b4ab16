#pragma once
// Choosing one field of a data node from a list of their labels: the grid's column choice, the
// roster's text field and its picture field.

#include "platform/db/field_types.h"

#include <QList>
#include <QString>

class TDataNode;
class TField;

/// The node's visible fields of the given types (all types when the list is empty), in the data
/// set's order, with the preselected one marked, in a list dialog under the caption. True and
/// the chosen field on OK; chosen is left alone on Cancel. The fields in leaveOut are not
/// offered.
bool ChooseNodeField(TDataNode *node, const QString &caption, const QList<TFieldType> &types,
                     TField *preselected, TField *&chosen, const QList<TField *> &leaveOut = {});
/// The node's picture fields and "(none)" in the list dialog; on OK chosen is the picked field,
/// or null for "(none)".
bool ChoosePictureField(TDataNode *node, const QString &caption, const QString &current,
                        TField *&chosen);
/// The node's fields of the types (all types for an empty list) that the choice offers.
QList<TField *> ChoosableFields(TDataNode *node, const QList<TFieldType> &types);
