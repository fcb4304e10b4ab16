// Field extensions over a real SQLite table with a column of every kind: the kind each field
// gets, typed text to stored value and back, limits, completeness, undo and redo, scrambled
// fields, events, safety of web addresses and script paths, and the bus file round trip.

#include "scripted_task.h"
#include "model_db_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/fields/old_values.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/field_read_check.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// A task whose run is scripted by the test.
class TFieldTask : public TScriptedTask {
    LV_CLASS(TFieldTask)

public:
    explicit TFieldTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TFieldTask, TProTask) {}

// A task that runs a test's step when asked whether it can run, and never runs.
class TDecidingTask : public TFieldTask {
public:
    explicit TDecidingTask(TComponent *owner) : TFieldTask(owner) {}
    bool CanExecute() override
    {
        if (Decide) Decide();
        return false;
    }

    std::function<void()> Decide;
};

// Receives the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    void open(const QUrl &url) { Opened << url.toString(); }
};

class FieldExtTest : public ModelDbTest {
protected:
    void SetUp() override
    {
        ModelDbTest::SetUp();
        RegisterBusClasses();
        RegisterClasses({TFieldTask::StaticClassInfo()});
        m_prompts = TPrompterDouble::Install();
        // Rights are granted to the user at a desktop.
        m_wasInteractive = IsInteractive;
        IsInteractive = true;
        m_savedFormat = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char('.');
        FormatSettings().DateSeparator = QLatin1Char('/');
        FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        Exec(QStringLiteral(
            "CREATE TABLE kinds (id INTEGER NOT NULL PRIMARY KEY, s VARCHAR(10), big "
            "VARCHAR(120), n INTEGER, sm SMALLINT, f DOUBLE PRECISION, d DATE, t TIME, dt "
            "TIMESTAMP, b BOOLEAN, m TEXT, g GRAPHIC)"));
        Exec(QStringLiteral("INSERT INTO kinds (id, s, n, sm, f, b, m) VALUES "
                            "(1, 'abc', 10, 5, 1.5, 1, 'memo text')"));
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_node = AddTable(m_bus.get(), QStringLiteral("Kinds"), QStringLiteral("kinds"));
    }
    void TearDown() override
    {
        m_bus.reset();
        DialogServices().InputPassword = nullptr;
        FormatSettings() = m_savedFormat;
        IsInteractive = m_wasInteractive;
        TPrompterDouble::Uninstall();
        ModelDbTest::TearDown();
    }

    static TDataNode *AddTable(TDatabus *bus, const QString &name, const QString &table)
    {
        auto *node = new TDataNode(bus);
        node->SetName(name);
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        t->SetIndexFieldNames(QStringLiteral("id"));
        return node;
    }
    TDataNode *OpenNode()
    {
        m_node->Open();
        EXPECT_TRUE(m_node->IsOpen());
        return m_node;
    }
    TFieldExt *Ext(const char *name) { return m_node->FindFieldExtByName(QLatin1String(name)); }
    TField *Field(const char *name)
    {
        return m_node->DataSet()->FieldByName(QString::fromLatin1(name));
    }
    TFieldTask *AddTask(const QString &name)
    {
        auto *task = new TFieldTask(m_bus.get());
        task->SetName(name);
        task->NewGUID();
        return task;
    }
    // The bus written and read back, as a file would carry it.
    std::unique_ptr<TDatabus> Reloaded(bool trusted = true)
    {
        TMemoryStream stream;
        WriteComponentStream(m_bus.get(), stream, QString(), false);
        stream.SetPosition(0);
        std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
        copy->LoadFromStream(stream, trusted);
        return copy;
    }
    // Makes the node's fields persistent (fields owned by the node, named), with extensions.
    void MakePersistent()
    {
        TDataSet *ds = m_node->DataSet();
        const struct {
            const char *name;
            TFieldType type;
            int size;
        } columns[] = {{"id", ftInteger, 0}, {"s", ftString, 10},   {"big", ftString, 120},
                       {"n", ftInteger, 0},  {"sm", ftSmallint, 0}, {"f", ftFloat, 0},
                       {"d", ftDate, 0},     {"t", ftTime, 0},      {"dt", ftDateTime, 0},
                       {"b", ftBoolean, 0},  {"m", ftMemo, 0},      {"g", ftGraphic, 0}};
        for (const auto &c : columns) {
            TField *field = TField::CreateForType(c.type, m_node);
            field->SetFieldName(QLatin1String(c.name));
            field->SetName(QStringLiteral("Kinds") + QLatin1String(c.name));
            if (c.size > 0) field->SetSize(c.size);
            field->SetDataSet(ds);
        }
        m_node->CreateMissingFieldExts();
        ASSERT_EQ(m_node->FieldExts().size(), std::size(columns));
    }

    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    TDataNode *m_node = nullptr;
    TFormatSettings m_savedFormat;
    bool m_wasInteractive = false;
};

// Every field of an opened node gets one extension of the kind that fits its class.
TEST_P(FieldExtTest, EachFieldGetsTheExtensionOfItsKind)
{
    OpenNode();
    ASSERT_EQ(m_node->FieldExts().size(), m_node->DataSet()->FieldCount());
    const struct {
        const char *field;
        const char *kind;
        bool manualInput;
    } cases[] = {
        {"id", "TNumExt", true},  {"s", "TStrExt", true},        {"big", "TBigStrExt", true},
        {"n", "TNumExt", true},   {"f", "TFloatExt", true},      {"d", "TDateExt", false},
        {"t", "TTimeExt", false}, {"dt", "TDateTimeExt", false}, {"b", "TBoolExt", true},
        {"m", "TMemoExt", true},  {"g", "TGraphicProxy", true}};
    for (const auto &c : cases) {
        TFieldExt *ext = Ext(c.field);
        ASSERT_NE(ext, nullptr) << c.field;
        EXPECT_EQ(ext->ClassName(), QLatin1String(c.kind)) << c.field;
        EXPECT_EQ(ext->Field(), Field(c.field));
        EXPECT_EQ(FieldExtOf(Field(c.field)), ext);
        if (auto *plain = dynamic_cast<TPlainExt *>(ext)) {
            EXPECT_EQ(plain->Editor()->ManualInput(), c.manualInput) << c.field;
        }
    }
    // Default fields go with the open, and so do their extensions; the next open makes them
    // again.
    m_node->Close();
    EXPECT_TRUE(m_node->FieldExts().isEmpty());
    OpenNode();
    EXPECT_EQ(m_node->FieldExts().size(), m_node->DataSet()->FieldCount());
}

// Typed text becomes the stored value by the rules of each kind.
TEST_P(FieldExtTest, TypedTextBecomesTheStoredValue)
{
    OpenNode();
    auto *s = static_cast<TStrExt *>(Ext("s"));
    s->Editor()->SetCharCase(ccUpperCase);
    auto *f = static_cast<TFloatExt *>(Ext("f"));
    auto *dt = static_cast<TDateTimeExt *>(Ext("dt"));
    const struct {
        TFieldExt *ext;
        const char *typed;
        const char *stored;
    } cases[] = {
        {s, "  ab   cd  ", "AB CD"},
        {s, "", ""},
        {f, "1*3", "1E3"},
        {f, "2,5", "2.5"},
        {dt, "13-12-2026 10:30", "13/12/2026 10:30"},
        {dt, "13.12.2026", "13/12/2026"},
        {dt, "1\\2\\2026   9:05:01 ", "1/2/2026 9:05:01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ext->TextToValue(QLatin1String(c.typed)), QLatin1String(c.stored)) << c.typed;

    // Through the field's text: what is typed is stored, and shown back.
    m_node->DataSet()->Edit();
    Field("f")->SetText(QStringLiteral("1*3"));
    EXPECT_DOUBLE_EQ(Field("f")->AsFloat(), 1000.0);
    Field("f")->SetText(QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(Field("f")->AsFloat(), 2.5);
    Field("s")->SetText(QStringLiteral(" x   y "));
    EXPECT_EQ(Field("s")->AsString(), QStringLiteral("X Y"));
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("X Y"));
    Field("dt")->SetText(QStringLiteral("13-12-2026 10:30"));
    EXPECT_EQ(Field("dt")->AsDateTime(), EncodeDate(2026, 12, 13) + EncodeTime(10, 30, 0, 0));
    m_node->DataSet()->Post();
}

// Typed text is stored, read back from the database after a reopen and shown; the text a field
// shows for editing, typed again, stores the same value.
TEST_P(FieldExtTest, TypedTextRoundTripsThroughTheDatabase)
{
    OpenNode();
    const struct {
        const char *field;
        const char *typed;
        QVariant value;
        const char *shown; // the display text, when the kind fixes it
    } cases[] = {
        {"s", "  ab   c ", QStringLiteral("ab c"), "ab c"},
        {"big", "a long line", QStringLiteral("a long line"), "a long line"},
        {"n", "42", 42, "42"},
        {"sm", "-7", -7, "-7"},
        {"f", "1*3", 1000.0, "1000"},
        {"f", "2,5", 2.5, "2.5"},
        {"d", "13-12-2026", EncodeDate(2026, 12, 13), "13/12/2026"},
        {"t", "10:30", EncodeTime(10, 30, 0, 0), nullptr},
        {"dt", "1.2.2026 9:05", EncodeDate(2026, 2, 1) + EncodeTime(9, 5, 0, 0), nullptr},
        {"b", "False", false, "False"},
        {"b", "True", true, "True"},
    };
    TDataSet *ds = m_node->DataSet();
    const auto value = [](TField *field) {
        if (dynamic_cast<TDateTimeField *>(field)) return QVariant(field->AsDateTime());
        if (dynamic_cast<TFloatField *>(field)) return QVariant(field->AsFloat());
        if (dynamic_cast<TBooleanField *>(field)) return QVariant(field->AsBoolean());
        if (dynamic_cast<TNumericField *>(field)) return QVariant(field->AsInteger());
        return QVariant(field->AsString());
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed + "'");
        ds->Edit();
        Field(c.field)->SetText(QLatin1String(c.typed));
        ds->Post();
        m_node->Close();
        OpenNode();
        TField *field = Field(c.field);
        EXPECT_EQ(value(field), c.value);
        if (c.shown) {
            EXPECT_EQ(field->DisplayText(), QLatin1String(c.shown));
        }
        // The edit text typed again changes nothing.
        const QString edit = field->Text();
        ds->Edit();
        field->SetText(edit);
        ds->Post();
        EXPECT_EQ(value(field), c.value) << qPrintable(edit);
    }
}

// The kind of extension each field class gets; a string of 97 characters and more is a long
// string except in an agile node; dates and times are picked, not typed.
TEST(FieldExtKinds, ChosenByTheFieldClass)
{
    const struct {
        TFieldType type;
        int size;
        bool agile;
        const char *kind;
        bool manualInput;
    } cases[] = {
        {ftString, 96, false, "TStrExt", true},       {ftString, 97, false, "TBigStrExt", true},
        {ftString, 97, true, "TStrExt", true},        {ftSmallint, 0, false, "TNumExt", true},
        {ftLargeint, 0, false, "TNumExt", true},      {ftFloat, 0, false, "TFloatExt", true},
        {ftCurrency, 0, false, "TFloatExt", true},    {ftDate, 0, false, "TDateExt", false},
        {ftTime, 0, false, "TTimeExt", false},        {ftDateTime, 0, false, "TDateTimeExt", false},
        {ftBoolean, 0, false, "TBoolExt", true},      {ftMemo, 0, false, "TMemoExt", true},
        {ftGraphic, 0, false, "TGraphicProxy", true}, {ftBlob, 0, false, "TBlobExt", true},
        {ftBytes, 4, false, "TPlainExt", true},       {ftDataSet, 0, false, "TObjectExt", true},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TField> field(TField::CreateForType(c.type));
        if (c.size > 0) field->SetSize(c.size);
        bool manualInput = !c.manualInput;
        const TClass kind = ChooseFieldExtClass(field.get(), c.agile, manualInput);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->ClassName, QLatin1String(c.kind)) << c.kind << " size " << c.size;
        EXPECT_EQ(manualInput, c.manualInput) << c.kind;
    }
}

// A float field's display format shapes what its text task answers.
TEST_P(FieldExtTest, TextTaskAnswersFollowTheDisplayFormat)
{
    OpenNode();
    TFieldTask *task = AddTask(QStringLiteral("Shown"));
    task->Action = [task] { task->SetResultValue(Variant(1234.5)); };
    Ext("f")->SetTask(fteOnGetText, task);
    static_cast<TFloatField *>(Field("f"))->SetDisplayFormat(QStringLiteral("0.00"));
    EXPECT_EQ(Field("f")->DisplayText(), QStringLiteral("1234.50"));
    static_cast<TFloatField *>(Field("f"))->SetDisplayFormat(QString());
    EXPECT_EQ(Field("f")->DisplayText(), QStringLiteral("1234.5"));
    task->Action = [task] { task->SetResultValue(Variant()); };
    EXPECT_EQ(Field("f")->DisplayText(), QString()) << "a null answer shows nothing";
}

// A prefix goes in front of typed text while a record is inserted; while it is edited only
// with PrefixOnEdit.
TEST_P(FieldExtTest, PrefixAndSuffixFollowTheRecordState)
{
    OpenNode();
    auto *s = static_cast<TStrExt *>(Ext("s"));
    s->Editor()->SetPrefix(QStringLiteral("N-"));
    s->Editor()->SetSuffix(QStringLiteral("!"));
    s->Editor()->SetSuffixOnEdit(false);
    m_node->DataSet()->Edit();
    EXPECT_EQ(s->TextToValue(QStringLiteral("7")), QStringLiteral("7"));
    s->Editor()->SetPrefixOnEdit(true);
    EXPECT_EQ(s->TextToValue(QStringLiteral("7")), QStringLiteral("N-7"));
    m_node->DataSet()->Cancel();
    s->Editor()->SetPrefixOnEdit(false);
    m_node->DataSet()->Insert();
    EXPECT_EQ(s->TextToValue(QStringLiteral("7")), QStringLiteral("N-7!"));
    EXPECT_EQ(s->TextToValue(QString()), QString()) << "nothing typed gets no prefix";
    m_node->DataSet()->Cancel();
}

// A pick list of name=value pairs stores names and shows values; passwords show a mask.
TEST_P(FieldExtTest, PickListPairsAndPasswordsChangeWhatIsShown)
{
    OpenNode();
    auto *s = static_cast<TStrExt *>(Ext("s"));
    s->Editor()->Strings()->Add(QStringLiteral("abc=Alpha"));
    s->Editor()->Strings()->Add(QStringLiteral("x=Ex"));
    EXPECT_TRUE(s->PickListMapping());
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("Alpha"));
    EXPECT_EQ(s->TextToValue(QStringLiteral("ex")), QStringLiteral("x"));
    EXPECT_EQ(s->TextToValue(QStringLiteral("other")), QStringLiteral("other"));
    QStringList shown;
    TStringList list;
    s->GetPickList(list);
    EXPECT_EQ(list.ToStringList(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Ex")}));
    EXPECT_EQ(s->GetEditKind(), 4);
    EXPECT_EQ(s->GetFilterCondition(QStringLiteral("a")), QStringLiteral("(s = 'abc')"));
    s->Editor()->Strings()->Add(QStringLiteral("Three"));
    EXPECT_FALSE(s->PickListMapping()) << "a line without a pair ends the mapping";
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("abc"));
    s->Editor()->Strings()->Clear();

    s->SetDataKind(sdkPassword);
    EXPECT_EQ(Field("s")->DisplayText(), kPasswordMask);
    EXPECT_EQ(Field("s")->Text(), QStringLiteral("abc")) << "the edit text is the value";
    m_node->DataSet()->Edit();
    Field("s")->Clear();
    EXPECT_EQ(Field("s")->DisplayText(), QString());
    m_node->DataSet()->Cancel();
}

// Text the field cannot take leaves the old value in place and the error passes on.
TEST_P(FieldExtTest, InvalidTextKeepsTheOldValue)
{
    OpenNode();
    m_node->DataSet()->Edit();
    for (const char *field : {"n", "sm", "f", "d", "dt"}) {
        TField *f = Field(field);
        const QVariant before = f->Value();
        EXPECT_ANY_THROW(f->SetText(QStringLiteral("not a value"))) << field;
        EXPECT_EQ(f->Value(), before) << field;
    }
    Field("n")->SetText(QStringLiteral("42"));
    EXPECT_EQ(Field("n")->AsInteger(), 42);
    m_node->DataSet()->Post();
}

// The longest acceptable text of each kind, and which texts pass.
TEST_P(FieldExtTest, AcceptableTextsAndLimits)
{
    OpenNode();
    const struct {
        const char *field;
        int max;
    } limits[] = {{"n", 10}, {"sm", 5}, {"s", 11}, {"d", 25}, {"t", 8}, {"dt", 33}, {"b", 16}};
    for (const auto &c : limits) EXPECT_EQ(Ext(c.field)->MaxTextLength(), c.max) << c.field;

    const struct {
        const char *field;
        const char *text;
        bool forEditor;
        bool accepted;
    } texts[] = {
        {"s", "", true, true},
        {"s", "0123456789", true, true},
        {"s", "01234567890", true, false},
        {"s", "0123456789A", false, true},
        {"s", "0123456789AB", false, false},
        {"n", "2147483647", true, true},
        {"n", "2147483648", true, false},
        {"n", "12a", true, false},
        {"sm", "32767", true, true},
        {"sm", "40000", true, false},
        {"f", "1*3", true, true},
        {"f", "2,5", true, true},
        {"f", "x", true, false},
        {"t", "10:30", true, true},
        {"t", "25:99", true, false},
    };
    for (const auto &c : texts)
        EXPECT_EQ(Ext(c.field)->IsAcceptableText(QLatin1String(c.text), c.forEditor), c.accepted)
            << c.field << " " << c.text;
}

// Whether a typed text is complete enough to run the field's OnFill task.
TEST_P(FieldExtTest, TextCompleteness)
{
    OpenNode();
    const struct {
        const char *field;
        const char *text;
        bool complete;
    } cases[] = {
        {"f", "", true},
        {"f", "1e", false},
        {"f", "1", true},
        {"f", "1.", false},
        {"f", "-", false},
        {"n", "12", true},
        {"d", "12/", false},
        {"d", "12/05/2026", true},
        {"d", "12-05-2026", true},
        {"t", "10:", false},
        {"t", "10:30", true},
        {"dt", "12/05/2026 ", true},
        {"dt", "12/05/2026 10:", false},
        {"dt", "12/05/2026 10:30", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ext(c.field)->IsTextComplete(QLatin1String(c.text)), c.complete)
            << c.field << " '" << c.text << "'";

    // OnFill runs for a complete text, OnClear for an empty one.
    TFieldTask *fill = AddTask(QStringLiteral("Fill"));
    TFieldTask *clear = AddTask(QStringLiteral("Clear"));
    TFieldExt *f = Ext("f");
    f->SetTask(fteOnFill, fill);
    f->SetTask(fteOnClear, clear);
    QString typed;
    TComponent control(nullptr);
    f->SetEditControl(&control, [&typed] { return typed; });
    for (const char *t : {"1e", "1e5", ""}) {
        typed = QLatin1String(t);
        f->FireFillOrClear();
    }
    EXPECT_EQ(fill->Runs, 1);
    EXPECT_EQ(clear->Runs, 1);
    f->SetEditControl(nullptr);
}

// Filter conditions of booleans and plain strings.
TEST_P(FieldExtTest, FilterConditions)
{
    OpenNode();
    const struct {
        const char *field;
        const char *text;
        const char *condition;
    } cases[] = {
        {"b", "y", "b = TRUE"},
        {"b", "T", "b = TRUE"},
        {"b", "1", "b = TRUE"},
        {"b", "no", "b = FALSE"},
        {"b", "", "b IS NULL"},
        {"s", "ab", "s = 'ab*'"},
        {"s", "0123456789xyz", "s = '0123456789'"},
        {"s", "o'k", "s = 'o''k*'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ext(c.field)->GetFilterCondition(QLatin1String(c.text)),
                  QLatin1String(c.condition))
            << c.field << " " << c.text;
}

// Each change of a field while a record is edited can be undone and redone; without the Undo
// right nothing is remembered.
TEST_P(FieldExtTest, UndoAndRedo)
{
    OpenNode();
    TFieldExt *n = Ext("n");
    TFieldTask *afterUndo = AddTask(QStringLiteral("AfterUndo"));
    n->SetTask(fteAfterUndo, afterUndo);
    m_node->DataSet()->Edit();
    EXPECT_EQ(n->OldValue().AsInteger(), 10);
    Field("n")->SetText(QStringLiteral("20"));
    Field("n")->SetText(QStringLiteral("30"));
    ASSERT_TRUE(n->CanUndo());
    n->Undo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 20);
    EXPECT_EQ(afterUndo->Runs, 1);
    n->Undo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 10);
    EXPECT_FALSE(n->CanUndo());
    ASSERT_TRUE(n->CanRedo());
    n->Redo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 20);
    n->Redo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 30);
    EXPECT_FALSE(n->CanRedo());
    n->Undo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 20);

    // The script member "undo" answers the value before undoing.
    Variant result;
    ASSERT_TRUE(n->EvalScriptMember(QStringLiteral("UNDO"), {}, result));
    EXPECT_EQ(result.AsInteger(), 20);
    EXPECT_EQ(Field("n")->AsInteger(), 10);
    m_node->DataSet()->Cancel();

    n->Permission()->Undo()->Deny();
    m_node->DataSet()->Edit();
    Field("n")->SetText(QStringLiteral("40"));
    EXPECT_FALSE(n->CanUndo());
    n->Undo(true);
    EXPECT_EQ(Field("n")->AsInteger(), 40);
    m_node->DataSet()->Cancel();
}

// PseudoEdit: typing does not change the field; the script sees what was typed.
TEST_P(FieldExtTest, PseudoEditKeepsTheField)
{
    OpenNode();
    TFieldExt *s = Ext("s");
    s->SetPseudoEdit(true);
    m_node->DataSet()->Edit();
    Field("s")->SetText(QStringLiteral("typed"));
    EXPECT_EQ(Field("s")->AsString(), QStringLiteral("abc"));
    Variant result;
    ASSERT_TRUE(s->EvalScriptMember(QStringLiteral("newvalue"), {}, result));
    EXPECT_EQ(result.AsString(), QStringLiteral("typed"));
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("typed"));
    EXPECT_FALSE(s->EvalScriptMember(QStringLiteral("nosuchmember"), {}, result));
    m_node->DataSet()->Cancel();
}

// A text task that fails shows the field's error marker from then on, never the stored text.
TEST_P(FieldExtTest, FailingTextTaskShowsTheErrorMarker)
{
    OpenNode();
    TFieldTask *task = AddTask(QStringLiteral("GetText"));
    task->Action = [task] { task->SetResultValue(Variant(QStringLiteral("shown"))); };
    Ext("s")->SetTask(fteOnGetText, task);
    EXPECT_EQ(Field("s")->Text(), QStringLiteral("shown"));
    task->Action = [] { throw Exception(QStringLiteral("broken")); };
    EXPECT_EQ(Field("s")->Text(), kFieldErrorText);
    EXPECT_TRUE(task->IsSuspended());
    EXPECT_EQ(Field("s")->Text(), kFieldErrorText);
}

// Copying an extension within a bus takes its tasks, label, field settings and editor; a
// calculated field is cloned into another node with its extension.
TEST_P(FieldExtTest, CopyingAndCloningExtensions)
{
    OpenNode();
    TDataNode *other = AddTable(m_bus.get(), QStringLiteral("Kinds2"), QStringLiteral("kinds"));
    other->Open();
    ASSERT_TRUE(other->IsOpen());
    auto *source = static_cast<TStrExt *>(Ext("s"));
    TFieldTask *click = AddTask(QStringLiteral("Click"));
    source->SetTask(fteOnClick, click);
    source->Editor()->SetPrefix(QStringLiteral("P"));
    source->GetStyle()->Column()->SetWidth(77);
    Field("s")->SetDisplayLabel(QStringLiteral("Short"));
    Field("s")->SetRequired(true);
    auto *target = static_cast<TStrExt *>(other->FindFieldExtByName(QStringLiteral("s")));
    target->Assign(source);
    EXPECT_EQ(target->Task(fteOnClick), click);
    EXPECT_EQ(target->Editor()->Prefix(), QStringLiteral("P"));
    EXPECT_EQ(target->GetStyle()->Column()->Width(), 77);
    EXPECT_EQ(target->Field()->DisplayLabel(), QStringLiteral("Short"));
    EXPECT_TRUE(target->Field()->Required());
    other->Close();
    m_node->Close();

    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    auto *calc = new TStringField(m_node);
    calc->SetName(QStringLiteral("KindsCalc"));
    calc->SetFieldName(QStringLiteral("calc"));
    calc->SetCalculated(true);
    calc->SetDataSet(m_node->DataSet());
    m_node->CreateMissingFieldExts();
    TFieldExt *ext = m_node->FindFieldExt(calc);
    ASSERT_NE(ext, nullptr);
    ext->SetHint(QStringLiteral("computed"));
    TDataNode *third = AddTable(m_bus.get(), QStringLiteral("Kinds3"), QStringLiteral("kinds"));
    TFieldExt *clone = ext->CloneTo(third);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Node(), third);
    EXPECT_EQ(clone->Hint(), QStringLiteral("computed"));
    ASSERT_NE(clone->Field(), nullptr);
    EXPECT_EQ(clone->Field()->FieldName(), QStringLiteral("calc"));
    EXPECT_EQ(clone->Field()->DataSet(), third->DataSet());
    EXPECT_EQ(third->FindFieldExtByName(QStringLiteral("calc")), clone);
}

// Display text that cannot be had closes the node with message 50009 and ends the action.
TEST_P(FieldExtTest, FailingDisplayTextClosesTheNode)
{
    OpenNode();
    auto *s = static_cast<TStrExt *>(Ext("s"));
    // A text task that raises stands for any step of the text that fails.
    TFieldTask *task = AddTask(QStringLiteral("GetText"));
    task->Action = [] { throw Exception(QStringLiteral("no text")); };
    s->SetTask(fteOnGetText, task);
    EXPECT_THROW(Field("s")->DisplayText(), EAbort);
    EXPECT_FALSE(m_node->IsOpen());
    ASSERT_FALSE(m_prompts->Records.empty());
    EXPECT_EQ(m_prompts->Records.back().Number, 50009);
    EXPECT_EQ(m_prompts->Records.back().Arguments, QStringList({QStringLiteral("Kinds.s")}));
    EXPECT_EQ(m_prompts->Records.back().Detail, QStringLiteral("no text"));
}

// A scrambled field stores enciphered text and shows it deciphered; the key's check value
// refuses a wrong password, and without a key the field stays read-only.
TEST_P(FieldExtTest, ScrambledFieldsRoundTrip)
{
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    TFieldExt *s = m_node->FindFieldExtByName(QStringLiteral("s"));
    ASSERT_NE(s, nullptr);
    s->Permission()->SetScrambled(true);
    int asked = 0;
    QString answer = QStringLiteral("right key");
    DialogServices().InputPassword = [&](QString &text, const QString &caption) {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Kinds.s"));
        text = answer;
        return !answer.isEmpty();
    };
    OpenNode();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(s->HasScrambleKey());
    EXPECT_FALSE(s->ScrambleCheck().isEmpty());
    for (const QString &text :
         {QStringLiteral("secret"), QString::fromUtf8("\xd0\xbb\xd0\xb5\xd1\x82\xd0\xbe 1"),
          QStringLiteral("x")}) {
        m_node->DataSet()->Edit();
        Field("s")->SetText(text);
        m_node->DataSet()->Post();
        EXPECT_NE(Field("s")->AsString(), text);
        EXPECT_EQ(Field("s")->DisplayText(), text);
        EXPECT_EQ(Field("s")->Text(), text);
    }
    // Text the code page cannot hold is refused, not stored as question marks.
    m_node->DataSet()->Edit();
    EXPECT_ANY_THROW(Field("s")->SetText(QString::fromUtf8("\xe2\x82\xac\xe2\x98\x83")));
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("x"));
    m_node->DataSet()->Cancel();
    m_node->Close();
    OpenNode();
    EXPECT_EQ(asked, 1) << "the key is asked once a run";
    EXPECT_EQ(Field("s")->DisplayText(), QStringLiteral("x"));

    // The bus keeps the check value, never the key.
    TMemoryStream stream;
    WriteComponentStream(m_bus.get(), stream, QString(), false);
    EXPECT_FALSE(stream.Bytes().contains("right key"));
    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    TFieldExt *copied = node->FindFieldExtByName(QStringLiteral("s"));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->ScrambleCheck(), s->ScrambleCheck());

    // A wrong password is refused: the field stays read-only and the question comes again.
    answer = QStringLiteral("wrong key");
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(copied->HasScrambleKey());
    EXPECT_TRUE(copied->IsReadOnly());
    EXPECT_EQ(m_prompts->Records.back().Kind, pkError);
    node->DataSet()->Edit();
    EXPECT_ANY_THROW(copied->Field()->SetText(QStringLiteral("plain")));
    node->DataSet()->Cancel();
    node->Close();

    // A cancelled question leaves it read-only too; the right key opens it.
    answer.clear();
    node->Open();
    EXPECT_TRUE(copied->IsReadOnly());
    EXPECT_EQ(copied->Field()->DisplayText(), copied->Field()->AsString())
        << "without the key the text is shown as stored";
    EXPECT_NE(copied->Field()->DisplayText(), QStringLiteral("x"));
    node->Close();
    answer = QStringLiteral("right key");
    node->Open();
    EXPECT_TRUE(copied->HasScrambleKey());
    EXPECT_FALSE(copied->IsReadOnly());
    EXPECT_EQ(copied->Field()->DisplayText(), QStringLiteral("x"));
}

// Field extensions travel with the bus: settings, kinds and the field each belongs to.
TEST_P(FieldExtTest, ExtensionsTravelWithTheBus)
{
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    auto *s = static_cast<TStrExt *>(m_node->FindFieldExtByName(QStringLiteral("s")));
    s->SetHint(QStringLiteral("a hint"));
    s->SetAux(true);
    s->SetDataKind(sdkURL);
    s->Editor()->SetPrefix(QStringLiteral("N-"));
    s->Editor()->Strings()->Add(QStringLiteral("a=A"));
    s->Editor()->SetCharCase(ccLowerCase);
    s->Remarks()->Add(QStringLiteral("1=remark"));
    s->Permission()->Edit()->Deny();
    TFieldTask *task = AddTask(QStringLiteral("Clicked"));
    s->SetTask(fteOnClick, task);
    auto *g = static_cast<TBlobExt *>(m_node->FindFieldExtByName(QStringLiteral("g")));
    g->SetMediaType(bmtBinary);
    g->SetBriefView(true);
    auto *m = dynamic_cast<TMemoExt *>(m_node->FindFieldExtByName(QStringLiteral("m")));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->WordWrap()) << "a memo wraps its lines unless told otherwise";
    m->SetWordWrap(false);
    auto *f = static_cast<TFloatExt *>(m_node->FindFieldExtByName(QStringLiteral("f")));
    f->SetNullable(false);
    // The extensions are written in the order of their fields, whatever their own order.
    Field("s")->SetIndex(0);

    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->FieldExts().size(), node->DataSet()->FieldCount());
    for (int i = 0; i < node->DataSet()->FieldCount(); ++i)
        EXPECT_EQ(node->FieldExts()[i]->Field(), node->DataSet()->Fields()[i]);
    auto *s2 = dynamic_cast<TStrExt *>(node->FindFieldExtByName(QStringLiteral("s")));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->Hint(), QStringLiteral("a hint"));
    EXPECT_TRUE(s2->Aux());
    EXPECT_EQ(s2->DataKind(), sdkURL);
    EXPECT_EQ(s2->Editor()->Prefix(), QStringLiteral("N-"));
    EXPECT_EQ(s2->Editor()->CharCase(), ccLowerCase);
    EXPECT_TRUE(s2->PickListMapping());
    EXPECT_EQ(s2->Remarks()->Values(QStringLiteral("1")), QStringLiteral("remark"));
    EXPECT_FALSE(s2->Permission()->Edit()->IsGranted());
    EXPECT_EQ(s2->Task(fteOnClick), copy->FindTaskByName(QStringLiteral("Clicked")));
    auto *g2 = dynamic_cast<TBlobExt *>(node->FindFieldExtByName(QStringLiteral("g")));
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->ClassName(), QStringLiteral("TGraphicProxy"));
    EXPECT_EQ(g2->MediaType(), bmtBinary);
    EXPECT_TRUE(g2->BriefView());
    auto *m2 = dynamic_cast<TMemoExt *>(node->FindFieldExtByName(QStringLiteral("m")));
    ASSERT_NE(m2, nullptr);
    EXPECT_FALSE(m2->WordWrap());
    EXPECT_FALSE(node->FindFieldExtByName(QStringLiteral("f"))->Nullable());

    // The read extensions are at work once the node opens.
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(node->FieldExts().size(), node->DataSet()->FieldCount());
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("s"))->DisplayText(),
              QStringLiteral("abc"));
    node->DataSet()->Edit();
    node->DataSet()->FieldByName(QStringLiteral("s"))->SetText(QStringLiteral("XY"));
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("s"))->AsString(), QStringLiteral("xy"));
    node->DataSet()->Cancel();
}

// A field whose View right is not granted is hidden once the bus is read, although its
// Visible was stored true.
TEST_P(FieldExtTest, AFieldWithoutTheViewRightIsHiddenAfterLoading)
{
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    m_node->FindFieldExtByName(QStringLiteral("s"))->Permission()->View()->Deny();
    Field("s")->SetVisible(true);
    ASSERT_TRUE(Field("s")->Visible());
    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->DataSet()->FindField(QStringLiteral("s"))->Visible());
    EXPECT_TRUE(node->DataSet()->FindField(QStringLiteral("n"))->Visible());
    EXPECT_FALSE(node->FindFieldExtByName(QStringLiteral("s"))->Permission()->View()->IsGranted());
}

// A picture the field cannot store leaves the old picture in place.
TEST_P(FieldExtTest, SavePictureKeepsTheOldPictureOnFailure)
{
    OpenNode();
    auto *g = static_cast<TBlobExt *>(Ext("g"));
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    m_node->DataSet()->Edit();
    g->SavePicture(red);
    m_node->DataSet()->Post();
    EXPECT_EQ(g->LoadPicture().size(), QSize(4, 3));
    EXPECT_EQ(g->GetDisplayText(), QStringLiteral("(GRAPHIC)"));
    const QByteArray before = static_cast<TBlobField *>(Field("g"))->AsBytes();
    QImage blue(2, 2, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Not editing: the data set refuses the write.
    EXPECT_ANY_THROW(g->SavePicture(blue));
    EXPECT_EQ(static_cast<TBlobField *>(Field("g"))->AsBytes(), before);
    m_node->DataSet()->Edit();
    g->SavePicture(QImage());
    EXPECT_TRUE(Field("g")->IsNull()) << "an empty picture clears the field";
    EXPECT_EQ(g->GetDisplayText(), QString());
    m_node->DataSet()->Cancel();

    auto *m = static_cast<TBlobExt *>(Ext("m"));
    m->SetBriefView(true);
    EXPECT_EQ(m->GetDisplayText(), QStringLiteral("memo text"));
    m->SetBriefView(false);
    EXPECT_EQ(m->GetDisplayText(), QStringLiteral("(MEMO)"));
}

// Web addresses open only over http, https and mailto, and only after the user agreed.
TEST_P(FieldExtTest, UrlFieldsOpenOnlyWebAndMailAddresses)
{
    OpenNode();
    UrlCatcher catcher;
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "smb"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    auto *s = static_cast<TStrExt *>(Ext("big"));
    s->SetDataKind(sdkURL);
    const struct {
        const char *value;
        bool opened;
    } cases[] = {{"https://example.org/a?b=1", true},
                 {"http://example.org", true},
                 {"mailto:someone@example.org", true},
                 {"file:///etc/passwd", false},
                 {"/etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"smb://host/share", false},
                 {"https://", false}};
    for (const auto &c : cases) {
        m_node->DataSet()->Edit();
        Field("big")->SetAsString(QLatin1String(c.value));
        m_node->DataSet()->Post();
        catcher.Opened.clear();
        m_prompts->Records.clear();
        EXPECT_TRUE(s->CanClick());
        EXPECT_TRUE(s->Click());
        EXPECT_EQ(catcher.Opened.size(), c.opened ? 1 : 0) << c.value;
        ASSERT_EQ(m_prompts->Records.size(), 1u) << c.value;
        EXPECT_TRUE(m_prompts->Records[0].Text.contains(QLatin1String(c.value))) << c.value;
    }
    // An e-mail address opens the mail client for that address only: text after a "?" stays
    // part of the address and adds no headers to the message.
    s->SetDataKind(sdkEMail);
    const struct {
        const char *value;
        const char *opened;
    } mails[] = {{"someone@example.org", "mailto:someone@example.org"},
                 {"a@b.org?attach=/etc/passwd", "mailto:a@b.org%3Fattach=/etc/passwd"},
                 {"a@b.org&body=x", "mailto:a@b.org&body=x"}};
    for (const auto &c : mails) {
        m_node->DataSet()->Edit();
        Field("big")->SetAsString(QLatin1String(c.value));
        m_node->DataSet()->Post();
        catcher.Opened.clear();
        EXPECT_TRUE(s->Click());
        ASSERT_EQ(catcher.Opened.size(), 1) << c.value;
        EXPECT_EQ(catcher.Opened[0], QLatin1String(c.opened));
        EXPECT_TRUE(QUrl(catcher.Opened[0]).query().isEmpty()) << c.value;
    }
    s->SetDataKind(sdkURL);

    // Declining leaves the address unopened.
    m_node->DataSet()->Edit();
    Field("big")->SetAsString(QStringLiteral("https://example.org"));
    m_node->DataSet()->Post();
    catcher.Opened.clear();
    m_prompts->Answers.push_back({kPromptNo});
    s->Click();
    EXPECT_TRUE(catcher.Opened.isEmpty());
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "smb"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

// Scripts load and save field files by the paths they give, but a bus from outside cannot
// reach out of its own folder.
TEST_P(FieldExtTest, ScriptFilesOfABusFromOutsideStayInItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bus")));
    const QString busFolder = dir.path() + QStringLiteral("/bus");
    QFile outside(dir.path() + QStringLiteral("/private.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("private");
    outside.close();
    QFile inside(busFolder + QStringLiteral("/note.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("note");
    inside.close();

    m_bus->URL()->SetFullPath(busFolder + QStringLiteral("/my.zqm"));
    OpenNode();
    TFieldExt *m = Ext("m");
    Variant result;
    m_node->DataSet()->Edit();
    // The user's own bus may name any file.
    ASSERT_TRUE(m->EvalScriptMember(QStringLiteral("loadfromfile"),
                                    {Variant(dir.path() + QStringLiteral("/private.txt"))},
                                    result));
    EXPECT_EQ(Field("m")->AsString(), QStringLiteral("private"));

    m_bus->URL()->SetFromOutside(true);
    for (const QString &path :
         {QStringLiteral("../private.txt"), dir.path() + QStringLiteral("/private.txt"),
          QStringLiteral("/etc/hostname")}) {
        EXPECT_THROW(m->EvalScriptMember(QStringLiteral("loadfromfile"), {Variant(path)}, result),
                     EScriptPathRefused)
            << path.toStdString();
        EXPECT_THROW(m->EvalScriptMember(QStringLiteral("savetofile"), {Variant(path)}, result),
                     EScriptPathRefused)
            << path.toStdString();
    }
    QFile check(dir.path() + QStringLiteral("/private.txt"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("private"));
    ASSERT_TRUE(m->EvalScriptMember(QStringLiteral("loadfromfile"),
                                    {Variant(QStringLiteral("note.txt"))}, result));
    EXPECT_EQ(Field("m")->AsString(), QStringLiteral("note"));
    ASSERT_TRUE(m->EvalScriptMember(QStringLiteral("savetofile"),
                                    {Variant(QStringLiteral("copy.txt"))}, result));
    EXPECT_TRUE(QFile::exists(busFolder + QStringLiteral("/copy.txt")));
    m_node->DataSet()->Cancel();
}

// A default the database refuses is reported once and forgotten.
TEST_P(FieldExtTest, RefusedDefaultIsForgotten)
{
    OpenNode();
    auto *n = static_cast<TNumExt *>(Ext("n"));
    n->Editor()->SetDefaultValue(Variant(QStringLiteral("not a number")));
    auto *s = static_cast<TStrExt *>(Ext("s"));
    s->Editor()->SetDefaultValue(Variant(QStringLiteral("dflt")));
    m_node->DataSet()->Insert();
    EXPECT_EQ(Field("s")->AsString(), QStringLiteral("dflt"));
    EXPECT_TRUE(Field("n")->IsNull());
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>({50216}));
    EXPECT_FALSE(n->HasDefaultValue());
    m_node->DataSet()->Cancel();
    m_node->DataSet()->Insert();
    EXPECT_EQ(m_prompts->Numbers().size(), 1u);
    m_node->DataSet()->Cancel();
}

// A new record takes a field's default value, parameter or OnGetDefVal answer only where the
// field can take a value; a field without any default is left empty.
TEST_P(FieldExtTest, ANewRecordTakesEachDefaultWhereItsFieldCanTakeIt)
{
    OpenNode();
    static_cast<TPlainExt *>(Ext("s"))->Editor()->SetDefaultValue(Variant(QStringLiteral("dflt")));
    TFieldTask *answer = AddTask(QStringLiteral("Answer"));
    answer->Answer = Variant(42);
    Ext("n")->SetTask(fteOnGetDefVal, answer);
    static_cast<TPlainExt *>(Ext("f"))->Editor()->SetDefaultValue(Variant(2.5));
    TFieldTask *refused = AddTask(QStringLiteral("Refused"));
    refused->Answer = Variant(7);
    Ext("sm")->SetTask(fteOnGetDefVal, refused);
    Ext("f")->Permission()->Insert()->Deny();
    Field("sm")->SetReadOnly(true);
    for (int round = 0; round < 2; ++round) {
        m_node->DataSet()->Insert();
        EXPECT_EQ(Field("s")->AsString(), QStringLiteral("dflt"));
        EXPECT_EQ(Field("n")->AsInteger(), 42);
        EXPECT_TRUE(Field("f")->IsNull());
        EXPECT_TRUE(Field("sm")->IsNull());
        EXPECT_TRUE(Field("big")->IsNull());
        EXPECT_EQ(answer->Runs, round + 1);
        EXPECT_EQ(refused->Runs, 0);
        m_node->DataSet()->Cancel();
    }
    // The rights and the field's state are asked again for the next record.
    Ext("f")->Permission()->Insert()->Grant();
    Field("sm")->SetReadOnly(false);
    m_node->DataSet()->Insert();
    EXPECT_DOUBLE_EQ(Field("f")->AsFloat(), 2.5);
    EXPECT_EQ(Field("sm")->AsInteger(), 7);
    EXPECT_EQ(refused->Runs, 1);
    m_node->DataSet()->Cancel();
}

// The old values of a record are those it had when its edit or insert started (for a new
// record, after its defaults), kept only for fields that can be edited then: a change of a
// field's rights or of its or its data set's read-only state shows in the next record.
// The old values are taken at the start of an edit but read later, after the fields changed.
TEST_P(FieldExtTest, AnOldValueReadAfterItsFieldChangedIsTheValueAtTheStart)
{
    OpenNode();
    m_node->DataSet()->Edit();
    Field("n")->SetText(QStringLiteral("20"));
    Field("s")->SetText(QStringLiteral("xyz"));
    EXPECT_EQ(Ext("n")->OldValue().AsInteger(), 10);
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("abc"));
    m_node->DataSet()->Post();

    m_node->DataSet()->Edit();
    Field("n")->SetText(QStringLiteral("30"));
    EXPECT_EQ(Ext("n")->OldValue().AsInteger(), 20) << "the value at the second start";
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("xyz"));
    m_node->DataSet()->Cancel();
}

TEST_P(FieldExtTest, OldValuesFollowWhatCanBeEditedAtEachStart)
{
    OpenNode();
    static_cast<TPlainExt *>(Ext("s"))->Editor()->SetDefaultValue(Variant(QStringLiteral("dflt")));
    m_node->DataSet()->Edit();
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("abc"));
    EXPECT_EQ(Ext("n")->OldValue().AsInteger(), 10);
    EXPECT_EQ(Ext("sm")->OldValue().AsInteger(), 5);
    m_node->DataSet()->Cancel();

    m_node->DataSet()->Insert();
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("dflt"));
    EXPECT_TRUE(Ext("n")->OldValue().IsNull());
    m_node->DataSet()->Cancel();

    Ext("n")->Permission()->Edit()->Deny();
    Field("sm")->SetReadOnly(true);
    m_node->DataSet()->Edit();
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("abc"));
    EXPECT_TRUE(Ext("n")->OldValue().IsEmpty());
    EXPECT_TRUE(Ext("sm")->OldValue().IsEmpty());
    m_node->DataSet()->Cancel();

    Ext("n")->Permission()->Edit()->Grant();
    Field("sm")->SetReadOnly(false);
    m_node->DataSet()->Edit();
    EXPECT_EQ(Ext("n")->OldValue().AsInteger(), 10);
    EXPECT_EQ(Ext("sm")->OldValue().AsInteger(), 5);
    m_node->DataSet()->Cancel();

    // A data set that cannot be modified keeps no old values; one that can again does.
    auto *table = static_cast<TMyTable *>(m_node->DataSet());
    m_node->Close();
    table->SetReadOnly(true);
    OpenNode();
    RememberOldValues(m_node->FieldExts(), table);
    EXPECT_TRUE(Ext("s")->OldValue().IsEmpty());
    EXPECT_TRUE(Ext("n")->OldValue().IsEmpty());
    m_node->Close();
    table->SetReadOnly(false);
    OpenNode();
    RememberOldValues(m_node->FieldExts(), table);
    EXPECT_EQ(Ext("s")->OldValue().AsString(), QStringLiteral("abc"));
    EXPECT_EQ(Ext("n")->OldValue().AsInteger(), 10);

    // A task asked whether it generates a field's values may make the data set read-only:
    // the fields after it see that.
    TDecidingTask *decides = new TDecidingTask(m_bus.get());
    decides->Decide = [&] { table->SetReadOnly(true); };
    Ext("s")->SetTask(fteOnAutoInc, decides);
    RememberOldValues(m_node->FieldExts(), table);
    EXPECT_TRUE(Ext("n")->OldValue().IsEmpty());
    EXPECT_TRUE(Ext("sm")->OldValue().IsEmpty());
    Ext("s")->SetTask(fteOnAutoInc, nullptr);
    table->SetReadOnly(false);
}

// The node's key fields travel with the bus; per-record remarks are kept under the record's
// key and go with a deleted record.
TEST_P(FieldExtTest, AnchorKeysAndRemarks)
{
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    m_node->Anchor()->AddFieldsByName(
        {QStringLiteral("id"), QStringLiteral("nosuch"), QStringLiteral("id")});
    ASSERT_EQ(m_node->Anchor()->Count(), 1);
    EXPECT_EQ(m_node->GetKeyFieldNames(), QStringLiteral("id"));
    OpenNode();
    TFieldExt *s = Ext("s");
    EXPECT_TRUE(Ext("id")->IsKeyField());
    EXPECT_FALSE(s->IsKeyField());
    EXPECT_EQ(m_node->GetKeyValuesText(), QStringLiteral("1"));
    s->SetRemark(QStringLiteral("checked"));
    EXPECT_EQ(s->GetRemark(), QStringLiteral("checked"));
    EXPECT_EQ(s->Remarks()->Values(QStringLiteral("1")), QStringLiteral("checked"));

    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Anchor()->Count(), 1);
    EXPECT_EQ(node->Anchor()->FieldAt(0), node->DataSet()->FindField(QStringLiteral("id")));

    // A field the other node lacks is dropped from an assigned anchor.
    TDataNode *other = AddTable(m_bus.get(), QStringLiteral("Parts"), QStringLiteral("parts"));
    other->Open();
    ASSERT_TRUE(other->IsOpen());
    TFieldCollection keys(m_node);
    keys.AddFieldsByName({QStringLiteral("id"), QStringLiteral("s")});
    other->SetAnchor(&keys);
    ASSERT_EQ(other->Anchor()->Count(), 1);
    EXPECT_EQ(other->Anchor()->FieldAt(0), other->DataSet()->FindField(QStringLiteral("id")));
    other->Close();
    EXPECT_EQ(other->Anchor()->FieldAt(0), nullptr) << "a freed field is forgotten";
    EXPECT_TRUE(other->GetKeyFields().isEmpty());

    m_node->DataSet()->Delete();
    EXPECT_TRUE(s->Remarks()->Values(QStringLiteral("1")).isEmpty());
}

// A work book page shows exactly its fields, as far as their View right allows, in page order.
TEST_P(FieldExtTest, WorkBookPagesShowTheirFields)
{
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    TFieldGroups *book = m_node->WorkBook();
    TFieldCluster *first = book->AddCluster(QString());
    first->Fields()->AddFieldsByName(
        {QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("f")});
    TFieldCluster *second = book->AddCluster(QStringLiteral("Dates"));
    second->Fields()->AddFieldsByName({QStringLiteral("d"), QStringLiteral("dt")});
    EXPECT_EQ(first->DisplayName(), QStringLiteral("Untitled 1"));
    EXPECT_EQ(second->DisplayName(), QStringLiteral("Dates"));
    Ext("f")->Permission()->View()->Deny();
    OpenNode();
    book->SetPage(0);
    EXPECT_EQ(book->Page(), 0);
    QStringList visible;
    for (TField *field : m_node->DataSet()->Fields())
        if (field->Visible()) visible << field->FieldName();
    EXPECT_EQ(visible, QStringList({QStringLiteral("n"), QStringLiteral("s")}));
    EXPECT_EQ(Field("n")->Index(), 0);
    EXPECT_EQ(Field("s")->Index(), 1);
    book->SetPage(2);
    EXPECT_EQ(book->Page(), -1) << "a page equal to the page count";
    EXPECT_TRUE(Field("n")->Visible());
    EXPECT_FALSE(Field("d")->Visible());
    book->ShowAllGroupFields();
    EXPECT_TRUE(Field("d")->Visible());
    EXPECT_FALSE(Field("f")->Visible()) << "no View right";

    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->WorkBook()->Count(), 2);
    EXPECT_EQ(node->WorkBook()->Clusters(1)->Name(), QStringLiteral("Dates"));
    EXPECT_EQ(node->WorkBook()->PageFields(1)->GetFieldNames(), QStringLiteral("d;dt"));
}

// Auxiliary fields show only while the node shows them.
TEST_P(FieldExtTest, AuxFieldsFollowTheNode)
{
    OpenNode();
    Ext("b")->SetAux(true);
    m_node->SetShowAuxFields(false);
    EXPECT_FALSE(Field("b")->Visible());
    EXPECT_TRUE(Field("s")->Visible());
    m_node->SetShowAuxFields(true);
    EXPECT_TRUE(Field("b")->Visible());
}

// A node field names another node of the bus, by name in the bus file.
TEST_P(FieldExtTest, DataNodeFieldNamesAnotherNode)
{
    TDataNode *other = AddTable(m_bus.get(), QStringLiteral("Parts"), QStringLiteral("parts"));
    ASSERT_NO_FATAL_FAILURE(MakePersistent());
    auto *link = new TDataNodeField(m_node);
    link->SetName(QStringLiteral("KindsPartsLink"));
    link->SetFieldName(QStringLiteral("PartsLink"));
    link->SetDataSet(m_node->DataSet());
    link->SetDataNode(other);
    EXPECT_EQ(link->DataNode(), other);
    EXPECT_TRUE(link->ReadOnly());
    EXPECT_TRUE(link->Calculated());
    m_node->CreateMissingFieldExts();
    EXPECT_EQ(m_node->FindFieldExt(link)->ClassName(), QStringLiteral("TNodeFieldProxy"));
    OpenNode();
    EXPECT_EQ(link->AsString(), QStringLiteral("Table"));

    std::unique_ptr<TDatabus> copy = Reloaded();
    auto *node = dynamic_cast<TDataNode *>(copy->FindNodeByName(QStringLiteral("Kinds")));
    ASSERT_NE(node, nullptr);
    auto *read =
        dynamic_cast<TDataNodeField *>(node->DataSet()->FindField(QStringLiteral("PartsLink")));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->DataNode(), copy->FindNodeByName(QStringLiteral("Parts")));
    EXPECT_EQ(node->FindFieldExt(read)->ClassName(), QStringLiteral("TNodeFieldProxy"));
}

// The characters a field accepts while it is typed into.
TEST(InputFilter, AcceptsByItsCharacters)
{
    const struct {
        const char *chars;
        bool stopList;
        char typed;
        bool accepted;
    } cases[] = {
        {"0123456789", false, '7', true}, {"0123456789", false, 'a', false},
        {"0123456789", true, '7', false}, {"0123456789", true, 'a', true},
        {"", false, 'a', true},           {"", true, '7', true},
    };
    for (const auto &c : cases) {
        TInputFilter filter;
        filter.SetChars(QLatin1String(c.chars));
        filter.SetStopList(c.stopList);
        EXPECT_EQ(filter.Accepts(QLatin1Char(c.typed)), c.accepted)
            << c.chars << " stop " << c.stopList << " " << c.typed;
    }
}

// A pick list is a list of pairs exactly when it has lines and every line has the separator.
TEST_P(FieldExtTest, PickListPairsTable)
{
    OpenNode();
    auto *s = static_cast<TStrExt *>(Ext("s"));
    const struct {
        QStringList lines;
        bool pairs;
    } cases[] = {
        {{QStringLiteral("1=One"), QStringLiteral("2=Two")}, true},
        {{QStringLiteral("1=One"), QStringLiteral("2=Two"), QStringLiteral("Three")}, false},
        {{QStringLiteral("Three")}, false},
        {{}, false},
        {{QStringLiteral("=empty name")}, true},
    };
    for (const auto &c : cases) {
        s->Editor()->Strings()->Clear();
        for (const QString &line : c.lines) s->Editor()->Strings()->Add(line);
        EXPECT_EQ(s->PickListMapping(), c.pairs) << qPrintable(c.lines.join(QLatin1Char('|')));
    }
}

// Copying an editor onto a field of another bus leaves that field's look-up alone; within one
// bus the look-up is copied. Choosing another look-up node clears the look-up field, except
// while the bus is read.
TEST_P(FieldExtTest, EditorCopiesItsLookupOnlyWithinItsBus)
{
    OpenNode();
    TDataNode *lookup = AddTable(m_bus.get(), QStringLiteral("Lookup"), QStringLiteral("kinds"));
    auto *source = static_cast<TStrExt *>(Ext("s"));
    source->Editor()->SetLookupNode(lookup);
    source->Editor()->SetLookupField(QStringLiteral("s"));
    source->Editor()->SetPrefix(QStringLiteral("P-"));
    source->Editor()->Filter()->SetChars(QStringLiteral("abc"));

    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    TDataNode *far = AddTable(other.get(), QStringLiteral("Far"), QStringLiteral("kinds"));
    TDataNode *farLookup =
        AddTable(other.get(), QStringLiteral("FarLookup"), QStringLiteral("kinds"));
    far->Open();
    ASSERT_TRUE(far->IsOpen());
    auto *target = static_cast<TStrExt *>(far->FindFieldExtByName(QStringLiteral("s")));
    target->Editor()->SetLookupNode(farLookup);
    target->Editor()->SetLookupField(QStringLiteral("n"));
    target->Editor()->Assign(source->Editor());
    EXPECT_EQ(target->Editor()->Prefix(), QStringLiteral("P-"));
    EXPECT_EQ(target->Editor()->LookupNode(), farLookup);
    EXPECT_EQ(target->Editor()->LookupField(), QStringLiteral("n"));
    EXPECT_TRUE(target->Editor()->Filter()->Chars().isEmpty()) << "the filter is not copied";

    auto *near = static_cast<TStrExt *>(Ext("big"));
    near->Editor()->Assign(source->Editor());
    EXPECT_EQ(near->Editor()->LookupNode(), lookup);
    EXPECT_EQ(near->Editor()->LookupField(), QStringLiteral("s"));

    near->Editor()->SetLookupNode(m_node);
    EXPECT_TRUE(near->Editor()->LookupField().isEmpty()) << "a new look-up node clears it";
    far->Close();
}

// Replaying an undone value changes the field without remembering the change again.
TEST_P(FieldExtTest, ReplayingRemembersNothing)
{
    OpenNode();
    TFieldExt *n = Ext("n");
    m_node->DataSet()->Edit();
    Field("n")->SetText(QStringLiteral("20"));
    Field("n")->SetText(QStringLiteral("30"));
    ASSERT_EQ(n->GetUndo()->UndoCount(), 2);
    n->Undo(false);
    EXPECT_EQ(Field("n")->AsInteger(), 20);
    EXPECT_EQ(n->GetUndo()->UndoCount(), 1) << "the replayed change is not pushed";
    EXPECT_EQ(n->GetUndo()->RedoCount(), 0) << "nothing kept for redo";
    EXPECT_FALSE(n->GetUndo()->Replaying());
    m_node->DataSet()->Cancel();
}

// A value the engine reports as a BLOB changed under it (engine error 13058) cannot be
// remembered: the undo store leaves it out and goes on; any other failure to read passes on.
TEST_P(FieldExtTest, UndoDropsAValueTheEngineReportsAsAChangedBlob)
{
    OpenNode();
    TFieldExt *n = Ext("n");
    TField *target = Field("n");
    int failWith = 0;
    struct CheckScope {
        TFieldReadCheck previous;
        ~CheckScope() { SetFieldReadCheck(std::move(previous)); }
    } scope{SetFieldReadCheck([&](const TField *field) {
        if (field == target && failWith != 0)
            throw EDBEngineError(failWith, QStringLiteral("the value cannot be read"));
    })};
    m_node->DataSet()->Edit();
    TFieldUndo *undo = n->GetUndo();
    undo->PushCurrent();
    ASSERT_EQ(undo->UndoCount(), 1);
    failWith = 13058;
    EXPECT_NO_THROW(undo->PushCurrent());
    EXPECT_NO_THROW(undo->PushCurrentToRedo());
    EXPECT_EQ(undo->UndoCount(), 1) << "the unreadable value is not remembered";
    EXPECT_EQ(undo->RedoCount(), 0);
    failWith = 10259;
    EXPECT_THROW(undo->PushCurrent(), EDBEngineError);
    EXPECT_EQ(undo->UndoCount(), 1);
    failWith = 0;
    Field("n")->SetAsInteger(11);
    ASSERT_TRUE(n->CanUndo());
    n->Undo(false);
    EXPECT_EQ(Field("n")->AsInteger(), 10) << "what was remembered still comes back";
    m_node->DataSet()->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Drivers, FieldExtTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace

#include "field_ext_test.moc"
