// The program's own fields on tables and queries of real SQLite and Firebird databases: the
// calculated ones hold their values while records are browsed, filtered and located; the digest
// is written into the row; the stored-procedure field runs its procedure when a record is
// inserted and binds its parameters to fields of the record.

#include "model_db_fixture.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/proc_field.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/db/fields.h"
#include "platform/rtl/streams.h"

namespace {

QString textOf(TComponent *root)
{
    TMemoryStream stream;
    WriteComponentToStream(&stream, root);
    return BinaryToText(stream.Bytes());
}

// A root that streams its data sets (their fields go with them), as a bus does.
class DataModule : public TComponent {
public:
    DataModule() : TComponent(nullptr) {}
    void GetChildren(const TGetChildProc &proc, TComponent *) override
    {
        for (TComponent *c : ComponentList())
            if (dynamic_cast<TDataSet *>(c)) proc(c);
    }
};

class OwnFieldsDbTest : public ModelDbTest {
protected:
    void SetUp() override
    {
        ModelDbTest::SetUp();
        RegisterClientTableClasses(); // the own field classes, for reading streams
    }
    /// A persistent field of the table, owned (and streamed) by the module.
    template <class T>
    T *AddField(TDataSet &ds, const QString &name, int size = 0)
    {
        auto *field = new T(&module);
        field->SetFieldName(name);
        field->SetName(ds.Name() + name);
        if (size > 0) field->SetSize(size);
        field->SetDataSet(&ds);
        return field;
    }
    DataModule module;
};

// Computed, multi, list and concat fields of a table hold values (not only texts) in every
// record, so filters and locates see them; browsing never reports them as edits.
TEST_P(OwnFieldsDbTest, CalculatedOwnFieldsHoldTheirValuesOnATable)
{
    Exec(QStringLiteral("UPDATE parts SET name = NULL WHERE id = 3"));
    auto *table = new TMyTable(&module);
    table->SetName(QStringLiteral("Parts"));
    table->SetDatabaseName(QStringLiteral("TESTDB"));
    table->SetTableName(QStringLiteral("parts"));
    table->SetIndexFieldNames(QStringLiteral("id"));
    AddField<TIntegerField>(*table, QStringLiteral("id"));
    AddField<TStringField>(*table, QStringLiteral("name"), 40)->SetDisplayLabel("Part");
    AddField<TIntegerField>(*table, QStringLiteral("qty"))->SetDisplayLabel("Quantity");
    auto *doubled = AddField<TComputedField>(*table, QStringLiteral("doubled"));
    doubled->OnGetValue = [table](TComponent *, TField *, Variant &value) {
        const TField *qty = table->FieldByName(QStringLiteral("qty"));
        value = qty->IsNull() ? Variant::Null() : Variant(qty->AsInteger() * 2);
    };
    auto *both = AddField<TMultiField>(*table, QStringLiteral("both"), 60);
    both->DataFields()->AddLink(QStringLiteral("Part"));
    both->DataFields()->AddLink(QStringLiteral("Quantity"));
    auto *label = AddField<TConcatField>(*table, QStringLiteral("label"), 60);
    label->SetFieldNames(QStringLiteral("name;qty"));
    label->SetDelimiter(QStringLiteral("/"));
    auto *run = AddField<TFieldListField>(*table, QStringLiteral("run"), 60);
    run->SetCalculated(true);
    run->SetFieldNames(QStringLiteral("qty,name"));
    int hookCalls = 0;
    table->OnFieldDataChange = [&](TField *) { ++hookCalls; };
    table->Open();

    struct Row {
        QVariant Doubled, Both, Label, Run;
    };
    const Row rows[] = {
        {20, "bolt 10", "bolt/10", "10bolt"},
        {40, "nut 20", "nut/20", "20nut"},
        {60, "30", "30", "30"}, // no name: skipped, no stray blank or delimiter
        {80, "cog 40", "cog/40", "40cog"},
        {100, "gear 50", "gear/50", "50gear"},
    };
    int k = 0;
    for (table->First(); !table->Eof(); table->Next(), ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(doubled->Value().toInt(), rows[k].Doubled.toInt());
        EXPECT_EQ(both->Value().toString(), rows[k].Both.toString());
        EXPECT_EQ(label->Value().toString(), rows[k].Label.toString());
        EXPECT_EQ(run->Value().toString(), rows[k].Run.toString());
        EXPECT_FALSE(both->IsNull());
    }
    EXPECT_EQ(k, 5);
    EXPECT_EQ(hookCalls, 0) << "calculating is no edit";

    // The values serve filters and locates like any other field's.
    table->SetFilter(QStringLiteral("label = 'NUT/20'")); // filters ignore case
    table->SetFiltered(true);
    EXPECT_EQ(ColumnValues(*table, QStringLiteral("id")), QStringList{QStringLiteral("2")});
    table->SetFiltered(false);
    ASSERT_TRUE(table->Locate(QStringLiteral("doubled"), 80, {}));
    EXPECT_EQ(table->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("cog"));
    ASSERT_TRUE(table->Locate(QStringLiteral("both"), QStringLiteral("gear 50"), {}));
    EXPECT_EQ(table->FieldByName(QStringLiteral("id"))->AsInteger(), 5);

    // A record with nothing in its linked fields leaves the multi field null.
    table->Append();
    table->FieldByName(QStringLiteral("id"))->SetAsInteger(9);
    EXPECT_TRUE(both->IsNull());
    EXPECT_TRUE(doubled->IsNull());
    table->Post();
    EXPECT_TRUE(both->IsNull());
    EXPECT_EQ(run->Value(), QVariant());
}

// The same fields on a query, and a stored digest written into the database with each post.
TEST_P(OwnFieldsDbTest, QueryFieldsAndStoredDigests)
{
    Exec(QStringLiteral("CREATE TABLE tags (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), "
                        "note VARCHAR(20), crc VARCHAR(8), guid VARCHAR(32))"));
    Exec(QStringLiteral("INSERT INTO tags (id, name, note) VALUES (1, 'ash', 'tree')"));
    auto *query = new TMyQuery(&module);
    query->SetName(QStringLiteral("Tags"));
    query->SetDatabaseName(QStringLiteral("TESTDB"));
    query->SetSQLText(QStringLiteral("SELECT id, name, note, crc, guid FROM tags ORDER BY id"));
    query->SetRequestLive(true);
    AddField<TIntegerField>(*query, QStringLiteral("id"));
    AddField<TStringField>(*query, QStringLiteral("name"), 20);
    AddField<TStringField>(*query, QStringLiteral("note"), 20);
    auto *crc = AddField<TDigestField>(*query, QStringLiteral("crc"), 8);
    crc->SetFieldNames(QStringLiteral("name;note"));
    auto *guid = AddField<TDigestField>(*query, QStringLiteral("guid"), 32);
    guid->SetHashKind(hshGUID);
    auto *shown = AddField<TConcatField>(*query, QStringLiteral("shown"), 40);
    shown->SetFieldNames(QStringLiteral("note;name"));
    query->Open();
    EXPECT_EQ(shown->Value().toString(), QStringLiteral("tree ash"));
    EXPECT_TRUE(crc->IsNull()) << "a digest is written only by a post";

    query->Edit();
    query->FieldByName(QStringLiteral("note"))->SetAsString(QStringLiteral("wood"));
    query->Post();
    const auto stored = [&](const char *column) {
        return ReadOne(
                   QStringLiteral("SELECT %1 FROM tags WHERE id = 1").arg(QLatin1String(column)))
            .toString();
    };
    EXPECT_EQ(stored("crc"), StrCRC32Hex(QStringLiteral("ash;wood")));
    const QString firstGuid = stored("guid");
    EXPECT_EQ(firstGuid.size(), 32);
    EXPECT_EQ(shown->Value().toString(), QStringLiteral("wood ash"));

    query->Edit();
    query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("elm"));
    query->Post();
    EXPECT_EQ(stored("crc"), StrCRC32Hex(QStringLiteral("elm;wood")));
    EXPECT_EQ(stored("guid"), firstGuid) << "a GUID is given once";
}

// A procedure "MAKE_CODE" (NOTE, QTY) returning CODE and TICKET, and a table "orders" whose
// rows it fills in.
class ProcFieldTest : public OwnFieldsDbTest {
protected:
    void SetUp() override
    {
        OwnFieldsDbTest::SetUp();
        if (!IsFirebird()) GTEST_SKIP() << "SQLite has no stored procedures";
        Exec(QStringLiteral("CREATE TABLE orders (id INTEGER NOT NULL PRIMARY KEY, note "
                            "VARCHAR(20), qty INTEGER, code VARCHAR(40), ticket INTEGER)"));
        Exec(QStringLiteral("INSERT INTO orders (id, note, qty) VALUES (1, 'old', 1)"));
        Exec(QStringLiteral("CREATE PROCEDURE MAKE_CODE (NOTE VARCHAR(20), QTY INTEGER) "
                            "RETURNS (CODE VARCHAR(40), TICKET INTEGER) AS BEGIN "
                            "CODE = NOTE || '-' || QTY; TICKET = QTY * 3; END"));
        table = new TMyTable(&module);
        table->SetName(QStringLiteral("Orders"));
        table->SetDatabaseName(QStringLiteral("TESTDB"));
        table->SetTableName(QStringLiteral("orders"));
        table->SetIndexFieldNames(QStringLiteral("id"));
        AddField<TIntegerField>(*table, QStringLiteral("id"));
        AddField<TStringField>(*table, QStringLiteral("note"), 20)->SetDisplayLabel("Remark");
        AddField<TIntegerField>(*table, QStringLiteral("qty"));
        AddField<TStringField>(*table, QStringLiteral("code"), 40);
        proc = AddField<TDBProcField>(*table, QStringLiteral("ticket"));
    }
    /// Binds NOTE by its field's label, QTY by name and CODE to "code"; TICKET stays unbound
    /// and so becomes the field's own value.
    void BindMakeCode()
    {
        proc->SetProcName(QStringLiteral("MAKE_CODE"));
        ASSERT_EQ(proc->Params()->Count(), 4);
        proc->Params()->FindParam(QStringLiteral("NOTE"))->SetFieldName(QStringLiteral("remark"));
        proc->Params()->FindParam(QStringLiteral("QTY"))->SetFieldName(QStringLiteral("qty"));
        proc->Params()->FindParam(QStringLiteral("CODE"))->SetFieldName(QStringLiteral("code"));
    }
    void Insert(int id, const QString &note, int qty)
    {
        table->Append();
        table->FieldByName(QStringLiteral("id"))->SetAsInteger(id);
        table->FieldByName(QStringLiteral("note"))->SetAsString(note);
        table->FieldByName(QStringLiteral("qty"))->SetAsInteger(qty);
    }
    QString Stored(int id, const char *column)
    {
        return ReadOne(QStringLiteral("SELECT %1 FROM orders WHERE id = %2")
                           .arg(QLatin1String(column))
                           .arg(id))
            .toString();
    }

    TMyTable *table = nullptr;
    TDBProcField *proc = nullptr;
};

TEST_P(ProcFieldTest, ParametersComeFromTheProcedureAndBindByLabel)
{
    BindMakeCode();
    EXPECT_TRUE(proc->DataBaseName().isEmpty()) << "it follows the table's database";
    EXPECT_TRUE(proc->FollowsDataSet());
    QStringList seen;
    for (int i = 0; i < proc->Params()->Count(); ++i) {
        const TProcParam *p = proc->Params()->Params(i);
        seen << QStringLiteral("%1:%2:%3")
                    .arg(p->Name())
                    .arg(p->ParamType() == ptInput ? "in" : "out")
                    .arg(p->FieldName());
    }
    EXPECT_EQ(seen, (QStringList{"NOTE:in:note", "QTY:in:qty", "CODE:out:code", "TICKET:out:"}));
    // A text that is no field's label is kept as written.
    proc->Params()->Params(0)->SetFieldName(QStringLiteral("Nothing"));
    EXPECT_EQ(proc->Params()->Params(0)->FieldName(), QStringLiteral("Nothing"));

    // A new procedure name reads that procedure's parameters; a database of its own drops them.
    proc->SetProcName(QStringLiteral("PART_COUNT"));
    ASSERT_EQ(proc->Params()->Count(), 1);
    EXPECT_EQ(proc->Params()->Params(0)->Name(), QStringLiteral("N"));
    proc->SetDataBaseName(QStringLiteral("TESTDB"));
    EXPECT_EQ(proc->DataBaseName(), QStringLiteral("TESTDB"));
    EXPECT_FALSE(proc->FollowsDataSet());
    EXPECT_TRUE(proc->ProcName().isEmpty());
    EXPECT_EQ(proc->Params()->Count(), 0);
    EXPECT_ANY_THROW(proc->SetProcName(QStringLiteral("NO_SUCH_PROC")));
}

// A plain field runs the procedure just before a new record is posted, never for an edit.
TEST_P(ProcFieldTest, RunsBeforeANewRecordIsPostedOnly)
{
    BindMakeCode();
    table->Open();
    Insert(2, QStringLiteral("box"), 4);
    EXPECT_TRUE(table->FieldByName(QStringLiteral("code"))->IsNull()) << "not yet run";
    table->Post();
    EXPECT_EQ(Stored(2, "code"), QStringLiteral("box-4"));
    EXPECT_EQ(Stored(2, "ticket"), QStringLiteral("12"));
    EXPECT_EQ(proc->AsInteger(), 12);
    EXPECT_EQ(proc->Params()->FindParam(QStringLiteral("TICKET"))->Value().toInt(), 12);
    EXPECT_FALSE(proc->StoredProc()->PreparedHere()) << "un-prepared after its run";

    ASSERT_TRUE(table->Locate(QStringLiteral("id"), 1, {}));
    table->Edit();
    table->FieldByName(QStringLiteral("qty"))->SetAsInteger(5);
    table->Post();
    EXPECT_EQ(Stored(1, "code"), QString()) << "an edit does not run it";
    EXPECT_EQ(Stored(1, "ticket"), QString());
}

// An interactive field runs right after the insert, so its results show while the record is
// edited; the post does not run it again.
TEST_P(ProcFieldTest, InteractiveFieldRunsRightAfterTheInsert)
{
    BindMakeCode();
    proc->SetInteractive(true);
    table->OnNewRecord = [](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("note"))->SetAsString(QStringLiteral("new"));
        ds->FieldByName(QStringLiteral("qty"))->SetAsInteger(7);
    };
    table->Open();
    table->Append();
    EXPECT_EQ(table->FieldByName(QStringLiteral("code"))->AsString(), QStringLiteral("new-7"));
    EXPECT_EQ(proc->AsInteger(), 21);
    table->FieldByName(QStringLiteral("id"))->SetAsInteger(3);
    table->FieldByName(QStringLiteral("qty"))->SetAsInteger(8);
    table->Post();
    EXPECT_EQ(Stored(3, "code"), QStringLiteral("new-7"));
    EXPECT_EQ(Stored(3, "ticket"), QStringLiteral("21"));
}

// Input bound to a missing field, or a calculated field with an output bound to nothing: the
// post fails with a clear error and writes nothing.
TEST_P(ProcFieldTest, BrokenBindingsFailThePost)
{
    BindMakeCode();
    proc->Params()->FindParam(QStringLiteral("QTY"))->SetFieldName(QStringLiteral("amount"));
    table->Open();
    Insert(4, QStringLiteral("bad"), 1);
    EXPECT_THROW(table->Post(), EDatabaseError);
    table->Cancel();
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM orders")).toInt(), 1);
    table->Close();

    proc->Params()->FindParam(QStringLiteral("QTY"))->SetFieldName(QStringLiteral("qty"));
    proc->Params()->FindParam(QStringLiteral("TICKET"))->SetFieldName(QStringLiteral("gone"));
    proc->SetFieldKind(fkCalculated);
    table->Open();
    Insert(5, QStringLiteral("calc"), 2);
    try {
        table->Post();
        FAIL() << "the post went through";
    } catch (const EDBProcField &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("gone: Field 'gone' not found"));
    }
    table->Cancel();
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM orders")).toInt(), 1);
}

// The field streams with its procedure and bindings (not its followed database) and works again
// when read back.
TEST_P(ProcFieldTest, StreamsItsBindingsAndRunsWhenReadBack)
{
    BindMakeCode();
    const QString text = textOf(&module);
    EXPECT_TRUE(text.contains(QLatin1String("ProcName = 'MAKE_CODE'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("FieldName = 'note'"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("DataBaseName"))) << text.toStdString();

    TMemoryStream stream;
    WriteComponentToStream(&stream, &module);
    stream.SetPosition(0);
    DataModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *table2 = dynamic_cast<TMyTable *>(copy.FindComponent(QStringLiteral("Orders")));
    ASSERT_NE(table2, nullptr);
    auto *proc2 = dynamic_cast<TDBProcField *>(table2->FindField(QStringLiteral("ticket")));
    ASSERT_NE(proc2, nullptr);
    EXPECT_TRUE(proc2->FollowsDataSet());
    ASSERT_EQ(proc2->Params()->Count(), 4);
    EXPECT_EQ(proc2->Params()->Params(2)->FieldName(), QStringLiteral("code"));
    table2->Open();
    table2->Append();
    table2->FieldByName(QStringLiteral("id"))->SetAsInteger(6);
    table2->FieldByName(QStringLiteral("note"))->SetAsString(QStringLiteral("back"));
    table2->FieldByName(QStringLiteral("qty"))->SetAsInteger(2);
    table2->Post();
    EXPECT_EQ(Stored(6, "code"), QStringLiteral("back-2"));
    EXPECT_EQ(Stored(6, "ticket"), QStringLiteral("6"));
}

// Renaming the database keeps the procedure and its bindings; a follower is left alone.
TEST_P(ProcFieldTest, DatabaseRenamingKeepsTheProcedure)
{
    BindMakeCode();
    proc->ReplaceDatabaseName(QStringLiteral("*"), QStringLiteral("ELSEWHERE"));
    EXPECT_TRUE(proc->DataBaseName().isEmpty()) << "a follower is not renamed";

    proc->SetDataBaseName(QStringLiteral("TESTDB"));
    BindMakeCode();
    proc->ReplaceDatabaseName(QStringLiteral("other"), QStringLiteral("ELSEWHERE"));
    EXPECT_EQ(proc->DataBaseName(), QStringLiteral("TESTDB"));
    proc->ReplaceDatabaseName(QStringLiteral("testdb"), QStringLiteral("ELSEWHERE"));
    EXPECT_EQ(proc->DataBaseName(), QStringLiteral("ELSEWHERE"));
    EXPECT_EQ(proc->ProcName(), QStringLiteral("MAKE_CODE"));
    EXPECT_EQ(proc->Params()->Count(), 4);
    proc->ReplaceDatabaseName(QStringLiteral("elsewhere"), QString());
    EXPECT_TRUE(proc->FollowsDataSet());

    // After all that the field still runs, in the table's database.
    table->Open();
    Insert(7, QStringLiteral("moved"), 1);
    table->Post();
    EXPECT_EQ(Stored(7, "code"), QStringLiteral("moved-1"));
}

LV_MODEL_DB_DRIVERS(OwnFieldsDbTest);
LV_MODEL_DB_DRIVERS(ProcFieldTest);

} // namespace
