// A computed field takes its value from its extension's OnGetText task, record by record.

#include "tasks_fixture.h"

#include "lumivane/model/fields/calc_field_proxy.h"
#include "lumivane/model/data/own_fields.h"
#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"
#include "platform/db/fields.h"

namespace {

// The values of a field over the records, in order.
QStringList ValuesOf(TDataSet *ds, TField *field)
{
    QStringList out;
    for (ds->First(); !ds->Eof(); ds->Next())
        out << (field->IsNull() ? QStringLiteral("<null>") : field->AsString());
    return out;
}

// A designer adds a computed field (the right to do so is the local user's at a desktop).
TField *AddComputed(TDataNode *node)
{
    const bool was = IsInteractive;
    IsInteractive = true;
    TField *field = node->AddComputedField(TComputedField::StaticClassInfo(), 0);
    IsInteractive = was;
    return field;
}

} // namespace

TEST_F(TaskTest, AComputedFieldShowsItsTasksValue)
{
    TDataNode *parts = Parts();
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    TField *field = AddComputed(parts);
    ASSERT_NE(field, nullptr);
    auto *ext = dynamic_cast<TCalcFieldProxy *>(parts->FindFieldExt(field));
    ASSERT_NE(ext, nullptr) << "a computed field's extension computes it";
    TDataSet *ds = parts->DataSet();
    TField *qty = ds->FieldByName(QStringLiteral("qty"));
    QStringList doubled;
    for (ds->First(); !ds->Eof(); ds->Next()) doubled << QString::number(qty->AsInteger() * 2);
    ASSERT_EQ(doubled.size(), 5);

    // Without a task the field stays null.
    EXPECT_EQ(ValuesOf(ds, field), QStringList(5, QStringLiteral("<null>")));

    TTask *twice = AddTask(QStringLiteral("Twice"), QStringLiteral("qty.asinteger * 2"));
    ext->SetTask(fteOnGetText, twice);
    EXPECT_EQ(ValuesOf(ds, field), doubled);
    // The value is a value, not only a text: the data set finds records by it.
    EXPECT_TRUE(ds->Locate(field->FieldName(), doubled[3].toInt()));
    EXPECT_EQ(qty->AsInteger() * 2, doubled[3].toInt());

    // With no record to compute for, the task does not run.
    Started.clear();
    ds->SetFilter(QStringLiteral("qty < 0"));
    ds->SetFiltered(true);
    ASSERT_TRUE(ds->IsEmpty());
    Variant value(1);
    ext->ComputeValue(parts, value);
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(Started.isEmpty());
    ds->SetFiltered(false);

    // A task that fails is suspended: the error shows once, then the field is null.
    twice->Script()->SetText(QStringLiteral("1 / 0"));
    const size_t shown = Prompts->Records.size();
    EXPECT_ANY_THROW(ext->ComputeValue(parts, value));
    EXPECT_TRUE(twice->IsSuspended());
    EXPECT_EQ(Prompts->Records.size(), shown + 1) << "the error is shown";
    EXPECT_EQ(ValuesOf(ds, field), QStringList(5, QStringLiteral("<null>")));
    twice->Script()->SetText(QStringLiteral("qty.asinteger * 2"));
    twice->Resume();
    EXPECT_EQ(ValuesOf(ds, field), doubled);

    // An extension that goes takes its hook along: the field is null again, nothing dangles.
    TComputedField *computed = static_cast<TComputedField *>(field);
    parts->Close();
    delete ext;
    EXPECT_FALSE(computed->OnGetValue);
}

// A bus read from its stream computes its fields: the extension hooks the field when loaded.
TEST_F(TaskTest, AReadBusComputesItsFields)
{
    TDataNode *parts = Parts();
    parts->Open();
    TField *field = AddComputed(parts);
    ASSERT_NE(field, nullptr);
    TTask *label = AddTask(QStringLiteral("Label"), QStringLiteral("name.asstring + '!'"));
    parts->FindFieldExt(field)->SetTask(fteOnGetText, label);
    const QString fieldName = field->FieldName();
    parts->Close();

    TMemoryStream stream;
    WriteComponentToStream(&stream, Bus());
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(new TDatabus(nullptr));
    ReadComponentFromStream(&stream, copy.get());
    TDataNode *read = copy->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(read, nullptr);
    read->Open();
    ASSERT_TRUE(read->IsOpen());
    TField *readField = read->DataSet()->FieldByName(fieldName);
    ASSERT_NE(readField, nullptr);
    EXPECT_NE(dynamic_cast<TCalcFieldProxy *>(read->FindFieldExt(readField)), nullptr);
    read->DataSet()->First();
    EXPECT_EQ(readField->AsString(), QStringLiteral("bolt!"));
    read->DataSet()->Next();
    EXPECT_EQ(readField->AsString(),
              read->DataSet()->FieldByName(QStringLiteral("name"))->AsString() + "!");
    read->Close();
}
