#pragma once
// TDlgForm: the base form of the program's small dialogs. It places itself over the window it
// belongs to and tells a wizard that hosts it as a page whether the page may be finished.
// TFlatMenu: the list choice built on it, a menu-coloured list from which the user picks one
// line (Enter, a click or the line's hot-key character); docked as a wizard page it shows
// check boxes instead, and lines the caller requires must stay checked.

#include "lumivane/controls/str_view.h"
#include "platform/gui/forms.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

#include <functional>

class TDlgForm : public TForm {
    LV_CLASS(TDlgForm)

public:
    explicit TDlgForm(TComponent *owner);

    std::function<void(TDlgForm *)> OnCanFinish;
    std::function<void(TDlgForm *)> OnCannotFinish;
    std::function<void(TDlgForm *, int, int)> OnPageStateChanged;
    /// A following page a wizard chains to this one (not owned).
    QWidget *LinkedPage = nullptr;

    void EnableLinkedPage(bool enabled);
    virtual bool CanFinish() { return true; }
    /// Tells the host whether the dialog may finish now.
    void UpdateFinishState();

    /// Enter (without modifiers) clicks doIt and Esc clicks cancel, as a dialog's default and
    /// cancel buttons do; either may be null.
    void SetDialogButtons(QAbstractButton *doIt, QAbstractButton *cancel);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    virtual void DoCanFinish();
    virtual void DoCannotFinish();
    virtual void DoPageStateChanged(int a, int b);
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_activated = false;
    QPointer<QAbstractButton> m_doItButton;
    QPointer<QAbstractButton> m_cancelButton;
};

class TFlatMenu : public TDlgForm {
    LV_CLASS(TFlatMenu)

public:
    explicit TFlatMenu(TComponent *owner);

    TStrView *Menu() const { return m_menu; }
    /// The pictures of the lines (line n shows picture n).
    QList<QPixmap> Images;
    /// The line that stands for the current value (drawn bold); -1 for none.
    int CurrentIndex = -1;
    /// The width the pictures take at the left of the lines (0 without pictures).
    int ImageWidth() const;
    /// Shown as a window of its own rather than docked as a wizard page.
    bool Floating() const { return m_floating; }

    bool CanFinish() override;
    /// Shows the form modally; true on OK, and then index is the chosen line. The form is
    /// freed in every case.
    static bool Execute(TFlatMenu *form, int &index);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FitSize();
    void Choose();
    bool HotKey(const QString &text);

    TStrView *m_menu;
    bool m_floating = true;
};

/// A list choice captioned by the caption without its hot-key "&" and trailing "..", over the
/// lines, with the line of index current and selected; owned by the screen's active form.
TFlatMenu *CreateFlatMenu(const QString &caption, const QStringList &lines, int index);
/// Lets the user pick one of the lines; true when one was chosen (then index is it).
bool ExecuteFlatMenu(const QString &caption, const QStringList &lines, int &index);
