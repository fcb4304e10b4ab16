/*
 * Sets the factory that gives a task its script context, registers the task classes group by group
 * and lets scripts create buses.
 */
#include "lumivane/tasks/tasks.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/script/bus_members.h"
#include "lumivane/script/object_members.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/tasks/db_glue.h"
#include "lumivane/tasks/mail_tasks.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/script_host.h"

void RegisterTaskClasses()
{
    TaskContextFactory = [](TProTask *task) -> std::unique_ptr<TTaskContext> {
        // Each call builds a new TDbGlue for that one task, and the unique_ptr hands it to the
        // caller.
        return std::make_unique<TDbGlue>(task);
    };
    InstallScriptHost();
    RegisterTaskBaseClasses();
    RegisterBusFileTaskClasses();
    RegisterReplicatorClasses();
    RegisterReportTaskClasses();
    RegisterDataCardClasses();
    RegisterRunTaskClasses();
    RegisterMailTaskClasses();
    // Scripts make buses: an empty one with "create", one read from a bus file with
    // "createfromfile" (the task context loads it).
    ScriptClasses::Register(QStringLiteral("TDatabus"), [](TScriptObject *owner) {
        // Ownership splits here. With a component behind the owner, that component becomes the
        // owner of the bus; otherwise the bus has no owner and the script object receives it
        // through the unique_ptr.
        auto *component = owner ? dynamic_cast<TComponent *>(owner->PlatformObject()) : nullptr;
        if (component) return MakeBusScriptObject(new TDatabus(component));
        return MakeOwnedBusScriptObject(std::make_unique<TDatabus>(nullptr));
    });
}
