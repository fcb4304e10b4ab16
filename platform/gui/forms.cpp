/*
 * Keeps the screen's list of forms in step with their construction and destruction, and runs modal
 * forms on a nested event loop. ShowModal waits in that loop until an accepted close ends it.
 * SetModalResult stores the result before it closes the form, so the waiting call has it to
 * return.
 */
#include "platform/gui/forms.h"

#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>

LV_PUBLISHED(TForm, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
}

TForm::TForm(TComponent *owner) : QWidget(nullptr), TComponent(owner)
{
    Screen().m_forms.append(this);
}

TForm::~TForm()
{
    if (m_loop) m_loop->quit();
    TScreen &screen = Screen();
    screen.m_forms.removeOne(this);
    if (screen.m_mainForm == this) screen.m_mainForm = nullptr;
    if (screen.m_focused == this) screen.m_focused = nullptr;
    Destroying();
}

bool TForm::CanFocus() const
{
    return isVisible() && isEnabled();
}

void TForm::SetFocus()
{
    Screen().m_focused = this;
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

int TForm::ShowModal()
{
    m_modalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    // A form that is hidden again by the time show and activation return skips the loop, since its
    // close may already have passed and nothing would end the wait.
    if (isVisible()) loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    hide();
    return m_modalResult;
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (result != 0) close();
}

void TForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_loop) m_loop->quit();
}

TForm *TScreen::Forms(int index) const
{
    if (index < 0 || index >= m_forms.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_forms.at(index);
}

bool TScreen::HasForm(const TObject *form) const
{
    // Only addresses are compared and form is not dereferenced, so a pointer to a form that is
    // already deleted can be asked about.
    for (const TForm *f : m_forms)
        if (static_cast<const TObject *>(f) == form) return true;
    return false;
}

TForm *TScreen::ActiveForm() const
{
    QWidget *active = QApplication::activeWindow();
    for (TForm *f : m_forms)
        if (f == active) return f;
    return m_focused;
}

void TScreen::RepaintVisibleForms()
{
    for (TForm *f : m_forms)
        if (f->isVisible()) f->repaint();
}

TScreen &Screen()
{
    static TScreen screen;
    return screen;
}
