#include "lumivane/designer/distributor.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/mail_tasks.h"
#include "platform/gui/forms.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QScopeGuard>

namespace {

constexpr int kModalOk = 1;
constexpr int kMsgWorkFlowPage = 50102;
constexpr int kMsgMailPage = 50104;
constexpr int kMsgCertificatePage = 50105;

/// The dialog settings the bus keeps for wizards of the task's class; null when it keeps none.
TAuxDialog *StoredSettingsFor(TDatabus *bus, TProTask *task)
{
    TInfoList *list = bus && bus->Style() ? bus->Style()->InfoList() : nullptr;
    TSetupItem *item = list ? list->FindItem(task->ClassName()) : nullptr;
    return item ? item->Dialog() : nullptr;
}

/// A new mail task of the data's class, about the target node (the bus without one); a work
/// flow comes back to the user's own address.
TMailAgent *MakeAgent(const TFactoryData &data)
{
    TProTask *task = NewFactoryTask(data.TaskClass, data.Bus);
    auto *agent = dynamic_cast<TMailAgent *>(task);
    if (!agent) {
        delete task;
        return nullptr;
    }
    agent->SetSubject(data.Target ? data.Target->DisplayLabel()
                                  : (data.Bus ? data.Bus->GetTitle() : QString()));
    if (auto *flow = dynamic_cast<TWorkFlow *>(agent)) {
        TMailSettings settings;
        if (const auto &source = MailSettingsSource()) source(settings);
        flow->SetReturnAddress(settings.Address);
    }
    return agent;
}

/// The certificate page's texts never show: the open key is masked like the password.
void MaskRow(TPropDialog *dialog, const QString &name)
{
    for (const auto &row : dialog->PropForm()->Rows())
        if (row->Proxy() && row->Proxy()->GetName() == name)
            if (auto *edit = qobject_cast<QLineEdit *>(row->Control()))
                edit->setEchoMode(QLineEdit::Password);
}

/// Overwrites a secret text before it goes.
void Forget(QString &text)
{
    text.fill(QLatin1Char(' '));
    text.clear();
}

/// The sender certificate of a work flow: the password signed and the open key sealed, each
/// with the other; without both texts the flow carries none.
void SetCertificate(TWorkFlow *flow, const QString &openKey, const QString &password)
{
    if (openKey.isEmpty() || password.isEmpty()) {
        flow->SetSign(QString());
        flow->SetSeal(QString());
        return;
    }
    QByteArray sign = password.toUtf8();
    QByteArray seal = openKey.toUtf8();
    SignAndSeal(sign, seal);
    // One character per byte: the certificate check reads them back the same way.
    flow->SetSign(QString::fromLatin1(sign));
    flow->SetSeal(QString::fromLatin1(seal));
    sign.fill('\0');
    seal.fill('\0');
}

} // namespace

TPropDialog *CreateMailAgentDialog(const QString &caption, TProTask *task, TComponent *wizard,
                                   bool lists)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, task, wizard);
    dialog->setObjectName(QStringLiteral("MailAgentDlg"));
    if (lists) dialog->PropForm()->ChoiceMode = 2;
    AddPage(dialog->PropForm(), QStringLiteral("MailAgent"));
    return dialog;
}

TPropDialog *CreateWorkFlowDialog(TProTask *task, TComponent *wizard)
{
    TPropDialog *dialog = CreatePropertyDialog(QString(), task, wizard);
    dialog->setObjectName(QStringLiteral("WorkFlowDlg"));
    AddPage(dialog->PropForm(), QStringLiteral("WorkFlow"));
    return dialog;
}

void AddToolMenuItem(TDatabus *bus, TProtoNode *node, TProTask *task)
{
    if (!bus || !task || !bus->CanRunTasks()) return;
    TDataNode *dataNode = node ? node->AsDataNode() : nullptr;
    TTaskCollection *menu = nullptr;
    if (dataNode && !dynamic_cast<TAgileNode *>(dataNode) && dataNode->Style())
        menu = dataNode->Style()->ToolMenu();
    else if (bus->Style())
        menu = bus->Style()->MainMenu()->ToolMenu()->Items();
    if (!menu || menu->IndexOfComponent(task) >= 0) return;
    menu->AddComponent(task);
    bus->SetModified();
}

bool TDistributor::TableMailWizard(TFactoryData &data)
{
    return Run(data, false);
}

bool TDistributor::WorkFlowWizard(TFactoryData &data)
{
    return Run(data, true);
}

bool TDistributor::TableMailHandler(void *userData, TFactoryData &data)
{
    TDistributor own;
    auto *distributor = userData ? static_cast<TDistributor *>(userData) : &own;
    return distributor->TableMailWizard(data);
}

bool TDistributor::WorkFlowHandler(void *userData, TFactoryData &data)
{
    TDistributor own;
    auto *distributor = userData ? static_cast<TDistributor *>(userData) : &own;
    return distributor->WorkFlowWizard(data);
}

bool TDistributor::Run(TFactoryData &data, bool workFlow)
{
    Bus = data.Bus;
    auto forgetBus = qScopeGuard([this] { Bus = nullptr; });
    if (!EnsureMailConfigured()) return false;
    const bool isNew = !data.Task;
    TMailAgent *agent = isNew ? MakeAgent(data) : dynamic_cast<TMailAgent *>(data.Task);
    if (!agent) return false;
    if (isNew) data.Task = agent;
    bool kept = false;
    // A task made here goes again unless the wizard is confirmed.
    auto dropNew = qScopeGuard([&] {
        if (isNew && !kept) {
            delete agent;
            data.Task = nullptr;
        }
    });

    auto *wizard = new TWizardDlg(Screen().ActiveForm());
    TWizardDlg *w = wizard;
    auto freeWizard = qScopeGuard([&w] { FreeFormSafely(w); });
    TAuxDialog *settings = StoredSettingsFor(Bus, agent);
    wizard->SetSettings(settings);
    const QString stored = settings ? PlainCaption(settings->Caption()) : QString();
    wizard->SetCaption(stored.isEmpty() ? TaskWizardCaption(agent->ClassType(), isNew) : stored);

    // The mail pages keep their rows until Do It: a cancelled edit leaves the task as it was.
    QList<QPointer<TPropDialog>> deferred;
    deferred << CreateMailAgentDialog(QString(), agent, wizard, !workFlow);
    wizard->AddPropertyPage(deferred.last(), WizardMessageText(kMsgMailPage));
    T3StrAdapter *keys = nullptr;
    if (workFlow) {
        deferred << CreateWorkFlowDialog(agent, wizard);
        wizard->AddPropertyPage(deferred.last(), WizardMessageText(kMsgWorkFlowPage));
        TPropDialog *certificate = CreateInputDialog(keys, ikOpenKey, QString(), QString());
        certificate->setObjectName(QStringLiteral("CertificateDlg"));
        MaskRow(certificate, QStringLiteral("Value1"));
        wizard->AddPropertyPage(certificate, WizardMessageText(kMsgCertificatePage));
    }
    // The texts of the certificate page do not outlive the wizard.
    auto forgetKeys = qScopeGuard([&keys] {
        if (!keys) return;
        Forget(keys->Value1);
        Forget(keys->Value2);
        Forget(keys->Value3);
    });
    TTaskAdapter *adapter = AddTaskActionPage(wizard, isNew && data.OfferRun);
    TPropDialog *props = AddTaskPropsPage(wizard, agent, adapter);
    if (props->PropForm()->AddProperty(QStringLiteral("URL"))) props->PropForm()->LoadAll();

    // A docked page does not commit by itself; a failing row keeps the wizard open.
    wizard->OnDoIt = [deferred] {
        for (const QPointer<TPropDialog> &page : deferred)
            if (page) page->PropForm()->StoreAll();
    };

    // The pages are made: the user works with the wizard at an ordinary cursor.
    RestoreCursor();
    if (wizard->ShowModalWizard() != kModalOk) return false;
    kept = true;
    if (auto *flow = dynamic_cast<TWorkFlow *>(agent); flow && keys)
        SetCertificate(flow, keys->Value1, keys->Value2);
    bool run = false;
    if (adapter) {
        agent->SetTransient(adapter->RunOnly());
        run = adapter->WillRun();
    }
    data.OfferRun = run;
    // A task that only runs is not kept among the commands.
    if (isNew && !agent->Transient()) AddToolMenuItem(Bus, data.Target, agent);
    if (run) {
        // A transient task frees itself when its run is over.
        if (agent->Transient()) data.Task = nullptr;
        agent->Execute(data.Target);
    }
    return true;
}
