// The property dialog in the running program: the status bar's "View" command edits the style's
// status settings, and the bar follows on OK.
#include "program_fixture.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/model/settings/work_style.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

namespace {

class ProgramPropDialogTest : public RealProgramTest {};

} // namespace

// Drives the View item of the status bar's menu from start to end: the item opens a modal dialog,
// the handler given to WhenModal edits and commits it, and the checks after the run compare the
// bar and the style with what they were before.
TEST_F(ProgramPropDialogTest, TheStatusBarsViewCommandEditsItsSettings)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QStringList rows;
    // Each flag starts at the value that fails its check, so barAfter and styleAfter begin as
    // true: if the run leaves early, the test can't pass by accident.
    bool opened = false, barBefore = false, barAfter = true, styleAfter = true;
    bool filled = false, saved = false;
    host.RunMessageLoop = [&] {
        // The property dialogs fill their slots at start-up.
        filled = DialogServices().ShowPropertyDialog && DialogServices().EditViewSettingsDialog &&
                 DialogServices().InputPassword &&
                 !UnbuiltSlotNames().contains(QStringLiteral("KBDAdapter"));
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *bar = mainForm->findChild<QStatusBar *>(QStringLiteral("Status"));
        barBefore = bar && bar->isVisible();
        QMenu *menu = mainForm->StatusMenu();
        // The menu isn't popped up here, so its signal is sent by hand to let the handlers set up
        // the items before their state is read.
        emit menu->aboutToShow();
        auto *view = menu->findChild<QAction *>(QStringLiteral("mi_StatusView"));
        if (!view || !view->isVisible() || !view->isEnabled()) {
            mainForm->close();
            return 0;
        }
        // Registered before the trigger below, because the bar and the style are read as soon as
        // that call returns.
        WhenModal([&](QWidget *shown) {
            auto *dialog = dynamic_cast<TPropDialog *>(shown);
            opened = dialog != nullptr;
            if (!dialog) return;
            for (const auto &row : dialog->PropForm()->Rows()) {
                // Paths are collected in row order, and the check after the run compares that
                // order too.
                rows << row->Proxy()->GetPath();
                // The bar is switched off.
                if (row->Proxy()->GetName() == QLatin1String("Visible"))
                    static_cast<TBoolControl *>(row.get())->CheckBox()->click();
            }
            // The picture has to be taken before the commit, while the dialog is still up with its
            // changed check box.
            saved = SaveScreenshot(PictureWithDialog(dialog),
                                   QStringLiteral("program_status_view.png"));
            dialog->DoCommit();
        });
        view->trigger();
        QCoreApplication::processEvents();
        barAfter = bar && bar->isVisible();
        styleAfter = mainForm->Style()->Status()->Visible();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(filled);
    EXPECT_TRUE(saved);
    ASSERT_TRUE(opened) << "the property dialog opened";
    EXPECT_EQ(rows, QStringList({"DataPathShow", "ShowRecCount", "Visible"}));
    EXPECT_TRUE(barBefore);
    EXPECT_FALSE(styleAfter) << "the committed change reached the style";
    EXPECT_FALSE(barAfter) << "the bar follows";
}
