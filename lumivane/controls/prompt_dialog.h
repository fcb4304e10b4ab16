#pragma once
// The window in which the message service shows every message: information, questions, errors
// and choices, with an optional "do not ask again" box and a details page. The user can copy or
// print a report of the message, open its mini help, start a support request or show the
// program's information page.

#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/dialog_services.h"

#include <QStringList>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

/// Widgets by object name: Img, Ntbk (RemarkBox and List on page 1, DetailBox on page 2),
/// TabSet, Suppress, btnUnaware, btnDoIt, btnNo, btnHelp, btnPrint; the popup menu's actions
/// mi_Copy, mi_SpDlg and mi_Props.
class TPromptDlg : public TUHForm, public IPromptDialog {
    LV_CLASS(TPromptDlg)

public:
    explicit TPromptDlg(TComponent *owner = nullptr);
    ~TPromptDlg() override;

    // IPromptDialog
    void SetCaption(const QString &caption) override;
    void SetRemark(const QString &text) override;
    void SetDetail(const QString &text) override;
    void SetListCaption(const QString &caption) override;
    void SetListItems(const QStringList &items) override;
    void SetListItemIndex(int index) override;
    int ListItemIndex() const override;
    void SetSuppressCaption(const QString &caption) override;
    void SetSuppressChecked(bool checked) override;
    bool SuppressChecked() const override;
    void SetHelpContext(int context) override;
    void SetKind(int kind) override;
    int ShowModal() override;

    int Kind() const { return m_kind; }
    /// The report of the message (for copying and printing), one line each.
    QStringList ReportLines() const;
    /// Copies the report to the clipboard.
    void CopyReport();
    /// Prints the report on the current printer.
    void PrintReport();
    /// Shows the help text of the message's number through the mini help.
    void ShowHelpText();
    /// Updates the popup menu (visible and enabled items) and returns it.
    QMenu *PopupMenu();

    /// The prompt dialogs that exist, oldest first.
    static QList<TPromptDlg *> OpenDialogs();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QPushButton *AddButton(const QString &name, int hint, int result);
    void FitMessage();

    QLabel *m_img;
    QStackedWidget *m_ntbk;
    QLabel *m_remark;
    QGroupBox *m_list;
    QVBoxLayout *m_listLayout;
    QButtonGroup *m_listButtons;
    QPlainTextEdit *m_detail;
    QTabBar *m_tabs;
    QCheckBox *m_suppress;
    QPushButton *m_unaware;
    QPushButton *m_doIt;
    QPushButton *m_no;
    QPushButton *m_help;
    QPushButton *m_print;
    QMenu *m_menu;
    QAction *m_miCopy;
    QAction *m_miSpDlg;
    QAction *m_miProps;
    QStringList m_listItems;
    int m_kind = 0;
};

/// Makes the program's message dialog the message service's dialog and fills the error box,
/// beep and modal wait slots that are still empty; the mini help becomes MiniHelpHook.
void InstallPromptDialog();
