// The class, object, format and SQL monitor nodes over their in-memory tables, and the handle
// table their rows refer to objects by.

#include "node_record_fixture.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/data/sql_tracer.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/rtl/exceptions.h"

namespace {

class ObjectNodesTest : public NodeRecordTest {
protected:
    void TearDown() override
    {
        FreeDictionary();
        NodeRecordTest::TearDown();
    }
    template <typename Node>
    Node *AddObjectNode(const QString &name, TProtoNode *master = nullptr)
    {
        auto *node = new Node(Bus());
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(master ? master : Bus()->RootFolder());
        return node;
    }
    /// A client table node whose fields are persistent and labelled.
    TDataNode *Stock()
    {
        TDataNode *node = AddClientTable(QStringLiteral("Stock"), {{"A1", "bolt", 10}});
        EXPECT_TRUE(node->MakeFieldsPersistent());
        const char *labels[][2] = {{"code", "Code"}, {"name", "Name"}, {"qty", "Quantity"}};
        for (const auto &[field, label] : labels)
            node->DataSet()
                ->FieldByName(QLatin1String(field))
                ->SetDisplayLabel(QLatin1String(label));
        return node;
    }
    static QStringList Column(TDataNode *node, const char *field)
    {
        return ColumnValues(*node->DataSet(), QLatin1String(field));
    }
};

// The monitor keeps at most one record more than the tracer's buffer limit: beyond it the
// oldest statement goes first.
TEST_P(ObjectNodesTest, SqlMonitorKeepsTheBufferLimit)
{
    TSQLMonitorNode *monitor = MakeSQLMonitorBus(Bus());
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(Bus()->IsSQLMonitorBus());
    Bus()->SetModified();
    EXPECT_FALSE(Bus()->URL()->CanSave()) << "the monitor's bus is never saved";
    EXPECT_FALSE(monitor->IsOpen());
    // A plain log under the grid: no pictures, the statement fills the record page, the split
    // lies across, and the fields are kept with the node.
    EXPECT_FALSE(monitor->Style()->DetailGrid()->ShowPicture());
    EXPECT_FALSE(monitor->Style()->Roster()->ShowPicture());
    EXPECT_EQ(Bus()->Style()->MainPanel()->PageMaster(), 7);
    EXPECT_EQ(Bus()->Style()->MainPanel()->PageDetail(), 2);
    EXPECT_EQ(Bus()->Style()->MainPanel()->SplitOrient(), orHorizontal);
    ASSERT_EQ(monitor->FieldExts().size(), 4);
    EXPECT_TRUE(monitor->FieldExts().last()->GetStyle()->Window()->FitPage());
    EXPECT_TRUE(monitor->FieldExts().last()->GetStyle()->EWindow()->FitPage());
    EXPECT_FALSE(monitor->FieldExts().first()->GetStyle()->Window()->FitPage());
    EXPECT_EQ(monitor->DataSet()->Fields().Count(), 4) << "persistent fields";
    TSQLTracer *tracer = monitor->Tracer();
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->BufferLimit(), 1024);
    monitor->Open();
    ASSERT_TRUE(monitor->IsOpen());
    EXPECT_TRUE(tracer->IsActive()) << "the tracer starts with the monitor's table";

    for (int i = 1; i <= 1030; ++i)
        monitor->AddStatement(i, QStringLiteral("SQL"), QStringLiteral("SELECT %1").arg(i));
    TDataSet *ds = monitor->DataSet();
    EXPECT_EQ(ds->RecordCount(), 1025);
    ds->First();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("RefID"))->AsInteger(), 6);
    ds->Last();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Statement"))->AsString(),
              QStringLiteral("SELECT 1030"));
    EXPECT_FALSE(monitor->IsMonitorUpdating());

    tracer->SetBufferLimit(2);
    monitor->AddStatement(2000, QStringLiteral("SQL"), QStringLiteral("x"));
    EXPECT_EQ(ds->RecordCount(), 1025) << "one at a time, oldest first";

    // The tracer's marks reach the node; its clear request empties it.
    tracer->Mark();
    ds->Last();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Event"))->AsString(), QStringLiteral("***Mark_1***"));
    tracer->Clear();
    EXPECT_EQ(ds->RecordCount(), 0);

    // Controls stay disabled while an update runs.
    monitor->BeginMonitorUpdate();
    monitor->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    monitor->EndMonitorUpdate();
    monitor->EndMonitorUpdate();
    EXPECT_FALSE(monitor->IsMonitorUpdating());
    monitor->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());

    monitor->Close();
    EXPECT_FALSE(tracer->IsActive());
    monitor->AddStatement(1, QStringLiteral("SQL"), QStringLiteral("closed")); // swallowed
    EXPECT_FALSE(monitor->AnyFieldAcceptsDefault());
}

// A format of text and fields becomes rows of a separator and a field label and back.
TEST_P(ObjectNodesTest, FormatNodeRoundTrip)
{
    TDataNode *stock = Stock();
    struct Case {
        const char *format;
        QStringList separators, labels;
    } cases[] = {
        {"(+qty+) +name", {"(", ") "}, {"Quantity", "Name"}},
        {"name+ / +qty", {"", " / "}, {"Name", "Quantity"}},
        {"code+name+ !", {"", "", " !"}, {"Code", "Name", ""}},
    };
    auto *format = AddObjectNode<TFormatNode>(QStringLiteral("Format"));
    EXPECT_FALSE(format->Permission()->Drop()->IsGranted());
    for (const Case &c : cases) {
        format->Close();
        format->SetEditedFormat(stock, QLatin1String(c.format));
        format->Open();
        ASSERT_TRUE(format->IsOpen()) << c.format;
        EXPECT_EQ(Column(format, "Separator"), c.separators) << c.format;
        EXPECT_EQ(Column(format, "FieldName"), c.labels) << c.format;
        format->Apply();
        EXPECT_EQ(format->FormatText(), QLatin1String(c.format));
    }
    // The field labels to choose from: an empty line, then the edited node's labels.
    auto *ext = dynamic_cast<TPlainExt *>(format->FindFieldExtByName(QStringLiteral("FieldName")));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->Editor()->Strings()->Count(), 4);
    EXPECT_FALSE(ext->Editor()->ManualInput());

    // Rows edited by the user: labels in any case, and a row without a known field.
    TDataSet *ds = format->DataSet();
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("QUANTITY"));
    ds->Post();
    format->Apply();
    EXPECT_EQ(format->FormatText(), QStringLiteral("qty+name+ !"));

    EXPECT_EQ(TFormatNode::ShowSeparator(QStringLiteral("  ")), QString(2, QChar(3)));
    EXPECT_EQ(TFormatNode::ShowSeparator(QStringLiteral(" a ")), QStringLiteral(" a "));
    ds->Last();
    ds->Edit();
    ds->FieldByName(QStringLiteral("Separator"))->SetAsString(QStringLiteral("   "));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Separator"))->DisplayText(), QString(3, QChar(3)));
    EXPECT_TRUE(format->IsCurrentRowOnly());
    EXPECT_FALSE(format->CanSort());
    EXPECT_FALSE(format->CanEdit());
}

// Classes are grouped by their translated list name.
TEST_P(ObjectNodesTest, ClassNodeGroups)
{
    RegisterClasses({TProTask::StaticClassInfo(), TDataNode::StaticClassInfo()});
    auto *classes = AddObjectNode<TClassNode>(QStringLiteral("Classes"));
    EXPECT_FALSE(classes->Data()->Permission()->Edit()->IsGranted());
    EXPECT_FALSE(classes->Data()->Permission()->Insert()->IsGranted());
    classes->ClassNames() = QStringList{"TProTask", "TDataNode"};
    classes->Open();
    ASSERT_TRUE(classes->IsOpen());
    EXPECT_EQ(Column(classes, "GroupName"), (QStringList{"DataNodeList", "ProTaskList"}));
    classes->DataSet()->Last();
    EXPECT_EQ(classes->GetSelectedClass(), TProTask::StaticClassInfo());

    GetDictionary()->Add(QStringLiteral("ProTaskList"), QStringLiteral("Tasks"));
    classes->Fill();
    EXPECT_EQ(Column(classes, "GroupName"), (QStringList{"DataNodeList", "Tasks"}));
    EXPECT_EQ(classes->Classes().size(), 2);

    TDataNode *stock = Stock();
    EXPECT_EQ(classes->FindListedClass(stock), TDataNode::StaticClassInfo());
    EXPECT_EQ(classes->FindListedClass(stock->DataSet()), nullptr);

    // An unknown class name ends the fill with the class-not-found error.
    classes->ClassNames() << QStringLiteral("TNoSuchClass");
    EXPECT_THROW(classes->Fill(), Exception);
    EXPECT_TRUE(classes->IsOpen());
}

// The objects of an owner are listed by handle: a freed or forged handle finds nothing.
TEST_P(ObjectNodesTest, ObjectNodeListsByHandle)
{
    TDataNode *stock = Stock();
    auto *objects = AddObjectNode<TObjectNode>(QStringLiteral("Objects"));
    EXPECT_FALSE(objects->Permission()->Drop()->IsGranted());
    EXPECT_FALSE(objects->Data()->Permission()->MassEdit()->IsGranted());
    objects->SetListedOwner(stock);
    objects->Open();
    ASSERT_TRUE(objects->IsOpen());
    EXPECT_EQ(Column(objects, "Title"), (QStringList{"Code", "Name", "Quantity"}));
    for (TFieldExt *ext : objects->FieldExts())
        EXPECT_FALSE(ext->Permission()->Edit()->IsGranted()) << ext->Name().toStdString();
    EXPECT_FALSE(objects->CanEdit());

    TDataSet *ds = objects->DataSet();
    ds->First();
    ds->Next();
    TFieldExt *nameExt = stock->FindFieldExtByName(QStringLiteral("name"));
    EXPECT_EQ(objects->GetListedObject(), nameExt) << "a field stands for its extension";
    const int handle = ds->FieldByName(QStringLiteral("Object"))->AsInteger();
    EXPECT_EQ(ObjectHandles().ComponentOf(handle), stock->DataSet()->FieldByName("name"));
    EXPECT_EQ(ObjectHandles().ComponentOf(handle + 100000), nullptr);
    EXPECT_EQ(ObjectHandles().ComponentOf(handle, TDataNode::StaticClassInfo()), nullptr);

    // Deleting the row's record removes the field with its extension.
    objects->ForgetRecord(QString());
    EXPECT_EQ(stock->DataSet()->FindField(QStringLiteral("name")), nullptr);
    EXPECT_EQ(ObjectHandles().ComponentOf(handle), nullptr) << "the freed field's handle is gone";
    EXPECT_EQ(objects->GetListedObject(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ObjectNodesTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
