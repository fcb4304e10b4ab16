#pragma once
// The settings dialog of the schedule viewer: the database path, the user and the password
// written to "settings.ini".

#include "quenby/quenby_files.h"

#include <QDialog>

class QLineEdit;

/// Made once by the main window, which shows it modally; it keeps its edits between showings.
/// Widgets (object names): DatabaseEdit, UserEdit, PasswordEdit, OKBtn, CancelBtn.
class TOKBottomDlg : public QDialog {
    Q_OBJECT

public:
    /// Runs FormCreate.
    explicit TOKBottomDlg(const TQuenbyFolders &folders);

    /// Fills the edits from the settings file; an empty database falls back on the registry.
    void FormCreate();
    /// Writes the edits to the settings file and closes with OK; a file that cannot be written
    /// is reported by `onError` and the dialog stays open.
    void OKBtnClick();
    void CancelBtnClick();

    /// Shows a failure to write the settings; set by the main window.
    std::function<void(const QString &text)> OnError;

    QLineEdit *DatabaseEdit() const { return m_database; }
    QLineEdit *UserEdit() const { return m_user; }
    QLineEdit *PasswordEdit() const { return m_password; }

private:
    TQuenbyFolders m_folders;
    QLineEdit *m_database;
    QLineEdit *m_user;
    QLineEdit *m_password;
};
