/*
 * Lets scripts show, hide, focus and close a component that is also a widget. EvalMember answers
 * these names itself and returns false for the rest, which then go on to the general member
 * lookup. Closing or releasing a form asks the window to go and then aborts the script, so no
 * further statement of it works on a form that is leaving.
 */
#include "lumivane/script_gui/control_members.h"

#include "lumivane/foundation_gui/floating_forms.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/platform_object.h"
#include "lumivane/script/service_objects.h"
#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"

#include <QPointer>
#include <QWidget>

namespace {

class TScriptControl : public TScriptPlatformObject<TComponent> {
public:
    // The component serves both as the object and as the anchor whose life it shares. The widget
    // is watched separately through a QPointer, which turns null when it is destroyed.
    TScriptControl(TComponent *component, QWidget *widget)
        : TScriptPlatformObject(component, component), m_widget(widget)
    {}

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        QWidget *widget = m_widget.data();
        if (!widget) return false;
        if (name == QLatin1String("handle")) {
            // winId() creates the native window if the widget has none yet; the handle is cut to
            // its low 32 bits.
            out = TScriptValue::LongWord(static_cast<std::uint32_t>(widget->winId()));
        } else if (name == QLatin1String("show")) {
            widget->show();
            // The state is read back, not assumed: a control shown inside a hidden parent is still
            // not visible, and the answer is false.
            out = TScriptValue(widget->isVisible());
        } else if (name == QLatin1String("hide")) {
            widget->hide();
            out = TScriptValue(!widget->isVisible());
        } else if (name == QLatin1String("focused")) {
            out = TScriptValue(widget->hasFocus());
        } else if (name == QLatin1String("canfocus")) {
            out = TScriptValue(CanFocus(widget));
        } else if (name == QLatin1String("setfocus")) {
            // A hidden or disabled control cannot take the focus: false, not an error.
            if (CanFocus(widget)) {
                // Keyboard focus takes effect only in the active window, so the window is
                // activated first. The answer below is whether the focus has really arrived.
                widget->activateWindow();
                widget->setFocus(Qt::OtherFocusReason);
            }
            out = TScriptValue(widget->hasFocus());
        } else if ((name == QLatin1String("close") || name == QLatin1String("release")) &&
                   IsScriptForm(Object(), widget)) {
            CloseForm(widget, name == QLatin1String("release"));
            // Abort leaves by an exception, so no result is set for these two members.
            Abort();
        } else {
            return false;
        }
        return true;
    }

private:
    static bool CanFocus(const QWidget *widget)
    {
        return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
    }

    // The form itself (for a docked form, the form it is docked in) closes or goes; the
    // main form ends the program instead.
    static void CloseForm(QWidget *widget, bool release)
    {
        QWidget *form = widget->window();
        // This test comes first so that the main form is neither closed nor deleted here,
        // whichever member was called.
        if (form == GetZQFormList().MainForm()) {
            TerminateProgram();
            return;
        }
        if (release)
            form->deleteLater();
        else
            form->close();
    }

    QPointer<QWidget> m_widget;
};

} // namespace

bool IsScriptForm(const TComponent *component, const QWidget *widget)
{
    // A docked form is no window of its own, so its component's class decides.
    return widget->isWindow() || PlatformInheritsFrom(component, QStringLiteral("TCustomForm")) ||
           PlatformInheritsFrom(component, QStringLiteral("TForm"));
}

std::unique_ptr<TScriptObject> MakeControlScriptObject(TComponent *component, QWidget *widget)
{
    return std::make_unique<TScriptControl>(component, widget);
}
