#pragma once
// TCheckBusDlg: the security warning shown before a bus that came from outside (a file in the
// temporary folder: a mail attachment, a download) is opened. It names the document and its
// sender, explains the risk, and lets the user open it, save it, or save it with a desktop
// shortcut, with its macros cut off or not.

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TCheckBusDlg : public QDialog {
public:
    /// The enclosure actions, in the order of the radio group.
    enum TAction { caOpen = 0, caSave = 1, caSaveAndShortcut = 2 };

    explicit TCheckBusDlg(QWidget *owner = nullptr);

    QLabel *App() const { return m_app; }
    QLabel *Author() const { return m_author; }
    QPlainTextEdit *Memo() const { return m_memo; }
    QCheckBox *LckMacro() const { return m_lckMacro; }
    QPushButton *CertificateButton() const { return m_btnCert; }
    QPushButton *OkButton() const { return m_btnOk; }
    QPushButton *CancelButton() const { return m_btnCancel; }
    /// The chosen item of "Enclosure Action".
    int Action() const;
    void SetAction(int value);
    /// The Certificate button's check; without one the button is hidden.
    void SetOnCertificate(std::function<void()> check);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_app;
    QLabel *m_author;
    QPlainTextEdit *m_memo;
    QButtonGroup *m_action;
    QCheckBox *m_lckMacro;
    QPushButton *m_btnCert;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
    std::function<void()> m_onCertificate;
};
