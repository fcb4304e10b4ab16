// Commands of the one-line editors on the demo customers: Ctrl+T counts the records that share
// the field's value, and a computer-name field offers the computer picker.
#include "hosted_form_fixture.h"

#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/fields.h"

#include <QInputDialog>
#include <QToolButton>

namespace {

using EditorCommandsTest = HostedFormFixture;

// One number the test's copy of the demo database answers.
int Count(const QString &database, const QString &sql)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {database, sql});
    // Blocks until sqlite3 exits, so the output is complete when it is read. If the program cannot
    // start, the output is empty, toInt() fails and the answer is -1, which stays distinct from a
    // true count of 0.
    sqlite.waitForFinished();
    bool ok = false;
    const int count = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? count : -1;
}

} // namespace

TEST_F(EditorCommandsTest, CtrlTReportsHowManyRecordsShareTheValue)
{
    node->DataSet()->First();
    node->DataSet()->MoveBy(3);
    Bind(false);
    TBaseDbEdit *country = Editor("Country");
    ASSERT_NE(country, nullptr);
    const QString value = Field("Country")->AsString();
    // The expected number comes from the database file through a separate process, so it does not
    // depend on the code under test.
    const int expected =
        Count(dir.path() + QStringLiteral("/business.sqlite"),
              QStringLiteral("SELECT count(*) FROM customers WHERE Country = '%1'").arg(value));
    ASSERT_GT(expected, 0);
    country->setFocus();
    // 0x14 is the control character Ctrl+T produces (T is letter 20), so an editor that inserted
    // the key's text would fail the last check.
    KeyClick(country, Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
    // Exactly one prompt must exist before back() is used below, since back() on an empty vector
    // is undefined.
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), QString::number(expected));
    EXPECT_EQ(prompts->Records.back().Arguments.value(3), value);
    EXPECT_EQ(country->text(), value) << "the key types nothing";
}

TEST_F(EditorCommandsTest, ComputerFieldTakesTheNameChosenInThePicker)
{
    auto *city = dynamic_cast<TStrExt *>(node->FindFieldExtByName(QStringLiteral("City")));
    ASSERT_NE(city, nullptr);
    city->SetDataKind(sdkComputer);
    const QString stored = Field("City")->AsString();
    Bind(true);
    auto *edit = dynamic_cast<TDbEditDlg *>(Editor("City"));
    ASSERT_NE(edit, nullptr);
    // isVisibleTo() ignores whether the form itself is on screen.
    EXPECT_TRUE(edit->Button()->isVisibleTo(edit)) << "a computer name has its picker";

    // Cancel leaves the text alone.
    WhenModal<QInputDialog>([](QInputDialog *dialog) { dialog->reject(); });
    // The handler has to be registered before this call, as the dialog is answered while the call
    // runs.
    edit->ButtonAction();
    EXPECT_EQ(edit->text(), stored);

    QString title;
    WhenModal<QInputDialog>([&](QInputDialog *dialog) {
        title = dialog->windowTitle();
        dialog->setTextValue(QStringLiteral("  build-host-7 "));
        dialog->accept();
    });
    edit->ButtonAction();
    EXPECT_EQ(title, Field("City")->DisplayLabel());
    // The spaces around the entered name are trimmed: "  build-host-7 " becomes "build-host-7".
    EXPECT_EQ(edit->text(), QStringLiteral("build-host-7"));
    node->EndEdit(true);
    EXPECT_EQ(Field("City")->AsString(), QStringLiteral("build-host-7"));
}
