/*
 * Gives scripts their access to the widgets through one TScriptGui implementation placed in the
 * script environment. The active form, control and window are asked from Qt again on each call, so
 * no widget pointer is kept between calls. Where there is no widget application, these calls
 * answer with null, zero, false or an empty string, or do nothing.
 */
#include "lumivane/script_gui/script_gui.h"

#include "lumivane/script/script_environment.h"
#include "lumivane/script/script_object.h"
#include "lumivane/script_gui/control_members.h"
#include "platform/classes/component.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace {

// False for a plain QCoreApplication and also when no application object exists; the static
// QApplication calls below depend on this check.
bool HaveWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QWidget *ActiveWindow()
{
    return HaveWidgets() ? QApplication::activeWindow() : nullptr;
}

class TWidgetScriptGui : public TScriptGui {
public:
    std::unique_ptr<TScriptObject> ControlObject(TComponent *component) override
    {
        // A cross-cast from TComponent to QWidget: it succeeds only for an object that derives
        // from both, and a component that is no widget gets null.
        auto *widget = dynamic_cast<QWidget *>(component);
        return widget ? MakeControlScriptObject(component, widget) : nullptr;
    }
    TComponent *ActiveForm() override { return dynamic_cast<TComponent *>(ActiveWindow()); }
    TComponent *ActiveControl() override
    {
        return HaveWidgets() ? dynamic_cast<TComponent *>(QApplication::focusWidget()) : nullptr;
    }
    quint32 ActiveWindowHandle() override
    {
        QWidget *window = ActiveWindow();
        return window ? static_cast<quint32>(window->winId()) : 0u;
    }
    bool ActiveWindowMinimized() override
    {
        QWidget *window = ActiveWindow();
        return window && window->isMinimized();
    }
    void ShowActiveWindow(bool minimized) override
    {
        QWidget *window = ActiveWindow();
        if (!window) return;
        if (minimized)
            window->showMinimized();
        else
            window->showNormal();
    }
    void Beep() override
    {
        if (HaveWidgets()) QApplication::beep();
    }
    QString ChooseFile(bool save, const QString &title, const QString &start,
                       const QString &filter) override
    {
        // "file must exist" for opening, "overwrite prompt" for saving: the Qt dialogs' own.
        if (!HaveWidgets()) return {};
        // A cancelled dialog returns an empty string, the same answer as without widgets.
        return save ? QFileDialog::getSaveFileName(ActiveWindow(), title, start, filter)
                    : QFileDialog::getOpenFileName(ActiveWindow(), title, start, filter);
    }
};

} // namespace

void InstallScriptGui()
{
    ScriptEnvironment().Gui = std::make_shared<TWidgetScriptGui>();
}
