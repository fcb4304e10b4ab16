/*
 * Lets the user type an SQL statement and opens its result as a bus file of its own. The text
 * starts from the window's last statement or, without one, from the selected node's data set. It
 * must begin with select and pass the connection's read-only check before it is written to a
 * temporary file, which is then opened like another file.
 */
#include "lumivane/mainwin/sql_command.h"

#include "lumivane/designer/prop_inputs.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/tool_buses.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/sql_driver.h"

#include <QTemporaryFile>

#include <memory>

namespace {

// The statement typed last, per window.
const char *const kSqlTextProperty = "lvSqlText";

} // namespace

QString DefaultSqlText(TDataNode *node)
{
    // A null node gives a null data set, both casts then fail, and the result is empty. A table
    // named orders gives select * from "orders".
    TDataSet *ds = node ? node->DataSet() : nullptr;
    if (auto *query = dynamic_cast<TQuery *>(ds)) return query->SQL().Text().trimmed();
    auto *table = dynamic_cast<TTable *>(ds);
    if (!table) return QString(); // kept in a file of its own
    return QStringLiteral("select * from \"%1\"").arg(table->TableName());
}

bool IsReadOnlySelect(TDataNode *node, const QString &sql)
{
    // Each missing link, from the node to the connection, makes the answer false, so a statement
    // that cannot be checked is refused.
    auto *ds = node ? dynamic_cast<TDBDataSet *>(node->DataSet()) : nullptr;
    TDatabase *database = ds ? ds->Database() : nullptr;
    TSqlConnection *connection = database ? database->Connection() : nullptr;
    return connection && connection->IsReadOnlyQuery(sql);
}

QString CreateQueryFile(const QString &sql, const QString &databaseName)
{
    QTemporaryFile file(GetUserTempFolder() + QStringLiteral("/SQL_XXXXXX.zqm"));
    // The file has to outlive this function, since the caller opens it by path afterwards.
    file.setAutoRemove(false);
    if (!file.open())
        throw Exception(QStringLiteral("\"%1\" cannot be written").arg(file.fileName()));
    // The real name is known once open() has filled in the XXXXXX part; the file is closed before
    // the bus saves to the same path.
    const QString path = file.fileName();
    file.close();
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->CreateRootFolder();
    bus->SetTitle(QStringLiteral("SQL"));
    TDataNode *node = bus->AddQueryNode(QStringLiteral("SQL"), sql, false, nullptr, databaseName);
    node->SetName(QStringLiteral("SQL"));
    bus->URL()->SetFullPath(path);
    if (!bus->URL()->Save()) throw Exception(bus->LastErrorText());
    return path;
}

void RunSqlCommand(TKestrom *window)
{
    TDataNode *node = window->BusActions()->SelectedNode();
    QString text = window->property(kSqlTextProperty).toString();
    if (text.isEmpty()) text = DefaultSqlText(node);
    if (!InputLines(QStringLiteral("SQL"), text)) return;
    // Stored before the checks, so a refused statement comes back for editing the next time.
    window->setProperty(kSqlTextProperty, text);
    const QString statement = text.trimmed();
    if (!statement.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) return;
    // Only a statement that reads: one statement, and one the database takes as reading only.
    if (!IsReadOnlySelect(node, statement)) {
        GetPrompter()->Error(
            {kMsgPassThrough, QStringLiteral("Only one statement that reads data can run here.")});
        return;
    }
    // The cast cannot fail here: IsReadOnlySelect returned true, which needs a node whose data set
    // is a TDBDataSet.
    auto *ds = dynamic_cast<TDBDataSet *>(node->DataSet());
    OpenFile(window, CreateQueryFile(statement, ds->DatabaseName()), QString(), false, true);
}
