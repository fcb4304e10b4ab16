#pragma once
// The property dialog: a property form in a scroll box under a tool bar (commit, undo, copy,
// close) over a status bar with the keyboard layout indicator and the editing state. It is the
// modal dialog over any object's properties, the frame of the input dialogs and pages, and a
// page docked into a wizard.

#include "lumivane/controls/uh_form.h"

#include <QString>

class QAction;
class QScrollArea;
class QToolBar;
class QToolButton;
class TKBDMenu;
class TPropForm;
class TStatusBox;

class TPropDialog : public TUHForm {
    LV_CLASS(TPropDialog)

public:
    explicit TPropDialog(TComponent *owner);
    ~TPropDialog() override;

    TPropForm *PropForm() const { return m_form; }
    QScrollArea *ScrollBox() const { return m_scrollBox; }
    QAction *Commit() const { return m_commit; }
    QAction *Copy() const { return m_copy; }
    QToolButton *UndoButton() const { return m_undo; }
    TStatusBox *Status() const { return m_status; }
    QToolBar *ToolBar() const { return m_toolBar; }
    TKBDMenu *LayoutMenu() const { return m_layoutMenu; }

    bool CanCommit = false;
    bool NoAutoSize = false;
    bool StretchLastEdit = false;

    void HideCommit();
    void HideUndo();
    void HideCopy();
    void HideBars();
    void EnableKeyPreview();
    /// Sizes the dialog to its rows within four fifths of the screen height and three quarters
    /// of its width.
    void AutoSize();
    /// Stores every row and, when floating, closes with OK.
    void DoCommit();
    /// Whether the commit action is enabled now.
    bool CommitEnabled() const;
    /// The mini help of a control: a tool bar button's own, else the configuration's text
    /// for the row (or the control outside the rows); true when a text was shown.
    bool ShowMiniHelp(QWidget *control);
    /// The screen size the dialog sizes itself for (replaceable for tests).
    static std::function<QSize()> &ScreenSizeHook();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateCommit();

    TPropForm *m_form;
    QScrollArea *m_scrollBox;
    QWidget *m_display;
    QToolBar *m_toolBar;
    QAction *m_commit;
    QAction *m_copy;
    QToolButton *m_doIt;
    QToolButton *m_undo;
    QToolButton *m_cancel;
    TStatusBox *m_status;
    TKBDMenu *m_layoutMenu;
    bool m_keyPreview = false;
};

/// A new dialog over the object, captioned with the caption or lexicon 45.
TPropDialog *CreatePropertyDialog(const QString &caption, TObject *object, TComponent *owner);
/// The modal property dialog over the object; true on OK.
bool ShowPropertyDialog(const QString &caption, TObject *object, bool readOnly, bool hideCommit,
                        TComponent *owner, bool instant, bool *applyToAll);
