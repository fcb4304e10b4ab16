/*
 * Shows the fields of a data node as tree items that hold field extensions, and carries what the
 * user does to the items back to the fields. Fill asks the node for its fields, drops those
 * Allowed refuses and hands the rest to AddFieldItem, which leaves caption and glyph to
 * UpdateItem. Checks, caption edits and moves arrive through base class hooks or signals and are
 * written to the field found through the item's object. The bsFilling bit of Busy is raised round
 * the view's own writes to items. Deleting runs in two steps: DeleteSelected checks rights and
 * stores counts, which AfterDelete then compares.
 */
#include "lumivane/designer/field_view.h"

#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/navigator_actions.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/field_sharing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/task_box.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace {

// Item data slot where UpdateItem stores the glyph's index beside the icon made from it.
constexpr int kImageRole = Qt::UserRole + 7;

// The dataset's views wait while a block of changes is made.
class TControlsDisabled {
public:
    // A null data set is accepted and makes both ends do nothing. As the destructor enables the
    // controls again, an early return or an exception inside the block cannot leave them disabled.
    explicit TControlsDisabled(TDataSet *dataSet) : m_dataSet(dataSet)
    {
        if (m_dataSet) m_dataSet->DisableControls();
    }
    ~TControlsDisabled()
    {
        if (m_dataSet) m_dataSet->EnableControls();
    }

private:
    TDataSet *m_dataSet;
};

// A null node or one without data counts as not granted, so callers may pass either.
bool DesignGranted(const TDataNode *node)
{
    return node && node->Data() && node->Data()->Permission()->Design()->IsGranted();
}

} // namespace

// ---- TFieldView --------------------------------------------------------------------------------

TFieldView::TFieldView(QWidget *parent)
    : TObjectView(parent), m_images(std::make_unique<TFieldImageList>())
{
    setObjectName(QStringLiteral("FieldView"));
    header()->setStretchLastSection(true);
    setIconSize(QSize(m_images->Width(), m_images->Height()));
    ReadOnly = true;
    DelQuery = false;
    // A caption edited in place ends as a new display label.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (!EventsEnabled() || !item) return;
        auto *ext = dynamic_cast<TFieldExt *>(ItemObject(item));
        // itemChanged also comes for a new icon or check state, so the text is compared with the
        // label to let only a changed caption through. With ShowNames the text is a field name and
        // must not become the label.
        if (ext && ext->Field() && item->text(0) != ext->Field()->DisplayLabel() && !ShowNames())
            RunGuarded([&] { EditEnded(item); });
    });
}

TFieldView::~TFieldView()
{
    // From here on selectionChanged no longer reaches for the task box.
    m_destroying = true;
}

void TFieldView::SetLinkedGrid(TSDbGrid *grid)
{
    // The two must be set together: the raw pointer carries the type, while the guard turns null
    // when the widget is destroyed, and LinkedGrid returns the pointer only while the guard is
    // set.
    m_grid = grid;
    m_gridGuard = grid;
}

void TFieldView::SetLinkedTaskBox(TTaskBox *box)
{
    m_taskBox = box;
    m_boxGuard = box;
}

bool TFieldView::NodeReady() const
{
    return m_node && m_node->IsReady();
}

void TFieldView::SetNode(TDataNode *node)
{
    // Setting the same node again does not refill the list, but the grid's selected field is still
    // looked up below.
    if (node != m_node) {
        m_node = node;
        Refill();
    }
    if (LinkedGrid())
        if (TField *field = LinkedGrid()->SelectedField())
            for (int i = 0; i < Count(); ++i)
                if (Item(i)->text(0) == field->DisplayLabel()) {
                    SetItemIndex(i);
                    break;
                }
}

void TFieldView::SetCheckProperty(const QString &name)
{
    if (name == m_checkProperty) return;
    m_checkProperty = name;
    // Must come before Refill, because Fill reads Checkboxes() to decide whether items get a check
    // state.
    SetCheckboxes(!name.isEmpty());
    Refill();
}

bool TFieldView::Allowed(TFieldExt *ext) const
{
    TField *field = ext->Field();
    if (RestrictField) {
        if (field != RestrictField) return false;
    } else if (RestrictList) {
        if (RestrictList->contains(field)) return false;
    } else if (RestrictStrings && RestrictStrings->Count() > 0) {
        // The strings may hold the field or its extension as an object, so a field passes on any
        // of three matches: name, field or extension.
        if (RestrictStrings->IndexOf(field->FieldName()) < 0 &&
            RestrictStrings->IndexOfObject(field) < 0 && RestrictStrings->IndexOfObject(ext) < 0)
            return false;
    }
    // From here on the tests apply on top of whichever restriction was used above.
    if (Excluded && Excluded(field)) return false;
    // A field that does not publish the property would have no value for its check box.
    if (!m_checkProperty.isEmpty() && !GetPropInfo(field, m_checkProperty)) return false;
    if (!m_nameFilter.isEmpty() && !m_nameFilter.contains(field->FieldName(), Qt::CaseInsensitive))
        return false;
    return true;
}

void TFieldView::Fill()
{
    if (!NodeReady()) return;
    m_node->OpenIfUnbuilt();
    for (TField *field : m_node->GetFieldsOfKinds(Types, VisibleOnly, ForTask, EditableOnly)) {
        TFieldExt *ext = m_node->FindFieldExt(field);
        if (!ext || !Allowed(ext)) continue;
        QTreeWidgetItem *item = AddFieldItem(ext);
        if (Checkboxes()) {
            // Busy is saved and put back rather than cleared, so a bit that an outer caller had
            // already set survives. The state written here comes from the field and is not a
            // user's check.
            const unsigned busy = Busy;
            Busy |= bsFilling;
            item->setCheckState(0, IsItemChecked(item) ? Qt::Checked : Qt::Unchecked);
            Busy = busy;
        }
    }
}

QTreeWidgetItem *TFieldView::AddFieldItem(TFieldExt *ext)
{
    QTreeWidgetItem *item = AddItem(QString(), ext);
    UpdateItem(item);
    return item;
}

void TFieldView::UpdateItem(QTreeWidgetItem *item)
{
    auto *ext = dynamic_cast<TFieldExt *>(ItemObject(item));
    TField *field = ext ? ext->Field() : nullptr;
    // An item whose object is no field extension, or whose extension has no field, keeps its
    // present look.
    if (!field) return;
    const unsigned busy = Busy;
    Busy |= bsFilling;
    item->setText(0, ShowNames() ? field->FieldName() : field->DisplayLabel());
    const int image = TFieldImageList::FieldTypeImage(field);
    item->setData(0, kImageRole, image);
    item->setIcon(0, QIcon(QPixmap::fromImage(m_images->Image(image))));
    Busy = busy;
}

bool TFieldView::IsItemChecked(QTreeWidgetItem *item)
{
    auto *ext = dynamic_cast<TFieldExt *>(ItemObject(item));
    if (!ext || !ext->Field() || m_checkProperty.isEmpty()) return false;
    const TPropInfo *prop = GetPropInfo(ext->Field(), m_checkProperty);
    // Any nonzero value counts as checked; a property the field does not publish reads as
    // unchecked.
    return prop && GetOrdProp(ext->Field(), prop) != 0;
}

void TFieldView::DoCheckChanged(QTreeWidgetItem *item)
{
    // The property is written first, so the base class handler runs with the field already
    // changed.
    ItemChecked(item);
    TObjectView::DoCheckChanged(item);
}

void TFieldView::ItemChecked(QTreeWidgetItem *item)
{
    auto *ext = dynamic_cast<TFieldExt *>(ItemObject(item));
    TField *field = ext ? ext->Field() : nullptr;
    const TPropInfo *prop =
        field && !m_checkProperty.isEmpty() ? GetPropInfo(field, m_checkProperty) : nullptr;
    if (!prop) return;
    SetOrdProp(field, prop, item->checkState(0) == Qt::Checked ? 1 : 0);
    SyncGrid();
    // The grids follow a change of Visible by themselves; any other property changes how the
    // field shows, which its views learn from the notice.
    if (m_checkProperty.compare(QLatin1String("Visible"), Qt::CaseInsensitive) != 0)
        ext->NotifyFieldChanged();
}

void TFieldView::CheckAll(bool checked)
{
    if (!NodeReady() || !Checkboxes()) return;
    {
        // The inner block ends before SyncGrid is called, since SyncGrid returns at once while the
        // data set's controls are disabled. For the same reason the calls made from ItemChecked
        // during the loop do nothing.
        TControlsDisabled quiet(m_node->DataSet());
        for (int i = 0; i < Count(); ++i) {
            if (IsChecked(i) == checked) continue;
            // setCheckState reaches ItemChecked through the view's change signal.
            SetChecked(i, checked);
        }
    }
    SyncGrid();
}

void TFieldView::EditEnded(QTreeWidgetItem *item)
{
    auto *ext = dynamic_cast<TFieldExt *>(ItemObject(item));
    if (!ext || !ext->Field()) return;
    ext->RenameLabel(item->text(0));
    // The caption is read back from the field, so the item shows the label the field really has
    // after the renaming.
    UpdateItem(item);
}

void TFieldView::DoAfterMove()
{
    if (NodeReady()) {
        {
            TControlsDisabled quiet(m_node->DataSet());
            // The item's position becomes the field's index, from the top down: items C, A, B give
            // C index 0, A index 1 and B index 2.
            for (int i = 0; i < Count(); ++i)
                if (TField *field = FieldAt(i)) field->SetIndex(i);
        }
        SyncGrid();
    }
    TObjectView::DoAfterMove();
}

void TFieldView::SyncGrid()
{
    if (!LinkedGrid() || !m_node || !m_node->IsReady() || !m_node->IsOpen()) return;
    TDataSet *dataSet = m_node->DataSet();
    if (!dataSet || dataSet->ControlsDisabled()) return;
    TField *field = LinkedGrid()->SelectedField();
    // A hidden field is not followed, and a field already selected here is not selected again,
    // which avoids a needless selection change.
    if (field && field->Visible() && field != SelectedField()) SelectField(field);
}

void TFieldView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    TObjectView::selectionChanged(selected, deselected);
    if (!m_destroying && EventsEnabled()) RunGuarded([&] { SelectionChanged(); });
}

void TFieldView::SelectionChanged()
{
    // With several items selected, or none, the task box keeps what it shows.
    if (!LinkedTaskBox() || SelectedIndexes().size() != 1) return;
    // The box refills itself when it lists the node's tasks or is empty.
    LinkedTaskBox()->SetNode(SelectedFieldExt());
}

bool TFieldView::event(QEvent *e)
{
    if (e->type() == QEvent::Type(wmShowInInspector)) {
        if (TField *field = SelectedField(); field && PropInspectorHook)
            RunGuarded([&] { PropInspectorHook(field); });
        // The message counts as handled even when no field is selected or no hook is installed.
        return true;
    }
    return TObjectView::event(e);
}

void TFieldView::SetActions(TActionBox *actions)
{
    m_actions = actions;
}

void TFieldView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_actions) {
        TObjectView::contextMenuEvent(event);
        return;
    }
    RunGuarded([&] {
        // exec returns only when the menu has closed, so the menu can be freed at the end of this
        // block.
        std::unique_ptr<QMenu> menu(m_actions->CreatePopupMenu(this));
        menu->exec(event->globalPos());
    });
}

bool TFieldView::CanDelete()
{
    if (!TObjectView::CanDelete()) return false;
    // Without FreeObjects only items leave the list, so the node need not be ready.
    return !FreeObjects || NodeReady();
}

void TFieldView::DeleteSelected()
{
    if (!CanDelete()) return;
    // Only a view that removes the fields it deletes asks for the Remove right.
    if (FreeObjects)
        for (int index : SelectedIndexes())
            if (auto *ext = dynamic_cast<TFieldExt *>(ItemObject(Item(index)))) ext->CheckRemove();
    // Both counts are taken while the items still exist, because AfterDelete needs to know whether
    // the whole list was selected.
    m_itemsBeforeDelete = Count();
    m_selectedBeforeDelete = int(SelectedIndexes().size());
    TObjectView::DeleteSelected();
}

void TFieldView::FreeItemObject(TObject *object)
{
    // Without FreeObjects the extension stays with the node and only its item goes.
    if (!FreeObjects || !m_node) return;
    if (auto *ext = dynamic_cast<TFieldExt *>(object)) m_node->RemoveFieldExt(ext, false, true);
}

void TFieldView::RemoveItemData(QTreeWidgetItem *item)
{
    // The box lets go of an extension whose item is leaving, so it does not keep pointing at one
    // that may be removed next.
    if (LinkedTaskBox() && LinkedTaskBox()->Node() == ItemObject(item))
        LinkedTaskBox()->SetNode(nullptr);
}

// With 2 of 5 items selected, three fields remain and the node's fields are made persistent; with
// 5 of 5 the counts are equal and nothing is left to keep.
void TFieldView::AfterDelete()
{
    // Deleting some default fields keeps the others: they become persistent first.
    if (m_node && m_node->UsesDefaultFields() && DesignGranted(m_node) &&
        m_selectedBeforeDelete < m_itemsBeforeDelete)
        m_node->MakeFieldsPersistent();
}

TFieldExt *TFieldView::SelectedFieldExt() const
{
    return dynamic_cast<TFieldExt *>(GetSelectedObject());
}

TField *TFieldView::SelectedField() const
{
    TFieldExt *ext = SelectedFieldExt();
    return ext ? ext->Field() : nullptr;
}

TField *TFieldView::FieldAt(int index) const
{
    auto *ext = dynamic_cast<TFieldExt *>(ItemObject(Item(index)));
    return ext ? ext->Field() : nullptr;
}

bool TFieldView::SelectField(const TField *field)
{
    // Fields are matched by identity, not by name; when none matches, the selection stays as it
    // was.
    for (int i = 0; i < Count(); ++i)
        if (FieldAt(i) == field) {
            SetItemIndex(i);
            return true;
        }
    return false;
}

QString TFieldView::GetNodeLabel() const
{
    return m_node ? m_node->DisplayLabel() : QString();
}

bool TFieldView::HasEditFormat(const TField *field)
{
    return field && !field->Calculated() &&
           (GetPropInfo(field, QStringLiteral("EditFormat")) ||
            GetPropInfo(field, QStringLiteral("EditMask")));
}

bool TFieldView::HasDisplayFormat(const TObject *object)
{
    return object && GetPropInfo(object, QStringLiteral("DisplayFormat"));
}

QString TFieldView::GetDisplayFormat(const TObject *object)
{
    const TPropInfo *prop = object ? GetPropInfo(object, QStringLiteral("DisplayFormat")) : nullptr;
    return prop ? GetStrProp(object, prop) : QString();
}

namespace {

// False means the field was not touched: it is null, lacks the property or the input was not
// accepted. True means the text was written, even if it equals the old one.
bool EditFieldProperty(QWidget *parent, TField *field, const QString &name, const QString &prompt)
{
    const TPropInfo *prop = field ? GetPropInfo(field, name) : nullptr;
    if (!prop) return false;
    QString text = GetStrProp(field, prop);
    if (!InputString(field->DisplayLabel(), prompt, text, parent)) return false;
    SetStrProp(field, prop, text);
    return true;
}

} // namespace

bool TFieldView::EditDisplayFormat(TField *field, const QString &prompt)
{
    return EditFieldProperty(this, field, QStringLiteral("DisplayFormat"), prompt);
}

bool TFieldView::EditEditFormat(TField *field, const QString &prompt)
{
    // Needed before the helper's own null check, because the property lookup below already uses
    // the field. When both properties are published, the mask wins.
    if (!field) return false;
    const QString name = GetPropInfo(field, QStringLiteral("EditMask"))
                             ? QStringLiteral("EditMask")
                             : QStringLiteral("EditFormat");
    return EditFieldProperty(this, field, name, prompt);
}

bool TFieldView::CanAdd() const
{
    return !IsEditing() && NodeReady() && DesignGranted(m_node);
}

void TFieldView::Add()
{
    if (!CanAdd()) return;
    if (TDatabus *bus = m_node->GetNodeBus()) bus->ShowFieldEditor(m_node);
}

bool TFieldView::CanRecreate() const
{
    // CanAdd stands before the use of m_node because it proves, through NodeReady, that the node
    // is not null.
    return SelectedFieldExt() && CanAdd() && !m_node->UsesDefaultFields();
}

bool TFieldView::CanMakePermanent() const
{
    return NodeReady() && m_node->UsesDefaultFields() && DesignGranted(m_node);
}

void TFieldView::MakePermanent()
{
    if (!CanMakePermanent() || !m_node->MakeFieldsPersistent()) return;
    if (QTreeWidgetItem *item = currentItem()) UpdateItem(item);
}

int TFieldView::PropagateProps()
{
    TFieldExt *ext = SelectedFieldExt();
    return ext ? PropagateFieldSettings(ext) : 0;
}

void TFieldView::RemoveFromAllTables()
{
    if (!m_node || !CanDelete()) return;
    // The extensions are gathered before anything is removed, so the loops below do not depend on
    // item positions.
    QList<TFieldExt *> exts;
    for (int index : SelectedIndexes())
        if (auto *ext = dynamic_cast<TFieldExt *>(ItemObject(Item(index)))) exts << ext;
    // A field this node may not lose stops it before any other node loses one.
    if (FreeObjects)
        for (TFieldExt *ext : exts) ext->CheckRemove();
    for (TFieldExt *ext : exts) RemoveFieldFromSharers(ext);
    // This node comes last, and DeleteSelected repeats the right checks and takes the counts for
    // AfterDelete.
    DeleteSelected();
}
