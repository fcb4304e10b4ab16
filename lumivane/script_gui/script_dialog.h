#pragma once
// The script editor of a task: the script text, its language, and after a compilation or a run
// of a script of the program's own language the compiled statements with their lines, texts and
// values, the statistics and the errors. Scripts are loaded from and saved to files, the files
// used last kept in a recent-files list.

#include "platform/gui/forms.h"

#include <QString>

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QToolBar;
class TGlue;
class TOpenHistory;
class TPCodeTree;
class TProTask;
class TSplitPan;
class TStatusBox;

class TScriptDlg : public TForm {
    LV_CLASS(TScriptDlg)

public:
    explicit TScriptDlg(TComponent *owner);
    ~TScriptDlg() override;

    TProTask *Task() const { return m_task; }
    /// Stores the memo into the task bound before, then shows the new task's script and
    /// language.
    void SetTask(TProTask *task);
    /// A given caption; none keeps the current one, or takes the script's title when empty.
    void SetScriptCaption(const QString &caption);

    /// Ctrl+F9: stores the lines and compiles them without running; shows the tree.
    void Compile();
    /// F9: stores the lines and runs the task; shows the tree, also after an error.
    void Execute();
    /// The memo's lines go into the task when they were changed.
    void StoreLines();
    /// Fills the tree from the task's context (own-language scripts only).
    void ShowTree();
    /// Selects the tree node of the statement on the caret's line.
    void SelectCaretLine();

    void NewScript();
    void OpenFile(const QString &fileName);
    void SaveFile(const QString &fileName);
    /// Loads a recent file; one that no longer exists shows message 50066.
    void Reopen(const QString &fileName);
    /// Both panes, or the memo alone.
    void SetShowResult(bool both);
    void UpdateActions();

    QPlainTextEdit *ScriptEdit() const { return m_scriptEdit; }
    TPCodeTree *CodeTree() const { return m_codeTree; }
    QComboBox *LanguageBox() const { return m_cbLang; }
    TSplitPan *Panel() const { return m_panel; }
    TStatusBox *Status() const { return m_status; }
    TOpenHistory *History() const { return m_history; }
    QAction *CompileAction() const { return m_acCompile; }
    QAction *ExecuteAction() const { return m_acExecute; }
    QString FileName() const { return m_fileName; }
    /// The keyboard layout that was current when the window showed (empty when none was
    /// switched).
    QString SavedLayout() const { return m_savedLayout; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TGlue *TaskGlue() const;
    void BuildMenu();
    void LanguageChosen();
    void SaveAs();
    void ChooseAndOpen();

    TProTask *m_task = nullptr;
    QString m_fileName;
    QString m_savedLayout;
    bool m_layoutSwitched = false;
    QMenuBar *m_menuBar = nullptr;
    QToolBar *m_toolBar = nullptr;
    QComboBox *m_cbLang = nullptr;
    TSplitPan *m_panel = nullptr;
    QPlainTextEdit *m_scriptEdit = nullptr;
    TPCodeTree *m_codeTree = nullptr;
    TStatusBox *m_status = nullptr;
    TOpenHistory *m_history = nullptr;
    QMenu *m_reopenMenu = nullptr;
    QAction *m_acCompile = nullptr;
    QAction *m_acExecute = nullptr;
    QAction *m_acShowResult = nullptr;
    QList<QAction *> m_taskActions;
};

/// Opens the editor on the task, owned by the active form, modally; true when the task's
/// script changed.
bool EditTaskScript(TProTask *task, const QString &caption);

/// The F12 key as the debugger key of the tasks, and the script editor as the place it opens
/// a task's script.
void InstallScriptEditor();
