/*
 * Builds sets of menu actions, each bound to one control, and copies display labels between the
 * fields of data nodes. A box keeps its actions and their updates in two parallel lists; the
 * updates run when a menu is created and again whenever it opens, and read the control's state at
 * that moment. The control is held by a guarded pointer, so updates and commands look it up afresh
 * and do nothing harmful to a control that has been destroyed. The bus tree, the task box and list
 * views each add their own actions on this base.
 */
#include "lumivane/designer/navigator_actions.h"

#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/task_box.h"
#include "lumivane/views/view_settings.h"
#include "platform/classes/type_info.h"
#include "platform/graphics/graphics.h"

#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>

namespace {
// The dynamic property that holds an action's tag: AddAction writes it, Tag reads it.
constexpr const char *kTag = "lvTag";

// The fields of target take the display labels of the same-named fields of source; answers how
// many did.
int CopyFieldLabels(TDataNode *source, TDataNode *target)
{
    if (!source || !target || source == target) return 0;
    int copied = 0;
    for (TFieldExt *from : source->FieldExts()) {
        TField *field = from->Field();
        if (!field) continue;
        // Names are compared without regard to case, and the loop runs on after a match, so
        // several same-named fields in the target all take the label.
        for (TFieldExt *to : target->FieldExts()) {
            TField *other = to->Field();
            if (!other || other->FieldName().compare(field->FieldName(), Qt::CaseInsensitive))
                continue;
            // Equal labels are neither written nor counted, so a second run over the same nodes
            // answers 0.
            if (other->DisplayLabel() != field->DisplayLabel()) {
                other->SetDisplayLabel(field->DisplayLabel());
                ++copied;
            }
        }
    }
    return copied;
}

} // namespace

// Adds up the changes over the bus's data nodes: with three labels changed in one node and one in
// another it answers 4. Nodes that are not data nodes are passed over, and a null bus or source
// gives 0.
int SpreadLabels(TDatabus *bus, TDataNode *source)
{
    if (!bus || !source) return 0;
    int copied = 0;
    for (TProtoNode *node : bus->Nodes())
        if (TDataNode *data = node->AsDataNode(); data && data != source)
            copied += CopyFieldLabels(source, data);
    return copied;
}

// The target comes first here but second in CopyFieldLabels; swapping them would overwrite the
// labels of the node they should come from.
int ImportLabels(TDataNode *target, TDataNode *source)
{
    return CopyFieldLabels(source, target);
}

// ---- TActionBox -----------------------------------------------------------------------------

TActionBox::TActionBox(QWidget *control) : m_control(control) {}

TActionBox::~TActionBox() = default;

// The box is the parent of the new action and of its connection, so both end with the box. The
// caption doubles as tool tip and status tip. Menus show actions in the order of these calls.
QAction *TActionBox::AddAction(const QString &caption, int tag,
                               std::function<void(QAction *)> update, std::function<void()> execute)
{
    auto *action = new QAction(caption, this);
    action->setToolTip(caption);
    action->setStatusTip(caption);
    action->setProperty(kTag, tag);
    connect(action, &QAction::triggered, this, [execute = std::move(execute)] {
        RunGuarded([&] {
            if (execute) execute();
        });
    });
    // Both lists grow together, since UpdateActions pairs them by index; an action added to one
    // alone would shift the updates that follow.
    m_actions << action;
    m_updates << std::move(update);
    return action;
}

// An action without the property gives 0, which means no separator.
int TActionBox::Tag(const QAction *action)
{
    return action->property(kTag).toInt();
}

// ---- the settings of a list view --------------------------------------------------------------

namespace {

// Publishes the settings of a list view that its user may change, for the view settings
// dialog; every value is read from and written to the view itself.
class TListViewLook : public TPersistent {
    LV_CLASS(TListViewLook)

public:
    // The accessors use the view unchecked, so an instance made without one must not have its
    // properties read or written.
    explicit TListViewLook(TStrView *view = nullptr) : m_view(view) {}
    TColor Color() const
    {
        // Reads the active group, while SetColor sets the colour for the active, inactive and
        // disabled groups alike.
        return QColorToColor(m_view->palette().color(QPalette::Active, QPalette::Base));
    }
    void SetColor(TColor value)
    {
        QPalette palette = m_view->palette();
        palette.setColor(QPalette::Base, ColorToQColor(value));
        m_view->setPalette(palette);
    }
    bool ShowColumnHeaders() const { return !m_view->isHeaderHidden(); }
    void SetShowColumnHeaders(bool value) { m_view->setHeaderHidden(!value); }
    bool ManualSort() const { return m_view->ManualSort; }
    void SetManualSort(bool value) { m_view->ManualSort = value; }
    bool DelQuery() const { return m_view->DelQuery; }
    void SetDelQuery(bool value) { m_view->DelQuery = value; }

private:
    TStrView *m_view;
};

// Three of these names recur in the list that EditListViewSettings passes to the dialog, so a
// renamed property has to be changed in both places.
LV_PUBLISHED(TListViewLook, TPersistent)
{
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor");
    c.Prop("ShowColumnHeaders", &Self::ShowColumnHeaders, &Self::SetShowColumnHeaders);
    c.Prop("ManualSort", &Self::ManualSort, &Self::SetManualSort);
    c.Prop("DelQuery", &Self::DelQuery, &Self::SetDelQuery);
}

} // namespace

// The look lives on the stack for the length of the call; changes made through it land in the view
// at once, as it keeps no values of its own. The toAll answer is dropped.
bool EditListViewSettings(TStrView *view)
{
    if (!view) return false;
    TListViewLook look(view);
    bool toAll = false;
    return EditViewSettings(QString(), QStringLiteral("ShowColumnHeaders;ManualSort;DelQuery"),
                            &look, QString(), false, toAll);
}

// The same cast serves the update and the command: for a control that is not a list view it gives
// null, which disables the action, and EditListViewSettings answers false for null.
void TActionBox::AddViewAction()
{
    AddAction(
        LexiconText(240), 1,
        [this](QAction *action) {
            action->setEnabled(dynamic_cast<TStrView *>(Control()) != nullptr);
        },
        [this] { EditListViewSettings(dynamic_cast<TStrView *>(Control())); });
}

// Matches the whole caption, case included, and gives the first hit in creation order. Captions
// mostly come from the lexicon, so a caller has to look up the same text.
QAction *TActionBox::Find(const QString &caption) const
{
    for (QAction *action : m_actions)
        if (action->text() == caption) return action;
    return nullptr;
}

void TActionBox::UpdateActions()
{
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        if (m_updates[i])
            m_updates[i](m_actions[i]);
        else
            m_actions[i]->setEnabled(true);
    }
}

// The menu shows the box's actions without owning them, so it can be deleted and made anew, and
// several menus may share the same actions and their state.
QMenu *TActionBox::CreatePopupMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Qt would otherwise hide a leading separator and merge neighbouring ones, which also arise
    // when the actions between them are hidden.
    menu->setSeparatorsCollapsible(false);
    for (QAction *action : m_actions) {
        if (Tag(action) == 1) menu->addSeparator();
        menu->addAction(action);
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { UpdateActions(); }); });
    // Brings the states up to date already now, for a caller that looks at the menu before it
    // opens.
    UpdateActions();
    return menu;
}

// ---- TTreeActions ---------------------------------------------------------------------------

TTreeActions::TTreeActions(TBusTree *tree, bool previewOnly)
    : TActionBox(tree), m_previewOnly(previewOnly)
{
    // Runs before the owner can fill OnViewSettings, which is why the updates ask for the slot
    // each time instead of once here.
    DefineActions();
}

TBusTree *TTreeActions::Tree() const
{
    return static_cast<TBusTree *>(Control());
}

// Also serves as the null check: tests that start with it may use Tree() after the && without
// asking again.
bool TTreeActions::NotEmpty() const
{
    return Tree() && !Tree()->IsEmpty();
}

void TTreeActions::DefineActions()
{
    // Each update hides the action in a preview; otherwise the rule beside it decides.
    auto rule = [this](std::function<bool()> enabled) {
        return [this, enabled = std::move(enabled)](QAction *action) {
            action->setVisible(!m_previewOnly);
            // The order matters: the test runs last, after the tree is known to exist, so the
            // tests below use Tree() unchecked. In a preview they are not run at all.
            action->setEnabled(!m_previewOnly && Tree() && enabled());
        };
    };
    AddAction(LexiconText(362), 0, rule([this] {
                  QTreeWidgetItem *item = Tree()->Selected();
                  // Sorting needs at least two siblings below a common parent, so top-level items
                  // and single children leave the action disabled.
                  return item && item->parent() && item->parent()->childCount() > 1;
              }),
              [this] {
                  if (Tree()) Tree()->SortSelectedSiblings();
              });
    AddAction(
        LexiconText(360), 1,
        [this](QAction *action) {
            TDataNode *node = Tree() ? Tree()->SelectedDataNode() : nullptr;
            // Hidden, not disabled, when the node cannot get a level.
            action->setVisible(!m_previewOnly && node && node->CanAddLevel());
            action->setEnabled(action->isVisible());
        },
        [this] {
            // The same Clone serves two actions: true here, for nodes that can add a level, and
            // false further down, where any selected node will do.
            if (Tree()) Tree()->Clone(true);
        });
    AddAction(LexiconText(384), 0,
              rule([this] { return !Tree()->IsReadOnly() && Tree()->CanEditSelected(); }), [this] {
                  if (Tree()) Tree()->EditSelected();
              });
    AddAction(LexiconText(361), 0, rule([this] { return Tree()->SelectedNode() != nullptr; }),
              [this] {
                  if (Tree()) Tree()->Clone(false);
              });
    AddAction(LexiconText(157), 0, rule([this] { return Tree()->SelectedNode() != nullptr; }),
              [this] {
                  if (Tree()) Tree()->DeleteSelected();
              });
    AddAction(LexiconText(407), 1, rule([this] { return NotEmpty(); }), [this] {
        if (Tree()) Tree()->CopyAsText();
    });
    AddAction(
        LexiconText(240), 1,
        [this](QAction *action) {
            // The view settings of a bus tree are edited through the slot of its host.
            action->setVisible(!m_previewOnly && bool(OnViewSettings));
            // Follows the visibility set just above, so the preview and slot conditions are not
            // repeated.
            action->setEnabled(action->isVisible() && Tree());
        },
        [this] {
            if (Tree() && OnViewSettings) OnViewSettings(Tree());
        });
    AddAction(
        LexiconText(47), 0,
        [this](QAction *action) {
            // No preview test here: this is the one action that a preview keeps.
            action->setVisible(true);
            action->setCheckable(true);
            action->setEnabled(Tree() != nullptr);
            action->setChecked(Tree() && Tree()->ShowNames());
        },
        [this] {
            if (Tree()) Tree()->SetShowNames(!Tree()->ShowNames());
        });
    AddAction(LexiconText(237), 1, rule([this] { return NotEmpty(); }), [this] {
        if (Tree()) Tree()->ExpandAll();
    });
    AddAction(LexiconText(239), 0, rule([this] { return NotEmpty(); }), [this] {
        TBusTree *tree = Tree();
        if (!tree) return;
        tree->CollapseAll();
        // Opens the selected item itself again; nothing here reopens its ancestors.
        if (QTreeWidgetItem *item = tree->Selected()) item->setExpanded(true);
    });
    AddAction(LexiconText(400), 1,
              rule([this] { return NotEmpty() && Tree()->SelectedNode() != nullptr; }), [this] {
                  if (Tree()) Tree()->ShowSubtree(false);
              });
    AddAction(LexiconText(401), 0,
              rule([this] { return NotEmpty() && Tree()->SelectedNode() != nullptr; }), [this] {
                  if (Tree()) Tree()->ShowSubtree(true);
              });
    AddAction(LexiconText(101), 0, rule([this] { return NotEmpty() && !Tree()->IsReadOnly(); }),
              [this] {
                  if (Tree()) Tree()->ShowAllNodes();
              });
    AddAction(
        LexiconText(45), 1,
        [this](QAction *action) {
            // The property inspector is reached through the tree's slot.
            TBusTree *tree = Tree();
            action->setVisible(!m_previewOnly && tree && tree->OnShowInfo);
            // A null tree has already made the action invisible, so the tree is not used unchecked
            // here.
            action->setEnabled(action->isVisible() && tree->Selected() &&
                               TBaseTree::NodeData(tree->Selected()));
        },
        [this] {
            if (Tree()) Tree()->ShowInfo();
        });
}

// Appends to what DefineActions added, so these entries stand last in the menu. Call it once: each
// further call would add the whole group again.
void TTreeActions::AddEditorActions()
{
    AddAction(
        LexiconText(368), 1,
        [this](QAction *action) {
            action->setVisible(!m_previewOnly);
            action->setEnabled(!m_previewOnly && NotEmpty() && Tree()->SelectedDataNode());
        },
        [this] {
            if (Tree()) Tree()->SpreadSettings();
        });
    AddAction(
        LexiconText(369), 0,
        [this](QAction *action) {
            action->setVisible(!m_previewOnly);
            action->setEnabled(!m_previewOnly && Tree() && Tree()->SelectedNode());
        },
        [this] {
            if (Tree()) Tree()->CopySettingsFromNode();
        });
    // The selected data node's fields take the labels of a data node the user picks.
    AddAction(
        QStringLiteral("Import Labels"), 0,
        [this](QAction *action) {
            action->setVisible(!m_previewOnly);
            action->setEnabled(!m_previewOnly && NotEmpty() && Tree()->SelectedDataNode());
        },
        [this] {
            TBusTree *tree = Tree();
            TDataNode *target = tree ? tree->SelectedDataNode() : nullptr;
            TDataNode *source = nullptr;
            // The target is fixed before the dialog opens. A refused choice, no node or the target
            // itself ends the command with no label changed.
            if (!target || !SelectDataNode(tree->Bus(), source, QStringLiteral("Import Labels")) ||
                !source || source == target)
                return;
            ImportLabels(target, source);
        });
    AddAction(
        QStringLiteral("Propagate Labels"), 0,
        [this](QAction *action) {
            action->setVisible(!m_previewOnly);
            action->setEnabled(!m_previewOnly && NotEmpty() && Tree()->SelectedDataNode());
        },
        [this] {
            // With no data node selected SpreadLabels gets null and changes nothing.
            if (Tree()) SpreadLabels(Tree()->Bus(), Tree()->SelectedDataNode());
        });
    AddAction(
        QStringLiteral("Create Replicator"), 1,
        [this](QAction *action) {
            action->setVisible(!m_previewOnly);
            action->setEnabled(!m_previewOnly && NotEmpty() && Tree()->Selected());
        },
        [this] {
            if (Tree()) Tree()->CreateReplicators();
        });
}

// ---- TTaskBoxActions ------------------------------------------------------------------------

TTaskBoxActions::TTaskBoxActions(TTaskBox *box) : TActionBox(box)
{
    DefineActions();
}

TTaskBox *TTaskBoxActions::Box() const
{
    // The cast holds because the constructor accepts nothing but a TTaskBox.
    return static_cast<TTaskBox *>(Control());
}

void TTaskBoxActions::DefineActions()
{
    AddAction(
        LexiconText(156), 0,
        [this](QAction *action) {
            TTaskBox *box = Box();
            // Needs a selected object, a box not in the middle of an edit and an installed task
            // editor hook; without the hook the action stays disabled.
            action->setEnabled(box && !box->IsEditing() && box->HasSelectedObject() &&
                               bool(TTaskBox::TaskEditorHook));
        },
        [this] {
            if (Box()) Box()->EditSelectedTask();
        });
    AddAction(
        LexiconText(345), 0,
        [this](QAction *action) {
            TTaskBox *box = Box();
            action->setEnabled(box && !box->IsEditing() && box->Bus() && !box->Bus()->IsEmpty());
        },
        [this] {
            TTaskBox *box = Box();
            if (!box || !box->Bus()) return;
            box->Bus()->ShowTaskEditor();
            // The editor may have been closed with the box gone.
            if (Box()) Box()->Reload();
        });
    AddAction(
        LexiconText(157), 1,
        [this](QAction *action) { action->setEnabled(Box() && Box()->CanDelete()); },
        [this] {
            if (Box()) Box()->DeleteSelected();
        });
    AddAction(
        LexiconText(47), 0,
        [this](QAction *action) {
            action->setCheckable(true);
            action->setEnabled(Box() != nullptr);
            // Set from the box at each update, so a change of the flag made elsewhere shows the
            // next time the menu opens.
            action->setChecked(Box() && Box()->ShowNames());
        },
        [this] {
            if (Box()) Box()->SetShowNames(!Box()->ShowNames());
        });
}
