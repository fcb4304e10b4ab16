// Record labels, head bar texts, captions, table names and the view settings by state of data
// nodes over client tables and database tables.

#include "node_record_fixture.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/data/proc_field.h"
#include "lumivane/model/settings/settings.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Checks the texts a data node makes for itself and its current record, the names it derives from
// its table, and the view settings it picks by state. Labels follow the cursor and the open or
// closed state of the data set, so the tests move, edit, insert or close before asking again. Some
// getters keep or correct state: label fields are remembered until a new format or ForgetLabels,
// and a stale roster field is erased when it is asked for. The later tests rename databases and
// tables and hand settings from one node to another.
class NodeLabelsTest : public NodeRecordTest {
protected:
    /// Client table rows: code, name, qty.
    TDataNode *Stock()
    {
        // The third row has an empty code and name on purpose: the caption fallbacks are tried on
        // it.
        TDataNode *node = AddClientTable(QStringLiteral("Stock"),
                                         {{"A1", "bolt", 10}, {"B2", "nut", 20}, {"", "", 30}});
        // Differs from the node's name, Stock, so a test can tell which of the two a caption
        // shows.
        node->SetDisplayLabel(QStringLiteral("Stock list"));
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
};

// A format of a field, a separator and a second field labels the record with both texts; a
// literal "<\n>" breaks the line only in the head bar; removing the second field takes the
// separator in front of it out of the format too.
TEST_P(NodeLabelsTest, DisplayFormatsComposeLabelsAndHeadBar)
{
    TDataNode *node = Stock();
    // A plus sign splits the format into items. An item that names a field gives the field's
    // value, any other item gives its own text: name, " / " and qty make "bolt / 10".
    node->Data()->SetDisplayFormat(QStringLiteral("name+ / +qty"));
    // The doubled backslash is C++ escaping; the format itself holds a backslash and an n between
    // angle brackets, not a line break.
    node->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("code+<\\n>+name"));
    EXPECT_EQ(node->GetRecordLabel(), QStringLiteral("bolt / 10"));
    EXPECT_EQ(node->GetHeadBarText(), QStringLiteral("A1\r\nbolt"));
    node->Data()->SetDisplayFormat(QStringLiteral("code+<\\n>+name"));
    EXPECT_EQ(node->GetRecordLabel(), QStringLiteral("A1<\\n>bolt"));
    node->DataSet()->Next();
    EXPECT_EQ(node->GetRecordLabel(), QStringLiteral("B2<\\n>nut"));
    EXPECT_EQ(node->GetHeadBarText(), QStringLiteral("B2\r\nnut"));

    // A table reopens after the field went.
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->Data()->SetDisplayFormat(QStringLiteral("name+ / +qty"));
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    parts->DataSet()->First();
    EXPECT_EQ(parts->GetRecordLabel(), QStringLiteral("bolt / 10"));
    EXPECT_EQ(parts->GetLabelFieldName(), QStringLiteral("name"));
    TFieldExt *qty = parts->FindFieldExtByName(QStringLiteral("qty"));
    ASSERT_NE(qty, nullptr);
    // Removing qty also takes the " / " in front of it, which leaves "name" as the format. The
    // node is open again afterwards, with a data set that no longer has the column.
    parts->RemoveFieldExt(qty, true, true);
    EXPECT_EQ(parts->Data()->DisplayFormat(), QStringLiteral("name"));
    ASSERT_TRUE(parts->IsOpen());
    EXPECT_EQ(parts->DataSet()->FindField(QStringLiteral("qty")), nullptr);
    // The cursor is set anew after the reopening, so the label is read from a known row.
    parts->DataSet()->First();
    EXPECT_EQ(parts->GetRecordLabel(), QStringLiteral("bolt"));
    EXPECT_EQ(parts->GetLabelFieldName(), QStringLiteral("name"));
}

TEST_P(NodeLabelsTest, ParseDisplayFormatMarksFieldItems)
{
    TDataNode *node = Stock();
    std::unique_ptr<TLabelItems> items;
    // The result is the first item that names a field, here qty, although the list starts with a
    // plain text. The list is handed back through the second argument.
    TField *first = node->ParseDisplayFormat(QStringLiteral("(+qty+) +name"), items);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FieldName(), QStringLiteral("qty"));
    ASSERT_TRUE(items);
    // The four items are "(", "qty", ") " and "name"; the plus signs are only separators and don't
    // show up in the label.
    ASSERT_EQ(items->size(), 4);
    EXPECT_EQ((*items)[0].Field, nullptr);
    EXPECT_EQ((*items)[3].Field, node->DataSet()->FindField(QStringLiteral("name")));
    EXPECT_EQ(node->ComposeLabel(items.get(), false), QStringLiteral("(10) bolt"));

    // No item names a field, so the result is null, yet there is still a list and it can be
    // composed from its plain texts.
    EXPECT_EQ(node->ParseDisplayFormat(QStringLiteral("no+fields"), items), nullptr);
    ASSERT_TRUE(items);
    EXPECT_EQ(node->ComposeLabel(items.get(), false), QStringLiteral("nofields"));
    EXPECT_EQ(node->ParseDisplayFormat(QString(), items), nullptr);
    EXPECT_FALSE(items) << "an empty format gives no list";
    // Without a list: the record caption.
    EXPECT_EQ(node->ComposeLabel(nullptr, false), QStringLiteral("A1"));
}

TEST_P(NodeLabelsTest, RemoveFromDisplayFormatTable)
{
    TDataNode *node = Stock();
    struct Case {
        const char *format, *name, *expected;
        // The expected return value: whether the name was found in the format at all.
        bool removed;
    } cases[] = {
        {"code+ - +name", "name", "code", true}, // separator in front goes too
        {"name+ - +code", "name", "code", true}, // first item: the one after it goes
        {"code+name", "NAME", "code", true},     // any case; a field in front stays
        {"code+ - +name+ ; +qty", "name", "code+ ; +qty", true},
        {"code+ - +qty", "name", "code+ - +qty", false},
        {"name", "name", "", true},
    };
    for (const Case &c : cases) {
        // A fresh string for each case, because the format is edited in place.
        QString format = QLatin1String(c.format);
        // In the fourth case the items are code, " - ", name, " ; " and qty. Removing name takes
        // the " - " before it and keeps the " ; " after it, so one separator still stands between
        // code and qty.
        EXPECT_EQ(node->RemoveFromDisplayFormat(QLatin1String(c.name), format), c.removed)
            << c.format;
        EXPECT_EQ(format, QLatin1String(c.expected)) << c.format;
    }
}

// A closed node is labelled by its DisplayLabel; the head bar task still runs and its answer to
// the text is shown.
TEST_P(NodeLabelsTest, ClosedNodeAndHeadBarTask)
{
    TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    node->SetDisplayLabel(QStringLiteral("Stock list"));
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    ASSERT_FALSE(node->IsOpen());
    EXPECT_EQ(node->GetRecordLabel(), QStringLiteral("Stock list"));
    EXPECT_EQ(node->GetHeadBarText(), QStringLiteral("Stock list"));
    // Unlike the label, the caption of a closed node is empty and doesn't fall back to the
    // DisplayLabel.
    EXPECT_EQ(node->GetRecordCaption(), QString());

    TRecordTask *task = AddTask(QStringLiteral("HeadText"));
    // The task receives the finished text as parameter 0 and its result takes the place of that
    // text. The angle brackets show that the answer came through the task.
    task->Action = [task] {
        task->SetResultValue(Variant(QStringLiteral("<%1>").arg(task->ParamValue(0).AsString())));
    };
    node->SetTaskEvent(nteOnHeadBarText, task);
    EXPECT_EQ(node->GetHeadBarText(), QStringLiteral("<Stock list>"));
    EXPECT_EQ(task->Runs, 1);
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    node->DataSet()->First();
    // The head bar has no format of its own in this test, so it starts from the record label,
    // which is bolt once the node is open.
    EXPECT_EQ(node->GetHeadBarText(), QStringLiteral("<bolt>"));
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("bolt"));
    node->Close();
    EXPECT_EQ(node->GetRecordLabel(), QStringLiteral("Stock list"));
}

// A new record label format picks the label field anew and tells the clients that the
// node's structure changed; the same format again does neither.
TEST_P(NodeLabelsTest, ANewDisplayFormatPicksTheLabelFieldAnew)
{
    TDataNode *node = Stock();
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    EXPECT_EQ(node->GetLabelFieldName(), QStringLiteral("name"));
    Codes.clear();
    node->Data()->SetDisplayFormat(QStringLiteral("qty+ pcs"));
    EXPECT_EQ(node->GetLabelFieldName(), QStringLiteral("qty"));
    // The caption is the value of the label field alone; the " pcs" of the format belongs to the
    // composed label.
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("10"));
    EXPECT_EQ(CodeCount(bcStructureChanged), 1);
    node->Data()->SetDisplayFormat(QStringLiteral("qty+ pcs"));
    EXPECT_EQ(CodeCount(bcStructureChanged), 1) << "an unchanged format tells nobody";
    node->Data()->SetDisplayFormat(QString());
    EXPECT_EQ(node->GetLabelFieldName(), QStringLiteral("code")) << "the first display field";
    // The codes were not cleared in between, so this counts the qty format and the emptied format
    // together.
    EXPECT_EQ(CodeCount(bcStructureChanged), 2);
}

// Captions fall back from the label field to the first display field, to "[field label]", and
// to "[node label]" when no field can be shown.
TEST_P(NodeLabelsTest, RecordCaptionFallbacks)
{
    TDataNode *node = Stock();
    // Gives the field a label that differs from its name in case, so "[Code]" can only come from
    // the label.
    node->DataSet()->FieldByName(QStringLiteral("code"))->SetDisplayLabel(QStringLiteral("Code"));
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("bolt"));
    node->DataSet()->Last();
    // Label field (name) and first display field (code) are both empty.
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("[Code]"));
    node->Data()->SetDisplayFormat(QString());
    node->ForgetLabels();
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("[Code]"));
    // The fields are hidden directly on the data set. ForgetLabels then makes the node choose its
    // label fields again instead of using the ones it remembered.
    for (TField *field : node->DataSet()->Fields()) field->SetVisible(false);
    node->ForgetLabels();
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("[Stock list]"));
    node->DataSet()->First();
    EXPECT_EQ(node->GetRecordCaption(), QStringLiteral("A1")) << "field 0 is the label field";

    // The current caption is the field the user works in, else the label.
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    EXPECT_EQ(node->GetCurrentCaption(), QStringLiteral("bolt"));
    TFieldExt *qty = node->FindFieldExtByName(QStringLiteral("qty"));
    // Now qty is the field worked in, and its value wins over the label field.
    NodeCurrentFieldHook = [qty](TDataNode *) { return qty; };
    EXPECT_EQ(node->GetCurrentCaption(), QStringLiteral("10"));
}

TEST_P(NodeLabelsTest, StateCaptions)
{
    TDataNode *node = Stock();
    // The state words come from the prompter's catalogue, so the test adds its own texts for
    // editing and inserting and can compare whole captions.
    GetPrompter()->Catalogue().Add(QStringLiteral("50158=changing"));
    GetPrompter()->Catalogue().Add(QStringLiteral("50159=adding"));
    EXPECT_EQ(node->FormatStateCaption(), QStringLiteral("Stock list - %1").arg(LexiconText(119)));
    EXPECT_EQ(LexiconText(119), QStringLiteral("Information"));
    node->DataSet()->Edit();
    EXPECT_EQ(node->FormatStateCaption(), QStringLiteral("Stock list - changing"));
    // A caller's format gets the node's label for the first %s and the state for the second.
    EXPECT_EQ(node->FormatStateCaption(QStringLiteral("[%s: %s]")),
              QStringLiteral("[Stock list: changing]"));
    EXPECT_EQ(node->GetEditDialogInfo(), node->Style()->EditDialog());
    // These comparisons are of pointers: the node must hand out the style's own object for the
    // state, not a copy.
    EXPECT_EQ(node->GetFormStyle(), node->Style()->Form()->Edit());
    EXPECT_EQ(node->GetFormNavigator(), node->Style()->Form()->EditNavigator());
    // Ends the edit, so that the insert starts from the browse state with no change pending.
    node->DataSet()->Cancel();
    node->DataSet()->Insert();
    EXPECT_EQ(node->FormatStateCaption(), QStringLiteral("Stock list - adding"));
    EXPECT_EQ(node->GetEditDialogInfo(), node->Style()->InsDialog());
    EXPECT_EQ(node->GetFormStyle(), node->Style()->Form()->Insert());
    EXPECT_EQ(node->GetFormNavigator(), node->Style()->Form()->InsertNavigator());
    node->DataSet()->Cancel();
    EXPECT_EQ(node->GetEditDialogInfo(), node->Style()->InfoDialog());
    EXPECT_EQ(node->GetFormStyle(), node->Style()->Form()->Browse());
    node->Close();
    // A closed node has no state text, but the separator of the default format stays.
    EXPECT_EQ(node->FormatStateCaption(), QStringLiteral("Stock list - "));
}

TEST_P(NodeLabelsTest, RosterFieldsForgetStaleNames)
{
    TDataNode *node = Stock();
    node->Data()->SetDisplayFormat(QStringLiteral("qty"));
    node->Style()->Roster()->SetField(QStringLiteral("name"));
    EXPECT_EQ(node->GetRosterField(), QStringLiteral("name"));
    // No field has this name. Asking for the roster field then gives the label field, qty, and
    // also erases the stale name from the settings, so the getter has a side effect.
    node->Style()->Roster()->SetField(QStringLiteral("gone"));
    EXPECT_EQ(node->GetRosterField(), QStringLiteral("qty"));
    EXPECT_EQ(node->Style()->Roster()->Field(), QString());
    node->Style()->Roster()->SetImageField(QStringLiteral("gone"));
    // The image field is erased in the same way but has no field to fall back to.
    EXPECT_EQ(node->GetRosterImageField(), QString());
    EXPECT_EQ(node->Style()->Roster()->ImageField(), QString());
    EXPECT_TRUE(node->HasField(QStringLiteral("CODE")));
    EXPECT_FALSE(node->HasField(QString()));
}

// The names of a table: alias, folder and query nodes; the profile key from the back.
TEST_P(NodeLabelsTest, TableNamesAndProfileKeys)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    const QString guid = parts->GetGUID().toLower();
    ASSERT_FALSE(guid.isEmpty());
    EXPECT_EQ(parts->GetTableName(), QStringLiteral("parts"));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("TESTDB"));
    EXPECT_EQ(parts->GetTablePath(), QStringLiteral("TESTDB/parts"));
    EXPECT_EQ(parts->GetQualifiedTableName(), QStringLiteral(":TESTDB:parts"));
    // The key is made of the checksum of the database name, the node's GUID and the table name,
    // joined by underscores. Checksum and GUID are put in lower case.
    EXPECT_EQ(parts->GetProfileKey(),
              StrCRC32Hex(QStringLiteral("TESTDB")).toLower() + "_" + guid + "_parts");
    EXPECT_FALSE(parts->IsAliasPath());
    EXPECT_TRUE(parts->HasTableName());
    // The cast is unchecked; it relies on AddTable having given the node a TMyTable.
    auto *table = static_cast<TMyTable *>(parts->DataSet());
    // An alias may be written between colons; the node gives it without them.
    table->SetDatabaseName(QStringLiteral(":WORK:"));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("WORK"));

    // A table file in a folder: the folder is the database name.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    // The database name is emptied first, so the folder can only come from the table name. The
    // folder is not created: the names are worked out from the text alone.
    table->SetDatabaseName(QString());
    table->SetTableName(folder + QStringLiteral("/stock.db"));
    EXPECT_EQ(parts->GetDatabaseName(), folder);
    EXPECT_EQ(parts->GetTablePath(), folder + QStringLiteral("/stock.db"));
    EXPECT_EQ(parts->GetQualifiedTableName(), folder + QStringLiteral("/stock.db"));
    EXPECT_EQ(parts->GetMiniHelpFile(), folder + QStringLiteral("/minihelp.db"));
    EXPECT_TRUE(parts->GetProfileKey().startsWith(StrCRC32Hex(folder).toLower() + "_"));
    table->SetDatabaseName(folder + QStringLiteral("/"));
    EXPECT_EQ(parts->GetDatabaseName(), folder) << "the trailing delimiter goes";

    // Empty parts bring no separator of their own.
    parts->ClearGUID();
    EXPECT_EQ(parts->GetProfileKey(), StrCRC32Hex(folder).toLower() + QStringLiteral("_stock.db"));
    // A table name that ends in the delimiter has no file part. With the GUID cleared too, only
    // the checksum of the folder remains, without a trailing underscore.
    table->SetTableName(folder + QStringLiteral("/"));
    EXPECT_EQ(parts->GetProfileKey(), StrCRC32Hex(folder).toLower());
    parts->NewGUID();
    EXPECT_EQ(parts->GetProfileKey(),
              StrCRC32Hex(folder).toLower() + "_" + parts->GetGUID().toLower());

    TDataNode *query = AddQuery(QStringLiteral("Q"), QStringLiteral("SELECT * FROM parts"));
    EXPECT_EQ(query->GetSQLText().trimmed(), QStringLiteral("SELECT * FROM parts"));
    EXPECT_EQ(parts->GetSQLText(), QString());
    query->Open();
    ASSERT_TRUE(query->IsOpen());
    // A query node's qualified name is just its table name, with no alias in front.
    EXPECT_EQ(query->GetQualifiedTableName(), query->GetTableName());

    TDataNode *bare = AddNode(QStringLiteral("Bare"), QStringLiteral("TMyTable"));
    EXPECT_EQ(bare->GetTablePath(), QString());
    EXPECT_EQ(bare->GetQualifiedTableName(), QString());
    EXPECT_FALSE(bare->HasTableName());
}

// Renaming a node's database: a stored-procedure field that named the same database now follows
// the node's; one naming another database keeps it unless every name is replaced ("*"); the
// procedure and its parameters stay with each.
TEST_P(NodeLabelsTest, RenamingTheDatabaseReachesStoredProcedureFields)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataSet *ds = parts->DataSet();
    // Each field gets one output parameter, so that a rename which lost the procedure's parameters
    // would show in the count.
    const auto addProcField = [ds](const char *name, const char *database) {
        auto *field = new TDBProcField(ds);
        field->SetFieldName(QString::fromLatin1(name));
        field->SetDataSet(ds);
        field->SetDataBaseName(QString::fromLatin1(database));
        field->Params()->AddParam(QStringLiteral("N"), ftInteger, ptOutput);
        return field;
    };
    // Written in lower case while the node's database is TESTDB: the names are compared without
    // regard to case.
    TDBProcField *same = addProcField("same", "testdb");
    TDBProcField *other = addProcField("other", "OTHERDB");
    TDBProcField *follower = addProcField("follower", "");

    EXPECT_TRUE(parts->ReplaceDatabaseName(QStringLiteral("TESTDB"), QStringLiteral("NEW")));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("NEW"));
    // The matching field is not given the new name. Its own name is emptied instead, which makes
    // it follow the data set, so later renames of the node reach it by themselves.
    EXPECT_TRUE(same->FollowsDataSet());
    EXPECT_EQ(same->DataBaseName(), QString());
    EXPECT_EQ(same->Params()->Count(), 1);
    EXPECT_EQ(other->DataBaseName(), QStringLiteral("OTHERDB"));
    EXPECT_TRUE(follower->FollowsDataSet());

    EXPECT_TRUE(parts->ReplaceDatabaseName(QStringLiteral("*"), QStringLiteral("TESTDB")));
    // The star replaces the other database's name as well, while the field that follows the data
    // set goes on following it.
    EXPECT_EQ(other->DataBaseName(), QStringLiteral("TESTDB"));
    EXPECT_EQ(other->Params()->Count(), 1);
    EXPECT_TRUE(same->FollowsDataSet());
}

TEST_P(NodeLabelsTest, ReplacingDatabaseAndTableNames)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    // The old name does not match, so the result is false and the node keeps its database.
    EXPECT_FALSE(parts->ReplaceDatabaseName(QStringLiteral("OTHER"), QStringLiteral("NEW")));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("TESTDB"));
    EXPECT_TRUE(parts->ReplaceDatabaseName(QStringLiteral("testdb"), QStringLiteral("NEW")));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("NEW"));
    EXPECT_TRUE(parts->ReplaceDatabaseName(QStringLiteral("*"), QStringLiteral("TESTDB")));
    EXPECT_EQ(parts->GetDatabaseName(), QStringLiteral("TESTDB"));

    EXPECT_FALSE(parts->ReplaceTableName(QStringLiteral("stock"), QStringLiteral("x")));
    EXPECT_TRUE(parts->ReplaceTableName(QStringLiteral("PARTS"), QStringLiteral("parts2")));
    EXPECT_EQ(parts->GetTableName(), QStringLiteral("parts2"));
    auto *table = static_cast<TMyTable *>(parts->DataSet());
    table->SetTableName(QStringLiteral("/srv/data/parts.db"));
    // For a table with a path only the file name is compared and replaced.
    EXPECT_TRUE(parts->ReplaceTableName(QStringLiteral("parts.db"), QStringLiteral("other.db")));
    EXPECT_EQ(parts->GetTableName(), QStringLiteral("/srv/data/other.db")) << "folder kept";

    TStringList names;
    // Names are added to what the list already holds, and one that is in it is not added again.
    // That is why the count goes from 1 to 2 and then stays there.
    parts->CollectDatabaseNames(names);
    EXPECT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Strings(0), QStringLiteral("TESTDB"));
    // With no database name the table's folder is collected in its place.
    table->SetDatabaseName(QString());
    parts->CollectDatabaseNames(names);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(1), QStringLiteral("/srv/data")) << "the table's folder, once";
    parts->CollectDatabaseNames(names);
    EXPECT_EQ(names.Count(), 2);
}

// Sharing the view settings hands them to every other data node of the bus.
TEST_P(NodeLabelsTest, SharingFormStyleNavigatorAndGrid)
{
    TDataNode *a = Stock();
    TDataNode *b = AddClientTable(QStringLiteral("Other"), {{"X", "y", 1}});
    a->Style()->Form()->Browse()->SetColor(0x123456);
    a->Style()->Form()->SetBoldSelect(false);
    // The node is browsing, so only the browse style goes to the other node, along with
    // BoldSelect, which belongs to the form as a whole. The edit style there keeps its own colour.
    a->ShareFormStyle();
    EXPECT_EQ(b->Style()->Form()->Browse()->Color(), TColor(0x123456));
    EXPECT_FALSE(b->Style()->Form()->BoldSelect());
    EXPECT_NE(b->Style()->Form()->Edit()->Color(), TColor(0x123456)) << "only this state's style";

    a->Style()->Form()->EditNavigator()->SetOmitListEsc(false);
    // Browsing and editing share the edit navigator, so that is the one handed over; the insert
    // navigator of the other node is untouched.
    a->ShareFormNavigator();
    EXPECT_FALSE(b->Style()->Form()->EditNavigator()->OmitListEsc());
    EXPECT_TRUE(b->Style()->Form()->InsertNavigator()->OmitListEsc());
    EXPECT_FALSE(a->OmitListEsc());
    EXPECT_TRUE(a->OmitDlgEsc());

    TGridSetup *grid = a->Style()->Grids()->GridForName(QStringLiteral("Wide"));
    grid->SetZebra(true);
    grid->Navigator()->SetEditHrzMotion(fmNone);
    grid->Navigator()->SetEditVrtMotion(fmNone);
    // Both edit motions are fmNone, so the grid has no motion while browsing. The insert motions
    // were not changed and count once the data set is inserting.
    EXPECT_FALSE(a->GridMotion(grid));
    a->DataSet()->Insert();
    EXPECT_TRUE(a->GridMotion(grid)) << "insert motions apply while inserting";
    a->DataSet()->Cancel();
    a->ShareGridSetup(grid);
    // The test gave the other node no grid of this name, so sharing has to create it there as well
    // as copy its settings.
    TGridSetup *shared = b->Style()->Grids()->FindGrid(QStringLiteral("Wide"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Zebra());
}

TEST_P(NodeLabelsTest, GridFontIsTheTallestColumnFont)
{
    TDataNode *node = Stock();
    TGridSetup *grid = node->Style()->Grids()->GridForName(QString());
    grid->SetJointFont(true);
    EXPECT_EQ(node->GetGridFont(grid), grid->Font());
    grid->SetJointFont(false);
    TFieldExt *name = node->FindFieldExtByName(QStringLiteral("name"));
    // A negative font height gives the character height without its sign, so the tallest font has
    // to be found by size: -20 counts as 20.
    name->GetStyle()->Column()->Font()->SetHeight(-20);
    EXPECT_EQ(node->GetGridFont(grid), name->GetStyle()->Column()->Font());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, NodeLabelsTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
