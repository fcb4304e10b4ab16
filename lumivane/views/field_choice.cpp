/*
 * Lists the fields of a node's data set and lets the user pick one in a modal dialog. Both
 * choosers start from ChoosableFields, which filters by visibility and type. The general one then
 * drops the left-out fields and runs TFieldDlg, while the picture one builds label strings and
 * runs the plain list dialog. Each works with row numbers that must stay in step with its field
 * list.
 */
#include "lumivane/views/field_choice.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/field_view_dialog.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>

#include <algorithm>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

constexpr int kLexColumns = 200;

// The list dialog: one row per entry; the chosen row's index, -1 on Cancel.
int RunListChoice(const QString &caption, const QStringList &entries, int current)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("FieldChoiceDialog"));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("Fields"));
    list->addItems(entries);
    list->setCurrentRow(current);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("Buttons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return -1;
    // Still -1 when OK is pressed with no row selected, so the caller treats that like Cancel.
    return list->currentRow();
}

} // namespace

QList<TField *> ChoosableFields(TDataNode *node, const QList<TFieldType> &types)
{
    QList<TField *> fields;
    // A null node or one without a data set gives an empty list, not an error.
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (!dataSet) return fields;
    for (TField *field : dataSet->Fields())
        if (field->Visible() && (types.isEmpty() || types.contains(field->DataType())))
            fields << field;
    return fields;
}

bool ChooseNodeField(TDataNode *node, const QString &caption, const QList<TFieldType> &types,
                     TField *preselected, TField *&chosen, const QList<TField *> &leaveOut)
{
    QList<TField *> fields = ChoosableFields(node, types);
    fields.removeIf([&](TField *field) { return leaveOut.contains(field); });
    // False also means that nothing was left to offer; no dialog appears then.
    if (fields.isEmpty()) return false;
    TFieldDlg dialog(node, QString(), QApplication::activeWindow());
    dialog.setWindowTitle(caption.isEmpty() ? LexiconText(kLexColumns) : PlainCaption(caption));
    dialog.SetChooseMode(true);
    dialog.Offer(fields);
    QListWidget *list = dialog.FieldView();
    // indexOf gives -1 for a null, filtered or left-out field, and max turns that into the first
    // row.
    const int row = std::max(0, int(fields.indexOf(preselected)));
    list->setCurrentRow(row);
    if (dialog.exec() != QDialog::Accepted) return false;
    chosen = dialog.SelectedField();
    return true;
}

bool ChoosePictureField(TDataNode *node, const QString &caption, const QString &current,
                        TField *&chosen)
{
    const QList<TField *> fields = ChoosableFields(node, {ftGraphic});
    QStringList labels{QStringLiteral("(none)")};
    int currentRow = 0;
    for (TField *field : fields) {
        // The size is read before the label is appended, so it is the row this field is about to
        // get: 1 for the first field, as "(none)" holds row 0. Without a match row 0 stays
        // current.
        if (field->FieldName().compare(current, Qt::CaseInsensitive) == 0)
            currentRow = int(labels.size());
        labels << field->DisplayLabel();
    }
    const int row = RunListChoice(caption, labels, currentRow);
    // There is one row more than there are fields, so row == fields.size() is valid: with two
    // fields, row 2 picks fields[1].
    if (row < 0 || row > fields.size()) return false;
    chosen = row == 0 ? nullptr : fields[row - 1];
    return true;
}
