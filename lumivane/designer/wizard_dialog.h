#pragma once
// The program's multi-page dialog: pages docked into a stack under a tip bar with a glyph, a
// row of Back / Next / Do It / Apply / Cancel buttons below and, unless the settings skip it,
// a final check page listing what each page will do. Each page may register notifications for
// being entered, shown, committed, applied, closed and for its lines on the check page. Also
// the run-choice adapter of tasks and the two task pages the task wizards share.

#include "lumivane/controls/uh_form.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class TDatabus;
class TDlgForm;
class TPropDialog;
class TProTask;
class TStrings;
class TWizardDialog;

/// What a wizard asks of the task that owns it (a wizard task of the bus); each may be empty.
struct TWizardTaskSlots {
    std::function<bool()> CanDoIt;
    std::function<bool()> CanApply;
    /// True when the wizard may close without asking.
    std::function<bool()> CanClose;
    /// The banner text (rich text or plain).
    std::function<QString()> BannerText;
    /// Resets the task (the information kiosk restarts a wizard from scratch).
    std::function<void()> Reset;
    /// Runs form event 0 load, 1 show, 2 activate, 3 close of the task's dialog settings.
    std::function<void(int kind)> FireFormEvent;
};

class TWizardDlg : public TUHForm {
    LV_CLASS(TWizardDlg)

public:
    using TNotify = std::function<void()>;
    using TCheckList = std::function<void(TStrings &lines)>;

    /// One page: its control, its notifications and the tip bar text.
    struct TPage {
        QPointer<QWidget> Page;
        TNotify OnShow, OnDoIt, OnApply, OnClose, OnEnter;
        TCheckList OnCheckList;
        QString Title;
        QMenu *ChoiceMenu = nullptr;
    };

    explicit TWizardDlg(TComponent *owner);
    ~TWizardDlg() override;

    /// Docks the control as the next page; the title is the given one or the control's caption.
    void AddPage(QWidget *control, const QString &title = QString(), TNotify onShow = {},
                 TNotify onDoIt = {}, TNotify onApply = {}, TNotify onClose = {},
                 TCheckList onCheckList = {}, TNotify onEnter = {});
    /// A property dialog as a page: entered checks its rows, Do It commits them; its validity
    /// drives the buttons; its bars are hidden.
    void AddPropertyPage(TPropDialog *dialog, const QString &title);
    /// A dialog form as a page: while it is shown its finish answer (and every change of it)
    /// enables the buttons; onDoIt runs when the wizard commits.
    void AddDlgFormPage(TDlgForm *form, const QString &title, TNotify onDoIt = {});
    int PageCount() const { return int(m_pages.size()); }
    /// The page's control, null outside the range.
    QWidget *PageForm(int index) const;
    /// The index of the page shown now.
    int CurrentPage() const;

    /// The wizard task's settings (not owned; may be null) and what the task answers.
    void SetSettings(TWizardDialog *settings) { m_settings = settings; }
    TWizardDialog *Settings() const { return m_settings; }
    void SetWizardTask(const TWizardTaskSlots &task);
    /// Takes the settings again after they changed: Apply and the minimum width by the
    /// repetition, the Cancel caption, the buttons' layout and states.
    void RefreshSettings();
    bool HasWizardTask() const { return m_hasWizard; }
    /// The object the wizard works on (not owned).
    void SetWizard(TObject *object) { m_wizardObject = object; }
    TObject *WizardObject() const { return m_wizardObject; }

    /// The window may be hidden and kept when closed (when the configuration allows it).
    bool CacheOnClose = false;
    /// Tip text of the check page.
    QString EndTip;
    std::function<void(int page)> OnPageChanged;
    /// After a commit.
    TNotify OnDoIt;

    /// Without pages: message 50010 and the result 3 without showing; else the modal result.
    int ShowModalWizard();

    // The buttons' state and the page stepping.
    void UpdateButtons();
    void PageValid();
    void PageInvalid();
    void NextClick();
    void PriorClick();
    void DoItClick();
    void ApplyClick();
    void CancelClick();
    /// Whether the check page is part of the wizard.
    bool CheckPageShown() const;
    int NextEligible(int direction) const;
    bool AtFirst() const;
    bool AtLast() const;
    /// The check page's text.
    QString CheckText() const;

    QPushButton *PriorButton() const { return m_btnPrior; }
    QPushButton *NextButton() const { return m_btnNext; }
    QPushButton *DoItButton() const { return m_btnDoIt; }
    QPushButton *ApplyButton() const { return m_btnApply; }
    QPushButton *CancelButton() const { return m_btnCancel; }
    QLabel *TipBar() const { return m_tipBar; }
    QTextEdit *BannerEdit() const { return m_banner; }
    QWidget *ToolBar() const { return m_toolBar; }
    /// The glyph's menu: copy and print the check text, report an error (the support request).
    QMenu *ChoicePM() const { return m_choicePM; }
    /// Pops up the glyph's menu at the glyph (not in info-kiosk mode).
    void GlyphClick();

    /// Whether a closing window may be hidden and kept (the personal configuration decides;
    /// empty: never).
    static std::function<bool(QWidget *form)> &CanCacheFormHook();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Prepare();
    void ApplySettings();
    void GoTo(int index);
    void PageChanged(int index);
    void FillCheckPage();
    void AfterMove();
    bool AutoFocusPage();
    void ApplyAll();
    void Restart();
    void LayoutButtons();
    void FireFormEvent(int kind);
    bool Persistent() const;
    int LastNotebookPage() const;
    bool CloseQuery();

    std::vector<TPage> m_pages;
    QLabel *m_glyph;
    QLabel *m_tipBar;
    QWidget *m_helpBar;
    QStackedWidget *m_formStack;
    QTextEdit *m_checkForm;
    QWidget *m_checkPage;
    QWidget *m_toolBar;
    QTextEdit *m_banner = nullptr;
    QMenu *m_choicePM = nullptr;
    QAction *m_miCopy = nullptr;
    QAction *m_miPrint = nullptr;
    QAction *m_miSupportDlg = nullptr;
    QPushButton *m_btnPrior, *m_btnNext, *m_btnDoIt, *m_btnApply, *m_btnCancel;
    TWizardDialog *m_settings = nullptr;
    TWizardTaskSlots m_task;
    bool m_hasWizard = false;
    TObject *m_wizardObject = nullptr;
    bool m_prepared = false;
    bool m_returnedToStart = false;
    bool m_activated = false;
    int m_maxPageReached = 0;
    bool m_initialPageUsed = false;
};

/// How a task wizard's run choice decides: run without keeping, keep and run, keep only.
enum TTAAction { tskExec, tskSaveExec, tskSave };
LV_DECLARE_ENUM(TTAAction);

/// The run choice of a task wizard; "execute only" disables the task's own page.
class TTaskAdapter : public TComponent {
    LV_CLASS(TTaskAdapter)

public:
    explicit TTaskAdapter(TComponent *owner = nullptr) : TComponent(owner) {}
    TTAAction Action() const { return m_action; }
    void SetAction(TTAAction value);
    QWidget *Dialog() const { return m_dialog; }
    void SetDialog(QWidget *value);
    bool WillRun() const { return m_action == tskExec || m_action == tskSaveExec; }
    bool RunOnly() const { return m_action == tskExec; }
    std::function<void()> OnChange;

private:
    void Changed();
    TTAAction m_action = tskExec;
    QPointer<QWidget> m_dialog;
};

/// When offered, the run choice page (titled message 50117) wired to the wizard's buttons; the
/// adapter (owned by the wizard), else null.
TTaskAdapter *AddTaskActionPage(TWizardDlg *wizard, bool offer);
/// The task's property page in instant mode, titled `title` (empty: message 50118); the
/// adapter's page.
TPropDialog *AddTaskPropsPage(TWizardDlg *wizard, TProTask *task, TTaskAdapter *adapter,
                              const QString &caption = QString(), const QString &title = QString());
/// The text of a message number, for page titles.
QString WizardMessageText(int number);
