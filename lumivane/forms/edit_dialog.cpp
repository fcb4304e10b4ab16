/*
 * Runs one modal session on a record of a data node, from the bus's request to the closed window.
 * RunDialog builds the dialog, hands it bus and node, puts the node into edit or insert state and
 * then executes it; the first showEvent binds the node's data set to the form. DoIt and Apply post
 * the current editor first and the node second, and a failure there keeps the dialog open. Closing
 * runs through done, which releases the form and cancels an edit that was not accepted. The node's
 * dialog settings depend on its state, so the state must be set before they are read.
 */
#include "lumivane/forms/edit_dialog.h"

#include "lumivane/controls/kbd_menu.h"
#include "platform/desktop/keyboard_layouts.h"

#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/osk.h"
#include "lumivane/controls/dual_list.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The question CloseQuery asks, together with the node's display label, when the record holds
// unsaved changes.
inline constexpr int kMsgSaveChanges = 50354;

// The caption and the tool tip come from the same lexicon entry. The owner, as QObject parent,
// deletes the action.
QAction *MakeAction(QObject *owner, const QString &name, int lexicon)
{
    auto *action = new QAction(LexiconText(lexicon), owner);
    action->setObjectName(name);
    action->setToolTip(LexiconText(lexicon));
    return action;
}

// The bus, or one of the buses it was opened from, runs as an information kiosk.
bool RunsAsKiosk(TDatabus *bus)
{
    // The global switch decides before the bus is looked at, so the answer can be true even for a
    // null bus.
    if (InfoKioskMode) return true;
    for (TDatabus *b = bus; b; b = b->ParentBus())
        if (b->Style()->Options().Contains(bsoInfoKiosk)) return true;
    return false;
}

// The two upper-case letters of the current keyboard layout's language; "" with one layout.
QString KeyboardLanguage()
{
    return HasSeveralLayouts() ? LayoutLangAbbr() : QString();
}

} // namespace

// Builds the whole window without a bus or a node. The handlers wired here look both up when they
// run, so SetDatabus and SetNode may follow later.
TEditDialog::TEditDialog(QWidget *parent)
    : QDialog(parent), m_mainDS(std::make_unique<TDataSource>())
{
    setObjectName(QStringLiteral("EditDialog"));
    resize(426, 284);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    actDoIt = MakeAction(this, QStringLiteral("actDoIt"), 69);
    actApply = MakeAction(this, QStringLiteral("actApply"), 70);
    actUndo = MakeAction(this, QStringLiteral("actUndo"), 193);
    actUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actTest = MakeAction(this, QStringLiteral("actTest"), 207);
    actTest->setShortcut(QKeySequence(Qt::Key_F3));
    actSetPatt = MakeAction(this, QStringLiteral("actSetPatt"), 173);
    actClearPatt = MakeAction(this, QStringLiteral("actClearPatt"), 174);
    actPatBook = MakeAction(this, QStringLiteral("actPatBook"), 171);
    actFieldFilter = MakeAction(this, QStringLiteral("actFieldFilter"), 386);
    actCalc = MakeAction(this, QStringLiteral("actCalc"), 82);
    for (QAction *a : {actDoIt, actApply, actUndo, actTest, actSetPatt, actClearPatt, actPatBook,
                       actFieldFilter, actCalc}) {
        // The actions are added to the dialog itself as well as to the buttons, so a shortcut such
        // as F3 does not depend on the tool bar, which ApplySettings can hide.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    // The cool bar: band 0 the tool bar, band 1 the task bar.
    m_coolBar = new QWidget(this);
    m_coolBar->setObjectName(QStringLiteral("CoolBar"));
    auto *bands = new QVBoxLayout(m_coolBar);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);
    m_toolBar = new QWidget(m_coolBar);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setFixedHeight(34);
    auto *bar = new QHBoxLayout(m_toolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_btnDoIt = AddButton(QStringLiteral("btnDoIt"), actDoIt);
    m_btnApply = AddButton(QStringLiteral("btnApply"), actApply);
    AddButton(QStringLiteral("btnUndo"), actUndo);
    AddButton(QStringLiteral("btnTest"), actTest);
    AddButton(QStringLiteral("btSetPatt"), actSetPatt);
    AddButton(QStringLiteral("btnClear"), actClearPatt);
    AddButton(QStringLiteral("btnPatBook"), actPatBook);
    QToolButton *view = AddButton(QStringLiteral("btnView"), actFieldFilter);
    AddButton(QStringLiteral("btnCalc"), actCalc);
    m_btnCancel = new QToolButton(m_toolBar);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setText(LexiconText(71));
    m_btnCancel->setToolTip(LexiconText(72));
    // Without a focus policy a click leaves the focus in the editor the user is working in;
    // AddButton does the same for the other buttons.
    m_btnCancel->setFocusPolicy(Qt::NoFocus);
    m_btnCancel->setMinimumSize(34, 34);
    // Cancel goes through reject and therefore through CloseQuery, which may ask about unsaved
    // changes and keep the dialog open.
    connect(m_btnCancel, &QToolButton::clicked, this, &QDialog::reject);
    bar->addWidget(m_btnCancel);
    bar->addStretch(1);
    bands->addWidget(m_toolBar);
    m_taskBand = new QWidget(m_coolBar);
    m_taskBand->setObjectName(QStringLiteral("TaskBand"));
    auto *taskLayout = new QHBoxLayout(m_taskBand);
    taskLayout->setContentsMargins(1, 0, 0, 0);
    m_taskBar = new QToolBar(m_taskBand);
    m_taskBar->setObjectName(QStringLiteral("TaskBar"));
    m_taskBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_taskBar->setIconSize(QSize(20, 20));
    m_taskBar->setFloatable(false);
    m_taskBar->setMovable(false);
    // With this policy Qt emits customContextMenuRequested instead of showing a menu of its own;
    // the signal leads to PopupTaskMenu.
    m_taskBar->setContextMenuPolicy(Qt::CustomContextMenu);
    taskLayout->addWidget(m_taskBar, 1);
    m_taskBand->hide();
    bands->addWidget(m_taskBand);
    root->addWidget(m_coolBar);

    m_taskSpreader = std::make_unique<TTaskSpreader>();
    m_taskSpreader->SetInfoMode(true);
    m_taskSpreader->SetTaskBar(m_taskBar);
    m_taskMenu = new QMenu(this);
    m_taskMenu->setObjectName(QStringLiteral("TaskMenu"));
    m_miArrangeTask = m_taskMenu->addAction(LexiconText(161));
    m_miArrangeTask->setObjectName(QStringLiteral("mi_ArrangeTask"));
    connect(m_miArrangeTask, &QAction::triggered, this,
            [this] { RunGuarded([this] { ArrangeTasks(); }); });
    m_miHideTask = m_taskMenu->addAction(LexiconText(158));
    m_miHideTask->setObjectName(QStringLiteral("mi_HideTask"));
    connect(m_miHideTask, &QAction::triggered, this, [this] { HideTask(); });
    m_taskMenu->addSeparator();
    m_miTaskProps = m_taskMenu->addAction(LexiconText(45));
    m_miTaskProps->setObjectName(QStringLiteral("mi_TaskProps"));
    connect(m_miTaskProps, &QAction::triggered, this, [this] {
        // The remembered task is taken and cleared before the hook runs, so a later trigger cannot
        // act on the task of an earlier menu.
        TProTask *task = m_menuTask;
        m_menuTask = nullptr;
        if (task && PropInspectorHook) RunGuarded([task] { PropInspectorHook(task); });
    });
    connect(m_taskBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupTaskMenu(pos); });

    m_form = new TDutyForm(this);
    m_form->setFrameShape(QFrame::NoFrame);
    m_form->SetViewOnly(false);
    m_form->SetRecordKeys(false);
    m_form->SetDialogHosted(true);
    // The stretch factor gives the form all the spare height; the bars above and below keep their
    // own.
    root->addWidget(m_form, 1);

    // Bottom-aligned, above the status bar.
    m_bottomBar = new TBottomBar(this);
    // Both callbacks run the same method, because ShowFloatingButtons reads the bar's hidden state
    // itself.
    m_bottomBar->OnShow = [this](TBottomBar *) { ShowFloatingButtons(); };
    m_bottomBar->OnHide = [this](TBottomBar *) { ShowFloatingButtons(); };
    root->addWidget(m_bottomBar);

    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    // Panel 0: the keyboard's input language, white on navy; 1: the current field's type;
    // 2: its hint. The two field panels are sunk so that they read as parts of the bar.
    QLabel *keyboard = m_status->AddPanel(QStringLiteral("StatusPanel0"), 22);
    keyboard->setAlignment(Qt::AlignCenter);
    keyboard->setStyleSheet(QStringLiteral("QLabel { background-color: #000080; color: white; }"));
    // With a single layout the text is empty and the width becomes 0, which collapses the panel;
    // otherwise it is 22 pixels. It runs once now and again on each layout change.
    auto showLanguage = [keyboard] {
        const QString language = KeyboardLanguage();
        keyboard->setText(language);
        keyboard->setFixedWidth(language.isEmpty() ? 0 : 22);
    };
    showLanguage();
    AddLayoutChangeListener(keyboard, showLanguage);
    // A QLabel has no click signal, so presses on the panels are caught in eventFilter.
    keyboard->installEventFilter(this);
    m_kbdMenu = new TKBDMenu(this);
    for (int i : {1, 2}) {
        QLabel *panel =
            m_status->AddPanel(QStringLiteral("StatusPanel%1").arg(i), i == 1 ? 119 : 50, i == 2);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A hint that happens to contain markup is shown as typed instead of being rendered as
        // rich text.
        panel->setTextFormat(Qt::PlainText);
        panel->installEventFilter(this);
    }
    root->addWidget(m_status);

    m_statusMenu = new QMenu(this);
    m_statusMenu->setObjectName(QStringLiteral("StatusMenu"));
    QAction *hint = m_statusMenu->addAction(LexiconText(228));
    hint->setObjectName(QStringLiteral("mi_Hint"));
    m_statusMenu->addSeparator();
    QAction *copy = m_statusMenu->addAction(LexiconText(195));
    copy->setObjectName(QStringLiteral("mi_Copy"));
    connect(hint, &QAction::triggered, this, [this] { m_form->EditHint(); });
    connect(copy, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(StatusText()); });

    m_viewMenu = new QMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("ViewMenu"));
    QAction *miQ = m_viewMenu->addAction(LexiconText(259));
    QAction *miA = m_viewMenu->addAction(LexiconText(258));
    QAction *miR = m_viewMenu->addAction(LexiconText(256));
    miQ->setObjectName(QStringLiteral("mi_Q"));
    miA->setObjectName(QStringLiteral("mi_A"));
    miR->setObjectName(QStringLiteral("mi_R"));
    for (QAction *a : {miQ, miA, miR}) a->setCheckable(true);
    // The view menu's state is recomputed from the form each time just before it opens, so nothing
    // has to keep it current in between.
    connect(m_viewMenu, &QMenu::aboutToShow, this, [this, miQ, miA, miR] {
        miQ->setEnabled(m_form->AnyRequired());
        // Must come before the next lines, which read this check mark: while only required fields
        // are shown, the other two entries are disabled whatever fields the form has.
        miQ->setChecked(m_form->ShowsRequiredOnly());
        miA->setEnabled(!miQ->isChecked() && m_form->AnyReadOnlyExt());
        miA->setChecked(m_form->AnyReadOnlyExt() && m_form->ShowsAutomatic());
        miR->setEnabled(!miQ->isChecked() && m_form->AnyReadOnlyField());
        miR->setChecked(m_form->ShowsNotEditable());
    });
    // The triggered signal comes from a user's choice and not from the setChecked calls above, so
    // opening the menu does not change the form.
    connect(miQ, &QAction::triggered, this,
            [this](bool on) { m_form->SetEditShow(esReqOnly, on); });
    connect(miA, &QAction::triggered, this, [this](bool on) { m_form->SetEditShow(esRobot, on); });
    connect(miR, &QAction::triggered, this,
            [this](bool on) { m_form->SetEditShow(esReadOnly, on); });

    connect(actDoIt, &QAction::triggered, this, [this] { DoIt(); });
    connect(actApply, &QAction::triggered, this, [this] { Apply(); });
    connect(actUndo, &QAction::triggered, this, [this] { m_form->UndoAll(); });
    connect(actFieldFilter, &QAction::triggered, this,
            [this, view] { m_viewMenu->popup(view->mapToGlobal(QPoint(0, view->height()))); });
    connect(actCalc, &QAction::triggered, this, [this] { m_form->ShowCalculator(); });
    connect(actTest, &QAction::triggered, this, [this] { m_form->TestValue(); });
    connect(actSetPatt, &QAction::triggered, this, [this] {
        m_form->SetPattern();
        UpdateActions();
    });
    connect(actClearPatt, &QAction::triggered, this, [this] {
        m_form->ClearPattern();
        UpdateActions();
    });
    connect(actPatBook, &QAction::triggered, this, [this] {
        m_form->OpenPatternBook();
        UpdateActions();
    });

    m_form->OnRequiredFilled = [this](TDutyForm *) { UpdateActions(); };
    m_form->OnRequiredMissing = [this](TDutyForm *) { UpdateActions(); };
    m_form->OnFieldEnter = [this](TDutyForm *) { FieldEntered(); };
    m_form->AfterClear = [this](TDutyForm *) {
        // The panels describe the field last entered, which is gone once the form is cleared.
        // FieldEntered fills them again.
        m_status->Panel(1)->clear();
        m_status->Panel(2)->clear();
    };
    m_form->OnAlignForm = [this](TDutyForm *) { AlignToForm(); };
    // The panels page edits the node's dialog settings; the dialog follows every change at once
    // while the page is open.
    m_form->OnTunePanels = [this](TDutyForm *) {
        TEditDialogInfo *info = Settings();
        if (!info) return;
        // The existing handler is kept and called first inside the new one, so whoever listened
        // before still hears of each change.
        const auto saved = info->OnChange;
        info->OnChange = [this, saved](TObject *sender) {
            if (saved) saved(sender);
            ApplySettings();
            ShowFloatingButtons();
        };
        // Puts the earlier handler back on every way out, an exception included. Otherwise the
        // settings would keep a handler that points to this dialog after it is gone.
        const auto unlink = qScopeGuard([info, saved] { info->OnChange = saved; });
        EditEditDialogInfo(info, true, m_form->InfoMode());
        if (TDatabus *bus = GetDatabus()) bus->SetModified();
    };
    m_mainDS->OnUpdateData = [this](TObject *) {
        if (isVisible()) m_form->CloseDropDown();
    };
}

// The callbacks go first, because unbinding or deleting the form could still call them while the
// dialog is being taken apart. The form is deleted by hand: left to the QObject parent it would
// outlive m_mainDS, which is destroyed right after this body, and would hold a dead data source.
TEditDialog::~TEditDialog()
{
    m_form->OnRequiredFilled = nullptr;
    m_form->OnRequiredMissing = nullptr;
    m_form->OnFieldEnter = nullptr;
    m_form->AfterClear = nullptr;
    m_form->OnAlignForm = nullptr;
    m_form->OnTunePanels = nullptr;
    m_bottomBar->OnShow = nullptr;
    m_bottomBar->OnHide = nullptr;
    m_form->Unbind();
    delete m_form;
    m_mainDS->SetDataSet(nullptr);
}

QToolButton *TEditDialog::AddButton(const QString &name, QAction *action)
{
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(name);
    button->setDefaultAction(action);
    // A hidden action hides its button.
    button->setVisible(action->isVisible());
    // QToolButton takes text and enabled state from its default action, but visibility has to be
    // carried over here. With the button as context object the connection ends together with the
    // button.
    connect(action, &QAction::changed, button,
            [button, action] { button->setVisible(action->isVisible()); });
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(34, 34);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->layout()->addWidget(button);
    return button;
}

// The bus is held by the form; the dialog keeps no second copy that could differ from it.
TDatabus *TEditDialog::GetDatabus() const
{
    return m_form->DataBus();
}

// A null bus is passed on to the form as well, but the shortcuts then stay as they were.
void TEditDialog::SetDatabus(TDatabus *bus)
{
    m_form->SetDataBus(bus);
    if (!bus) return;
    // The bus style's dialog shortcuts; the defaults stand while buses carry no keyboard style.
    TDlgShortCut shortcuts;
    actDoIt->setShortcut(QKeySequence::fromString(shortcuts.DoIt()));
    actApply->setShortcut(QKeySequence::fromString(shortcuts.Apply()));
}

// Setting the same node again does nothing, so event 0 fires only on a real change. OnFormEvent
// must be assigned before this call to receive it. The data set is not bound here but in SetUp, at
// the first show.
void TEditDialog::SetNode(TDataNode *node)
{
    if (node == m_node) return;
    m_node = node;
    if (m_osk) m_osk->SetNode(node);
    if (node) FireFormEvent(0);
}

// An assigned handler takes over completely and no sound is played from here. Without one, kind 0
// has no effect, and a node without settings stays silent.
void TEditDialog::FireFormEvent(int kind)
{
    if (OnFormEvent) {
        OnFormEvent(kind);
        return;
    }
    // The sounds stop where they started, whatever state the node is in when closing.
    TEditDialogInfo *settings = kind == 3 && m_soundSettings ? m_soundSettings : Settings();
    if (!settings) return;
    switch (kind) {
        case 1:
            // Remembered because done cancels the edit before it fires event 3. By then Settings
            // may answer with the object for another state, and StopAll would go to sounds that
            // were never started.
            m_soundSettings = settings;
            settings->Sound()->OnShow()->Play();
            break;
        case 2:
            m_soundSettings = settings;
            settings->Sound()->OnActivate()->Play();
            break;
        case 3:
            settings->Sound()->StopAll();
            m_soundSettings = nullptr;
            break;
        default:
            break;
    }
}

// Looked up on each call, since the answer follows the node's state. A pointer fetched before
// StartEdit or StartInsert may belong to a different state than one fetched after it.
TEditDialogInfo *TEditDialog::Settings() const
{
    return m_node ? EditDialogInfoOf(m_node) : nullptr;
}

// Hiding the action hides its tool button through the link made in AddButton. The flag is kept as
// well, because Apply and ShowFloatingButtons test it.
void TEditDialog::SetApplyAllowed(bool value)
{
    m_applyAllowed = value;
    actApply->setVisible(value);
}

// Runs at set-up and again on each change made in the panels page, so it must stay repeatable.
// Without settings it leaves everything as it is and makes no on-screen keyboard.
void TEditDialog::ApplySettings()
{
    TEditDialogInfo *info = Settings();
    if (!info) return;
    // Actions that serve editing need their setting and a dialog that is not in info mode; test
    // and calculator need only the setting. With edbUndo and edbCalculator both set, info mode
    // hides Undo and still shows the calculator.
    const bool a = !m_form->InfoMode();
    const TEditDlgButtons buttons = info->Buttons();
    actUndo->setVisible(buttons.Contains(edbUndo) && a);
    actFieldFilter->setVisible(buttons.Contains(edbFieldFilter) && a);
    actSetPatt->setVisible(buttons.Contains(edbSetPatt) && a);
    actClearPatt->setVisible(buttons.Contains(edbClearPatt) && a);
    actPatBook->setVisible(buttons.Contains(edbPatBook) && a);
    actTest->setVisible(buttons.Contains(edbTest));
    actCalc->setVisible(buttons.Contains(edbCalculator));
    m_toolBar->setVisible(info->Panels().Contains(edpToolBar));
    m_status->setVisible(info->Panels().Contains(edpStatus));
    m_bottomBar->setVisible(info->Panels().Contains(edpBottomBar));
    // The null test keeps repeated calls from adding a second keyboard. Once made, it stays for
    // the life of the dialog.
    if (!m_osk && RunsAsKiosk(GetDatabus())) MakeOsk();
}

void TEditDialog::MakeOsk()
{
    m_osk = new TOskAlpha(this);
    m_osk->BeginUpdate();
    // Bottom-aligned order: status bar lowest, then the bottom bar, then the keyboard.
    auto *root = static_cast<QVBoxLayout *>(layout());
    // Inserting at the bottom bar's index pushes that bar and the status bar down. The layout
    // holds cool bar 0, form 1, bottom bar 2 and status 3, so the keyboard becomes 2, the bottom
    // bar 3 and the status bar 4.
    root->insertWidget(root->indexOf(m_bottomBar), m_osk);
    m_osk->Filter = [this](const QString &text) { return AcceptsChar(text); };
    m_osk->EndUpdate();
    // SetNode may have run before the keyboard existed, so the node is handed over here; later
    // changes arrive through SetNode.
    m_osk->SetNode(m_node);
}

// Exactly one UTF-16 unit is accepted. An empty text, several characters or a surrogate pair,
// which has size 2, gives false, and so does an editor without a field.
bool TEditDialog::AcceptsChar(const QString &text) const
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    return ext && text.size() == 1 && ext->CanModify() && ext->IsValidChar(text.at(0));
}

// Tests isHidden and not isVisible: a child of a window that is not on screen is never visible,
// while isHidden tells whether the bar itself was switched off.
void TEditDialog::ShowFloatingButtons()
{
    // With the bottom bar its two big buttons carry Do It and Apply, and the tool bar's go.
    const bool bottom = !m_bottomBar->isHidden();
    m_btnDoIt->setVisible(!bottom && !m_form->InfoMode());
    m_btnApply->setVisible(!bottom && m_applyAllowed);
    m_btnCancel->setVisible(!bottom);
    if (bottom) {
        m_bottomBar->DoItButton()->SetAction(actDoIt);
        m_bottomBar->DoItButton()->setText(LexiconText(69));
        m_bottomBar->ApplyButton()->SetAction(actApply);
        m_bottomBar->ApplyButton()->setText(LexiconText(70));
    }
    // Comes last, because the minimum width depends on which buttons are hidden now.
    ArrangeToolBar();
}

// Bus and node are passed on every time, so the same call serves the first fill and the refresh
// after the task links were changed. An empty band is hidden and takes no space.
void TEditDialog::FillTaskBar()
{
    m_taskSpreader->SetDataBus(GetDatabus());
    m_taskSpreader->SetNode(m_node);
    m_taskSpreader->Spread();
    m_taskBand->setVisible(!m_taskSpreader->Buttons().isEmpty());
}

// A point beside the buttons gives no task: hide and properties are then disabled, while arranging
// needs only the node's settings. The popup call returns at once, so the task waits in m_menuTask
// until an entry is triggered.
void TEditDialog::PopupTaskMenu(const QPoint &barPos)
{
    auto *button = dynamic_cast<TTaskButton *>(m_taskBar->childAt(barPos));
    m_menuTask = button ? button->Task() : nullptr;
    m_miHideTask->setEnabled(m_menuTask != nullptr);
    m_miTaskProps->setEnabled(m_menuTask != nullptr && bool(PropInspectorHook));
    m_miArrangeTask->setEnabled(m_node && EditDialogInfoOf(m_node));
    m_taskMenu->popup(m_taskBar->mapToGlobal(barPos));
}

void TEditDialog::ArrangeTasks()
{
    TEditDialogInfo *info = m_node ? EditDialogInfoOf(m_node) : nullptr;
    if (!info) return;
    // A false result leaves before the bus is marked as modified and before the bar is refilled.
    if (!ExecuteDualListDlg(m_miArrangeTask->text(), info->Tasks())) return;
    if (TDatabus *bus = GetDatabus()) bus->SetModified();
    FillTaskBar();
}

// Takes the task's link out of the node's dialog settings, marks the bus as modified and refills
// the bar. A task that is not among the links changes nothing.
void TEditDialog::HideTask()
{
    TEditDialogInfo *info = m_node ? EditDialogInfoOf(m_node) : nullptr;
    TProTask *task = m_menuTask;
    m_menuTask = nullptr;
    if (!info || !task) return;
    TLinkCollection *links = info->Tasks();
    const int index = links->IndexOfComponent(task);
    if (index < 0) return;
    links->Delete(index);
    if (TDatabus *bus = GetDatabus()) bus->SetModified();
    FillTaskBar();
}

// Runs once, from the first showEvent, when bus, node and info mode are already set. Without a
// node the form gets no data source and the title stays as it is.
void TEditDialog::SetUp()
{
    actDoIt->setVisible(!m_form->InfoMode());
    ShowFloatingButtons();
    if (m_node) {
        ApplySettings();
        // A title given beforehand wins, then the caption from the settings; the text built from
        // the node's state is the last resort.
        if (windowTitle().isEmpty()) {
            TEditDialogInfo *info = Settings();
            setWindowTitle(info && !info->Caption().isEmpty() ? info->Caption()
                                                              : FormatStateCaption(m_node));
        }
        // The source gets its data set before the form gets the source, so the form never binds to
        // an empty one here.
        m_mainDS->SetDataSet(m_node->DataSet());
        m_form->SetDataSource(m_mainDS.get());
    }
    FillTaskBar();
    m_form->setFocus();
    // Repeated because ApplySettings may have changed which buttons are shown since
    // ShowFloatingButtons measured them.
    ArrangeToolBar();
}

// Keeps the window wide enough for the shown buttons. With three of them whose size hints are 34,
// 60 and 46 pixels wide, the minimum is 140 + 17 = 157.
void TEditDialog::ArrangeToolBar()
{
    int width = 0;
    for (QToolButton *b : m_toolBar->findChildren<QToolButton *>())
        if (!b->isHidden()) width += b->sizeHint().width();
    setMinimumSize(width + 17, m_coolBar->sizeHint().height() + m_status->sizeHint().height() + 50);
}

// Qt also sends a show event when a minimised window is restored. Event 1 is fired each time, the
// set-up below runs only the first time.
void TEditDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RunGuarded([this] { FireFormEvent(1); });
    if (m_shownOnce) return;
    // Set before the work starts, so that a show event arriving during the set-up does not begin
    // it again.
    m_shownOnce = true;
    SetUp();
    // The form must be laid out before AlignToForm, which sizes the dialog by the extent of its
    // content.
    m_form->Relayout();
    UpdateActions();
    if (m_autoAlign) AlignToForm();
    m_form->FocusDefaultField(true);
    m_status->Panel(1)->setMinimumWidth(
        m_status->fontMetrics().horizontalAdvance(QString(17, QLatin1Char('E'))));
}

// Without a content extent the size stays as it is. Otherwise each side is capped at four fifths
// of the available screen: for 1024 by 768 the integer division gives 816 by 612.
void TEditDialog::AlignToForm()
{
    int right = 0, bottom = 0;
    if (!m_form->GetContentExtent(right, bottom)) return;
    const QRect screen =
        this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // What surrounds the viewport, plus the content, a scroll bar and 20 pixels. With a dialog 426
    // wide, a viewport of 420, content up to 500 and a scroll bar of 16 this is 6 + 16 + 500 + 20
    // = 542.
    const int w = std::min(screen.width() / 5 * 4,
                           width() - m_form->viewport()->width() + scroll + right + 20);
    const int h =
        std::min(screen.height() / 5 * 4, height() - m_form->height() + bottom + scroll + 20);
    // The minimum set by ArrangeToolBar wins over the screen cap. The resize comes before the
    // move, which centres by the new width and height.
    resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
    move(screen.left() + (screen.width() - width()) / 2,
         screen.top() + (screen.height() - height()) / 2);
}

void TEditDialog::UpdateActions()
{
    // DoIt and Apply share this condition, and both methods check the resulting enabled state
    // again before they post. One missing required value therefore blocks either way of saving.
    const bool canPost = m_form->HasEditableFields() && m_form->RequiredFilled();
    actDoIt->setEnabled(canPost);
    actApply->setEnabled(canPost);
    actUndo->setEnabled(m_form->CanUndoAll());
    actFieldFilter->setEnabled(m_form->CanUndoAll());
    actTest->setEnabled(m_form->CanTestValue());
    actCalc->setEnabled(true);
    actSetPatt->setEnabled(m_form->IsEditing() && m_form->CanSetPattern());
    actClearPatt->setEnabled(m_form->CanClearPattern());
    actPatBook->setEnabled(m_form->CanUsePatternBook());
}

void TEditDialog::FieldEntered()
{
    TFieldExt *ext = m_form->FieldExtOfControl(m_form->CurrentEditor());
    if (ext) {
        m_status->Panel(1)->setText(QStringLiteral(" ") + ext->GetTypeDescription());
        // A field extension without its own hint falls back to the display label of its data
        // field; with neither, the panel shows only the leading space, which StatusText trims off.
        const QString hint =
            ext->Hint().isEmpty() && ext->Field() ? ext->Field()->DisplayLabel() : ext->Hint();
        m_status->Panel(2)->setText(QStringLiteral(" ") + hint);
    } else {
        m_status->Panel(1)->clear();
        m_status->Panel(2)->clear();
    }
    // The keyboard's filter, AcceptsChar, judges by the current field, so the keys are refreshed
    // when that field changes.
    if (m_osk) m_osk->UpdateKeys();
    UpdateActions();
}

void TEditDialog::DoIt()
{
    // The state is recomputed first, so the decision rests on the form as it is now and not on the
    // last event that refreshed the actions.
    UpdateActions();
    if (!actDoIt->isEnabled() || !m_node) return;
    // The value still in the editor has to reach the record before the node ends the edit, or it
    // would be missing from what is saved. If either step fails, the dialog stays open with the
    // focus in the form.
    if (!RunGuarded([this] {
            m_form->PostCurrentEditor();
            m_node->EndEdit(true);
        })) {
        m_form->setFocus();
        return;
    }
    accept();
}

// Saves and goes on without closing: after an insert a new insert starts, after an edit the next
// record is opened. When no record is left to edit, the dialog closes as accepted.
void TEditDialog::Apply()
{
    UpdateActions();
    if (!actApply->isEnabled() || !m_node || !m_applyAllowed) return;
    TDataSet *ds = m_node->DataSet();
    // Read before ApplyEdits, because posting ends the insert state this choice depends on.
    const bool wasInsert = ds && ds->State() == dsInsert;
    bool finished = false;
    if (!RunGuarded([&] {
            m_form->PostCurrentEditor();
            m_node->ApplyEdits();
            if (wasInsert) {
                m_node->StartInsert();
            } else if (m_node->HasData()) {
                m_node->AntihuntStep();
                // Eof after the step means that there was no further record. Applying the second
                // of three records opens the third; if the step from the third reaches the end,
                // finished becomes true and the dialog is accepted.
                finished = ds->Eof();
                if (!finished) m_node->StartEdit();
            } else {
                finished = true;
            }
        })) {
        m_form->setFocus();
        return;
    }
    if (finished) {
        accept();
        return;
    }
    m_form->FocusDefaultField(true);
    UpdateActions();
}

// Closes without a question when there is nothing to protect: no visible dialog, no node, a
// shutdown, a record not in edit, or one without changes.
bool TEditDialog::CloseQuery()
{
    if (!isVisible() || !m_node || IsShuttingDown()) return true;
    // A value the current editor cannot store keeps the dialog open, and the user sees why.
    if (!RunGuarded([this] { m_form->PostCurrentEditor(); })) {
        m_form->setFocus();
        return false;
    }
    // Examined only after the editor was posted, since a value just typed may be the first change
    // to the record. In kiosk mode no question follows, and done then cancels the edit.
    TDataSet *ds = m_node->DataSet();
    const bool editing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
    if (!editing || !ds->Modified() || InfoKioskMode) return true;
    const int answer = GetPrompter()->AskYesNoCancel({kMsgSaveChanges, m_node->DisplayLabel()});
    if (answer == kPromptYes) {
        // A post that fails keeps the dialog open and the record in edit, with the input.
        if (!RunGuarded([this] { m_node->EndEdit(true); })) return false;
        // The dialog is closed as accepted right here, and the false result stops reject from
        // closing it a second time as rejected. For No the result is true and done cancels the
        // edit; for Cancel the dialog stays.
        done(QDialog::Accepted);
        return false;
    }
    return answer == kPromptNo;
}

// Escape, the window's close button and the Cancel button all arrive here, so each of them passes
// the close question.
void TEditDialog::reject()
{
    if (!CloseQuery()) return;
    QDialog::reject();
}

// The form is released first, so its controls no longer follow the record while the edit is
// cancelled; event 3 comes after that and the base class last. Each step has its own try block, so
// a failure in one does not skip the next.
void TEditDialog::done(int result)
{
    try {
        m_form->Unbind();
    } catch (...) {
        // The dialog closes either way: the form lets go of the record.
    }
    // An accepted dialog has already ended its edit in DoIt, Apply or CloseQuery. In any other
    // case only a record in edit or insert state is cancelled, so a dialog that just shows a
    // record leaves the node alone.
    if (result != QDialog::Accepted && m_node) {
        try {
            TDataSet *ds = m_node->DataSet();
            if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) m_node->CancelEdits();
        } catch (...) {
            // Closing without saving: a cancel that fails leaves the record to the node.
        }
    }
    try {
        FireFormEvent(3);
    } catch (...) {
        // A failing close task does not keep the dialog open.
    }
    QDialog::done(result);
}

// Trimming removes the space FieldEntered puts in front. Type Text and hint Name give Text;Name;
// when one is empty, the plain sum is simply the other.
QString TEditDialog::StatusText() const
{
    const QString type = m_status->Panel(1)->text().trimmed();
    const QString hint = m_status->Panel(2)->text().trimmed();
    if (type.isEmpty() || hint.isEmpty()) return type + hint;
    return type + QLatin1Char(';') + hint;
}

bool TEditDialog::PopupKeyboardMenu()
{
    QLabel *keyboard = m_status->Panel(0);
    // The bus is passed at each opening, because it is set after the constructor has made the
    // menu.
    m_kbdMenu->SetDataBus(GetDatabus());
    return m_kbdMenu->PopupAt(keyboard->mapToGlobal(QPoint(0, keyboard->height())));
}

// Returning true keeps the handled press from reaching the label. Panel 1 is watched too but
// matches neither case, so its events go on to QDialog.
bool TEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the keyboard indicator opens the layout menu.
    if (watched == m_status->Panel(0) && event->type() == QEvent::MouseButtonPress) {
        PopupKeyboardMenu();
        return true;
    }
    // A right press on the hint panel opens the status menu at the mouse.
    if (watched == m_status->Panel(2) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        m_statusMenu->popup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TEditDialog::event(QEvent *event)
{
    // A form command goes through the same action as the button and the shortcut, and so through
    // the checks in DoIt and Apply. Other command values are consumed without effect.
    if (event->type() == QEvent::Type(fmsgFormCommand)) {
        const int command = static_cast<TFormMessageEvent *>(event)->WParam;
        if (command == kFormCmdDoIt) actDoIt->trigger();
        if (command == kFormCmdApply) actApply->trigger();
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        // The active dialog's bus comes first among the open buses.
        TDatabus *bus = GetDatabus();
        if (bus && GetDatabusList()) GetDatabusList()->BringToFront(bus);
        // Guarded, so a failing activation event does not stop QDialog from handling the
        // activation itself.
        RunGuarded([this] { FireFormEvent(2); });
    }
    return QDialog::event(event);
}

void TEditDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys on the numeric pad carry an extra modifier. Without the mask, Ctrl with the pad's plus
    // key would not equal Ctrl alone and would be passed over.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            // On many layouts plus is Shift with the equals key. As Ctrl must be the only modifier
            // here, accepting the equals key lets the user enlarge the font without Shift.
            case Qt::Key_Equal:
                m_form->ChangeFontSize(1);
                return;
            case Qt::Key_Minus:
                m_form->ChangeFontSize(-1);
                return;
            case Qt::Key_0:
            case Qt::Key_QuoteLeft:
                m_form->ChangeFontSize(0);
                return;
            case Qt::Key_K:
                PopupKeyboardMenu(); // nothing with one layout
                return;
            default:
                break;
        }
    }
    // The remaining keys go to QDialog, which turns Escape into reject.
    QDialog::keyPressEvent(event);
}

// ---- entry points ------------------------------------------------------------------------------

namespace {

// The order matters: info mode, bus and event handler are in place before SetNode fires event 0,
// and the node enters its state before the settings are read. True means that the dialog was
// accepted.
bool RunDialog(TDatabus *bus, TDataNode *node, bool insert, bool infoMode)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto dialog = std::make_unique<TEditDialog>(QApplication::activeWindow());
    if (infoMode) dialog->DutyForm()->SetInfoMode(true);
    dialog->SetDatabus(bus);
    // A look-up that hosts the bus takes the dialog's form events.
    if (auto *book = bus ? dynamic_cast<THandbook *>(bus->HostNode()) : nullptr)
        dialog->OnFormEvent = [book](int kind) { book->Dialog()->FireFormEvent(kind, book); };
    dialog->SetNode(node);
    try {
        if (!infoMode) {
            if (insert)
                node->StartInsert();
            else
                node->StartEdit();
        }
    } catch (...) {
        // Override cursors form a stack, so each way out has to take off the one set above;
        // otherwise the wait cursor would remain after the exception.
        QApplication::restoreOverrideCursor();
        throw;
    }
    TEditDialogInfo *info = dialog->Settings();
    // A stored placement takes precedence; only when none was applied does the dialog size itself
    // to its content.
    dialog->SetAutoAlign(!ApplyDialogPlacement(info, dialog.get()));
    dialog->SetApplyAllowed(!infoMode && info && info->AllowsApply());
    // Restored before exec, which returns only when the dialog closes; the user would otherwise
    // work under the wait cursor.
    QApplication::restoreOverrideCursor();
    const int result = dialog->exec();
    if (QWidget *active = QApplication::activeWindow()) active->update();
    // Saved while the dialog still exists, and into the settings fetched at opening: the node has
    // left its edit state by now, so a fresh look-up could give another object.
    SaveDialogPlacement(info, dialog.get());
    dialog.reset();
    return result == QDialog::Accepted;
}

} // namespace

bool ExecuteEditDialog(TDatabus *bus, TDataNode *node, bool insert)
{
    if (!node) return false;
    return RunDialog(bus, node, insert, false);
}

// The node is not put into edit state, and info mode hides Do It and Apply.
bool ShowRecordDialog(TDatabus *bus, TDataNode *node)
{
    if (!node) return false;
    return RunDialog(bus, node, false, true);
}

// Replaces whatever handlers the bus had for these two requests. The lambdas keep a plain pointer
// to the bus that stores them.
void InstallRecordDialogHooks(TDatabus *bus)
{
    if (!bus) return;
    bus->OnNeedEdit = [bus](TObject *sender) {
        // A sender that is not a data node becomes null in the cast, and ExecuteEditDialog then
        // returns without opening anything.
        ExecuteEditDialog(bus, dynamic_cast<TDataNode *>(sender), false);
    };
    bus->OnNeedInsert = [bus](TObject *sender) {
        ExecuteEditDialog(bus, dynamic_cast<TDataNode *>(sender), true);
    };
}
