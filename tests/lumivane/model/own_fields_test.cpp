// The program's own fields over a client table: references entered by label and stored by name,
// linked and listed fields shown together, digests written at post, script values.

#include "tests/lumivane/model/client_table_fields.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/foundation/checksums.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks fields that take, join or hash the values of other fields in a client table. Each test
// starts with First, Last and Age defined but the table not yet created, adds its own fields, and
// calls Open if it needs rows, so the definitions must be complete by then. Moving the cursor
// changes what the fields return, because they follow the current record. Saved properties are
// checked through the component's text form.
class OwnFields : public ClientTableFieldsTest {
protected:
    void SetUp() override
    {
        RegisterDbClasses();
        RegisterClientTableClasses();
        table = std::make_unique<TClientTable>();
        table->SetName("People");
        Data("First", ftString, 20)->SetDisplayLabel("Given name");
        Data("Last", ftString, 20)->SetDisplayLabel("Family name");
        Data("Age", ftInteger, 0);
    }

    void Open()
    {
        table->CreateDataSet();
        table->AppendRecord({"Ada", "Lovelace", 36});
        // Row two lacks First and row three lacks everything, so the tests can tell a partly null
        // record from a wholly null one.
        table->AppendRecord({QVariant(), "Turing", 41});
        table->AppendRecord({QVariant(), QVariant(), QVariant()});
        table->First();
    }
    static QString TextOf(TComponent *component)
    {
        TStringList lines;
        ComponentToTextLines(component, lines);
        return lines.Text();
    }
};

TEST_F(OwnFields, NumberFieldRefersToItsDataFieldByLabel)
{
    auto *gauge = Own<TNumCalcField>("Gauge");
    gauge->SetDataField("Nobody"); // no field has this label: kept as written
    EXPECT_EQ(gauge->DataFieldName(), "Nobody");
    EXPECT_EQ(gauge->DataField(), "Nobody");
    table->FieldByName("Age")->SetDisplayLabel("Years");
    // The label is matched without regard to case and the field's name is what gets stored: YEARS
    // finds Years and stores Age.
    gauge->SetDataField("YEARS");
    EXPECT_EQ(gauge->DataFieldName(), "Age");
    EXPECT_EQ(gauge->DataField(), "Years");
    // Renaming the label afterwards does not break the reference, because the label shown is
    // looked up from the stored name.
    table->FieldByName("Age")->SetDisplayLabel("Age in years");
    EXPECT_EQ(gauge->DataField(), "Age in years");
    EXPECT_EQ(gauge->DataFieldName(), "Age");

    const QString text = TextOf(gauge);
    // Only the name goes into the text, so a saved reference survives a change of label.
    EXPECT_TRUE(text.contains("DFN = 'Age'")) << text.toStdString();
    EXPECT_FALSE(text.contains("DataField")) << text.toStdString();
    EXPECT_FALSE(text.contains("ReadOnly")) << text.toStdString();

    Open();
    EXPECT_DOUBLE_EQ(gauge->GetValue(), 36);
    table->Next();
    EXPECT_DOUBLE_EQ(gauge->GetValue(), 41);
    table->Last();
    EXPECT_DOUBLE_EQ(gauge->GetValue(), 0); // null
    EXPECT_TRUE(gauge->HasRows());
    gauge->SetDataField("Given name");
    EXPECT_ANY_THROW(gauge->GetValue()); // a text field holds no number
}

TEST_F(OwnFields, MultiFieldJoinsItsLinkedFields)
{
    auto *both = Own<TMultiField>("Both");
    both->DataFields()->AddLink("Given name");
    both->DataFields()->AddLink("Family name");
    EXPECT_EQ(both->Links(0)->DataFieldName(), "First");
    // Candidates are listed by label, or by name where no label was set, as with Age. Fields
    // already linked stay in the list, and Both itself is left out.
    EXPECT_EQ(both->DataFields()->GetCandidates(),
              (QStringList{"Given name", "Family name", "Age"}));
    Open();
    EXPECT_EQ(both->AsString(), "Ada Lovelace");
    EXPECT_FALSE(both->IsNull());
    table->Next();
    EXPECT_EQ(both->DisplayText(), "Turing"); // no leading blank for the null one
    table->Next();
    EXPECT_TRUE(both->IsNull());
    EXPECT_EQ(both->AsString(), "");

    const QString text = TextOf(both);
    EXPECT_TRUE(text.contains("DFN = 'First'")) << text.toStdString();
    EXPECT_TRUE(text.contains("DFN = 'Last'")) << text.toStdString();
}

TEST_F(OwnFields, ConcatFieldWritesOnlyAnUnusualDelimiter)
{
    auto *concat = Own<TConcatField>("Names");
    concat->SetFieldNames("First;Last");
    auto *list = Own<TFieldListField>("Run");
    list->SetCalculated(true);
    // A comma separates names as well as a semicolon does, and the order given is the order of the
    // texts.
    list->SetFieldNames("Last,First");
    EXPECT_FALSE(TextOf(concat).contains("Delimiter"));
    EXPECT_ANY_THROW(concat->SetFieldNames("First;Nobody")); // a missing name is refused
    EXPECT_EQ(concat->FieldNames(), "First;Last");
    Open();
    EXPECT_EQ(concat->AsString(), "Ada Lovelace");
    EXPECT_EQ(list->AsString(), "LovelaceAda"); // the plain list runs the texts together
    table->Next();
    EXPECT_EQ(concat->AsString(), "Turing");
    // The new delimiter works on the open table without setting the names again, and being unlike
    // the default blank it is now saved.
    concat->SetDelimiter(", ");
    EXPECT_TRUE(TextOf(concat).contains("Delimiter = ', '"));
    table->First();
    EXPECT_EQ(concat->DisplayText(), "Ada, Lovelace");
}

TEST_F(OwnFields, PurgeDropsNamesTheDataSetLacks)
{
    // Names stored while the field had no data set (as when it is read from a stream).
    auto *concat = new TConcatField(table.get());
    concat->SetFieldName("Names");
    concat->SetFieldNames("Nobody;Last;Nothing");
    // Attached only after the names are set, since a field already in the data set would refuse
    // the unknown ones.
    concat->SetDataSet(table.get());
    // The result tells whether the list ended up empty: false here, as Last remains, and true
    // below, where both names go.
    EXPECT_FALSE(concat->PurgeFieldNames());
    EXPECT_EQ(concat->FieldNames(), "Last");
    auto *ghost = new TConcatField(table.get());
    ghost->SetFieldName("Ghosts");
    ghost->SetFieldNames("Ghost,Phantom");
    ghost->SetDataSet(table.get());
    EXPECT_TRUE(ghost->PurgeFieldNames());
    EXPECT_EQ(ghost->FieldNames(), "");
}

TEST_F(OwnFields, DigestsAreWrittenBeforeEachPost)
{
    // Eight characters hold a CRC32 in hex, 32 bits at four bits a digit. This is the kind used
    // when none is set.
    auto *crc = Own<TDigestField>("Crc", 8);
    crc->SetFieldNames("First;Last");
    // The digest is stored with the record, so it needs a column of its own before Open creates
    // the table.
    table->FieldDefs().Add("Crc", ftString, 8);
    auto *guid = Own<TDigestField>("Guid", 32);
    guid->SetHashKind(hshGUID);
    table->FieldDefs().Add("Guid", ftString, 32);
    Open();

    table->First();
    // The hash runs over the field texts joined by a semicolon, and the appends in Open have
    // already posted it.
    EXPECT_EQ(crc->AsString(), StrCRC32Hex(QStringLiteral("Ada;Lovelace")));
    const QString first = guid->AsString();
    EXPECT_EQ(first.size(), 32);

    // An edit recomputes the CRC but keeps the GUID.
    table->Edit();
    table->FieldByName("Last")->SetAsString("King");
    table->Post();
    EXPECT_EQ(crc->AsString(), StrCRC32Hex(QStringLiteral("Ada;King")));
    EXPECT_EQ(guid->AsString(), first);

    // A record whose GUID is empty gets one at the next post; an insert gets a new one.
    table->Edit();
    guid->Clear();
    table->Post();
    EXPECT_EQ(guid->AsString().size(), 32);
    EXPECT_NE(guid->AsString(), first);
    table->AppendRecord({"Grace", "Hopper"});
    EXPECT_EQ(crc->AsString(), StrCRC32Hex(QStringLiteral("Grace;Hopper")));
    EXPECT_EQ(guid->AsString().size(), 32);
    EXPECT_NE(guid->AsString(), first);

    TDigestField xor32;
    xor32.SetHashKind(hshXOR32);
    EXPECT_TRUE(TextOf(&xor32).contains("HashKind = hshXOR32"));
}

TEST_F(OwnFields, ComputedFieldShowsTheScriptsValue)
{
    auto *computed = Own<TComputedField>("Double");
    computed->OnGetValue = [this](TComponent *, TField *, Variant &value) {
        const TField *age = table->FieldByName("Age");
        // Passing null through keeps the last row empty instead of showing 0; for Ada, 36 * 2.5
        // gives 90.
        value = age->IsNull() ? Variant::Null() : Variant(age->AsInteger() * 2.5);
    };
    Open();
    EXPECT_EQ(computed->AsVariant().AsDouble(), 90.0);
    computed->SetDisplayFormat("0.00");
    EXPECT_EQ(computed->DisplayText(), "90.00");
    table->Last();
    EXPECT_TRUE(computed->IsNull());
    EXPECT_EQ(computed->DisplayText(), "");
}

} // namespace
