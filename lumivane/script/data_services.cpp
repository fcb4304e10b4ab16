/*
 * Chains a maker into the script environment that answers three service names, each with a new
 * data set owned by its script object.
 */
#include "lumivane/script/data_services.h"

#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/script/data_set_binding.h"
#include "lumivane/script/script_environment.h"

void InstallDataServiceObjects()
{
    // Read before the assignment and captured by value; looking the member up inside the lambda
    // would make it call itself.
    auto previous = ScriptEnvironment().MakeServiceObject;
    ScriptEnvironment().MakeServiceObject =
        [previous](TGlue &glue, const QString &name) -> std::unique_ptr<TScriptObject> {
        if (name == QLatin1String("sqlscript"))
            return MakeOwnedDataSetScriptObject(std::make_unique<TSQLScript>());
        if (name == QLatin1String("query"))
            return MakeOwnedDataSetScriptObject(std::make_unique<TMyQuery>());
        if (name == QLatin1String("storedproc"))
            return MakeOwnedDataSetScriptObject(std::make_unique<TMyStoredProc>());
        return previous ? previous(glue, name) : nullptr;
    };
}
