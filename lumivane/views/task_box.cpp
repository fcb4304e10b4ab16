/*
 * Fills a list view with tasks, keeps their icons, and carries the user's re-ordering back to the
 * bus. Fill rebuilds the rows and the icon cache, and in the bus's own list it also records the
 * order in m_snapshot. After a drag, TasksMoved compares the rows with that snapshot, moves the
 * differing tasks on the bus and refills. Key presses and double clicks act on the selected task
 * through RunGuarded.
 */
#include "lumivane/views/task_box.h"

#include "lumivane/controls/shell_services.h"
#include "lumivane/model/bus/component_clipboard.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

constexpr int kImageRole = Qt::UserRole + 7;

} // namespace

std::function<void(TDatabus *bus, TComponent *owner, TProTask *task)> TTaskBox::TaskEditorHook;

TTaskBox::TTaskBox(QWidget *parent) : TObjectView(parent)
{
    CaptionProperty = QStringLiteral("Title");
    SetMultiSelect(true);
    CanCopyData = true;
    ManualDelete = true;
    setIconSize(QSize(32, 32));
    // The box re-orders the bus's tasks itself after a move.
    AfterMove = [this](TStrView *) { RunGuarded([&] { TasksMoved(); }); };
}

TTaskBox::~TTaskBox()
{
    // The lambda uses members of this class, which are gone once the base destructor runs, so it
    // is dropped first.
    AfterMove = nullptr;
}

void TTaskBox::SetBus(TDatabus *bus)
{
    m_bus = bus;
    if (!bus) Clear();
}

void TTaskBox::SetNode(TComponent *node)
{
    // Stored outside node mode too, because EditOwnerOf reads it in both modes.
    m_node = node;
    if (m_nodeMode || IsEmpty()) Refill();
}

void TTaskBox::SetNodeMode(bool value)
{
    if (value == m_nodeMode) return;
    m_nodeMode = value;
    Refill();
}

TProTask *TTaskBox::TaskAt(int index) const
{
    return index >= 0 && index < Count() ? dynamic_cast<TProTask *>(ItemObject(Item(index)))
                                         : nullptr;
}

int TTaskBox::ImageIndexOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void TTaskBox::Fill()
{
    // Keys and images restart together, before UpdateItem asks for icons again.
    m_iconKeys.clear();
    m_images.clear();
    m_snapshot.clear();
    if (!m_bus) return;
    const bool own = !m_nodeMode;
    const QList<TProTask *> tasks = own ? m_bus->Tasks() : TDatabus::NewTaskListOf(m_node);
    for (TProTask *task : tasks)
        if (ClassNameFilter.isEmpty() || task->ClassName() == ClassNameFilter)
            UpdateItem(AddItem(QString(), task));
    // Only the bus's own list can be re-ordered.
    ManualSort = own && ClassNameFilter.isEmpty();
    // Holds the whole list, so row i matches entry i only without a class filter: with A, B, C and
    // A filtered out, row 0 would be B against A. ManualSort is therefore off under a filter.
    if (own) m_snapshot = tasks;
}

void TTaskBox::UpdateItem(QTreeWidgetItem *item)
{
    TObjectView::UpdateItem(item);
    auto *task = dynamic_cast<TProTask *>(ItemObject(item));
    const int image = task ? IconIndex(task) : -1;
    item->setData(0, kImageRole, image);
    item->setIcon(0, image >= 0 ? m_images[image] : QIcon());
}

int TTaskBox::IconIndex(TProTask *task)
{
    // Position n in m_iconKeys belongs to position n in m_images, so both grow together. Tasks
    // with the files a, b, a get the images 0, 1, 0.
    const QString file = task->GetIconFile();
    const int known = int(m_iconKeys.indexOf(file));
    if (known >= 0) return known;
    if (!m_hasImageList) return -1;
    m_images.append(GetFileShellIcon(file));
    m_iconKeys.append(file);
    return int(m_iconKeys.size()) - 1;
}

void TTaskBox::TasksMoved()
{
    if (!m_bus || m_nodeMode) return;
    // Snapshot A, B, C with C dragged to the top: at row 0, C takes A's place and the snapshot
    // becomes C, A, B, so the later rows already agree.
    for (int i = 0; i < Count() && i < m_snapshot.size(); ++i) {
        TProTask *moved = TaskAt(i);
        TProTask *stood = m_snapshot[i];
        if (!moved || moved == stood) continue;
        // The component order is the order the bus file keeps.
        moved->SetComponentIndex(stood->ComponentIndex());
        m_bus->MoveTask(moved, int(m_bus->Tasks().indexOf(stood)));
        m_snapshot.move(m_snapshot.indexOf(moved), i);
    }
    Refill();
}

TComponent *TTaskBox::EditOwnerOf(TProTask *task) const
{
    if (auto *node = dynamic_cast<TDataNode *>(m_node)) return node;
    if (TDataNode *node = task ? task->GetDataNode() : nullptr) return node;
    return m_bus ? m_bus->SelectedNode() : nullptr;
}

void TTaskBox::EditSelectedTask()
{
    auto *task = dynamic_cast<TProTask *>(GetSelectedObject());
    if (!m_bus || !task || !TaskEditorHook) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        // Gives the cursor back even when the editor throws.
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TaskEditorHook(m_bus, EditOwnerOf(task), task);
}

void TTaskBox::CopyToClipboard()
{
    if (auto *task = dynamic_cast<TProTask *>(GetSelectedObject())) CopyComponentToClipboard(task);
}

bool TTaskBox::PasteFromClipboard()
{
    if (!m_bus || !ClipboardHasComponent()) return false;
    const int added = m_bus->PasteTasks();
    Refill();
    if (Count() > 0) SetItemIndex(Count() - 1);
    return added > 0;
}

void TTaskBox::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must match exactly, so Ctrl+Shift+V goes to the base class, as do all keys
    // while a caption is being edited.
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    const bool shift = event->modifiers() == Qt::ShiftModifier;
    if (!IsEditing()) {
        if ((ctrl && event->key() == Qt::Key_V) || (shift && event->key() == Qt::Key_Insert)) {
            RunGuarded([&] { PasteFromClipboard(); });
            return;
        }
        if ((ctrl && event->key() == Qt::Key_C) || (ctrl && event->key() == Qt::Key_Insert)) {
            RunGuarded([&] { CopyToClipboard(); });
            return;
        }
    }
    TObjectView::keyPressEvent(event);
}

void TTaskBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    TObjectView::mouseDoubleClickEvent(event);
    RunGuarded([&] { EditSelectedTask(); });
}
