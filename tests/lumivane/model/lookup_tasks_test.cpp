// The look-up task over in-memory tables: how often its window repeats, what a pick copies
// (a map line without a source copies nothing, concatenation joins the marked rows), the
// fields it forgets, its URL relative to the bus, and the task read back from a bus file.

#include "node_record_fixture.h"

#include "lumivane/model/bus/bus_url.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/settings/settings.h"
#include "platform/rtl/strings.h"

#include <QTemporaryDir>

namespace {

class LookupTaskTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        m_lookup.reset(TDatabus::CreateNamed(nullptr));
        m_lookup->CreateRootFolder();
        m_target = AddClientTable(QStringLiteral("Orders"), {{"o1", "", 1}});
        // The look-up rows live in a bus of their own, as a window's bus would.
        auto *node = new TDataNode(m_lookup.get());
        node->SetName(QStringLiteral("Parts"));
        node->NewGUID();
        node->SetMasterNode(m_lookup->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        auto *t = static_cast<TClientTable *>(node->DataSet());
        t->FieldDefs().Add(QStringLiteral("code"), ftString, 20);
        t->FieldDefs().Add(QStringLiteral("name"), ftString, 40);
        t->CreateDataSet();
        for (const char *name : {"bolt", "nut", "axle"})
            t->AppendRecord(
                {QStringLiteral("p-%1").arg(QLatin1String(name)), QString::fromLatin1(name)});
        t->First();
        m_parts = node;
        m_lookup->Open();
        m_lookup->SelectNode(m_parts);
        m_book = new THandbook(Bus());
        m_book->SetName(QStringLiteral("Book"));
    }
    void TearDown() override
    {
        m_lookup.reset();
        NodeRecordTest::TearDown();
    }
    /// Runs the book for the target node; the window's part is played by pick.
    void Pick(const std::function<void()> &pick = {})
    {
        Bus()->OnNeedHandBook = [&](TObject *) {
            m_book->SetHandbookBus(m_lookup.get());
            if (pick) pick();
            m_book->ApplyPicks();
            m_book->SetRunResult(1);
        };
        m_target->DataSet()->Edit();
        m_book->Execute(m_target);
        Bus()->OnNeedHandBook = nullptr;
    }
    QString Target(const char *field)
    {
        return m_target->DataSet()->FieldByName(QLatin1String(field))->AsString();
    }

    std::unique_ptr<TDatabus> m_lookup;
    TDataNode *m_target = nullptr;
    TDataNode *m_parts = nullptr;
    THandbook *m_book = nullptr;
};

} // namespace

// One-shot never repeats, infinite always; automatic repeats unless a field asked for the
// look-up without concatenation.
TEST_P(LookupTaskTest, RepetitionDecidesWhetherTheWindowStays)
{
    TFieldExt *field = m_target->FindFieldExtByName(QStringLiteral("name"));
    ASSERT_NE(field, nullptr);
    const struct {
        TDlgRepetition repetition;
        bool fromField;
        bool concatenate;
        bool stays;
    } cases[] = {
        {drpOneShot, false, false, false}, {drpOneShot, true, true, false},
        {drpInfinite, true, false, true},  {drpInfinite, false, false, true},
        {drpAuto, false, false, true},     {drpAuto, true, false, false},
        {drpAuto, true, true, true},       {drpPersistent, false, false, false},
    };
    for (const auto &c : cases) {
        m_book->Dialog()->SetRepetition(c.repetition);
        m_book->Concatenator()->SetEnabled(c.concatenate);
        bool stays = !c.stays;
        Bus()->OnNeedHandBook = [&](TObject *) { stays = m_book->CanApply(); };
        m_book->Execute(c.fromField ? static_cast<TObject *>(field) : m_target);
        EXPECT_EQ(stays, c.stays) << int(c.repetition) << c.fromField << c.concatenate;
    }
    Bus()->OnNeedHandBook = nullptr;
}

// The picked row's values go to the mapped fields; a line whose source the look-up node lacks
// copies nothing; without a picked node nothing may be applied.
TEST_P(LookupTaskTest, APickCopiesTheMappedFields)
{
    m_book->FieldMap()->SetText(QStringLiteral("code=code\nname=title"));
    m_book->SetHandbookBus(m_lookup.get());
    EXPECT_TRUE(m_book->IsPickApplicable());
    m_book->SetHandbookBus(nullptr);
    EXPECT_FALSE(m_book->IsPickApplicable()) << "nothing picked";

    Pick([&] { m_parts->DataSet()->Next(); });
    EXPECT_EQ(Target("code"), QStringLiteral("p-nut"));
    EXPECT_EQ(Target("name"), QString()) << "no title field in the look-up";
    EXPECT_EQ(m_target->DataSet()->State(), dsEdit);
    m_target->DataSet()->Cancel();
}

// With concatenation every marked row adds its text, joined by the separator.
TEST_P(LookupTaskTest, ConcatenationJoinsTheMarkedRows)
{
    m_book->FieldMap()->SetText(QStringLiteral("name=name"));
    m_book->Concatenator()->SetEnabled(true);
    m_book->Concatenator()->SetSeparator(QStringLiteral("; "));
    Pick([&] {
        TDataSet *ds = m_parts->DataSet();
        ds->First();
        m_parts->MarkCurrent(true);
        ds->Last();
        m_parts->MarkCurrent(true);
        EXPECT_TRUE(m_book->IsMultiPick());
        EXPECT_TRUE(m_book->CanPick());
    });
    EXPECT_EQ(Target("name"), QStringLiteral("bolt; axle"));
    m_target->DataSet()->Cancel();

    // Without concatenation several marked rows are no pick for a record.
    m_book->Concatenator()->SetEnabled(false);
    m_book->SetHandbookBus(m_lookup.get());
    EXPECT_FALSE(m_book->CanPick());
    m_book->SetHandbookBus(nullptr);
}

// A removed field leaves the field map and the field list.
TEST_P(LookupTaskTest, ARemovedFieldIsForgotten)
{
    m_book->FieldMap()->SetText(QStringLiteral("code=code\nname=name"));
    m_book->FieldList()->SetText(QStringLiteral("name\nqty"));
    m_book->ForgetField(m_target, QStringLiteral("NAME"));
    EXPECT_EQ(m_book->FieldMap()->ToStringList(), QStringList{QStringLiteral("code=code")});
    EXPECT_EQ(m_book->FieldList()->ToStringList(), QStringList{QStringLiteral("qty")});
}

// The URL is kept relative to the bus file and given back whole; the task with its map, its
// dialog and its concatenation is read back with the bus.
TEST_P(LookupTaskTest, TheTaskIsStoredWithItsBus)
{
    QTemporaryDir dir;
    const QString busPath = dir.filePath(QStringLiteral("orders.zqm"));
    const QString lookupPath = dir.filePath(QStringLiteral("parts.zqm"));
    Bus()->URL()->SetFullPath(busPath);
    m_book->SetURL(lookupPath);
    EXPECT_NE(m_book->URL(), lookupPath) << "stored relative to the bus";
    EXPECT_EQ(m_book->GetLocalFile(), lookupPath);
    EXPECT_FALSE(m_book->IsLocal());
    m_book->FieldMap()->SetText(QStringLiteral("code=code"));
    m_book->Dialog()->SetRepetition(drpInfinite);
    m_book->Concatenator()->SetEnabled(true);
    m_book->SetTip(QStringLiteral("Pick a part"));
    ASSERT_TRUE(Bus()->URL()->Save());

    std::unique_ptr<TDatabus> again(TDatabus::CreateFromFile(nullptr, true, busPath));
    ASSERT_TRUE(again);
    THandbook *read = nullptr;
    for (TProTask *task : again->Tasks())
        if (!read) read = dynamic_cast<THandbook *>(task);
    ASSERT_NE(read, nullptr) << again->LastErrorText().toStdString();
    EXPECT_EQ(read->GetLocalFile(), lookupPath);
    EXPECT_EQ(read->FieldMap()->ToStringList(), QStringList{QStringLiteral("code=code")});
    EXPECT_EQ(read->Dialog()->Repetition(), drpInfinite);
    EXPECT_TRUE(read->Concatenator()->Enabled());
    EXPECT_EQ(read->Tip(), QStringLiteral("Pick a part"));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, LookupTaskTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });
