// Components that join a bus from outside it: the contents of another bus file, and tasks
// pasted from the clipboard.

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/component_clipboard.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/dataset.h"
#include "platform/rtl/strings.h"

#include <QFileInfo>
#include <memory>

namespace {

/// The task's title, or the first "%s(%d)" of its base that no other task of bus shows.
QString FreeTaskTitle(const TDatabus *bus, const TProTask *task)
{
    const QString title = task->GetTitle();
    const auto taken = [bus, task](const QString &text) {
        for (const TProTask *other : bus->Tasks())
            if (other != task && other->GetTitle().compare(text, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (title.isEmpty() || !taken(title)) return title;
    const QString base = StripNumberSuffix(title);
    for (int n = 1;; ++n)
        if (const QString text = QStringLiteral("%1(%2)").arg(base).arg(n); !taken(text))
            return text;
}

} // namespace

void TDatabus::ImportFrom(const QString &fileName, TProtoNode *master)
{
    // 1.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return;
    BeginUpdate();
    struct TEnd {
        TDatabus *Bus;
        ~TEnd() { Bus->EndUpdate(); }
    } end{this};
    // 2.
    std::unique_ptr<TDatabus> temp(CreateFromFile(nullptr, true, fileName));
    TProtoNode *tempRoot = temp->RootFolder();
    if (!tempRoot) throw Exception(QStringLiteral("\"%1\" holds no bus").arg(fileName));
    // 3. Names this bus holds are changed, and the imported tasks' texts follow.
    TStringList renames;
    RenameAgainstBus(temp.get(), this, &renames);
    for (TProTask *task : temp->Tasks()) task->ReplaceInScript(renames);
    // 4. Everything but the other bus's root folder (and its bus-level settings) joins this bus.
    const QList<TProtoNode *> top = tempRoot->Children();
    const QList<TComponent *> components = temp->ComponentList();
    for (TComponent *component : components) {
        if (component == tempRoot) continue;
        temp->RemoveComponent(component);
        InsertComponent(component);
        if (auto *task = dynamic_cast<TProTask *>(component)) task->BindBus(this);
    }
    // 5.
    TProtoNode *parent = master ? master : m_rootFolder;
    for (TProtoNode *node : top) node->SetMasterNode(parent);
    // Data sets are named uniquely among all nodes of a bus.
    for (TComponent *component : components)
        if (auto *node = dynamic_cast<TProtoNode *>(component))
            if (TDataNode *data = node->AsDataNode(); data && data->DataSet())
                if (FindNodeComponent(data->DataSet()->Name()) != data->DataSet())
                    data->AssignDataSetName();
    // 6.
    if (parent) parent->RefreshChildLabels();
    StructureChanged();
}

int TDatabus::PasteTasks()
{
    std::unique_ptr<TComponent> held = ReadClipboardComponent([](TClass cls) {
        return cls->InheritsFrom(TProTask::StaticClassInfo()) ||
               cls->InheritsFrom(TLeaflet::StaticClassInfo());
    });
    if (!held) return 0;
    QList<TComponent *> pasted;
    if (dynamic_cast<TLeaflet *>(held.get())) {
        const QList<TComponent *> owned = held->ComponentList();
        for (qsizetype i = owned.size() - 1; i >= 0; --i) pasted.append(owned[i]);
    } else {
        pasted.append(held.release());
    }
    int count = 0;
    for (TComponent *component : pasted) {
        auto *task = dynamic_cast<TProTask *>(component);
        if (!task) continue;
        if (task->GetGUID().isEmpty() || FindTask(task->GetGUID())) task->NewGUID();
        ReownComponent(task, this);
        if (!task->Bus()) task->BindBus(this);
        task->SetAlias(task->Alias());
        task->SetTitle(FreeTaskTitle(this, task));
        task->Permission()->SetDefaultRemove(this);
        ++count;
    }
    return count;
}
