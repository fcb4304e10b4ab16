/*
 * Asks the user whether a bus may be opened and, on request, moves it to a copy on disk first. The
 * answer goes back through accept; an accepted dialog also sets the macro lock in the bus's
 * permissions. The save choices then copy the file, point the bus's URL at the copy and can add a
 * desktop shortcut.
 */
#include "lumivane/mainwin/check_channel.h"

#include "lumivane/forms/check_bus_dialog.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/roller.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kLexSender = 286;

} // namespace

void MainDataBusCheckChannel(TObject *sender, bool &accept)
{
    accept = false;
    auto *bus = dynamic_cast<TDatabus *>(sender);
    if (!bus) return;
    TCheckBusDlg dialog(QApplication::activeWindow());
    dialog.App()->setText(bus->GetShortTitle());
    // The sender's certificate is the exchange work flow's pair; a bus without one has none.
    TKestrom *window = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *form = dynamic_cast<TKestrom *>(top); form && form->MainDataBus() == bus)
            window = form;
    if (window)
        dialog.SetOnCertificate(
            [window] { CheckCertificate(window, QString(), QString(), LexiconText(kLexSender)); });
    if (dialog.exec() != QDialog::Accepted) return;
    // Set before the save steps, so cancelling the file prompt below still opens the bus from its
    // original place.
    accept = true;
    bus->Permission()->SetLockMacros(dialog.LckMacro()->isChecked());
    const int action = dialog.Action();
    if (action == TCheckBusDlg::caOpen) return;
    // Save: the bus file is copied where the user says, and the bus goes on from the copy.
    const QString source = bus->URL()->FullPath();
    QString target = QFileInfo(source).fileName();
    if (!PromptSaveFileName(bus->GetShortTitle(), true, target)) return;
    // Absolute paths are compared because a target that is the source itself would otherwise be
    // removed before it could be copied.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(source).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an existing target has to go first.
        if (QFile::exists(target) && !QFile::remove(target))
            throw Exception(QStringLiteral("Cannot replace %1").arg(target));
        if (!QFile::copy(source, target))
            throw Exception(QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    }
    bus->URL()->SetFullPath(target);
    if (action == TCheckBusDlg::caSaveAndShortcut)
        CreateDesktopShortcut(target, QString(), bus->GetShortTitle());
}
