// The date filter of a period folder: its template looked up by name in the configuration's
// date filter table, the filter text made for a field chosen by its label, the names offered,
// and its property page (rows in order, choices, OK, Cancel, read-only).
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "platform/db/fields.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/date_filter_info.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/script/glue.h"
#include "platform/db/dataset.h"
#include "platform/rtl/strings.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"
#include "tests/when_modal.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Compared whole with the names info offers and with the choices of the page, so spelling and
// order both count here, although looking a name up ignores case.
const QStringList kFilterNames{"Today",      "Yesterday",  "This Week", "Last Week",
                               "This Month", "Last Month", "This Year", "Last Year"};

// Copies the list so that one EXPECT_EQ checks count, order and text together.
QStringList Strings(const TStrings &list)
{
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i) texts << list.Strings(i);
    return texts;
}

// The demo's orders with the program's own configuration loaded, in English.
class DateFilterInfoTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        // The base comes first: the prompts and OpenNode used below belong to it.
        BuiltDemoFixture::SetUp();
        RegisterKestromTypes();
        // QLocale() is the current default, which holds for the whole process. It is kept before
        // the change so that TearDown can put it back for the tests that follow.
        m_locale = QLocale();
        // English is what makes the table path end in EN, and the names and labels expected below
        // are the English ones.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The configuration is read beside the program's file.
        SetCommandLine({dir.filePath(QStringLiteral("lumivane"))});
        // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs, so
        // TearDown must cope with a configuration or a node that was never made.
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/../../samples/lumivane.xml"),
                                dir.filePath(QStringLiteral("lumivane.xml"))));
        config = std::make_unique<TConfigMan>(nullptr);
        // When loading fails, the message shows the last prompt recorded, if there is one, with
        // its detail.
        ASSERT_TRUE(config->Load())
            << (prompts->Records.empty() ? std::string()
                                         : (prompts->Records.back().Text + QLatin1Char(' ') +
                                            prompts->Records.back().Detail)
                                               .toStdString());
        orders = OpenNode("Orders");
        ASSERT_NE(orders, nullptr);
        // The fields show as in the program's window (the read demo leaves them hidden).
        for (TField *field : orders->DataSet()->Fields()) field->SetVisible(true);
        info.SetDataSet(orders->DataSet());
    }
    void TearDown() override
    {
        // info is a member and lives until the fixture object is destroyed, so it lets go of the
        // data set before the base takes the demo down.
        info.SetDataSet(nullptr);
        // One test has already dropped the configuration by now; a second reset of an empty
        // pointer does nothing.
        config.reset();
        SetCommandLine({});
        QLocale::setDefault(m_locale);
        BuiltDemoFixture::TearDown();
    }

    // The result of a template's script: the filter text the folder's task gives.
    static QString RunScript(const QString &script)
    {
        TGlue glue;
        glue.SetText(script);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(glue.Run()) << script.toStdString();
        return glue.OutcomeText();
    }

    QTemporaryDir dir;
    // info is never handed this object, yet it finds its names and templates through it: once it
    // is reset, info offers no names.
    std::unique_ptr<TConfigMan> config;
    TDataNode *orders = nullptr;
    TDTFilterInfo info;
    QLocale m_locale;
};

// The same form as the templates' 'yyyy-mm-dd'. In Qt the month is MM, since mm means minutes.
QString Day(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

TEST_F(DateFilterInfoTest, FilterNameFindsItsTemplateInTheLanguagesTable)
{
    EXPECT_EQ(TDTFilterInfo::FilterTablePath(), QStringLiteral("Strings,Filters,DateTime,EN"));
    // Lower case on purpose: the table has "This Month". The lookup ignores case, and FilterName
    // gives back the text as it was set, not the table's spelling.
    info.SetFilterName(QStringLiteral("this month"));
    EXPECT_EQ(info.FilterName(), QStringLiteral("this month"));
    // The template is itself a script: a doubled quote inside its text stands for one quote, and
    // each %s takes the field. Run in March 2024 for OrderDate it gives [OrderDate] >=
    // '2024-03-01' and [OrderDate] < '2024-04-01'.
    EXPECT_EQ(info.Template(),
              QStringLiteral("'[%s] >= ''' + formatdatetime('yyyy-mm-dd', monthstart(0)) + ''' "
                             "and [%s] < ''' + formatdatetime('yyyy-mm-dd', monthstart(1)) + "
                             "''''"));
    // Without a field the text is the template itself.
    EXPECT_EQ(info.GetFilterText(), info.Template());

    // An unknown name finds no template, and an empty one clears it.
    info.SetFilterName(QStringLiteral("Next Century"));
    EXPECT_TRUE(info.Template().isEmpty());
    EXPECT_TRUE(info.GetFilterText().isEmpty());
    // A known name is set again first, so that the empty template below comes from clearing and
    // not from the failed lookup before it.
    info.SetFilterName(QStringLiteral("Today"));
    EXPECT_FALSE(info.Template().isEmpty());
    info.SetFilterName(QString());
    EXPECT_TRUE(info.Template().isEmpty());
}

TEST_F(DateFilterInfoTest, FilterTextNamesTheFieldOfTheLabelAndItsScriptGivesThePeriod)
{
    const QDate today = QDate::currentDate();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so weeks start on Monday. Wednesday
    // 2024-05-15 moves by 1 - 3 = -2 days to 2024-05-13; a Sunday moves back six days.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // Starting from the first of the month, addMonths never has to shorten a day, and one month
    // back from January is the first of December of the year before.
    const QDate month(today.year(), today.month(), 1);
    const QDate year(today.year(), 1, 1);
    // Each period runs from its first day up to, but not including, the first day after it, so a
    // time late on the last day still counts.
    const struct {
        const char *filter;
        // This is the label a user sees, while the expected text holds the field's own name:
        // "Order date" has to come out as [OrderDate].
        const char *label;
        QString expected;
    } cases[] = {
        {"Today", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(today), Day(today.addDays(1)))},
        // The label in another case still finds its field.
        {"yesterday", "SHIPPED ON",
         QStringLiteral("[ShipDate] >= '%1' and [ShipDate] < '%2'")
             .arg(Day(today.addDays(-1)), Day(today))},
        {"This Week", "order DATE",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(monday), Day(monday.addDays(7)))},
        {"Last Week", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(monday.addDays(-7)), Day(monday))},
        {"This Month", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(month), Day(month.addMonths(1)))},
        {"Last Month", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(month.addMonths(-1)), Day(month))},
        {"This Year", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(year), Day(year.addYears(1)))},
        {"Last Year", "Order date",
         QStringLiteral("[OrderDate] >= '%1' and [OrderDate] < '%2'")
             .arg(Day(year.addYears(-1)), Day(year))},
        // A label no field has is taken as the field's name; its quote cannot end the script's
        // text.
        {"Today", "Nobody's date",
         QStringLiteral("[Nobody's date] >= '%1' and [Nobody's date] < '%2'")
             .arg(Day(today), Day(today.addDays(1)))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        info.SetFilterName(QString::fromLatin1(c.filter));
        info.SetFieldName(QString::fromLatin1(c.label));
        // Stops the whole test, not just this case, as there would be no script to run.
        ASSERT_FALSE(info.Template().isEmpty());
        EXPECT_EQ(RunScript(info.GetFilterText()), c.expected);
    }
    // The filter the script gives is one the data set reads.
    info.SetFilterName(QStringLiteral("Last Year"));
    info.SetFieldName(QStringLiteral("Order date"));
    TDataSet *data = orders->DataSet();
    // The data set gets the outcome of the script, not the template text that GetFilterText
    // returns.
    data->SetFilter(RunScript(info.GetFilterText()));
    data->SetFiltered(true);
    // Only that the filter can be read is checked here. Which rows pass depends on today's date,
    // so nothing is said about them.
    EXPECT_NO_THROW(data->First());
    data->SetFiltered(false);
}

TEST_F(DateFilterInfoTest, TheNamesOfTheTableAreTheFilterChoices)
{
    TStringList names;
    info.GetFilterNameItems(&names);
    EXPECT_EQ(Strings(names), kFilterNames);
    // Without the configuration there is nothing to offer and nothing to find.
    config.reset();
    // A fresh list, so the count doesn't depend on whether the call empties the list it is given.
    TStringList none;
    info.GetFilterNameItems(&none);
    EXPECT_EQ(none.Count(), 0);
    info.SetFilterName(QStringLiteral("Today"));
    EXPECT_TRUE(info.Template().isEmpty());
}

TEST_F(DateFilterInfoTest, ThePageShowsTitleFieldAndFilterAndStoresOnOK)
{
    info.SetTitle(QStringLiteral("Orders"));
    QStringList rows, fieldChoices, filterChoices;
    // Both start as the opposite of what is expected, so the test fails if the handler never gets
    // to set them.
    bool commitBeforeChoice = true, commitAfterChoice = false;
    // Set up before the page opens, because the edit call below returns only once the dialog is
    // closed. The handler works inside that call, so the locals it refers to are still alive.
    WhenModal([&](QWidget *dialog) {
        auto *d = static_cast<TPropDialog *>(dialog);
        QComboBox *field = nullptr, *filter = nullptr;
        for (const auto &row : d->PropForm()->Rows()) {
            rows << row->Proxy()->GetName();
            TStringList values;
            row->Proxy()->GetValues(values);
            if (row->Proxy()->GetName() == QLatin1String("FieldName")) {
                fieldChoices = Strings(values);
                // The cast gives null if the control is not a combo box, which the check after the
                // loop catches.
                field = qobject_cast<QComboBox *>(row->Control());
            }
            if (row->Proxy()->GetName() == QLatin1String("FilterName")) {
                filterChoices = Strings(values);
                filter = qobject_cast<QComboBox *>(row->Control());
            }
        }
        commitBeforeChoice = d->CommitEnabled();
        // The dialog must be closed even when a row is missing, or the edit call would never
        // return. The expectations after it then report the failure.
        if (!field || !filter) {
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
            return;
        }
        field->setCurrentText(QStringLiteral("Shipped on"));
        filter->setCurrentText(QStringLiteral("Last Month"));
        // A combo box that can't be typed in ignores a text it has no item for, so the choice is
        // read back.
        EXPECT_EQ(field->currentText(), QStringLiteral("Shipped on"));
        EXPECT_EQ(filter->currentText(), QStringLiteral("Last Month"));
        // The title typed as a user does.
        auto *title = static_cast<QLineEdit *>(d->PropForm()->Rows().front()->Control());
        title->setFocus();
        // With everything selected, insert replaces the old title "Orders" instead of adding to
        // it.
        title->selectAll();
        title->insert(QStringLiteral("Shipped last month"));
        // Lets waiting events run before the state of the commit button is read and the picture is
        // taken.
        QApplication::processEvents();
        commitAfterChoice = d->CommitEnabled();
        EXPECT_TRUE(SaveScreenshot(dialog->grab(), QStringLiteral("date_filter_page.png")));
        d->DoCommit();
        // A dialog that refused to commit is closed, so the test goes on to report it.
        if (dialog->isVisible())
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
    });
    EXPECT_TRUE(EditFilterFolderInfo(QStringLiteral("New Folder - \"Period\""), &info));
    // These are the names of the properties, not their captions. The handler relies on Title being
    // first when it types into the front row.
    EXPECT_EQ(rows, QStringList({"Title", "FieldName", "FilterName"}));
    // The visible date-time fields of the orders, by their labels.
    EXPECT_EQ(fieldChoices, QStringList({"", "Order date", "Shipped on"}));
    EXPECT_EQ(filterChoices, kFilterNames);
    EXPECT_FALSE(commitBeforeChoice) << "the field and the filter are required";
    EXPECT_TRUE(commitAfterChoice);
    EXPECT_EQ(info.Title(), QStringLiteral("Shipped last month"));
    // The label is what gets stored; it is turned into ShipDate only when the filter text is made,
    // as the last check shows.
    EXPECT_EQ(info.FieldName(), QStringLiteral("Shipped on"));
    EXPECT_EQ(info.FilterName(), QStringLiteral("Last Month"));
    EXPECT_TRUE(info.GetFilterText().contains(QLatin1String("[ShipDate] >= ")));
}

TEST_F(DateFilterInfoTest, CancelKeepsTheValuesAndReadOnlyHidesCommit)
{
    info.SetTitle(QStringLiteral("Orders"));
    info.SetFieldName(QStringLiteral("Order date"));
    info.SetFilterName(QStringLiteral("Today"));
    // Both rounds share one info, so the second also depends on the first having left it
    // unchanged.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        bool commitShown = !readOnly;
        WhenModal([&](QWidget *dialog) {
            auto *d = static_cast<TPropDialog *>(dialog);
            // isVisibleTo asks whether the button itself is hidden within the dialog, whatever the
            // state of the dialog's own window.
            commitShown = d->findChild<QToolButton *>(QStringLiteral("btDoIt"))->isVisibleTo(d);
            // For the field, index 0 is the empty entry, so the page really differs from the
            // stored "Order date" when Cancel is pressed.
            for (const auto &row : d->PropForm()->Rows())
                if (auto *combo = qobject_cast<QComboBox *>(row->Control()))
                    combo->setCurrentIndex(0);
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        // False means that nothing was stored, and the three values checked below must be the ones
        // set before the loop.
        EXPECT_FALSE(EditDateFilter(QStringLiteral("Period"), &info, readOnly));
        EXPECT_EQ(commitShown, !readOnly);
        EXPECT_EQ(info.Title(), QStringLiteral("Orders"));
        EXPECT_EQ(info.FieldName(), QStringLiteral("Order date"));
        EXPECT_EQ(info.FilterName(), QStringLiteral("Today"));
    }
}
