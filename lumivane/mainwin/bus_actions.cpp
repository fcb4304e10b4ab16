/*
 * Turns the program's commands into actions for menus and short cuts that follow the open bus and
 * the node selected in it. TBusActions makes one action per entry of a fixed table, and the
 * entry's kind picks the class that decides when the command is possible and what it runs. A
 * triggered action and ExecuteIndex both end in Execute, which updates the action first and
 * refuses when it is disabled. Update calls HandlesTarget before UpdateTarget, so the second may
 * rely on what the first has checked. The list also holds the bus, the search box and the window's
 * handlers that the actions consult.
 */
#include "lumivane/mainwin/bus_actions.h"

#include "lumivane/controls/tree_menu.h"

#include "lumivane/controls/edit_commands.h"
#include "lumivane/controls/replacer.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/forms/corr_dialog.h"
#include "lumivane/forms/vci_view.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/grid_spelling.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/node_commands.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/date_panel.h"
#include "lumivane/views/distinct_grid.h"
#include "lumivane/views/flat_filter.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/roller.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/scope_guard.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QRegularExpression>

// Serves in two ways: being set at all tells that a designer is installed, which enables the
// property tuner, and calling it tells whether the bus editor is active, which disables the
// actions here. Unset, it counts as not active.
std::function<bool()> BusEditorActiveHook;

namespace {

// The kind chooses the action class in the TBusActions constructor, and with it the conditions
// that must hold before the command is looked at: a tree, a book switch, a root folder or a
// selected node. akBase asks for an active bus alone.
enum TActionKind { akBase, akTree, akGuide, akWorkBook, akDesigner, akNode };

// The fixed part of an action. ShortCut is in the program's own key spelling and passes through
// ShortCutOf; an empty text means no short cut from the table.
struct TActionEntry {
    TActionKind Kind;
    int Caption; // lexicon number, -1 for none
    int Image;   // -1 for none
    const char *ShortCut;
};

constexpr int kMsgPathNotFound = 50219; // the displayed path

// Index order is the action index.
constexpr TActionEntry kActionEntries[baActionCount] = {
    {akBase, 74, -1, ""},                    // 0 stop
    {akNode, 85, 5, "F5"},                   // 1 refresh
    {akNode, 86, 7, "Ctrl+F5"},              // 2 refresh all
    {akNode, 75, 6, "Alt+F5"},               // 3 auto refresh
    {akNode, 63, -1, ""},                    // 4 first
    {akNode, 64, -1, ""},                    // 5 prior
    {akNode, 65, -1, ""},                    // 6 next
    {akNode, 66, -1, ""},                    // 7 last
    {akTree, 59, -1, ""},                    // 8 back
    {akTree, 62, -1, "Ctrl+H"},              // 9 history
    {akTree, 60, -1, ""},                    // 10 forward
    {akTree, 58, -1, "Ctrl+BkSp"},           // 11 up one level
    {akGuide, 389, -1, "Alt+Home"},          // 12 home
    {akNode, 154, 0, "Ins"},                 // 13 insert
    {akNode, 155, -1, "Ctrl+D"},             // 14 duplicate
    {akNode, 156, 1, "F2"},                  // 15 edit
    {akNode, 157, 2, "Ctrl+Del"},            // 16 delete
    {akNode, 162, 3, ""},                    // 17 post
    {akNode, 71, 4, ""},                     // 18 cancel
    {akNode, 274, -1, "Ctrl+R"},             // 19 replace
    {akBase, 337, -1, "F7"},                 // 20 spelling
    {akNode, 69, -1, ""},                    // 21 do it
    {akNode, 70, -1, ""},                    // 22 apply
    {akNode, 249, -1, "Ctrl+P"},             // 23 print
    {akNode, 80, -1, "Ctrl+F"},              // 24 find in column
    {akNode, 76, -1, ""},                    // 25 go to
    {akNode, 77, -1, ""},                    // 26 find prior
    {akNode, 78, -1, "F3"},                  // 27 find next
    {akNode, 79, -1, ""},                    // 28 find last
    {akNode, 84, -1, "Ctrl+F3"},             // 29 filter
    {akNode, 83, -1, "Shift+F3"},            // 30 colour mark
    {akNode, 87, -1, ""},                    // 31 batch mode
    {akNode, 203, -1, ""},                   // 32 current table
    {akNode, 84, 0, ""},                     // 33 dynamic filter
    {akNode, 84, -1, ""},                    // 34 user filter off
    {akNode, 84, -1, ""},                    // 35 user filter
    {akNode, 91, -1, ""},                    // 36 report
    {akBase, 345, -1, ""},                   // 37 task editor
    {akBase, 366, -1, ""},                   // 38 field editor
    {akDesigner, 110, 26, "Alt+F11"},        // 39 property tuner
    {akBase, 387, 8, "Ctrl+S"},              // 40 save properties
    {akWorkBook, -1, -1, "Shift+Alt+Right"}, // 41 next sheet
    {akWorkBook, -1, -1, "Shift+Alt+Left"},  // 42 prior sheet
    {akNode, -1, -1, "Ctrl+Shift+S"},        // 43 simple sort
    {akGuide, 390, -1, "Shift+Alt+Home"},    // 44 remember path
    {akGuide, 414, -1, ""},                  // 45 set default path
    {akTree, 391, -1, "Shift+Ctrl+BkSp"},    // 46 up to top
    {akNode, -1, -1, "Shift+Ctrl+F3"},       // 47 record filter
};

// The short-cut texts name keys as the program's menus do; Qt spells two of them otherwise.
QKeySequence ShortCutOf(const QString &text)
{
    QString qt = text;
    // "Ctrl+BkSp" becomes "Ctrl+Backspace". The portable format below keeps the reading
    // independent of the user interface's language.
    qt.replace(QLatin1String("BkSp"), QLatin1String("Backspace"));
    return QKeySequence::fromString(qt, QKeySequence::PortableText);
}

// The short cuts of a key text of the bus's keyboard layout: "Enter" there is the main Enter
// key (Qt's Return); the keypad's Enter with the same modifiers does the same.
QList<QKeySequence> LayoutShortCuts(const QString &text)
{
    // The word boundaries keep longer words that contain these letters untouched. "Ctrl+Enter"
    // yields two sequences, Ctrl+Return for the main key and Ctrl+Enter for the keypad; "F9"
    // yields one, and an empty text yields an empty list.
    static const QRegularExpression enter(QStringLiteral("\\bEnter\\b"));
    QString main = text;
    main.replace(enter, QStringLiteral("Return"));
    QList<QKeySequence> keys;
    const QKeySequence first = ShortCutOf(main);
    if (first.isEmpty()) return keys;
    keys << first;
    // The texts differ only if an Enter was replaced, so other keys do not get a second sequence.
    if (main != text) {
        const QKeySequence keypad = ShortCutOf(text);
        if (!keypad.isEmpty() && keypad != first) keys << keypad;
    }
    return keys;
}

// Tests the state of the bus, not of a node; refreshing everything is refused when it holds.
bool IsNodeClosingOrReopening(TDatabus *bus)
{
    return bus->HasState(bsClosing | bsReloading | bsRebuilding);
}

// The filter builder when it is the bus's active control: it has its own insert, edit, delete
// and filter commands.
TFlatFilter *FocusedFlatFilter(TDatabus *bus)
{
    return bus ? dynamic_cast<TFlatFilter *>(bus->GetActiveControl()) : nullptr;
}

// The date panel when it is the bus's active control: the dynamic filter switches its date
// filter.
TDatePanel *FocusedDatePanel(TDatabus *bus)
{
    return bus ? dynamic_cast<TDatePanel *>(bus->GetActiveControl()) : nullptr;
}

// The splitter whose distinct-value grid has the focus.
TDbSplitter *FocusedSplitter(TDatabus *bus)
{
    auto *grid = bus ? dynamic_cast<TSharpGrid *>(bus->GetActiveControl()) : nullptr;
    return grid ? grid->Splitter() : nullptr;
}

// Like its neighbours, goes by the control the bus calls active, and gives null for a null bus or
// another kind of control. The callers then go on to the next kind and in the end to the node
// itself.
TMarkList *FocusedMarkList(TDatabus *bus)
{
    return bus ? dynamic_cast<TMarkList *>(bus->GetActiveControl()) : nullptr;
}

TBriefcase *FocusedBriefcase(TDatabus *bus)
{
    return bus ? dynamic_cast<TBriefcase *>(bus->GetActiveControl()) : nullptr;
}

// The picture navigator when it is the bus's active control: it moves through, searches and
// refreshes its own objects.
TDBVCI *FocusedVCI(TDatabus *bus)
{
    auto *view = bus ? dynamic_cast<TVCIView *>(bus->GetActiveControl()) : nullptr;
    return view ? view->Controller() : nullptr;
}

// The node's quick filter (on the search text or a field's value) narrows its rows now.
bool QuickFilterOn(TDataNode *node)
{
    // A filter text by itself is not enough: the node must also be filtering at present.
    return node->IsFiltered() && !node->FieldFilterPart().isEmpty();
}

// The node's rows are narrowed to the record of its key values.
bool KeyFilterOn(TDataNode *node)
{
    return node->IsFiltered() && !node->KeyFilterPart().isEmpty();
}

// The field the user works in, when the node's data set is open and has a current record.
TField *FocusedField(TDataNode *node)
{
    // A closed data set, an empty node or a missing hook gives null, which the find filter takes
    // as having no field value to filter by.
    if (!OpenDataSetOf(node) || node->IsEmpty()) return nullptr;
    TFieldExt *ext = NodeCurrentFieldHook ? NodeCurrentFieldHook(node) : nullptr;
    return ext ? ext->Field() : nullptr;
}

// Do it (and apply) is possible now for the window's node: the bus decides. A window's own
// handler takes what it needs from its bus itself, whichever node is selected (the address
// collector reads the address table's marked rows or current row, the format editor its whole
// table), so there the selected node's shape refuses nothing.
bool DoItPossibleNow(TBusActions *list, TDatabus *bus, TDataNode *node)
{
    // The second way is open only when the window has its own handler, no host node is behind the
    // bus and the selected node has no do-it task that would run as well. If one of these fails,
    // the bus's refusal stands.
    if (bus->CanDoIt(node)) return true;
    return list->DoItHandler && !bus->HostNode() && !node->TaskEvent(nteOnDoIt);
}

} // namespace

// ---- TDataBusAction ------------------------------------------------------------------------------

LV_PUBLISHED(TDataBusAction, TAction) {}

// The index picks the table entry and must lie within the table; it also stays the action's
// identity in the switches of the subclasses. The Qt action gets no parent, so this object owns
// it.
TDataBusAction::TDataBusAction(TBusActions *list, int index)
    : TAction(list), m_list(list), m_index(index), m_handle(new QAction(nullptr))
{
    const TActionEntry &entry = kActionEntries[index];
    QString caption = entry.Caption >= 0 ? LexiconText(entry.Caption) : QString();
    // The dots tell the user that a dialog follows. They are added here because the lexicon text
    // comes without them.
    if (index == baSpelling) caption += QStringLiteral("...");
    SetCaption(caption);
    SetImageIndex(entry.Image);
    m_handle->setObjectName(QStringLiteral("BusAction%1").arg(index));
    m_handle->setText(caption);
    m_handle->setToolTip(caption);
    m_handle->setStatusTip(caption);
    const QString shortCut = QString::fromLatin1(entry.ShortCut);
    if (!shortCut.isEmpty()) {
        m_handle->setShortcut(ShortCutOf(shortCut));
        // Every window has its own list: a short cut reaches the actions of its own window only.
        m_handle->setShortcutContext(Qt::WindowShortcut);
    }
    // The connection has no receiver object, yet the captured pointer cannot outlive this action,
    // since the destructor deletes the Qt action that sends the signal.
    QObject::connect(m_handle, &QAction::triggered, [this] { RunGuarded([this] { Execute(); }); });
}

TDataBusAction::~TDataBusAction()
{
    // Made without a parent, so nothing else deletes it. Menus and tool bars that show it drop it
    // when it goes.
    delete m_handle;
}

// Keeps two states in step: Execute asks the TAction, while Qt's menus, buttons and short cuts
// obey the Qt action. Setting one alone would leave a button that looks usable but does nothing,
// or the other way round.
void TDataBusAction::SetEnabledState(bool value)
{
    SetEnabled(value);
    m_handle->setEnabled(value);
}

bool TDataBusAction::Checked() const
{
    return m_handle->isChecked();
}

void TDataBusAction::SetChecked(bool value)
{
    // Qt ignores a check mark on an action that is not checkable, so the first true value makes it
    // so, and it stays checkable. Setting the mark does not send the triggered signal, so an
    // update can do it without running the command.
    if (value && !m_handle->isCheckable()) m_handle->setCheckable(true);
    m_handle->setChecked(value);
}

bool TDataBusAction::Visible() const
{
    return m_handle->isVisible();
}

void TDataBusAction::SetVisible(bool value)
{
    m_handle->setVisible(value);
}

QString TDataBusAction::Hint() const
{
    return m_handle->toolTip();
}

void TDataBusAction::SetHint(const QString &value)
{
    // An empty hint falls back to the caption, so callers may pass an empty text to clear a
    // special hint.
    m_handle->setToolTip(value.isEmpty() ? Caption() : value);
}

QString TDataBusAction::ShortCutText() const
{
    // The table's text, not the sequence in force: do it and apply get theirs from the bus's
    // keyboard layout in UpdateDoItApply and still give an empty text here.
    return QString::fromLatin1(kActionEntries[m_index].ShortCut);
}

TDatabus *TDataBusAction::Bus() const
{
    return m_list->DataBus();
}

TDataNode *TDataBusAction::Node() const
{
    return m_list->SelectedNode();
}

// The common gate of the kinds, except the designer's: an open bus, and no active bus editor. The
// subclasses add what their own UpdateTarget uses without testing it.
bool TDataBusAction::HandlesTarget()
{
    TDatabus *bus = Bus();
    return bus && bus->IsActive() && !(BusEditorActiveHook && BusEditorActiveHook());
}

// Reached from Update after HandlesTarget has agreed, so the bus is used without a null test. The
// focused control may be null, since the list's hook for it is optional.
void TDataBusAction::UpdateTarget()
{
    QWidget *focused = m_list->FocusedControl ? m_list->FocusedControl() : nullptr;
    TDatabus *bus = Bus();
    switch (m_index) {
        case baStop:
            SetEnabledState(IsWaitDialogShown());
            break;
        case baSpelling:
            // Any of three ways is enough. ExecuteTarget tries them in the same order, so a change
            // to one place needs the same change in the other.
            SetEnabledState(ControlCanSpellCheck(focused) || CanSpellCheckEdit(focused) ||
                            SpellableGridField(SpellingGridOf(focused)));
            break;
        case baTaskEditor:
        case baFieldEditor: {
            // Open through the designer's collection editor; nothing opens without one. A bus
            // shown for another one (a collection editor's own) edits nothing of its own.
            bool on = DesignerHook && !bus->IsEmpty() && !bus->ParentBus() &&
                      bus->Permission()->Setup()->IsGranted() && bus->CanExportAll();
            // The field editor works on the selected node, so the conditions of the task editor
            // are joined by those of the node: it must exist, not be an agile one, and grant its
            // own setup right.
            if (m_index == baFieldEditor) {
                TDataNode *node = Node();
                on = on && node && !node->IsAgileNode() && node->Permission()->Setup()->IsGranted();
            }
            SetEnabledState(on);
            break;
        }
        case baSave:
            // Saving waits until pending edits have been posted or cancelled.
            SetEnabledState(bus->URL()->CanSave() && !bus->HasPendingEdits());
            break;
        default:
            SetEnabledState(false);
            break;
    }
}

void TDataBusAction::ExecuteTarget()
{
    switch (m_index) {
        case baStop: {
            // The running walk stops; its newest wait dialog closes.
            BreakRequested = true;
            WaitDialogCancelled = true;
            CloseLastWaitDialog();
            break;
        }
        case baSpelling: {
            // A control of the edit commands checks itself; an edit with text goes through the
            // replacer; a record grid checks its current field over its rows.
            QWidget *focused = m_list->FocusedControl ? m_list->FocusedControl() : nullptr;
            if (ControlCanSpellCheck(focused))
                ControlSpellCheck(focused);
            else if (CanSpellCheckEdit(focused))
                SpellCheckEdit(focused, false);
            else if (TMonoGrid *grid = SpellingGridOf(focused); SpellableGridField(grid))
                SpellCheckGridField(grid);
            break;
        }
        case baTaskEditor:
            Bus()->ShowTaskEditor();
            break;
        case baFieldEditor:
            Bus()->ShowFieldEditor(Node());
            break;
        case baSave:
            Bus()->Save();
            break;
        default:
            break;
    }
}

// A locked action is disabled whatever the bus allows. When the gate refuses, UpdateTarget is not
// called, since the objects it would use may be missing.
void TDataBusAction::Update()
{
    if (m_locked || !HandlesTarget()) {
        SetEnabledState(false);
        return;
    }
    UpdateTarget();
}

bool TDataBusAction::Execute()
{
    HideRoller();
    // The state from the last general update may be stale, for the focus or the node can have
    // changed since. It also puts right the check mark of actions that take it from the node,
    // because Qt has already flipped the mark of a checkable action when the user clicks it.
    Update();
    if (!Enabled()) return false;
    ExecuteTarget();
    return true;
}

// ---- the kinds -----------------------------------------------------------------------------------

LV_PUBLISHED(TDataTreeAction, TDataBusAction) {}

bool TDataTreeAction::HandlesTarget()
{
    // The tree is part of the gate because UpdateTarget and ExecuteTarget use it without a test.
    return TDataBusAction::HandlesTarget() && List()->DataTree();
}

bool TDataTreeAction::CanGoUp()
{
    TDataTree *tree = List()->DataTree();
    return tree && !tree->IsTopLevel();
}

void TDataTreeAction::UpdateTarget()
{
    switch (Index()) {
        case baUp:
        case baUpToTop: {
            const bool can = CanGoUp();
            SetEnabledState(can);
            if (Index() == baUp) {
                // The hint names the row that the command leads to. At the top level the empty
                // text brings back the plain caption.
                SetHint(can ? List()->DataTree()->GetParentCaption() : QString());
            }
            break;
        }
        case baBack:
            SetEnabledState(List()->DataTree()->History.CanGoBack());
            SetHint(List()->DataTree()->History.GetBackCaption());
            break;
        case baForward:
            SetEnabledState(List()->DataTree()->History.CanGoForward());
            SetHint(List()->DataTree()->History.GetForwardCaption());
            break;
        case baHistory:
            // A history of one entry offers no choice, so the menu needs at least two.
            SetEnabledState(List()->DataTree()->History.Count() > 1);
            break;
        default:
            SetEnabledState(false);
            break;
    }
}

void TDataTreeAction::ExecuteTarget()
{
    TDataTree *tree = List()->DataTree();
    if (Index() == baUp) {
        tree->SelectParentRow();
    } else if (Index() == baUpToTop) {
        tree->GoToTopLevel();
    } else if (Index() == baBack) {
        tree->History.GoBack();
    } else if (Index() == baForward) {
        tree->History.GoForward();
    } else if (Index() == baHistory) {
        tree->History.ChooseFromMenu();
    }
}

LV_PUBLISHED(TTreeGuideAction, TDataBusAction) {}

bool TTreeGuideAction::HandlesTarget()
{
    return TDataBusAction::HandlesTarget() && List()->DataTree();
}

void TTreeGuideAction::UpdateTarget()
{
    // The guide can guide while the tree shows rows.
    SetEnabledState(!List()->DataTree()->IsEmpty());
}

void TTreeGuideAction::ExecuteTarget()
{
    TDataTree *tree = List()->DataTree();
    switch (Index()) {
        case baHome: {
            TTreePosition *home = tree->HomePosition();
            // No home remembered: the command ends quietly, without the message for a path that
            // cannot be found.
            if (!home || home->IsEmpty()) break;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            bool found = false;
            {
                // Qt stacks override cursors, so each one set needs exactly one restore. This one
                // runs if the search throws; otherwise the restore after the block does it, before
                // the error message, so the user reads that with a normal cursor.
                TOnFailure restore([] { QApplication::restoreOverrideCursor(); });
                found = tree->GoToPosition(home, true);
            }
            QApplication::restoreOverrideCursor();
            // Shown when a remembered place no longer exists in the tree; the path is turned into
            // its display form for the user.
            if (!found) GetPrompter()->Error({kMsgPathNotFound, tree->ToDisplayPath(home->Path())});
            break;
        }
        case baSetHome:
            tree->SetHome();
            break;
        case baDefHome:
            tree->SetDefaultHome();
            break;
        default:
            break;
    }
}

LV_PUBLISHED(TWorkBookAction, TDataBusAction) {}

bool TWorkBookAction::HandlesTarget()
{
    return TDataBusAction::HandlesTarget() && List()->BookSwitch() != nullptr;
}

void TWorkBookAction::UpdateTarget()
{
    // The book switch decides: its tab bar must not be hidden and must hold more than one tab.
    SetEnabledState(List()->BookSwitch()->CanSwitch());
}

void TWorkBookAction::ExecuteTarget()
{
    if (Index() == baWorkBookNext)
        List()->BookSwitch()->NextPage();
    else
        List()->BookSwitch()->PriorPage();
}

LV_PUBLISHED(TDesignerAction, TDataBusAction) {}

bool TDesignerAction::HandlesTarget()
{
    TDatabus *bus = Bus();
    // Does not go through the common gate on purpose of use: a root folder is enough, so design
    // mode can be entered for a bus that is not active.
    return bus && bus->HasRootFolder() && !(BusEditorActiveHook && BusEditorActiveHook());
}

void TDesignerAction::UpdateTarget()
{
    // Design mode opens the bus editor; without an installed designer there is none to open.
    SetEnabledState(bool(BusEditorActiveHook));
}

void TDesignerAction::ExecuteTarget()
{
    Bus()->EnterDesign();
}

namespace {

// Replace: the correction dialog for the current field; on OK a batch correction over the node's
// marked rows (all rows when none are marked).
void RunReplace(TDataNode *node, const QString &caption)
{
    TNodeViewState *state = ViewStateOf(node);
    TField *field = state ? state->CurrentField() : nullptr;
    TDataCorrector *made = nullptr;
    // Ends here if the dialog is cancelled or gives no corrector. The current field is handed over
    // as the starting choice and may be null.
    if (!EditCorrection(caption, node, made, field) || !made) return;
    TBatchCorrectionRequest request;
    // The shared pointer takes over the corrector the dialog made, and the request passes it on to
    // the batch; nothing else here may delete it.
    request.Corrector = std::shared_ptr<TDataCorrector>(made);
    request.Selection = node->MarkedSelection();
    request.Info = node->DisplayLabel();
    // The pause between steps comes from the delay set on the node's edit right.
    request.PauseMs = int(node->Data()->Permission()->Edit()->Delay()->CurrentDelay());
    StartBatchCorrection(request);
}

} // namespace

LV_PUBLISHED(TSelectedNodeAction, TDataBusAction) {}

bool TSelectedNodeAction::HandlesTarget()
{
    if (!TDataBusAction::HandlesTarget()) return false;
    TDataNode *node = Node();
    // While the node is in edit mode all the actions of this kind are off, so a key such as
    // Ctrl+Del does not act on the record from under the editor.
    return node && !NodeInEditMode(node);
}

// The active control is asked first: picture navigator, briefcase, date panel, splitter grid, mark
// list, filter builder. A control that has its own version of the command sets the state and
// returns; otherwise the node decides in the last switch. With a mark list active, insert asks
// CanAddMark, while print still goes to the node. ExecuteTarget follows the same order, and both
// must agree on who takes a command, or one object would be tested and another acted upon.
void TSelectedNodeAction::UpdateTarget()
{
    TDataNode *node = Node();
    TDatabus *bus = Bus();
    TBusActions *list = List();
    // Read once and combined below with the node's own answer for commands that change data, so
    // both have to agree.
    const bool edit = list->EditTest();
    // The four find commands are absent here though ExecuteTarget sends them to the navigator.
    // They fall through to the last switch, where an edited search text enables them for the
    // navigator and the node alike.
    if (TDBVCI *vci = FocusedVCI(bus)) {
        switch (Index()) {
            case baRefresh:
                SetEnabledState(true);
                // The mark on refresh stands for a node's timed refresh, so it is cleared while
                // the command belongs to the navigator.
                SetChecked(false);
                return;
            case baFirst:
            case baPrior:
                SetEnabledState(!vci->IsEmpty() && !vci->AtFirst());
                return;
            case baNext:
            case baLast:
                SetEnabledState(!vci->IsEmpty() && !vci->AtLast());
                return;
            default:
                break;
        }
    }
    if (TBriefcase *briefcase = FocusedBriefcase(bus)) {
        switch (Index()) {
            case baInsert:
                SetEnabledState(briefcase->CanInsert());
                return;
            case baEdit:
                SetEnabledState(briefcase->CanEditSelected());
                return;
            case baDelete:
                SetEnabledState(briefcase->CanDelete());
                return;
            default:
                break;
        }
    }
    // The date panel has its own version of the dynamic filter alone; every other command passes
    // on to the tests below.
    if (TDatePanel *panel = FocusedDatePanel(bus); panel && Index() == baDynaFilter) {
        SetEnabledState(panel->HasDateFields());
        SetChecked(panel->FilterOn());
        return;
    }
    if (TDbSplitter *splitter = FocusedSplitter(bus); splitter && Index() == baDynaFilter) {
        SetEnabledState(splitter->IsNodeUsable() && splitter->DistinctDataSet());
        SetChecked(splitter->IsFiltering());
        return;
    }
    if (TMarkList *marks = FocusedMarkList(bus)) {
        switch (Index()) {
            case baInsert:
                SetEnabledState(marks->CanAddMark());
                return;
            case baEdit:
                SetEnabledState(marks->CanEditCaption());
                return;
            case baDelete:
                SetEnabledState(marks->CanDelete());
                return;
            case baDynaFilter:
                // Stays enabled while the filter is on, even if the list has become empty, because
                // the same command has to switch it off again.
                SetEnabledState((marks->Node() && !marks->IsEmpty()) ||
                                marks->IsMarkFilterActive());
                SetChecked(marks->IsMarkFilterActive());
                return;
            default:
                break;
        }
    }
    if (TFlatFilter *filter = FocusedFlatFilter(bus)) {
        switch (Index()) {
            case baInsert:
                SetEnabledState(filter->FieldItemOf(filter->Selected()) != nullptr);
                return;
            case baEdit:
                SetEnabledState(filter->CanEditSelected());
                return;
            case baDelete:
                SetEnabledState(filter->CanDelete());
                return;
            case baDynaFilter:
                // As with the mark list, an active filter keeps the command enabled after its last
                // condition is gone, so it can be turned off.
                SetEnabledState(filter->HasConditions() || filter->IsUserFilterActive());
                SetChecked(filter->IsUserFilterActive());
                return;
            default:
                break;
        }
    }
    switch (Index()) {
        case baRefresh:
            // A running timed refresh keeps this enabled even when the node cannot refresh now,
            // since the command then stops the timer.
            SetEnabledState(node->CanRefresh() || NodeTimerRefresh(node));
            SetChecked(NodeTimerRefresh(node));
            break;
        case baRefreshAll:
            SetEnabledState(bus->IsAlive() && bus->IsActive() && !IsNodeClosingOrReopening(bus));
            break;
        case baAutoRefresh:
            SetEnabledState(true);
            SetChecked(NodeTimerRefresh(node));
            break;
        case baFirst:
        case baPrior:
            // The number is the move counted from first: 0 first, 1 prior, 2 next, 3 last. First
            // and prior share the answer for 0, next and last the one for 3.
            SetEnabledState(NodeCanNavigate(node, 0));
            break;
        case baNext:
        case baLast:
            SetEnabledState(NodeCanNavigate(node, 3));
            break;
        case baInsert:
            SetEnabledState(node->CanInsert() && edit);
            break;
        case baDuplicate:
            SetEnabledState(node->CanDuplicate() && edit);
            break;
        case baEdit:
            SetEnabledState(node->CanEditRecord() && edit);
            break;
        case baDelete:
            SetEnabledState(node->CanDelete() && edit);
            break;
        case baPost:
        case baCancel:
            SetEnabledState(node->HasPendingUpdates() && edit);
            break;
        case baFindBegin:
            // Full screen rules this out because the command puts the cursor into the search box.
            // An unset hook counts as not full screen.
            SetEnabledState(list->SearchCombo() && !(list->IsFullScreen && list->IsFullScreen()));
            break;
        case baFindFirst:
        case baFindPrior:
        case baFindNext:
        case baFindLast:
            SetEnabledState(list->SearchEdited());
            break;
        case baColorMark: {
            // Losing the search text takes back a mark already set and tells the window so. The
            // test of Checked() makes that happen once, not at each update.
            const bool enabled = list->SearchEdited();
            if (!enabled && Checked()) {
                // A mark of a text that is gone is taken back.
                SetChecked(false);
                if (list->MarkerChange) list->MarkerChange(this);
            }
            SetEnabledState(enabled);
            break;
        }
        case baBatchMode:
            SetEnabledState(node->IsOpen() && node->SupportsCachedUpdates() &&
                            node->NeedsCachedUpdates());
            SetChecked(NodeCachedUpdates(node));
            break;
        case baSimpleSort: {
            TNodeViewState *state = ViewStateOf(node);
            TField *field = state ? state->CurrentField() : nullptr;
            // A refusal of 0 means the field can be sorted by. The test for a current field here
            // is also what lets ExecuteTarget use the view state without a null test.
            SetEnabledState(field && OpenDataSetOf(node) && node->CanSort() &&
                            node->SortRefusal(field) == 0);
            break;
        }
        case baFindFilter:
            // One condition for each of the three branches in ExecuteTarget: a filter that can be
            // taken off, a typed text to filter by, or a current field whose value can serve.
            SetEnabledState(QuickFilterOn(node) || list->SearchEdited() || FocusedField(node));
            SetChecked(QuickFilterOn(node));
            break;
        case baReadOnly:
            SetEnabledState(edit && node->IsOpen() && node->CanChangeReadOnly() &&
                            !bus->Permission()->LockMacros() && !RunFromTempFolder);
            SetChecked(node->GetReadOnly());
            break;
        case baUserFilter1:
            // This command can only clear filters, so it needs an active one. The next one is a
            // toggle and is also possible with a stored user filter waiting to be switched on.
            SetEnabledState(node->AnyFilterActive());
            break;
        case baUserFilter2:
            SetEnabledState(node->AnyFilterActive() || !node->UserFilter().isEmpty());
            SetChecked(node->AnyFilterActive());
            break;
        case baRecordFilter:
            // Key fields are needed to switch the filter on; one that is already on can be taken
            // off without them.
            SetEnabledState(node->IsOpen() && (node->HasKeyFields() || KeyFilterOn(node)));
            SetChecked(KeyFilterOn(node));
            break;
        case baPrint:
            SetEnabledState(node->DataTask(dteOnPrint) || node->CanExport());
            break;
        case baNewReport:
            SetEnabledState(!node->IsAgileNode() && node->CanExport());
            break;
        case baDoIt:
        case baApply: {
            // Only while shown; then the host, the window's handler or the node's own task
            // must be there to act, and the bus must allow it now.
            const bool doIt = Index() == baDoIt;
            // Any one of the three is enough to act: a host node behind the bus, the window's
            // handler for this command, or the node's own task.
            const bool actor = bus->HostNode() ||
                               (doIt ? bool(list->DoItHandler) : bool(list->ApplyHandler)) ||
                               node->TaskEvent(doIt ? nteOnDoIt : nteOnApply);
            SetEnabledState(Visible() && actor && DoItPossibleNow(list, bus, node));
            break;
        }
        case baReplace:
            // CanMassEdit: the record can be edited and the MassEdit right is granted.
            SetEnabledState(!node->IsAgileNode() && node->CanMassEdit() && edit);
            break;
        default:
            // The view filter needs a view that is not part of this window yet.
            SetEnabledState(false);
            break;
    }
}

// Runs right after Update has enabled the action, which is why the node is used without a test.
// Toggles below go by the state of the node or control and not by the check mark, which Qt may
// have flipped already.
void TSelectedNodeAction::ExecuteTarget()
{
    TDataNode *node = Node();
    TBusActions *list = List();
    TTreeMenu *combo = list->SearchCombo();
    if (TDBVCI *vci = FocusedVCI(Bus())) {
        switch (Index()) {
            case baRefresh:
                vci->RefreshView();
                return;
            case baFirst:
                vci->GoFirst();
                return;
            case baPrior:
                vci->GoPrior();
                return;
            case baNext:
                vci->GoNext();
                return;
            case baLast:
                vci->GoLast();
                return;
            case baFindFirst:
            case baFindPrior:
            case baFindNext:
            case baFindLast: {
                // Tested again because the navigator's find needs both the box and a text edited
                // since the search was last begun.
                if (!combo || !list->SearchEdited()) return;
                const QString text = combo->text();
                combo->RememberText();
                if (Index() == baFindFirst) vci->FindFirst(text);
                if (Index() == baFindPrior) vci->FindPrior(text);
                if (Index() == baFindNext) vci->FindNext(text);
                if (Index() == baFindLast) vci->FindLast(text);
                return;
            }
            default:
                break;
        }
    }
    if (TBriefcase *briefcase = FocusedBriefcase(Bus())) {
        switch (Index()) {
            case baInsert:
                briefcase->AddFolder();
                return;
            case baEdit:
                briefcase->EditSelected();
                return;
            case baDelete:
                briefcase->DeleteSelected();
                return;
            default:
                break;
        }
    }
    if (TDatePanel *panel = FocusedDatePanel(Bus()); panel && Index() == baDynaFilter) {
        panel->SetFilterOn(!panel->FilterOn());
        return;
    }
    if (TDbSplitter *splitter = FocusedSplitter(Bus()); splitter && Index() == baDynaFilter) {
        splitter->ApplyFilter(!splitter->IsFiltering());
        return;
    }
    if (TMarkList *marks = FocusedMarkList(Bus())) {
        switch (Index()) {
            case baInsert:
                marks->AddMarks();
                return;
            case baEdit:
                marks->EditSelectedCaption();
                return;
            case baDelete:
                marks->DeleteSelected();
                return;
            case baDynaFilter:
                marks->SetMarkFilter(!marks->IsMarkFilterActive());
                return;
            default:
                break;
        }
    }
    if (TFlatFilter *filter = FocusedFlatFilter(Bus())) {
        switch (Index()) {
            case baInsert:
                filter->AddCondition(filter->FieldItemOf(filter->Selected()));
                return;
            case baEdit:
                filter->EditSelected();
                return;
            case baDelete:
                filter->DeleteSelected();
                return;
            case baDynaFilter:
                filter->SetUserFilterActive(!filter->IsUserFilterActive());
                return;
            default:
                break;
        }
    }
    switch (Index()) {
        case baRefresh:
            // With a timed refresh running, the command stops the timer and reads nothing; pressed
            // again, it reads the rows anew.
            if (NodeTimerRefresh(node))
                NodeSetTimerRefresh(node, false);
            else
                node->Requery();
            break;
        case baRefreshAll:
            Bus()->Refresh();
            break;
        case baAutoRefresh:
            NodeSetTimerRefresh(node, !NodeTimerRefresh(node));
            break;
        case baFirst:
        case baPrior:
        case baNext:
        case baLast:
            // Needs first, prior, next and last to stay neighbours in the table: next is 6 and
            // first is 4, which gives move 2.
            NodeNavigate(node, Index() - baFirst);
            break;
        case baInsert: {
            // Holding Ctrl turns insert into duplicate. Without the list's hook the keys are read
            // from the system at this moment, not from the last event Qt handled.
            const Qt::KeyboardModifiers held = list->KeyboardModifiers
                                                   ? list->KeyboardModifiers()
                                                   : QGuiApplication::queryKeyboardModifiers();
            // Inserting under a master whose new record is not posted yet has no key to link.
            node->CheckMasterKeys();
            if (held.testFlag(Qt::ControlModifier))
                node->DoDuplicate();
            else
                node->DoInsert(false);
            break;
        }
        case baPrint:
            node->DoPrint();
            break;
        case baNewReport: {
            // The task factory's report wizard makes the report and puts it into OnPrint.
            TProTask *task = nullptr;
            GetTaskFactory()->EditTask(Bus(), node, task, TReporter::StaticClassInfo());
            break;
        }
        case baDuplicate:
            node->DoDuplicate();
            break;
        case baEdit:
            node->DoEdit(false);
            break;
        case baDelete:
            node->DeleteRecords(false);
            break;
        case baPost:
            node->EndEdit(true);
            break;
        case baCancel:
            node->CancelEdits();
            break;
        case baFindBegin:
            combo->clear();
            combo->setFocus();
            // Comes last, because a change reported by the box sets the flag again. With it false,
            // the find commands stay off until the user types something.
            list->SetSearchEdited(false);
            break;
        case baFindFirst:
        case baFindPrior:
        case baFindNext:
        case baFindLast: {
            if (!combo || !list->SearchEdited()) break;
            const QString text = combo->text();
            combo->RememberText();
            // The same scheme as for moving: find first is 25 and find next 27, so the search gets
            // 2. Reordering these four in the table would change the meaning of the number.
            node->QuickSearch(text, Index() - baFindFirst);
            break;
        }
        case baColorMark:
            SetChecked(!Checked());
            if (list->MarkerChange) list->MarkerChange(this);
            break;
        case baBatchMode:
            node->SetCachedUpdates(!node->GetCachedUpdates());
            break;
        case baFindFilter:
            // The order matters: a filter that is on is taken off first, whatever stands in the
            // search box. Otherwise an edited search text goes before the value of the current
            // field.
            if (QuickFilterOn(node)) {
                node->ToggleFieldFilter(QString());
            } else if (combo && list->SearchEdited()) {
                const QString text = combo->text();
                combo->RememberText();
                node->ToggleFieldFilter(text);
            } else if (TField *field = FocusedField(node)) {
                node->ToggleFieldFilter(field->Text());
            }
            break;
        case baReadOnly:
            node->SetReadOnly(!node->GetReadOnly());
            break;
        case baUserFilter1:
            node->ClearFilters();
            break;
        case baUserFilter2:
            // Any active filter is cleared, not just the user's own; only with none active is the
            // stored user filter switched on.
            if (node->AnyFilterActive())
                node->ClearFilters();
            else
                node->SetUserFilterActive(true);
            break;
        case baRecordFilter:
            node->SetKeyFilter(!KeyFilterOn(node));
            break;
        case baSimpleSort:
            // The view state exists here, as Update enables sorting only when it names a current
            // field.
            if (TField *field = ViewStateOf(node)->CurrentField()) node->SortByColumn(field);
            break;
        case baDoIt:
            // The edit in progress is taken first; then the node's own task and the window's
            // handler run, and a window shown modally closes with OK.
            node->EndEdit(true);
            {
                // The user pressed it: a bus opened without its tasks asks first.
                TDatabus::THandRun byHand(Bus());
                FireTask(node->TaskEvent(nteOnDoIt), node);
            }
            if (list->DoItHandler) list->DoItHandler(Bus());
            // A handler set on the list replaces the closing of the window, so one that still
            // wants the window closed has to do it itself. Without a handler, a window not shown
            // modally stays open.
            if (list->AfterDoIt) {
                list->AfterDoIt();
            } else if (auto *window = dynamic_cast<TKestrom *>(list->Owner());
                       window && window->isModal()) {
                window->EndModal(mrOk);
            }
            break;
        case baReplace:
            // The dialog takes the action's caption without its hotkey sign as its title.
            RunReplace(node, StripHotkey(Caption()));
            break;
        case baApply:
            // As do it, but the window stays open for more.
            node->EndEdit(true);
            {
                // The block ends the hand-run scope before the window's handler is called, so the
                // scope covers the node's task alone, as with do it.
                TDatabus::THandRun byHand(Bus());
                FireTask(node->TaskEvent(nteOnApply), node);
            }
            if (list->ApplyHandler) list->ApplyHandler(Bus());
            break;
        default:
            break;
    }
}

// ---- TBusActions ---------------------------------------------------------------------------------

LV_PUBLISHED(TBusActions, TComponent) {}

// Adds the actions in table order, which makes the position in m_actions equal to the action
// index; the rest of the class relies on that when it indexes the list. They start disabled and
// wait for the first update.
TBusActions::TBusActions(TComponent *owner) : TComponent(owner)
{
    for (int i = 0; i < baActionCount; ++i) {
        TDataBusAction *action = nullptr;
        switch (kActionEntries[i].Kind) {
            case akTree:
                action = new TDataTreeAction(this, i);
                break;
            case akGuide:
                action = new TTreeGuideAction(this, i);
                break;
            case akWorkBook:
                action = new TWorkBookAction(this, i);
                break;
            case akDesigner:
                action = new TDesignerAction(this, i);
                break;
            case akNode:
                action = new TSelectedNodeAction(this, i);
                break;
            default:
                action = new TDataBusAction(this, i);
                break;
        }
        action->SetEnabledState(false);
        m_actions.append(action);
    }
    // These show an on or off state, so they are checkable from the start and a menu can draw them
    // so before their first mark.
    for (int i : {baRefresh, baAutoRefresh, baFindFilter, baColorMark, baBatchMode, baReadOnly,
                  baUserFilter2, baRecordFilter, baDynaFilter})
        m_actions[i]->Handle()->setCheckable(true);
    m_actions[baDynaFilter]->SetVisible(false);
    // No bus is set yet, so do it and apply show only with a handler. A handler assigned later
    // needs another call of this method before its action appears.
    UpdateDoItApply();
}

TBusActions::~TBusActions()
{
    // Withdraws the request for notice of the bus's end, so the bus does not notify a list that is
    // gone.
    SetDataBus(nullptr);
}

TDataBusAction *TBusActions::Actions(int index) const
{
    // An index outside the table gives null, which ExecuteIndex answers with false.
    return index >= 0 && index < m_actions.size() ? m_actions[index] : nullptr;
}

bool TBusActions::ExecuteIndex(int index)
{
    TDataBusAction *action = Actions(index);
    return action && action->Execute();
}

// Asks the new bus for notice of its destruction and ends that for the old one. The actions'
// states and visibility are left as they are; the Update methods have to be called afterwards.
void TBusActions::SetDataBus(TDatabus *bus)
{
    if (bus == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = bus;
    if (bus) bus->FreeNotification(this);
}

void TBusActions::SetSearchCombo(TTreeMenu *combo)
{
    // The former box must let go of its handler, which captured this list. Changes in the new box
    // mark the search text as edited; the flag itself is not reset by changing boxes.
    if (m_searchCombo) m_searchCombo->OnChange = nullptr;
    m_searchCombo = combo;
    if (!combo) return;
    combo->OnChange = [this](TTreeMenu *) { m_searchEdited = true; };
}

void TBusActions::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // The bus is being destroyed: the pointer is dropped, so the common gate refuses and the next
    // update disables the actions.
    if (operation == opRemove && component == m_dataBus) m_dataBus = nullptr;
}

// Tries four sources in turn and takes the first that names a data node: the bus's selection, the
// view's, the detail node of the tree, and the node of the grid. Without a bus the result is null
// even if a tree or grid is attached.
TDataNode *TBusActions::SelectedNode() const
{
    if (!m_dataBus) return nullptr;
    // The node the bus has selected, which the focused view keeps up to date.
    if (TProtoNode *selected = m_dataBus->SelectedNode())
        if (TDataNode *node = selected->AsDataNode()) return node;
    if (TDataNode *node = ViewSelectedNode(m_dataBus)) return node;
    if (m_dataTree && m_dataTree->DetailNode()) return m_dataTree->DetailNode();
    return m_grid ? m_grid->Node() : nullptr;
}

void TBusActions::UpdateActions()
{
    for (TDataBusAction *action : m_actions) action->Update();
}

void TBusActions::SetGroupVisible(const QList<int> &indexes, bool visible)
{
    // A group changes only when its first member's visibility differs.
    if (indexes.isEmpty() || m_actions[indexes.first()]->Visible() == visible) return;
    // Since the first member speaks for the group, its members should change visibility together.
    // One hidden on its own stays hidden as long as the first already has the wanted state.
    for (int i : indexes) m_actions[i]->SetVisible(visible);
}

void TBusActions::UpdateRefreshVisibility()
{
    SetGroupVisible({baRefresh, baRefreshAll, baAutoRefresh}, m_dataBus && !RunFromTempFolder);
}

void TBusActions::UpdateSearchVisibility()
{
    // No layout shows a form only: the search actions go with the bus.
    SetGroupVisible({baFindBegin, baFindFirst, baFindPrior, baFindNext, baFindLast, baFindFilter,
                     baUserFilter1, baUserFilter2},
                    m_dataBus != nullptr);
}

void TBusActions::UpdateNavigationVisibility()
{
    // With a single visible node there is nowhere to move, so the commands for moving between
    // nodes are hidden.
    SetGroupVisible({baBack, baHistory, baForward, baUp},
                    m_dataBus && m_dataBus->CountVisibleNodes() > 1);
}

void TBusActions::UpdateEditVisibility()
{
    bool visible = m_dataBus && !m_dataBus->GetReadOnly();
    SetGroupVisible({baInsert, baDuplicate, baEdit, baDelete, baReplace, baSpelling, baBatchMode},
                    visible);
    // Post and cancel show as soon as one data node of the bus keeps cached updates, whichever is
    // selected; whether they are enabled is then up to the selected node. On a read-only bus the
    // search is skipped and both are hidden.
    bool cached = false;
    if (m_dataBus && visible)
        for (TProtoNode *node : m_dataBus->Nodes())
            if (TDataNode *data = node->AsDataNode(); data && NodeCachedUpdates(data))
                cached = true;
    SetGroupVisible({baPost, baCancel}, cached);
}

void TBusActions::UpdateCommitVisibility()
{
    // Post and cancel depend on the same read-only test as the edit commands, so both groups are
    // settled together.
    UpdateEditVisibility();
}

void TBusActions::UpdateDoItApply()
{
    bool doIt = false;
    bool apply = false;
    if (TDatabus *bus = m_dataBus) {
        // Docked into another window, the bus leaves them to that window.
        if (bus->IsFloating()) {
            // Fills both values by what the bus itself offers. The window's handlers and the host
            // can then add to that but not take anything away.
            bus->HasDoItOrApply(doIt, apply);
            TProTask *host = bus->HostNode();
            doIt = doIt || DoItHandler || (host && host->CanDoIt());
            apply = apply || ApplyHandler || (host && host->CanApply());
        }
        const TDlgShortCut *keys = bus->Style()->Keyboard()->Shortcuts();
        // Replaces the whole list of sequences, so the keys of a former bus do not linger, and an
        // empty layout text leaves the command without a short cut.
        m_actions[baDoIt]->Handle()->setShortcuts(LayoutShortCuts(keys->DoIt()));
        m_actions[baApply]->Handle()->setShortcuts(LayoutShortCuts(keys->Apply()));
        // The constructor sets the window scope only for short cuts from the table, and these two
        // have none there. Without it here, their keys would rest on Qt's default scope instead of
        // an explicit one.
        for (int index : {baDoIt, baApply})
            m_actions[index]->Handle()->setShortcutContext(Qt::WindowShortcut);
    } else {
        doIt = bool(DoItHandler);
        apply = bool(ApplyHandler);
    }
    m_actions[baDoIt]->SetVisible(doIt);
    m_actions[baApply]->SetVisible(apply);
}

bool TBusActions::IsHistoryVisible() const
{
    // Answers from the action itself, so it reflects the last call of UpdateNavigationVisibility
    // and not a fresh count of nodes.
    return m_actions[baHistory]->Visible();
}
