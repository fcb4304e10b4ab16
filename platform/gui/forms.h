#pragma once
// Forms: top-level windows that are components too (their owner is independent of their Qt
// parent), and the screen, which knows every form that exists, the active one and the
// program's main form.

#include "platform/classes/component.h"

#include <QList>
#include <QString>
#include <QWidget>

/// A window that is a component. A form without a parent widget floats (is a window of its
/// own); one put into another widget is docked.
class TForm : public QWidget, public TComponent {
    LV_CLASS(TForm)

public:
    /// Joins the screen's form list.
    explicit TForm(TComponent *owner);
    /// Leaves the screen's form list (and stops being the main form).
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &value) { setWindowTitle(value); }
    /// A window of its own: not docked into another widget.
    bool Floating() const { return isWindow(); }
    /// Shown and enabled.
    virtual bool CanFocus() const;
    /// Activates the window and gives it the keyboard focus.
    virtual void SetFocus();

    /// Shows the form application-modal and waits until it closes; the modal result.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    /// Sets the result; a result other than 0 closes the form.
    void SetModalResult(int result);
    bool InModalLoop() const { return m_loop != nullptr; }

protected:
    /// A close the form accepts ends its modal loop.
    void closeEvent(QCloseEvent *event) override;
    /// Sets the result without closing (for a form that is closing).
    void KeepModalResult(int result) { m_modalResult = result; }

private:
    int m_modalResult = 0;
    class QEventLoop *m_loop = nullptr;
};

/// The screen: the forms in the order they were made, the active form and the main form.
class TScreen {
public:
    int FormCount() const { return int(m_forms.size()); }
    /// Throws EListError for an index out of range.
    TForm *Forms(int index) const;
    /// True when form is one of the screen's current forms.
    bool HasForm(const TObject *form) const;
    /// The form of the active window, else the last form that took the focus through
    /// SetFocus; null when none of them exists.
    TForm *ActiveForm() const;
    /// The program's main form; null before it is made.
    TForm *MainForm() const { return m_mainForm; }
    void SetMainForm(TForm *form) { m_mainForm = form; }
    /// Repaints every form that is showing.
    void RepaintVisibleForms();

private:
    friend class TForm;
    QList<TForm *> m_forms;
    TForm *m_mainForm = nullptr;
    TForm *m_focused = nullptr;
};

/// The program's screen.
TScreen &Screen();
