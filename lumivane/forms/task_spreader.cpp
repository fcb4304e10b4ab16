/*
 * Turns link collections of tasks into tool buttons and menu actions, and runs a task when its
 * button or action is triggered. Spread throws away what was built before and builds again from
 * the record dialog, or from the bus and the node; QueueSpread puts that off to a later event loop
 * pass. A task that is shown is recorded once in m_tasks with a free notification, and
 * Notification removes its button and items when it is freed. Clicks pass through QueueRun, which
 * looks in m_tasks again before RunTask executes. The bus and the node are watched too, and their
 * pointers cleared when they go.
 */
#include "lumivane/forms/task_spreader.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

namespace {

// The task's 20-pixel glyph; the default task picture for a task without one.
QIcon TaskIcon(TProTask *task)
{
    // The glyph is forced to 20 by 20 whatever its proportions: one of 40 by 20 is squeezed to
    // half its width.
    if (task->Glyph20() && !task->Glyph20()->Empty())
        return QIcon(QPixmap::fromImage(task->Glyph20()->Image().scaled(
            20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Index 5 needs at least six images in the list; with fewer the button gets a null icon.
    if (ZQ && ZQ->AImages20() && ZQ->AImages20()->Count() > 5)
        return QIcon(QPixmap::fromImage(ZQ->AImages20()->Image(5)));
    return QIcon();
}

// The task's 16-pixel glyph, else its 20-pixel one, else the menus' task picture.
QIcon TaskItemIcon(TProTask *task)
{
    if (task->Glyph16() && !task->Glyph16()->Empty())
        return QIcon(QPixmap::fromImage(task->Glyph16()->Image()));
    if (task->Glyph20() && !task->Glyph20()->Empty())
        return QIcon(QPixmap::fromImage(task->Glyph20()->Image()));
    if (ZQ && ZQ->MMImages() && ZQ->MMImages()->Count() > 21)
        return QIcon(QPixmap::fromImage(ZQ->MMImages()->Image(21)));
    return QIcon();
}

const char *const kTaskProperty = "lvTask";

// The property holds a void pointer, so the cast back has to name the same type AddItem stored,
// TProTask. An action without the property gives an empty variant and so null.
TProTask *TaskOfItem(const QAction *item)
{
    return item ? static_cast<TProTask *>(item->property(kTaskProperty).value<void *>()) : nullptr;
}

} // namespace

TProTask *TTaskSpreader::ItemTask(const QAction *item)
{
    return TaskOfItem(item);
}

TTaskButton::TTaskButton(TProTask *task, QWidget *parent) : QToolButton(parent), m_task(task) {}

LV_PUBLISHED(TTaskSpreader, TComponent) {}

TTaskSpreader::TTaskSpreader(TComponent *owner) : TComponent(owner) {}

// Only the notifications are withdrawn. Click connections use m_context as receiver, so Qt drops
// them, and any queued runs, together with the spreader.
TTaskSpreader::~TTaskSpreader()
{
    for (TProTask *task : m_tasks) task->RemoveFreeNotification(this);
    if (m_bus) m_bus->RemoveFreeNotification(this);
    if (m_node) m_node->RemoveFreeNotification(this);
}

void TTaskSpreader::SetDataBus(TDatabus *bus)
{
    if (bus == m_bus) return;
    if (m_bus) m_bus->RemoveFreeNotification(this);
    m_bus = bus;
    if (m_bus) m_bus->FreeNotification(this);
}

void TTaskSpreader::SetNode(TDataNode *node)
{
    if (node == m_node) return;
    if (m_node) m_node->RemoveFreeNotification(this);
    m_node = node;
    if (m_node) m_node->FreeNotification(this);
}

bool TTaskSpreader::Active() const
{
    return m_bus && !IsShuttingDown() && !ComponentState().Contains(csDestroying);
}

// Items in the old menu are deleted before the switch, and the new menu gets none until the next
// Spread. Its first action is remembered as the insertion point; for an empty menu that is null,
// and insertAction then appends.
void TTaskSpreader::SetToolMenu(QMenu *menu)
{
    if (menu == m_toolMenu) return;
    for (const QPointer<QAction> &item : std::as_const(m_items)) delete item.data();
    m_items.clear();
    m_toolMenu = menu;
    m_firstOwnItem = menu ? menu->actions().value(0) : nullptr;
}

// An item deleted elsewhere, for instance along with its menu, leaves a null QPointer in m_items
// and is passed over.
QList<QAction *> TTaskSpreader::MenuItems() const
{
    QList<QAction *> items;
    for (const QPointer<QAction> &item : m_items)
        if (item && !item->isSeparator()) items << item.data();
    return items;
}

void TTaskSpreader::QueueSpread()
{
    if (!Active() || m_queued) return;
    m_queued = true;
    QTimer::singleShot(0, &m_context, [this] {
        // Cleared before the rebuild, so a request made while Spread runs can queue another pass.
        // A timer that fires inside a running Spread, through a nested event loop, does not start
        // a second one.
        m_queued = false;
        if (!m_spreading) Spread();
    });
}

void TTaskSpreader::TaskTitleChanged(TProTask *task)
{
    if (!task || ComponentState().Contains(csDestroying)) return;
    for (QAction *item : MenuItems())
        if (TaskOfItem(item) == task) item->setText(task->GetCaption());
    for (TTaskButton *button : Buttons())
        if (button->Task() == task) button->setText(task->GetCaption());
}

// The bar's children also include objects that are not task buttons, hence the cast. TTaskButton
// declares no Q_OBJECT, so dynamic_cast has to tell them apart.
QList<TTaskButton *> TTaskSpreader::Buttons() const
{
    QList<TTaskButton *> buttons;
    if (!m_taskBar) return buttons;
    for (QObject *child : m_taskBar->children())
        if (auto *button = dynamic_cast<TTaskButton *>(child)) buttons << button;
    return buttons;
}

// addWidget wraps the button in an action that owns it. Deleting that action removes both; a
// button that has no action yet is deleted directly.
void TTaskSpreader::FreeButton(TTaskButton *button)
{
    if (QAction *action = button->BarAction())
        delete action;
    else
        delete button;
}

// Buttons returns a separate list, so freeing buttons does not disturb the loop. The tasks are
// released last and stay alive; only the watch on them ends.
void TTaskSpreader::Clear()
{
    for (TTaskButton *button : Buttons()) FreeButton(button);
    for (const QPointer<QAction> &item : std::as_const(m_items)) delete item.data();
    m_items.clear();
    for (TProTask *task : m_tasks) task->RemoveFreeNotification(this);
    m_tasks.clear();
}

// An inactive spreader returns before Clear, so what is already shown stays and OnChanged is not
// raised. A node set with SetNode wins over the bus's selected node; with neither, the old buttons
// and items are cleared and nothing replaces them.
void TTaskSpreader::Spread()
{
    if (!Active()) return;
    ++m_updates;
    const bool wasSpreading = m_spreading;
    m_spreading = true;
    Clear();
    TDataNode *node = m_node ? m_node : dynamic_cast<TDataNode *>(m_bus->SelectedNode());
    if (node) {
        TDataSet *ds = node->DataSet();
        const int state = ds ? ds->State() : dsInactive;
        if (state == dsInsert || state == dsEdit || m_infoMode) {
            // A record dialog's tasks: buttons only.
            TEditDialogInfo *info = EditDialogInfoOf(node, state);
            if (info) AddTasks(info->Tasks(), false);
        } else {
            TWorkStyle *style = m_bus->Style();
            AddTasks(style->TaskBar()->Items(), false);
            TTaskCollection *busItems = style->MainMenu()->ToolMenu()->Items();
            if (m_toolMenu && busItems->Count() > 0) {
                AddTasks(busItems, true);
                QAction *separator = new QAction(m_toolMenu);
                separator->setSeparator(true);
                m_toolMenu->insertAction(m_firstOwnItem, separator);
                m_items << separator;
            }
            if (TNodeStyle *nodeStyle = node->Style()) {
                AddTasks(nodeStyle->TaskBar(), false);
                AddTasks(nodeStyle->ToolMenu(), true);
            }
            // The owner's own items keep a line between them and the tasks.
            if (m_toolMenu && m_firstOwnItem && !m_items.isEmpty() &&
                !m_items.last()->isSeparator()) {
                // With bus items A and B and node item C the menu reads A, B, line, C, line, own
                // items. Without C the line after B is already last, so no second one is added.
                QAction *separator = new QAction(m_toolMenu);
                separator->setSeparator(true);
                m_toolMenu->insertAction(m_firstOwnItem, separator);
                m_items << separator;
            }
        }
    }
    if (m_toolMenu) m_toolMenu->setEnabled(!m_toolMenu->actions().isEmpty());
    m_spreading = wasSpreading;
    // m_updates counts nested calls: an inner Spread takes it from 2 to 1 and stays silent, the
    // outermost takes it to 0 and raises OnChanged once.
    if (--m_updates == 0 && OnChanged && Active()) OnChanged(this);
}

void TTaskSpreader::AddTasks(TLinkCollection *links, bool asItems)
{
    if (!links) return;
    const int count = links->Count();
    for (int i = 0; i < count; ++i) {
        auto *task = dynamic_cast<TProTask *>(links->GetComponent(i));
        if (!task) continue;
        if (asItems)
            AddItem(task);
        else
            AddButton(task);
    }
    // Only the last link is tested, and the collection is tidied after the loop so that no index
    // shifts while it is being read.
    if (count > 0 && !dynamic_cast<TProTask *>(links->GetComponent(count - 1)))
        links->DropEmptyLinks();
}

// A task may have both a button and a menu item, yet it is listed and notified once, which matches
// the single RemoveFreeNotification in Clear and the destructor.
void TTaskSpreader::Watch(TProTask *task)
{
    if (m_tasks.contains(task)) return;
    m_tasks << task;
    task->FreeNotification(this);
}

void TTaskSpreader::QueueRun(TProTask *task)
{
    // The task starts after the click is over, and only when it still exists then.
    QTimer::singleShot(0, &m_context, [this, task] {
        // If a rebuild between the click and this moment dropped the task, the click has no effect
        // even though the task still lives.
        if (m_tasks.contains(task)) RunTask(task);
    });
}

void TTaskSpreader::AddItem(TProTask *task)
{
    if (!m_toolMenu) return;
    auto *item = new QAction(TaskItemIcon(task), task->GetCaption(), m_toolMenu);
    item->setObjectName(QStringLiteral("TaskItem_") + task->Name());
    item->setToolTip(task->Hint());
    item->setStatusTip(task->Hint());
    item->setProperty(kTaskProperty, QVariant::fromValue(static_cast<void *>(task)));
    QObject::connect(item, &QAction::triggered, &m_context, [this, task] { QueueRun(task); });
    // Every item goes before the same anchor, so items keep the order in which they were added.
    m_toolMenu->insertAction(m_firstOwnItem, item);
    m_items << item;
    Watch(task);
}

void TTaskSpreader::AddButton(TProTask *task)
{
    // isHidden() asks about the bar itself, so a bar in a window that is not on screen yet can
    // still get buttons. A hidden bar gets none, and showing it later calls for another Spread.
    if (!m_taskBar || (TaskBarShown ? !TaskBarShown() : m_taskBar->isHidden())) return;
    auto *button = new TTaskButton(task, m_taskBar);
    button->setObjectName(QStringLiteral("TaskButton_") + task->Name());
    button->setIcon(TaskIcon(task));
    button->setText(task->GetCaption());
    button->setToolTip(task->Hint());
    // Read once, when the button is built; the next Spread reads it again.
    button->setEnabled(task->CanExecute());
    button->setToolButtonStyle(m_taskBar->toolButtonStyle());
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, &m_context, [this, task] { QueueRun(task); });
    button->SetBarAction(m_taskBar->addWidget(button));
    Watch(task);
}

void TTaskSpreader::RunTask(TProTask *task)
{
    // The user started it: a bus opened without its tasks asks rather than refuses.
    TDatabus::THandRun byHand(task->Bus());
    task->SetInheritedContext(dcDefault);
    task->Execute(this);
}

void TTaskSpreader::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == m_bus) m_bus = nullptr;
    if (component == m_node) m_node = nullptr;
    // The task is going away: compare addresses only, its class is no longer at hand.
    for (TProTask *task : QList<TProTask *>(m_tasks)) {
        if (static_cast<TComponent *>(task) != component) continue;
        // Taken off the list first, so a run still queued for this task finds nothing. The loop
        // walks a copy, which is what allows the removal.
        m_tasks.removeAll(task);
        if (ComponentState().Contains(csDestroying)) return;
        for (TTaskButton *button : Buttons())
            if (button->Task() == task) FreeButton(button);
        for (QAction *item : MenuItems())
            if (TaskOfItem(item) == task) {
                m_items.removeAll(item);
                delete item;
            }
    }
}
