// The tasks that lead the user through data, over in-memory tables with the bus events played by
// the test: the wizard refuses to run without pages (50011) and fires its page events only for a
// real move; the edit guide walks its steps, ends on a step the window cannot show (50225) and
// on a cancelled step unless SkipCancel; a node's browser is made by RunExpand, asks its windows
// by code 47, and goes with the copy it showed; the kinds are read back with their bus.

#include "node_record_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/guide_tasks.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

class GuideTaskTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        Bus()->CreateRootFolder();
        orders = AddClientTable(QStringLiteral("Orders"), {{"o1", "first", 1}});
        lines = AddClientTable(QStringLiteral("Lines"), {{"l1", "line", 2}}, orders);
        notes = AddClientTable(QStringLiteral("Notes"), {{"n1", "note", 3}}, orders);
        // Lines and notes are details of the orders, as in the tree.
        lines->SetMasterSource(orders);
        notes->SetMasterSource(orders);
        Bus()->Open();
    }
    TWizard *Wizard()
    {
        auto *wizard = new TWizard(Bus());
        wizard->SetName(QStringLiteral("Wizard1"));
        wizard->SetTitle(QStringLiteral("Order wizard"));
        return wizard;
    }
    THandbook *Page(const QString &name)
    {
        auto *page = new THandbook(Bus());
        page->SetName(name);
        page->SetTitle(name);
        return page;
    }
    /// The window's part of an edit guide: the step node becomes the bus's detail node, except
    /// the nodes named in refused.
    void ShowSteps(TEditGuide *guide, const QList<TDataNode *> &refused = {})
    {
        Bus()->OnNeedNextNode = [this, guide, refused](TObject *sender) {
            ASSERT_EQ(sender, guide);
            Requests << (guide->GoToStep() && guide->TargetNode() ? guide->TargetNode()->Name()
                                                                  : QStringLiteral("back"));
            if (guide->GoToStep() && !refused.contains(guide->TargetNode()))
                Bus()->SetCurrentDetail(guide->TargetNode());
        };
    }
    /// The record dialog's part: every edit or insert posts, except on the nodes in cancelled.
    void AnswerRecords(const QList<TDataNode *> &cancelled = {})
    {
        const auto answer = [this, cancelled](TObject *sender, bool insert) {
            auto *node = dynamic_cast<TDataNode *>(sender);
            ASSERT_NE(node, nullptr);
            Edited << QStringLiteral("%1:%2").arg(node->Name(), insert ? "insert" : "edit");
            TDataSet *ds = node->DataSet();
            if (insert)
                ds->Append();
            else
                ds->Edit();
            ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("guided"));
            if (cancelled.contains(node))
                ds->Cancel();
            else
                ds->Post();
        };
        Bus()->OnNeedEdit = [answer](TObject *sender) { answer(sender, false); };
        Bus()->OnNeedInsert = [answer](TObject *sender) { answer(sender, true); };
    }

    /// The detail nodes of the orders, in the order the node gives them.
    QList<TDataNode *> Details()
    {
        QList<TDataNode *> details;
        orders->GetDetailNodes(details, true);
        EXPECT_EQ(details.size(), 2);
        if (details.size() != 2) details = {lines, notes};
        return details;
    }

    TDataNode *orders = nullptr;
    TDataNode *lines = nullptr;
    TDataNode *notes = nullptr;
    QStringList Requests;
    QStringList Edited;
};

} // namespace

// Without pages the wizard does not run: message 50011 names it and the window is never asked.
TEST_P(GuideTaskTest, AWizardWithoutPagesShows50011AndDoesNotRun)
{
    TWizard *wizard = Wizard();
    int asked = 0;
    Bus()->OnNeedWizard = [&](TObject *) { ++asked; };
    wizard->Execute(orders);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50011});
    EXPECT_EQ(m_prompts->Records.front().Arguments, QStringList{QStringLiteral("Order wizard")});

    // A page makes it run, starting on page 0 with the pages in the wizard's node.
    m_prompts->Records.clear();
    THandbook *page = Page(QStringLiteral("Page1"));
    wizard->Items()->AddComponent(page);
    Bus()->OnNeedWizard = [&](TObject *sender) {
        ++asked;
        EXPECT_EQ(sender, wizard);
        EXPECT_EQ(wizard->PageIndex(), 0);
        EXPECT_EQ(page->GetDataNode(), orders);
    };
    wizard->Execute(orders);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_prompts->Records.empty());
}

// Forward runs OnNextPage, backward OnPriorPage, both OnPageChange; a move to the page shown
// fires nothing.
TEST_P(GuideTaskTest, PageEventsFollowTheMoveAndNoneForTheSamePage)
{
    TWizard *wizard = Wizard();
    wizard->SetOnNextPage(AddTask(QStringLiteral("Next")));
    wizard->SetOnPriorPage(AddTask(QStringLiteral("Prior")));
    wizard->SetOnPageChange(AddTask(QStringLiteral("Change")));
    struct TCase {
        int To;
        QStringList Fired;
    };
    const std::vector<TCase> cases{
        {2, {QStringLiteral("Next"), QStringLiteral("Change")}},
        {2, {}},
        {1, {QStringLiteral("Prior"), QStringLiteral("Change")}},
        {3, {QStringLiteral("Next"), QStringLiteral("Change")}},
        {3, {}},
    };
    for (const TCase &step : cases) {
        Log.clear();
        wizard->PageChanged(step.To);
        EXPECT_EQ(Log, step.Fired) << "to " << step.To;
        EXPECT_EQ(wizard->PageIndex(), step.To);
    }
}

// Do It and Apply of the wizard dialog follow the deciding tasks; without them both are offered.
TEST_P(GuideTaskTest, CanDoItAndCanApplyFollowTheirTasks)
{
    TWizard *wizard = Wizard();
    EXPECT_TRUE(wizard->CanDoIt());
    EXPECT_TRUE(wizard->CanApply());
    auto *doIt = new TOutcomeTask(Bus());
    auto *apply = new TOutcomeTask(Bus());
    wizard->SetOnCanDoIt(doIt);
    wizard->SetOnCanApply(apply);
    EXPECT_FALSE(wizard->CanDoIt()) << "no answer yet";
    doIt->Answer = Variant(true);
    apply->Answer = Variant(false);
    EXPECT_TRUE(wizard->CanDoIt());
    EXPECT_FALSE(wizard->CanApply());
    // A node browser finishes nothing from its window.
    TNodeBrowser browser(Bus());
    EXPECT_FALSE(browser.CanDoIt());
    EXPECT_FALSE(browser.CanApply());
}

// The guide walks the detail nodes of its node, each shown by the window and inserted into; at
// the end the window is asked once more, to go back. A finished walk shows no message.
TEST_P(GuideTaskTest, TheGuideWalksTheDetailNodesAndComesBack)
{
    auto *guide = new TEditGuide(Bus());
    guide->SetName(QStringLiteral("Guide1"));
    ShowSteps(guide);
    AnswerRecords();
    // The steps come in the order the node gives its details.
    const QList<TDataNode *> details = Details();
    guide->Execute(orders);
    EXPECT_EQ(Requests,
              (QStringList{details[0]->Name(), details[1]->Name(), QStringLiteral("back")}));
    EXPECT_EQ(Edited, (QStringList{details[0]->Name() + QStringLiteral(":insert"),
                                   details[1]->Name() + QStringLiteral(":insert")}));
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(lines->DataSet()->RecordCount(), 2);
    EXPECT_EQ(notes->DataSet()->RecordCount(), 2);
}

// Items name the steps; a step the window cannot show ends the walk with 50225 naming its path.
TEST_P(GuideTaskTest, AStepTheWindowCannotShowEndsTheWalkWith50225)
{
    auto *guide = new TEditGuide(Bus());
    guide->SetName(QStringLiteral("Guide1"));
    guide->SetTitle(QStringLiteral("Order guide"));
    guide->Items()->AddComponent(notes);
    guide->Items()->AddComponent(lines);
    ShowSteps(guide, {lines});
    AnswerRecords();
    guide->Execute(orders);
    EXPECT_EQ(Edited, QStringList{QStringLiteral("Notes:insert")});
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50225});
    EXPECT_EQ(m_prompts->Records.front().Arguments, QStringList{lines->GetTreePath()});
    EXPECT_TRUE(m_prompts->Records.front().Detail.contains(QStringLiteral("Guide1")));
    EXPECT_EQ(guide->StepIndex(), 0) << "the index goes back to the last step shown";
}

// A cancelled step ends the walk; with SkipCancel the walk goes on to the next step.
TEST_P(GuideTaskTest, ACancelledStepEndsTheWalkUnlessSkipCancel)
{
    auto *guide = new TEditGuide(Bus());
    guide->SetName(QStringLiteral("Guide1"));
    ShowSteps(guide);
    const QList<TDataNode *> details = Details();
    TDataNode *first = details[0];
    TDataNode *second = details[1];
    AnswerRecords({first});
    for (const bool skip : {false, true}) {
        Edited.clear();
        guide->SetSkipCancel(skip);
        guide->Execute(orders);
        QStringList expected{first->Name() + QStringLiteral(":insert")};
        if (skip) expected << second->Name() + QStringLiteral(":insert");
        EXPECT_EQ(Edited, expected) << "SkipCancel " << skip;
    }
    EXPECT_EQ(first->DataSet()->RecordCount(), 1) << "the cancelled rows are not there";
    EXPECT_EQ(second->DataSet()->RecordCount(), 2) << "the step after them was posted";
    EXPECT_TRUE(m_prompts->Records.empty());
}

// An edit of the guide's node makes every step an edit.
TEST_P(GuideTaskTest, AnEditOfTheNodeMakesTheStepsEdits)
{
    auto *guide = new TEditGuide(Bus());
    guide->SetName(QStringLiteral("Guide1"));
    guide->Items()->AddComponent(lines);
    ShowSteps(guide);
    AnswerRecords();
    orders->DataSet()->Edit();
    guide->Execute(orders);
    EXPECT_EQ(Edited, QStringList{QStringLiteral("Lines:edit")});
    orders->DataSet()->Cancel();
}

// RunExpand makes the node's hidden browser once, titled with the node's label and possessed by
// the node, and runs it with the node: the bus asks its windows with code 47.
TEST_P(GuideTaskTest, RunExpandMakesTheBrowserOnceAndAsksTheWindows)
{
    Codes.clear();
    orders->RunExpand();
    auto *browser = dynamic_cast<TNodeBrowser *>(orders->TaskEvent(nteOnExpand));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->GetTitle(), orders->DisplayLabel());
    EXPECT_TRUE(browser->IsHidden());
    EXPECT_TRUE(browser->HasOption(toShowStatus));
    EXPECT_EQ(CodeCount(bcNodeBrowser), 1);
    EXPECT_EQ(browser->Possessor(), orders);
    EXPECT_EQ(browser->GetOwnerNode(), orders) << "after the run as well";
    orders->RunExpand();
    EXPECT_EQ(orders->TaskEvent(nteOnExpand), browser) << "made once";
    EXPECT_EQ(CodeCount(bcNodeBrowser), 2);
}

// The browser goes with the copy it showed when the program made it (a temporary file); a bus
// file of the user's that it was pointed at stays, and so does a browser that may not be removed
// with its file.
TEST_P(GuideTaskTest, DropExpandBrowserDeletesOnlyTheProgramsCopy)
{
    QTemporaryDir root;
    TFolderEnvironment env;
    env.ProgramName = QStringLiteral("Lumivane");
    env.UserDataBase = root.filePath(QStringLiteral("appdata"));
    env.DocumentsBase = root.filePath(QStringLiteral("docs"));
    env.TempBase = root.filePath(QStringLiteral("tmp"));
    SetFolderEnvironment(env);
    const auto restore = qScopeGuard([] { RestoreFolderEnvironment(); });
    QDir().mkpath(GetInetCacheFolder());
    QDir().mkpath(root.filePath(QStringLiteral("docs")));
    struct TCase {
        QString File;
        bool Removable;
        bool Gone;
    };
    const std::vector<TCase> cases{
        {QDir(GetUserTempFolder()).filePath(QStringLiteral("browsed_copy.zqm")), true, true},
        {QDir(GetInetCacheFolder()).filePath(QStringLiteral("fetched.zqm")), true, true},
        {root.filePath(QStringLiteral("docs/users_bus.zqm")), true, false},
        {QDir(GetUserTempFolder()).filePath(QStringLiteral("kept_copy.zqm")), false, false},
    };
    for (const TCase &c : cases) {
        QFile file(c.File);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bus");
        file.close();
        auto *browser = new TNodeBrowser(Bus());
        browser->SetName(QStringLiteral("Browser1"));
        browser->SetURL(c.File);
        if (c.Removable)
            browser->Permission()->Remove()->Grant();
        else
            browser->Permission()->Remove()->Deny();
        orders->SetTaskEvent(nteOnExpand, browser);
        orders->DropExpandBrowser();
        if (c.Removable) {
            EXPECT_EQ(orders->TaskEvent(nteOnExpand), nullptr);
            EXPECT_EQ(Bus()->FindTaskByName(QStringLiteral("Browser1")), nullptr) << "freed";
        } else {
            EXPECT_EQ(orders->TaskEvent(nteOnExpand), browser) << "kept";
            orders->SetTaskEvent(nteOnExpand, nullptr);
            delete browser;
        }
        EXPECT_EQ(!QFile::exists(c.File), c.Gone) << c.File.toStdString();
        QFile::remove(c.File);
    }
}

// The kinds are read back with their bus: the browser's switches, the guide's steps and the
// wizard's pages and dialog.
TEST_P(GuideTaskTest, TheKindsAreStoredWithTheirBus)
{
    QTemporaryDir dir;
    const QString busPath = dir.filePath(QStringLiteral("orders.zqm"));
    Bus()->URL()->SetFullPath(busPath);
    auto *browser = new TNodeBrowser(Bus());
    browser->SetName(QStringLiteral("Browser1"));
    browser->SetModal(false);
    browser->SetInProcess(false);
    auto *guide = new TEditGuide(Bus());
    guide->SetName(QStringLiteral("Guide1"));
    guide->SetSkipCancel(true);
    guide->Items()->AddComponent(notes);
    TWizard *wizard = Wizard();
    wizard->Items()->AddComponent(Page(QStringLiteral("Page1")));
    wizard->Dialog()->SetStandalone(true);
    auto *form = new TFillOutForm(Bus());
    form->SetName(QStringLiteral("Form1"));
    ASSERT_TRUE(Bus()->URL()->Save());

    std::unique_ptr<TDatabus> again(TDatabus::CreateFromFile(nullptr, true, busPath));
    ASSERT_TRUE(again);
    auto *readBrowser =
        dynamic_cast<TNodeBrowser *>(again->FindTaskByName(QStringLiteral("Browser1")));
    auto *readGuide = dynamic_cast<TEditGuide *>(again->FindTaskByName(QStringLiteral("Guide1")));
    auto *readWizard = dynamic_cast<TWizard *>(again->FindTaskByName(QStringLiteral("Wizard1")));
    ASSERT_NE(readBrowser, nullptr) << again->LastErrorText().toStdString();
    ASSERT_NE(readGuide, nullptr);
    ASSERT_NE(readWizard, nullptr);
    EXPECT_NE(dynamic_cast<TFillOutForm *>(again->FindTaskByName(QStringLiteral("Form1"))),
              nullptr);
    EXPECT_FALSE(readBrowser->Modal());
    EXPECT_FALSE(readBrowser->InProcess());
    EXPECT_TRUE(readGuide->SkipCancel());
    ASSERT_EQ(readGuide->Items()->Count(), 1);
    EXPECT_EQ(readGuide->Items()->GetComponent(0)->Name(), QStringLiteral("Notes"));
    ASSERT_EQ(readWizard->Pages().size(), 1);
    EXPECT_EQ(readWizard->Pages().front()->Name(), QStringLiteral("Page1"));
    EXPECT_TRUE(readWizard->Dialog()->Standalone());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GuideTaskTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });
