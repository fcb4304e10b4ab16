#pragma once
// The login dialog of database and remote logins: the database name, a user name and a
// password of at most 31 characters each, OK and Cancel. Widgets are named LoginDialog,
// DatabaseCaption, DatabaseLabel, Separator, UserNameEdit, PasswordEdit, OKButton and
// CancelButton.

#include <QDialog>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class TDbLoginData;

/// The keystroke guard: offered every key typed into the user name or password edit; true
/// when it took the key (the edit then does not see it). Empty until the guard is installed.
extern std::function<bool(QWidget *edit, QKeyEvent *event)> LoginKeystrokeGuard;

class TLoginDialog : public QDialog {
public:
    /// remote: the caption "Remote Login" and no database caption, label or separator.
    TLoginDialog(const TDbLoginData &data, bool remote, QWidget *parent = nullptr);

    QString UserName() const;
    QString Password() const;
    /// The keyboard indicator (" EN "), shown only with several layouts.
    QLabel *LayoutIndicator() const { return m_layoutIndicator; }
    /// The pop-up menu ("Properties").
    QMenu *PopupMenu() const { return m_popup; }
    /// Brings back the layout that was current when the dialog showed.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_databaseCaption = nullptr;
    QLabel *m_databaseLabel = nullptr;
    QLabel *m_layoutIndicator = nullptr;
    QMenu *m_popup = nullptr;
    QString m_savedLayout;
    void UpdateLayoutIndicator();
};

/// Shows the dialog modally for data; on OK the user name and password are written back and
/// the answer is true.
bool ShowLoginDialog(TDbLoginData &data, bool remote);
/// Fills the login dialog slot (LoginDialogService) with ShowLoginDialog.
void InstallLoginDialog();
