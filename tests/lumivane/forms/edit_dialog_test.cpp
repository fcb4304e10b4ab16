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
#include "tests/screenshots.h"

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

TEST_F(EditDialogTest, CloseQuestionCancelKeepsTheEditAndNoCancelsIt)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    const QString city = FileValue(QStringLiteral("City"), custNo);
    bool openAfterCancel = false;
    int stateAfterCancel = -1;
    QString textAfterCancel;
    prompts->Answers.push_back({kPromptThird});
    prompts->Answers.push_back({kPromptNo});
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TBaseDbEdit *edit = Editor(dialog, "City");
        edit->setFocus();
        edit->selectAll();
        TypeText(edit, QStringLiteral("Nowhere"));
        dialog->reject();
        openAfterCancel = dialog->isVisible();
        stateAfterCancel = ds->State();
        textAfterCancel = Editor(dialog, "City")->text();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50354, 50354}));
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(stateAfterCancel, dsEdit);
    EXPECT_EQ(textAfterCancel, QStringLiteral("Nowhere"));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(FileValue(QStringLiteral("City"), custNo), city) << "No leaves the file as it was";
}

TEST_F(EditDialogTest, CloseQuestionYesWithAFailingPostKeepsTheDialogAndTheInput)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int before = ds->RecordCount();
    bool openAfterYes = false;
    int stateAfterYes = -1;
    QString textAfterYes;
    prompts->Answers.push_back({kPromptYes});
    prompts->Answers.push_back({kPromptYes}); // the error box
    prompts->Answers.push_back({kPromptNo});
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        // Company is required by the table: the post fails.
        TBaseDbEdit *edit = Editor(dialog, "City");
        edit->setFocus();
        TypeText(edit, QStringLiteral("Halfway"));
        dialog->reject();
        openAfterYes = dialog->isVisible();
        stateAfterYes = ds->State();
        textAfterYes = Editor(dialog, "City")->text();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, true));
    ASSERT_GE(prompts->Records.size(), 3u);
    EXPECT_EQ(prompts->Records[0].Number, 50354);
    EXPECT_NE(prompts->Records[1].Number, 50354) << "the post's error is shown";
    EXPECT_TRUE(openAfterYes);
    EXPECT_EQ(stateAfterYes, dsInsert);
    EXPECT_EQ(textAfterYes, QStringLiteral("Halfway"));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), before);
}

TEST_F(EditDialogTest, ApplyRepeats)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    TDbEditDlg::DatePicker = [](const QString &, double &value) {
        value = 43862;
        return true;
    };
    const int before = ds->RecordCount();
    int stateAfterApply = -1;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        EXPECT_TRUE(dialog->actApply->isVisible());
        for (const char *company : {"First Apply", "Second Apply"}) {
            const struct {
                const char *field;
                QString text;
            } values[] = {{"Company", QString::fromLatin1(company)},
                          {"Country", "DE"},
                          {"Since", "x"},
                          {"CreditLimit", "10"}};
            for (const auto &v : values) {
                Editor(dialog, v.field)->setFocus();
                TypeText(Editor(dialog, v.field), v.text);
            }
            dialog->actApply->trigger();
            stateAfterApply = ds->State();
        }
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, true));
    TDbEditDlg::DatePicker = nullptr;
    EXPECT_EQ(stateAfterApply, dsInsert) << "Apply after an insert starts another";
    EXPECT_EQ(ds->RecordCount(), before + 2);

    // Editing: Apply moves to the next record and edits it; on the last record it closes.
    ds->Last();
    ds->Prior();
    const int lastButOne = ds->RecNo();
    int recAfterFirst = -1;
    bool openAfterFirst = false;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        dialog->actApply->trigger();
        recAfterFirst = ds->RecNo();
        openAfterFirst = dialog->isVisible() && ds->State() == dsEdit;
        dialog->actApply->trigger();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_EQ(recAfterFirst, lastButOne + 1);
    EXPECT_TRUE(openAfterFirst);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(EditDialogTest, OneShotHidesApplyAndShowRecordShowsNoEditingButtons)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    EditDialogInfoOf(node, dsEdit)->SetRepetition(drpOneShot);
    bool applyVisible = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        applyVisible = dialog->findChild<QWidget *>(QStringLiteral("btnApply"))->isVisible();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_FALSE(applyVisible);

    QStringList shown;
    int state = -1;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        for (const char *name : {"btnDoIt", "btnApply", "btnUndo", "btnView", "btnCalc"})
            if (dialog->findChild<QWidget *>(QString::fromLatin1(name))->isVisible())
                shown << QString::fromLatin1(name);
        state = node->DataSet()->State();
        dialog->reject();
    });
    EXPECT_FALSE(ShowRecordDialog(bus.get(), node));
    EXPECT_EQ(shown, QStringList{QStringLiteral("btnCalc")});
    EXPECT_EQ(state, dsBrowse);
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(EditDialogTest, BusEditRequestOpensTheDialog)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    InstallRecordDialogHooks(bus.get());
    bool opened = false;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        opened = dialog->Node() == node && node->DataSet()->State() == dsEdit;
        dialog->reject();
    });
    node->DoEdit(false);
    EXPECT_TRUE(opened);
    EXPECT_EQ(node->DataSet()->State(), dsBrowse);
}

TEST_F(EditDialogTest, ScreenshotOfADemoRecord)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    QImage picture;
    QString company;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QCoreApplication::processEvents();
        company = Editor(dialog, "Company")->text();
        picture = dialog->grab().toImage();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    ASSERT_FALSE(picture.isNull());
    EXPECT_FALSE(company.isEmpty()) << "the dialog shows the record";
    EXPECT_GT(picture.width(), 300);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_edit_dialog.png")));
}
