/*
 * Builds the three context menus of a record form, for its page, its field editors and its labels,
 * and carries out their commands. The attach methods hook widgets so that a request stores the
 * widget clicked in m_component and pops up a menu; aboutToShow then runs a prepare method that
 * sets what is visible, enabled and checked from the form's present state. A chosen item runs its
 * command through RunGuarded. Clipboard commands act on m_component while field commands ask the
 * form for its current editor, so a click has to bring the two together before the menu opens.
 */
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/object_site.h"

#include "lumivane/controls/edit_commands.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/forms/control_look.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/form_look.h"
#include "lumivane/forms/nested_grid.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/controls/replacer.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/gui/rtf_codec.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>

#include <algorithm>

namespace {

// The text editor a control is, when it is one.
QLineEdit *LineEditOf(QWidget *control)
{
    return qobject_cast<QLineEdit *>(control);
}

QTextEdit *TextEditOf(QWidget *control)
{
    return qobject_cast<QTextEdit *>(control);
}

bool HasSelection(QWidget *control)
{
    if (QLineEdit *edit = LineEditOf(control)) return edit->hasSelectedText();
    if (QTextEdit *memo = TextEditOf(control)) return memo->textCursor().hasSelection();
    return false;
}

// Controls other than the two text editors report read-only, so a test of !IsReadOnly can succeed
// only for a QLineEdit or a QTextEdit.
bool IsReadOnly(QWidget *control)
{
    if (QLineEdit *edit = LineEditOf(control)) return edit->isReadOnly();
    if (QTextEdit *memo = TextEditOf(control)) return memo->isReadOnly();
    return true;
}

// An empty line edit counts as fully selected, because two empty strings are equal, so callers
// test for a selection or for text as well.
bool AllSelected(QWidget *control)
{
    if (QLineEdit *edit = LineEditOf(control)) return edit->selectedText() == edit->text();
    // Only the lengths are compared: a QTextCursor gives paragraph breaks as U+2029 where
    // toPlainText gives a newline, so the strings of a fully selected memo with two paragraphs
    // would differ. Each break is one character in both, so "ab", break, "c" counts 4 either way.
    if (QTextEdit *memo = TextEditOf(control))
        return memo->textCursor().selectedText().size() == memo->toPlainText().size();
    return false;
}

bool IsAgile(const TDataNode *node)
{
    return dynamic_cast<const TAgileNode *>(node) != nullptr;
}

// The control the edit commands go to: a picture rather than its scroller.
QWidget *CommandTarget(QWidget *control)
{
    if (auto *scroller = dynamic_cast<TImageScroller *>(control)) return scroller->Image();
    return control;
}

QString TextOf(QWidget *control)
{
    if (QLineEdit *edit = LineEditOf(control)) return edit->text();
    if (QTextEdit *memo = TextEditOf(control)) return memo->toPlainText();
    return QString();
}

} // namespace

// An optional replacement for Qt's file dialogs; when set, FilePicker calls it with the title, the
// filter and true for saving, false for loading.
std::function<QString(const QString &, const QString &, bool)> TDutyFormMenu::FileNamePicker;
std::function<void(TDataNode *)> TDutyFormMenu::SendWorkFlow;

TDutyFormMenu::TDutyFormMenu(TDutyForm *form) : m_form(form)
{
    m_formMenu = new QMenu(form);
    m_formMenu->setObjectName(QStringLiteral("FormMenu"));
    // Each item's object name is the key by which Item finds it in the prepare methods, so a name
    // changed here must be changed there too. Names have to differ across all three menus even
    // where captions agree: the copy commands for editors and labels share caption 195 but are
    // mi_Copy and mi_CopyLabel.
    Add(m_formMenu, "mi_FormView", 240, false, &TDutyFormMenu::FormView);
    Add(m_formMenu, "mi_Panels", 290, false, &TDutyFormMenu::TunePanels);
    Add(m_formMenu, "mi_AlignFields", 262, false, &TDutyFormMenu::AlignFields);
    Add(m_formMenu, "mi_AlignForm", 261, false, &TDutyFormMenu::AlignForm);
    Add(m_formMenu, "mi_UndoAlign", 263, false, &TDutyFormMenu::UndoAlign);
    QAction *expand = Add(m_formMenu, "mi_Expand", 235, true, &TDutyFormMenu::Expand);
    QFont bold = expand->font();
    bold.setBold(true);
    expand->setFont(bold);
    m_formMenu->setDefaultAction(expand);
    Add(m_formMenu, "mi_Open", 122, false, &TDutyFormMenu::OpenFolder);
    Add(m_formMenu, "mi_SetPattern", 173, true, &TDutyFormMenu::SetPattern);
    Add(m_formMenu, "mi_ClearPattern", 174, false, &TDutyFormMenu::ClearPattern);
    Add(m_formMenu, "mi_AutoSelect", 372, true, &TDutyFormMenu::AutoSelectNextField)
        ->setCheckable(true);
    Add(m_formMenu, "mi_AddToFavorites", 253, true, &TDutyFormMenu::AddToFavorites);
    Add(m_formMenu, "mi_AddToMarkList", 254, false, &TDutyFormMenu::AddToMarkList);
    Add(m_formMenu, "mi_Send", 247, false, &TDutyFormMenu::Send);
    Add(m_formMenu, "mi_Print", 249, true, &TDutyFormMenu::Print);

    m_editorMenu = new QMenu(form);
    m_editorMenu->setObjectName(QStringLiteral("EditorMenu"));
    QAction *handBook = Add(m_editorMenu, "mi_HandBook", 130, false, &TDutyFormMenu::HandBook);
    handBook->setText(handBook->text() + QStringLiteral("\tF4"));
    Add(m_editorMenu, "mi_EditorView", 240, true, &TDutyFormMenu::EditorView);
    QAction *initial =
        Add(m_editorMenu, "mi_InitialField", 354, true, &TDutyFormMenu::ToggleInitialField);
    initial->setCheckable(true);
    Add(m_editorMenu, "mi_Undo", 193, true, &TDutyFormMenu::Undo);
    Add(m_editorMenu, "mi_Redo", 388, false, &TDutyFormMenu::Redo);
    Add(m_editorMenu, "mi_Cut", 194, true, &TDutyFormMenu::Cut);
    Add(m_editorMenu, "mi_Copy", 195, false, &TDutyFormMenu::Copy);
    Add(m_editorMenu, "mi_Paste", 196, false, &TDutyFormMenu::Paste);
    Add(m_editorMenu, "mi_Erase", 159, false, &TDutyFormMenu::Erase);
    Add(m_editorMenu, "mi_SelectAll", 67, false, &TDutyFormMenu::SelectAll);
    Add(m_editorMenu, "mi_Editor", 131, true, &TDutyFormMenu::EditPicture);
    Add(m_editorMenu, "mi_OpenWith", 398, true, &TDutyFormMenu::OpenWith);
    Add(m_editorMenu, "mi_OpenAsFile", 399, false, &TDutyFormMenu::OpenAsFile);
    Add(m_editorMenu, "mi_SaveToFile", 380, true, &TDutyFormMenu::SaveToFile);
    Add(m_editorMenu, "mi_LoadFromFile", 381, false, &TDutyFormMenu::LoadFromFile);
    Add(m_editorMenu, "mi_Size", 148, true, &TDutyFormMenu::Size);
    Add(m_editorMenu, "mi_DefaultSize", 149, false, &TDutyFormMenu::DefaultSize);
    Add(m_editorMenu, "mi_EqualizeToPrior", 396, false, &TDutyFormMenu::EqualizeToPrior);
    QAction *refresh = Add(m_editorMenu, "mi_RefreshList", 336, true, &TDutyFormMenu::RefreshList);
    refresh->setText(refresh->text() + QStringLiteral("\tF5"));
    QAction *spelling = Add(m_editorMenu, "mi_Spelling", 337, true, &TDutyFormMenu::Spelling);
    spelling->setText(spelling->text() + QStringLiteral("..."));
    Add(m_editorMenu, "mi_Properties", 45, true, &TDutyFormMenu::Properties);
    Add(m_editorMenu, "mi_Explore", 344, true, &TDutyFormMenu::Explore);

    m_labelMenu = new QMenu(form);
    m_labelMenu->setObjectName(QStringLiteral("LabelMenu"));
    Add(m_labelMenu, "mi_LabelView", 240, false, &TDutyFormMenu::LabelView);
    Add(m_labelMenu, "mi_EditStyle", 370, true, &TDutyFormMenu::EditStyle);
    Add(m_labelMenu, "mi_EditCaption", 384, true, &TDutyFormMenu::EditCaption);
    Add(m_labelMenu, "mi_CopyLabel", 195, false, &TDutyFormMenu::CopyLabel);
    Add(m_labelMenu, "mi_LabelProperties", 45, true, &TDutyFormMenu::Properties);

    // The contents are settled only as a menu opens, so Popup and AttachEditor must set
    // m_component before they call popup. The lambdas read the member at that time, not now.
    connect(m_formMenu, &QMenu::aboutToShow, this, [this] { PrepareFormMenu(); });
    connect(m_editorMenu, &QMenu::aboutToShow, this, [this] { PrepareEditorMenu(m_component); });
    connect(m_labelMenu, &QMenu::aboutToShow, this, [this] { PrepareLabelMenu(m_component); });
}

TDutyFormMenu::~TDutyFormMenu()
{
    // The merged copies leave the menu with their entries.
    m_merged.clear();
    delete m_formMenu;
    delete m_editorMenu;
    delete m_labelMenu;
}

// The caption number is looked up in the lexicon once, at construction. The command runs inside
// RunGuarded, so an exception such as the one SaveBlobToTempFile throws passes into that wrapper.
QAction *TDutyFormMenu::Add(QMenu *menu, const char *name, int caption, bool separator,
                            void (TDutyFormMenu::*command)())
{
    if (separator && !menu->isEmpty()) menu->addSeparator();
    QAction *action = menu->addAction(LexiconText(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this,
            [this, command] { RunGuarded([this, command] { (this->*command)(); }); });
    return action;
}

// Searches the form, editor and label menus in that order and returns the first match; entries
// inside submenus are not searched. The prepare methods rely on a match, so the items they name
// have to exist from the constructor on.
QAction *TDutyFormMenu::Item(const QString &name) const
{
    for (QMenu *menu : {m_formMenu, m_editorMenu, m_labelMenu})
        for (QAction *action : menu->actions())
            if (action->objectName() == name) return action;
    return nullptr;
}

// Puts the host's popup into the form menu as a submenu, replacing the one put there before. A
// null or empty menu just removes the earlier one.
void TDutyFormMenu::InsertMenu(TPopupMenu *menu, int index, const QString &caption)
{
    // The old pair goes before the actions are listed, so index counts positions without it.
    // Deleting a QMenu also removes its entry from the parent menu, and both pointers may be null,
    // which delete accepts.
    delete m_hostSeparator.data();
    delete m_hostMenu.data();
    if (!menu || menu->Items()->Count() == 0) return;
    const QList<QAction *> actions = m_formMenu->actions();
    // With actions A, B, C an index of 1 gives A, submenu, separator, B, C. An index of 9 is
    // clamped to 3, where before is null and Qt appends.
    index = std::clamp(index, 0, int(actions.size()));
    auto *sub = new QMenu(caption, m_formMenu);
    sub->setObjectName(QStringLiteral("mi_HostMenu"));
    TMenuItem *items = menu->Items();
    for (int i = 0; i < items->Count(); ++i) sub->addAction(items->Items(i)->Handle());
    // The host's menu prepares its items before they show, as when it pops up itself.
    QPointer<QMenu> alive = menu->Handle();
    // The handler keeps a raw pointer to the host's popup. The QPointer to its QMenu goes null
    // when that QMenu is destroyed, and is tested before menu is touched.
    connect(sub, &QMenu::aboutToShow, this, [menu, alive] {
        if (alive && menu->OnPopup) RunGuarded([menu] { menu->OnPopup(menu); });
    });
    QAction *before = index < actions.size() ? actions[index] : nullptr;
    m_formMenu->insertMenu(before, sub);
    m_hostMenu = sub;
    if (!actions.isEmpty()) {
        auto *separator = new QAction(m_formMenu);
        separator->setSeparator(true);
        m_formMenu->insertAction(before, separator);
        m_hostSeparator = separator;
    }
}

// Copies up to four of the item's children into the form menu as a block at position. With A, B,
// C, D and position 2, children X and Y give A, B, separator, X, Y, separator, C, D.
void TDutyFormMenu::MergeMenuItems(const TMenuItem *item, int position)
{
    constexpr int kMergedItems = 4;
    if (!item || item->Count() == 0) return;
    const int count = std::min(item->Count(), kMergedItems);
    QList<QAction *> actions = m_formMenu->actions();
    // Merged already: the first copy stands where the block would start.
    const TMenuItem *first = item->Items(0);
    // For a position above 0 the block opens with a separator at position, so its first copy
    // stands one further on: at index 3 for position 2. At position 0 no separator is put in front
    // and the first copy is at index 0. A match of handle, action and caption there ends the call.
    const int probe = position == 0 ? 0 : position + 1;
    if (probe >= 0 && probe < actions.size())
        for (const auto &copy : m_merged)
            if (copy->Handle() == actions[probe] && copy->Action() == first->Action() &&
                StripHotkey(copy->Caption()) == StripHotkey(first->Caption()))
                return;
    position = std::clamp(position, 0, int(actions.size()));
    const auto separatorBefore = [this](QAction *before) {
        auto *separator = new QAction(m_formMenu);
        separator->setSeparator(true);
        m_formMenu->insertAction(before, separator);
    };
    // A separator already at position is reused rather than doubled. The list is fetched again
    // after an insertion, because position and behind have to refer to the menu as it now is.
    if (position > 0) {
        if (position >= actions.size() || !actions[position]->isSeparator()) {
            separatorBefore(actions.value(position));
            actions = m_formMenu->actions();
        }
        ++position;
    }
    // Null when the block goes to the end, in which case insertAction appends. Inserting each copy
    // before this same action keeps the children's order.
    QAction *behind = actions.value(position);
    for (int i = 0; i < count; ++i) {
        const TMenuItem *from = item->Items(i);
        auto copy = std::make_unique<TMenuItem>(nullptr);
        copy->SetCaption(from->Caption());
        copy->SetRadioItem(from->RadioItem());
        // Checked and enabled are taken as they are now; PrepareFormMenu later refreshes only the
        // enabled state, and only for copies whose action is a TAction.
        copy->SetChecked(from->Checked());
        copy->SetEnabled(from->Enabled());
        copy->OnClick = from->OnClick;
        copy->SetAction(from->Action());
        m_formMenu->insertAction(behind, copy->Handle());
        m_merged.push_back(std::move(copy));
    }
    // The form's own items follow after a separator.
    actions = m_formMenu->actions();
    if (behind && behind != actions.last() && !behind->isSeparator()) separatorBefore(behind);
}

// The point is in the component's own coordinates, as customContextMenuRequested gives it.
// QMenu::popup does not wait for a choice, so the component has to be remembered for the command
// that runs later.
void TDutyFormMenu::Popup(QMenu *menu, QWidget *component, const QPoint &at)
{
    m_component = component;
    menu->popup(component->mapToGlobal(at));
}

// The form, its viewport and its page each receive clicks of their own, so all three are hooked to
// the same menu. InfoKioskMode is read here once; changing it later does not alter widgets already
// attached.
void TDutyFormMenu::AttachForm()
{
    QWidget *page = m_form->Page();
    for (QWidget *target : {static_cast<QWidget *>(m_form), m_form->viewport(), page}) {
        if (InfoKioskMode) {
            // A kiosk offers no menu at all, not even a widget's own.
            target->setContextMenuPolicy(Qt::PreventContextMenu);
            continue;
        }
        target->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(target, &QWidget::customContextMenuRequested, this,
                [this, target](const QPoint &at) { Popup(m_formMenu, target, at); });
    }
}

// Call it once per editor, since each call connects the request anew and the handler would then
// run twice for one click.
void TDutyFormMenu::AttachEditor(QWidget *editor)
{
    if (!editor) return;
    // A memo's and a picture's clicks land on their inner widgets.
    QList<QWidget *> targets{editor};
    if (auto *memo = TextEditOf(editor)) targets << memo->viewport();
    if (auto *scroller = dynamic_cast<TImageScroller *>(editor)) targets << scroller->Image();
    if (InfoKioskMode) {
        // Neither the editor menu nor the text editors' own menus open in a kiosk.
        for (QWidget *target : targets) target->setContextMenuPolicy(Qt::PreventContextMenu);
        return;
    }
    // The editor answers the request for its properties.
    editor->installEventFilter(this);
    if (auto *scroller = dynamic_cast<TImageScroller *>(editor))
        scroller->Image()->installEventFilter(this);
    for (QWidget *target : targets) {
        target->setContextMenuPolicy(Qt::CustomContextMenu);
        // The target serves only to turn the click point into screen coordinates. m_component is
        // set to the outer editor, so the commands see the memo or the scroller and not its
        // viewport or image.
        connect(target, &QWidget::customContextMenuRequested, this,
                [this, editor, target](const QPoint &at) {
                    // The editor clicked becomes the focused, current one first.
                    QWidget *focused = QApplication::focusWidget();
                    // Focus already inside a composite editor is left where it is. An editor with
                    // no focus policy is not focused, though it still becomes m_component.
                    if (focused != editor && !editor->isAncestorOf(focused) &&
                        editor->focusPolicy() != Qt::NoFocus)
                        editor->setFocus(Qt::MouseFocusReason);
                    m_component = editor;
                    m_editorMenu->popup(target->mapToGlobal(at));
                });
    }
}

// The label menu's commands work on the form's current editor, while m_component becomes the label
// itself. For a label without an editor the current editor stays as it was.
void TDutyFormMenu::AttachLabel(TDFLabel *label)
{
    if (!label) return;
    if (InfoKioskMode) {
        label->setContextMenuPolicy(Qt::PreventContextMenu);
        return;
    }
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label, &QWidget::customContextMenuRequested, this, [this, label](const QPoint &at) {
        // Clicking a label makes its editor the current one first.
        if (QWidget *editor = label->Editor()) m_form->SetCurrentControl(editor);
        Popup(m_labelMenu, label, at);
    });
}

// ---- form menu -----------------------------------------------------------------------------------

void TDutyFormMenu::PrepareFormMenu()
{
    m_form->EndResize(true);
    const bool labels = !m_form->PageLayout().Labels().isEmpty();
    const TFormLayout kind = m_form->FormLayout();
    const bool alignable = labels && (kind == flVLLeft || kind == flVLUp);
    Item(QStringLiteral("mi_AlignFields"))->setEnabled(alignable);
    Item(QStringLiteral("mi_UndoAlign"))->setEnabled(alignable);
    // Only a window of its own is sized to its form.
    QWidget *window = m_form->window();
    // All of it must hold: a host handler, and a top-level window of type Qt::Dialog. In a form
    // embedded in an ordinary main window the item is hidden.
    const bool floating =
        m_form->OnAlignForm && window && window->isWindow() && window->windowType() == Qt::Dialog;
    Item(QStringLiteral("mi_AlignForm"))->setVisible(floating);
    Item(QStringLiteral("mi_Panels"))->setVisible(bool(m_form->OnTunePanels));
    TDataNode *node = m_form->Node();
    QAction *expand = Item(QStringLiteral("mi_Expand"));
    expand->setVisible(!m_form->IsEditing());
    // IsNodeReady comes first in these tests to keep node from being used before it is ready; the
    // test for setting a pattern, which does not ask for readiness, checks the pointer instead.
    expand->setEnabled(m_form->IsNodeReady() && node->HasRecordAction());
    TDatabus *bus = m_form->DataBus();
    QAction *open = Item(QStringLiteral("mi_Open"));
    open->setVisible(!m_form->IsEditing());
    open->setEnabled(bus && bus->GetCurrentFolder() &&
                     (bus->IsMasterSelected() || bus->IsCurrentExpandable()));
    const bool patterns = m_form->CanSetPattern();
    QAction *set = Item(QStringLiteral("mi_SetPattern"));
    set->setVisible(patterns);
    set->setEnabled(patterns && node && node->HasData());
    QAction *clear = Item(QStringLiteral("mi_ClearPattern"));
    clear->setVisible(patterns);
    clear->setEnabled(patterns && m_form->CanClearPattern());
    // The navigator's settings are edited in the property dialog; without one the item waits.
    QAction *autoSelect = Item(QStringLiteral("mi_AutoSelect"));
    autoSelect->setVisible(m_form->IsEditing() && bool(DialogServices().ShowPropertyDialog));
    autoSelect->setEnabled(m_form->IsNodeReady() && !IsAgile(node));
    // Clicking a checkable item flips its mark, though AutoSelectNextField only opens a dialog;
    // setting the mark from the form at each opening brings it back to the form's state.
    autoSelect->setChecked(m_form->NavigatorActive());
    // Bookmarks and the mark list are the host's; a bus shown as forms only has neither.
    TDatabus *nodeBus = m_form->IsNodeReady() ? node->GetNodeBus() : nullptr;
    const bool formsOnly = nodeBus && nodeBus->IsFormOnlyLayout();
    const bool hasRecords = m_form->IsNodeReady() && node->HasData();
    QAction *favorites = Item(QStringLiteral("mi_AddToFavorites"));
    favorites->setVisible(bool(m_form->OnAddToFavorites) && !m_form->IsEditing() && nodeBus &&
                          !formsOnly && !nodeBus->Style()->Briefcase()->ReadOnly());
    // QAction::isVisible gives the flag just set, not whether the menu is on screen, so the
    // enabled state can build on it before the menu shows.
    favorites->setEnabled(favorites->isVisible() && hasRecords);
    QAction *marks = Item(QStringLiteral("mi_AddToMarkList"));
    marks->setVisible(bool(m_form->OnAddToMarkList) && !m_form->IsEditing() && !formsOnly);
    marks->setEnabled(marks->isVisible() && hasRecords);
    QAction *send = Item(QStringLiteral("mi_Send"));
    send->setVisible(bool(SendWorkFlow) && !m_form->IsEditing());
    send->setEnabled(send->isVisible() && hasRecords && !IsAgile(node));
    Item(QStringLiteral("mi_Print"))->setEnabled(m_form->IsNodeReady());
    // The host's commands run as their actions allow.
    for (const auto &copy : m_merged)
        if (auto *action = dynamic_cast<TAction *>(copy->Action()))
            copy->SetEnabled(action->Enabled());
}

void TDutyFormMenu::FormView()
{
    EditFormLook(m_form);
}

void TDutyFormMenu::AddToFavorites()
{
    if (m_form->OnAddToFavorites) m_form->OnAddToFavorites(m_form);
}

void TDutyFormMenu::AddToMarkList()
{
    if (m_form->OnAddToMarkList) m_form->OnAddToMarkList(m_form);
}

void TDutyFormMenu::Send()
{
    TDataNode *node = m_form->Node();
    if (SendWorkFlow && node && m_form->IsNodeReady()) SendWorkFlow(node);
}

void TDutyFormMenu::TunePanels()
{
    if (m_form->OnTunePanels) m_form->OnTunePanels(m_form);
}

void TDutyFormMenu::Expand()
{
    if (m_form->OnDblUp) m_form->OnDblUp(m_form, 0, 1);
}

void TDutyFormMenu::AlignFields()
{
    m_form->AlignFields();
}

void TDutyFormMenu::AlignForm()
{
    m_form->AlignForm();
}

void TDutyFormMenu::UndoAlign()
{
    m_form->UndoAlign();
}

void TDutyFormMenu::SetPattern()
{
    m_form->SetPattern();
}

void TDutyFormMenu::ClearPattern()
{
    m_form->ClearPattern();
}

void TDutyFormMenu::Print()
{
    m_form->PrintRecord();
}

// ---- editor menu ---------------------------------------------------------------------------------

void TDutyFormMenu::PrepareEditorMenu(QWidget *component)
{
    // component is the widget clicked, while the field comes from the form's current editor.
    // Selection, clipboard and content tests use the first; handbook, redo, file and explore tests
    // use the second, so both must stand for the same editor when the menu opens.
    m_component = component;
    if (QWidget *current = m_form->CurrentEditor()) current->update();
    const bool editing = m_form->IsEditing();
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    TField *field = ext ? ext->Field() : nullptr;
    auto *edit = AsDbEdit(component);
    auto *memo = dynamic_cast<TDFDBRichEdit *>(component);
    auto *scroller = dynamic_cast<TImageScroller *>(component);

    Item(QStringLiteral("mi_HandBook"))->setVisible(editing && ext && ext->HasHandBook());
    QAction *initial = Item(QStringLiteral("mi_InitialField"));
    initial->setVisible(editing);
    initial->setEnabled(ext != nullptr);
    TFormSetup *setup = m_form->IsNodeReady() ? FormSetupOf(m_form->Node()) : nullptr;
    // A negative index in the setup means that no initial field is chosen; the mark appears only
    // when the stored index is the current field's own.
    initial->setChecked(ext && field && setup && setup->EditFieldIndex() >= 0 &&
                        setup->EditFieldIndex() == field->Index());

    QAction *undo = Item(QStringLiteral("mi_Undo"));
    QAction *redo = Item(QStringLiteral("mi_Redo"));
    undo->setVisible(editing && ext);
    redo->setVisible(editing && ext);
    // A typed change that has not reached the field yet counts as well: with 12 in the field and
    // 123 in the editor the texts differ, so Undo is offered even if ext itself has nothing to
    // undo.
    undo->setEnabled(ext && (ext->CanUndo() || (edit && field && edit->text() != field->Text()) ||
                             (memo && memo->IsModified())));
    redo->setEnabled(ext && ext->CanRedo());

    const bool changeable = m_form->CanChangeCurrentField();
    // Text editors answer from their selection; pictures and documents through their edit
    // commands.
    QWidget *target = CommandTarget(component);
    // By the selection test a read-only editor may lose its text only as a whole: with part of it
    // selected Cut and Erase stay off, with everything selected they come on, provided the field
    // may be changed.
    const bool cutOrErase =
        changeable &&
        ((HasSelection(component) && (!IsReadOnly(component) || AllSelected(component))) ||
         ControlCanCut(target));
    Item(QStringLiteral("mi_Cut"))->setEnabled(cutOrErase);
    Item(QStringLiteral("mi_Erase"))->setEnabled(cutOrErase);
    Item(QStringLiteral("mi_Copy"))->setEnabled(HasSelection(component) || ControlCanCopy(target));
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    const bool textEditor = LineEditOf(component) || TextEditOf(component);
    Item(QStringLiteral("mi_Paste"))
        ->setEnabled(textEditor ? changeable && clip && clip->hasText() && !IsReadOnly(component)
                                : ControlCanPaste(target));
    const QString text = TextOf(component);
    // The text test rules out controls that are not text editors, for which AllSelected is false;
    // those rely on ControlCanSelectAll.
    Item(QStringLiteral("mi_SelectAll"))
        ->setEnabled(ControlCanSelectAll(target) || (!text.isEmpty() && !AllSelected(component)));
    Item(QStringLiteral("mi_Editor"))->setVisible(scroller && editing);
    // A memo or a picture opens as a file in the desktop's application.
    const bool openable = (ext && ext->IsMemo()) || scroller;
    const bool hasContent =
        (scroller && !scroller->Image()->IsPictureEmpty()) || !TextOf(component).isEmpty();
    for (const char *name : {"mi_OpenWith", "mi_OpenAsFile"}) {
        QAction *item = Item(QString::fromLatin1(name));
        item->setVisible(openable);
        item->setEnabled(openable && hasContent);
    }
    // A memo's value goes to a file and comes from one.
    const bool memoField = ext && ext->IsMemo();
    QAction *save = Item(QStringLiteral("mi_SaveToFile"));
    save->setVisible(memoField);
    save->setEnabled(memoField && field && !field->IsNull() && !field->AsString().isEmpty());
    QAction *load = Item(QStringLiteral("mi_LoadFromFile"));
    load->setVisible(editing && memoField);
    load->setEnabled(editing && memoField);

    const bool sizable =
        ext && !m_form->StretchHandle()->IsAttached() && !dynamic_cast<TDFLabel *>(component);
    TFieldWinStyle *style = m_form->WindowStyleOf(ext);
    // The last editor, when its style has FitPage, is not sized by hand at all. An earlier editor
    // with FitPage can be sized, but not equalized to the width of the one before it.
    const bool lastFitted =
        style && style->FitPage() && m_form->PageLayout().IsLastEditor(component);
    Item(QStringLiteral("mi_Size"))->setEnabled(sizable && !lastFitted);
    Item(QStringLiteral("mi_DefaultSize"))->setEnabled(sizable && !lastFitted);
    const QList<TDFLabel *> &labels = m_form->PageLayout().Labels();
    const bool firstEditor =
        !labels.isEmpty() && labels.first()->Editor() == m_form->CurrentEditor();
    Item(QStringLiteral("mi_EqualizeToPrior"))
        ->setEnabled(sizable && !lastFitted && !(style && style->FitPage()) && !firstEditor &&
                     m_form->PageLayout().PriorEditor() != nullptr);
    Item(QStringLiteral("mi_RefreshList"))
        ->setVisible(editing && ext && edit && edit->CanRefreshList());
    QAction *spelling = Item(QStringLiteral("mi_Spelling"));
    spelling->setVisible(editing);
    spelling->setEnabled(editing && ext && ext->CanTypeIn() && !TextOf(component).isEmpty());
    // A grid of a node field has a look of its own, which this dialog does not hold.
    Item(QStringLiteral("mi_EditorView"))
        ->setVisible(ext && !dynamic_cast<TNestedGrid *>(component));
    // Properties show in the property dialog while the program has one.
    Item(QStringLiteral("mi_Properties"))->setVisible(bool(DialogServices().ShowPropertyDialog));
    // Exploring names the field it explores.
    QAction *explore = Item(QStringLiteral("mi_Explore"));
    explore->setVisible(ext && ext->HasExplore());
    explore->setEnabled(ext && ext->CanExplore());
    // The caption is built from the lexicon text each time; appending to the item's present text
    // would pile up field names from one opening to the next.
    if (ext && ext->HasExplore())
        explore->setText(LexiconText(344) + QStringLiteral(": ") +
                         (field ? field->DisplayLabel() : QString()));
}

void TDutyFormMenu::OpenFolder()
{
    TDatabus *bus = m_form->DataBus();
    if (!bus) return;
    // A detail node opens through the expand browser of the bus's current folder.
    if (bus->IsDetailSelected()) {
        if (TProtoNode *folder = bus->GetCurrentFolder()) folder->RunExpand();
        return;
    }
    if (m_form->OnOpenFolder) m_form->OnOpenFolder(m_form);
}

// The dialog gets the navigator itself, not a temporary copy as in EditFormLook, so nothing is
// written back here; afterwards only the choice to apply it to all nodes is left to handle.
void TDutyFormMenu::AutoSelectNextField()
{
    const auto &show = DialogServices().ShowPropertyDialog;
    TDataNode *node = m_form->Node();
    TFormNavigator *navigator = m_form->IsNodeReady() ? FormNavigatorOf(node) : nullptr;
    if (!show || !navigator) return;
    bool applyToAll = false;
    QString caption = Item(QStringLiteral("mi_AutoSelect"))->text();
    // The ampersand marks the menu's accelerator key and has no place in a dialog title: "&Next"
    // becomes "Next".
    caption.remove(QLatin1Char('&'));
    if (!show(caption, navigator, applyToAll) || !applyToAll) return;
    TDatabus *bus = node->GetNodeBus();
    if (!bus) return;
    for (TProtoNode *each : bus->Nodes()) {
        TDataNode *other = each->AsDataNode();
        if (other && other != node && other->GetFormNavigator())
            other->GetFormNavigator()->Assign(navigator);
    }
}

// Writes the picture or memo to a new temporary file and returns its path, or an empty string for
// a control that is neither, a null one included. OpenWith and OpenAsFile take the empty string as
// nothing to open.
QString TDutyFormMenu::SaveBlobToTempFile(QWidget *component) const
{
    auto *scroller = dynamic_cast<TImageScroller *>(component);
    auto *memo = dynamic_cast<TDFDBRichEdit *>(component);
    if (!scroller && !memo) return QString();
    const QString extension =
        scroller ? scroller->Image()->GraphicExtension() : QStringLiteral("rtf");
    TDatabus *bus = m_form->DataBus();
    const QString file =
        GetInterim().NewTempFile(bus, GetTempFolder() + QStringLiteral("BLOB.") + extension, true);
    if (scroller) {
        scroller->Image()->SaveToFile(file);
    } else {
        // The QFile is local to this branch, so its destructor flushes and closes the file before
        // the path is returned and another program opens it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\"").arg(file));
        out.write(memo->PlainTextMode() ? memo->toPlainText().toUtf8()
                                        : WriteRtf(memo->document()).toLatin1());
    }
    return file;
}

void TDutyFormMenu::OpenWith()
{
    const QString file = SaveBlobToTempFile(m_component);
    if (!file.isEmpty()) ShowOpenWithDialog(file);
}

void TDutyFormMenu::OpenAsFile()
{
    const QString file = SaveBlobToTempFile(m_component);
    if (!file.isEmpty()) ShellDoVerb(file, QStringLiteral("open"));
}

void TDutyFormMenu::Spelling()
{
    if (m_component) SpellCheckEdit(m_component, false);
}

void TDutyFormMenu::HandBook()
{
    m_form->PostCurrentEditor();
    if (auto *dialogEdit = dynamic_cast<TDbEditDlg *>(m_component.data())) {
        dialogEdit->ButtonAction();
        return;
    }
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (ext && ext->HasHandBook()) {
        ext->RunHandBook();
        // The handbook works through ext, not through the edit, so the edit is reset afterwards;
        // the same is done for a memo in LoadFromFile.
        if (auto *edit = AsDbEdit(m_form->CurrentEditor())) edit->Reset();
    }
}

void TDutyFormMenu::ToggleInitialField()
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (!ext || !ext->Field() || !m_form->IsNodeReady()) return;
    TFormSetup *setup = FormSetupOf(m_form->Node());
    const int index = ext->Field()->Index();
    // With field 3 current, a stored 3 becomes -1, which clears the choice, and any other value
    // becomes 3; so a setup holds at most one initial field.
    setup->SetEditFieldIndex(setup->EditFieldIndex() == index ? -1 : index);
}

void TDutyFormMenu::SaveToFile()
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (!ext || !ext->Field()) return;
    const QString path = FilePicker(ext->Field()->DisplayLabel(), ext->GetFileFilter(), true);
    if (!path.isEmpty()) ext->SaveToFile(path);
}

void TDutyFormMenu::LoadFromFile()
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (!ext || !ext->Field() || !m_form->IsEditing()) return;
    const QString path = FilePicker(ext->Field()->DisplayLabel(), ext->GetFileFilter(), false);
    if (path.isEmpty()) return;
    ext->LoadFromFile(path);
    if (auto *memo = dynamic_cast<TDFDBRichEdit *>(m_form->CurrentEditor())) memo->Reset();
}

// Qt's dialogs return an empty string on cancel, and both callers stop on an empty path, so a
// replacement hook has to keep to that too.
QString TDutyFormMenu::FilePicker(const QString &title, const QString &filter, bool save) const
{
    if (FileNamePicker) return FileNamePicker(title, filter, save);
    return save ? QFileDialog::getSaveFileName(m_form, title, QString(), filter)
                : QFileDialog::getOpenFileName(m_form, title, QString(), filter);
}

void TDutyFormMenu::EqualizeToPrior()
{
    QWidget *prior = m_form->PageLayout().PriorEditor();
    if (!prior || !m_component) return;
    // Only the width is taken over; the height is kept. Relayout follows so that the page is
    // arranged with the new width.
    m_component->resize(prior->width(), m_component->height());
    m_form->Relayout();
}

void TDutyFormMenu::Explore()
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (ext && ext->CanExplore()) FireTask(ext->Task(fteOnExplore), ext);
}

void TDutyFormMenu::Undo()
{
    m_form->UndoControl(m_form->CurrentEditor());
}

void TDutyFormMenu::Redo()
{
    QWidget *current = m_form->CurrentEditor();
    if (!m_form->IsEditing()) return;
    // The editors' own redo comes first, and ext is asked only when the control is none of the
    // three kinds. The chain is exclusive, so one command redoes through one route.
    if (auto *edit = AsDbEdit(current))
        edit->Redo();
    else if (auto *memo = dynamic_cast<TDFDBRichEdit *>(current))
        memo->Redo();
    else if (auto *scroller = dynamic_cast<TImageScroller *>(current))
        scroller->Image()->Redo();
    else if (TFieldExt *ext = m_form->FieldExtOfControl(current))
        ext->Redo(true);
}

// The casts pick out what m_component is; they give null for other kinds and for a null component,
// and then the command does nothing. Copy, Paste, Erase and SelectAll choose their target the same
// way.
void TDutyFormMenu::Cut()
{
    if (QLineEdit *edit = LineEditOf(m_component)) edit->cut();
    if (QTextEdit *memo = TextEditOf(m_component)) memo->cut();
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->CutToClipboard();
    if (auto *box = dynamic_cast<TDFDBOle *>(m_component.data())) box->CutToClipboard();
}

void TDutyFormMenu::Copy()
{
    if (QLineEdit *edit = LineEditOf(m_component)) edit->copy();
    if (QTextEdit *memo = TextEditOf(m_component)) memo->copy();
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->CopyToClipboard();
    if (auto *box = dynamic_cast<TDFDBOle *>(m_component.data())) box->CopyToClipboard();
}

void TDutyFormMenu::Paste()
{
    if (QLineEdit *edit = LineEditOf(m_component)) edit->paste();
    if (QTextEdit *memo = TextEditOf(m_component)) memo->paste();
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->PasteFromClipboard();
    if (auto *box = dynamic_cast<TDFDBOle *>(m_component.data())) box->Paste();
}

void TDutyFormMenu::Erase()
{
    if (QLineEdit *edit = LineEditOf(m_component)) {
        // A read-only editor clears through its own Delete key handling.
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack; postEvent would need one made with new.
        if (edit->isReadOnly())
            QCoreApplication::sendEvent(edit, &del);
        else
            edit->del();
    }
    // textCursor() returns a copy of the cursor, but the copy edits the memo's own document, so
    // the removal takes effect without setTextCursor.
    if (QTextEdit *memo = TextEditOf(m_component)) memo->textCursor().removeSelectedText();
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->ClearPicture();
    if (auto *box = dynamic_cast<TDFDBOle *>(m_component.data())) box->Erase();
}

void TDutyFormMenu::SelectAll()
{
    if (QLineEdit *edit = LineEditOf(m_component)) edit->selectAll();
    if (QTextEdit *memo = TextEditOf(m_component)) memo->selectAll();
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->Clip()->SelectAll();
}

void TDutyFormMenu::EditPicture()
{
    if (auto *scroller = dynamic_cast<TImageScroller *>(m_component.data()))
        scroller->Image()->EditInDialog();
}

void TDutyFormMenu::Size()
{
    m_form->BeginResize(m_component);
}

void TDutyFormMenu::DefaultSize()
{
    m_form->DefaultSize(m_component, true);
    m_form->Relayout();
    if (auto *edit = AsDbEdit(m_form->CurrentEditor())) edit->RefreshBold();
}

void TDutyFormMenu::RefreshList()
{
    m_form->PostCurrentEditor();
    if (auto *edit = AsDbEdit(m_component); edit && edit->CanRefreshList()) edit->RefreshList();
}

// ---- label menu ----------------------------------------------------------------------------------

void TDutyFormMenu::PrepareLabelMenu(QWidget *component)
{
    m_component = component;
    Item(QStringLiteral("mi_CopyLabel"))
        ->setEnabled(m_form->FieldExtOfControl(m_form->CurrentEditor()) != nullptr);
    Item(QStringLiteral("mi_LabelProperties"))
        ->setVisible(bool(DialogServices().ShowPropertyDialog));
    Item(QStringLiteral("mi_LabelView"))
        ->setEnabled(m_form->FieldExtOfControl(m_form->CurrentEditor()) != nullptr);
    // Captions belong to the bus's design: renaming one needs the setup right.
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    Item(QStringLiteral("mi_EditCaption"))->setEnabled(ext && ext->Field() && ext->CanSetup());
    PrepareEditStyle(ext);
}

void TDutyFormMenu::PrepareEditStyle(TFieldExt *ext)
{
    TDataNode *node = m_form->Node();
    QAction *style = Item(QStringLiteral("mi_EditStyle"));
    style->setVisible(m_form->IsNodeReady() && !m_form->InfoMode() && !node->GetReadOnly() &&
                      !IsAgile(node));
    style->setEnabled(style->isVisible() && ext && ext->CanSetupValue());
}

void TDutyFormMenu::EditStyle()
{
    // Only a TPlainExt passes the cast, so for other kinds of field and for no field at all the
    // command does nothing.
    auto *ext = dynamic_cast<TPlainExt *>(m_form->FieldExtOfControl(m_form->CurrentEditor()));
    if (!ext || !ext->CanSetupValue()) return;
    const bool textField = ext->Field() && ext->Field()->DataType() == ftString;
    if (!EditFieldEditorSettings(StripHotkey(LexiconText(370)), ext->Editor(), textField, false))
        return;
    // Outside editing the form is not rebuilt. In editing the lookup is prepared first, so that it
    // is in place when Rebuild runs.
    if (!m_form->IsEditing()) return;
    ext->PrepareLookup();
    m_form->Rebuild(true);
}

void TDutyFormMenu::EditorView()
{
    EditControlLook(m_form, m_component);
}

void TDutyFormMenu::LabelView()
{
    EditLabelLook(m_form, m_form->CurrentEditor());
}

void TDutyFormMenu::EditCaption()
{
    QWidget *editor = m_form->CurrentEditor();
    TFieldExt *ext = m_form->FieldExtOfControl(editor);
    TField *field = ext ? ext->Field() : nullptr;
    if (!field || !ext->CanSetup()) return;
    TDataNode *node = m_form->Node();
    // The prompt names the field together with its node, for example Orders.Total.
    const QString prompt =
        (node ? node->DisplayLabel() : QString()) + QLatin1Char('.') + field->FieldName();
    QString text = field->DisplayLabel();
    if (!InputString(StripHotkey(LexiconText(49)), prompt, text, m_form) || text.isEmpty()) return;
    ext->RenameLabel(text);
    for (TDFLabel *label : m_form->PageLayout().Labels())
        if (label->Editor() == editor) {
            // The texts are renewed before AdjustBounds, which would otherwise work from the old
            // caption.
            m_form->UpdateLabelTexts();
            label->AdjustBounds();
        }
    // A longer or shorter caption can shift the controls, so the page is laid out before the
    // editor is scrolled into view; scrolling first would aim at the old position.
    m_form->Relayout();
    if (editor) m_form->ensureWidgetVisible(editor);
}

void TDutyFormMenu::Properties()
{
    QWidget *target = m_form->CurrentEditor();
    if (!target) target = QApplication::focusWidget();
    // The dialog is not opened here: the message comes back through eventFilter on an editor that
    // AttachEditor has hooked, which calls ShowFieldProperties. Without a current editor the
    // focused widget gets it.
    if (target) PostWindowMessage(target, wmShowInInspector);
}

void TDutyFormMenu::ShowFieldProperties(QWidget *editor)
{
    const auto &show = DialogServices().ShowPropertyDialog;
    TFieldExt *ext = m_form->FieldExtOfControl(editor);
    if (!ext) return;
    // The property inspector shows the field's facts (its wizard for a field of its own kind).
    if (PropInspectorHook) {
        PropInspectorHook(ext);
        return;
    }
    if (!show) return;
    TField *field = ext->Field();
    bool applyToAll = false;
    show(field ? field->DisplayLabel() : ext->Name(), ext, applyToAll);
}

bool TDutyFormMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Other events go on to the base filter, which returns false and so lets the editor handle
    // them.
    if (event->type() != QEvent::Type(wmShowInInspector))
        return QObject::eventFilter(watched, event);
    // An object site shows its field in the property inspector when the program has one.
    if (auto *site = dynamic_cast<TObjectSite *>(watched); site && site->ShowFieldInInspector())
        return true;
    // A picture answers for its scroller.
    QWidget *editor = qobject_cast<QWidget *>(watched);
    // The request can arrive at the inner image because AttachEditor filters it too; the form is
    // then asked about the scroller around it. An image with no TImageScroller around it is used
    // as it is.
    if (auto *image = dynamic_cast<TDFDBImage *>(editor))
        if (auto *scroller = dynamic_cast<TImageScroller *>(ScrollAreaOf(image))) editor = scroller;
    RunGuarded([this, editor] { ShowFieldProperties(editor); });
    // True ends the event here, so the editor itself does not receive the request; that holds even
    // when there was nothing to show.
    return true;
}

void TDutyFormMenu::CopyLabel()
{
    // Copies the field's display label, not the text drawn on the label; a control without a field
    // leaves the clipboard untouched.
    if (TField *field = m_form->FieldOfControl(m_form->CurrentEditor()))
        QGuiApplication::clipboard()->setText(field->DisplayLabel());
}
