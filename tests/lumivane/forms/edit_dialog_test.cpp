// The record edit dialog over the demo bus: editing and inserting records, Apply, required
// fields, the close question, the navigator's final action and a picture of the dialog.
#include "forms_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/model/field_ext.h"
#include "lumivane/model/node_data.h"
#include "platform/engine/database.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

namespace {

class EditDialogTest : public DemoBusFixture {
protected:
    TBaseDbEdit *Editor(TEditDialog *dialog, const char *field)
    {
        return dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_") + QLatin1String(field));
    }

    /// The value of a column of the customer with that number, read from the file itself.
    QString FileValue(const QString &column, int custNo)
    {
        auto conn = OpenSqlite();
        return conn ? conn(column, custNo) : QString();
    }

    std::function<QString(const QString &, int)> OpenSqlite()
    {
        const QString path = dir.path() + QStringLiteral("/business.sqlite");
        return [path](const QString &column, int custNo) {
            QProcess p;
            p.start(QStringLiteral("sqlite3"),
                    {path, QStringLiteral("SELECT %1 FROM customers WHERE CustNo = %2")
                               .arg(column)
                               .arg(custNo)});
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
    }
};

} // namespace

TEST_F(EditDialogTest, TypedTextAndDoItPostToTheFile)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    QString title;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        title = dialog->windowTitle();
        TBaseDbEdit *city = Editor(dialog, "City");
        ASSERT_NE(city, nullptr);
        EXPECT_FALSE(city->isReadOnly());
        city->setFocus();
        city->selectAll();
        TypeText(city, QStringLiteral("Lumiville"));
        EXPECT_TRUE(dialog->actDoIt->isEnabled());
        dialog->actDoIt->trigger();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("City"))->AsString(), QStringLiteral("Lumiville"));
    EXPECT_EQ(FileValue(QStringLiteral("City"), custNo), QStringLiteral("Lumiville"));
    EXPECT_TRUE(title.startsWith(QStringLiteral("Customers - "))) << title.toStdString();
}

TEST_F(EditDialogTest, DoItIsOffUntilRequiredFieldsAreFilled)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    const int before = node->DataSet()->RecordCount();
    // The date is picked, not typed: a key opens the picker.
    int picked = 0;
    TDbEditDlg::DatePicker = [&](const QString &, double &value) {
        ++picked;
        value = 43862; // 2020-02-01
        return true;
    };
    QStringList marks;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TDutyForm *form = dialog->DutyForm();
        for (TDFLabel *label : form->PageLayout().Labels())
            if (label->Caption().startsWith(QStringLiteral("* "))) marks << label->Caption();
        EXPECT_FALSE(dialog->actDoIt->isEnabled());
        const struct {
            const char *field;
            const char *text;
        } values[] = {{"Company", "Form Test Ltd"},
                      {"Country", "DE"},
                      {"Since", "x"},
                      {"CreditLimit", "1500"}};
        for (const auto &v : values) {
            TBaseDbEdit *edit = Editor(dialog, v.field);
            ASSERT_NE(edit, nullptr) << v.field;
            edit->setFocus();
            TypeText(edit, QString::fromLatin1(v.text));
        }
        EXPECT_TRUE(dialog->actDoIt->isEnabled());
        Editor(dialog, "Company")->clear();
        EXPECT_FALSE(dialog->actDoIt->isEnabled()) << "emptied again";
        Editor(dialog, "Company")->setFocus();
        TypeText(Editor(dialog, "Company"), QStringLiteral("Form Test Ltd"));
        dialog->actDoIt->trigger();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, true));
    TDbEditDlg::DatePicker = nullptr;
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(node->DataSet()->RecordCount(), before + 1);
    const int custNo = node->DataSet()->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    EXPECT_EQ(FileValue(QStringLiteral("Since"), custNo), QStringLiteral("2020-02-01"));
    EXPECT_TRUE(marks.contains(QStringLiteral("* Company : "))) << marks.join('|').toStdString();
    EXPECT_EQ(FileValue(QStringLiteral("Company"), custNo), QStringLiteral("Form Test Ltd"));
}
