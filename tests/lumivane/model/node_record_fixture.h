#pragma once
// A bus over a fresh database ("parts": id, name, qty with five rows) for the tests of record
// editing, filters, links and deletion: table, query and client table nodes, tasks that log
// their runs and answer what a test tells them, and the prompter double.

#include "scripted_task.h"
#include "model_db_fixture.h"

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "platform/db/fields.h"

#include <QStringList>
#include <QMap>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

/// A task that logs its runs ("name" or "name:mode" for a record action) into a shared log and
/// may answer a result or act.
class TRecordTask : public TScriptedTask {
    LV_CLASS(TRecordTask)

public:
    explicit TRecordTask(TComponent *owner) : TScriptedTask(owner) {}

    QStringList *Log = nullptr;

protected:
    void Ran() override
    {
        if (Log) Log->append(Mode() ? QStringLiteral("%1:%2").arg(Name()).arg(Mode()) : Name());
    }
};

inline void RegisterRecordTaskClass()
{
    static const bool done = [] {
        RegisterClasses({TRecordTask::StaticClassInfo()});
        return true;
    }();
    (void)done;
}

class NodeRecordTest : public ModelDbTest {
protected:
    void SetUp() override
    {
        ModelDbTest::SetUp();
        RegisterRecordTaskClass();
        m_prompts = TPrompterDouble::Install();
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *) { Codes.push_back(code); });
    }
    void TearDown() override
    {
        NodeCurrentFieldHook = nullptr;
        m_client.reset();
        m_bus.reset();
        TPrompterDouble::Uninstall();
        SetClosingFlag(false);
        ModelDbTest::TearDown();
    }

    TDatabus *Bus() { return m_bus.get(); }

    TDataNode *AddNode(const QString &name, const QString &dataSetClass,
                       TProtoNode *master = nullptr)
    {
        auto *node = new TDataNode(Bus());
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(master ? master : Bus()->RootFolder());
        node->CreateDataSetOfClass(dataSetClass);
        return node;
    }
    TDataNode *AddTable(const QString &name, const QString &table, TProtoNode *master = nullptr)
    {
        TDataNode *node = AddNode(name, QStringLiteral("TMyTable"), master);
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        t->SetIndexFieldNames(QStringLiteral("id"));
        return node;
    }
    TDataNode *AddQuery(const QString &name, const QString &sql)
    {
        TDataNode *node = AddNode(name, QStringLiteral("TMyQuery"));
        auto *q = static_cast<TMyQuery *>(node->DataSet());
        q->SetDatabaseName(QStringLiteral("TESTDB"));
        q->SetSQLText(sql);
        return node;
    }
    /// A client table node with the fields code (string), name (string) and qty (integer)
    /// and the given rows.
    TDataNode *AddClientTable(const QString &name, const std::vector<QVariantList> &rows,
                              TProtoNode *master = nullptr)
    {
        TDataNode *node = AddNode(name, QStringLiteral("TClientTable"), master);
        auto *t = static_cast<TClientTable *>(node->DataSet());
        t->FieldDefs().Add(QStringLiteral("code"), ftString, 20);
        t->FieldDefs().Add(QStringLiteral("name"), ftString, 40);
        t->FieldDefs().Add(QStringLiteral("qty"), ftInteger);
        t->CreateDataSet();
        for (const QVariantList &row : rows) t->AppendRecord(row);
        t->First();
        return node;
    }
    TRecordTask *AddTask(const QString &name)
    {
        auto *task = new TRecordTask(Bus());
        task->SetName(name);
        task->NewGUID();
        task->Log = &Log;
        return task;
    }
    /// A task set on the node's event.
    TRecordTask *SetTask(TDataNode *node, TDataNodeTaskEvent event, const QString &name)
    {
        TRecordTask *task = AddTask(name);
        node->SetDataTask(event, task);
        return task;
    }
    int CodeCount(int code) const { return int(std::count(Codes.begin(), Codes.end(), code)); }
    static QString Names(TDataNode *node)
    {
        return ColumnValues(*node->DataSet(), QStringLiteral("name")).join(QLatin1Char(','));
    }
    /// The names in the database, by id.
    QString StoredNames(const QString &table = QStringLiteral("parts"))
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT name FROM %1 ORDER BY id").arg(table));
        st->Execute();
        QStringList names;
        while (st->Fetch()) names << st->Value(0).toString();
        st->Close();
        return names.join(QLatin1Char(','));
    }

    QStringList Log;
    std::vector<int> Codes;
    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    TBusTestScope m_scope;
};
