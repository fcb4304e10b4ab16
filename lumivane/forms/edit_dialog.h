#pragma once
// TEditDialog: the modal window in which a user inserts or edits one record of a data node, or
// looks at it. Its body is a record form switched to editing; around it sit a tool bar of
// actions, a task bar with the node's dialog tasks, an optional bottom bar with big Do It and
// Apply buttons and a status bar. Its optional parts come from the node's dialog settings
// (InsDialog, EditDialog, InfoDialog). ExecuteEditDialog and ShowRecordDialog are the entry
// points the main window calls for the bus's edit and insert requests and for showing a record.

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TBottomBar;
class TTaskSpreader;
class TDataNode;
class TDataSource;
class TDatabus;
class TKBDMenu;
class TDutyForm;
class TEditDialogInfo;
class TOskAlpha;
class TProTask;
class TStatusBox;

class TEditDialog : public QDialog {
public:
    explicit TEditDialog(QWidget *parent = nullptr);
    ~TEditDialog() override;

    TDutyForm *DutyForm() const { return m_form; }
    TDataSource *MainDS() const { return m_mainDS.get(); }
    TDatabus *GetDatabus() const;
    /// Gives the bus to the record form; the DoIt and Apply shortcuts follow it.
    void SetDatabus(TDatabus *bus);
    TDataNode *Node() const { return m_node; }
    void SetNode(TDataNode *node);
    bool ApplyAllowed() const { return m_applyAllowed; }
    void SetApplyAllowed(bool value);
    /// The dialog sizes itself to the form's content when it shows.
    void SetAutoAlign(bool value) { m_autoAlign = value; }
    /// The settings of the node's current state (null without a node).
    TEditDialogInfo *Settings() const;

    QAction *actDoIt = nullptr;
    QAction *actApply = nullptr;
    QAction *actUndo = nullptr;
    QAction *actTest = nullptr;
    QAction *actSetPatt = nullptr;
    QAction *actClearPatt = nullptr;
    QAction *actPatBook = nullptr;
    QAction *actFieldFilter = nullptr;
    QAction *actCalc = nullptr;

    /// Recomputes the enabled state of every action.
    void UpdateActions();
    void DoIt();
    void Apply();
    /// Sizes the dialog to the record form's content, centred on the screen.
    void AlignToForm();
    /// The close question; true when the dialog may close.
    bool CloseQuery();
    /// The status bar's field type and hint, joined by ";" when both are there.
    QString StatusText() const;
    TStatusBox *StatusBar() const { return m_status; }
    QToolBar *TaskBar() const { return m_taskBar; }
    TTaskSpreader *TaskSpreader() const { return m_taskSpreader.get(); }
    TBottomBar *BottomBar() const { return m_bottomBar; }
    QMenu *TaskMenu() const { return m_taskMenu; }
    /// Fills the task bar with the node's dialog tasks; the band shows only with buttons.
    void FillTaskBar();
    /// Opens the task menu at a point of the task bar (on a task button or beside them).
    void PopupTaskMenu(const QPoint &barPos);
    /// Opens the keyboard layout menu at the status bar (Ctrl+K, the indicator); false with
    /// one layout.
    bool PopupKeyboardMenu();
    TKBDMenu *KBDMenu() const { return m_kbdMenu; }
    /// The on-screen keyboard (null unless the bus runs as an information kiosk).
    TOskAlpha *Osk() const { return m_osk; }
    /// The keyboard's filter: the current field can be changed and accepts the character.
    bool AcceptsChar(const QString &text) const;

    /// The form events (0 node set, 1 shown, 2 activated, 3 closed) of a dialog a handbook
    /// hosts go to the handbook; without it the node's dialog settings play their sounds.
    std::function<void(int kind)> OnFormEvent;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QToolButton *AddButton(const QString &name, QAction *action);
    void SetUp();
    void ApplySettings();
    void FieldEntered();
    void ArrangeToolBar();
    void ShowFloatingButtons();
    void HideTask();
    /// Orders and picks the record dialog's task links in the dual list; OK refills the bar.
    void ArrangeTasks();
    /// Makes the on-screen keyboard once, above the bottom bar, for a kiosk bus.
    void MakeOsk();
    void FireFormEvent(int kind);

    TDutyForm *m_form;
    std::unique_ptr<TDataSource> m_mainDS;
    TDataNode *m_node = nullptr;
    bool m_applyAllowed = true;
    bool m_autoAlign = false;
    bool m_shownOnce = false;
    TEditDialogInfo *m_soundSettings = nullptr;
    QWidget *m_coolBar;
    QWidget *m_toolBar;
    QWidget *m_taskBand;
    QToolBar *m_taskBar;
    QMenu *m_taskMenu;
    QAction *m_miTaskProps = nullptr;
    QAction *m_miHideTask = nullptr;
    QAction *m_miArrangeTask = nullptr;
    TProTask *m_menuTask = nullptr;
    std::unique_ptr<TTaskSpreader> m_taskSpreader;
    TBottomBar *m_bottomBar;
    TStatusBox *m_status;
    TKBDMenu *m_kbdMenu = nullptr;
    TOskAlpha *m_osk = nullptr;
    QMenu *m_viewMenu;
    QMenu *m_statusMenu;
    QToolButton *m_btnDoIt = nullptr;
    QToolButton *m_btnApply = nullptr;
    QToolButton *m_btnCancel = nullptr;
};

/// Edits (or, with insert, inserts) a record of the node in the dialog. True when it closed
/// with Do It or Apply; the node's data set has left the edit state either way.
bool ExecuteEditDialog(TDatabus *bus, TDataNode *node, bool insert);
/// Shows the node's current record without changing it. True on OK.
bool ShowRecordDialog(TDatabus *bus, TDataNode *node);
/// The bus's edit and insert requests open the record edit dialog.
void InstallRecordDialogHooks(TDatabus *bus);
