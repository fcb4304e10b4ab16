/*
 * Lists the fields of one node's data set and writes the user's changes straight into those
 * fields. Each row carries a pointer to its field, so the menu, status and edit methods start from
 * the current row and reach the field's extension through the node. Captions and check boxes
 * arrive through the list's change signal in ItemChanged, while formats go through EditFormat.
 * Caption, check box, format and auxiliary changes land at once, so closing the dialog undoes none
 * of them. ExecuteFieldDialog builds the dialog, runs it, then uses its two change flags to decide
 * what to make persistent and what to report.
 */
#include "lumivane/views/field_view_dialog.h"

#include "lumivane/controls/collector.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/menus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Lexicon ids of the menu captions; LexiconText turns them into text when the constructor builds
// the menu.
constexpr int kLexProperties = 45;
constexpr int kLexDisplayFormat = 50;
constexpr int kLexEditFormat = 51;
constexpr int kLexSetForAll = 53;
constexpr int kLexAuxiliary = 54;
constexpr int kLexColorScheme = 306;
constexpr int kLexEditCaption = 384;
// The role under which a row keeps its field pointer. The constructor stores it as void * and
// FieldOf reads the same type back; the two must stay in step, or the read yields null.
constexpr int kFieldRole = Qt::UserRole + 1;

// Null for a null item, so callers can pass currentItem() unchecked. The row does not own the
// field.
TField *FieldOf(QListWidgetItem *item)
{
    return item ? static_cast<TField *>(item->data(kFieldRole).value<void *>()) : nullptr;
}

// The object that publishes the property: the field, else its extension.
TObject *PropertyOwner(TDataNode *node, TField *field, const QString &name, const TPropInfo *&prop)
{
    // The property info belongs to the class of the object returned, so callers must use the two
    // together. When neither object publishes the property, both are null; a non-null owner
    // therefore implies a usable prop.
    prop = GetPropInfo(field, name);
    if (prop) return field;
    TFieldExt *ext = node->FindFieldExt(field);
    prop = ext ? GetPropInfo(ext, name) : nullptr;
    return prop ? ext : nullptr;
}

// Picks the property that the format commands read and write, or returns empty when the field has
// none. UpdateMenu and EditFormat both ask here, so a command is enabled exactly when it has
// something to edit.
QString FormatProperty(TField *field, bool display)
{
    if (display)
        return GetPropInfo(field, QStringLiteral("DisplayFormat")) ? QStringLiteral("DisplayFormat")
                                                                   : QString();
    // A calculated field is refused an edit format even if it publishes one. For other fields
    // EditFormat wins over EditMask.
    if (field->Calculated()) return QString();
    if (GetPropInfo(field, QStringLiteral("EditFormat"))) return QStringLiteral("EditFormat");
    return GetPropInfo(field, QStringLiteral("EditMask")) ? QStringLiteral("EditMask") : QString();
}

} // namespace

// The node pointer is kept and used without a null check, so the node must exist for as long as
// the dialog does. A node without a data set gives an empty list.
TFieldDlg::TFieldDlg(TDataNode *node, const QString &checkProperty, QWidget *owner)
    : QDialog(owner), m_node(node), m_checkProperty(checkProperty)
{
    setObjectName(QStringLiteral("FieldDlg"));
    resize(249, 201);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    m_view = new QListWidget(this);
    m_view->setObjectName(QStringLiteral("FieldView"));
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In-place editing starts from the edit key only; the menu's edit command calls editItem
    // itself and does not depend on this trigger.
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // With this policy Qt emits customContextMenuRequested, which is what opens the menu further
    // down.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_view, 1);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_addField1 = m_toolBar->addAction(QStringLiteral("{ }"));
    m_addField1->setObjectName(QStringLiteral("AddField1"));
    m_addField2 = m_toolBar->addAction(QStringLiteral("A{ }"));
    m_addField2->setObjectName(QStringLiteral("AddField2"));
    connect(m_addField1, &QAction::triggered, this, [this] {
        if (TField *field = SelectedField()) InsertWordField(QString(), field->FieldName());
    });
    connect(m_addField2, &QAction::triggered, this, [this] {
        if (TField *field = SelectedField())
            InsertWordField(field->DisplayLabel(), field->FieldName());
    });
    m_toolBar->setVisible(false);
    layout->addWidget(m_toolBar);
    auto *status = new QHBoxLayout;
    const int widths[3] = {35, 120, 50};
    for (int i = 0; i < 3; ++i) {
        m_status[i] = new QLabel(this);
        m_status[i]->setObjectName(QStringLiteral("Status%1").arg(i));
        m_status[i]->setFrameShape(QFrame::StyledPanel);
        m_status[i]->setMinimumWidth(widths[i]);
        // Only the last panel stretches, so the hint or label gets the spare width.
        status->addWidget(m_status[i], i == 2 ? 1 : 0);
    }
    layout->addLayout(status);

    m_pm = new QMenu(this);
    m_pm->setObjectName(QStringLiteral("Pm"));
    const auto add = [this](const char *name, int caption) {
        QAction *item = m_pm->addAction(LexiconText(caption));
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    m_miEdit = add("mi_Edit", kLexEditCaption);
    m_miScheme = add("mi_Scheme", kLexColorScheme);
    m_miViewFmt = add("mi_ViewFmt", kLexDisplayFormat);
    m_miEditFmt = add("mi_EditFmt", kLexEditFormat);
    m_pm->addSeparator();
    m_miAux = add("mi_Aux", kLexAuxiliary);
    m_miAux->setCheckable(true);
    m_pm->addSeparator();
    m_miForAll = add("mi_ForAll", kLexSetForAll);
    m_miForAll->setCheckable(true);
    // Without a check property there are no check states to spread, and SetForAll would return at
    // once.
    m_miForAll->setVisible(!m_checkProperty.isEmpty());
    m_pm->addSeparator();
    m_miProps = add("mi_Prpos", kLexProperties);
    // Enabled and checked states are worked out each time the menu opens, so code that changes the
    // selection or a field need not touch the actions.
    connect(m_pm, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_pm->popup(m_view->viewport()->mapToGlobal(at)); });
    connect(m_miEdit, &QAction::triggered, this, [this] {
        if (QListWidgetItem *item = m_view->currentItem()) m_view->editItem(item);
    });
    connect(m_miScheme, &QAction::triggered, this, [this] { EditColorScheme(); });
    connect(m_miViewFmt, &QAction::triggered, this, [this] { EditFormat(true); });
    connect(m_miEditFmt, &QAction::triggered, this, [this] { EditFormat(false); });
    connect(m_miAux, &QAction::triggered, this, [this] {
        TFieldExt *ext = m_node->FindFieldExt(SelectedField());
        if (!ext) return;
        // Flips the extension's own flag instead of reading the action's check mark, which Qt has
        // already toggled by now; UpdateMenu brings the mark back in line at the next opening.
        ext->SetAux(!ext->Aux());
        // Counts as a list change, so ExecuteFieldDialog makes the fields persistent for this too.
        m_listChanged = true;
    });
    connect(m_miForAll, &QAction::triggered, this, [this] { SetForAll(); });
    connect(m_miProps, &QAction::triggered, this, [this] {
        TField *field = SelectedField();
        const auto &show = DialogServices().ShowPropertyDialog;
        // The property dialog is an optional service: the function may be unset, in which case
        // UpdateMenu also hides the command.
        if (!field || !show) return;
        bool applyToAll = false;
        show(field->DisplayLabel(), field, applyToAll);
    });

    // The fields, with their check boxes and captions.
    m_filling = true;
    TDataSet *data = node->DataSet();
    for (int i = 0; data && i < data->Fields().Count(); ++i) {
        TField *field = data->Fields()[i];
        auto *item = new QListWidgetItem(field->DisplayLabel(), m_view);
        item->setData(kFieldRole, QVariant::fromValue(static_cast<void *>(field)));
        Qt::ItemFlags flags = item->flags() | Qt::ItemIsEditable;
        const TPropInfo *prop = nullptr;
        if (TObject *owner = m_checkProperty.isEmpty()
                                 ? nullptr
                                 : PropertyOwner(node, field, m_checkProperty, prop)) {
            flags |= Qt::ItemIsUserCheckable;
            // Setting a check state is what makes a box appear. A row whose field and extension
            // both lack the property never gets one here. Any non-zero ordinal shows as checked.
            item->setCheckState(GetOrdProp(owner, prop) ? Qt::Checked : Qt::Unchecked);
        }
        item->setFlags(flags);
        // The display formats as they are now: a change of one is what the caller re-reads.
        if (!FormatProperty(field, true).isEmpty())
            m_formats.append({GetPropValueText(field, QStringLiteral("DisplayFormat")), field});
    }
    m_filling = false;
    // Connected after the fill, so building the rows does not count as a user change.
    connect(m_view, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { ItemChanged(item); });
    connect(m_view, &QListWidget::currentItemChanged, this, [this] { UpdateStatus(); });
    if (m_view->count() > 0) m_view->setCurrentRow(0);
    // Needed for an empty list, where no row becomes current and no signal would fill the panels.
    UpdateStatus();
}

TField *TFieldDlg::SelectedField() const
{
    return FieldOf(m_view->currentItem());
}

// Compares with the texts stored by the constructor, not with an edit flag: a format changed from
// 0.00 to 0.0 and back again counts as unchanged.
bool TFieldDlg::DisplayFormatsChanged() const
{
    for (const auto &[format, field] : m_formats)
        if (GetPropValueText(field, QStringLiteral("DisplayFormat")) != format) return true;
    return false;
}

// The signal does not say whether the text or the check state changed, so both are written. A
// caption edit thus also rewrites the property with the value its box already shows.
void TFieldDlg::ItemChanged(QListWidgetItem *item)
{
    // Offer removes rows under this flag; such changes come from code and must not mark the list
    // as changed.
    if (m_filling) return;
    TField *field = FieldOf(item);
    if (!field) return;
    m_listChanged = true;
    // A blank caption is not passed on to the field. Trimming serves only this test; the label is
    // stored as typed.
    if (item->text() != field->DisplayLabel() && !item->text().trimmed().isEmpty())
        field->SetDisplayLabel(item->text());
    const TPropInfo *prop = nullptr;
    if (TObject *owner = m_checkProperty.isEmpty()
                             ? nullptr
                             : PropertyOwner(m_node, field, m_checkProperty, prop))
        SetOrdProp(owner, prop, item->checkState() == Qt::Checked ? 1 : 0);
}

// Only the check states are set here. Each change comes back through ItemChanged, which writes the
// property and sets the changed flag.
void TFieldDlg::SetForAll()
{
    QListWidgetItem *selected = m_view->currentItem();
    if (!selected || m_checkProperty.isEmpty()) return;
    const Qt::CheckState state = selected->checkState();
    TDataSet *data = m_node->DataSet();
    if (data) data->DisableControls();
    // The guard pairs EnableControls with the DisableControls above on every way out, including an
    // exception thrown while a property is written.
    auto enable = qScopeGuard([data] {
        if (data) data->EnableControls();
    });
    for (int i = 0; i < m_view->count(); ++i)
        if (m_view->item(i)->flags() & Qt::ItemIsUserCheckable)
            m_view->item(i)->setCheckState(state);
}

void TFieldDlg::EditFormat(bool display)
{
    TField *field = SelectedField();
    if (!field) return;
    const QString name = FormatProperty(field, display);
    if (name.isEmpty()) return;
    QString text = GetPropValueText(field, name);
    // The command's own text serves as the input title, without its hotkey mark.
    const QString caption = StripHotkey((display ? m_miViewFmt : m_miEditFmt)->text());
    if (!InputString(caption, field->DisplayLabel(), text, this)) return;
    SetPropValueText(field, name, text);
    // Set on every confirmed input, even if the text stayed the same, which is why
    // ExecuteFieldDialog also compares the display formats.
    m_modified = true;
}

void TFieldDlg::UpdateStatus()
{
    m_status[0]->setText(QString::number(m_view->count()));
    TField *field = SelectedField();
    TFieldExt *ext = field ? m_node->FindFieldExt(field) : nullptr;
    m_status[1]->setText(ext ? QLatin1Char(' ') + ext->ClassName() : QString());
    // The extension's hint is preferred; without an extension or with an empty hint the field's
    // label stands in.
    m_status[2]->setText(!field                          ? QString()
                         : ext && !ext->Hint().isEmpty() ? ext->Hint()
                                                         : field->DisplayLabel());
    m_addField1->setEnabled(ext != nullptr);
    m_addField2->setEnabled(ext != nullptr);
}

void TFieldDlg::UpdateMenu()
{
    TField *field = SelectedField();
    TFieldExt *ext = field ? m_node->FindFieldExt(field) : nullptr;
    m_miEdit->setEnabled(field);
    m_miScheme->setEnabled(field);
    m_miViewFmt->setEnabled(field && !FormatProperty(field, true).isEmpty());
    m_miEditFmt->setEnabled(field && !FormatProperty(field, false).isEmpty());
    m_miAux->setEnabled(ext);
    // setChecked does not emit triggered, so syncing the marks here cannot run the commands behind
    // them.
    m_miAux->setChecked(ext && ext->Aux());
    m_miForAll->setEnabled(field);
    m_miForAll->setChecked(m_view->currentItem() &&
                           m_view->currentItem()->checkState() == Qt::Checked);
    m_miProps->setVisible(bool(DialogServices().ShowPropertyDialog));
    m_miProps->setEnabled(field);
}

void TFieldDlg::SetChooseMode(bool value)
{
    m_chooseMode = value;
    m_view->setSelectionMode(value ? QAbstractItemView::SingleSelection
                                   : QAbstractItemView::ExtendedSelection);
    // A drag begun on a row would swallow the button release that picks the field in choose mode.
    m_view->setDragEnabled(!value);
    if (value)
        m_view->viewport()->installEventFilter(this);
    else
        m_view->viewport()->removeEventFilter(this);
}

void TFieldDlg::Offer(const QList<TField *> &fields)
{
    m_filling = true;
    // Runs from the end because taking a row moves the later ones up: after removing row 1 of 3,
    // the old row 2 is row 1. takeItem gives up ownership, hence the delete.
    for (int i = m_view->count() - 1; i >= 0; --i)
        if (!fields.contains(FieldOf(m_view->item(i)))) delete m_view->takeItem(i);
    m_filling = false;
    // The count panel has to follow the removals even if the current row stayed the same.
    UpdateStatus();
}

void TFieldDlg::EditColorScheme()
{
    TField *field = SelectedField();
    TFieldExt *ext = field ? m_node->FindFieldExt(field) : nullptr;
    // The menu enables this command for any field, so a missing extension or style is caught here
    // and the call does nothing.
    if (!ext || !ext->GetStyle()) return;
    const QString caption =
        field->DisplayLabel() + QStringLiteral(" - ") + StripHotkey(m_miScheme->text());
    ExecuteCollector(m_node->GetNodeBus(), ext->GetStyle()->ColorScheme(), caption, false);
}

bool TFieldDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (m_chooseMode && watched == m_view->viewport() &&
        event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            QListWidgetItem *item = m_view->itemAt(mouse->position().toPoint());
            if (item) {
                // Made current before accepting, because the caller reads the choice through
                // SelectedField after the dialog has closed.
                m_view->setCurrentItem(item);
                accept();
            } else {
                reject();
            }
            // Swallows the release, so the list does not handle a click that has already closed
            // the dialog. Other buttons fall through to the normal handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFieldDlg::keyPressEvent(QKeyEvent *event)
{
    if (m_chooseMode && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (SelectedField())
            accept();
        else
            reject();
        // Returns before QDialog sees the key. Esc is not caught here and reaches QDialog, which
        // rejects.
        return;
    }
    // Enter ends a caption edit in the list, not the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        QApplication::focusWidget() && QApplication::focusWidget() != m_view &&
        m_view->isAncestorOf(QApplication::focusWidget()))
        return;
    QDialog::keyPressEvent(event);
}

void TFieldDlg::SetToolBarVisible(bool value)
{
    // The buttons reach the word processor's open document; without one they have nothing to
    // put a field into.
    m_toolBar->setVisible(value && IsWordDocumentOpen());
    UpdateStatus();
}

// The result and listChanged are independent: a caption change sets listChanged but returns false,
// and an edited display format does the reverse.
bool ExecuteFieldDialog(const QString &caption, const QString &checkProperty, TDatabus *bus,
                        bool *listChanged, bool toolBar)
{
    // Cleared first, so the caller gets a defined value even when there is no node and the
    // function leaves early.
    if (listChanged) *listChanged = false;
    TProtoNode *proto = bus ? bus->SelectedNode() : nullptr;
    TDataNode *node = proto ? proto->AsDataNode() : nullptr;
    if (!node) return false;
    ShowHourglass();
    TFieldDlg dialog(node, checkProperty, QApplication::activeWindow());
    dialog.setWindowTitle(caption + QStringLiteral(": ") + PlainCaption(node->DisplayLabel()));
    dialog.SetToolBarVisible(toolBar);
    // The hourglass covers only the building of the list; it has to go before exec, or it would
    // stay while the user works.
    RestoreCursor();
    dialog.exec();
    const bool changed = dialog.ListChanged();
    if (changed) node->MakeFieldsPersistent();
    if (listChanged) *listChanged = changed;
    // Both tests are needed: Modified alone is also true after an edit format change or a
    // confirmed but unchanged text.
    return dialog.Modified() && dialog.DisplayFormatsChanged();
}
