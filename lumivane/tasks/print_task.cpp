/*
 * Runs a print task either by asking the bus to show the document in a preview or by running the
 * script while the direct-print slot is bound to FireNewPage. The slot is one function shared by
 * the whole program, so Perform binds it just before the script and unbinds it on the normal way
 * out and on a throw.
 */
#include "lumivane/tasks/print_task.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"

LV_PUBLISHED(TPrintTaskDialog, TDialogInfo) {}

LV_PUBLISHED(TPrintTask, TProTask)
{
    c.Prop("Preview", &Self::Preview, &Self::SetPreview).Default(false);
    c.Prop("Dialog", &Self::Dialog, &Self::SetDialog);
    c.Prop("OnNewPage", &Self::OnNewPage, &Self::SetOnNewPage);
}

TPrintTask::TPrintTask(TComponent *owner)
    : TProTask(owner), m_dialog(std::make_unique<TPrintTaskDialog>(this))
{}

TPrintTask::~TPrintTask() = default;

void TPrintTask::SetOnNewPage(TProTask *value)
{
    if (m_onNewPage == value) return;
    if (m_onNewPage && m_onNewPage != this) m_onNewPage->RemoveFreeNotification(this);
    m_onNewPage = value;
    if (value && value != this) value->FreeNotification(this);
}

void TPrintTask::UnlinkTask(TComponent *task)
{
    TProTask::UnlinkTask(task);
    if (m_onNewPage && static_cast<TComponent *>(m_onNewPage) == task) m_onNewPage = nullptr;
}

void TPrintTask::FireNewPage()
{
    // A task set as its own OnNewPage is skipped; executing it here would start the same document
    // again from inside its own script.
    if (m_onNewPage && m_onNewPage != this) m_onNewPage->Execute(this);
}

void TPrintTask::Perform()
{
    if (m_preview && Bus()) {
        Bus()->TaskNotify(this, bcPrintPreview);
        return;
    }
    const auto &bind = DirectPrintNewPageSlot();
    if (bind) bind([this] { FireNewPage(); });
    try {
        RunScript();
    } catch (...) {
        if (bind) bind(nullptr);
        throw;
    }
    if (bind) bind(nullptr);
}

std::function<void(std::function<void()>)> &DirectPrintNewPageSlot()
{
    static std::function<void(std::function<void()>)> slot;
    return slot;
}

void RegisterPrintTaskClasses()
{
    RegisterClasses({TPrintTaskDialog::StaticClassInfo(), TPrintTask::StaticClassInfo()});
}
