#pragma once
// The print task: its script draws a document on the scripts' "printer". With Preview set the
// bus asks its windows to show the document in a preview dialog (which runs the script into
// its own preview); otherwise the script draws straight onto the printer.

#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/pro_task.h"

#include <functional>
#include <memory>

/// Where the preview dialog of a print task was placed and its split balance (the page list
/// starts narrower than in other dialogs).
class TPrintTaskDialog : public TDialogInfo {
    LV_CLASS(TPrintTaskDialog)

public:
    explicit TPrintTaskDialog(TProtected *owner = nullptr) : TDialogInfo(owner)
    {
        SetBalance(1471);
    }
};

class TPrintTask : public TProTask {
    LV_CLASS(TPrintTask)

public:
    explicit TPrintTask(TComponent *owner);
    ~TPrintTask() override;

    /// The document opens in the preview dialog instead of going to the printer.
    bool Preview() const { return m_preview; }
    void SetPreview(bool value) { m_preview = value; }
    TPrintTaskDialog *Dialog() const { return m_dialog.get(); }
    void SetDialog(TPrintTaskDialog *value) { m_dialog->Assign(value); }
    /// Runs at every new page of the document (a page header, say).
    TProTask *OnNewPage() const { return m_onNewPage; }
    void SetOnNewPage(TProTask *value);

    /// Runs OnNewPage, when set, with this task as its sender.
    void FireNewPage();
    /// Runs the script that draws the document (the preview dialog calls it for its preview).
    void RunDocumentScript() { RunScript(); }

protected:
    /// With Preview and a bus: the bus's notification 46 with this task. Otherwise the script
    /// draws straight to the printer, the direct-print preview's new pages firing OnNewPage.
    void Perform() override;
    void UnlinkTask(TComponent *task) override;

private:
    bool m_preview = false;
    std::unique_ptr<TPrintTaskDialog> m_dialog;
    TProTask *m_onNewPage = nullptr;
};

/// Binds the direct-print preview's new-page event to the function (an empty function
/// unbinds it). The program fills the slot at start-up; left empty, a print task without
/// preview has no new-page event.
std::function<void(std::function<void()> onNewPage)> &DirectPrintNewPageSlot();

void RegisterPrintTaskClasses();
