// Record deletion of data nodes over real databases: the steps of a delete, marked rows, the
// unlink mode, cascades and their rights, failures that stop a multi-row delete, and the action
// tests; links between master and detail nodes and cached updates of client tables.

#include "node_record_fixture.h"

#include "lumivane/model/data/error_qualifier.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/exceptions.h"

namespace {

// The bus reports its actions to the work flow that brought it, for the actions that flow asks
// to hear of. The mail layer's work flow is not part of the model, so a task of its class name
// asking for every action stands in here.
class TWorkFlow : public TRecordTask {
    LV_CLASS(TWorkFlow)

public:
    explicit TWorkFlow(TComponent *owner) : TRecordTask(owner) {}
    TWorkFlowEvents Acknowledges() const { return m_acknowledges; }
    void SetAcknowledges(TWorkFlowEvents value) { m_acknowledges = value; }

private:
    // The tests compare the whole list of reported events, so a narrower set here could hide an
    // event that should not have come.
    TWorkFlowEvents m_acknowledges = TWorkFlowEvents::FromBits(0xFF);
};

LV_PUBLISHED(TWorkFlow, TRecordTask)
{
    // Publishing makes the set readable by property name, without knowledge of this C++ class.
    c.Prop("Acknowledges", &Self::Acknowledges, &Self::SetAcknowledges);
}

// Adds a detail table to the fixture's parts. Items 1 and 2 belong to part 1 and item 3 to part 2,
// while parts 3, 4 and 5 have none. The database therefore refuses to delete parts 1 and 2 as long
// as their items stand, and the tests pick their part numbers by that.
class NodeDeleteTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: the foreign key below needs the parts table to exist
        // already.
        NodeRecordTest::SetUp();
        const DriverCase &c = GetParam();
        // The column types come from the driver case, since the same tests run over different
        // databases. %1 is used twice, so both key columns get the same type.
        Exec(QStringLiteral("CREATE TABLE items (id %1 NOT NULL PRIMARY KEY, part_id %1 "
                            "REFERENCES parts(id), label %2)")
                 .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (1, 1, 'a')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (2, 1, 'b')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (3, 2, 'c')"));
    }

    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void. A
    // failed open is recorded and the test goes on.
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    /// The items of the current part, as a detail node below it.
    TDataNode *OpenItems(TDataNode *parts)
    {
        TDataNode *items = AddTable(QStringLiteral("Items"), QStringLiteral("items"), parts);
        // The index field is the detail side of the link and the master field its other side:
        // part_id is matched with id. Both are set before Open, so the first rows read are already
        // those of the current part.
        items->DataSet()->SetIndexFieldNames(QStringLiteral("part_id"));
        items->SetMasterSource(parts);
        items->SetMasterFields(QStringLiteral("id"));
        items->Open();
        EXPECT_TRUE(items->IsOpen());
        return items;
    }
    // A failed ASSERT leaves this helper, not the calling test, which would then go on at the row
    // it was on before.
    void GoTo(TDataNode *node, int id) { ASSERT_TRUE(node->DataSet()->Locate("id", id)); }
    // Asks the database and not the node, so it proves what was stored. A null comes out as
    // nothing between the colons: an item without part and label reads "1::".
    QString StoredItems()
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT id, part_id, label FROM items ORDER BY id"));
        st->Execute();
        QStringList rows;
        while (st->Fetch())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(st->Value(0).toString(), st->Value(1).toString(),
                             st->Value(2).toString());
        st->Close();
        return rows.join(QLatin1Char(','));
    }
    /// Exactly these rows of the node are marked.
    void Mark(TDataNode *node, const QList<int> &ids)
    {
        // Old marks are dropped first, so calls do not add up. Marking moves the cursor, which
        // ends on the last id given; a test that needs another current row must call GoTo
        // afterwards.
        node->UnselectAllRows();
        for (int id : ids) {
            GoTo(node, id);
            node->MarkCurrent(true);
        }
        ASSERT_EQ(node->SelectedCount(), ids.size());
    }
};

TEST_P(NodeDeleteTest, DeletingTheCurrentRecordRunsItsStepsInOrder)
{
    TDataNode *parts = OpenParts();
    SetTask(parts, dteBeforeDelete, QStringLiteral("BeforeDelete"));
    SetTask(parts, dteAfterDelete, QStringLiteral("AfterDelete"));
    std::vector<TWorkFlowEvent> flows;
    // The bus is passed as the owner of the task, so the test does not delete it itself.
    Bus()->SetTaskEvent(bteOnExchange, new TWorkFlow(Bus()));
    Bus()->OnWorkFlow = [&](const TProtoNode *, TWorkFlowEvent e) { flows.push_back(e); };
    // The host's answer is captured by reference: the first delete is declined, the second
    // allowed, with the same handler.
    bool allow = false;
    int asked = 0;
    Bus()->OnDeleteQuery = [&](TDataNode *node, bool &proceed) {
        EXPECT_EQ(node, parts);
        ++asked;
        proceed = allow;
    };
    GoTo(parts, 3);
    parts->DeleteRecords(false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
    // The host is asked before the tasks run, so a declined delete leaves no trace of
    // BeforeDelete.
    EXPECT_TRUE(Log.isEmpty());

    allow = true;
    // Cleared so that the codes searched below belong to the second delete alone.
    Codes.clear();
    Log.clear();
    parts->DeleteRecords(false);
    EXPECT_EQ(Log, (QStringList{"BeforeDelete", "AfterDelete"}));
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,cog,gear"));
    const auto before = std::find(Codes.begin(), Codes.end(), int(bcBeforeDelete));
    const auto after = std::find(Codes.begin(), Codes.end(), int(bcAfterDelete));
    // Both codes must be found before their order is compared: a missing bcAfterDelete would be
    // end(), which lies behind everything and would pass the comparison.
    ASSERT_NE(before, Codes.end());
    ASSERT_NE(after, Codes.end());
    EXPECT_LT(before, after);
    EXPECT_EQ(flows, std::vector<TWorkFlowEvent>{wfeDelete});
    EXPECT_FALSE(Bus()->IsBusy());

    // Tasks that forbid deleting keep the record (50019).
    SetTask(parts, dteOnCanDeleteRec, QStringLiteral("CanDelete"))->Answer = Variant(false);
    // Unlike the host's no, which returns quietly, a task that answers False ends in a prompt and
    // EAbort. The busy state has to be released on that way out as well.
    GoTo(parts, 4);
    EXPECT_THROW(parts->DeleteRecords(true), EAbort);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50019});
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,cog,gear"));
    EXPECT_FALSE(Bus()->IsBusy());
}

TEST_P(NodeDeleteTest, MarkedRowsAreDeletedInsteadOfTheCurrentOne)
{
    TDataNode *parts = OpenParts();
    std::vector<TWorkFlowEvent> flows;
    Bus()->SetTaskEvent(bteOnExchange, new TWorkFlow(Bus()));
    Bus()->OnWorkFlow = [&](const TProtoNode *, TWorkFlowEvent e) { flows.push_back(e); };
    Mark(parts, {4, 5});
    // The cursor is moved to a row without a mark. Part 3 must survive, which shows that marks
    // take the place of the current record and are not added to it.
    GoTo(parts, 3);
    EXPECT_TRUE(parts->HasMarkedRows());
    parts->DeleteRecords(true);
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle"));
    EXPECT_FALSE(Bus()->HasPendingNode());
    // One workflow event for the whole delete, none per row.
    EXPECT_EQ(flows, std::vector<TWorkFlowEvent>{wfeMultiDel});

    // With an OnDelete task the task deletes.
    TRecordTask *onDelete = SetTask(parts, dteOnDelete, QStringLiteral("OnDelete"));
    // The task stands in for the whole delete. It merely logs, so parts 1 and 2 stay, and the
    // database is not asked to delete part 1 with its items.
    Mark(parts, {1, 2});
    parts->DeleteRecords(true);
    // The number after the colon is the mode the task was run with, here 1.
    EXPECT_EQ(Log, QStringList{"OnDelete:1"});
    EXPECT_EQ(onDelete->Mode(), 1);
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle"));
}

TEST_P(NodeDeleteTest, AFailedRowReportsAndStopsAMultiRowDelete)
{
    TDataNode *parts = OpenParts();
    // Part 1 has items: the database refuses it, and part 3 after it stays too.
    Mark(parts, {1, 3});
    EXPECT_THROW(parts->DeleteRecords(true), EAbort);
    // One prompt for two marked rows: the delete ends at part 1. Part 3 has no items and could
    // have gone, so its survival shows the stop.
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50014});
    EXPECT_FALSE(m_prompts->Records[0].Detail.isEmpty());
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
    EXPECT_FALSE(Bus()->HasPendingNode());
    EXPECT_FALSE(Bus()->IsBusy());
}

TEST_P(NodeDeleteTest, ARecordChangedUnderTheDeleteIsReportedNotTakenForDeleted)
{
    TDataNode *parts = OpenParts();
    SetTask(parts, dteAfterDelete, QStringLiteral("AfterDelete"));
    // The error is thrown from the task, which needs no second user and gives each driver the same
    // failure. An error raised there must be handled like one from the delete itself.
    SetTask(parts, dteBeforeDelete, QStringLiteral("BeforeDelete"))->Action = [] {
        throw EDBEngineError(13058, QStringLiteral("The record was changed by another user"));
    };
    GoTo(parts, 4);
    EXPECT_THROW(parts->DeleteRecords(true), EAbort);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50048});
    // The failure comes after BeforeDelete was logged, and AfterDelete must not follow, since
    // nothing was deleted.
    EXPECT_EQ(Log, QStringList{"BeforeDelete"});
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
}

TEST_P(NodeDeleteTest, ConfiguredErrorTextsNameTheDeleteError)
{
    // Firebird raises named exceptions that must be created first, SQLite raises a text right in
    // the trigger. The texts are the same, so one set of qualifier lists serves both. Parts 4 and
    // 5 have no items, so the foreign key cannot get in first with an error of its own.
    if (IsFirebird()) {
        Exec(QStringLiteral("CREATE EXCEPTION kept_part 'part kept by rule'"));
        Exec(QStringLiteral("CREATE EXCEPTION has_lines 'part still has lines'"));
        Exec(QStringLiteral("CREATE TRIGGER parts_rules FOR parts BEFORE DELETE AS BEGIN "
                            "IF (OLD.id = 4) THEN EXCEPTION kept_part; "
                            "IF (OLD.id = 5) THEN EXCEPTION has_lines; END"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER parts_kept BEFORE DELETE ON parts WHEN OLD.id = 4 "
                            "BEGIN SELECT RAISE(ABORT, 'part kept by rule'); END"));
        Exec(QStringLiteral("CREATE TRIGGER parts_lines BEFORE DELETE ON parts WHEN OLD.id = 5 "
                            "BEGIN SELECT RAISE(ABORT, 'part still has lines'); END"));
    }
    TErrorQualifier *qualifier = GetErrorQualifier();
    // An entry is a piece of the database's message: "kept by rule" is found within "part kept by
    // rule".
    qualifier->SetList(elExceptions, {QStringLiteral("kept by rule")});
    qualifier->SetList(elHasDetails, {QStringLiteral("still has lines")});
    // The qualifier outlives the test, and lists left in it would change how later tests see their
    // errors. A destructor clears them even when an ASSERT returns early.
    struct ClearListsAtEnd {
        ~ClearListsAtEnd() { GetErrorQualifier()->ClearLists(); }
    } clearLists;
    TDataNode *parts = OpenParts();
    struct Case {
        int Id;
        QString ExceptionLine; // a line of ExceptionMsgs
        int Message;
        QString Argument;
    };
    // Part 4 is recognised as an exception and gives 50053 with the alias. With a configured line
    // whose left side occurs in the message, whatever its case, it gives 50001 with the right side
    // as text. Part 5 falls under elHasDetails and gives 50014, the same number as a refusal by
    // the foreign key.
    const Case cases[] = {
        {4, {}, 50053, QStringLiteral("TESTDB")},
        {4, QStringLiteral("KEPT BY=Part 4 stays"), 50001, QStringLiteral("Part 4 stays")},
        {5, {}, 50014, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Message);
        m_prompts->Records.clear();
        // The node keeps its lines from round to round, so the second case's text would otherwise
        // answer for later ones.
        parts->Data()->ExceptionMsgs()->Clear();
        if (!c.ExceptionLine.isEmpty()) parts->Data()->ExceptionMsgs()->Add(c.ExceptionLine);
        GoTo(parts, c.Id);
        EXPECT_THROW(parts->DeleteRecords(true), EAbort);
        ASSERT_EQ(m_prompts->Records.size(), 1u);
        EXPECT_EQ(m_prompts->Records[0].Number, c.Message);
        // An empty Argument in a case means it is not checked, not that the prompt has none.
        if (!c.Argument.isEmpty()) {
            EXPECT_EQ(m_prompts->Records[0].Arguments.value(0), c.Argument);
        }
        EXPECT_FALSE(m_prompts->Records[0].Detail.isEmpty());
    }
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
    EXPECT_FALSE(Bus()->IsBusy());
}

TEST_P(NodeDeleteTest, DetailsWithDataNeedTheCascadeRight)
{
    TDataNode *parts = OpenParts();
    // The master stands on part 1 before the detail opens, hence the two items counted below.
    GoTo(parts, 1);
    TDataNode *items = OpenItems(parts);
    EXPECT_EQ(items->DataSet()->RecordCount(), 2);
    EXPECT_TRUE(parts->AnyDetailHasData());
    EXPECT_TRUE(items->HasMasterLink());
    QList<TDataNode *> details;
    parts->GetDetailNodes(details, false);
    EXPECT_EQ(details, QList<TDataNode *>{items});
    EXPECT_EQ(parts->FindDetailDataSet(items->DataSet()->Name()), items->DataSet());

    parts->Data()->Permission()->CascadeDel()->Deny();
    // Here the call returns normally after its prompt, whereas a refusal by the database ends in
    // EAbort. Code that relies on an exception to learn of a refusal would miss this one.
    parts->DeleteRecords(true);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50014});
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
    EXPECT_EQ(StoredItems(), QStringLiteral("1:1:a,2:1:b,3:2:c"));
}

TEST_P(NodeDeleteTest, AClientCascadeDeletesDetailsWithTheRecordOrNotAtAll)
{
    if (IsFirebird()) Exec(QStringLiteral("CREATE EXCEPTION keep_it 'kept'"));
    // The trigger refuses part 2 itself, not its item. The cascade thus fails at its second step,
    // after the item has been deleted.
    Exec(IsFirebird() ? QStringLiteral("CREATE TRIGGER keep2 FOR parts BEFORE DELETE AS BEGIN "
                                       "IF (OLD.id = 2) THEN EXCEPTION keep_it; END")
                      : QStringLiteral("CREATE TRIGGER keep2 BEFORE DELETE ON parts WHEN "
                                       "OLD.id = 2 BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    TDataNode *parts = OpenParts();
    // The items table declares no cascade of its own, so without this setting the database would
    // refuse part 1. The node has to delete the items first and then the part.
    parts->Data()->SetByClientCascade(true);
    GoTo(parts, 1);
    TDataNode *items = OpenItems(parts);
    parts->DeleteRecords(true);
    EXPECT_EQ(StoredNames(), QStringLiteral("nut,axle,cog,gear"));
    EXPECT_EQ(StoredItems(), QStringLiteral("3:2:c"));

    // The database keeps part 2: its item stays as well.
    GoTo(parts, 2);
    // Item 3 goes first, then part 2 is refused, so the item has to come back: both steps must
    // stand or fall together. The test leaves the type of the error open.
    EXPECT_ANY_THROW(parts->DeleteRecords(true));
    EXPECT_EQ(StoredNames(), QStringLiteral("nut,axle,cog,gear"));
    EXPECT_EQ(StoredItems(), QStringLiteral("3:2:c"));
    // The open detail node must show the restored item too, not just the database.
    EXPECT_EQ(items->DataSet()->RecordCount(), 1);
}

TEST_P(NodeDeleteTest, UnlinkingKeepsTheRecordWithoutItsLinkAndMappedFields)
{
    TDataNode *parts = OpenParts();
    GoTo(parts, 1);
    TDataNode *items = OpenItems(parts);
    items->Data()->SetDeleteMode(ddmUnlink);
    // A map line is "detail field=master field". Unlinking empties the mapped label along with the
    // link field part_id, which turns "1:1:a" into "1::".
    items->Data()->MasterMap()->Add(QStringLiteral("label=name"));
    ASSERT_EQ(items->DetailLinkFields().size(), 1);
    items->DataSet()->First();
    items->DeleteRecords(true);
    EXPECT_EQ(StoredItems(), QStringLiteral("1::,2:1:b,3:2:c"));
    // The record is still stored, but without its part_id it no longer belongs to part 1 and
    // leaves the detail's rows.
    EXPECT_EQ(items->DataSet()->RecordCount(), 1);
}

TEST_P(NodeDeleteTest, ANewDetailRecordTakesTheMappedMasterValues)
{
    TDataNode *parts = OpenParts();
    GoTo(parts, 2);
    TDataNode *items = OpenItems(parts);
    // The blanks around both names must be ignored. The label is filled as soon as the insert
    // starts, from the current part 2, "nut".
    items->Data()->MasterMap()->Add(QStringLiteral(" label = name "));
    items->StartInsert();
    EXPECT_EQ(items->DataSet()->FieldByName(QStringLiteral("label"))->AsString(), "nut");
    // The key is the one value entered by hand; part_id comes from the link and label from the
    // map, which makes "7:2:nut".
    items->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(7);
    items->EndEdit(true);
    EXPECT_EQ(StoredItems(), QStringLiteral("1:1:a,2:1:b,3:2:c,7:2:nut"));

    // Pruning drops the names the master does not have, and nothing else (an open master
    // refuses names it does not have at once).
    items->Close();
    parts->Close();
    items->SetMasterFields(QStringLiteral("id;nosuch"));
    items->Data()->MasterMap()->Add(QStringLiteral("label=nosuch"));
    items->PruneMasterFields();
    EXPECT_EQ(items->GetMasterFields(), QStringLiteral("id"));
    // The map held two pairs. The one that names nosuch is dropped, and the earlier one with
    // blanks around its names is kept.
    EXPECT_EQ(items->Data()->MasterMap()->Count(), 1);
}

TEST_P(NodeDeleteTest, ActionTestsFollowRightsTasksAndMarks)
{
    TDataNode *parts = OpenParts();
    EXPECT_TRUE(parts->CanDelete());
    Mark(parts, {1, 2});
    // The mass delete right counts from two marked rows on: with parts 1 and 2 marked the delete
    // is forbidden, with part 2 alone it is allowed.
    parts->Data()->Permission()->MassDel()->Deny();
    EXPECT_FALSE(parts->CanDelete());
    Mark(parts, {2});
    EXPECT_TRUE(parts->CanDelete());
    EXPECT_TRUE(parts->MarkedDeleteIsSafe()); // the rows have a key to be found by

    // A read-only answer without a value makes the node not writable.
    TRecordTask *readOnly = SetTask(parts, dteOnGetReadOnly, QStringLiteral("ReadOnly"));
    EXPECT_FALSE(parts->IsWritable());
    readOnly->Answer = Variant(false);
    EXPECT_TRUE(parts->IsWritable());
    readOnly->Answer = Variant(true);
    // Editing a record, inserting and deleting each depend on the node being writable, so one
    // answer of True switches off all three.
    EXPECT_FALSE(parts->CanEditRecord());
    EXPECT_FALSE(parts->CanInsert());
    EXPECT_FALSE(parts->CanDelete());
    EXPECT_TRUE(parts->CanEdit()); // editing in place does not ask the read-only task

    // An action task that cannot run forbids its action.
    readOnly->Answer = Variant(false);
    SetTask(parts, dteOnInsert, QStringLiteral("OnInsert"))->Runnable = false;
    // No duplicate task is set, so CanDuplicate follows the insert task. Editing has its own event
    // and is not touched.
    EXPECT_FALSE(parts->CanInsert());
    EXPECT_FALSE(parts->CanDuplicate());
    EXPECT_TRUE(parts->CanEditRecord());

    // Terminal: the master's expand test decides unless the node has its own test.
    TDataNode *items = OpenItems(parts);
    TRecordTask *expand = AddTask(QStringLiteral("Expand"));
    parts->SetTaskEvent(nteOnExpandTest, expand);
    // The two answers are opposites: a master that may not expand makes its detail terminal, and
    // one that may expand does not.
    expand->Answer = Variant(false);
    EXPECT_TRUE(items->IsTerminal());
    expand->Answer = Variant(true);
    EXPECT_FALSE(items->IsTerminal());
    TRecordTask *terminal = AddTask(QStringLiteral("Terminal"));
    items->SetTaskEvent(nteOnTerminalTest, terminal);
    EXPECT_FALSE(items->IsTerminal()); // no answer counts as False
    // Expand still answers True, which alone would mean not terminal. The result now turns on the
    // node's own test, which shows that it wins.
    terminal->Answer = Variant(true);
    EXPECT_TRUE(items->IsTerminal());
}

TEST_P(NodeDeleteTest, NodesOverOneTableShareDataUnlessTheFirstIsAQuery)
{
    TDataNode *a = AddTable(QStringLiteral("A"), QStringLiteral("parts"));
    // Table names are compared without regard to case, so "PARTS" and "parts" are one table. The
    // nodes are not open: the comparison needs no data.
    TDataNode *b = AddTable(QStringLiteral("B"), QStringLiteral("PARTS"));
    TDataNode *other = AddTable(QStringLiteral("C"), QStringLiteral("items"));
    TDataNode *q1 = AddQuery(QStringLiteral("Q1"), QStringLiteral("SELECT * FROM parts"));
    TDataNode *q2 = AddQuery(QStringLiteral("Q2"), QStringLiteral("SELECT * FROM parts"));
    EXPECT_TRUE(a->SharesDataWith(b));
    EXPECT_TRUE(b->SharesDataWith(a));
    EXPECT_FALSE(a->SharesDataWith(other));
    EXPECT_FALSE(a->SharesDataWith(q1));
    // Two queries do not share data even when their texts are equal.
    EXPECT_FALSE(q1->SharesDataWith(q2));
    // A folder is no data node; the comparison must answer False for it and not fail.
    EXPECT_FALSE(a->SharesDataWith(Bus()->RootFolder()));
}

LV_MODEL_DB_DRIVERS(NodeDeleteTest);

// ---- client tables --------------------------------------------------------------------------

class ClientCacheTest : public NodeRecordTest {};

TEST_P(ClientCacheTest, SwitchingTheChangeLogOffIsRefusedForTablesWithBlobFields)
{
    TDataNode *plain =
        AddClientTable(QStringLiteral("Plain"), {{QStringLiteral("a"), QStringLiteral("one"), 1}});
    plain->SetCachedUpdates(true);
    EXPECT_TRUE(plain->GetCachedUpdates());
    plain->SetCachedUpdates(false);
    EXPECT_FALSE(plain->GetCachedUpdates());
    // For a client table, cached updates are its change log, so switching the one off must switch
    // the other off.
    EXPECT_FALSE(static_cast<TClientDataSet *>(plain->DataSet())->LogChanges());

    TDataNode *node = AddNode(QStringLiteral("Notes"), QStringLiteral("TClientTable"));
    auto *t = static_cast<TClientTable *>(node->DataSet());
    t->FieldDefs().Add(QStringLiteral("name"), ftString, 20);
    t->FieldDefs().Add(QStringLiteral("note"), ftMemo);
    t->CreateDataSet();
    // The log must be running to begin with, or its being on at the end would prove nothing.
    ASSERT_TRUE(t->LogChanges());
    node->SetCachedUpdates(true);
    // Cleared after the switch on, so that the code counted below comes from the refused switch
    // off.
    Codes.clear();
    node->SetCachedUpdates(false);
    // The table keeps its change log, and the node says so.
    EXPECT_TRUE(t->LogChanges());
    EXPECT_TRUE(node->GetCachedUpdates());
    // The notice goes out once although the state ends as it was.
    EXPECT_EQ(CodeCount(bcCachedUpdates), 1);
}

INSTANTIATE_TEST_SUITE_P(Client, ClientCacheTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
