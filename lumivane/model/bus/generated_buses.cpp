// The bus's node factories and the buses the program builds on the fly from a list of table
// files, SQL files and engine aliases, or around one SQL text.

#include "lumivane/model/bus/databus.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

/// Every field named in labels ("FieldName=Label") with a label takes it.
void ApplyLabels(TDataNode *node, const TStrings *labels)
{
    TDataSet *ds = node->DataSet();
    // A null list or a node without a data set is accepted and changes nothing. Fields the list
    // does not name keep their labels.
    if (!labels || !ds) return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *field = ds->Fields()[i];
        const QString label = labels->Values(field->FieldName());
        if (!label.isEmpty()) field->SetDisplayLabel(label);
    }
}

/// The node makes its fields (persistent, so that their settings are stored with the bus) and
/// their extensions.
void PrepareFields(TDataNode *node)
{
    // The order matters: the open data set knows its columns, the missing fields are made from
    // those, and the extensions are then made for the fields.
    node->Open();
    node->AddMissingFields();
    node->CreateMissingFieldExts();
}

QString FileTitle(const QString &path)
{
    // Backslashes are turned first because QFileInfo takes them as separators only on Windows.
    // C:\data\list.xml gives list.xml on every platform.
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

} // namespace

// ---- factories ------------------------------------------------------------------------------------

TProtoNode *TDatabus::AddNode(TClass nodeClass, const QString &label, TProtoNode *master)
{
    // The leading T of the class name is cut off for the component name, so TFolder gives a name
    // based on Folder.
    const QString base = nodeClass->ClassName.mid(1);
    TComponent *made = CreateComponentByClassName(nodeClass->ClassName,
                                                  MakeUniqueComponentName(this, base), this, true);
    auto *node = dynamic_cast<TProtoNode *>(made);
    // The class is checked only after the component exists, so a component of the wrong kind has
    // to be deleted before the exception leaves.
    if (!node) {
        delete made;
        throw Exception(QStringLiteral("%1 is not a node class").arg(nodeClass->ClassName));
    }
    // From here on an exception in any of the setup steps deletes the half-made node. On a normal
    // return the guard does nothing.
    TOnFailure drop([&] { delete node; });
    node->NewGUID();
    // A null master puts the node under the root folder, so the root folder should exist before
    // such a call.
    node->SetMasterNode(master ? master : m_rootFolder);
    node->SetDisplayLabel(label);
    return node;
}

TProtoNode *TDatabus::AddFolder(const QString &label, TProtoNode *master)
{
    TProtoNode *folder = AddNode(TFolder::StaticClassInfo(), label, master);
    StructureChanged();
    return folder;
}

TDataNode *TDatabus::AddDataNode(TProtoNode *master, const QString &dataSetClassName,
                                 const QString &tableName, const QString &databaseName,
                                 const QString &label)
{
    // This must be asked before the node is added, because afterwards the bus is no longer empty.
    // The first node of an empty bus is therefore added without a structure notice from here.
    const bool wasEmpty = IsEmpty();
    auto *node = static_cast<TDataNode *>(AddNode(TDataNode::StaticClassInfo(), label, master));
    // AddNode's own guard ended with its return, so the steps below need another one.
    TOnFailure drop([&] { delete node; });
    node->CreateDataSetOfClass(dataSetClassName);
    if (TDataSet *ds = node->DataSet()) {
        // The properties are set by name because the data set's class is known only as text here.
        // Empty texts are skipped and leave the data set's own values in place.
        if (!databaseName.isEmpty()) SetPropText(ds, QStringLiteral("DatabaseName"), databaseName);
        if (!tableName.isEmpty()) SetPropText(ds, QStringLiteral("TableName"), tableName);
    }
    if (!wasEmpty) StructureChanged();
    return node;
}

TDataNode *TDatabus::AddQueryNode(const QString &label, const QString &sql, bool prepare,
                                  TProtoNode *master, const QString &databaseName)
{
    // The class name passed here is what makes the cast on the next line valid; the two must be
    // changed together.
    TDataNode *node = AddDataNode(master, QStringLiteral("TMyQuery"), QString(), QString(), label);
    auto *query = static_cast<TMyQuery *>(node->DataSet());
    query->SetDatabaseName(databaseName);
    query->SetSQLText(sql);
    node->Permission()->SetDefaultRemove(this);
    // Preparing opens the node and so runs the query. Callers that fill in the SQL text or change
    // the query afterwards pass false.
    if (prepare) PrepareFields(node);
    return node;
}

TDataNode *TDatabus::AddClientTableNode(const QString &label, const QString &fileName,
                                        const QString &masterFieldName, bool prepare,
                                        TProtoNode *master)
{
    TDataNode *node =
        AddDataNode(master, QStringLiteral("TClientTable"), QString(), QString(), label);
    auto *masterData = master ? master->AsDataNode() : nullptr;
    // With a master data node and a field name the rows come from that nested field of the master,
    // and fileName is ignored. Otherwise the table reads the file, and with neither of them it
    // stays without a source.
    if (masterData && !masterFieldName.isEmpty()) {
        node->SetMasterSource(nullptr);
        node->SetMasterField(masterFieldName);
    } else if (!fileName.isEmpty()) {
        // The condensed path ($DocPath$, %NAME%) is the table's URL, which the node expands
        // through the bus location when the table opens; a file name is read as it stands.
        static_cast<TClientTable *>(node->DataSet())->SetURL(URL()->CondensePath(fileName));
    }
    node->Permission()->SetDefaultRemove(this);
    if (prepare) PrepareFields(node);
    return node;
}

bool TDatabus::AddFileNode(const QString &path, TProtoNode *master, bool notify,
                           const TStrings *labels, TDataNode *&node)
{
    // Cleared first, so a path that is neither an XML data file nor a table path leaves null
    // behind and the function returns false.
    node = nullptr;
    QString database;
    QString table;
    if (IsXmlDataFile(path, true)) {
        node = AddConfigTable(FileTitle(path), path, labels, master, QString());
        // Asked only after the new node is in place. Once the bus counts as a configuration bus,
        // the root folder is closed and then every data node of the bus, not just the new one,
        // gets Name as its index field.
        if (IsConfigBus()) {
            SetState(bsConfigBus, true);
            m_rootFolder->Close();
            for (TProtoNode *each : m_nodes)
                if (TDataNode *data = each->AsDataNode(); data && data->DataSet())
                    data->DataSet()->SetIndexFieldNames(QStringLiteral("Name"));
        }
    } else if (SplitTablePath(path, database, table)) {
        // The label is left empty here, while the XML branch uses the file name as its label.
        node = AddDataNode(master, QStringLiteral("TMyTable"), table, database, QString());
        node->Permission()->SetDefaultRemove(this);
    }
    if (notify && node) StructureChanged();
    return node != nullptr;
}

TComponent *TDatabus::NewDatabase()
{
    auto *database = new TMyDatabase(this);
    database->SetName(MakeUniqueComponentName(this, QStringLiteral("Db")));
    return database;
}

// ---- buses built from lists ---------------------------------------------------------------------

void TDatabus::BuildFromPath(const QString &listText, const TStrings *labels)
{
    // An empty list returns before the root folder is made and leaves the bus as it is.
    if (listText.isEmpty()) return;
    CreateRootFolder();
    // Line breaks, commas and semicolons all separate entries, so "a.sql; Reports" gives "a.sql"
    // and "Reports" once trimmed. A path that contains a comma or semicolon is split as well.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    TDataNode *last = nullptr;
    for (const QString &raw : listText.split(separators)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) continue;
        TDataNode *made = nullptr;
        // The first test that fits decides: SQL file, database file, data file or table path,
        // engine alias. An entry that fits none of them becomes a folder with the entry as its
        // label.
        if (IsSqlFile(entry, false)) {
            // The node is made unprepared because its SQL text is read from the file only
            // afterwards.
            made = AddQueryNode(FileTitle(entry), QString(), false, nullptr, QString());
            auto *query = static_cast<TMyQuery *>(made->DataSet());
            TStringList lines;
            lines.LoadFromFile(entry);
            query->SetSQLText(lines.Text());
            query->SetUniDirectional(true);
        } else if (IsSqliteDatabaseFile(entry)) {
            // A database file: a table node for each of its tables, the file naming the database.
            TStringList tables;
            Session()->GetTableNames(entry, QString(), true, false, &tables);
            for (int i = 0; i < tables.Count(); ++i) {
                made =
                    AddDataNode(nullptr, QStringLiteral("TMyTable"), tables[i], entry, QString());
                made->SetDisplayLabel(tables[i]);
                made->Permission()->SetDefaultRemove(this);
            }
        } else if (AddFileNode(entry, nullptr, false, labels, made)) {
        } else if (Session()->IsAlias(entry)) {
            TStringList tables;
            // An alias whose tables cannot be listed counts as having none. The entry then adds
            // nothing, and the rest of the list is still worked through.
            try {
                Session()->GetTableNames(entry, QString(), true, false, &tables);
            } catch (const std::exception &) {
                tables.Clear();
            }
            QStringList paths;
            // Each table is written as alias, backslash, table name and handed back to this
            // function: alias Stock with tables A and B gives "Stock\A;Stock\B". The nested call
            // prepares its own last node, and made stays null here.
            for (int i = 0; i < tables.Count(); ++i) paths << entry + QLatin1Char('\\') + tables[i];
            if (!paths.isEmpty()) BuildFromPath(paths.join(QLatin1Char(';')), labels);
        } else {
            AddFolder(entry, nullptr);
        }
        if (made) last = made;
    }
    // Only the last node this call made itself is opened and labelled at this point. Earlier query
    // and table nodes are not opened here, while XML tables were already prepared when they were
    // added.
    if (last) {
        PrepareFields(last);
        ApplyLabels(last, labels);
    }
    if (m_rootFolder && !m_rootFolder->HasChildNodes()) {
        TProtoNode *root = m_rootFolder;
        // The bus lets go of the folder before it is deleted, so it does not keep a pointer to a
        // freed node.
        SetRootFolder(nullptr);
        // Two nodes mean the root folder and a single entry below it, for which the form alone is
        // shown.
        delete root;
    } else if (m_rootFolder && m_nodes.size() == 2) {
        SetFormOnlyLayout(m_nodes[1]);
    }
}

QString WriteAdHocBus(const QString &path, const QString &listText, const TStrings *labels,
                      const QString &title)
{
    std::unique_ptr<TDatabus> bus(new TDatabus(nullptr));
    bus->SetName(RootBusName);
    bus->SetTitle(title);
    // Set on the bus's own style before saving, so that the setting goes into the written file.
    bus->Style()->SetSaveOnExit(false);
    bus->BuildFromPath(listText, labels);
    // Save takes its target from the URL, so the path has to be set before it. The bus itself is
    // gone when the function returns, and only the file remains.
    bus->URL()->SetFullPath(path);
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The bus could not be saved to \"%1\"").arg(path));
    return path;
}

QString WriteSqlBus(const QString &path, const QString &label, const QString &sql,
                    const QString &databaseName)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    // The application object is handed over for the temporary file, not the bus, because the bus
    // is destroyed on return while the caller goes on using the path.
    const QString target =
        path.isEmpty() ? GetInterim().NewTempBusFile(QCoreApplication::instance(), QString())
                       : path;
    // The query is not prepared, so writing the bus does not run the SQL. An empty label becomes
    // "SQL".
    TDataNode *node = bus->AddQueryNode(label.isEmpty() ? QStringLiteral("SQL") : label, sql, false,
                                        nullptr, databaseName);
    static_cast<TMyQuery *>(node->DataSet())->SetUniDirectional(true);
    bus->SetFormOnlyLayout(node);
    bus->URL()->SetFullPath(target);
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The bus could not be saved to \"%1\"").arg(target));
    return target;
}
