#pragma once
// The script members of data sets and fields bound to the class library's TDataSet and
// TField: client data sets, tables, queries and stored procedures.

#include "lumivane/script/script_object.h"

#include <memory>

class TDataSet;
class TField;
class TParams;

/// The script object of a data set (made through ScriptObjectOf, which keeps it alive as long
/// as the data set).
std::unique_ptr<TScriptObject> MakeDataSetScriptObject(TDataSet *dataSet);
/// A script object that owns its data set and frees it with itself.
std::unique_ptr<TScriptObject> MakeOwnedDataSetScriptObject(std::unique_ptr<TDataSet> dataSet);
/// The script object of a field.
std::unique_ptr<TScriptObject> MakeFieldScriptObject(TField *field);
/// The script object of a query's or stored procedure's parameter list.
std::unique_ptr<TScriptObject> MakeEngineParamsScriptObject(TParams *params);
