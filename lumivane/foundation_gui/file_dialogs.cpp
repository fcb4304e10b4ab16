/*
 * Shows Qt's own modal save and open dialogs and hands back the chosen name. Both entry points set
 * up a local dialog and end in one shared helper, which writes the caller's fileName only after
 * the user accepts with a selection, so a cancelled dialog leaves it as it was.
 */
#include "lumivane/foundation_gui/file_dialogs.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/str_utils.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

bool RunFileDialog(QFileDialog &dialog, QString &fileName)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().first();
    return true;
}

} // namespace

bool ExecuteSaveDialog(QString &fileName, const QString &filter, const QString &title)
{
    QFileDialog dialog(nullptr, title);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QtFileFilter(filter));
    // Set once before the dialog runs: choosing another filter in the dialog does not change the
    // suffix added to a name typed without one.
    dialog.setDefaultSuffix(FilterIndexExtension(filter, 1));
    // A name such as /data/a.txt opens the dialog in /data with a.txt filled in; an empty one
    // leaves Qt's default directory.
    if (!fileName.isEmpty()) {
        dialog.setDirectory(QFileInfo(fileName).absolutePath());
        dialog.selectFile(QFileInfo(fileName).fileName());
    }
    return RunFileDialog(dialog, fileName);
}

bool ExecuteOpenDialog(QString &fileName, const QString &filter, const QString &title)
{
    QFileDialog dialog(nullptr, title);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QtFileFilter(filter));
    return RunFileDialog(dialog, fileName);
}
