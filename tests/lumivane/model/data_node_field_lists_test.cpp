// What a data node lists of itself: its fields by kind, its tasks, the nodes it refers to, and
// the look-up copy its look-up editors read.

#include "node_record_fixture.h"

#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/rights.h"
#include "platform/rtl/strings.h"

namespace {

/// Notes when the component it watches is freed.
class TFreeWatch : public TComponent {
public:
    explicit TFreeWatch(TComponent *watched) : TComponent(nullptr), m_watched(watched)
    {
        if (watched) watched->FreeNotification(this);
    }
    ~TFreeWatch() override
    {
        if (m_watched) m_watched->RemoveFreeNotification(this);
    }
    bool Freed = false;

protected:
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == m_watched) {
            Freed = true;
            m_watched = nullptr;
        }
    }

private:
    TComponent *m_watched;
};

class NodeFieldListsTest : public NodeRecordTest {
protected:
    static QStringList Names(const QList<TField *> &fields)
    {
        QStringList names;
        for (const TField *field : fields) names << field->FieldName();
        return names;
    }
};

// The fields by kind: the View right decides (unless in design mode), then the types, the
// editable, writable and visible filters.
TEST_P(NodeFieldListsTest, FieldsOfKinds)
{
    TDataNode *stock = AddClientTable(QStringLiteral("Stock"), {{"A1", "bolt", 10}});
    stock->Open();
    ASSERT_TRUE(stock->IsOpen());
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, false, false, false)),
              (QStringList{"code", "name", "qty"}));
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({ftInteger}, false, false, false)), QStringList{"qty"});
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({ftString, ftMemo}, false, false, false)),
              (QStringList{"code", "name"}));

    stock->DataSet()->FieldByName(QStringLiteral("code"))->SetVisible(false);
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, true, false, false)), (QStringList{"name", "qty"}));
    TFieldExt *qty = stock->FindFieldExtByName(QStringLiteral("qty"));
    qty->Permission()->Edit()->Deny();
    qty->Permission()->Insert()->Deny();
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, false, false, true)),
              (QStringList{"code", "name"}));
    stock->DataSet()->FieldByName(QStringLiteral("name"))->SetReadOnly(true);
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, false, true, false)), QStringList{"code"});

    TFieldExt *name = stock->FindFieldExtByName(QStringLiteral("name"));
    name->Permission()->View()->Deny();
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, false, false, false)),
              (QStringList{"code", "qty"}));
    Bus()->SetState(bsDesign, true);
    EXPECT_EQ(Names(stock->GetFieldsOfKinds({}, false, false, false)),
              (QStringList{"code", "name", "qty"}))
        << "a designer sees every field";
    Bus()->SetState(bsDesign, false);

    // The text: names padded to the longest plus one, a tab, the type; strings with their size.
    TStringList text;
    stock->GetFieldListText(text);
    ASSERT_EQ(text.Count(), 2);
    EXPECT_EQ(text.Strings(0), QStringLiteral("code \tString(20)"));
    EXPECT_EQ(text.Strings(1), QStringLiteral("qty  \tInteger"));
}

// Tasks of the node's events, its style and its fields, each once; referenced nodes follow the
// look-ups (a cycle ends); data nodes list themselves first, once.
TEST_P(NodeFieldListsTest, TasksAndReferencedNodes)
{
    TDataNode *stock = AddClientTable(QStringLiteral("Stock"), {{"A1", "bolt", 10}});
    TDataNode *detail = AddClientTable(QStringLiteral("Detail"), {}, stock);
    TDataNode *books = AddClientTable(QStringLiteral("Books"), {{"B", "book", 1}});
    TDataNode *shelves = AddClientTable(QStringLiteral("Shelves"), {{"S", "shelf", 2}});
    for (TDataNode *node : {stock, detail, books, shelves}) node->Open();

    TRecordTask *edit = SetTask(stock, dteOnEdit, QStringLiteral("Edit"));
    stock->SetTaskEvent(nteOnDoIt, edit); // the same task twice
    TRecordTask *fill = AddTask(QStringLiteral("Fill"));
    stock->FindFieldExtByName(QStringLiteral("name"))->SetTask(fteOnFill, fill);
    AddTask(QStringLiteral("Unrelated"));
    QList<TProTask *> tasks;
    stock->GetTasks(tasks);
    EXPECT_EQ(tasks.count(edit), 1);
    EXPECT_EQ(tasks.count(fill), 1);
    EXPECT_EQ(tasks.size(), 2);

    // stock looks up in books, books in shelves, shelves back in stock.
    const auto lookUp = [](TDataNode *from, TDataNode *into) {
        auto *ext = static_cast<TPlainExt *>(from->FindFieldExtByName(QStringLiteral("code")));
        ext->Editor()->SetLookupNode(into);
        ext->Editor()->SetLookupField(QStringLiteral("code"));
    };
    lookUp(stock, books);
    lookUp(books, shelves);
    lookUp(shelves, stock);
    QList<TProtoNode *> nodes;
    stock->GetReferencedNodes(nodes);
    EXPECT_EQ(nodes, (QList<TProtoNode *>{stock, detail, books, shelves}));

    QList<TDataNode *> data;
    stock->GetDataNodes(data);
    stock->GetDataNodes(data);
    EXPECT_EQ(data, (QList<TDataNode *>{stock, detail}));
    data.clear();
    Bus()->RootFolder()->GetDataNodes(data);
    EXPECT_EQ(data, (QList<TDataNode *>{stock, detail, books, shelves}));
}

// Look-ups read a second cursor over the node's rows, so the node's own row stays where the
// user left it; a hidden node or a field that fills itself reads the node's own data set.
TEST_P(NodeFieldListsTest, LookupCopyKeepsTheNodesCursor)
{
    TDataNode *books =
        AddClientTable(QStringLiteral("Books"), {{"B1", "one", 1}, {"B2", "two", 2}});
    TDataNode *stock = AddClientTable(QStringLiteral("Stock"), {{"A1", "bolt", 10}});
    books->Open();
    stock->Open();
    auto *code = static_cast<TPlainExt *>(stock->FindFieldExtByName(QStringLiteral("code")));
    code->Editor()->SetLookupNode(books);
    code->Editor()->SetLookupField(QStringLiteral("code"));
    books->DataSet()->Last();

    TDataSet *lookup = stock->OpenLookupDataSet(code);
    ASSERT_NE(lookup, nullptr);
    EXPECT_NE(lookup, books->DataSet());
    EXPECT_TRUE(lookup->Active());
    EXPECT_EQ(lookup->RecordCount(), 2);
    lookup->First();
    EXPECT_EQ(lookup->FieldByName(QStringLiteral("code"))->AsString(), QStringLiteral("B1"));
    EXPECT_EQ(books->DataSet()->FieldByName(QStringLiteral("code"))->AsString(),
              QStringLiteral("B2"))
        << "the node's own row stays";
    EXPECT_EQ(books->GetLookupDataSet(code), lookup) << "made once";

    // A hidden node is read directly; its own data set is never freed as a copy.
    const int owned = books->ComponentCount();
    books->FreeLookupCopy();
    EXPECT_EQ(books->ComponentCount(), owned - 1) << "the copy is freed";
    books->SetVisible(false);
    EXPECT_EQ(stock->OpenLookupDataSet(code), books->DataSet());
    books->FreeLookupCopy();
    ASSERT_NE(books->DataSet(), nullptr);
    EXPECT_TRUE(books->DataSet()->Active());
    books->SetVisible(true);
    code->SetTask(fteOnFill, AddTask(QStringLiteral("Fill")));
    EXPECT_EQ(books->GetLookupDataSet(code), books->DataSet());
    books->FreeLookupCopy();

    // Without a look-up node the node's own rows are looked up; changing the look-up settings
    // or closing the node drops the copy.
    auto *own = static_cast<TPlainExt *>(books->FindFieldExtByName(QStringLiteral("code")));
    const int before = books->ComponentCount();
    TDataSet *copy = books->OpenLookupDataSet(own);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, books->DataSet());
    EXPECT_EQ(books->ComponentCount(), before + 1);
    own->PrepareLookup();
    EXPECT_EQ(books->ComponentCount(), before);
    TFreeWatch watch(books->OpenLookupDataSet(own));
    books->Close();
    EXPECT_TRUE(watch.Freed) << "closing drops the copy";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, NodeFieldListsTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
