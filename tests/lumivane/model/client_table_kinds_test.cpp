// Client tables made for one job (the distinct values of a field, the table that carries copied
// rows), and the smaller data set helpers: fields by type, parameters made from fields, components
// kept in BLOB fields, field kinds, opening or refreshing, and the widths of dBASE columns.

#include "model_engine.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/prefix_conditions.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/params.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own temporary folder and a freshly started engine. The folder is a member, so
// it exists before SetUp() and is removed after TearDown(), which means that the engine is shut
// down while its files are still there.
class ClientTableKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        // The current environment is taken over and one entry changed, so the other folders keep
        // their values. It is set before the engine starts and the classes are registered;
        // TearDown() undoes the steps with the engine first and the prompter last.
        TFolderEnvironment env = FolderEnvironment();
        env.UserDataBase = Path("appdata"); // the buffer file lands here
        SetFolderEnvironment(env);
        RestartModelEngine();
        RegisterClientTableClasses();
    }
    void TearDown() override
    {
        ShutdownEngine();
        RestoreFolderEnvironment();
        TPrompterDouble::Uninstall();
    }
    QString Path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// Trees: ID (auto-increment), Name (string 20), Height (integer), with the names given.
    static void MakeTrees(TClientDataSet &ds, const QList<QVariant> &names)
    {
        // The null given for ID leaves the numbering to the auto-increment column. Heights count
        // up from 10 in the order of the names, so the fourth name gets 13. A null QVariant in the
        // list makes a record with a null Name. The cursor ends on the first record, which the
        // tests count on when they move by a number of records.
        ds.FieldDefs().Add("ID", ftAutoInc);
        ds.FieldDefs().Add("Name", ftString, 20);
        ds.FieldDefs().Add("Height", ftInteger);
        ds.CreateDataSet();
        int height = 10;
        for (const QVariant &name : names) ds.AppendRecord({QVariant(), name, height++});
        ds.First();
    }
    // Walks the whole data set and leaves it past its last record, so do not use it on a table
    // whose position is checked afterwards.
    static QStringList Column(TDataSet &ds, TField *field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next()) values << field->AsString();
        return values;
    }

    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
};

TEST_F(ClientTableKinds, SortedFieldValuesPutLowerCaseFirst)
{
    TClientTable trees;
    MakeTrees(trees, {"elm", "Ash", "ash", "birch", "ash"});
    // Sorting keeps duplicates: five names go in and five come out, with both "ash" before "Ash".
    EXPECT_EQ(GetSortedFieldValues(&trees, trees.FieldByName("Name")),
              (QStringList{"ash", "ash", "Ash", "birch", "elm"}));
    // The field is attached by hand because a table that was never opened has no fields of its
    // own. The result for it is an empty list, not an exception.
    TClientTable closed;
    auto *name = new TStringField(&closed);
    name->SetFieldName("Name");
    name->SetDataSet(&closed);
    EXPECT_TRUE(GetSortedFieldValues(&closed, name).isEmpty());
}

// Each distinct text once (case matters), in sorted order, read through a second cursor: the
// source keeps its record and its edit. Opening again reads the source anew.
TEST_F(ClientTableKinds, DistinctTableListsEachTextOnceWithoutDisturbingTheSource)
{
    TClientTable trees;
    MakeTrees(trees, {"elm", "Ash", "ash", "birch", "ash", "elm"});
    // Three steps from the first record lead to record 4, "birch", whose Height is 13. The 99 is
    // left unposted on purpose: filling the distinct table must neither post nor cancel it.
    trees.MoveBy(3);
    trees.Edit();
    trees.FieldByName("Height")->SetAsInteger(99);

    std::unique_ptr<TDistinctTable> distinct(
        TDistinctTable::CreateForField(nullptr, trees.FieldByName("Name")));
    ASSERT_TRUE(distinct->Active());
    TField *column = distinct->DistinctField();
    // The column is a field of the distinct table itself, not the source's field, and it can be
    // written to.
    EXPECT_FALSE(column->ReadOnly());
    EXPECT_EQ(column->DataSet(), distinct.get());
    // Six records give four texts: the second "ash" and the second "elm" are dropped, while "ash"
    // and "Ash" stay apart.
    EXPECT_EQ(Column(*distinct, column), (QStringList{"ash", "Ash", "birch", "elm"}));

    EXPECT_EQ(trees.State(), dsEdit);
    EXPECT_EQ(trees.RecNo(), 4);
    EXPECT_EQ(trees.FieldByName("Height")->AsInteger(), 99);
    // Ends the pending edit, so that the new record below is appended from the browsing state.
    trees.Post();

    trees.AppendRecord({QVariant(), "yew", 1});
    // The source's new record does not show until the table is closed and made again. The pointer
    // in column is used after that too, so the field object has to outlive the closing.
    distinct->Close();
    distinct->CreateDataSet(); // made anew: filled from the source again
    EXPECT_EQ(Column(*distinct, column), (QStringList{"ash", "Ash", "birch", "elm", "yew"}));

    // An empty source lists nothing; a calculated source field is listed by its texts.
    TClientTable none;
    MakeTrees(none, {});
    std::unique_ptr<TDistinctTable> empty(
        TDistinctTable::CreateForField(nullptr, none.FieldByName("Name")));
    EXPECT_TRUE(empty->IsSourceEmpty());
    EXPECT_TRUE(empty->IsEmpty());
}

TEST_F(ClientTableKinds, DistinctTableOfACalculatedField)
{
    TClientTable trees;
    // The definitions cover the two stored columns. "Both" gets a field object but no definition,
    // since its text is put together from the other two. All the field objects are attached before
    // CreateDataSet().
    trees.FieldDefs().Add("Name", ftString, 20);
    trees.FieldDefs().Add("Kind", ftString, 20);
    for (const char *name : {"Name", "Kind"}) {
        TField *field = new TStringField(&trees);
        field->SetFieldName(name);
        field->SetSize(20);
        field->SetDataSet(&trees);
    }
    auto *both = new TConcatField(&trees);
    both->SetFieldName("Both");
    // Room for both parts at full length and the space between them: 20 + 1 + 20 = 41.
    both->SetSize(41);
    both->SetDataSet(&trees);
    // The order of the names here is the order in the text: Kind "red" and Name "oak" give "red
    // oak", although Name is the first column.
    both->SetFieldNames("Kind;Name");
    trees.CreateDataSet();
    trees.AppendRecord({"oak", "red"});
    trees.AppendRecord({"oak", "white"});
    trees.AppendRecord({"oak", "red"});
    std::unique_ptr<TDistinctTable> distinct(TDistinctTable::CreateForField(nullptr, both));
    // The source field is calculated, but its texts are stored as ordinary data in the distinct
    // table. The two "red oak" records become one.
    EXPECT_EQ(distinct->DistinctField()->FieldKind(), fkData);
    EXPECT_EQ(Column(*distinct, distinct->DistinctField()), (QStringList{"red oak", "white oak"}));
}

// The table of copied rows: its fields follow the source's (an auto-increment as integer, a
// variant as text of 128, calculated fields by their own type), it lives in the buffer file,
// and it streams its labels and count but not its rows.
TEST_F(ClientTableKinds, DataSetInfoCarriesCopiedRowsAndTheirLabels)
{
    TClientTable trees;
    trees.FieldDefs().Add("ID", ftAutoInc);
    trees.FieldDefs().Add("Name", ftString, 20);
    for (auto [name, type] : {std::pair{"ID", ftAutoInc}, std::pair{"Name", ftString}}) {
        TField *field = TField::CreateForType(type, &trees);
        field->SetFieldName(name);
        // The size is set for the string field alone; the auto-increment field has no length to
        // give.
        if (type == ftString) field->SetSize(20);
        field->SetDataSet(&trees);
    }
    // A computed field that is given neither a type nor a size, which makes it the variant case:
    // it must come out as text of 128.
    auto *any = new TComputedField(&trees);
    any->SetFieldName("Any");
    any->SetDataSet(&trees);
    auto *label = new TConcatField(&trees);
    label->SetFieldName("Label");
    label->SetSize(30);
    label->SetDataSet(&trees);
    label->SetFieldNames("Name");
    trees.CreateDataSet();
    // Two values for four fields: the calculated ones take no value from the record.
    trees.AppendRecord({QVariant(), "ash"});

    // The order of this list is the order of the columns made, so defs[0] to defs[3] below are ID,
    // Name, Any and Label.
    std::unique_ptr<TDataSetInfo> info(CreateDataSetInfo(
        &trees, {trees.FieldByName("ID"), trees.FieldByName("Name"), any, label}));
    ASSERT_TRUE(info->Active());
    EXPECT_FALSE(info->LogChanges());
    EXPECT_EQ(info->FileName(), GetBufferXmlFile());
    EXPECT_EQ(info->URL(), GetBufferXmlFile());
    EXPECT_TRUE(GetBufferXmlFile().startsWith(dir.path()));
    const TFieldDefs &defs = info->FieldDefs();
    ASSERT_EQ(defs.Count(), 4);
    // A plain integer column takes the numbers it is given, as the rows 1 and 2 below need; it
    // does not number records itself.
    EXPECT_EQ(defs[0].DataType, ftInteger);
    EXPECT_EQ(defs[1].DataType, ftString);
    EXPECT_EQ(defs[1].Size, 20);
    EXPECT_EQ(defs[2].DataType, ftString);
    EXPECT_EQ(defs[2].Size, 128);
    EXPECT_EQ(defs[3].DataType, ftString);
    EXPECT_EQ(defs[3].Size, 30);

    info->AppendRecord({1, "ash", "x", "ash"});
    info->AppendRecord({2, "elm", "y", "elm"});
    info->Labels()->Add("Name=Tree");
    // Called after both rows are in, so that the count put into the stream is 2.
    info->UpdateCount();
    EXPECT_EQ(info->Count(), 2);
    info->SetName("Info");
    TStringList lines;
    ComponentToTextLines(info.get(), lines);
    const QString text = lines.Text();
    EXPECT_TRUE(text.contains("Count = 2")) << text.toStdString();
    EXPECT_TRUE(text.contains("'Name=Tree'")) << text.toStdString();
    // The text "elm" occurs in a row but in no label or property, so finding it would mean that
    // rows had slipped into the stream.
    EXPECT_FALSE(text.contains("elm")) << "no rows in the stream";

    // Closing writes the rows to the buffer file.
    info->Close();
    // A separate data set reads the file, which proves that the rows reached the disk and were not
    // just still in memory.
    TClientDataSet buffer;
    buffer.LoadFromFile(GetBufferXmlFile());
    EXPECT_EQ(buffer.RecordCount(), 2);
}

TEST_F(ClientTableKinds, FieldsByTypeAndVisibleCounts)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Code", ftString, 8);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Note", ftMemo);
    ds.FieldDefs().Add("Photo", ftGraphic);
    ds.FieldDefs().Add("Hidden", ftInteger);
    ds.CreateDataSet();
    ds.FieldByName("Hidden")->SetVisible(false);
    const auto names = [](const QList<TField *> &fields) {
        QStringList list;
        for (const TField *f : fields) list << f->FieldName();
        return list;
    };
    // Types lists the wanted field types, and an empty list means all of them. Visibility lists
    // the accepted values of the visible flag, and there an empty list accepts nothing. So
    // {ftInteger} with {true, false} gives Count and Hidden, with {false} just Hidden, and with {}
    // no field at all. The result keeps the order of the fields in the data set.
    struct Case {
        QList<TFieldType> Types;
        QList<bool> Visibility;
        QStringList Expected;
    };
    const Case cases[] = {
        {{}, {true, false}, {"Code", "Count", "Note", "Photo", "Hidden"}},
        {{}, {true}, {"Code", "Count", "Note", "Photo"}},
        {{ftInteger}, {true, false}, {"Count", "Hidden"}},
        {{ftInteger}, {false}, {"Hidden"}},
        {{ftMemo, ftGraphic}, {true}, {"Note", "Photo"}},
        {{ftInteger}, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(GetFieldsByType(&ds, c.Types, c.Visibility)), c.Expected);
    EXPECT_EQ(CountVisibleFields(&ds), 4);
    // The class given also matches its descendants: the memo and the graphic field are both blob
    // fields, hence 2, while the graphic class matches Photo alone. Hidden is left out of the
    // total of 4.
    EXPECT_EQ(CountVisibleFields(&ds, TBlobField::StaticClassInfo()), 2);
    EXPECT_EQ(CountVisibleFields(&ds, TGraphicField::StaticClassInfo()), 1);

    EXPECT_TRUE(IsNonTextField(ds.FieldByName("Note")));
    EXPECT_FALSE(IsNonTextField(ds.FieldByName("Code")));
    EXPECT_TRUE(IsGraphicField(ds.FieldByName("Photo")));
    EXPECT_FALSE(IsGraphicField(ds.FieldByName("Note")));
    EXPECT_FALSE(IsOleField(ds.FieldByName("Photo")));
    EXPECT_FALSE(IsDrawnField(ds.FieldByName("Photo")));
}

// Both OLE types count as OLE, and typed binary counts as a picture. A plain blob is neither, yet
// it is still not text, so the three questions have to be asked separately.
TEST_F(ClientTableKinds, BlobKindsOfOleAndPictures)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Ole", ftParadoxOle);
    ds.FieldDefs().Add("DbOle", ftDBaseOle);
    ds.FieldDefs().Add("Typed", ftTypedBinary);
    ds.FieldDefs().Add("Bytes", ftBlob);
    ds.CreateDataSet();
    EXPECT_TRUE(IsOleField(ds.FieldByName("Ole")));
    EXPECT_TRUE(IsOleField(ds.FieldByName("DbOle")));
    EXPECT_FALSE(IsOleField(ds.FieldByName("Bytes")));
    EXPECT_TRUE(IsGraphicField(ds.FieldByName("Typed")));
    EXPECT_FALSE(IsGraphicField(ds.FieldByName("Bytes")));
    EXPECT_TRUE(IsNonTextField(ds.FieldByName("Bytes")));
}

// Parameters carry fields' names, types and values; a master link gives the master's values
// under the detail field names.
TEST_F(ClientTableKinds, ParametersFromFieldsAndTheMasterLink)
{
    TClientTable trees;
    // The second record has a null Name and Height 11. The cursor stands on the first, so the
    // parameters made first carry "ash" and 10.
    MakeTrees(trees, {"ash", QVariant()});
    std::unique_ptr<TParams> params(
        ParamsFromFields({trees.FieldByName("Name"), trees.FieldByName("Height")}));
    ASSERT_EQ(params->Count(), 2);
    EXPECT_EQ(params->Items(0).Name(), "Name");
    EXPECT_EQ(params->Items(0).DataType(), ftString);
    EXPECT_EQ(params->Items(0).AsString(), "ash");
    EXPECT_EQ(params->Items(1).DataType(), ftInteger);
    EXPECT_EQ(params->Items(1).AsInteger(), 10);
    // Clearing empties the values but keeps the parameters themselves, so both can still be
    // reached by index.
    ClearParams(params.get());
    EXPECT_TRUE(params->Items(0).IsNull());
    EXPECT_TRUE(params->Items(1).IsNull());

    trees.Last();
    // The parameters follow the order of the names asked for, not that of the columns: Height
    // comes first here. A null field gives a null parameter.
    params.reset(ParamsFromFieldNames(&trees, {"Height", "Name"}));
    EXPECT_EQ(params->Items(0).AsInteger(), 11);
    EXPECT_TRUE(params->Items(1).IsNull());
    // The exception leaves before reset() is entered, so params still holds its earlier object.
    EXPECT_THROW(params.reset(ParamsFromFieldNames(&trees, {"Nothing"})), EDatabaseError);

    TClientTable orders;
    orders.FieldDefs().Add("No", ftInteger);
    orders.CreateDataSet();
    orders.AppendRecord({7});
    TDataSource source;
    source.SetDataSet(&orders);
    TClientTable lines;
    lines.FieldDefs().Add("OrderNo", ftInteger);
    lines.FieldDefs().Add("Item", ftString, 10);
    lines.CreateDataSet();
    // The detail's index field and the master's field are paired by position: OrderNo takes its
    // value from No. The detail table has no records, so the 7 can have come from nowhere but the
    // master's current record.
    lines.SetIndexFieldNames("OrderNo");
    lines.SetMasterFields("No");
    lines.SetMasterSource(&source);
    params.reset(MasterLinkParams(&lines));
    ASSERT_EQ(params->Count(), 1);
    EXPECT_EQ(params->Items(0).Name(), "OrderNo");
    EXPECT_EQ(params->Items(0).AsInteger(), 7);
    // Without a master link the result is an empty list of parameters, not a null pointer.
    params.reset(MasterLinkParams(&orders));
    EXPECT_EQ(params->Count(), 0);
}

// A component written into a BLOB field comes back with its properties; a null field gives none.
TEST_F(ClientTableKinds, ComponentsKeptInBlobFields)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Obj", ftBlob);
    ds.CreateDataSet();
    // The record must be in an insert or edit state before the component is written, because the
    // field's value changes.
    ds.Append();
    TClientTable stored;
    stored.SetName("Kept");
    stored.SetURL("kept.zqc");
    WriteComponentToBlob(ds.FieldByName("Obj"), &stored);
    ds.Post();
    EXPECT_FALSE(ds.FieldByName("Obj")->IsNull());

    TComponent owner(nullptr);
    TComponent *read = ReadComponentFromBlob(ds.FieldByName("Obj"), &owner, nullptr);
    // The call names no class; the stream decides what is created, so the result has to be cast
    // and checked. The new component belongs to the owner passed in and is deleted with it.
    auto *table = dynamic_cast<TClientTable *>(read);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->URL(), "kept.zqc");
    EXPECT_EQ(table->Owner(), &owner);
    EXPECT_EQ(owner.FindComponent("Kept"), table);

    ds.Edit();
    // Writing a null component clears the field, and reading it afterwards gives a null pointer
    // without an exception.
    WriteComponentToBlob(ds.FieldByName("Obj"), nullptr);
    ds.Post();
    EXPECT_TRUE(ds.FieldByName("Obj")->IsNull());
    EXPECT_EQ(ReadComponentFromBlob(ds.FieldByName("Obj"), &owner, nullptr), nullptr);

    // Damaged bytes are a read error, not a crash.
    ds.Edit();
    // The bytes start with TPF0, the signature of a binary component stream, so the damage lies
    // behind a valid start. The length 12 is 4 for the signature, 1 for the byte 05 and 7 for the
    // word; the escape ends before the "g" because that is no hex digit.
    ds.FieldByName("Obj")->SetValue(QByteArray("TPF0\x05garbage", 12));
    ds.Post();
    EXPECT_THROW(ReadComponentFromBlob(ds.FieldByName("Obj"), &owner, nullptr), Exception);
    // The one component left is "Kept", read earlier: the failed read leaves nothing half-built
    // with the owner.
    EXPECT_EQ(owner.ComponentCount(), 1);
}

// Closed: opened. Browsing: a client table reopens at the same record and sees the file anew.
TEST_F(ClientTableKinds, OpenOrRefreshKeepsTheRecord)
{
    {
        TClientDataSet seed;
        MakeTrees(seed, {"ash", "birch", "elm"});
        // Merging the change log before saving makes the records plain rows of the file, not
        // pending changes beside them.
        seed.MergeChangeLog();
        seed.SaveToFile(Path("trees.cds"));
    }
    TClientTable trees;
    trees.SetFileName(Path("trees.cds"));
    OpenOrRefresh(&trees);
    ASSERT_TRUE(trees.Active());
    trees.MoveBy(1);
    {
        // A second data set changes the last record in the file while trees is still open and
        // standing on "birch".
        TClientDataSet other;
        other.LoadFromFile(Path("trees.cds"));
        other.Last();
        other.Edit();
        other.FieldByName("Name")->SetAsString("fir");
        other.Post();
        other.MergeChangeLog();
        other.SaveToFile(Path("trees.cds"));
        // Makes sure that the file really holds "fir" before the refresh, so that a failure
        // further down points at OpenOrRefresh().
        TClientDataSet check;
        check.LoadFromFile(Path("trees.cds"));
        check.Last();
        ASSERT_EQ(check.FieldByName("Name")->AsString(), "fir");
    }
    OpenOrRefresh(&trees);
    // Both halves matter: the position is still the second record, and the last one now shows the
    // text changed on disk.
    EXPECT_EQ(trees.FieldByName("Name")->AsString(), "birch");
    trees.Last();
    EXPECT_EQ(trees.FieldByName("Name")->AsString(), "fir");

    trees.Edit();
    trees.FieldByName("Name")->SetAsString("yew");
    OpenOrRefresh(&trees); // editing: left alone
    EXPECT_EQ(trees.State(), dsEdit);
    EXPECT_EQ(trees.FieldByName("Name")->AsString(), "yew");
    // Drops the unposted "yew" before the table goes out of scope.
    trees.Cancel();
}

// dBASE columns have widths: typed numbers are checked against them and the longest text is
// the column's width; other tables know no widths.
TEST_F(ClientTableKinds, DBaseColumnWidthsCheckTypedNumbers)
{
    TFieldDefs defs;
    defs.Add("Small", ftSmallint);
    // For this type the size is the number of decimals, 2, and Precision the whole width, 6. The
    // reference points into defs, so it is used before anything more is added there.
    TFieldDef &amount = defs.Add("Amount", ftBCD, 2);
    amount.Precision = 6;
    CreateTableFile(Path("sums.dbf"), defs);
    TMyTable sums;
    sums.SetDatabaseName(dir.path());
    sums.SetTableName("sums.dbf");
    // Neither -1 is a possible width, so the values checked below must have been filled in by the
    // call. A null field is answered with false.
    int width = -1, decimals = -1;
    EXPECT_FALSE(GetFieldWidth(nullptr, width, decimals));
    sums.Open();
    TField *small = sums.FieldByName("Small");
    TField *sum = sums.FieldByName("amount"); // any case
    ASSERT_TRUE(GetFieldWidth(small, width, decimals));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(decimals, 0);
    ASSERT_TRUE(GetFieldWidth(sum, width, decimals));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(decimals, 2);
    // For a column with a width that width is the answer, so the smallint gives 6 here and 5 in
    // the table without widths below.
    EXPECT_EQ(MaxDigitCount(small), 6);
    EXPECT_EQ(MaxDigitCount(sum), 6);

    struct Case {
        const char *Text;
        bool Valid;
    };
    // The column is 6 wide with 2 decimals. "123456" fills it and a seventh digit is too many.
    // "12.555" has six characters as well, so it fails on its third decimal. Point and comma both
    // separate decimals; a digit must stand before the separator but none need follow it. "-12345"
    // just fits with its sign.
    const Case cases[] = {{"123456", true}, {"1234567", false}, {"12.5", true},
                          {"12,55", true},  {"12.555", false},  {".5", false},
                          {"12.", true},    {"1x", false},      {"-12345", true}};
    for (const Case &c : cases) EXPECT_EQ(IsValidNumberText(c.Text, sum), c.Valid) << c.Text;

    TClientDataSet plain;
    plain.FieldDefs().Add("N", ftSmallint);
    plain.CreateDataSet();
    EXPECT_FALSE(GetFieldWidth(plain.FieldByName("N"), width, decimals));
    // With no column width the type sets the limit: the largest 16-bit value, 32767, has five
    // digits. The check goes by value too, since 32768 also has five digits and is refused.
    EXPECT_EQ(MaxDigitCount(plain.FieldByName("N")), 5);
    EXPECT_TRUE(IsValidNumberText("32767", plain.FieldByName("N")));
    EXPECT_FALSE(IsValidNumberText("32768", plain.FieldByName("N")));
}

} // namespace
