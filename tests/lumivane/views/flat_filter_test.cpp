// The filter builder on a bus over a real database: the conditions it builds filter the same rows
// as the SQL they stand for, its state goes through files and the clipboard to another builder,
// refused state lines change nothing, what is not a list of conditions is refused, and the
// labels it edits keep the typed text on Enter.

#include "tests/lumivane/model/model_engine.h"
#include "tests/screenshots.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/flat_filter.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Both events go through sendEvent, so the widget has handled them by the time the call returns,
// whichever widget has the focus. `text` is what a printable key carries: the space bar test
// passes " " along with Qt::Key_Space.
void Press(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
           const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

// Handling one event can queue another, so the queue is run several times. It does not wait for a
// timer that is due later.
void Settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

} // namespace

// Each test runs on its own database, with two nodes open on the same table and a builder on the
// first. The members are public because the Build lambdas of RowCase call Add through a
// FlatFilterTest reference, which a derived test class could not do with protected members.
class FlatFilterTest : public ::testing::TestWithParam<DriverCase> {
public:
    // The order matters: the alias and the filled table must exist before AddNode opens a data set
    // on them, and the node must be open before the builder takes its data source.
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        // The flag is global, so its former value is kept for TearDown to put back.
        m_wasInteractive = IsInteractive;
        IsInteractive = true;
        prompts = TPrompterDouble::Install();
        InstallGuiExceptionReport();
        m_db = std::make_unique<TempDatabase>(GetParam());
        m_db->AddAlias(QStringLiteral("FLTDB"));
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE people (ID INTEGER NOT NULL PRIMARY KEY, "
                                     "NAME VARCHAR(40), CITY VARCHAR(40), \"Last Name\" "
                                     "VARCHAR(40), QTY INTEGER)"));
        // The gaps are deliberate: Dan's CITY is NULL and Eve's is empty, Cid has no QTY, Fay has
        // no last name, and O'Brien carries a quote. A null test on CITY therefore has two rows to
        // find, one of each sort, and a null test on QTY has one.
        const QList<QVariantList> rows = {{1, "Ann", "Paris", "Smith", 10},
                                          {2, "Bob", "Rome", "O'Brien", 20},
                                          {3, "Cid", "Paris", "Jones", QVariant()},
                                          {4, "Dan", QVariant(), "Moore", 40},
                                          {5, "Eve", "", "Adams", 50},
                                          {6, "Fay", "Oslo", QVariant(), 60}};
        for (const QVariantList &row : rows)
            conn->ExecSql(QStringLiteral("INSERT INTO people VALUES (?, ?, ?, ?, ?)"), row);
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        node = AddNode(QStringLiteral("People"));
        other = AddNode(QStringLiteral("People2"));
        filter = MakeBuilder(node);
    }

    // The builders go first because they show nodes of the bus, then the bus. The database is not
    // reset here, so it outlives ShutdownEngine and goes with the fixture itself.
    void TearDown() override
    {
        filter.reset();
        second.reset();
        m_bus.reset();
        GuiExceptionHandler = nullptr;
        TPrompterDouble::Uninstall();
        IsInteractive = m_wasInteractive;
        ShutdownEngine();
    }

    // The node is created on the bus and the caller gets a plain pointer that it must not delete.
    // Database and table names are set before Open, which needs them to find the table.
    TDataNode *AddNode(const QString &name)
    {
        auto *n = new TDataNode(m_bus.get());
        n->SetName(name);
        n->NewGUID();
        n->SetMasterNode(m_bus->RootFolder());
        n->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        // The cast holds only because the line above asks for the class TMyTable by name.
        auto *t = static_cast<TMyTable *>(n->DataSet());
        t->SetDatabaseName(QStringLiteral("FLTDB"));
        t->SetTableName(QStringLiteral("people"));
        n->Open();
        return n;
    }

    // The builder is shown and its pending events are run before it is returned, so that tests can
    // send it keys and read its items at once. The caller owns it.
    std::unique_ptr<TFlatFilter> MakeBuilder(TDataNode *n)
    {
        auto builder = std::make_unique<TFlatFilter>();
        builder->resize(320, 360);
        builder->SetDataSource(n->DataSource());
        builder->show();
        Settle();
        return builder;
    }

    /// A condition on the field of the builder: kind, value and its joiner to the one before.
    QTreeWidgetItem *Add(TFlatFilter &b, const char *field, int kind, const QString &value = {},
                         TFilterJoiner joiner = fjAnd)
    {
        QTreeWidgetItem *item = b.FindFieldItem(QString::fromLatin1(field));
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves with null.
        EXPECT_NE(item, nullptr) << field;
        if (!item) return nullptr;
        QTreeWidgetItem *condition = b.AddCondition(item);
        b.SetConditionKind(condition, kind);
        // A null test compares with nothing, so for those kinds the value argument is ignored and
        // this step is skipped.
        if (!IsNullCompare(kind)) {
            b.SetConditionValue(condition, value);
            b.ApplyFilter();
        }
        // A joiner links a condition to the one before it under the same field, so the first has
        // none and its `joiner` argument is dropped. With Paris added first and Rome second, Rome
        // has index 1 and takes the fjOr.
        if (item->indexOfChild(condition) > 0) b.SetJoiner(condition, joiner);
        return condition;
    }

    // Walks the node's data set from the first record to the end, so it counts the rows the filter
    // lets through. The cursor is left at the end.
    int ShownRows()
    {
        TDataSet *ds = node->DataSet();
        int n = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) ++n;
        return n;
    }

    // Counts on a connection of its own, so the node's filter has no part in the result. The
    // condition is appended as it stands and must be valid SQL for both drivers. Without a result
    // row it gives -1, which no count from ShownRows can equal.
    int SqlCount(const QString &where)
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT COUNT(*) FROM people WHERE ") + where);
        st->Execute();
        const int n = st->Fetch() ? st->Value(0).toInt() : -1;
        st->Close();
        return n;
    }

    bool m_wasInteractive = false;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TDatabus> m_bus;
    // Both nodes are plain pointers that must not be used once TearDown has reset the bus.
    TDataNode *node = nullptr;
    TDataNode *other = nullptr;
    std::unique_ptr<TFlatFilter> filter;
    // Empty until a test needs a builder on `other`; TearDown resets it in either case.
    std::unique_ptr<TFlatFilter> second;
};

TEST_P(FlatFilterTest, ListsTheFieldsOfTheNodeSwitchedOff)
{
    QStringList captions;
    for (QTreeWidgetItem *item : filter->FieldItems()) {
        captions << item->text(0);
        EXPECT_FALSE(filter->IsItemOn(item));
    }
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("CITY"),
                           QStringLiteral("Last Name"), QStringLiteral("QTY")}));
    // The first field has nothing before it to be joined to, so its state is the one without a
    // joiner. The second field already shows AND although it is off.
    EXPECT_EQ(TBaseTree::StateIndex(filter->FieldItems()[0]), logPhonyOff);
    EXPECT_EQ(TBaseTree::StateIndex(filter->FieldItems()[1]), logAndOff);
    EXPECT_FALSE(filter->HasConditions());
}

// Build adds the conditions to an emptied builder, and Sql is the same filter written by hand as a
// WHERE text. Label names the case in a failure.
struct RowCase {
    const char *Label;
    std::function<void(FlatFilterTest &, TFlatFilter &)> Build;
    const char *Sql;
};

TEST_P(FlatFilterTest, TheRowsShownAreTheRowsTheSqlCounts)
{
    using T = FlatFilterTest;
    // With the six rows of SetUp the cases give, in order, 3, 2, 4, 1, 1, 3 and 2 rows.
    const QList<RowCase> cases = {
        {"CITY = Paris OR Rome",
         [](T &t, TFlatFilter &b) {
             t.Add(b, "CITY", cmpE, QStringLiteral("Paris"));
             t.Add(b, "CITY", cmpE, QStringLiteral("Rome"), fjOr);
         },
         "CITY = 'Paris' OR CITY = 'Rome'"},
        {"a string null test takes empty strings too",
         [](T &t, TFlatFilter &b) { t.Add(b, "CITY", cmpZ); }, "CITY IS NULL OR CITY = ''"},
        {"a string not-null test leaves empty strings out",
         [](T &t, TFlatFilter &b) { t.Add(b, "CITY", cmpNZ); }, "CITY IS NOT NULL AND CITY <> ''"},
        {"a number null test", [](T &t, TFlatFilter &b) { t.Add(b, "QTY", cmpZ); }, "QTY IS NULL"},
        {"O'Brien in a field whose name has a blank",
         [](T &t, TFlatFilter &b) { t.Add(b, "Last Name", cmpE, QStringLiteral("O'Brien")); },
         "\"Last Name\" = 'O''Brien'"},
        {"two fields joined by AND",
         [](T &t, TFlatFilter &b) {
             // QTY >= 20 keeps Bob, Dan, Eve and Fay, and the second condition takes Eve away,
             // which leaves 3. Cid's missing QTY fails the comparison.
             t.Add(b, "QTY", cmpGE, QStringLiteral("20"));
             t.Add(b, "NAME", cmpNE, QStringLiteral("Eve"));
         },
         "QTY >= 20 AND NAME <> 'Eve'"},
        {"two fields joined by OR",
         [](T &t, TFlatFilter &b) {
             // Ann comes in by name and Fay by her QTY of 60, so joining with AND would give no
             // row at all.
             t.Add(b, "NAME", cmpL, QStringLiteral("B"));
             t.Add(b, "QTY", cmpG, QStringLiteral("50"));
             // The joiner between two fields belongs to the later field's item, not to its
             // condition. NAME stands before QTY in the table, so it is set on QTY.
             b.SetJoiner(b.FindFieldItem(QStringLiteral("QTY")), fjOr);
         },
         "NAME < 'B' OR QTY > 50"},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // Conditions and switch are both cleared, so that no case inherits anything from the one
        // before. The filter is switched on again only when the new conditions are complete.
        filter->EraseAll();
        filter->SetUserFilterActive(false);
        c.Build(*this, *filter);
        filter->SetUserFilterActive(true);
        EXPECT_TRUE(node->IsFiltered());
        EXPECT_EQ(node->UserFilter(), filter->ActiveExpression());
        EXPECT_EQ(ShownRows(), SqlCount(QString::fromUtf8(c.Sql)));
        // The node keeps the full expression and the state for the next time it is shown.
        EXPECT_EQ(node->RawFilter(), filter->FullExpression());
        EXPECT_EQ(node->FilterState(), filter->StateText());
    }
}

TEST_P(FlatFilterTest, ConditionsComeBackWhenTheNodeIsShownAgain)
{
    Add(*filter, "CITY", cmpZ);
    QTreeWidgetItem *rome = Add(*filter, "CITY", cmpE, QStringLiteral("Rome"), fjOr);
    Add(*filter, "NAME", cmpE, QStringLiteral("x"));
    filter->SetActive(rome, false);
    filter->ApplyFilter();
    const QString full = filter->FullExpression();
    const QString state = filter->StateText();
    // Fields are split by bars and come in table order. After the name stands the field's own
    // flag, then one flag for each condition: "CITY;1;1;0" is a field that is on, with the null
    // test on and Rome off.
    EXPECT_EQ(state, QStringLiteral("ID;0|NAME;1;1|CITY;1;1;0|Last Name;0|QTY;0"));
    // NAME comes first although it was added last, as the fields follow the table's order. Rome is
    // switched off and left out, and the one null test on a string field is written as two
    // comparisons.
    EXPECT_EQ(filter->ActiveExpression(),
              QStringLiteral("(NAME = 'x') AND (CITY IS NULL or CITY = '')"));

    // Taking the data source away empties the tree, so what shows up after the next SetDataSource
    // can only come from what the node kept.
    filter->SetDataSource(nullptr);
    EXPECT_TRUE(filter->IsEmpty());
    filter->SetDataSource(node->DataSource());
    // The string null test comes back as one condition, so each flag stays with its condition.
    QTreeWidgetItem *city = filter->FindFieldItem(QStringLiteral("CITY"));
    ASSERT_EQ(city->childCount(), 2);
    EXPECT_EQ(TFlatFilter::ConditionKind(city->child(0)), cmpZ);
    EXPECT_FALSE(filter->IsItemOn(city->child(1)));
    EXPECT_EQ(filter->FullExpression(), full);
    EXPECT_EQ(filter->StateText(), state);
}

TEST_P(FlatFilterTest, StateGoesThroughFilesAndTheClipboardToAnotherBuilder)
{
    Add(*filter, "Last Name", cmpE, QStringLiteral("O'Brien"));
    Add(*filter, "CITY", cmpE, QStringLiteral("Paris"));
    QTreeWidgetItem *rome = Add(*filter, "CITY", cmpE, QStringLiteral("Rome"), fjOr);
    // With Rome off the full and the active expression differ, so a transfer that lost the flags
    // would show in StateText.
    filter->SetActive(rome, false);
    filter->ApplyFilter();
    second = MakeBuilder(other);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.flt"));
    filter->SaveToFile(path);
    second->LoadFromFile(path);
    EXPECT_EQ(second->FullExpression(), filter->FullExpression());
    EXPECT_EQ(second->StateText(), filter->StateText());
    // The node of the second builder has taken over the active expression, the one without Rome,
    // even though its filter is not switched on.
    EXPECT_EQ(other->UserFilter(), filter->ActiveExpression());
    EXPECT_FALSE(other->UserFilterOn()); // loading switches the user filter off

    // Erased first, so that the comparisons after the paste cannot pass on what the file left
    // behind.
    second->EraseAll();
    EXPECT_FALSE(second->HasConditions());
    filter->setFocus();
    Press(filter.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(TFlatFilter::kClipFormat));
    // Other programs get the active expression as plain text, so Rome is missing from it. The
    // paste below still brings Rome back with its flag off.
    EXPECT_EQ(data->text(), filter->ActiveExpression());
    EXPECT_TRUE(second->CanPaste());
    Press(second.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(second->FullExpression(), filter->FullExpression());
    EXPECT_EQ(second->StateText(), filter->StateText());
    // Both nodes are open on the same table, so the structure fits and the user is neither asked
    // nor told anything.
    EXPECT_TRUE(prompts->Records.empty());

    // Plain text on the clipboard is nothing to paste.
    QApplication::clipboard()->setText(QStringLiteral("(CITY = 'Oslo')"));
    EXPECT_FALSE(second->CanPaste());
}

TEST_P(FlatFilterTest, RefusedStateLinesChangeNothing)
{
    Add(*filter, "NAME", cmpE, QStringLiteral("Ann"));
    const QString full = filter->FullExpression();
    // The list is built for this node's structure and would replace Ann with a condition on CITY,
    // so a refused list that was taken in part would show.
    QStringList lines =
        FilterStateLines(node->GetStructureSignature(), QStringLiteral("(CITY = 'Rome')"),
                         QStringLiteral("ID;0|NAME;0|CITY;1;1|Last Name;0|QTY;0"));
    QStringList otherStructure = lines;
    // The first line holds the signature of the structure. Changing it makes the list one for
    // another table, which is refused with message 50500.
    otherStructure[0] = QStringLiteral("S0=00000000");
    QStringList damaged = lines;
    // Only the expression is changed, so it no longer fits the rest of the list. This is refused
    // with message 50501.
    damaged[2] = QStringLiteral("Exp=(CITY = 'Oslo')");
    for (const auto &[refused, number] :
         {std::pair{otherStructure, 50500}, std::pair{damaged, 50501}}) {
        // Cleared in each round, so that Numbers() holds only the message of the list being tried.
        prompts->Records.clear();
        EXPECT_THROW(filter->LoadState(refused), EAbort);
        ASSERT_EQ(prompts->Numbers(), std::vector<int>{number});
        EXPECT_EQ(filter->FullExpression(), full);
        EXPECT_EQ(node->RawFilter(), full);
    }
    // The untouched list loads and replaces Ann, which shows that the two refusals came from the
    // changed lines alone.
    filter->LoadState(lines);
    EXPECT_EQ(filter->ActiveExpression(), QStringLiteral("(CITY = 'Rome')"));
}

TEST_P(FlatFilterTest, WhatIsNoListOfConditionsIsRefused)
{
    // Gives builder and node something to lose: unlike a refused state, a refused expression
    // leaves both of them empty.
    Add(*filter, "NAME", cmpE, QStringLiteral("Ann"));
    // Each text starts with a condition that would be accepted alone, so the second part decides:
    // a field the table does not have, a comparison without a field, and an IN list.
    for (const char *text : {"(CITY = 'A') OR (PASSWORD = 'x')", "(CITY = 'A') OR 1=1",
                             "(CITY = 'A') OR (CITY IN ('B'))"}) {
        SCOPED_TRACE(text);
        prompts->Records.clear();
        EXPECT_FALSE(filter->LoadExpression(QString::fromUtf8(text)));
        // Stops the test when there is no message, since the next check reads Records[0].
        ASSERT_EQ(prompts->Numbers(), std::vector<int>{50502});
        EXPECT_TRUE(prompts->Records[0].Detail.endsWith(QLatin1String("-------\r\n") +
                                                        QString::fromUtf8(text)));
        EXPECT_FALSE(filter->HasConditions());
        EXPECT_TRUE(node->RawFilter().isEmpty());
        EXPECT_TRUE(node->FilterState().isEmpty());
    }
}

TEST_P(FlatFilterTest, EnterKeepsTheTypedValueAndEscDropsIt)
{
    QTreeWidgetItem *condition = Add(*filter, "NAME", cmpE, QStringLiteral("Ann"));
    filter->activateWindow();
    filter->setFocus();
    filter->SelectNode(condition);
    // The rounds build on each other: Return stores "Bob" over "Ann", then Escape drops the typed
    // "Zed". That is why "Bob" is expected both times.
    for (const auto &[key, expected] :
         {std::pair{int(Qt::Key_Return), "Bob"}, std::pair{int(Qt::Key_Escape), "Bob"}}) {
        filter->EditSelected();
        ASSERT_TRUE(filter->IsEditing());
        QLineEdit *editor = filter->EditControl();
        ASSERT_NE(editor, nullptr);
        editor->setText(key == Qt::Key_Return ? QStringLiteral("Bob") : QStringLiteral("Zed"));
        Press(editor, key);
        Settle();
        EXPECT_FALSE(filter->IsEditing());
        // The item's caption and the stored value are checked apart, as an edit could change one
        // without the other.
        EXPECT_EQ(condition->text(0), QString::fromLatin1(expected));
        EXPECT_EQ(TFlatFilter::ConditionValue(condition), QString::fromLatin1(expected));
        EXPECT_EQ(filter->ActiveExpression(), QStringLiteral("(NAME = 'Bob')"));
    }
    // Null kinds have no value to edit.
    filter->SetConditionKind(condition, cmpZ);
    EXPECT_FALSE(filter->CanEdit(condition));
}

TEST_P(FlatFilterTest, KeysToggleAndDeleteConditions)
{
    QTreeWidgetItem *first = Add(*filter, "CITY", cmpE, QStringLiteral("Paris"));
    Add(*filter, "CITY", cmpE, QStringLiteral("Rome"), fjOr);
    filter->setFocus();
    filter->SelectNode(first);
    // Space switches the selected condition off. Rome then stands alone in the expression, without
    // the OR that joined it to Paris.
    Press(filter.get(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(filter->IsItemOn(first));
    EXPECT_EQ(filter->ActiveExpression(), QStringLiteral("(CITY = 'Rome')"));
    // Outside the label editor Return toggles as well, so the same condition comes back on.
    Press(filter.get(), Qt::Key_Return);
    EXPECT_TRUE(filter->IsItemOn(first));
    // Deleting the first condition leaves the second without a joiner.
    Press(filter.get(), Qt::Key_Delete);
    QTreeWidgetItem *city = filter->FindFieldItem(QStringLiteral("CITY"));
    ASSERT_EQ(city->childCount(), 1);
    // Rome was joined with OR while it was the second condition. Now that it is the first, its
    // state must be the one without a joiner, still switched on.
    EXPECT_EQ(TBaseTree::StateIndex(city->child(0)), logPhonyOn);
    EXPECT_EQ(node->UserFilter(), QStringLiteral("(CITY = 'Rome')"));
    // The last condition gone, the field is off.
    filter->SelectNode(city->child(0));
    Press(filter.get(), Qt::Key_Delete);
    EXPECT_FALSE(filter->IsItemOn(city));
    EXPECT_TRUE(node->UserFilter().isEmpty());
}

TEST_P(FlatFilterTest, AScreenshotOfTheBuilder)
{
    // One driver is enough for a picture, and both would write to the same file name.
    if (QLatin1String(GetParam().Name) != QLatin1String("SQLITE")) GTEST_SKIP();
    Add(*filter, "CITY", cmpE, QStringLiteral("Paris"));
    QTreeWidgetItem *rome = Add(*filter, "CITY", cmpE, QStringLiteral("Rome"), fjOr);
    Add(*filter, "Last Name", cmpNZ);
    Add(*filter, "QTY", cmpGE, QStringLiteral("20"));
    filter->SetJoiner(filter->FindFieldItem(QStringLiteral("QTY")), fjOr);
    filter->SetActive(rome, false);
    filter->ApplyFilter();
    filter->expandAll();
    Settle();
    const QImage picture = filter->grab().toImage();
    // A blank or unpainted builder would give only a few colours, so this tells a real picture
    // from an empty one.
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("flat_filter.png")));
}

TEST_P(FlatFilterTest, ViewSetsTheBuildersLookForEveryNode)
{
    TMenuItem *view = filter->PopupMenu()->Items()->Items(0);
    ASSERT_EQ(view->Name(), QStringLiteral("View"));
    const TColor yellow = QColorToColor(QColor(Qt::yellow));
    // The test proves something only if the colour is not yellow to begin with.
    ASSERT_NE(node->Style()->Filter()->Color(), yellow);
    // The colour button asks the colour dialog, which the user answers with yellow; the settings
    // dialog is confirmed (pressed) or cancelled.
    const auto answer = [&](const char *button) {
        QTimer::singleShot(0, [=] {
            auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no view settings dialog";
                // Another dialog that came up instead is closed, as Click would otherwise never
                // return and the test would hang.
                if (QWidget *other = QApplication::activeModalWidget()) other->close();
                return;
            }
            // Set up before the colour button is clicked, for the same reason: the click opens a
            // second modal dialog and returns only after that one has been answered.
            QTimer::singleShot(0, [] {
                auto *colors = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
                if (!colors) return;
                colors->setCurrentColor(Qt::yellow);
                colors->accept();
            });
            auto *color = dialog->findChild<QPushButton *>(QStringLiteral("Color"));
            if (color) color->click();
            EXPECT_NE(color, nullptr);
            if (qstrcmp(button, "OK") == 0)
                dialog->Commit()->trigger();
            else
                dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
    };
    answer("Cancel");
    view->Click();
    EXPECT_NE(node->Style()->Filter()->Color(), yellow) << "cancelled: nothing changes";

    answer("OK");
    view->Click();
    EXPECT_EQ(node->Style()->Filter()->Color(), yellow);
    EXPECT_EQ(other->Style()->Filter()->Color(), yellow) << "every other node looks alike";
    // The builder on screen has taken the colour by itself, without being given its data source
    // again.
    EXPECT_EQ(filter->palette().color(QPalette::Base), QColor(Qt::yellow));
    // A builder of the other node takes the look when it shows it.
    second = MakeBuilder(other);
    EXPECT_EQ(second->palette().color(QPalette::Base), QColor(Qt::yellow));
}

TEST_P(FlatFilterTest, PropertiesShowsTheItemsFieldInTheInspector)
{
    QList<TObject *> shown;
    const auto saved = PropInspectorHook;
    // The hook is global. It is replaced by one that only records what would be shown, and the
    // saved one is put back at the end.
    PropInspectorHook = [&](TObject *object) { shown.append(object); };
    TMenuItem *properties = nullptr;
    // The command is looked up by its name, so the test does not depend on its place in the menu.
    for (int i = 0; i < filter->PopupMenu()->Items()->Count(); ++i)
        if (filter->PopupMenu()->Items()->Items(i)->Name() == QLatin1String("Properties"))
            properties = filter->PopupMenu()->Items()->Items(i);
    ASSERT_NE(properties, nullptr);

    // Without conditions the message shows nothing.
    filter->setCurrentItem(filter->FindFieldItem(QStringLiteral("CITY")));
    // One event object serves for all the sends, because sendEvent handles it at once and does not
    // take ownership.
    QEvent ask{QEvent::Type(wmShowInInspector)};
    QApplication::sendEvent(filter.get(), &ask);
    EXPECT_TRUE(shown.isEmpty());

    QTreeWidgetItem *rome = Add(*filter, "CITY", cmpE, QStringLiteral("Rome"));
    Add(*filter, "QTY", cmpGE, QStringLiteral("20"));
    // The message takes the selected item: a condition shows its field.
    filter->setCurrentItem(rome);
    QApplication::sendEvent(filter.get(), &ask);
    filter->setCurrentItem(filter->FindFieldItem(QStringLiteral("QTY")));
    QApplication::sendEvent(filter.get(), &ask);
    // The two calls of at() below need both entries. The count also shows that the send without
    // conditions added none.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), node->DataSet()->FindField(QStringLiteral("CITY")));
    EXPECT_EQ(shown.at(1), node->DataSet()->FindField(QStringLiteral("QTY")));
    // The menu command acts on the item it was asked over.
    properties->Click();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(2), node->DataSet()->FindField(QStringLiteral("QTY")));

    // The current item is still there, but the builder has no conditions left, so the command must
    // add nothing to the three entries.
    filter->EraseAll();
    properties->Click();
    EXPECT_EQ(shown.size(), 3) << "no conditions, no properties";
    PropInspectorHook = saved;
}

// Each test runs once for each driver, with the driver's name at the end of its own. GoogleTest
// accepts only letters, digits and underscores there, so the Name of a driver case must keep to
// them.
INSTANTIATE_TEST_SUITE_P(Drivers, FlatFilterTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });
