// The date panel over the demo's orders: a day or a period of its menus narrows the node to the
// rows an SQL count over the demo file finds, whatever the user's locale; a new data source
// takes the condition off the old node; a field whose name has a blank filters and is searched.
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/views/views_fixture.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/date_panel.h"
#include "lumivane/model/bus/databus.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/sql_driver.h"
#include "platform/rtl/datetime.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Walks the dataset to Eof and counts, so the result is the number of rows the node lets through
// under its present filter. The cursor is left at the end, and a test that needs a certain row has
// to move there afterwards.
int RowsOf(TDataNode *node)
{
    TDataSet *ds = node->DataSet();
    int n = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) ++n;
    return n;
}

// The parameter is a bare language, which SetUp turns into a locale with a country. The panel is
// owned here, while the Orders node is just pointed to and is not deleted by the fixture.
class DatePanelDemoTest : public BuiltDemoFixture,
                          public ::testing::WithParamInterface<QLocale::Language> {
protected:
    void SetUp() override
    {
        // Rights are granted to the user at an interactive desktop.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        BuiltDemoFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be asked for here before the demo's nodes are used.
        if (HasFatalFailure()) return;
        // The two English locales write dates in a different order: 10 May 2023 is 5/10 in the
        // United States and 10/05 in the United Kingdom. The filter texts the tests expect are the
        // same for all three locales.
        const QLocale locale =
            GetParam() == QLocale::German    ? QLocale(QLocale::German, QLocale::Germany)
            : GetParam() == QLocale::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                             : QLocale(QLocale::English, QLocale::UnitedKingdom);
        // The old default has to be read before setDefault replaces it, because TearDown puts this
        // value back.
        saved = QLocale();
        QLocale::setDefault(locale);
        orders = OpenNode("Orders");
        ASSERT_NE(orders, nullptr);
        // The panel is built after the default locale has changed, so whatever it formats while
        // being built already uses the locale under test.
        panel = std::make_unique<TDatePanel>();
        panel->setLocale(locale);
        panel->SetDataSource(orders->DataSource());
        // The field is chosen by name, so the tests do not depend on which date field of Orders
        // the box offers first.
        SelectField(QStringLiteral("OrderDate"));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the panel goes first because it is attached to the node's data
        // source, and IsInteractive comes back last because it was set before the base SetUp ran.
        panel.reset();
        QLocale::setDefault(saved);
        BuiltDemoFixture::TearDown();
        IsInteractive = wasInteractive;
    }

    // Makes the entries of the box current one after another until the selected field has the
    // wanted name, so the entries before it are selected in passing. If no name matches, FAIL
    // leaves just this helper, but a fatal failure within SetUp also makes gtest skip the test
    // body.
    void SelectField(const QString &name)
    {
        TFieldComboBox *box = panel->FieldBox();
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            if (box->GetSelectedField()->FieldName() == name) return;
        }
        FAIL() << "no field " << name.toStdString();
    }

    // The orders of the demo file from the first day up to (not including) the second.
    static int SqlCount(const QString &from, const QString &to)
    {
        // The count uses a connection of its own through the SQL driver, past the node and the
        // panel, so it can serve as an independent measure of what the filter shows.
        TConnectParams params;
        params[QStringLiteral("PATH")] = kSamples + QStringLiteral("/business.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        // The upper bound is exclusive: from 2023-05-10 to 2023-05-11 counts the one day,
        // including values that carry a time after midnight.
        auto st = conn->Prepare(QStringLiteral("SELECT COUNT(*) FROM orders WHERE OrderDate >= "
                                               "'%1' AND OrderDate < '%2'")
                                    .arg(from, to));
        st->Execute();
        // If no row is fetched the result is -1, which no row count can equal, so a failed query
        // cannot pass for an empty day.
        const int count = st->Fetch() ? st->Value(0).toInt() : -1;
        st->Close();
        return count;
    }

    bool wasInteractive = false;
    // A default-constructed QLocale copies the default of that moment, so TearDown restores a
    // sensible value even when SetUp returned early.
    QLocale saved;
    TDataNode *orders = nullptr;
    std::unique_ptr<TDatePanel> panel;
};

} // namespace

TEST_P(DatePanelDemoTest, ADayAndAPeriodGiveTheRowsOfAnSqlCount)
{
    // Taken before any condition is set, as the number that must come back once the filter is off
    // at the end.
    const int all = RowsOf(orders);
    EXPECT_TRUE(panel->HasDateFields());
    EXPECT_EQ(panel->Node(), orders);
    panel->FirstMenu()->SetDate(QDate(2023, 5, 10));
    EXPECT_TRUE(orders->Data()->QuickFilter().isEmpty()) << "the filter is off at first";
    // The day was chosen while the filter was off and left the node alone. Switching on builds the
    // condition from that day: 10 May becomes from the 10th up to, but not including, the 11th,
    // with ISO dates in every locale.
    panel->SetFilterOn(true);
    EXPECT_EQ(orders->Data()->QuickFilter(),
              QStringLiteral("OrderDate >= '2023-05-10' and OrderDate < '2023-05-11'"));
    const int oneDay = SqlCount(QStringLiteral("2023-05-10"), QStringLiteral("2023-05-11"));
    // With a count of zero the next comparison would also hold for a filter that hides every row.
    ASSERT_GT(oneDay, 0) << "the demo has orders on that day";
    EXPECT_EQ(RowsOf(orders), oneDay);

    // The second calendar on the 3rd: the period runs from the 3rd to the 11th, exclusive.
    panel->SecondMenu()->SetDate(QDate(2023, 5, 3));
    // The click shows the second calendar while the filter is on. The second date, the 3rd, lies
    // before the first, the 10th, so the range starts at the second calendar's day and ends one
    // day after the first calendar's.
    panel->FirstMenu()->PeriodButton()->click();
    ASSERT_TRUE(panel->IsRangeShown());
    EXPECT_EQ(panel->RangeStart(), QDate(2023, 5, 3));
    EXPECT_EQ(panel->RangeEnd(), QDate(2023, 5, 11));
    const int period = SqlCount(QStringLiteral("2023-05-03"), QStringLiteral("2023-05-11"));
    // The period contains the 10th, so a larger count shows that the earlier days were really
    // added and the node did not stay on the single day.
    EXPECT_GT(period, oneDay);
    EXPECT_EQ(RowsOf(orders), period);

    // Turning the second calendar off applies the one day again at once.
    panel->TogglePeriodButton();
    // The panel's own toggle has to release the button in the first menu as well, although that
    // button was not clicked this time.
    EXPECT_FALSE(panel->IsRangeShown());
    EXPECT_FALSE(panel->FirstMenu()->PeriodButton()->isChecked());
    EXPECT_EQ(RowsOf(orders), oneDay);

    // A day chosen in the grid applies at once.
    KeyClick(panel->FirstMenu()->Grid(), Qt::Key_Right);
    EXPECT_EQ(RowsOf(orders), SqlCount(QStringLiteral("2023-05-11"), QStringLiteral("2023-05-12")));
    panel->SetFilterOn(false);
    EXPECT_EQ(RowsOf(orders), all);
}

TEST_P(DatePanelDemoTest, ANewDataSourceClearsTheOldNodesCondition)
{
    panel->FirstMenu()->SetDate(QDate(2023, 5, 10));
    panel->SetFilterOn(true);
    // Without a condition on the old node, finding it empty after the switch would prove nothing.
    ASSERT_FALSE(orders->Data()->QuickFilter().isEmpty());
    TDataNode *customers = OpenNode("Customers");
    ASSERT_NE(customers, nullptr);
    // The switch also turns the panel's filter off, so the day chosen for the orders does not
    // narrow the customers.
    panel->SetDataSource(customers->DataSource());
    EXPECT_TRUE(orders->Data()->QuickFilter().isEmpty());
    EXPECT_EQ(panel->Node(), customers);
    EXPECT_FALSE(panel->FilterOn());
    EXPECT_TRUE(customers->Data()->QuickFilter().isEmpty());
    // A null source is allowed and detaches the panel, which then has neither a node nor date
    // fields.
    panel->SetDataSource(nullptr);
    EXPECT_EQ(panel->Node(), nullptr);
    EXPECT_FALSE(panel->HasDateFields());
}

TEST_P(DatePanelDemoTest, TheCalendarStylesComeFromTheBus)
{
    panel->LoadCalendarStyles(bus.get());
    TCalendarList *list = bus->Style()->CalendarList();
    // These are comparisons of pointers: the menu has to hold the very style object of the bus's
    // list, so that a change to that object concerns the grid.
    EXPECT_EQ(panel->FirstMenu()->CalendarStyle(),
              list->StyleForName(QStringLiteral("DatePanel1")));
    EXPECT_EQ(panel->SecondMenu()->CalendarStyle(),
              list->StyleForName(QStringLiteral("DatePanel2")));
    // A null bus takes the styles off again, so the menus keep no pointer into the list of a bus
    // they were detached from.
    panel->LoadCalendarStyles(nullptr);
    EXPECT_EQ(panel->FirstMenu()->CalendarStyle(), nullptr);
}

// AnyLanguage falls through to the British locale in SetUp and to en_GB in the name function
// below, so the two choices must be kept in step. The names use an underscore because gtest
// accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Locales, DatePanelDemoTest,
                         ::testing::Values(QLocale::German, QLocale::English, QLocale::AnyLanguage),
                         [](const auto &info) {
                             return std::string(info.param == QLocale::German    ? "de_DE"
                                                : info.param == QLocale::English ? "en_US"
                                                                                 : "en_GB");
                         });

// A table whose date field has a blank in its name.
class DatePanelBlankNameTest : public ViewsBusTest {};

TEST_F(DatePanelBlankNameTest, ADocDateFieldFiltersAndIsSearched)
{
    auto conn = db->Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE docs (id INTEGER PRIMARY KEY, \"Doc Date\" DATE)"));
    // The dates give each range its own count: two rows on the 5th, one before it on the 3rd, one
    // later on the 11th, and a NULL that no range can match.
    conn->ExecSql(QStringLiteral("INSERT INTO docs VALUES (1, '2011-05-03'), (2, '2011-05-05'), "
                                 "(3, '2011-05-05'), (4, '2011-05-11'), (5, NULL)"));
    TDataNode *docs =
        AddTable(QStringLiteral("Docs"), QStringLiteral("docs"), stock, QStringLiteral("id"));
    docs->Open();
    ASSERT_TRUE(docs->IsOpen());
    TDatePanel panel;
    panel.SetDataSource(docs->DataSource());
    // The id column is not offered, so the date field is the single entry and is selected without
    // the test choosing it.
    ASSERT_EQ(panel.FieldBox()->count(), 1);
    EXPECT_EQ(panel.FieldBox()->GetSelectedField()->FieldName(), QStringLiteral("Doc Date"));
    panel.FirstMenu()->SetDate(QDate(2011, 5, 5));
    panel.SetFilterOn(true);
    // The name is put in brackets because the blank would otherwise end it in the middle.
    EXPECT_EQ(docs->Data()->QuickFilter(),
              QStringLiteral("[Doc Date] >= '2011-05-05' and [Doc Date] < '2011-05-06'"));
    EXPECT_EQ(RowsOf(docs), 2);
    panel.SecondMenu()->SetDate(QDate(2011, 5, 10));
    // The range is now the 5th to the 10th, with the 11th as its exclusive end. Row 4 lies on the
    // 11th and stays out, so the count is still 2.
    panel.ShowSecond(true);
    EXPECT_EQ(RowsOf(docs), 2);
    // Moving the second calendar one day on shifts the exclusive end to the 12th and lets row 4
    // in, without switching the filter off and on.
    panel.SecondMenu()->SetDate(QDate(2011, 5, 11));
    EXPECT_EQ(RowsOf(docs), 3);
    panel.SetFilterOn(false);
    // All five rows include the one without a date, which comes back only when there is no
    // condition.
    EXPECT_EQ(RowsOf(docs), 5);

    // The quick search in the same field.
    NodeCurrentFieldHook = [docs](TDataNode *asked) -> TFieldExt * {
        return asked == docs ? docs->FindFieldExtByName(QStringLiteral("Doc Date")) : nullptr;
    };
    // The text is made with DateToStr, so it has the date format in force, as a user would type
    // it, and not the ISO form of the filter.
    const QString typed = DateToStr(EncodeDate(2011, 5, 11));
    EXPECT_TRUE(docs->QuickSearchFirst(typed)) << typed.toStdString();
    // Row 4 alone has 11 May, so its id shows that the search found the right record.
    EXPECT_EQ(docs->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 4);
    const QString condition = docs->BuildSearchCondition(typed, false);
    EXPECT_TRUE(condition.contains(QStringLiteral("[Doc Date]"))) << condition.toStdString();
    // The hook is global and holds a pointer to this test's node, so it has to be cleared before
    // the test ends. The checks since it was set are EXPECTs, which do not return early and so
    // reach this line.
    NodeCurrentFieldHook = nullptr;
}

TEST_F(DatePanelBlankNameTest, TheMenuTogglesTheSecondCalendarAndEditsTheFocusedGridsLook)
{
    TDatePanel panel;
    panel.resize(220, 420);
    panel.show();
    // A widget gets the keyboard focus only within the active window, and the test later asks
    // which grid is focused.
    QApplication::setActiveWindow(&panel);
    TWorkStyle *style = bus->Style();
    panel.LoadCalendarStyles(bus);
    // The states of the menu items are brought up to date by UpdateMenu, so the test calls it
    // before each look at them.
    panel.UpdateMenu();
    QAction *second = panel.Menu()->findChild<QAction *>(QStringLiteral("mi_DPSecondPan"));
    QAction *view = panel.Menu()->findChild<QAction *>(QStringLiteral("mi_DPView"));
    ASSERT_TRUE(second && view);
    EXPECT_FALSE(second->isChecked());
    second->trigger();
    EXPECT_TRUE(panel.IsRangeShown());
    panel.UpdateMenu();
    EXPECT_TRUE(second->isChecked());

    // View edits the look of the focused grid, each change at once; hidden without an editor.
    panel.SecondMenu()->Grid()->setFocus();
    // Lets the change of focus take effect before the panel is asked for its focused grid.
    QApplication::processEvents();
    ASSERT_EQ(panel.GetFocusedGrid(), panel.SecondMenu()->Grid());
    panel.UpdateMenu();
    EXPECT_FALSE(view->isVisible());
    bool weeksDuringEdit = false;
    // The editor changes the style, calls apply and reads the grid before it returns, which proves
    // that a change shows during the edit and not just after it. The style it is handed has to be
    // that of the second menu, whose grid has the focus.
    TWeekGrid::CalendarStyleEditor = [&](TCalendarStyle *s, const std::function<void()> &apply) {
        EXPECT_EQ(s, style->CalendarList()->StyleForName(QStringLiteral("DatePanel2")));
        s->SetWeekNumbers(true);
        apply();
        weeksDuringEdit = panel.SecondMenu()->Grid()->WeekNumbers();
        return true;
    };
    panel.UpdateMenu();
    EXPECT_TRUE(view->isVisible());
    view->trigger();
    // The editor captures local variables by reference, so it must not outlive this test.
    TWeekGrid::CalendarStyleEditor = nullptr;
    EXPECT_TRUE(weeksDuringEdit);
    // Each menu has its own style, so the first grid keeps its look when the second is edited.
    EXPECT_FALSE(panel.FirstMenu()->Grid()->WeekNumbers());
}

TEST_F(DatePanelBlankNameTest, ViewOpensTheCalendarLookPageAndTheGridFollowsEachChange)
{
    TDatePanel panel;
    panel.resize(220, 420);
    panel.show();
    QApplication::setActiveWindow(&panel);
    panel.LoadCalendarStyles(bus);
    // The program's editor of calendar looks (the other dialog slots stay as the tests have them).
    TWeekGrid::CalendarStyleEditor = [](TCalendarStyle *s, const std::function<void()> &apply) {
        return EditCalendarLook(s, apply);
    };
    // The ASSERTs below can return early, and the guard clears the global editor on those ways out
    // too.
    const auto unhook = qScopeGuard([] { TWeekGrid::CalendarStyleEditor = nullptr; });
    TWeekGrid *grid = panel.FirstMenu()->Grid();
    grid->setFocus();
    QApplication::processEvents();
    // The click further down toggles the box, so the week numbers have to be off at the start for
    // it to turn them on.
    ASSERT_FALSE(grid->WeekNumbers());
    QAction *view = panel.Menu()->findChild<QAction *>(QStringLiteral("mi_DPView"));
    ASSERT_TRUE(view);
    panel.UpdateMenu();
    ASSERT_TRUE(view->isVisible()) << "the editor is installed";
    QStringList rows;
    // The starting values are the opposite of what is expected, so the checks at the end fail if
    // the timer's code never ran.
    bool commitShown = true, weeksWhileOpen = false;
    // Triggering View blocks in a modal dialog until it closes. The timer is therefore started
    // first and fires inside the dialog's own event loop, and the captured locals are still alive
    // then.
    QTimer::singleShot(0, [&] {
        auto *page = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(page);
        commitShown = page->Commit()->isVisible();
        // Rows without a proxy are skipped, so the list holds just the names of properties, in the
        // order of the form.
        for (const auto &row : page->PropForm()->Rows())
            if (row->Proxy()) rows << row->Proxy()->GetName();
        if (auto *weeks = page->findChild<QCheckBox *>(QStringLiteral("WeekNumbers")))
            weeks->click();
        weeksWhileOpen = grid->WeekNumbers();
        // Closing the dialog ends its event loop and lets the trigger call return. The change was
        // already applied to the grid, and the last check expects it to stay after this button.
        page->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
    });
    view->trigger();
    EXPECT_EQ(rows, QStringList({"WeekNumbers", "TitleFont", "WeekFont", "Font", "TrailFont",
                                 "FixedColor", "Color"}));
    EXPECT_FALSE(commitShown);
    EXPECT_TRUE(weeksWhileOpen) << "the grid follows the change at once";
    EXPECT_TRUE(grid->WeekNumbers());
}
