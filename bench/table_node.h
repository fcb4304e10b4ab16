#pragma once
// A data node of a bus over one table of a database alias or file, opened in key order: the
// node the benchmarks read through as the program does.

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"

#include <QString>

/// Makes a node named `name` under the bus's root over `table` of `database`, ordered by
/// `indexFields`, and opens it.
inline TDataNode *OpenTableNode(TDatabus *bus, const QString &name, const QString &database,
                                const QString &table, const QString &indexFields)
{
    auto *node = new TDataNode(bus);
    node->SetName(name);
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    auto *set = static_cast<TMyTable *>(node->DataSet());
    set->SetDatabaseName(database);
    set->SetTableName(table);
    set->SetIndexFieldNames(indexFields);
    node->Open();
    return node;
}
