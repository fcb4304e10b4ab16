// The small service dialogs in the running program: the About box from the Help menu, "Where
// Am I?" from the Properties menu, the field dialog from View > Columns > Display, and the text
// options asked by Save As for a text file.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/forms/check_bus_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/mainwin/about_box.h"
#include "lumivane/mainwin/save_as_export.h"
#include "lumivane/mainwin/text_file_options.h"
#include "lumivane/mainwin/where_am_i.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/field_view_dialog.h"
#include "lumivane/views/grid_title_menu.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/roller.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTextEdit>

namespace {

// The tests on this fixture put the user's session into `host.RunMessageLoop`, which runs inside
// RunStartupSteps. A handler given to WhenModal must be registered before the call that opens the
// dialog, because that call comes back only after the handler has closed it. What the dialogs
// showed is copied into locals, mostly checked after the program has ended.
class ServiceDialogsTest : public RealProgramTest {
protected:
    /// Opens the menu (its items take their states) and triggers the item.
    void Trigger(const char *menu, const char *item)
    {
        auto *popup = mainForm->findChild<QMenu *>(QString::fromLatin1(menu));
        ASSERT_TRUE(popup) << menu;
        // The menu is not really popped up, so its signal is sent by hand. The items update their
        // visible and enabled states in answer to it, which is why this comes before the check on
        // the action.
        emit popup->aboutToShow();
        auto *action = mainForm->findChild<QAction *>(QString::fromLatin1(item));
        ASSERT_TRUE(action) << item;
        // A failing ASSERT leaves only Trigger, not the calling test. The caller goes on with its
        // result variables at their starting values, so these should be values its later
        // expectations reject.
        ASSERT_TRUE(action->isVisible() && action->isEnabled()) << item;
        action->trigger();
    }
};

// Plain copies of what the About box showed, since the dialog is closed before the expectations
// run. `Shown` stays false if the modal dialog was of another class.
struct TAboutSeen {
    bool Shown = false;
    QString Caption;
    bool EmblemShown = false;
    bool VersionShown = false;
    QString Version;
    QString Rights;
    QString Info;
    QString ProgramVersion;
    int InfoTop = 0;
};

TAboutSeen ReadAbout(QWidget *dialog)
{
    TAboutSeen seen;
    auto *box = dynamic_cast<TAboutBox *>(dialog);
    if (!box) return seen;
    seen.Shown = true;
    seen.Caption = box->windowTitle();
    // isVisible is true only while the whole dialog is on screen, so the two visibility flags have
    // to be read before the handler closes it.
    seen.EmblemShown = box->Emblem()->isVisible();
    seen.VersionShown = box->BusVersion()->isVisible();
    seen.Version = box->BusVersion()->text();
    seen.Rights = box->Rights()->text();
    seen.Info = box->Info()->toPlainText();
    seen.ProgramVersion = box->ProgramVersion()->text();
    // The top edge is kept to compare the layouts of the two passes: the description moves down
    // when the emblem and version block is shown above it.
    seen.InfoTop = box->Info()->geometry().top();
    return seen;
}

// The box is opened twice in one run, first with the bus's about data emptied and then with all of
// it set. The second pass relies on the box reading the data anew each time it opens.
TEST_F(ServiceDialogsTest, AboutBoxShowsTheBusAboutDataOrTheConfiguredText)
{
    TAboutSeen plain, full;
    host.RunMessageLoop = [&] {
        TAbout *about = mainForm->MainDataBus()->About();
        // A bus without emblem or description: the configured text fills the right side.
        about->SetEmblem(nullptr);
        auto empty = std::make_unique<TStringList>();
        about->SetDescription(empty.get());
        WhenModal([&](QWidget *dialog) {
            plain = ReadAbout(dialog);
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("about_box_plain.png"));
            dialog->close();
        });
        Trigger("mi_Help", "mi_About");
        // With an emblem, a version, a rights notice and a description of its own.
        QImage emblem(48, 48, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is filled before it becomes the emblem.
        emblem.fill(Qt::darkCyan);
        TBitmap bitmap;
        bitmap.SetImage(emblem);
        TPicture picture;
        picture.SetGraphic(&bitmap);
        about->SetEmblem(&picture);
        about->SetVersion(QStringLiteral("2.4"));
        about->SetCopyright(QStringLiteral("(c) Vantreel Demo Traders"));
        auto description = std::make_unique<TStringList>();
        description->SetText(QStringLiteral("Orders and customers of the demo shop."));
        about->SetDescription(description.get());
        // This pass needs its own handler, as it fills `full` where the first one filled `plain`.
        WhenModal([&](QWidget *dialog) {
            full = ReadAbout(dialog);
            SaveScreenshot(dialog->grab(), QStringLiteral("about_box.png"));
            dialog->close();
        });
        Trigger("mi_Help", "mi_About");
        mainForm->close();
        return 0;
    };
    // The program's own file carries its version.
    QFile self(program);
    // Opening for writing creates the file, and nothing is put into it. This has to happen before
    // RunStartupSteps, during which the About box asks for the version.
    ASSERT_TRUE(self.open(QIODevice::WriteOnly));
    self.close();
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);

    ASSERT_TRUE(plain.Shown);
    EXPECT_EQ(plain.Caption, QStringLiteral("About"));
    EXPECT_FALSE(plain.EmblemShown);
    EXPECT_FALSE(plain.VersionShown);
    // This text was not set by the test. It appears because the bus's own description is empty,
    // while the second pass must show the description from the bus instead.
    EXPECT_EQ(plain.Info, QStringLiteral("A program to browse, search, edit and print the records "
                                         "of data buses."));
    EXPECT_EQ(plain.ProgramVersion, QStringLiteral("Version : 3.8.7.422"));

    ASSERT_TRUE(full.Shown);
    EXPECT_TRUE(full.EmblemShown);
    EXPECT_EQ(full.Version, QStringLiteral("Version: 2.4"));
    EXPECT_EQ(full.Rights, QStringLiteral("(c) Vantreel Demo Traders"));
    // Trimmed so that a line break after the last line of the description makes no difference.
    EXPECT_EQ(full.Info.trimmed(), QStringLiteral("Orders and customers of the demo shop."));
    // Without the upper block the description starts higher up.
    EXPECT_LT(plain.InfoTop, full.InfoTop);
}

TEST_F(ServiceDialogsTest, WhereAmIListsThePlacesIndentedAndNothingWithoutANode)
{
    QStringList folderWithout, folderWith, data, app;
    QString domain, desktop, caption;
    bool readOnly = false;
    host.RunMessageLoop = [&] {
        TDatabus *bus = mainForm->MainDataBus();
        // With the selection cleared there is no place to report, so the folder trace has to come
        // out empty.
        bus->SelectNode(nullptr);
        {
            // The object lives only in this block. The second state gets an object of its own,
            // built after the node is selected.
            TWhereAmI where(bus, mainForm->DataTree());
            folderWithout =
                where.TraceFolder()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TWhereAmI where(bus, mainForm->DataTree());
        // Empty parts are dropped so that a closing line break adds no line. Leading blanks
        // survive the split, and the indentation check below needs them.
        folderWith = where.TraceFolder()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        data = where.TraceData()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        app = where.TraceApp()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        domain = where.Domain();
        desktop = where.Desktop();
        WhenModal([&](QWidget *dialog) {
            caption = dialog->windowTitle();
            auto *props = dynamic_cast<TPropDialog *>(dialog);
            // `readOnly` stays false if the dialog is not a property dialog, so the one
            // expectation covers both its class and its state.
            readOnly = props && props->PropForm()->ReadOnly();
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("where_am_i.png"));
            dialog->close();
        });
        Trigger("mi_Properties", "mi_WhereAmI");
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);

    EXPECT_TRUE(folderWithout.isEmpty());
    // Asserted to be non-empty because the loop below would pass without checking anything on an
    // empty list.
    ASSERT_FALSE(folderWith.isEmpty());
    ASSERT_FALSE(data.isEmpty());
    ASSERT_FALSE(app.isEmpty());
    // Line n is indented by 3n blanks.
    for (const QStringList *list : {&folderWith, &data})
        for (int n = 0; n < list->size(); ++n) {
            // For n = 2 the line must start with six blanks and have another character at index 6,
            // so a deeper indentation fails as well as a shallower one.
            EXPECT_TRUE((*list)[n].startsWith(QString(3 * n, QLatin1Char(' '))));
            EXPECT_NE((*list)[n].at(3 * n), QLatin1Char(' ')) << (*list)[n].toStdString();
        }
    EXPECT_GE(data.size(), 2) << "a folder and its node";
    EXPECT_FALSE(domain.isEmpty());
    EXPECT_FALSE(desktop.isEmpty());
    EXPECT_EQ(caption, QStringLiteral("Where Am I?"));
    EXPECT_TRUE(readOnly);
}

TEST_F(ServiceDialogsTest, FieldDialogHidesAColumnAndKeepsTheFieldsAsTheyAreNow)
{
    QString caption, hiddenName;
    int columnsBefore = 0, columnsAfter = 0;
    // `withoutNode` starts as true because false is the expected answer, so a call that was never
    // made cannot pass. `hiddenInGrid` starts as true because the loop over the columns combines
    // into it with "and".
    bool hiddenInGrid = true, persistent = false, withoutNode = true;
    int items = 0;
    QString status;
    host.RunMessageLoop = [&] {
        TDatabus *bus = mainForm->MainDataBus();
        bus->SelectNode(nullptr);
        // No handler is registered for this call: without a selected node it has to return false
        // without opening a dialog.
        withoutNode = ExecuteFieldDialog(QStringLiteral("Columns"), QStringLiteral("Visible"), bus);
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        auto *node = dynamic_cast<TDataNode *>(bus->SelectedNode());
        EXPECT_TRUE(node && node->DataSet());
        // The lambda returns an int, so ASSERT_TRUE, which returns nothing, cannot be used in it.
        // The EXPECT records the failure and this return keeps the null node from being used.
        if (!node || !node->DataSet()) return 0;
        mainForm->DetailGrid()->setFocus();
        QCoreApplication::processEvents();
        // Counted before the dialog opens, as the reference for the count after it. FieldCount
        // covers the columns the grid shows, so one hidden field lowers it by one.
        columnsBefore = mainForm->DetailGrid()->FieldCount();
        WhenModal([&](QWidget *dialog) {
            auto *fields = dynamic_cast<TFieldDlg *>(dialog);
            if (!fields) {
                ADD_FAILURE() << "no field dialog";
                dialog->close();
                return;
            }
            caption = dialog->windowTitle();
            items = fields->FieldView()->count();
            status = fields->StatusPanel(0)->text();
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("field_view_dialog.png"));
            // The user unticks the second field, as a click on its box would.
            QListWidgetItem *second = fields->FieldView()->item(1);
            // The item's text is the field's display label, which is what the loop over the grid's
            // columns compares it with.
            hiddenName = second->text();
            second->setCheckState(Qt::Unchecked);
            dialog->close();
        });
        Trigger("mi_View", "mi_FieldView");
        // Trigger returns after the dialog is closed, so the grid already has to reflect the
        // change here.
        columnsAfter = mainForm->DetailGrid()->FieldCount();
        for (int i = 0; i < mainForm->DetailGrid()->FieldCount(); ++i)
            hiddenInGrid =
                hiddenInGrid && mainForm->DetailGrid()->Fields(i)->DisplayLabel() != hiddenName;
        // DefaultFields is false once the data set has persistent fields, which keep settings such
        // as Visible instead of being created afresh at each opening.
        persistent = !node->DataSet()->DefaultFields();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);

    EXPECT_FALSE(withoutNode);
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Columns: "))) << caption.toStdString();
    EXPECT_GE(items, 2);
    // The first status panel shows the number of fields in the list, the hidden ones included.
    EXPECT_EQ(status, QString::number(items));
    EXPECT_EQ(columnsAfter, columnsBefore - 1);
    EXPECT_TRUE(hiddenInGrid);
    EXPECT_TRUE(persistent);
}

TEST_F(ServiceDialogsTest, SetForAllGivesEveryItemTheSelectedItemsState)
{
    std::vector<bool> visible;
    bool result = true;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        auto *node = dynamic_cast<TDataNode *>(mainForm->MainDataBus()->SelectedNode());
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        // Hidden before the dialog opens, so the first item comes up unticked and there is a state
        // to pass on that the other fields need not have.
        node->DataSet()->Fields()[0]->SetVisible(false);
        WhenModal([&](QWidget *dialog) {
            auto *fields = dynamic_cast<TFieldDlg *>(dialog);
            if (fields) {
                // The hidden first field's state, for all.
                fields->FieldView()->setCurrentRow(0);
                // The popup's items take their states when it is about to show, and those states
                // depend on the current row. The row is therefore set first, and the signal is
                // sent by hand because the menu is not opened.
                emit fields->Pm()->aboutToShow();
                QAction *forAll = fields->Pm()->findChild<QAction *>(QStringLiteral("mi_ForAll"));
                EXPECT_TRUE(forAll && forAll->isVisible() && forAll->isEnabled());
                // The item's check mark mirrors the selected field, which is hidden. Triggering it
                // gives that same unticked state to the whole list.
                EXPECT_FALSE(forAll->isChecked());
                forAll->trigger();
            }
            dialog->close();
        });
        // `result` started as true, so the false expected below has to come from this call.
        result = ExecuteFieldDialog(QStringLiteral("Columns"), QStringLiteral("Visible"),
                                    mainForm->MainDataBus());
        for (int i = 0; i < node->DataSet()->Fields().Count(); ++i)
            visible.push_back(node->DataSet()->Fields()[i]->Visible());
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    // Only check boxes changed: no format differs, so nothing to re-read.
    EXPECT_FALSE(result);
    // With a single field "for all" would prove nothing, as that field was hidden by the test
    // itself.
    ASSERT_GE(visible.size(), 2u);
    for (bool shown : visible) EXPECT_FALSE(shown);
}

// The same dialog is opened twice with the same arguments. Between the calls just the integration
// services change, so the difference in the tool bar comes from the answer of IsWordDocumentOpen.
TEST_F(ServiceDialogsTest, TheWordFieldButtonsShowOnlyWithAnOpenDocument)
{
    bool hiddenWithoutDocument = false;
    bool shownWithDocument = false;
    QStringList inserted;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        auto *node = dynamic_cast<TDataNode *>(mainForm->MainDataBus()->SelectedNode());
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        // The program's own engine never has a document open in a word processor.
        EXPECT_FALSE(IsWordDocumentOpen());
        WhenModal([&](QWidget *dialog) {
            // isHidden tells whether the tool bar itself was hidden, whatever the state of its
            // parents. If the dialog has another class the flag stays false and the test fails.
            if (auto *fields = dynamic_cast<TFieldDlg *>(dialog))
                hiddenWithoutDocument = fields->ToolBar()->isHidden();
            dialog->close();
        });
        ExecuteFieldDialog(QStringLiteral("Word Fields"), QString(), mainForm->MainDataBus(),
                           nullptr, true);
        // With a document open the buttons put the selected field into it.
        TIntegrationServiceSlots &services = IntegrationServices();
        // The service slots are shared by the program, so the old functions are kept to be put
        // back. The replacement for InsertWordField refers to this test's `inserted` and must not
        // outlive it.
        const auto oldOpen = services.IsWordDocumentOpen;
        const auto oldInsert = services.InsertWordField;
        services.IsWordDocumentOpen = [] { return true; };
        services.InsertWordField = [&](const QString &text, const QString &name) {
            inserted << text + u'|' + name;
        };
        WhenModal([&](QWidget *dialog) {
            if (auto *fields = dynamic_cast<TFieldDlg *>(dialog)) {
                shownWithDocument = !fields->ToolBar()->isHidden();
                fields->FieldView()->setCurrentRow(0);
                // The order of the names fixes the order of the entries in `inserted`. AddField1
                // passes an empty text with the field name, AddField2 passes the display label
                // with it.
                for (const char *name : {"AddField1", "AddField2"})
                    if (auto *add =
                            fields->ToolBar()->findChild<QAction *>(QString::fromLatin1(name)))
                        add->trigger();
            }
            dialog->close();
        });
        ExecuteFieldDialog(QStringLiteral("Word Fields"), QString(), mainForm->MainDataBus(),
                           nullptr, true);
        // Put back as soon as the second dialog is closed. The early return above comes before the
        // slots are replaced, so it has nothing to restore.
        services.IsWordDocumentOpen = oldOpen;
        services.InsertWordField = oldInsert;
        TField *first = node->DataSet()->Fields()[0];
        // For a field NAME labelled Customer the two entries would be "|NAME" and "Customer|NAME".
        EXPECT_EQ(inserted, (QStringList{u'|' + first->FieldName(),
                                         first->DisplayLabel() + u'|' + first->FieldName()}));
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(hiddenWithoutDocument);
    EXPECT_TRUE(shownWithDocument);
}

TEST_F(ServiceDialogsTest, SaveAsTextFileAsksTheTextOptions)
{
    TTextFileExportRequest seen;
    bool asked = false;
    QString optionsCaption;
    // Kept before the program starts, because the lambda replaces the slot with one that refers to
    // the local `seen`.
    const auto placeholder = IntegrationServices().StartTextFileExport;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        // The text export job of the integration layer takes the request.
        IntegrationServices().StartTextFileExport = [&](const TTextFileExportRequest &request) {
            // The request is copied, as the reference need not be valid after the call. Nothing is
            // exported here, so the test checks the request and not a file.
            seen = request;
        };
        // Takes the place of the file dialog: it sets the name and answers true, as if the user
        // had accepted. The .txt name leads on to the text options.
        TZqSaveDialog::Runner() = [this](TZqSaveDialog *dialog) {
            dialog->SetFileName(Root("docs/customers.txt"));
            return true;
        };
        WhenModal([&](QWidget *dialog) {
            auto *options = dynamic_cast<TTxtFileDlg *>(dialog);
            // The pointer turns into a bool: true if the dialog that came up is the one for the
            // text options.
            asked = options;
            if (!options) {
                dialog->close();
                return;
            }
            optionsCaption = dialog->windowTitle();
            options->RecordDelimiter()->button(1)->click(); // Unix
            options->Pref()->setText(QStringLiteral("<"));
            options->Suff()->setText(QStringLiteral(">"));
            // The Fixed box arrives in the request as SpacePadding.
            options->Fixed()->setChecked(true);
            // Accepted, not just closed as in the other tests, because the export has to go on
            // with the chosen options.
            options->accept();
        });
        DetailGridMenuSaveAs(mainForm, mainForm->DetailGrid());
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    // The result is kept and checked later. A failing ASSERT_EQ returns at once and would leave
    // the export slot and the dialog runner pointing to functions that use this test's locals.
    const int result = RunStartupSteps(host);
    IntegrationServices().StartTextFileExport = placeholder;
    TZqSaveDialog::Runner() = nullptr;
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(optionsCaption.endsWith(QStringLiteral(" - Format")));
    // The field delimiter was not touched in the dialog, so this is its default, a tab. The record
    // delimiter comes from the Unix button.
    EXPECT_EQ(seen.FieldDelimiter, QStringLiteral("\t"));
    EXPECT_EQ(seen.RecordDelimiter, QStringLiteral("\n"));
    EXPECT_EQ(seen.Prefix, QStringLiteral("<"));
    EXPECT_EQ(seen.Suffix, QStringLiteral(">"));
    EXPECT_TRUE(seen.SpacePadding);
    EXPECT_FALSE(seen.DosEncoding);
    EXPECT_TRUE(seen.DataSet);
    // Written beside the target, which it replaces when the job is done.
    EXPECT_EQ(QFileInfo(seen.FileName).absolutePath(),
              QFileInfo(Root("docs/customers.txt")).absolutePath());
}

} // namespace

namespace {

// A bus that came from outside (a file in the system's temporary folder) opens through the
// security warning, whose Certificate button checks the sender's certificate: a bus without
// an exchange work flow has none (50135).
TEST_F(ServiceDialogsTest, TheSecurityWarningsCertificateButtonChecksTheSender)
{
    // Being in this folder is what makes the bus count as one from outside. The folder is deleted
    // with the object, so it has to live until the program has ended.
    QTemporaryDir downloads; // in the system's temporary folder
    ASSERT_TRUE(downloads.isValid());
    const QString bus = MakeDemoCopy(downloads.path());
    ASSERT_FALSE(bus.isEmpty());
    bool warned = false, certificateShown = false;
    QStringList messages;
    // Owns the timer and is declared after the variables the timer's function refers to. It is
    // destroyed before them, so no tick can reach a variable that is gone.
    QObject answerer;
    auto *timer = new QTimer(&answerer);
    // Dialogs appear here while the bus is being opened, and one appears on top of another, so a
    // timer looks for the active one every 10 ms.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        if (auto *warning = dynamic_cast<TCheckBusDlg *>(dialog)) {
            // The warning stays open over many ticks, but its button must be clicked just once.
            if (warned) return;
            warned = true;
            certificateShown = warning->CertificateButton()->isVisible();
            // The button's check shows its message in a dialog of its own, answered below.
            QTimer::singleShot(0, warning->CertificateButton(), &QPushButton::click);
            // The delay gives the timer time to answer the certificate message first. The bus is
            // opened only if the warning is the active dialog again, and with `warning` as context
            // the call is dropped if that dialog has been destroyed.
            QTimer::singleShot(200, warning, [warning] {
                if (QApplication::activeModalWidget() != warning) return;
                warning->SetAction(TCheckBusDlg::caOpen);
                warning->OkButton()->click();
            });
            return;
        }
        // Any other modal dialog is a message. Its text is taken from the remark label, or its
        // title if it has none, and it is answered with No where there is such a button.
        auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
        messages << (remark ? remark->text() : dialog->windowTitle());
        if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("btnNo")))
            no->click();
        else
            dialog->close();
    });
    timer->start();
    // The loop only closes the form, since the warning was already answered while the startup
    // steps opened the bus.
    host.RunMessageLoop = [&] {
        mainForm->close();
        return 0;
    };
    Arguments({bus});
    RunStartupSteps(host);
    EXPECT_TRUE(warned);
    EXPECT_TRUE(certificateShown);
    // value(0) gives an empty string if no message matches, so the expectation fails and prints
    // the messages instead of reading past the end of the list.
    const QString noCertificate = messages.filter(QStringLiteral("certificate")).value(0);
    EXPECT_TRUE(noCertificate.contains(QLatin1String("has no certificate for \"Sender\"")))
        << messages.join(QLatin1Char('|')).toStdString();
}

} // namespace

namespace {

// The grid's title menu ends with Properties: the column's field in the property dialog.
TEST_F(ServiceDialogsTest, TitleMenuPropertiesShowsTheColumnsField)
{
    QString caption, expected;
    bool enabled = false;
    host.RunMessageLoop = [&] {
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TGridTitleMenu *menu = grid->TitleMenu();
        // Prepares the menu for column 1 without showing it. The state of the Properties item is
        // read after this, because it depends on the column.
        menu->Prepare(1);
        enabled = menu->PropertiesItem()->Enabled();
        // Built from the same column's label, so a column labelled City would give "City -
        // Properties".
        expected = grid->Fields(1)->DisplayLabel() + QStringLiteral(" - Properties");
        WhenModal([&](QWidget *dialog) {
            caption = dialog->windowTitle();
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("grid_title_properties.png"));
            dialog->close();
        });
        // A disabled item is not clicked. The caption then stays empty and both expectations fail.
        if (enabled) menu->PropertiesItem()->Click();
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(caption, expected);
}

} // namespace

namespace {

// The text options as the export takes them, from the choices of the dialog.
TEST(TextFileOptionsTest, ChoicesGiveTheDelimitersEncodingAndPadding)
{
    // Encoding, Record and Field are button ids. Record 0 gives CR LF, 1 gives LF and 2 the typed
    // text. Field 0 gives a tab and 1 the typed text, and Encoding 1 means DOS. `Expected` is
    // filled by position: its second flag is the DOS encoding, and its last two texts are the
    // field delimiter and then the record delimiter.
    struct TCase {
        const char *Name;
        int Encoding, Record, Field;
        QString RecordText, FieldText;
        TTextFileOptions Expected;
    } cases[] = {
        {"defaults",
         0,
         0,
         0,
         {},
         {},
         {false, false, {}, {}, QStringLiteral("\t"), QStringLiteral("\r\n")}},
        {"Unix and Tab",
         0,
         1,
         0,
         {},
         {},
         {false, false, {}, {}, QStringLiteral("\t"), QStringLiteral("\n")}},
        {"own delimiters, DOS",
         1,
         2,
         1,
         QStringLiteral("~"),
         QStringLiteral(";"),
         {false, true, {}, {}, QStringLiteral(";"), QStringLiteral("~")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new dialog for each case, so no choice or typed text carries over. It is shown because
        // isVisible is false for the edits of a hidden dialog.
        TTxtFileDlg dialog;
        dialog.show();
        dialog.Encoding()->button(c.Encoding)->click();
        dialog.RecordDelimiter()->button(c.Record)->click();
        dialog.FieldDelimiter()->button(c.Field)->click();
        // ". . ." shows its edit for the delimiter; another choice hides it.
        EXPECT_EQ(dialog.RDelim()->isVisible(), c.Record == 2);
        EXPECT_EQ(dialog.FDelim()->isVisible(), c.Field == 1);
        // Keys are typed only where the choice has brought up the edit. In the third case "~" goes
        // to the record delimiter and ";" to the field delimiter.
        if (c.Record == 2) QTest::keyClicks(dialog.RDelim(), c.RecordText);
        if (c.Field == 1) QTest::keyClicks(dialog.FDelim(), c.FieldText);
        const TTextFileOptions got = dialog.Options();
        EXPECT_EQ(got.DosEncoding, c.Expected.DosEncoding);
        EXPECT_EQ(got.FieldDelimiter, c.Expected.FieldDelimiter);
        EXPECT_EQ(got.RecordDelimiter, c.Expected.RecordDelimiter);
        // The padding box is never ticked in these cases, so it has to stay off whatever the other
        // choices are.
        EXPECT_FALSE(got.SpacePadding);
    }
}

// Up in a delimiter's edit goes back to the item before it: "Unix" and "Tab".
TEST(TextFileOptionsTest, UpLeavesTheDelimiterEditForTheItemBefore)
{
    TTxtFileDlg dialog;
    dialog.show();
    // The last choice of each group brings up its edit, which must be visible to receive the key.
    // Up then moves the record group from 2 to 1 and the field group from 1 to 0.
    dialog.RecordDelimiter()->button(2)->click();
    dialog.FieldDelimiter()->button(1)->click();
    QTest::keyClick(dialog.RDelim(), Qt::Key_Up);
    QTest::keyClick(dialog.FDelim(), Qt::Key_Up);
    EXPECT_EQ(dialog.RecordDelimiter()->checkedId(), 1);
    EXPECT_EQ(dialog.FieldDelimiter()->checkedId(), 0);
    // Leaving the own-delimiter choice by key has to hide the edit just as a click on another
    // button does.
    EXPECT_FALSE(dialog.RDelim()->isVisible());
    EXPECT_FALSE(dialog.FDelim()->isVisible());
    SaveScreenshot(dialog.grab(), QStringLiteral("text_file_options.png"));
}

} // namespace

// Help > Report Error starts the support request; without a support address in the
// configuration it says so.
TEST_F(ServiceDialogsTest, ReportErrorStartsTheSupportRequest)
{
    QString shown;
    host.RunMessageLoop = [&] {
        // Emptied before the menu item is triggered, so the request stops at the message about the
        // missing address.
        SupportMail.clear();
        WhenModal([&](QWidget *dialog) {
            // If the dialog has no remark label `shown` stays empty and the comparison at the end
            // fails.
            if (auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox")))
                shown = remark->text();
            dialog->close();
        });
        Trigger("mi_Help", "mi_SendErrDlg");
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    ASSERT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(shown, QStringLiteral("No support mail address is set in the configuration."));
}
