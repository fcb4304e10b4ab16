#include "lumivane/forms/form_settings.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data_node.h"
#include "platform/db/dataset.h"

#include <map>
#include <memory>

LV_DEFINE_ENUM(TDlgRepetition, drpOneShot, drpAuto, drpInfinite, drpPersistent);

LV_PUBLISHED(TEditDialogInfo, TAssignable)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Repetition", &Self::Repetition, &Self::SetRepetition).Default(drpAuto);
    c.Prop("Buttons", &Self::Buttons, &Self::SetButtons);
    c.Prop("Panels", &Self::Panels, &Self::SetPanels);
    c.Prop("IndentTop", &Self::IndentTop, &Self::SetIndentTop).Default(0);
    c.Prop("IndentLeft", &Self::IndentLeft, &Self::SetIndentLeft).Default(0);
}

namespace {

struct TNodeFormState {
    TFormSetup Setup;
    TEditDialogInfo InsDialog;
    TEditDialogInfo EditDialog;
    TEditDialogInfo InfoDialog;
};

// Keeps the state of each node the forms touched, until the node goes.
class TFormStateRegistry : public TComponent {
public:
    TFormStateRegistry() : TComponent(nullptr) {}
    ~TFormStateRegistry() override
    {
        for (auto &entry : m_states) entry.first->RemoveFreeNotification(this);
    }
    TNodeFormState *StateOf(TDataNode *node)
    {
        auto it = m_states.find(node);
        if (it != m_states.end()) return it->second.get();
        node->FreeNotification(this);
        return m_states.emplace(node, std::make_unique<TNodeFormState>()).first->second.get();
    }
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove) m_states.erase(static_cast<TDataNode *>(component));
    }

private:
    std::map<TDataNode *, std::unique_ptr<TNodeFormState>> m_states;
};

TFormStateRegistry &Registry()
{
    static TFormStateRegistry registry;
    return registry;
}

int StateOfNode(TDataNode *node)
{
    return node ? node->GetDataState() : int(dsInactive);
}

} // namespace

TFormSetup *FormSetupOf(TDataNode *node)
{
    return node ? &Registry().StateOf(node)->Setup : nullptr;
}

TFormStyle *FormStyleOf(TDataNode *node, int state)
{
    TFormSetup *setup = FormSetupOf(node);
    if (!setup) return nullptr;
    if (state == dsEdit) return setup->Edit();
    if (state == dsInsert) return setup->Insert();
    return setup->Browse();
}

TFormNavigator *FormNavigatorOf(TDataNode *node)
{
    TFormSetup *setup = FormSetupOf(node);
    if (!setup) return nullptr;
    return StateOfNode(node) == dsInsert ? setup->InsertNavigator() : setup->EditNavigator();
}

TEditDialogInfo *EditDialogInfoOf(TDataNode *node, int state)
{
    if (!node) return nullptr;
    TNodeFormState *s = Registry().StateOf(node);
    if (state == dsInsert) return &s->InsDialog;
    if (state == dsEdit) return &s->EditDialog;
    return &s->InfoDialog;
}

TEditDialogInfo *EditDialogInfoOf(TDataNode *node)
{
    return EditDialogInfoOf(node, StateOfNode(node));
}

QString FormatStateCaption(TDataNode *node)
{
    if (!node) return QString();
    const int state = StateOfNode(node);
    QString word;
    if (state == dsEdit || state == dsInsert) {
        // The state words are messages of the configuration; without a catalogue entry the
        // plain word stands in.
        const int number = state == dsEdit ? 50158 : 50159;
        word = GetPrompter()->CatalogueText(QString::number(number));
        if (word.isEmpty())
            word = state == dsEdit ? QStringLiteral("Editing") : QStringLiteral("Inserting");
    } else {
        word = LexiconText(119);
    }
    return QStringLiteral("%1 - %2").arg(node->DisplayLabel(), word);
}
