// The property inspector on the build's demo bus: which page each kind of object gets, the
// facts of fields, nodes and buses, the program's lists and the masking of secrets.
#include "lumivane/designer/prop_inspector.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QTimer>

namespace {

/// What the inspector showed: the caption, the info component's class and its rows as text.
struct TShown {
    QString Caption;
    QString ClassName;
    // Keyed by property name, so the rows come back in alphabetical order and not in the order the
    // page lists them. A row that is not there reads as an empty string, which toInt() turns into
    // 0.
    QMap<QString, QString> Rows;
};

// Works by swapping the inspector's page hook for a recorder. The tests then go through the real
// choice of page and read the result as text, with no page window to find and close.
class PropInspectorTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        BuiltDemoFixture::SetUp();
        // The hook is a static slot handed out by reference, so the former value has to be kept
        // for TearDown. The lambda put in its place captures this and must not stay there after
        // the fixture object is gone.
        saved = TPropInspector::ShowPageHook();
        TPropInspector::ShowPageHook() = [this](const QString &caption, TObject *info) {
            TShown page;
            page.Caption = caption;
            // The info object is only used inside the call: its class name and values are copied
            // to text at once, so a recorded page does not depend on how long the component lives.
            auto *component = dynamic_cast<TComponent *>(info);
            page.ClassName = component->ClassType()->ClassName;
            for (const TPropInfo *prop : component->ClassType()->Properties())
                page.Rows.insert(prop->Name, GetPropValueText(info, prop->Name));
            shown << page;
        };
    }
    void TearDown() override
    {
        // The hook goes back first, while this fixture still exists. The field factory is freed as
        // well because the custom field test registers a wizard that refers to its own local
        // variables, which no later test may reach.
        TPropInspector::ShowPageHook() = saved;
        FreePropInspector();
        FreeFieldFactory();
        BuiltDemoFixture::TearDown();
    }

    // Usable only for objects that lead to exactly one info page; the list is cleared first, so
    // each call is counted by itself. When no page came, value(0) gives an empty TShown, and the
    // caller's comparisons fail instead of reading past the end of the list.
    TShown Show(TObject *object)
    {
        shown.clear();
        GetPropInspector()->ShowInfo(object);
        EXPECT_EQ(shown.size(), 1);
        return shown.value(0);
    }

    std::function<void(const QString &, TObject *)> saved;
    QList<TShown> shown;
};

TEST_F(PropInspectorTest, EachKindOfObjectGetsItsPage)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TField *name = customers->DataSet()->Fields().Fields(1);
    TField *number = nullptr;
    // There is no break, so the last numeric field wins. Which one it is does not matter for the
    // page's class, but there has to be one.
    for (int i = 0; i < customers->DataSet()->FieldCount(); ++i)
        if (IsNumericFieldType(customers->DataSet()->Fields().Fields(i)->DataType()))
            number = customers->DataSet()->Fields().Fields(i);
    ASSERT_TRUE(number);
    // Relies on Customers sitting inside a folder in the demo bus, which gives the test a folder
    // without searching for one.
    auto *folder = dynamic_cast<TFolder *>(customers->MasterNode());
    ASSERT_TRUE(folder);

    // The expected captions are taken here, before a page is shown. The text field goes in as its
    // extension and the numeric one as the bare TField, so both ways of naming a field are
    // covered; the null object stands for the program itself.
    const struct {
        TObject *object;
        QString className, caption;
    } cases[] = {
        {customers, "TDataSetProps", customers->DisplayLabel()},
        {folder, "TFolderProps", folder->DisplayLabel()},
        {bus.get(), "TDataBusProps", bus->GetTitle()},
        {customers->FindFieldExt(name), "TStrFieldProps", name->DisplayLabel()},
        {number, "TNumFieldProps", number->DisplayLabel()},
        {nullptr, "TAppProps", ProgramName()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className.toStdString());
        const TShown page = Show(c.object);
        EXPECT_EQ(page.ClassName, c.className);
        EXPECT_EQ(page.Caption, c.caption);
    }
    // The pages of the loop are gone by now, so the node is shown again to compare its rows.
    // FolderSysName is checked against the node's own component name, not against that of the
    // folder around it.
    const TShown node = Show(customers);
    EXPECT_EQ(node.Rows.value("TableName"), customers->GetTableName());
    EXPECT_EQ(node.Rows.value("FieldCount").toInt(), customers->DataSet()->FieldCount());
    EXPECT_EQ(node.Rows.value("FolderSysName"), customers->Name());
    EXPECT_EQ(Show(folder).Rows.value("Level").toInt(), folder->Level());
}

TEST_F(PropInspectorTest, ACustomFieldOpensItsFactoryWizard)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TField *field = customers->AddComputedField(TNumCalcField::StaticClassInfo(), 20);
    ASSERT_TRUE(field);
    ASSERT_TRUE(IsCustomField(field));
    QString edited;
    // The wizard is registered for the exact class the field was made with. It notes the field's
    // name and returns true without opening a window, so the test does not block.
    GetFieldFactory()->Register(TNumCalcField::StaticClassInfo(), [&](void *, TFieldData &data) {
        edited = data.Field->FieldName();
        return true;
    });
    // ShowInfo is called directly because Show() expects one page, and here none may come. The
    // list is cleared by hand for the same reason.
    shown.clear();
    GetPropInspector()->ShowInfo(customers->FindFieldExt(field));
    EXPECT_EQ(edited, field->FieldName());
    EXPECT_TRUE(shown.isEmpty()) << "no info page for a field of its own kind";
}

TEST_F(PropInspectorTest, AFieldWithoutExtensionShowsAQuestionMarkAndItsOwnAutoValue)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // The props object is filled by hand instead of through the inspector, since only this way can
    // a field be paired with a missing extension.
    TFieldProps props;
    props.Field = customers->DataSet()->Fields().Fields(0);
    props.Ext = nullptr;
    EXPECT_EQ(props.DataType(), QStringLiteral("?"));
    EXPECT_EQ(props.AutoGenVal(), props.Field->AutoGenerateValue());
    // The same object now gets its extension, and DataType follows at once. The last check is
    // needed because a description that was itself a question mark would satisfy the equality and
    // prove nothing.
    props.Ext = customers->FindFieldExt(props.Field);
    ASSERT_TRUE(props.Ext);
    EXPECT_EQ(props.DataType(), props.Ext->GetTypeDescription());
    EXPECT_NE(props.DataType(), QStringLiteral("?"));
}

TEST_F(PropInspectorTest, RecordCountIsTheEnginesCountAndMinusOneWhileCtrlIsDown)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TDataSetProps props;
    props.Node = customers;
    // Kept to compare with the count after Ctrl is released: the -1 is an answer for that moment
    // and must not stick.
    const int rows = props.RecordCount();
    EXPECT_GT(rows, 0);
    // The tracker has to be in place before the key press, as it can only learn of keys whose
    // events it sees.
    InstallKeyStateTracker();
    // A plain QObject without window or focus is enough as the receiver. What matters is that the
    // events pass through the application, not who gets them.
    QObject receiver;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &press);
    EXPECT_EQ(props.RecordCount(), -1);
    // The release also cleans up: without it Ctrl would still count as held. The check before it
    // is an EXPECT, so a failure there does not skip this step.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &release);
    EXPECT_EQ(props.RecordCount(), rows);
}

// The lower bound for RecordSize is worked out from the text columns: 40 + 30 + 24 + 2 + 20 + 60
// is 176, and one end character for each of the six makes 182. Other columns can only add to that,
// hence at least and not equal.
TEST_F(PropInspectorTest, ANodesPageNamesItsServerDriverAndRecordLayout)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    const TShown page = Show(customers);
    ASSERT_EQ(page.ClassName, QStringLiteral("TDataSetProps"));
    // A database named by its file is its own server; SQLite tables have no language driver.
    EXPECT_EQ(page.Rows.value(QStringLiteral("ServerName")), customers->GetDatabaseName());
    EXPECT_FALSE(page.Rows.value(QStringLiteral("ServerName")).isEmpty());
    EXPECT_EQ(page.Rows.value(QStringLiteral("LangDriver")), QStringLiteral("system"));
    // Without a language driver the table has the engine's default code page.
    EXPECT_EQ(page.Rows.value(QStringLiteral("CodePage")), QStringLiteral("437"));
    // The text columns alone take 40 + 30 + 24 + 2 + 20 + 60 characters, each with its end.
    EXPECT_GE(page.Rows.value(QStringLiteral("RecordSize")).toInt(), 182);
    // Looks at the keys themselves, because value() cannot tell a row that is missing from one
    // that is empty.
    const QStringList order = page.Rows.keys();
    for (const char *row : {"ServerName", "LangDriver", "RecordSize", "CodePage"})
        EXPECT_TRUE(order.contains(QLatin1String(row))) << row;

    // Without a node the properties must still answer: the size falls to 0 and the driver to the
    // same word a node without a driver shows.
    TDataSetProps empty;
    EXPECT_EQ(empty.RecordSize(), 0);
    EXPECT_EQ(empty.LangDriver(), QStringLiteral("system"));

    // A text field's page has the transliteration switch, off for a field that cannot convert.
    TField *company = customers->DataSet()->FieldByName(QStringLiteral("Company"));
    const TShown field = Show(company);
    EXPECT_EQ(field.ClassName, QStringLiteral("TStrFieldProps"));
    EXPECT_EQ(field.Rows.value(QStringLiteral("TransLiterate")), QStringLiteral("False"));
}

namespace {
// Counts its paintings.
class TPaintCounter : public QWidget {
public:
    // Set back to zero by the test's settle lambda, so it holds the paintings since the last look
    // and not a total.
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
};
} // namespace

TEST_F(PropInspectorTest, ANodeAdaptersCaptionIgnoresTheSameOrAnEmptyTextAndChangesRepaint)
{
    TProtoNode *best = nullptr;
    for (TProtoNode *node : bus->Nodes())
        if (node->Name() == QLatin1String("BestCustomers")) best = node;
    ASSERT_TRUE(best);
    const QString label = best->DisplayLabel();
    // The caption has to differ from the component name, or a fall back to that name after an
    // empty text would go unnoticed.
    ASSERT_NE(label, best->Name());
    TPaintCounter form;
    form.resize(50, 50);
    form.show();
    QCoreApplication::processEvents();
    TNodeAdapter adapter;
    adapter.Node = best;
    adapter.Form = &form;
    // Repaint requests are queued and may be merged, so they only show up once events are
    // processed. The lambda delivers them, returns the count and resets it; callers may therefore
    // test for 0 or more than 0, but not for an exact number.
    const auto settle = [&] {
        QCoreApplication::processEvents();
        const int paints = form.Paints;
        form.Paints = 0;
        return paints;
    };
    // Throws away the paintings caused by showing the form, so the next count belongs to the
    // adapter alone.
    settle();
    // An empty text would give the node its component name back; the same text is no change.
    adapter.SetCaption(QString());
    adapter.SetCaption(label);
    EXPECT_EQ(best->DisplayLabel(), label);
    EXPECT_EQ(settle(), 0);
    adapter.SetCaption(QStringLiteral("Top customers"));
    EXPECT_EQ(best->DisplayLabel(), QStringLiteral("Top customers"));
    EXPECT_GT(settle(), 0);
    // The style's settings behind the rows; the fetch changes without a repaint of the form.
    adapter.SetPaintAllRow(true);
    adapter.SetBackgroundColor(TColor(0x00FFEECC));
    EXPECT_TRUE(best->Style()->Tree()->AllRow());
    EXPECT_EQ(best->Style()->Tree()->RowColor(), TColor(0x00FFEECC));
    EXPECT_GT(settle(), 0);
    // Both setters reach the style, yet neither may repaint the form. The settle above has already
    // used up the paintings of the row settings, so a count of 0 here speaks for these two calls.
    adapter.SetTreeFetch(fchRecord);
    adapter.SetHeadBarShow(true);
    EXPECT_EQ(best->Style()->Tree()->Fetch(), fchRecord);
    EXPECT_TRUE(best->Style()->HeadBar()->Enabled());
    EXPECT_EQ(settle(), 0);
}

TEST_F(PropInspectorTest, ABusWhoseFileIsMissingHasNoAccessTimeAndSizeMinusOne)
{
    QTemporaryDir dir;
    const QString copy = MakeDemoCopy(dir.path());
    ASSERT_FALSE(copy.isEmpty());
    // Declared before the bus and therefore destroyed after it, so it is in place for the whole
    // life of the bus loaded from that folder.
    TTrustStoreDouble trustCopy{{dir.path()}};
    std::unique_ptr<TDatabus> other(TDatabus::CreateFromFile(nullptr, true, copy));
    ASSERT_TRUE(other);
    TDataBusProps props;
    props.Bus = other.get();
    EXPECT_EQ(props.FileSize(), QFileInfo(copy).size());
    EXPECT_FALSE(props.Accessed().isEmpty());
    // Only the file goes; the bus stays loaded. Size and access time are asked from the disk on
    // each call and change at once, while the object count and the GUID below come from the bus in
    // memory.
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_EQ(props.FileSize(), -1);
    EXPECT_TRUE(props.Accessed().isEmpty());
    EXPECT_GT(props.ObjectCount(), 10);
    EXPECT_EQ(props.GUID(), other->GetGUID());
}

TEST_F(PropInspectorTest, TheProgramsListsNameFormsDatabasesAndModules)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TPropDialog *form = CreatePropertyDialog(QString(), customers, nullptr);
    form->SetCaption(QString());
    TAppProps props;
    QStringList forms;
    for (int i = 0; i < props.ListForms()->Count(); ++i) forms << props.ListForms()->Strings(i);
    // An empty caption is replaced by the dictionary's word for untitled, in quotes, followed by
    // the form's class name without its leading T.
    const QString untitled =
        QStringLiteral("\"") + GetDictionary()->UntitledText() + QStringLiteral("\" - PropDialog");
    EXPECT_TRUE(forms.filter(untitled).size() == 1) << forms.join('\n').toStdString();
    EXPECT_TRUE(forms.filter(QStringLiteral("(cache)")).isEmpty())
        << "a hidden property dialog is no cached form";
    // The dialog has no owner here and is deleted by the test. The checks before it are EXPECTs,
    // so this line is reached even when one fails.
    delete form;

    const QStringList dbs = props.DatabaseLines();
    EXPECT_FALSE(dbs.filter(QRegularExpression(QStringLiteral("^\\d+ "))).isEmpty())
        << "numbered lines: " << dbs.join('\n').toStdString();
    EXPECT_FALSE(dbs.filter(bus->URL()->FullPath()).isEmpty()) << "the open bus is listed";

    const QString files = props.ListFiles()->Text();
    EXPECT_TRUE(files.startsWith(QStringLiteral("1 "))) << files.left(200).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("libQt6Core.so"))) << "the modules of the process";
    // The part [^(]* skips the rest of the file name up to the first bracket, so the 6. must stand
    // at the start of the bracketed version and not in the file name.
    EXPECT_TRUE(files.contains(QRegularExpression(QStringLiteral("libQt6Core\\.so[^(]*\\(6\\."))))
        << "with the version of the library's file";
    EXPECT_FALSE(props.PathSO().isEmpty()) << "the engine's client library is loaded";
    EXPECT_TRUE(props.OsVer().startsWith(QStringLiteral("Linux ")));
    EXPECT_EQ(props.OsVer(), TAppProps().OsVer());
    EXPECT_EQ(props.OsCompat(), QSysInfo::prettyProductName());

    TStringList engine;
    AppendEngineInfo(engine);
    // Guards the three fixed lines read by index below. The lines from index 3 on belong to the
    // databases.
    ASSERT_GE(engine.Count(), 3);
    EXPECT_EQ(engine.Strings(0), QStringLiteral("[Lib]"));
    EXPECT_EQ(engine.Strings(1), QStringLiteral("DbLib=") + props.PathSO());
    EXPECT_EQ(engine.Strings(2), QStringLiteral("[DB]"));
    for (int i = 3; i < engine.Count(); ++i)
        EXPECT_FALSE(engine.Strings(i).contains(QRegularExpression(QStringLiteral("^\\d+ "))))
            << "no counters in the hand-over lines";
}

TEST_F(PropInspectorTest, SecretsAreMasked)
{
    // A lone switch masks the argument after it, in either case and with - or /, while the = form
    // keeps the switch and masks the rest. The mask has five stars whatever the length: x and the
    // long login text look alike. The -pwd line shows that the switch must match as a whole, not
    // by its beginning.
    const struct {
        QStringList args;
        QString shown;
    } lines[] = {
        {{"lumivane", "-pw", "db,sysdba,masterkey", "demo.zqx"}, "lumivane -pw ***** demo.zqx"},
        {{"lumivane", "/PW", "x"}, "lumivane /PW *****"},
        {{"lumivane", "-pw=secret"}, "lumivane -pw=*****"},
        {{"lumivane", "-pwd", "shown"}, "lumivane -pwd shown"},
        {{"lumivane", "demo.zqx"}, "lumivane demo.zqx"},
    };
    for (const auto &line : lines) EXPECT_EQ(MaskCommandLine(line.args), line.shown);

    for (const char *name :
         {"DB_PASSWORD", "PGPASS", "MY_PWD", "API_SECRET", "GH_TOKEN", "SSH_KEY"})
        EXPECT_TRUE(IsSecretName(QString::fromLatin1(name))) << name;
    for (const char *name : {"HOME", "PATH", "LANG"})
        EXPECT_FALSE(IsSecretName(QString::fromLatin1(name))) << name;
    // Set in the running process, so the list has to read the live environment. The variable is
    // removed as soon as the text is taken, before any check.
    qputenv("LV_TEST_TOKEN", "hush-hush");
    const QString env = TAppProps().Environment()->Text();
    qunsetenv("LV_TEST_TOKEN");
    EXPECT_TRUE(env.contains(QStringLiteral("LV_TEST_TOKEN=*****")));
    EXPECT_FALSE(env.contains(QStringLiteral("hush-hush")));
}

} // namespace
