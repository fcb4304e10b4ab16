// Record editing and posting of data nodes over real databases and client tables: the order of
// the handlers and tasks, edit levels, user-level actions, carried values, post errors, the
// shut-down question, cached updates applied when the cache is full, and the read-only state.

#include "node_record_fixture.h"

#include "lumivane/model/data/error_qualifier.h"
#include "platform/rtl/exceptions.h"

LV_PUBLISHED(TRecordTask, TProTask) {}

namespace {

class NodeEditingTest : public NodeRecordTest {
protected:
    // Leaves the node on the first row, part 1, "bolt". Tests that edit without moving first
    // depend on that, and their expected names change in the first place of the list.
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        node->DataSet()->First();
        return node;
    }
    // Writes to the record buffer, so the node must be in edit or insert state. Nothing reaches
    // the database before the post.
    static void SetName(TDataNode *node, const QString &name)
    {
        node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(name);
    }
};

TEST_P(NodeEditingTest, EditAndPostRunTheTasksInTheirOrder)
{
    TDataNode *node = OpenParts();
    // The tasks for inserts are hooked up in the edit part and those for edits in the insert part,
    // so the log also shows which ones must stay silent. The array is not in running order:
    // BeforePostEdit comes before the general BeforePost, and AfterPostEdit before AfterPost.
    const std::pair<TDataNodeTaskEvent, const char *> events[] = {
        {dteBeforeEdit, "BeforeEdit"},         {dteAfterEdit, "AfterEdit"},
        {dteBeforePostEdit, "BeforePostEdit"}, {dteBeforePostIns, "BeforePostIns"},
        {dteBeforePost, "BeforePost"},         {dteAfterPostEdit, "AfterPostEdit"},
        {dteAfterPostIns, "AfterPostIns"},     {dteAfterPost, "AfterPost"}};
    for (const auto &[event, name] : events) SetTask(node, event, QLatin1String(name));

    node->StartEdit();
    EXPECT_EQ(node->EditLevel(), 1);
    EXPECT_TRUE(node->InEditFlag());
    SetName(node, QStringLiteral("pin"));
    // Cleared after the edit has begun, so that the codes searched below come from the post.
    Codes.clear();
    node->EndEdit(true);

    EXPECT_EQ(Log, (QStringList{"BeforeEdit", "AfterEdit", "BeforePostEdit", "BeforePost",
                                "AfterPostEdit", "AfterPost"}));
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,nut,axle,cog,gear"));
    EXPECT_EQ(node->EditLevel(), 0);
    EXPECT_FALSE(node->InEditFlag());
    // The state of the finished edit is kept after the node has gone back to browsing, so later
    // steps can still tell an edit from an insert.
    EXPECT_EQ(node->LastEditState(), int(dsEdit));
    // Code 7 (before the post) comes before code 6 (posted).
    const auto before = std::find(Codes.begin(), Codes.end(), int(bcBeforePost));
    const auto posted = std::find(Codes.begin(), Codes.end(), int(bcRecordPosted));
    // Both codes must be there before they are compared: a missing bcRecordPosted would be end()
    // and pass as the later one.
    ASSERT_NE(before, Codes.end());
    ASSERT_NE(posted, Codes.end());
    EXPECT_LT(before, posted);

    Log.clear();
    // With false the new record stays open for input, so that id and name can be filled before
    // EndEdit posts it.
    node->AppendBlank(false);
    EXPECT_TRUE(node->IsInserting());
    node->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(6);
    SetName(node, QStringLiteral("rod"));
    node->EndEdit(true);
    // An insert runs neither BeforeEdit nor AfterEdit, and takes the insert variants around the
    // post.
    EXPECT_EQ(Log, (QStringList{"BeforePostIns", "BeforePost", "AfterPostIns", "AfterPost"}));
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,nut,axle,cog,gear,rod"));
}

TEST_P(NodeEditingTest, NestedEditLevelsPostOnceAtTheOutermostEnd)
{
    TDataNode *node = OpenParts();
    SetTask(node, dteAfterPost, QStringLiteral("AfterPost"));
    node->StartEdit();
    node->StartEdit();
    EXPECT_EQ(node->EditLevel(), 2);
    SetName(node, QStringLiteral("pin"));
    // The inner end takes the level from 2 to 1 and posts nothing, even though it is called with
    // true. A routine that edits inside another's edit can therefore end its own part without
    // closing the outer one.
    node->EndEdit(true);
    EXPECT_TRUE(node->InEditMode());
    EXPECT_TRUE(Log.isEmpty());
    node->EndEdit(true);
    EXPECT_TRUE(node->IsBrowsing());
    EXPECT_EQ(Log, QStringList{"AfterPost"});
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,nut,axle,cog,gear"));

    // An end or cancel without a start never takes the level below zero.
    node->EndEdit(true);
    node->CancelEdits();
    // Were the level to sink to -2 here, the next StartEdit would reach just -1, and the nesting
    // count would be wrong from then on.
    EXPECT_EQ(node->EditLevel(), 0);
    EXPECT_EQ(Log, QStringList{"AfterPost"});
}

TEST_P(NodeEditingTest, TasksThatForbidEditingFailTheEditWith50226)
{
    TDataNode *node = OpenParts();
    TRecordTask *test = SetTask(node, dteOnCanEditRec, QStringLiteral("CanEdit"));
    test->Answer = Variant(false);
    EXPECT_FALSE(node->EditAllowedByTasks());
    // The refusal comes after its prompt, as EAbort. The level must be back at 0: one left behind
    // would turn the next real edit into an inner one whose end does not post.
    EXPECT_THROW(node->StartEdit(), EAbort);
    EXPECT_TRUE(node->IsBrowsing());
    EXPECT_EQ(node->EditLevel(), 0);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50226});

    // A test task without an answer allows editing.
    test->Answer = Variant();
    EXPECT_TRUE(node->EditAllowedByTasks());
    node->StartEdit();
    EXPECT_TRUE(node->InEditMode());
    node->CancelEdits();
    EXPECT_TRUE(node->IsBrowsing());
}

TEST_P(NodeEditingTest, KeyViolationsAreShownAndKeepTheRecordForTheUser)
{
    TDataNode *node = OpenParts();
    // One round for each way a key violation can be worded.
    struct Case {
        QString CheckLine; // a line of SQLCheckMsgs
        int Message;
        QString Text;
    };
    // The left side of a line is sought in the engine's message. "UNIQUE" is found there, so its
    // text is shown as 50001; "NO SUCH WORDS" is not, which gives 50080 just as if there were no
    // line.
    const Case cases[] = {{QString(), 50080, QString()},
                          {QStringLiteral("UNIQUE=The number is taken"), 50001,
                           QStringLiteral("The number is taken")},
                          {QStringLiteral("NO SUCH WORDS=Never"), 50080, QString()}};
    // Both engines name the unique constraint in their messages.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.CheckLine.toStdString());
        m_prompts->Records.clear();
        node->Data()->SQLCheckMsgs()->Clear();
        if (!c.CheckLine.isEmpty()) node->Data()->SQLCheckMsgs()->Add(c.CheckLine);
        node->StartInsert();
        // Id 2 belongs to "nut", so the post must break the key.
        node->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(2);
        SetName(node, QStringLiteral("twin"));
        EXPECT_THROW(node->EndEdit(true), EAbort);
        ASSERT_EQ(m_prompts->Records.size(), 1u);
        EXPECT_EQ(m_prompts->Records[0].Number, c.Message);
        if (!c.Text.isEmpty()) {
            EXPECT_EQ(m_prompts->Records[0].Arguments.value(0), c.Text);
        }
        EXPECT_FALSE(m_prompts->Records[0].Detail.isEmpty());
        // The failed post leaves the record in insert state with what was typed, so it can be
        // corrected and posted again.
        EXPECT_TRUE(node->IsInserting());
        // Needed between rounds: the next StartInsert has to begin at level 0 and not inside the
        // failed record.
        node->CancelEdits();
    }
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
}

TEST_P(NodeEditingTest, ARowAnotherNodeChangedIsNeitherOverwrittenNorEditedUnseen)
{
    // Two nodes over one table stand in for two users; both are on part 1.
    TDataNode *mine = OpenParts();
    TDataNode *other = AddTable(QStringLiteral("Others"), QStringLiteral("parts"));
    other->Open();
    other->DataSet()->First();

    // Both edits begin before either is posted, so this node goes on working with the old name
    // "bolt" while the other one stores "pin".
    mine->StartEdit();
    other->StartEdit();
    SetName(other, QStringLiteral("pin"));
    other->EndEdit(true);
    SetName(mine, QStringLiteral("rod"));
    m_prompts->Records.clear();
    // The post finds that the stored row is no longer the one it read and writes nothing. The
    // first post wins.
    EXPECT_THROW(mine->EndEdit(true), EAbort);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records[0].Number, 50048) << "changed by another user";
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,nut,axle,cog,gear")) << "the first post stays";
    // A failed post leaves the node in edit, so the old attempt has to be cancelled before a new
    // edit can read the row again.
    mine->CancelEdits();

    // The next edit reads the row again: it shows the other's name and is refused once.
    m_prompts->Records.clear();
    EXPECT_THROW(mine->StartEdit(), EAbort);
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records[0].Number, 50087) << "moved or changed";
    EXPECT_EQ(mine->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("pin"));
    // The node now shows "pin", the same as the database, so the second try goes through and "rod"
    // is stored over a name the user has seen.
    mine->StartEdit();
    SetName(mine, QStringLiteral("rod"));
    mine->EndEdit(true);
    EXPECT_EQ(StoredNames(), QStringLiteral("rod,nut,axle,cog,gear"));
}

TEST_P(NodeEditingTest, ConfiguredConstraintAndExceptionTextsNameThePostError)
{
    // The database refuses negative quantities and part 3 with texts of its own.
    if (IsFirebird()) {
        Exec(QStringLiteral("CREATE EXCEPTION qty_check 'qty check failed'"));
        Exec(QStringLiteral("CREATE EXCEPTION kept_part 'part kept by rule'"));
        Exec(QStringLiteral("CREATE TRIGGER parts_rules FOR parts BEFORE UPDATE AS BEGIN "
                            "IF (NEW.qty < 0) THEN EXCEPTION qty_check; "
                            "IF (NEW.id = 3) THEN EXCEPTION kept_part; END"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER parts_qty BEFORE UPDATE ON parts WHEN NEW.qty < 0 "
                            "BEGIN SELECT RAISE(ABORT, 'qty check failed'); END"));
        // The condition on qty keeps the two SQLite triggers apart, so that one of them at most
        // answers a given change. The Firebird trigger gets this from its order: the quantity is
        // tested first.
        Exec(QStringLiteral("CREATE TRIGGER parts_kept BEFORE UPDATE ON parts WHEN NEW.id = 3 "
                            "AND NEW.qty >= 0 BEGIN SELECT RAISE(ABORT, 'part kept by rule'); "
                            "END"));
    }
    TErrorQualifier *qualifier = GetErrorQualifier();
    // Each entry is a piece of one of the trigger texts above. The lists decide whether an error
    // counts as a constraint or as an exception, and with that its number and its list of
    // messages.
    qualifier->SetList(elConstraint, {QStringLiteral("qty check")});
    qualifier->SetList(elExceptions, {QStringLiteral("kept by rule")});
    // The qualifier outlives the test. Clearing it in a destructor also covers an ASSERT that
    // returns early or an exception.
    struct ClearListsAtEnd {
        ~ClearListsAtEnd() { GetErrorQualifier()->ClearLists(); }
    } clearLists;
    TDataNode *node = OpenParts();
    struct Case {
        int Id;
        int Qty;
        QString CheckLine;     // a line of SQLCheckMsgs
        QString ExceptionLine; // a line of ExceptionMsgs
        int Message;
        QString Argument;
    };
    // Part 2 with -1 breaks the constraint: 50050, or 50001 once a check line matches. Part 3 with
    // 5 meets the exception: 50053 with the alias, or 50001 with its own text.
    const Case cases[] = {
        {2, -1, {}, {}, 50050, {}},
        {2,
         -1,
         QStringLiteral("QTY CHECK=No negative stock"),
         {},
         50001,
         QStringLiteral("No negative stock")},
        {3, 5, {}, {}, 50053, QStringLiteral("TESTDB")},
        {3,
         5,
         {},
         QStringLiteral("KEPT=Part 3 stays as it is"),
         50001,
         QStringLiteral("Part 3 stays as it is")},
        // Each list serves its own kind of error only.
        {3, 5, QStringLiteral("KEPT=Wrong list"), {}, 50053, QStringLiteral("TESTDB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Message);
        m_prompts->Records.clear();
        // The lines stay in the node until they are cleared, so a text from one case would
        // otherwise answer for the next.
        node->Data()->SQLCheckMsgs()->Clear();
        node->Data()->ExceptionMsgs()->Clear();
        if (!c.CheckLine.isEmpty()) node->Data()->SQLCheckMsgs()->Add(c.CheckLine);
        if (!c.ExceptionLine.isEmpty()) node->Data()->ExceptionMsgs()->Add(c.ExceptionLine);
        ASSERT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), c.Id));
        // The node must stand on the case's part before this; the ASSERT on Locate prevents an
        // edit of the wrong row.
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("qty"))->SetAsInteger(c.Qty);
        EXPECT_THROW(node->EndEdit(true), EAbort);
        ASSERT_EQ(m_prompts->Records.size(), 1u);
        EXPECT_EQ(m_prompts->Records[0].Number, c.Message);
        // value(0) gives an empty string when there are no arguments, which is what the case for
        // 50050 expects.
        EXPECT_EQ(m_prompts->Records[0].Arguments.value(0), c.Argument);
        EXPECT_FALSE(m_prompts->Records[0].Detail.isEmpty());
        EXPECT_TRUE(node->InEditMode()); // the user may still mend the record
        node->CancelEdits();
    }
    // The task error texts take the list of the error's kind.
    node->Data()->SQLCheckMsgs()->Clear();
    node->Data()->ExceptionMsgs()->Add(QStringLiteral("KEPT=From the exception list"));
    // Both lists now hold the same left side, so the text returned shows which list was used.
    node->Data()->SQLCheckMsgs()->Add(QStringLiteral("KEPT=From the check list"));
    EXPECT_EQ(node->GetErrorText(EDatabaseError(QStringLiteral("part kept by rule"))),
              QStringLiteral("From the exception list"));
    // With the lists empty the same error is no longer recognised as an exception, and the check
    // list answers for it.
    qualifier->ClearLists();
    EXPECT_EQ(node->GetErrorText(EDatabaseError(QStringLiteral("part kept by rule"))),
              QStringLiteral("From the check list"));
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
}

TEST_P(NodeEditingTest, ChoosingATaskNeedsAHostThatShowsTheList)
{
    TDataNode *node = OpenParts();
    // Two tasks are set so that the test can tell a cleared choice from one that was kept.
    TRecordTask *onEdit = SetTask(node, dteOnEdit, QStringLiteral("OnEdit"));
    TRecordTask *cascade = SetTask(node, dteOnCascadeIns, QStringLiteral("CascadeIns"));
    // A bus without a list dialog chooses nothing and asks nothing.
    ASSERT_FALSE(Bus()->OnListDialog);
    EXPECT_FALSE(node->ChooseActionTask(false));
    EXPECT_FALSE(node->ChooseCascadeTask(true));
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(node->DataTask(dteOnEdit), onEdit);
    EXPECT_EQ(node->DataTask(dteOnCascadeIns), cascade);

    // With a host the empty entry, confirmed, clears the task.
    QStringList shown;
    // Stands in for the dialog: it notes the first entry, the empty one, and picks it. Picking it
    // means that no task is wanted.
    Bus()->OnListDialog = [&](const QString &, const TStrings &list, int &index) {
        shown << list.Strings(0);
        index = 0;
    };
    EXPECT_TRUE(node->ChooseActionTask(false));
    EXPECT_EQ(node->DataTask(dteOnEdit), nullptr);
    // The answer is queued before the call, because the question is asked inside it. After a No
    // the call reports False and the cascade task stays.
    m_prompts->Answers.push_back({kPromptNo});
    EXPECT_FALSE(node->ChooseCascadeTask(true));
    EXPECT_EQ(node->DataTask(dteOnCascadeIns), cascade);
    // Each clearing asks its own question: 50057 for the action task and 50223 for the cascade
    // task.
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{50057, 50223}));
    // The list was shown both times, so it was the question after it that stopped the second
    // clearing.
    EXPECT_EQ(shown.size(), 2);
}

TEST_P(NodeEditingTest, APendingEditIsNeverDroppedUnaskedWhileTheProgramEnds)
{
    TDataNode *node = OpenParts();
    // The closing flag is what makes PostPendingEdit ask; the answers are queued beforehand, one
    // for each call.
    SetClosingFlag(true);
    node->StartEdit();
    SetName(node, QStringLiteral("dropped"));
    m_prompts->Answers.push_back({kPromptNo});
    node->PostPendingEdit();
    EXPECT_EQ(m_prompts->Records.size(), 1u);
    // After a No the edit is cancelled and not left open, and the old name stays stored.
    EXPECT_TRUE(node->IsBrowsing());
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));

    node->StartEdit();
    SetName(node, QStringLiteral("kept"));
    m_prompts->Answers.push_back({kPromptYes});
    node->PostPendingEdit();
    EXPECT_EQ(StoredNames(), QStringLiteral("kept,nut,axle,cog,gear"));

    // A failing post is shown, not swallowed.
    m_prompts->Records.clear();
    node->StartInsert();
    // Id 3 is taken by "axle", so the post that was agreed to must fail.
    node->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(3);
    m_prompts->Answers.push_back({kPromptYes});
    EXPECT_THROW(node->PostPendingEdit(), EAbort);
    // The question about posting is recorded first and the error follows it, so the error is the
    // last entry.
    EXPECT_EQ(m_prompts->Numbers().back(), 50080);
    // Here the failed record is given up once its error has been shown, whereas a plain EndEdit
    // keeps it open for correction.
    EXPECT_TRUE(node->IsBrowsing());
}

TEST_P(NodeEditingTest, EditRunsTheTuneTaskTheActionTaskAndTheCascade)
{
    TDataNode *node = OpenParts();
    SetTask(node, dteOnTuneEdit, QStringLiteral("TuneEdit"));
    TRecordTask *edit = SetTask(node, dteOnEdit, QStringLiteral("OnEdit"));
    SetTask(node, dteOnCascadeEdit, QStringLiteral("CascadeEdit"));
    // The task does the whole edit itself, down to the post. DoEdit then finds the node browsing
    // and goes on to the cascade.
    edit->Action = [&] {
        node->StartEdit();
        SetName(node, QStringLiteral("edited"));
        node->EndEdit(true);
    };
    Codes.clear();
    node->DoEdit(false);
    // The task that prepares the edit comes first, then the edit task with mode 2, then the
    // cascade.
    EXPECT_EQ(Log, (QStringList{"TuneEdit", "OnEdit:2", "CascadeEdit"}));
    EXPECT_EQ(CodeCount(bcEditStarts), 1);
    EXPECT_EQ(StoredNames(), QStringLiteral("edited,nut,axle,cog,gear"));

    // A task that leaves the record in edit: no cascade yet.
    Log.clear();
    // The same task now stops halfway. A cascade at this point would work on a record that is not
    // posted yet.
    edit->Action = [&] { node->StartEdit(); };
    node->DoEdit(false);
    EXPECT_EQ(Log, (QStringList{"TuneEdit", "OnEdit:2"}));
    // Ends the edit that the task left open, so that the next DoEdit starts from browsing.
    node->CancelEdits();

    // Without an edit task the bus's host is asked to edit.
    node->SetDataTask(dteOnEdit, nullptr);
    TObject *asked = nullptr;
    // The host receives the node itself as the sender, which tells it what to edit.
    Bus()->OnNeedEdit = [&](TObject *sender) { asked = sender; };
    node->DoEdit(false);
    EXPECT_EQ(asked, node);
}

TEST_P(NodeEditingTest, EditOnAnEmptyNodeInserts)
{
    // The rows are deleted before the node opens, so it opens empty.
    Exec(QStringLiteral("DELETE FROM parts"));
    TDataNode *node = OpenParts();
    ASSERT_TRUE(node->IsEmpty());
    // Hooked up to show that it stays silent: on an empty node the edit takes the insert path from
    // its first step.
    SetTask(node, dteOnTuneEdit, QStringLiteral("TuneEdit"));
    SetTask(node, dteOnTuneInsert, QStringLiteral("TuneInsert"));
    SetTask(node, dteOnInsert, QStringLiteral("OnInsert"));
    node->DoEdit(false);
    // The insert task gets mode 3, as it would from an insert asked for directly.
    EXPECT_EQ(Log, (QStringList{"TuneInsert", "OnInsert:3"}));
}

TEST_P(NodeEditingTest, ADuplicateCarriesValuesButNeitherKeyNorUniqueFields)
{
    TDataNode *node = OpenParts();
    // Part 3, "axle" with a quantity of 30, is the record to copy.
    node->DataSet()->Locate(QStringLiteral("id"), 3);
    ASSERT_EQ(node->DataSet()->FieldByName(QStringLiteral("name"))->AsString(), "axle");
    QVariant id, name, qty;
    TRecordTask *dup = SetTask(node, dteOnDuplicate, QStringLiteral("OnDuplicate"));
    // An insert task is present as well, to show that a duplicate prefers its own task and does
    // not run both.
    SetTask(node, dteOnInsert, QStringLiteral("OnInsert"));
    // The fields are read right after StartInsert and before the task sets any, so they show what
    // was carried over. The key must be null; name and quantity come from part 3.
    dup->Action = [&] {
        node->StartInsert();
        id = node->DataSet()->FieldByName(QStringLiteral("id"))->Value();
        name = node->DataSet()->FieldByName(QStringLiteral("name"))->Value();
        qty = node->DataSet()->FieldByName(QStringLiteral("qty"))->Value();
        // The key is not carried, so the task has to supply a new one before it can post.
        node->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(9);
        node->EndEdit(true);
    };
    Codes.clear();
    node->DoDuplicate();
    EXPECT_EQ(Log, QStringList{"OnDuplicate:3"});
    EXPECT_TRUE(id.isNull());
    EXPECT_EQ(name.toString(), QStringLiteral("axle"));
    EXPECT_EQ(qty.toInt(), 30);
    EXPECT_EQ(CodeCount(bcDuplicateStarts), 1);
    // The carried values must be gone by now, or the next ordinary insert would start as a copy of
    // "axle".
    EXPECT_FALSE(node->HasCarriedValues());
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear,axle"));
}

TEST_P(NodeEditingTest, APostInsideAfterPostDoesNotRunTheAfterPostStepsAgain)
{
    TDataNode *node = OpenParts();
    TRecordTask *after = SetTask(node, dteAfterPost, QStringLiteral("AfterPost"));
    int runs = 0;
    after->Action = [&] {
        // Ends the recursion. If the steps did run again for the inner post, the test would fail
        // on the count below and not loop without end.
        if (runs++) return;
        node->StartEdit();
        node->DataSet()->FieldByName(QStringLiteral("qty"))->SetAsInteger(77);
        node->EndEdit(true);
    };
    node->StartEdit();
    SetName(node, QStringLiteral("pin"));
    Codes.clear();
    node->EndEdit(true);
    EXPECT_EQ(runs, 1);
    // There were two posts but one announcement: the inner post belongs to the steps of the outer
    // one.
    EXPECT_EQ(CodeCount(bcRecordPosted), 1);
    // The inner post skips the steps, not the writing: its quantity is in the database.
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = 1")).toInt(), 77);
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,nut,axle,cog,gear"));
}

// A failure in the steps after a post passes on, yet the post is announced once and the next
// post runs those steps again.
TEST_P(NodeEditingTest, AFailingAfterPostStepIsAnnouncedAndLeavesTheNextPostItsSteps)
{
    TDataNode *node = OpenParts();
    TRecordTask *after = SetTask(node, dteAfterPost, QStringLiteral("AfterPost"));
    // Fails on the first run alone, so the second post can show that the steps are taken up again.
    after->Action = [&] {
        if (after->Runs == 1) throw Exception(QStringLiteral("after post failed"));
    };
    node->StartEdit();
    SetName(node, QStringLiteral("pin"));
    Codes.clear();
    // The exception leaves EndEdit, but by then the record is stored: the steps run after the post
    // and do not undo it.
    EXPECT_THROW(node->EndEdit(true), Exception);
    EXPECT_EQ(CodeCount(bcRecordPosted), 1);
    // A post made during these steps does not run them again. Had the failure left the state set,
    // the next ordinary post would be taken for such an inner one and lose its steps.
    EXPECT_FALSE(node->HasNodeState(nsAfterPost));
    node->StartEdit();
    SetName(node, QStringLiteral("bolt"));
    Codes.clear();
    node->EndEdit(true);
    // The second post must reach the task again, which makes two runs in all.
    EXPECT_EQ(after->Runs, 2);
    EXPECT_EQ(CodeCount(bcRecordPosted), 1);
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
}

// A new record whose default fails is dropped: the node browses again, at edit level 0, and
// takes the next record as usual.
TEST_P(NodeEditingTest, ANewRecordWhoseDefaultFailsIsDropped)
{
    TDataNode *node = OpenParts();
    TRecordTask *fill = AddTask(QStringLiteral("Default"));
    // The task reads this by reference, so one task first fails and later gives "rod".
    bool fail = true;
    fill->Action = [&] {
        // A task's own failures give no default; a fault beyond them stops the insert.
        if (fail) throw std::runtime_error("no default");
    };
    fill->Answer = Variant(QStringLiteral("rod"));
    // The task is tied to the name field as the source of its default, so it runs inside
    // StartInsert.
    node->FindFieldExtByName(QStringLiteral("name"))->SetTask(fteOnGetDefVal, fill);
    EXPECT_THROW(node->StartInsert(), std::runtime_error);
    EXPECT_TRUE(node->IsBrowsing());
    // The failed start must take its level back. Left at 1, the next insert would count as nested
    // and its EndEdit would not post.
    EXPECT_EQ(node->EditLevel(), 0);
    EXPECT_FALSE(node->HasNodeState(nsDuplicating));
    fail = false;
    // The same call now works, and the default is in the field before anything is typed.
    node->StartInsert();
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("rod"));
    node->DataSet()->FieldByName(QStringLiteral("id"))->SetAsInteger(6);
    node->EndEdit(true);
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear,rod"));
}

TEST_P(NodeEditingTest, AFullCacheIsAppliedByThePostThatFillsIt)
{
    TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    // The size of 2 sets the course of the test: the first changed row waits in the cache, the
    // second fills it and has both written.
    node->Data()->UpdateCache()->SetSize(2);
    node->SetCachedUpdates(true);
    // A refresh is asked for after each edit, so that the test can see it held back while a change
    // is pending.
    node->SetRefreshTriggers(TRefreshTriggers{rtAfterEdit});
    SetTask(node, dteBeforeRefresh, QStringLiteral("Refresh"));
    SetTask(node, dteBeforePostUpdates, QStringLiteral("BeforePostUpdates"));
    SetTask(node, dteAfterPostUpdates, QStringLiteral("AfterPostUpdates"));
    node->Open();
    ASSERT_TRUE(node->GetCachedUpdates());
    node->DataSet()->First();

    node->StartEdit();
    SetName(node, QStringLiteral("pin"));
    node->EndEdit(true);
    // One row of two: the change is visible in the node, while the database still has "bolt".
    EXPECT_TRUE(node->HasPendingUpdates());
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
    // Rows with pending changes are not read again until the cache is applied.
    EXPECT_TRUE(Log.isEmpty());

    Log.clear();
    node->DataSet()->Locate(QStringLiteral("id"), 2);
    node->StartEdit();
    SetName(node, QStringLiteral("washer"));
    // This post brings the cache to 2 rows, so "pin" and "washer" are stored together without a
    // call to apply them.
    node->EndEdit(true);
    EXPECT_FALSE(node->HasPendingUpdates());
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,washer,axle,cog,gear"));
    // The refresh that was held back comes once, after the start of applying and before its
    // closing task.
    EXPECT_EQ(Log, (QStringList{"BeforePostUpdates", "Refresh", "AfterPostUpdates"}));
    EXPECT_EQ(node->Data()->UpdateCache()->Count(), 0);

    // Cancelling cached changes asks the host first.
    node->DataSet()->First();
    node->StartEdit();
    SetName(node, QStringLiteral("dropped"));
    node->EndEdit(true);
    ASSERT_TRUE(node->HasPendingUpdates());
    bool allow = false;
    // The host's answer is captured by reference; the first cancel is declined and must leave the
    // cached row alone.
    Bus()->OnRollbackQuery = [&](TDataNode *, bool &proceed) { proceed = allow; };
    node->CancelUpdates();
    EXPECT_TRUE(node->HasPendingUpdates());
    allow = true;
    node->CancelUpdates();
    EXPECT_FALSE(node->HasPendingUpdates());
    // The node must show the earlier name again and not "dropped". The database did not have that
    // change at any time.
    EXPECT_EQ(Names(node), QStringLiteral("pin,washer,axle,cog,gear"));
    EXPECT_EQ(StoredNames(), QStringLiteral("pin,washer,axle,cog,gear"));
}

TEST_P(NodeEditingTest, ReadOnlySwitchesTheTableAndTellsTheClients)
{
    TDataNode *node = OpenParts();
    EXPECT_FALSE(node->GetReadOnly());
    Codes.clear();
    node->SetReadOnly(true);
    EXPECT_TRUE(node->GetReadOnly());
    // The switch must leave the node open for those who use it.
    EXPECT_TRUE(node->IsOpen());
    // One notice per switch; more would make the clients update themselves for nothing.
    EXPECT_EQ(CodeCount(bcReadOnlyChanged), 1);
    EXPECT_FALSE(node->CanEditRecord());
    EXPECT_FALSE(node->CanInsert());
    node->SetReadOnly(false);
    EXPECT_FALSE(node->GetReadOnly());
    EXPECT_TRUE(node->CanEditRecord());

    // Rights that deny every change keep a read-only node read-only.
    node->SetReadOnly(true);
    node->SetRightsReadOnly(true);
    // The node was made read-only before the rights were taken away, so there is a state to be
    // held.
    EXPECT_FALSE(node->CanChangeReadOnly());
    // The call is ignored without an error. A caller has to ask CanChangeReadOnly or look at the
    // result.
    node->SetReadOnly(false);
    EXPECT_TRUE(node->GetReadOnly());
}

LV_MODEL_DB_DRIVERS(NodeEditingTest);

// ---- client tables --------------------------------------------------------------------------

class ClientEditingTest : public NodeRecordTest {};

TEST_P(ClientEditingTest, ANodeWithoutInsertableFieldsPostsABlankRecordAtOnce)
{
    TDataNode *node =
        AddClientTable(QStringLiteral("Book"), {{QStringLiteral("a"), QStringLiteral("one"), 1}});
    ASSERT_TRUE(node->IsOpen());
    // Without a single field that may be filled in, there is nothing to enter in a new record.
    for (TFieldExt *ext : node->FieldExts()) ext->Permission()->Insert()->Deny();
    // Set to show that it is passed over: the log must be empty after DoDuplicate.
    SetTask(node, dteOnDuplicate, QStringLiteral("OnDuplicate"));
    bool asked = false;
    Bus()->OnNeedInsert = [&](TObject *) { asked = true; };
    // The record is added and posted without asking the host, and the table goes from 1 row to 2.
    // The duplicate below does the same and makes it 3.
    node->DoInsert(false);
    EXPECT_EQ(node->DataSet()->RecordCount(), 2);
    EXPECT_TRUE(node->IsBrowsing());
    node->DoDuplicate();
    EXPECT_EQ(node->DataSet()->RecordCount(), 3);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Log.isEmpty());

    // With an insertable field the host is asked instead.
    node->FieldExts().first()->Permission()->Insert()->Grant();
    // One field open for input is enough to bring the host back in. The handler adds nothing, so
    // the count stays at 3.
    node->DoInsert(false);
    EXPECT_TRUE(asked);
    EXPECT_EQ(node->DataSet()->RecordCount(), 3);
}

TEST_P(ClientEditingTest, CarriedValuesFillTheNextNewRecord)
{
    TDataNode *node =
        AddClientTable(QStringLiteral("Book"), {{QStringLiteral("a"), QStringLiteral("one"), 1}});
    node->SetCarriedValue(node->DataSet()->FieldByName(QStringLiteral("name")),
                          Variant(QStringLiteral("carried")));
    node->SetCarriedValue(node->DataSet()->FieldByName(QStringLiteral("qty")), Variant(5));
    // A second value for the same field replaces the first and does not add an entry: two fields,
    // two values, and 6 is the one that counts.
    node->SetCarriedValue(node->DataSet()->FieldByName(QStringLiteral("qty")), Variant(6));
    ASSERT_EQ(node->CarriedValues().size(), 2);
    node->AppendBlank(true);
    TDataSet *ds = node->DataSet();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("carried"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("qty"))->AsInteger(), 6);
    // The values serve one new record and are then used up, so the next blank one has an empty
    // name.
    EXPECT_FALSE(node->HasCarriedValues());
    node->AppendBlank(true);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("name"))->IsNull());
}

// The base fixture takes a driver case as its parameter, so the suite needs one even though its
// nodes are client tables. One is enough, and its name becomes the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Client, ClientEditingTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
