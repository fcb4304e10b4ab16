// Records found again by their key text: the text of a key, the search among the rows a node
// shows, and a row far outside the fetched rows of a large table found after a filter change and
// after another row was posted.

#include "node_record_fixture.h"

#include "lumivane/model/nodes/record_keys.h"

namespace {

class RecordKeysTest : public NodeRecordTest {
protected:
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }
};

} // namespace

TEST(KeyTextTest, SeveralValuesSplitBackAsWritten)
{
    const QList<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("1;2"), {QStringLiteral("1"), QStringLiteral("2")}},
        {QStringLiteral("\"a;b\";c"), {QStringLiteral("a;b"), QStringLiteral("c")}},
        {QStringLiteral("\"say \"\"hi\"\"\";;x"),
         {QStringLiteral("say \"hi\""), QString(), QStringLiteral("x")}},
        {QString(), {QString()}},
    };
    for (const auto &[text, values] : cases)
        EXPECT_EQ(SplitKeyText(text), values) << text.toStdString();
}

TEST_P(RecordKeysTest, TheRecordOfAKeyIsFoundAmongTheRowsShown)
{
    TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    node->DataSet()->First();
    node->DataSet()->MoveBy(2);
    EXPECT_EQ(RecordKey(node), QStringLiteral("3"));
    EXPECT_TRUE(LocateByKeyText(node, QStringLiteral("5")));
    EXPECT_EQ(CurrentId(node), 5);
    // A key that no row holds, or one that is no number: the place is kept.
    for (const char *missing : {"99", "x' or '1'='1", ""}) {
        EXPECT_FALSE(LocateByKeyText(node, QString::fromLatin1(missing))) << missing;
        EXPECT_EQ(CurrentId(node), 5);
    }
    // A row the node's filter leaves out is not found.
    node->SetUserFilter(QStringLiteral("qty > 20"));
    node->SetUserFilterActive(true);
    EXPECT_FALSE(LocateByKeyText(node, QStringLiteral("2")));
    EXPECT_TRUE(LocateByKeyText(node, QStringLiteral("4")));
    EXPECT_EQ(CurrentId(node), 4);
    EXPECT_EQ(node->DataSet()->Filter(), QStringLiteral("(qty > 20)"));
}

TEST_P(RecordKeysTest, AFarRowOfAMillionIsFoundAfterAFilterChangeAndAPost)
{
    if (IsFirebird()) GTEST_SKIP() << "a million rows are made on SQLite only";
    Exec(QStringLiteral("CREATE TABLE big (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
                        "grp INTEGER)"));
    Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
                        "< 1000000) INSERT INTO big SELECT i, 'row ' || i, i % 7 FROM n"));
    TDataNode *node = AddTable(QStringLiteral("Big"), QStringLiteral("big"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    node->DataSet()->First();
    const int far = 987654;
    ASSERT_TRUE(LocateByKeyText(node, QString::number(far)));
    EXPECT_EQ(CurrentId(node), far);
    EXPECT_EQ(RecordKey(node), QString::number(far));
    // After a filter change the row is found among the filtered rows.
    node->DataSet()->First();
    node->SetUserFilter(QStringLiteral("grp = %1").arg(far % 7));
    node->SetUserFilterActive(true);
    ASSERT_TRUE(LocateByKeyText(node, QString::number(far)));
    EXPECT_EQ(CurrentId(node), far);
    EXPECT_FALSE(LocateByKeyText(node, QString::number(far + 1)));
    EXPECT_EQ(CurrentId(node), far);
    // Another row posted: the far row is found again.
    node->DataSet()->First();
    node->StartEdit();
    node->DataSet()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("changed"));
    node->EndEdit(true);
    ASSERT_TRUE(LocateByKeyText(node, QString::number(far)));
    EXPECT_EQ(CurrentId(node), far);
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("row %1").arg(far));
}

LV_MODEL_DB_DRIVERS(RecordKeysTest);
