/*
 * Writes components that own tables, fields and data sources to a stream, reads them into an empty
 * root, and checks that the copy works like the source. A small root class passes its owned
 * components to the writer. Names tie the parts together: the tests find components by name in the
 * copy and then check their links. RegisterDbClasses has to run before reading, because objects
 * are created from class names. Some tests also turn the binary stream into text to see which
 * properties were written.
 */
#include "db_test_util.h"

#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/db/data_source.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

namespace {

// A root that streams its owned components, as a data module does; fields are streamed by
// their data sets.
class Module : public TComponent {
public:
    Module() : TComponent(nullptr) {}
    void GetChildren(const TGetChildProc &proc, TComponent *root) override
    {
        // Components that have a parent are left to that parent. Passing them here as well would
        // write them twice.
        for (TComponent *c : ComponentList())
            if (!c->HasParent()) proc(c);
        (void)root;
    }
};

TEST(ComponentStream, TableFieldsSourceAndRowsRoundTrip)
{
    RegisterDbClasses();
    Module root;
    root.SetName("Form1");
    auto *table = new TClientDataSet(&root);
    table->SetName("Table1");
    // The field is owned by the root but shown to the table through SetDataSet. Owner and data set
    // are separate links, and both must survive.
    auto *id = new TIntegerField(&root);
    id->SetName("Table1ID");
    id->SetFieldName("ID");
    id->SetDataSet(table);
    auto *name = new TStringField(&root);
    name->SetName("Table1NAME");
    name->SetFieldName("NAME");
    name->SetSize(12);
    name->SetDisplayLabel("Full name");
    name->SetDataSet(table);
    auto *source = new TDataSource(&root);
    source->SetName("Source1");
    source->SetDataSet(table);
    // The filter text is set but filtering is not switched on, so Ann with ID 1 still shows in the
    // copy.
    table->SetFilter("ID > 1");
    // No field definitions were added, so the table is created from the two fields attached above.
    table->CreateDataSet();
    table->AppendRecord({1, "Ann"});
    table->AppendRecord({2, "Bob"});
    table->AppendRecord({3, "Cid"});

    TMemoryStream stream;
    WriteComponentToStream(&stream, &root);
    // Writing leaves the position at the end, and reading starts from the current position.
    stream.SetPosition(0);
    Module copy;
    ReadComponentFromStream(&stream, &copy);

    auto *t = dynamic_cast<TClientDataSet *>(copy.FindComponent("Table1"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->Filter(), "ID > 1");
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->Fields()[1]->Name(), "Table1NAME");
    // The fields belong to the new root, not to the table they are attached to.
    EXPECT_EQ(t->Fields()[1]->Owner(), &copy);
    EXPECT_EQ(t->Fields()[1]->DisplayLabel(), "Full name");
    EXPECT_EQ(t->Fields()[1]->Size(), 12);
    // The table uses the fields that were streamed and did not make its own when it opened.
    EXPECT_FALSE(t->DefaultFields());
    EXPECT_EQ(column(*t, "NAME"), QStringList({"Ann", "Bob", "Cid"}));
    auto *s = dynamic_cast<TDataSource *>(copy.FindComponent("Source1"));
    ASSERT_NE(s, nullptr);
    // The link must lead to the table in the copy, not to the one that was written.
    EXPECT_EQ(s->DataSet(), t);
}

TEST(ComponentStream, FieldAlignmentIsStreamedWhenItDiffersFromTheClassDefault)
{
    RegisterDbClasses();
    struct Case {
        TFieldType type;
        TAlignment set; // what the program sets
        bool written;   // the stream carries it
    };
    // Strings default to left and integers to right, so the same alignment is written for one type
    // and left out for the other.
    const Case cases[] = {
        {ftString, taLeftJustify, false}, {ftString, taCenter, true},
        {ftString, taRightJustify, true}, {ftInteger, taRightJustify, false},
        {ftInteger, taLeftJustify, true}, {ftFloat, taCenter, true},
    };
    for (const Case &c : cases) {
        Module root;
        root.SetName("Form1");
        auto *table = new TClientDataSet(&root);
        table->SetName("Table1");
        TField *f = TField::CreateForType(c.type, &root);
        f->SetName("Table1F");
        f->SetFieldName("F");
        f->SetAlignment(c.set);
        f->SetDataSet(table);
        TMemoryStream stream;
        WriteComponentToStream(&stream, &root);
        const QString text = BinaryToText(stream.Bytes());
        // The text form shows whether the property was written; the value read back could not,
        // since a default looks the same either way.
        EXPECT_EQ(text.contains("Alignment = "), c.written) << text.toStdString();
        stream.SetPosition(0);
        Module copy;
        ReadComponentFromStream(&stream, &copy);
        auto *g = dynamic_cast<TField *>(copy.FindComponent("Table1F"));
        ASSERT_NE(g, nullptr);
        // An alignment that was not written must still come back right, from the default of the
        // field class.
        EXPECT_EQ(g->Alignment(), c.set) << FieldTypeName(c.type).toStdString();
    }
}

TEST(ComponentStream, FieldAndIndexDefinitionsStreamAsCollections)
{
    RegisterDbClasses();
    Module root;
    root.SetName("Form1");
    auto *table = new TClientDataSet(&root);
    table->SetName("Table1");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("NAME", ftString, 30);
    // The reference is used for the children before the parent list is touched again.
    TFieldDef &lines = table->FieldDefs().Add("LINES", ftDataSet);
    lines.ChildDefs().Add("QTY", ftFloat);
    lines.ChildDefs()[0].Precision = 12;
    // Add returns the new definition, so the descending fields can be set on it directly.
    table->IndexDefs().Add("byName", "NAME;ID", {ixCaseInsensitive, ixUnique}).DescFields = "ID";
    // This table has no definitions at all, which lets the counts below show that empty lists are
    // left out.
    auto *empty = new TClientDataSet(&root);
    empty->SetName("Table2");

    TMemoryStream stream;
    WriteComponentToStream(&stream, &root);
    const QString text = BinaryToText(stream.Bytes());
    EXPECT_TRUE(text.contains("FieldDefs = <")) << text.toStdString();
    EXPECT_TRUE(text.contains("DataType = ftDataSet")) << text.toStdString();
    EXPECT_TRUE(text.contains("Attributes = [faRequired]")) << text.toStdString();
    EXPECT_EQ(text.count("FieldDefs = <"), 1) << "an empty list is not written";
    EXPECT_EQ(text.count("ChildDefs = <"), 1) << "only the nested definition has child definitions";
    stream.SetPosition(0);
    Module copy;
    ReadComponentFromStream(&stream, &copy);
    auto *t = dynamic_cast<TClientDataSet *>(copy.FindComponent("Table1"));
    ASSERT_NE(t, nullptr);
    // The comparison has to cover child definitions too, such as the precision of 12 on QTY.
    EXPECT_TRUE(t->FieldDefs() == table->FieldDefs());
    // Field numbers start at 1, so the definition at index 1 has number 2.
    EXPECT_EQ(t->FieldDefs()[1].FieldNo, 2);
    EXPECT_TRUE(t->FieldDefs()[0].Required());
    ASSERT_EQ(t->IndexDefs().Count(), 1);
    const TIndexDef &ix = t->IndexDefs()[0];
    EXPECT_EQ(ix.Name, "byName");
    EXPECT_EQ(ix.Fields, "NAME;ID");
    EXPECT_EQ(ix.DescFields, "ID");
    EXPECT_EQ(ix.Options, TIndexOptions({ixCaseInsensitive, ixUnique}));
    // The streamed definitions are enough to create the table.
    t->CreateDataSet();
    t->AppendRecord({1, "x"});
    EXPECT_EQ(t->FieldByName("LINES")->DataType(), ftDataSet);
    // The index read from the stream can be chosen by name once the table exists.
    t->SetIndexName("byName");
    EXPECT_EQ(t->RecordCount(), 1);
}

TEST(ComponentStream, DefinitionCopiesAreDeepAndKeepTheirOwner)
{
    TClientDataSet a, b;
    a.FieldDefs().Add("X", ftInteger);
    a.FieldDefs().Add("N", ftDataSet).ChildDefs().Add("Y", ftString, 5);
    // The assignment copies the definitions, nested ones included. Changing the child size in the
    // source to 9 afterwards leaves 5 in the copy.
    b.FieldDefs() = a.FieldDefs();
    a.FieldDefs()[1].ChildDefs()[0].Size = 9;
    EXPECT_EQ(b.FieldDefs()[1].ChildDefs()[0].Size, 5);
    b.SetName("B");
    EXPECT_EQ(b.FieldDefs().GetNamePath(), "B.FieldDefs"); // still b's own list
    TFieldDefs loose = a.FieldDefs();
    // Removing X moves N from number 2 to number 1. The source list still has both, so the copy
    // stands on its own.
    loose.Delete(0);
    EXPECT_EQ(loose[0].Name, "N");
    EXPECT_EQ(loose[0].FieldNo, 1); // renumbered
    EXPECT_EQ(a.FieldDefs().Count(), 2);
    EXPECT_THROW(a.FieldDefs().Add("x", ftString, 3),
                 EDatabaseError); // names are unique in any case
}

// A field that fills itself needs both parts streamed: how the value is generated and the
// expression that gives it.
TEST(ComponentStream, DefaultExpressionsAndAutoGenerationStreamWithTheField)
{
    RegisterDbClasses();
    Module root;
    root.SetName("Form1");
    auto *table = new TClientDataSet(&root);
    table->SetName("Table1");
    TField *qty = TField::CreateForType(ftInteger, &root);
    qty->SetName("Table1QTY");
    qty->SetFieldName("QTY");
    qty->SetDefaultExpression("3");
    qty->SetAutoGenerateValue(arDefault);
    qty->SetDataSet(table);
    TField *id = TField::CreateForType(ftAutoInc, &root);
    id->SetName("Table1ID");
    id->SetFieldName("ID");
    id->SetDataSet(table);
    TMemoryStream stream;
    WriteComponentToStream(&stream, &root);
    const QString text = BinaryToText(stream.Bytes());
    EXPECT_EQ(text.count("AutoGenerateValue = "), 1)
        << text.toStdString(); // not for the auto-increment field
    EXPECT_EQ(text.count("DefaultExpression = "), 1) << text.toStdString();
    stream.SetPosition(0);
    Module copy;
    ReadComponentFromStream(&stream, &copy);
    auto *t = dynamic_cast<TClientDataSet *>(copy.FindComponent("Table1"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FieldByName("QTY")->AutoGenerateValue(), arDefault);
    // The ID field was never given a mode, yet it reads arAutoInc; that is the default of its
    // class, so it is not written.
    EXPECT_EQ(t->FieldByName("ID")->AutoGenerateValue(), arAutoInc);
    t->CreateDataSet();
    // Append starts a record with the defaults filled in, so QTY is 3 before anything is assigned.
    // The record is then cancelled, not posted.
    t->Append();
    EXPECT_EQ(t->FieldByName("QTY")->AsInteger(), 3);
    t->Cancel();
}

} // namespace
