/*
 * Connects devices and background tasks to the program: one start-up call registers their classes
 * and fills the callback slots, and a handler places the text of a spy task into a data node. The
 * handler finds the node, resolves the field, then inserts, edits or searches as the task asks. It
 * answers through the task itself: parameter 0 tells whether the node was located, parameter 1
 * whether a search found a record.
 */
#include "lumivane/mainwin/device_services.h"

#include "lumivane/integration/devices/card_reader.h"
#include "lumivane/integration/devices/dev_spy.h"
#include "lumivane/integration/mailslot.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/idle_lock.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/tasks/card_spy.h"
#include "lumivane/tasks/service_tasks.h"

#include <QApplication>

namespace {

// "mailslot": a sender of its own; "send" (targets) sends its Text and Subject.
class TScriptMailSlotClient : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TMailSlotClient"); }
    bool ForwardsUnknownMembers() const override { return false; }
    // The method is const but has to hand out a changeable object, hence the cast; the client
    // stays owned by this script object.
    TObject *PlatformObject() const override { return const_cast<TMailSlotClient *>(&m_client); }
    TScriptObject *ChildObject(const QString &name) override
    {
        return PlatformChildObject(&m_client, name, nullptr);
    }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        // "send" is tested before the published properties, so a property of that name would be
        // out of reach. Without an argument the targets are an empty string, and the script
        // receives true once SendTo has returned.
        if (node.NameIs(QStringLiteral("send"))) {
            QString targets;
            if (node.ArgCount() > 0) {
                TScriptValue value;
                node.EvalArg(0, value);
                targets = value.AsString();
            }
            m_client.SendTo(targets);
            out = TScriptValue(true);
            return true;
        }
        TScriptObject *object = ScriptObjectOf(&m_client);
        return object && EvalPublishedProperty(glue, *object, node, out);
    }
    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        // There is no case for "send" here: assignments reach published properties only, and false
        // reports a member that could not be set.
        TScriptObject *object = ScriptObjectOf(&m_client);
        return object && AssignPublishedProperty(*object, node, value);
    }

private:
    TMailSlotClient m_client{nullptr};
};

} // namespace

void InstallDeviceServices()
{
    RegisterMailSlotClasses();
    RegisterServiceTaskClasses();
    RegisterCardReaderClasses();
    RegisterCardSpyClasses();
    InstallDeviceWatcher();
    TCardReader::CardReference() = [](TCardItem *card) {
        return Variant(ScriptRefOf(card).AsHandle());
    };
    SpiesPaused = [] { return IsWindowHiddenByIdleLock(); };
    // The factory found here is kept and asked for every name but "mailslot", so services
    // installed earlier go on working. With no earlier factory such names give null. The
    // comparison is case-sensitive.
    auto previous = ScriptEnvironment().MakeServiceObject;
    ScriptEnvironment().MakeServiceObject =
        [previous](TGlue &glue, const QString &name) -> std::unique_ptr<TScriptObject> {
        if (name == QLatin1String("mailslot")) return std::make_unique<TScriptMailSlotClient>();
        return previous ? previous(glue, name) : nullptr;
    };
}

// Message: the trace of a spy task leads nowhere in the data tree (argument: the trace).
inline constexpr int kMsgSpyPathNotFound = 50229;

void HandleSpyInput(TKestrom *window, TObject *subject)
{
    TSpyTask *task = SpyTaskOf(subject);
    if (!task || !window || !window->MainDataBus()) return;
    TDatabus *bus = window->MainDataBus();
    const auto refuse = [task] {
        // Both answers are reset together, so a refusal after a successful walk also takes back
        // the true already stored in parameter 0.
        task->SetParamValue(0, Variant(false));
        task->SetParamValue(1, Variant(false));
        task->SetResultValue(Variant(false));
        QApplication::beep();
    };
    // A modal window (a wait dialog, a question) owns the input now.
    if (QApplication::activeModalWidget()) {
        refuse();
        return;
    }
    TDataNode *target = task->TargetNode();
    // A target that is already selected needs no walk, so its trace is not even read.
    bool located = target && bus->SelectedNode() == target;
    if (!located) {
        // Blank lines are dropped and the others trimmed: " Orders ", "" and "Items" give the path
        // Orders, Items. The walk is made only if there is no fixed target or the target is
        // browsing; a target in another state stays unlocated and ends in the refusal below,
        // without the error message.
        QStringList path;
        for (int i = 0; i < task->TraceData()->Count(); ++i)
            if (const QString line = task->TraceData()->Strings(i).trimmed(); !line.isEmpty())
                path << line;
        if (!path.isEmpty() && window->DataTree() && (!target || target->IsBrowsing())) {
            located = window->DataTree()->GoToPath(path);
            if (!located)
                GetPrompter()->Error({kMsgSpyPathNotFound, task->TraceData()->Text().trimmed()});
        }
    }
    task->SetParamValue(0, Variant(located));
    // Read after the walk, because without a fixed target the node is the one that GoToPath has
    // just selected.
    TDataNode *node = target ? target : dynamic_cast<TDataNode *>(bus->SelectedNode());
    TField *field = task->ResolveTargetField();
    if (!located || !node || !node->DataSet()) {
        refuse();
        return;
    }
    const QString text = task->AsString();
    const bool interactive = task->SpyInteractive();
    switch (task->Automation()) {
        case psaInsert:
            if (!field) break;
            if (interactive) {
                // Interactive input leaves the new record open for the user to complete; otherwise
                // AddRecord is given the field and its text in one call.
                node->StartInsert();
                field->SetAsString(text);
            } else {
                node->AddRecord({{field->FieldName(), Variant(text)}});
            }
            break;
        case psaEdit:
            if (!field) break;
            node->StartEdit();
            field->SetAsString(text);
            if (!interactive) node->EndEdit(true);
            break;
        case psaSearch: {
            // A missing field or an empty text counts as not found, and the short-circuit keeps
            // Locate from being called for them.
            const bool found = field && !text.isEmpty() &&
                               node->DataSet()->Locate(field->FieldName(), QVariant(text));
            // Stored before the window carries out the follow-up action, so the answer is already
            // in the task while that action runs.
            task->SetParamValue(1, Variant(found));
            if (found)
                window->CarryOutSearchFound(node, task->SSAction(), interactive);
            else
                window->CarryOutSearchFailed(node, task->SFAction(), text, interactive);
            break;
        }
        case psaNone:
            break;
    }
}
