// Field management of data nodes over real databases: the kind of extension each field gets,
// computed fields, removing a field with everything that refers to it, and bringing persistent
// fields in line with a table whose columns changed.

#include "node_record_fixture.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/settings/rights.h"
#include "platform/rtl/exceptions.h"

namespace {

/// A task that notes the fields it is told to forget, as "node:field" in lower case.
class TForgetfulTask : public TRecordTask {
public:
    explicit TForgetfulTask(TComponent *owner) : TRecordTask(owner) {}
    void ForgetField(TDataNode *node, const QString &name) override
    {
        Forgotten << (node->Name() + QLatin1Char(':') + name).toLower();
    }
    QStringList Forgotten;
};

class FieldManageTest : public NodeRecordTest {
protected:
    /// A table node over "parts" whose fields were made persistent.
    TDataNode *PersistentParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        EXPECT_TRUE(node->MakeFieldsPersistent());
        EXPECT_FALSE(node->UsesDefaultFields());
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    /// The field names in lower case (Firebird answers them in upper case).
    static std::string FieldNames(TDataNode *node)
    {
        QStringList names;
        for (TField *field : node->DataSet()->Fields()) names << field->FieldName().toLower();
        return names.join(QLatin1Char(',')).toStdString();
    }
    static QString ExtClass(TDataNode *node, const QString &name)
    {
        TFieldExt *ext = node->FindFieldExtByName(name);
        return ext ? ext->ClassName() : QStringLiteral("<none>");
    }
};

// The kind of extension follows the field's class; string sizes above 96 get the big kind,
// except in a node that lists nodes; wide display widths are cut to 64.
TEST_P(FieldManageTest, ExtensionKindsAndDisplayWidth)
{
    TDataNode *node = AddNode(QStringLiteral("Kinds"), QStringLiteral("TClientTable"));
    auto *t = static_cast<TClientTable *>(node->DataSet());
    t->FieldDefs().Add(QStringLiteral("s96"), ftString, 96);
    t->FieldDefs().Add(QStringLiteral("s97"), ftString, 97);
    t->FieldDefs().Add(QStringLiteral("f"), ftFloat);
    t->FieldDefs().Add(QStringLiteral("n"), ftInteger);
    t->FieldDefs().Add(QStringLiteral("d"), ftDate);
    t->CreateDataSet();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(ExtClass(node, QStringLiteral("s96")), QStringLiteral("TStrExt"));
    EXPECT_EQ(ExtClass(node, QStringLiteral("s97")), QStringLiteral("TBigStrExt"));
    EXPECT_EQ(ExtClass(node, QStringLiteral("f")), QStringLiteral("TFloatExt"));
    EXPECT_EQ(ExtClass(node, QStringLiteral("n")), QStringLiteral("TNumExt"));
    EXPECT_EQ(ExtClass(node, QStringLiteral("d")), QStringLiteral("TDateExt"));
    auto *date = static_cast<TPlainExt *>(node->FindFieldExtByName(QStringLiteral("d")));
    EXPECT_FALSE(date->Editor()->ManualInput());
    EXPECT_TRUE(static_cast<TPlainExt *>(node->FindFieldExtByName(QStringLiteral("n")))
                    ->Editor()
                    ->ManualInput());
    EXPECT_LE(t->FieldByName(QStringLiteral("s97"))->DisplayWidth(), 64);

    // A field shown 80 wide shows 64 once its extension is made.
    TField *wide = t->FieldByName(QStringLiteral("s96"));
    delete node->FindFieldExt(wide);
    wide->SetDisplayWidth(80);
    node->CreateFieldExtFor(wide);
    EXPECT_EQ(wide->DisplayWidth(), 64);
    wide->SetDisplayWidth(50);
    delete node->FindFieldExt(wide);
    node->CreateFieldExtFor(wide);
    EXPECT_EQ(wide->DisplayWidth(), 50);

    bool manual = false;
    EXPECT_EQ(ChooseFieldExtClass(t->FieldByName(QStringLiteral("s97")), true, manual),
              TStrExt::StaticClassInfo());
}

// Two computed fields of one class are named N and N_1 and labelled L and L(1), L being the
// dictionary's word for N.
TEST_P(FieldManageTest, ComputedFieldsGetUniqueNamesAndLabels)
{
    GetDictionary()->Clear();
    GetDictionary()->Add(QStringLiteral("StringField"), QStringLiteral("Text"));
    TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    node->Open();
    ASSERT_TRUE(node->UsesDefaultFields());
    TField *first = node->AddComputedField(TStringField::StaticClassInfo(), 20);
    TField *second = node->AddComputedField(TStringField::StaticClassInfo(), 20);
    GetDictionary()->Clear();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(node->UsesDefaultFields()) << "the table's fields were made persistent first";
    EXPECT_EQ(first->FieldName(), QStringLiteral("StringField"));
    EXPECT_EQ(second->FieldName(), QStringLiteral("StringField_1"));
    EXPECT_EQ(first->DisplayLabel(), QStringLiteral("Text"));
    EXPECT_EQ(second->DisplayLabel(), QStringLiteral("Text(1)"));
    EXPECT_TRUE(first->Calculated());
    EXPECT_TRUE(second->ReadOnly());
    EXPECT_EQ(second->Size(), 20);
    ASSERT_NE(node->FindFieldExt(second), nullptr);
    EXPECT_TRUE(node->IsOpen());
    EXPECT_EQ(FieldNames(node), "id,name,qty,stringfield,stringfield_1");
}

// Removing a field needs the Remove right (50035 names the field) unless forced.
TEST_P(FieldManageTest, RemovingWithoutTheRightFails)
{
    TDataNode *node = PersistentParts();
    TFieldExt *qty = node->FindFieldExtByName(QStringLiteral("qty"));
    qty->Field()->SetDisplayLabel(QStringLiteral("Quantity"));
    qty->Permission()->Remove()->Deny();
    ASSERT_FALSE(qty->CanRemove());
    EXPECT_THROW(node->RemoveFieldExt(qty, false, true), EAbort);
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50035});
    EXPECT_EQ(m_prompts->Records[0].Arguments.value(0), QStringLiteral("Quantity"));
    EXPECT_EQ(FieldNames(node), "id,name,qty");
    EXPECT_EQ(node->FindFieldExtByName(QStringLiteral("qty")), qty);

    node->RemoveFieldExt(qty, true, true);
    EXPECT_EQ(FieldNames(node), "id,name");
    EXPECT_EQ(node->FieldExts().size(), 2);
    EXPECT_TRUE(node->IsOpen());
}

// The clean-up after a removal: index names, display formats (with the separator in front of
// the field), a look-up field keyed by the removed field, and other nodes' look-ups into it.
TEST_P(FieldManageTest, RemovalCleansEverythingThatReferredToTheField)
{
    TDataNode *parts = PersistentParts();
    parts->DataSet()->SetIndexFieldNames(QStringLiteral("qty;id"));
    parts->Data()->SetDisplayFormat(QStringLiteral("name+ - +qty"));
    parts->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("qty+: +name"));

    // A look-up field of parts keyed by qty.
    TDataNode *other = AddClientTable(QStringLiteral("Other"), {{"a", "x", 10}, {"b", "y", 20}});
    other->Open();
    parts->Close();
    auto *lookup = new TStringField(parts);
    lookup->SetFieldName(QStringLiteral("qtyName"));
    lookup->SetFieldKind(fkLookup);
    lookup->SetSize(40);
    lookup->SetKeyFields(QStringLiteral("qty"));
    lookup->SetLookupDataSet(other->DataSet());
    lookup->SetLookupKeyFields(QStringLiteral("qty"));
    lookup->SetLookupResultField(QStringLiteral("name"));
    lookup->SetDataSet(parts->DataSet());
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    ASSERT_NE(parts->FindFieldExt(lookup), nullptr);

    // Look-ups of other nodes into parts: one by qty, one by name.
    auto *byQty = static_cast<TPlainExt *>(other->FindFieldExtByName(QStringLiteral("qty")));
    auto *byName = static_cast<TPlainExt *>(other->FindFieldExtByName(QStringLiteral("code")));
    byQty->Editor()->SetLookupNode(parts);
    byQty->Editor()->SetLookupField(QStringLiteral("QTY"));
    byName->Editor()->SetLookupNode(parts);
    byName->Editor()->SetLookupField(QStringLiteral("name"));

    parts->RemoveFieldExt(parts->FindFieldExtByName(QStringLiteral("qty")), true, true);

    EXPECT_EQ(FieldNames(parts), "id,name");
    EXPECT_EQ(parts->DataSet()->IndexFieldNames(), QStringLiteral("id"));
    EXPECT_EQ(parts->Data()->DisplayFormat(), QStringLiteral("name"));
    EXPECT_EQ(parts->Style()->HeadBar()->DisplayFormat(), QStringLiteral("name"));
    EXPECT_EQ(byQty->Editor()->LookupNode(), nullptr);
    EXPECT_EQ(byName->Editor()->LookupNode(), parts);
    EXPECT_TRUE(parts->IsOpen());
    EXPECT_EQ(parts->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("bolt"));
}

// Fields computed from the removed one go with it (a number taken from it, a list that names
// it), and every task of the node hears of each field that went; a list of other fields stays.
TEST_P(FieldManageTest, RemovalTakesDependentFieldsAndTellsTheTasks)
{
    TDataNode *parts = PersistentParts();
    parts->Close();
    const auto calculated = [&](TField *field, const QString &name) {
        field->SetFieldName(name);
        field->SetName(QStringLiteral("Parts") + name);
        field->SetCalculated(true);
        field->SetSize(40);
        field->SetDataSet(parts->DataSet());
    };
    auto *gauge = new TNumCalcField(parts);
    calculated(gauge, QStringLiteral("Gauge"));
    gauge->SetDataField(parts->DataSet()->FieldByName(QStringLiteral("qty"))->FieldName());
    auto *both = new TConcatField(parts);
    calculated(both, QStringLiteral("Both"));
    const QString name = parts->DataSet()->FieldByName(QStringLiteral("name"))->FieldName();
    const QString qty = parts->DataSet()->FieldByName(QStringLiteral("qty"))->FieldName();
    const QString id = parts->DataSet()->FieldByName(QStringLiteral("id"))->FieldName();
    both->SetFieldNames(name + QLatin1Char(';') + qty);
    auto *kept = new TConcatField(parts);
    calculated(kept, QStringLiteral("Kept"));
    kept->SetFieldNames(id + QLatin1Char(';') + name);
    parts->Open();
    ASSERT_TRUE(parts->IsOpen());
    parts->CreateMissingFieldExts();
    ASSERT_NE(parts->FindFieldExt(gauge), nullptr);

    auto *watch = new TForgetfulTask(Bus());
    watch->SetName(QStringLiteral("Watch"));
    parts->SetDataTask(dteAfterPost, watch);
    auto *elsewhere = new TForgetfulTask(Bus());
    elsewhere->SetName(QStringLiteral("Elsewhere"));

    parts->RemoveFieldExt(parts->FindFieldExtByName(QStringLiteral("qty")), true, true);
    EXPECT_EQ(FieldNames(parts), "id,name,kept");
    QStringList forgotten = watch->Forgotten;
    forgotten.sort();
    EXPECT_EQ(forgotten, (QStringList{"parts:both", "parts:gauge", "parts:qty"}));
    EXPECT_TRUE(elsewhere->Forgotten.isEmpty()) << "a task of no node of the field";
}

// After the table's columns changed: a wider column, a dropped one, a changed type, a new one,
// and a BLOB column under a picture field that keeps its class.
TEST_P(FieldManageTest, SyncFollowsTheTablesColumns)
{
    const DriverCase &c = GetParam();
    Exec(QStringLiteral("CREATE TABLE goods (id %1 NOT NULL PRIMARY KEY, name VARCHAR(20), qty "
                        "%1, code %1, pic %2)")
             .arg(QLatin1String(c.IntType), QLatin1String(c.BlobType)));
    Exec(QStringLiteral("INSERT INTO goods (id, name, qty, code) VALUES (1, 'bolt', 10, 7)"));
    TDataNode *node = AddTable(QStringLiteral("Goods"), QStringLiteral("goods"));
    node->Open();
    ASSERT_TRUE(node->MakeFieldsPersistent());
    TFieldExt *picExt = node->ReplaceFieldClass(node->FindFieldExtByName(QStringLiteral("pic")),
                                                TGraphicField::StaticClassInfo(), true);
    ASSERT_NE(picExt, nullptr);
    ASSERT_TRUE(dynamic_cast<TGraphicField *>(picExt->Field()));
    ASSERT_TRUE(node->IsOpen());
    node->DataSet()->FieldByName(QStringLiteral("name"))->SetDisplayLabel(QStringLiteral("Title"));
    node->Close();

    if (IsFirebird()) {
        Exec(QStringLiteral("ALTER TABLE goods ALTER COLUMN name TYPE VARCHAR(40)"));
        Exec(QStringLiteral("ALTER TABLE goods DROP qty"));
        Exec(QStringLiteral("ALTER TABLE goods ALTER COLUMN code TYPE VARCHAR(16)"));
        Exec(QStringLiteral("ALTER TABLE goods ADD extra INTEGER"));
    } else {
        Exec(QStringLiteral("CREATE TABLE goods2 (id INTEGER NOT NULL PRIMARY KEY, name "
                            "VARCHAR(40), code VARCHAR(16), pic BLOB, extra INTEGER)"));
        Exec(
            QStringLiteral("INSERT INTO goods2 (id, name, code) SELECT id, name, code FROM goods"));
        Exec(QStringLiteral("DROP TABLE goods"));
        Exec(QStringLiteral("ALTER TABLE goods2 RENAME TO goods"));
    }

    EXPECT_TRUE(node->SyncPersistentFields());
    EXPECT_TRUE(m_prompts->Records.empty());
    EXPECT_EQ(FieldNames(node), "id,name,code,pic,extra");
    TDataSet *ds = node->DataSet();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->Size(), 40);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->DisplayLabel(), QStringLiteral("Title"));
    EXPECT_TRUE(dynamic_cast<TStringField *>(ds->FieldByName(QStringLiteral("code"))));
    EXPECT_EQ(ExtClass(node, QStringLiteral("code")), QStringLiteral("TStrExt"));
    EXPECT_TRUE(dynamic_cast<TGraphicField *>(ds->FieldByName(QStringLiteral("pic"))))
        << "a BLOB column keeps the picture field's class";
    EXPECT_EQ(node->FieldExts().size(), 5);
    EXPECT_EQ(node->FindFieldExtByName(QStringLiteral("qty")), nullptr);

    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(ds->FieldByName(QStringLiteral("code"))->AsString(), QStringLiteral("7"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("bolt"));
}

// A read that shows none of the node's fields (another table, or no table) removes nothing.
TEST_P(FieldManageTest, SyncKeepsTheFieldsWhenNoneIsAmongTheColumns)
{
    const DriverCase &c = GetParam();
    Exec(QStringLiteral("CREATE TABLE other (a %1, b VARCHAR(10))").arg(QLatin1String(c.IntType)));
    TDataNode *node = PersistentParts();
    node->Data()->SetDisplayFormat(QStringLiteral("name"));
    node->Close();

    static_cast<TMyTable *>(node->DataSet())->SetTableName(QStringLiteral("other"));
    EXPECT_FALSE(node->SyncPersistentFields());
    EXPECT_EQ(FieldNames(node), "id,name,qty");
    EXPECT_EQ(node->FieldExts().size(), 3);
    EXPECT_EQ(node->Data()->DisplayFormat(), QStringLiteral("name"));
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_TRUE(m_prompts->Records[0].Text.contains(QStringLiteral("Parts")));

    m_prompts->Records.clear();
    static_cast<TMyTable *>(node->DataSet())->SetTableName(QStringLiteral("no_such_table"));
    EXPECT_FALSE(node->SyncPersistentFields());
    EXPECT_EQ(FieldNames(node), "id,name,qty");
    EXPECT_EQ(node->FieldExts().size(), 3);
    EXPECT_FALSE(m_prompts->Records.empty()) << "the failed read is reported";

    // Back on its own table everything is in line again.
    m_prompts->Records.clear();
    static_cast<TMyTable *>(node->DataSet())->SetTableName(QStringLiteral("parts"));
    EXPECT_TRUE(node->SyncPersistentFields());
    EXPECT_EQ(FieldNames(node), "id,name,qty");
    node->Open();
    EXPECT_TRUE(node->IsOpen());
}

// Removing an item from a display format takes the literal text in front of it along.
TEST_P(FieldManageTest, RemovingAFieldFromAFormatTakesItsSeparator)
{
    TDataNode *node = AddClientTable(QStringLiteral("Codes"), {});
    struct Case {
        const char *format;
        const char *name;
        bool removed;
        const char *result;
    };
    const Case cases[] = {
        {"code+ - +name", "name", true, "code"},
        {"code+ - +name", "CODE", true, "name"},
        {"code+name", "name", true, "code"},
        {"name+ | +code", "name", true, "code"},
        {"code+ - +name+!", "name", true, "code+!"},
        {"code+ - +name", "qty", false, "code+ - +name"},
    };
    for (const Case &k : cases) {
        QString format = QString::fromLatin1(k.format);
        EXPECT_EQ(node->RemoveFromDisplayFormat(QString::fromLatin1(k.name), format), k.removed)
            << k.format;
        EXPECT_EQ(format, QString::fromLatin1(k.result)) << k.format << " without " << k.name;
    }
}

LV_MODEL_DB_DRIVERS(FieldManageTest);

} // namespace
