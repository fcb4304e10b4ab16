#include "lumivane/forms/form_settings.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TFormSetup *FormSetupOf(TDataNode *node)
{
    return node ? node->Style()->Form() : nullptr;
}

TFormStyle *FormStyleOf(TDataNode *node, int state)
{
    return node ? node->GetFormStyleFor(state) : nullptr;
}

TFormNavigator *FormNavigatorOf(TDataNode *node)
{
    return node ? node->GetFormNavigator() : nullptr;
}

TEditDialogInfo *EditDialogInfoOf(TDataNode *node, int state)
{
    if (!node) return nullptr;
    return node->Style()->DialogFor(state == dsInsert, state != dsInsert && state != dsEdit);
}

TEditDialogInfo *EditDialogInfoOf(TDataNode *node)
{
    return node ? node->GetEditDialogInfo() : nullptr;
}

QString FormatStateCaption(TDataNode *node)
{
    return node ? node->FormatStateCaption() : QString();
}

namespace {

TFormPlacement PlacementOf(QWidget *window)
{
    TFormPlacement form;
    form.FormName = window->objectName().isEmpty()
                        ? QString::fromLatin1(window->metaObject()->className())
                        : window->objectName();
    form.Bounds = window->geometry();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) form.Screen = screen->geometry().size();
    if (window->isMinimized())
        form.State = fpMinimized;
    else if (window->isMaximized())
        form.State = fpMaximized;
    else if (window->isFullScreen())
        form.State = fpFullScreen;
    form.Borderless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
    return form;
}

} // namespace

bool ApplyDialogPlacement(const TDialogInfo *info, QWidget *window)
{
    if (!info || !window) return false;
    TFormPlacement form = PlacementOf(window);
    const TFormPosition state = form.State;
    if (!info->ApplyTo(form)) return false;
    window->setGeometry(form.Bounds);
    if (form.State != state) {
        if (form.State == fpMaximized) window->setWindowState(Qt::WindowMaximized);
        if (form.State == fpMinimized) window->setWindowState(Qt::WindowMinimized);
    }
    return true;
}

void SaveDialogPlacement(TDialogInfo *info, QWidget *window)
{
    if (info && window) info->SaveFrom(PlacementOf(window));
}
