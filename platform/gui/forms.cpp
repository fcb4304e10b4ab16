#include "platform/gui/forms.h"

#include "platform/rtl/exceptions.h"

#include <QApplication>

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

TForm *TScreen::Forms(int index) const
{
    if (index < 0 || index >= m_forms.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_forms.at(index);
}

bool TScreen::HasForm(const TObject *form) const
{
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
