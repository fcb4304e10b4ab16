// The database, table and e-mail pickers of the one-line editors on the demo customers: the
// table choice lists the session's databases, their tables and columns; the chosen name goes
// into the field.
#include "hosted_form_fixture.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "tests/platform/rtl/qt_print.h"
#include "tests/screenshots.h"

#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Runs the one-line editor of the Email field as different kinds of picker, with the real table
// choice behind it.
class NamePickersTest : public HostedFormFixture {
protected:
    void SetUp() override
    {
        HostedFormFixture::SetUp();
        InstallTableChoice();
    }
    void TearDown() override
    {
        // The hooks are global and may hold lambdas that refer to a test's local variables, so
        // they are cleared before the next test can call them.
        SelectTableNameHook = nullptr;
        SelectDatabaseNameHook = nullptr;
        PickTextHook = nullptr;
        HostedFormFixture::TearDown();
    }

    /// The Email field (60 characters) as a string field of the given kind, bound for editing.
    TDbEditDlg *EmailAs(TStrDataKind kind)
    {
        // The kind is set before Bind, so the editor is bound with it. The result is null if the
        // field is not a string field or its editor has no button; callers must check.
        auto *ext = dynamic_cast<TStrExt *>(node->FindFieldExtByName(QStringLiteral("Email")));
        if (!ext) return nullptr;
        ext->SetDataKind(kind);
        Bind(true);
        return dynamic_cast<TDbEditDlg *>(Editor("Email"));
    }
    QString DemoDatabase() const
    {
        // Empty if the node's data set is not a TDBDataSet.
        auto *set = dynamic_cast<TDBDataSet *>(node->DataSet());
        return set ? set->DatabaseName() : QString();
    }
};

// Searches direct children only, ignoring case, and returns the first match or null. The parent
// must not be null.
QTreeWidgetItem *Child(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    return nullptr;
}

// MatchFixedString ignores case and, without the recursive flag, looks at top-level items only.
QTreeWidgetItem *TopItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchFixedString);
    return found.isEmpty() ? nullptr : found.first();
}

// Emits the signal directly, so the connected slots run at once and the current item stays as it
// was. A test that needs a selection sets it separately.
void DoubleClick(QTreeWidget *tree, QTreeWidgetItem *item)
{
    emit tree->itemDoubleClicked(item, 0);
}

} // namespace

TEST_F(NamePickersTest, DatabaseFieldTakesTheDatabaseChosenInTheExplorer)
{
    TDbEditDlg *edit = EmailAs(sdkDatabase);
    ASSERT_NE(edit, nullptr);
    ASSERT_FALSE(DemoDatabase().isEmpty());
    EXPECT_TRUE(edit->Button()->isVisibleTo(edit));
    const QString stored = Field("Email")->AsString();

    // Cancel leaves the text alone.
    WhenModal<TOpenTableDlg>([](TOpenTableDlg *dialog) { dialog->reject(); });
    // The dialog is modal and this call returns only when it is closed, so what to do in it has to
    // be registered beforehand.
    edit->ButtonAction();
    EXPECT_EQ(edit->text(), stored);

    QString title;
    bool okAtFirst = true;
    WhenModal<TOpenTableDlg>([&](TOpenTableDlg *dialog) {
        title = dialog->windowTitle();
        // Read before anything is selected, because choosing a node enables the button.
        okAtFirst = dialog->DoItButton()->isEnabled();
        QTreeWidgetItem *database = TopItem(dialog->Explorer(), DemoDatabase());
        // Closing the dialog lets the modal call return, so a missing database fails the checks
        // below instead of hanging the test.
        if (!database) return dialog->reject();
        // Any node below the database names the database.
        DoubleClick(dialog->Explorer(), database);
        // Two levels down, past the group node to its first entry. The double click has to come
        // first, because it loads these children.
        dialog->Explorer()->setCurrentItem(database->child(0)->child(0));
        dialog->DoItButton()->click();
    });
    edit->ButtonAction();
    EXPECT_EQ(title, Field("Email")->DisplayLabel());
    EXPECT_FALSE(okAtFirst) << "nothing chosen yet";
    EXPECT_EQ(edit->text(), DemoDatabase());
    // Until here only the editor's text has changed; ending the edit with true carries it into the
    // field.
    node->EndEdit(true);
    EXPECT_EQ(Field("Email")->AsString(), DemoDatabase());
}

TEST_F(NamePickersTest, TableFieldTakesDatabaseAndTableAndTheNameLineClearsWithBackspace)
{
    TDbEditDlg *edit = EmailAs(sdkTableName);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->Button()->isVisibleTo(edit));
    QStringList columns;
    QString afterDatabase, afterBackspace;
    bool okAfterBackspace = true;
    // Stays -1 if the database has no group node or the callback leaves early, so the check for
    // more than one table fails then too.
    int tablesAfterSecondClick = -1;
    WhenModal<TOpenTableDlg>([&](TOpenTableDlg *dialog) {
        TDBExplorer *tree = dialog->Explorer();
        QTreeWidgetItem *database = TopItem(tree, DemoDatabase());
        if (!database) return dialog->reject();
        tree->setCurrentItem(database);
        // Taken while only the database is selected, before any table is.
        afterDatabase = dialog->TableName()->text();
        DoubleClick(tree, database);
        DoubleClick(tree, database);
        tablesAfterSecondClick = database->childCount() ? database->child(0)->childCount() : -1;
        QTreeWidgetItem *table = database->childCount()
                                     ? Child(database->child(0), QStringLiteral("customers"))
                                     : nullptr;
        if (!table) return dialog->reject();
        DoubleClick(tree, table);
        // The second double click must not append the columns again; City being counted once below
        // proves it.
        DoubleClick(tree, table);
        for (int i = 0; i < table->childCount(); ++i) columns << table->child(i)->text(0);
        tree->setCurrentItem(table);
        // Selecting the table has just filled the name line. A single Backspace empties all of it,
        // not only its last character.
        KeyClick(dialog->TableName(), Qt::Key_Backspace);
        afterBackspace = dialog->TableName()->text();
        okAfterBackspace = dialog->DoItButton()->isEnabled();
        // A column names its table.
        tree->setCurrentItem(table->child(0));
        // Selecting the column has filled the name again, so the button that the empty name had
        // disabled can be clicked.
        dialog->DoItButton()->click();
    });
    edit->ButtonAction();
    EXPECT_TRUE(afterDatabase.isEmpty()) << "a database alone names no table";
    EXPECT_GT(tablesAfterSecondClick, 1) << "a second double click loads nothing twice";
    EXPECT_TRUE(columns.contains(QStringLiteral("City"), Qt::CaseInsensitive))
        << qPrintable(columns.join(QLatin1Char(',')));
    EXPECT_EQ(columns.count(QStringLiteral("City")), 1) << "columns are listed once";
    EXPECT_TRUE(afterBackspace.isEmpty());
    EXPECT_FALSE(okAfterBackspace) << "an empty name is not allowed";
    // The result is the database and the table joined by a backslash. Case is ignored, since the
    // names may be listed in a different one.
    EXPECT_EQ(edit->text().toLower(), (DemoDatabase() + QStringLiteral("\\customers")).toLower());
}

TEST_F(NamePickersTest, UnknownDatabaseReportsTheErrorAndLoadsNothing)
{
    TDBExplorer tree;
    tree.LoadDatabases();
    // A path below the temporary directory that does not exist, so opening it as a database has to
    // fail.
    const QString name = dir.path() + QStringLiteral("/none/x.gdb");
    auto *missing = new QTreeWidgetItem(QStringList{name});
    // Added by hand at the top level, where the explorer takes an item for a database.
    tree.addTopLevelItem(missing);
    const size_t before = prompts->Records.size();
    DoubleClick(&tree, missing);
    EXPECT_EQ(missing->childCount(), 0);
    EXPECT_GT(prompts->Records.size(), before) << "the failure is shown";
    tree.setCurrentItem(missing);
    // The item still names its database after the failed load, but as it is no table, the path and
    // class of an object stay empty.
    EXPECT_EQ(tree.GetSelectedDatabase(), name);
    EXPECT_TRUE(tree.GetSelectedObjectPath().isEmpty());
    EXPECT_TRUE(tree.GetSelectedObjectClass().isEmpty());
    // The reload drops the item added by hand, which the session does not know, and keeps the
    // session's own databases.
    KeyClick(&tree, Qt::Key_F5);
    EXPECT_EQ(TopItem(&tree, name), nullptr) << "F5 loads the session's names again";
    EXPECT_FALSE(tree.IsEmpty());
}

TEST_F(NamePickersTest, EMailFieldTakesTheAddressesOfTheRegisteredPicker)
{
    TDbEditDlg *edit = EmailAs(sdkEMail);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->Button()->isVisibleTo(edit)) << "no address picker is registered";

    QString offered;
    bool confirm = false;
    // The text goes in as the editor's present value and comes out as the choice; the return value
    // says whether to take it. The first call cancels and the second confirms.
    PickTextHook = [&](QString &text) {
        offered = text;
        if (!confirm) return false;
        text = QStringLiteral("ann@example.org;bob@example.org");
        return true;
    };
    // The button was hidden while no picker existed. Taking the source away and setting it again
    // binds the form anew with the hook in place, so the editor is looked up again below.
    form->SetDataSource(nullptr);
    form->SetDataSource(source.get());
    QCoreApplication::processEvents();
    edit = dynamic_cast<TDbEditDlg *>(Editor("Email"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->Button()->isVisibleTo(edit));
    const QString stored = edit->text();
    edit->ButtonAction();
    EXPECT_EQ(offered, stored) << "the picker starts from the editor's text";
    EXPECT_EQ(edit->text(), stored) << "a cancelled pick changes nothing";
    confirm = true;
    edit->ButtonAction();
    EXPECT_EQ(edit->text(), QStringLiteral("ann@example.org;bob@example.org"));
}

TEST_F(NamePickersTest, ScreenshotOfTheTableChoice)
{
    QImage picture;
    QString chosen;
    WhenModal<TOpenTableDlg>([&](TOpenTableDlg *dialog) {
        QTreeWidgetItem *database = TopItem(dialog->Explorer(), DemoDatabase());
        if (database) {
            DoubleClick(dialog->Explorer(), database);
            QTreeWidgetItem *table = Child(database->child(0), QStringLiteral("products"));
            if (table) dialog->Explorer()->setCurrentItem(table);
        }
        // Gives the dialog time to lay itself out and repaint with the selected table before the
        // picture is taken.
        QCoreApplication::processEvents();
        chosen = dialog->TableName()->text();
        picture = dialog->grab().toImage();
        dialog->reject();
    });
    QString name;
    // The callback rejects the dialog after the picture, so the choice has to report false.
    EXPECT_FALSE(SelectTableName(name, QString(), nullptr, false, true));
    EXPECT_TRUE(chosen.endsWith(QStringLiteral("\\products"), Qt::CaseInsensitive));
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("table_choice_dialog.png")));
}
