/*
 * Runs the field view's create, recreate and add-unclaimed commands through the field factory and
 * binds the view's commands to pop-up menu actions. Each action pairs an update, which reads the
 * view's current state, with a command that calls back into the view. The factory commands test
 * their own precondition again, so they may also be called from outside the menu. When the factory
 * reports success the list is refilled first, since a new field has no row to select before that.
 */
#include "lumivane/designer/field_view_commands.h"

#include "lumivane/designer/field_view.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"

#include <QAction>
#include <QScopeGuard>

// ---- the field view's commands through the field factory --------------------------------------

void TFieldView::CreateField()
{
    if (!CanAdd()) return;
    TFieldData data;
    data.Node = m_node;
    data.IsNew = true;
    if (!GetFieldFactory()->CreateField(data)) return;
    Refill();
    SelectField(data.Field);
}

void TFieldView::RecreateAs()
{
    if (!CanRecreate()) return;
    TFieldData data;
    data.Node = m_node;
    data.Ext = SelectedFieldExt();
    // Ext is used unchecked, so CanRecreate() may answer true only while a field ext is selected.
    data.Field = data.Ext->Field();
    if (!GetFieldFactory()->RecreateAs(data)) return;
    Refill();
    SelectField(data.Field);
}

void TFieldView::AddUnclaimedFields()
{
    if (!CanAdd()) return;
    if (GetFieldFactory()->AddUnclaimedFields(m_node)) Refill();
}

// ---- TFieldViewActions ----------------------------------------------------------------------

TFieldViewActions::TFieldViewActions(TFieldView *view) : TActionBox(view)
{
    DefineActions();
}

TFieldView *TFieldViewActions::View() const
{
    // The cast holds because the constructor accepts nothing but a TFieldView; once the view is
    // destroyed this gives null.
    return static_cast<TFieldView *>(Control());
}

void TFieldViewActions::DefineActions()
{
    // Looks the view up at each update, so an action whose view is gone turns disabled and the
    // test is not called with null.
    auto rule = [this](std::function<bool(TFieldView *)> enabled) {
        return [this, enabled = std::move(enabled)](QAction *action) {
            action->setEnabled(View() && enabled(View()));
        };
    };
    auto run = [this](void (TFieldView::*command)()) {
        return [this, command] {
            if (View()) (View()->*command)();
        };
    };
    AddAction(LexiconText(374), 0, rule([](TFieldView *v) { return v->CanAdd(); }),
              run(&TFieldView::CreateField));
    AddAction(LexiconText(385) + QStringLiteral("..."), 0,
              rule([](TFieldView *v) { return v->CanRecreate(); }), run(&TFieldView::RecreateAs));
    AddAction(LexiconText(366), 0, rule([](TFieldView *v) { return v->CanAdd(); }),
              run(&TFieldView::Add));
    AddAction(LexiconText(373), 0, rule([](TFieldView *v) { return v->CanAdd(); }),
              run(&TFieldView::AddUnclaimedFields));
    AddAction(LexiconText(375), 0, rule([](TFieldView *v) { return v->CanMakePermanent(); }),
              run(&TFieldView::MakePermanent));
    AddAction(LexiconText(157), 1, rule([](TFieldView *v) { return v->CanDelete(); }),
              run(&TFieldView::DeleteSelected));
    AddViewAction();
    // The command flips the view's own flag, and the next update copies that flag back into the
    // check mark, so the view stays the one source of the state.
    AddAction(
        LexiconText(47), 0,
        [this](QAction *action) {
            action->setCheckable(true);
            action->setEnabled(View() != nullptr);
            action->setChecked(View() && View()->ShowNames());
        },
        [this] {
            if (View()) View()->SetShowNames(!View()->ShowNames());
        });
}

void TFieldViewActions::AddEditorActions()
{
    auto selected = [this](QAction *action) {
        action->setEnabled(View() && View()->SelectedFieldExt());
    };
    AddAction(LexiconText(368), 1, selected, [this] {
        if (!View()) return;
        ShowHourglass();
        // The guard brings the cursor back on a throw as well.
        const auto restore = qScopeGuard([] { RestoreCursor(); });
        View()->PropagateProps();
    });
    AddAction(QStringLiteral("Remove from All Tables"), 1, selected, [this] {
        if (!View()) return;
        ShowHourglass();
        const auto restore = qScopeGuard([] { RestoreCursor(); });
        View()->RemoveFromAllTables();
    });
}
