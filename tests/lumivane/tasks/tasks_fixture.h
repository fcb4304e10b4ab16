#pragma once
// A bus over a fresh SQLite database per test: the alias "TESTDB" holds a table "parts" (id,
// name, qty) with five rows; the bus has a data node "Parts" over it. Tasks are the program's
// own task classes, running their scripts in the script language; messages go to the message
// service's test double, and a bus client records the titles of the tasks as they start.

#include "tests/lumivane/model/model_engine.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/tasks.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"

#include <QStringList>
#include <memory>

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        RegisterTaskClasses();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        EngineConfig().AddAlias(QStringLiteral("TESTDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
        CreateParts(*m_db->Connect(), kSqliteCase);
        m_wasInteractive = IsInteractive;
        IsInteractive = false;
        Prompts = TPrompterDouble::Install();
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *subject) {
                if (code == bcTaskStarted)
                    if (auto *task = dynamic_cast<TProTask *>(subject)) Started << task->GetTitle();
            });
    }
    void TearDown() override
    {
        m_client.reset();
        m_bus.reset();
        TaskViewHooks() = TTaskViewHooks{};
        TPrompterDouble::Uninstall();
        IsInteractive = m_wasInteractive;
        ShutdownEngine();
    }

    TDatabus *Bus() { return m_bus.get(); }
    /// The node "Parts" over the table, ordered by id (made on first use, not opened).
    TDataNode *Parts()
    {
        if (m_parts) return m_parts;
        m_parts = new TDataNode(Bus());
        m_parts->SetName(QStringLiteral("Parts"));
        m_parts->NewGUID();
        m_parts->SetMasterNode(Bus()->RootFolder());
        m_parts->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *table = static_cast<TMyTable *>(m_parts->DataSet());
        table->SetDatabaseName(QStringLiteral("TESTDB"));
        table->SetTableName(QStringLiteral("parts"));
        table->SetIndexFieldNames(QStringLiteral("id"));
        return m_parts;
    }
    /// A script task of the bus with that name (also its title) and script text.
    template <class T = TTask>
    T *AddTask(const QString &name, const QString &script = QString())
    {
        auto *task = new T(Bus());
        task->SetName(name);
        task->NewGUID();
        if (!script.isEmpty()) task->Script()->SetText(script);
        return task;
    }
    /// One value read on a connection of its own.
    QVariant ReadOne(const QString &sql)
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(sql);
        st->Execute();
        QVariant v = st->Fetch() ? st->Value(0) : QVariant();
        st->Close();
        return v;
    }

    TPrompterDouble *Prompts = nullptr;
    QStringList Started;

private:
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    TDataNode *m_parts = nullptr;
    bool m_wasInteractive = false;
};
