#include "lumivane/views/tree_drop.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/scope_guard.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QTimer>

namespace {

constexpr int kCaptionMove = 57;
constexpr int kCaptionCopy = 195;
constexpr int kCaptionCancel = 71;

TMenuItem *AddItem(TPopupMenu *menu, const QString &name, int caption, std::function<void()> click)
{
    auto *item = new TMenuItem(menu);
    item->SetName(name);
    item->SetCaption(caption >= 0 ? LexiconText(caption) : QStringLiteral("-"));
    if (click) item->OnClick = [click](TObject *) { RunGuarded(click); };
    menu->Items()->Add(item);
    return item;
}

// Posts an edit the copy left open; a refused post is reported, then the edit is cancelled.
void PostLeftOpenEdit(TDataNode *target)
{
    if (!target->InEditMode()) return;
    try {
        target->EndEdit(true);
    } catch (const std::exception &error) {
        GetPrompter()->ShowException(&error);
        target->CancelEdits();
    }
}

} // namespace

TTreeRecordDrop::TTreeRecordDrop(TDataTree *tree) : QObject(tree), m_tree(tree)
{
    m_menu = new TPopupMenu(nullptr);
    m_menu->Handle()->setObjectName(QStringLiteral("TreeDropMenu"));
    m_move = AddItem(m_menu, QStringLiteral("MoveItem"), kCaptionMove, [this] { MoveRecords(); });
    m_copy = AddItem(m_menu, QStringLiteral("CopyItem"), kCaptionCopy, [this] { CopyRecords(); });
    AddItem(m_menu, QString(), -1, nullptr);
    m_cancel = AddItem(m_menu, QStringLiteral("CancelItem"), kCaptionCancel,
                       [this] { m_tree->EndTargetOperation(); });
    // The menu outlives the drag: the drag is over once an item ran or the menu closed without
    // a choice (checked after the chosen item, which runs when the menu has hidden).
    connect(m_menu->Handle(), &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this, drop = m_drops] {
            if (drop == m_drops && !m_menu->Handle()->isVisible() && m_tree->TargetRow)
                m_tree->EndTargetOperation();
        });
    });
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(this);
}

TTreeRecordDrop::~TTreeRecordDrop()
{
    delete m_menu;
}

TDragService *TTreeRecordDrop::Service() const
{
    TDatabus *bus = m_tree->DataBus();
    return bus ? bus->DragService() : nullptr;
}

TDataNode *TTreeRecordDrop::SourceNode() const
{
    TDragService *service = Service();
    auto *node = service ? dynamic_cast<TProtoNode *>(service->DraggedObject()) : nullptr;
    return node ? node->AsDataNode() : nullptr;
}

TDataNode *TTreeRecordDrop::TargetNode() const
{
    TDragService *service = Service();
    return service && service->DropNode() ? service->DropNode()->AsDataNode() : nullptr;
}

bool TTreeRecordDrop::AcceptsDropAt(const QPoint &point)
{
    TDragService *service = Service();
    if (!service) return false;
    TPolylineNode *row = m_tree->NodeAt(point.x(), point.y());
    if (!row || service->DragControl() == m_tree || row == m_tree->GetSelectedNode()) return false;
    TDataNode *target = m_tree->RowDataNode(row);
    TDataNode *source = SourceNode();
    return target && source && !source->IsAgileNode() && target->CanDrop();
}

void TTreeRecordDrop::SetDropTarget(TPolylineNode *row)
{
    if (m_tree->DropTarget == row) return;
    m_tree->DropTarget = row;
    m_tree->viewport()->update();
}

bool TTreeRecordDrop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    // Only drags that a view of the bus registered; files and other drags go their own way.
    if (!SourceNode()) return QObject::eventFilter(watched, event);
    if (type == QEvent::DragLeave) {
        SetDropTarget(nullptr);
        return true;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    const QPoint point = drop->position().toPoint();
    bool accepted = false;
    RunGuarded([&] { accepted = AcceptsDropAt(point); });
    if (type == QEvent::Drop) {
        SetDropTarget(nullptr);
        if (!accepted) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        const QPoint global = m_tree->viewport()->mapToGlobal(point);
        RunGuarded([&] { DropAt(point, global); });
        return true;
    }
    SetDropTarget(accepted ? m_tree->NodeAt(point.x(), point.y()) : nullptr);
    if (accepted)
        drop->acceptProposedAction();
    else
        drop->ignore();
    return true;
}

void TTreeRecordDrop::DropAt(const QPoint &point, const QPoint &globalPoint)
{
    if (!AcceptsDropAt(point)) return;
    TPolylineNode *row = m_tree->NodeAt(point.x(), point.y());
    ++m_drops;
    m_tree->TargetRow = row;
    Service()->SetDropNode(m_tree->RowDataNode(row));
    PrepareDropMenu();
    m_menu->Popup(globalPoint.x(), globalPoint.y());
}

void TTreeRecordDrop::PrepareDropMenu()
{
    TDragService *service = Service();
    TDataNode *source = SourceNode();
    // Moving and copying under another record need one data set with a master.
    const bool sameList = service && service->IsSameDataSet() && source->HasMasterLink();
    m_move->Handle()->setVisible(sameList);
    m_copy->Handle()->setVisible(sameList);
}

bool TTreeRecordDrop::WithTargetSelected(const std::function<void()> &step)
{
    bool restored = false;
    {
        TOnFailure end([&] {
            m_tree->RestoreRowsAndBookmark();
            m_tree->EndTargetOperation();
        });
        m_tree->SaveRowsAndBookmark();
        step();
    }
    restored = m_tree->RestoreRowsAndBookmark();
    return restored;
}

void TTreeRecordDrop::MoveRecords()
{
    TDataNode *source = SourceNode();
    if (!source || !m_tree->TargetRow) return;
    // With the target row selected the master stands on the target record: its key values,
    // named after the source's link fields, are the new master of the dragged records.
    QList<QPair<QString, Variant>> values;
    WithTargetSelected([&] {
        const QList<TField *> &detail = source->DetailLinkFields();
        const QList<TField *> &master = source->MasterLinkFields();
        for (int i = 0; i < detail.size() && i < master.size(); ++i)
            values.append({detail[i]->FieldName(), Variant::FromQVariant(master[i]->Value())});
    });
    {
        TOnFailure end([&] { m_tree->EndTargetOperation(); });
        ApplyFieldValues(values);
    }
    m_tree->EndTargetOperation();
}

void TTreeRecordDrop::CopyRecords()
{
    TDataNode *source = SourceNode();
    TDataNode *target = TargetNode();
    if (!source || !target || !m_tree->TargetRow) return;
    const TNodeRowMarks marks = source->RowMarks();
    if (marks.Bookmarks.size() <= 1 && !marks.AllSelected) {
        source->StoreDuplicateValues();
        const QList<TCarriedValue> carried = source->CarriedValues();
        {
            TOnFailure drop([&] { source->DropCarriedValues(); });
            WithTargetSelected([&] {
                if (target != source) target->SetCarriedValues(carried);
                target->AppendBlank(true);
                PostLeftOpenEdit(target);
            });
        }
        source->DropCarriedValues();
        if (target != source) target->DropCarriedValues();
        m_tree->EndTargetOperation();
        return;
    }
    // Several records: each field of the target whose extension takes part in copies.
    QStringList fields;
    for (TFieldExt *ext : target->FieldExts())
        if (ext->Field() && ext->IsCopyableValue() &&
            !target->DetailLinkFields().contains(ext->Field()))
            fields << ext->Field()->FieldName();
    QList<QList<QPair<QString, QVariant>>> rows;
    TDataSet *from = source->DataSet();
    const TBookmark current = from->GetBookmark();
    for (const QByteArray &bookmark : marks.Bookmarks) {
        from->GotoBookmark(bookmark);
        QList<QPair<QString, QVariant>> row;
        for (const QString &name : fields)
            if (TField *field = from->FindField(name)) row.append({name, field->Value()});
        rows.append(row);
    }
    from->GotoBookmark(current);
    WithTargetSelected([&] {
        TDataSet *to = target->DataSet();
        for (const auto &row : rows) {
            to->Append();
            for (const auto &value : row)
                if (TField *field = to->FindField(value.first)) field->SetValue(value.second);
            to->Post();
        }
    });
    m_tree->EndTargetOperation();
}

void TTreeRecordDrop::ApplyFieldValues(const QList<QPair<QString, Variant>> &values)
{
    TDataNode *source = SourceNode();
    if (values.isEmpty() || !source || !source->IsOpen()) return;
    if (!source->HasMarkedRows()) source->RowSelector()->SelectCurrent(true);
    const TNodeRowMarks marks = source->RowMarks();
    if (marks.Bookmarks.isEmpty()) return;
    TDataSet *dataSet = source->DataSet();
    for (const QByteArray &bookmark : marks.Bookmarks) {
        dataSet->GotoBookmark(bookmark);
        dataSet->Edit();
        TOnFailure cancel([&] { dataSet->Cancel(); });
        for (const auto &value : values)
            if (TField *field = dataSet->FindField(value.first)) {
                if (value.second.IsNull())
                    field->Clear();
                else
                    field->SetValue(value.second.ToQVariant());
            }
        dataSet->Post();
    }
    source->RowSelector()->Clear();
    source->Requery();
}
