// Colour schemes over a real table: the conditions' script, the rule that colours each record,
// the scheme's tasks, and a scheme stored with the bus.

#include "tasks_fixture.h"

#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/rtl/streams.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

/// A task that notes whom it ran for and answers true.
class TSenderProbe : public TTask {
public:
    explicit TSenderProbe(TComponent *owner) : TTask(owner) {}
    QList<TObject *> Senders;

protected:
    void Perform() override
    {
        Senders << Sender();
        SetResultValue(Variant(true));
    }
};

class ColorSchemeTest : public TaskTest {
protected:
    TColorScheme *NodeScheme() { return Parts()->Style()->ColorScheme(); }
    /// A rule of the node's scheme with one condition on a field.
    TColorItem *AddRule(TColorScheme *scheme, const QString &field, TComparison comparison,
                        const Variant &value, TColor color)
    {
        auto *item = static_cast<TColorItem *>(scheme->Add());
        item->SetColor(color);
        AddCondition(item, field, comparison, value);
        return item;
    }
    TConditionItem *AddCondition(TColorItem *item, const QString &field, TComparison comparison,
                                 const Variant &value, TBoolOperator op = boAnd)
    {
        auto *condition = static_cast<TConditionItem *>(item->Predicates()->Add());
        if (auto *db = dynamic_cast<TDbConditionItem *>(condition)) db->SetDataField(field);
        condition->SetOperator(op);
        condition->SetComparison(comparison);
        condition->SetValue(value);
        return condition;
    }
    /// The colour each record gets from the node's scheme ("-" for none), in order.
    QStringList RowColours()
    {
        QStringList out;
        TDataSet *ds = Parts()->DataSet();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            TSchemeColors colors;
            out << (Parts()->GetSchemeColors(colors) ? QString::number(colors.Color, 16)
                                                     : QStringLiteral("-"));
        }
        return out;
    }
};

} // namespace

// The conditions become the script of the rule: a comparison, the operator joining the next
// one, the empty value's test and the text functions.
TEST_F(ColorSchemeTest, ConditionsRenderTheirScript)
{
    Parts()->Open();
    ASSERT_TRUE(Parts()->IsOpen());
    struct Case {
        const char *field;
        TComparison comparison;
        Variant value;
        TBoolOperator op;
        const char *script;
    };
    const Case cases[] = {
        {"qty", cmpGreater, Variant(10), boAnd, "(qty.Value > 10)"},
        {"name", cmpIsNull, Variant(), boOr, "or name.IsNull "},
        {"name", cmpEqual, Variant(), boAnd, "and name.IsEmpty "},
        {"name", cmpStartsText, Variant(QStringLiteral("ab")), boAnd,
         "and StartsText('ab',name.Text)"},
        {"name", cmpSameText, Variant(QStringLiteral("o'k")), boOr,
         "or SameText(name.Text,'o''k')"},
        {"name", cmpNotEqual, Variant(QStringLiteral("nut")), boAnd, "and (name.Text <> 'nut')"},
        {"qty", cmpLessOrEqual, Variant(), boAnd, "and (qty.Value <= null)"},
    };
    auto *item = static_cast<TColorItem *>(NodeScheme()->Add());
    QStringList expected;
    for (const Case &c : cases) {
        TConditionItem *condition =
            AddCondition(item, QString::fromLatin1(c.field), c.comparison, c.value, c.op);
        // The first condition has no operator.
        const QString script = QString::fromLatin1(c.script);
        EXPECT_EQ(condition->Render(expected.isEmpty()), script) << c.script;
        expected << script;
    }
    EXPECT_EQ(item->Predicates()->Render(), expected.join(QLatin1Char(' ')));
    // A condition on a field the node does not have renders nothing.
    TConditionItem *lost = AddCondition(item, QStringLiteral("nothing"), cmpEqual, Variant(1));
    EXPECT_TRUE(lost->Render(false).isEmpty());
    EXPECT_EQ(item->Predicates()->Render(), expected.join(QLatin1Char(' ')));
}

// A value goes into the script as it is only when it is one literal of the field's kind;
// anything else, and an expression that is no configured parameter, is quoted text, so a value
// cannot add script of its own to the rule.
TEST_F(ColorSchemeTest, AValueThatIsNoLiteralOfItsFieldStaysQuotedText)
{
    Parts()->Open();
    ASSERT_TRUE(Parts()->IsOpen());
    ASSERT_EQ(Parts()->DataSet()->FieldByName(QStringLiteral("qty"))->DataType(), ftInteger);
    struct Case {
        Variant value;
        const char *script;
    };
    const Case cases[] = {
        {Variant(QStringLiteral("10) or 1=(1")), "(qty.Value = '10) or 1=(1')"},
        {Variant(QStringLiteral("10")), "(qty.Value = 10)"},
        {Variant(-5), "(qty.Value = -5)"},
        {Variant(QStringLiteral("2.5")), "(qty.Value = 2.5)"},
        {Variant(QStringLiteral("1e3")), "(qty.Value = 1e3)"},
        {Variant(QStringLiteral("true")), "(qty.Value = 'true')"},
        {Variant(QStringLiteral("qty.Value")), "(qty.Value = 'qty.Value')"},
        {Variant(QStringLiteral("5'; x := 1; '")), "(qty.Value = '5''; x := 1; ''')"},
    };
    auto *item = static_cast<TColorItem *>(NodeScheme()->Add());
    for (const Case &c : cases) {
        TConditionItem *condition = AddCondition(item, QStringLiteral("qty"), cmpEqual, c.value);
        EXPECT_EQ(condition->Render(true), QString::fromLatin1(c.script)) << c.script;
    }
    // An expression from a stream that no configured parameter has is text as well.
    TConditionItem *expr = AddCondition(item, QStringLiteral("qty"), cmpGreater, Variant());
    expr->SetExpr(QStringLiteral("0) or (1"));
    EXPECT_EQ(expr->Render(true), QStringLiteral("(qty.Value > '0) or (1')"));
    TConditionItem *starts = AddCondition(item, QStringLiteral("name"), cmpStartsText, Variant());
    starts->SetExpr(QStringLiteral("Copy(name.Text,1,1)"));
    EXPECT_EQ(starts->Render(true), QStringLiteral("StartsText('Copy(name.Text,1,1)',name.Text)"));
    // Run, the quoted value is only compared with: the rule holds for no row.
    item->SetEnabled(false);
    auto *rule = static_cast<TColorItem *>(NodeScheme()->Add());
    rule->SetColor(kRed);
    AddCondition(rule, QStringLiteral("qty"), cmpEqual, Variant(QStringLiteral("10) or 1=(1")));
    QStringList colours;
    try {
        colours = RowColours();
    } catch (const Exception &) {
        // The script could not compare a number with that text: the rule is off, not true.
        EXPECT_FALSE(rule->Enabled());
        return;
    }
    ASSERT_FALSE(colours.isEmpty());
    EXPECT_EQ(colours.count(QStringLiteral("-")), colours.size())
        << colours.join(',').toStdString();
}

// The first enabled rule that holds for a record colours it; a rule without a test never
// does, and a node without records runs no test at all.
TEST_F(ColorSchemeTest, TheFirstMatchingRuleColoursTheRecord)
{
    Parts()->Open();
    ASSERT_TRUE(Parts()->IsOpen());
    EXPECT_EQ(RowColours(), QStringList(5, QStringLiteral("-"))) << "no rules";

    static_cast<TColorItem *>(NodeScheme()->Add())->SetColor(kBlue); // no test: never matches
    TColorItem *big = AddRule(NodeScheme(), QStringLiteral("qty"), cmpGreater, Variant(30), kRed);
    TColorItem *nut = AddRule(NodeScheme(), QStringLiteral("name"), cmpEqual,
                              Variant(QStringLiteral("nut")), kBlue);
    // qty is 10, 20, ..., 50; the names bolt, nut, axle, cog, gear.
    EXPECT_EQ(RowColours(), (QStringList{"-", "ff0000", "-", "ff", "ff"}));
    // Two conditions joined by "or"; the earlier rule still wins where both hold.
    AddCondition(big, QStringLiteral("name"), cmpStartsText, Variant(QStringLiteral("a")), boOr);
    EXPECT_EQ(RowColours(), (QStringList{"-", "ff0000", "ff", "ff", "ff"}));
    big->SetEnabled(false);
    EXPECT_EQ(RowColours(), (QStringList{"-", "ff0000", "-", "-", "-"}));
    NodeScheme()->SetEnabled(false);
    EXPECT_EQ(RowColours(), QStringList(5, QStringLiteral("-")));
    NodeScheme()->SetEnabled(true);

    // Only the rule's own colours replace the given ones; its font style is added.
    nut->SetFontStyle(TFontStyles{fsBold});
    nut->SetColor(clDefault);
    nut->SetFontColor(kRed);
    Parts()->DataSet()->Locate(QStringLiteral("name"), QStringLiteral("nut"));
    TSchemeColors colors;
    colors.Color = 0x123456;
    colors.FontStyle = TFontStyles{fsItalic};
    EXPECT_TRUE(Parts()->GetSchemeColors(colors));
    EXPECT_EQ(colors.Color, TColor(0x123456));
    EXPECT_EQ(colors.FontColor, kRed);
    EXPECT_EQ(colors.FontStyle, (TFontStyles{fsBold, fsItalic}));

    // With no record to test, no test runs.
    Parts()->DataSet()->SetFilter(QStringLiteral("qty < 0"));
    Parts()->DataSet()->SetFiltered(true);
    ASSERT_TRUE(Parts()->DataSet()->IsEmpty());
    TProTask *test = nut->TestTask();
    ASSERT_NE(test, nullptr);
    test->SetResultValue(Variant(QStringLiteral("untouched")));
    EXPECT_EQ(NodeScheme()->FindMatch(), nullptr);
    EXPECT_EQ(test->ResultValue().AsString(), QStringLiteral("untouched"));
}

// A rule's own task decides instead of its conditions; it belongs to the node's tasks, and
// when it is freed the rule lets go of it.
TEST_F(ColorSchemeTest, ARulesOwnTaskDecidesAndCanGo)
{
    Parts()->Open();
    TColorItem *item = AddRule(NodeScheme(), QStringLiteral("qty"), cmpGreater, Variant(0), kRed);
    TTask *odd = AddTask(QStringLiteral("Odd"), QStringLiteral("(id.asinteger mod 2) = 1"));
    item->SetOnCompare(odd);
    EXPECT_EQ(RowColours(), (QStringList{"ff", "-", "ff", "-", "ff"}));
    EXPECT_TRUE(odd->HasOption(toShowStatus) == false) << "the test runs without status";
    QList<TProTask *> tasks;
    Parts()->GetTasks(tasks);
    EXPECT_TRUE(tasks.contains(odd));
    delete odd;
    EXPECT_EQ(item->OnCompare(), nullptr);
    // Back to the conditions.
    EXPECT_EQ(RowColours(), QStringList(5, QStringLiteral("ff")));
}

// A test that fails turns its rule off and the error reaches the painter once.
TEST_F(ColorSchemeTest, AFailingTestTurnsItsRuleOff)
{
    Parts()->Open();
    TColorItem *item = AddRule(NodeScheme(), QStringLiteral("qty"), cmpGreater, Variant(0), kRed);
    item->SetOnCompare(AddTask(QStringLiteral("Broken"), QStringLiteral("1 / 0")));
    Parts()->DataSet()->First();
    TSchemeColors colors;
    EXPECT_ANY_THROW(Parts()->GetSchemeColors(colors));
    EXPECT_FALSE(item->Enabled());
    EXPECT_FALSE(Parts()->GetSchemeColors(colors));
}

// A field's scheme tests the field itself and colours its cells.
TEST_F(ColorSchemeTest, AFieldSchemeTestsItsField)
{
    Parts()->Open();
    TFieldExt *name = Parts()->FindFieldExtByName(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    TColorScheme *scheme = name->GetStyle()->ColorScheme();
    auto *item = static_cast<TColorItem *>(scheme->Add());
    item->SetColor(kBlue);
    TConditionItem *condition =
        AddCondition(item, QString(), cmpContainsText, Variant(QStringLiteral("o")));
    EXPECT_EQ(condition->Render(true), QStringLiteral("ContainsText(name.Text,'o')"));
    QStringList cells;
    TDataSet *ds = Parts()->DataSet();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TSchemeColors colors;
        cells << (name->GetColors(colors) ? QStringLiteral("blue") : QStringLiteral("-"));
    }
    EXPECT_EQ(cells, (QStringList{"blue", "-", "-", "blue", "-"}));
}

// A scheme is stored with the bus and colours the records of the bus read back; a removed field
// takes its conditions along, and a rule left without conditions goes.
TEST_F(ColorSchemeTest, SchemesAreStoredAndFollowRemovedFields)
{
    Parts()->Open();
    AddRule(NodeScheme(), QStringLiteral("qty"), cmpGreaterOrEqual, Variant(40), kRed);
    TColorItem *both = AddRule(NodeScheme(), QStringLiteral("name"), cmpEqual,
                               Variant(QStringLiteral("nut")), kBlue);
    AddCondition(both, QStringLiteral("qty"), cmpLess, Variant(100));
    Parts()->Close();

    TMemoryStream stream;
    WriteComponentToStream(&stream, Bus());
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(new TDatabus(nullptr));
    ReadComponentFromStream(&stream, copy.get());
    TDataNode *read = copy->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(read, nullptr);
    TColorScheme *scheme = read->Style()->ColorScheme();
    ASSERT_EQ(scheme->Count(), 2);
    EXPECT_EQ(scheme->ConditionClass(), TDbConditionItem::StaticClassInfo());
    auto *condition =
        dynamic_cast<TDbConditionItem *>(scheme->ColorItems(1)->Predicates()->Conditions(0));
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->DataFieldName(), QStringLiteral("name"));
    read->Open();
    ASSERT_TRUE(read->IsOpen());
    QStringList colours;
    TDataSet *ds = read->DataSet();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TSchemeColors colors;
        colours << (read->GetSchemeColors(colors) ? QString::number(colors.Color, 16)
                                                  : QStringLiteral("-"));
    }
    EXPECT_EQ(colours, (QStringList{"-", "ff0000", "-", "ff", "ff"}));
    read->Close();

    // The node's fields are persistent before one can be removed.
    const bool was = IsInteractive;
    IsInteractive = true;
    Parts()->Open();
    ASSERT_TRUE(Parts()->MakeFieldsPersistent());
    TFieldExt *qty = Parts()->FindFieldExtByName(QStringLiteral("qty"));
    ASSERT_NE(qty, nullptr);
    Parts()->RemoveFieldExt(qty, true, true);
    IsInteractive = was;
    ASSERT_EQ(NodeScheme()->Count(), 1) << "the rule only on qty went";
    EXPECT_EQ(NodeScheme()->ColorItems(0)->Predicates()->Count(), 1);
    EXPECT_EQ(
        dynamic_cast<TDbConditionItem *>(NodeScheme()->ColorItems(0)->Predicates()->Conditions(0))
            ->DataFieldName(),
        QStringLiteral("name"));
}

// The bus runs a task for each kind of target: the bus, a node, a task that chains it, a field
// extension, a colour scheme (through its owner, status off) and any other component.
TEST_F(ColorSchemeTest, TheBusRunsATaskForEachKindOfTarget)
{
    Parts()->Open();
    ASSERT_TRUE(Parts()->IsOpen());
    auto *probe = AddTask<TSenderProbe>(QStringLiteral("Probe"));
    TTask *chaining = AddTask(QStringLiteral("Chaining"));
    TFieldExt *name = Parts()->FindFieldExtByName(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    TColorScheme *fieldScheme = name->GetStyle()->ColorScheme();
    TComponent other(nullptr);
    TObject plain;
    const struct {
        TObject *target;
        TObject *sender;
    } cases[] = {
        {Bus(), Bus()},          {Parts(), Parts()},  {chaining, chaining}, {name, name},
        {NodeScheme(), Parts()}, {fieldScheme, name}, {&other, &other},     {&plain, nullptr},
    };
    for (const auto &c : cases) {
        probe->Senders.clear();
        Bus()->RunTaskOn(probe, c.target);
        ASSERT_EQ(probe->Senders.size(), 1);
        EXPECT_EQ(probe->Senders.first(), c.sender);
    }
    // A scheme's run turns the status display off; nothing runs without a task.
    probe->SetOption(toShowStatus, true);
    EXPECT_TRUE(NodeScheme()->RunTask(probe));
    EXPECT_FALSE(probe->HasOption(toShowStatus));
    Bus()->RunTaskOn(nullptr, Parts());
}
