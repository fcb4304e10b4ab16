#pragma once
// Tasks that lead the user through data: the node browser (another bus, or a copy of the task's
// node, shown inside this program), the fill-out form (a look-up of its own kind), the edit
// guide (the nodes of a list edited one after another) and the wizard (look-up pages in the
// wizard dialog). Their windows belong to the main window, which these tasks reach through bus
// notifications (code 47) and the bus's OnNeedNextNode and OnNeedWizard events; the windows call
// back into them.

#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/task_roll.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

class TDataNode;
class TProtoNode;

/// The window settings of a node browser.
class TBrowserDialog : public TTaskDialog {
    LV_CLASS(TBrowserDialog)

public:
    explicit TBrowserDialog(TProtected *owner = nullptr) : TTaskDialog(owner) {}
};

/// Shows the bus at its URL, or a copy of its node when it has none, in a window of this program.
class TNodeBrowser : public TURLTask {
    LV_CLASS(TNodeBrowser)

public:
    explicit TNodeBrowser(TComponent *owner);
    ~TNodeBrowser() override;

    TBrowserDialog *Dialog() const { return m_dialog.get(); }
    void SetDialog(TBrowserDialog *value) { m_dialog->Assign(value); }
    /// The window runs modally and is freed when the run ends.
    bool Modal() const { return m_modal; }
    void SetModal(bool value) { m_modal = value; }
    /// The bus opens in a window of this process; otherwise the node opens in a new program.
    bool InProcess() const { return m_inProcess; }
    void SetInProcess(bool value) { m_inProcess = value; }

    /// The browser window kept for the next run (not owned; cleared when it goes).
    TComponent *DialogForm() const { return m_dialogForm; }
    void SetDialogForm(TComponent *form);
    /// The window gives back a browsed bus: this task's bus goes to the records the node of the
    /// same identity and its masters stand on there. True when the owner node is then its
    /// bus's selected node.
    bool SyncWithBus(TDatabus *browsed);
    /// A browser finishes no run from its window.
    bool CanDoIt() const override { return false; }
    /// The owner node's current record label and its label in brackets while it is the bus's
    /// selected node; else its label; the title without an owner node.
    QString GetCaption() const override;
    /// A node browser runs without a URL as well: nothing is checked.
    bool CheckURL() override { return true; }
    void GetTasks(QList<IProTask *> &tasks) override;
    void Notification(TComponent *component, TOperation operation) override;

protected:
    /// The script, then the bus asks its windows for the browser (code 47).
    void Perform() override;
    void UnlinkTask(TComponent *task) override;

private:
    std::unique_ptr<TBrowserDialog> m_dialog;
    bool m_modal = true;
    bool m_inProcess = true;
    TComponent *m_dialogForm = nullptr;
};

/// A look-up task of its own kind: it behaves as THandbook; the factory and the main window
/// treat it as a kind apart.
class TFillOutForm : public THandbook {
    LV_CLASS(TFillOutForm)

public:
    explicit TFillOutForm(TComponent *owner) : THandbook(owner) {}
};

/// Walks the user through a list of nodes, editing (or inserting into) one after another.
class TEditGuide : public TProTask {
    LV_CLASS(TEditGuide)

public:
    explicit TEditGuide(TComponent *owner);
    ~TEditGuide() override;

    // ---- Published
    /// A step whose record edit was cancelled goes on to the next step instead of ending.
    bool SkipCancel() const { return m_skipCancel; }
    void SetSkipCancel(bool value) { m_skipCancel = value; }
    /// The nodes to walk; empty: the detail nodes of the task's node.
    TNodeCollection *Items() const { return m_items.get(); }
    void SetItems(TNodeCollection *value) { m_items->Assign(value); }

    // ---- Run-time, read by the window that shows the steps
    /// The node of the current step (null outside a walk).
    TDataNode *TargetNode() const { return m_stepNode; }
    /// The window is asked to show the step node (set), or to go back to the task's node.
    bool GoToStep() const { return m_stepShown; }
    /// The window locates the step node with its record.
    bool WithRecord() const { return false; }
    /// The nodes of the walk and the index of the current step.
    const QList<TDataNode *> &Steps() const { return m_steps; }
    int StepIndex() const { return m_index; }

protected:
    /// Builds the steps, runs the script, walks the steps and finishes.
    void Perform() override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    void BuildSteps(TDataNode *node);
    /// The next step shown by the window; false (message 50225) when there is none or the
    /// window could not show it.
    bool NextStep();
    void Walk(TDataNode *node);
    void FinishWalk();
    bool IsItemsStored() const { return m_items->Count() > 0; }

    bool m_skipCancel = false;
    std::unique_ptr<TNodeCollection> m_items;
    QList<TDataNode *> m_steps;
    int m_index = -1;
    TDataNode *m_stepNode = nullptr;
    bool m_stepShown = false;
    bool m_stepNeedsBus = false;
};

/// Look-up pages in the wizard dialog: its Items hold THandbook tasks, one page each.
class TWizard : public TTaskRoll {
    LV_CLASS(TWizard)

public:
    explicit TWizard(TComponent *owner);
    ~TWizard() override;

    // ---- Published (Items, of the roll, links the page tasks: THandbook)
    int PageIndex() const { return m_pageIndex; }
    TWizardDialog *Dialog() const { return m_dialog.get(); }
    void SetDialog(TWizardDialog *value) { m_dialog->Assign(value); }
    TProTask *OnCanDoIt() const { return m_events[0]; }
    void SetOnCanDoIt(TProTask *value) { LinkEvent(0, value); }
    TProTask *OnCanApply() const { return m_events[1]; }
    void SetOnCanApply(TProTask *value) { LinkEvent(1, value); }
    TProTask *OnNextPage() const { return m_events[2]; }
    void SetOnNextPage(TProTask *value) { LinkEvent(2, value); }
    TProTask *OnPriorPage() const { return m_events[3]; }
    void SetOnPriorPage(TProTask *value) { LinkEvent(3, value); }
    TProTask *OnPageChange() const { return m_events[4]; }
    void SetOnPageChange(TProTask *value) { LinkEvent(4, value); }
    TProTask *OnBannerText() const { return m_events[5]; }
    void SetOnBannerText(TProTask *value) { LinkEvent(5, value); }

    // ---- The pages and the callbacks of the wizard dialog
    /// The linked look-up tasks, in order.
    QList<THandbook *> Pages() const;
    /// The dialog moved to page index: forward runs OnNextPage, backward OnPriorPage, and
    /// OnPageChange runs in both cases; nothing when the index is the current one.
    void PageChanged(int index);
    /// OnCanDoIt's outcome (false while it gives none), true without the task.
    bool CanDoIt() const override;
    /// OnCanApply's outcome, true without the task.
    bool CanApply() const override;
    /// The banner's file text when it exists, else OnBannerText's outcome as text.
    QString BannerText();
    /// Every page applies its pick, then each distinct page node takes its antihunt step, then
    /// every page starts its data context again.
    void ApplyPicks();
    /// Every page cancels its edit; the look-up buses of pages with a URL lose their selection
    /// and go to their first rows; then every page starts its data context again.
    void Reset();
    /// Commits the pages: every page applies its pick, then each distinct page node posts.
    void Commit();
    /// The names of candidates that no page lists and that name a field of node that is not
    /// calculated become page's FieldList; true when the list is not empty.
    bool BuildFieldList(THandbook *page, TDataNode *node, const QStringList &candidates);
    /// The dialog's Silent setting, or the task's bus (or the bus it belongs to) is silent.
    bool IsSilent() const;
    /// At least one page has no URL.
    bool HasLocalPage() const;
    /// The dialog caption when set; else the node's state caption, with the sender field's
    /// label when the task runs for a field.
    QString GetCaption() const override;
    void GetTasks(QList<IProTask *> &tasks) override;
    /// Refuses a wizard without pages.
    bool CanExecute() override;

protected:
    void CannotExecute() override;
    void Perform() override;
    void UnlinkTask(TComponent *task) override;

private:
    void LinkEvent(int index, TProTask *value);

    std::unique_ptr<TWizardDialog> m_dialog;
    int m_pageIndex = 0;
    bool m_running = false;
    TProTask *m_events[6] = {};
};

/// Registers the guide task classes for streaming.
void RegisterGuideTaskClasses();
