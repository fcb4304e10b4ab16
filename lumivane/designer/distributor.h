#pragma once
// The creation wizards of the mail tasks: a table mail (the rows of a node mailed as a file) and
// a work flow (a node, or the whole bus, passed as a bus file from one address to the next),
// with the pages they show. The task factory runs them for their classes.

#include <QString>

class TComponent;
class TDatabus;
class TPropDialog;
class TProTask;
class TProtoNode;
struct TFactoryData;

/// The mail page of a mail task: style, file type, addresses (required), subject and body;
/// with lists its enumeration rows are drop-down lists. Not yet shown; the owner is the wizard
/// when the page is docked into one.
TPropDialog *CreateMailAgentDialog(const QString &caption, TProTask *task, TComponent *wizard,
                                   bool lists);
/// The work-flow page: the actions the receivers acknowledge and the return address.
TPropDialog *CreateWorkFlowDialog(TProTask *task, TComponent *wizard);

/// Adds a task to the commands of the bus under a node, while tasks may run: a plain data
/// node (not agile) takes it into its own tool menu, anything else (or no node) into the bus's
/// main tool menu. The bus is marked changed when the task was added.
void AddToolMenuItem(TDatabus *bus, TProtoNode *node, TProTask *task);

/// Makes and edits mail tasks for the task factory.
class TDistributor {
public:
    /// The bus of the factory call in progress.
    TDatabus *Bus = nullptr;

    /// The table mail wizard: the mail page with its choices as lists, the run choice (a new
    /// task, when offered) and the task's page. True on OK.
    bool TableMailWizard(TFactoryData &data);
    /// The work-flow wizard: the mail page, the work-flow page, the open key and password of
    /// the sender certificate, the run choice (a new task, when offered) and the task's page.
    /// True on OK.
    bool WorkFlowWizard(TFactoryData &data);

    /// The handlers the task factory registers; userData is a distributor (null: one made for
    /// the call).
    static bool TableMailHandler(void *userData, TFactoryData &data);
    static bool WorkFlowHandler(void *userData, TFactoryData &data);

private:
    bool Run(TFactoryData &data, bool workFlow);
};
