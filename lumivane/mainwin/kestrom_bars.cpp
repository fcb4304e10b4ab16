// The main window's menus, tool bar, pages, panel layout, caption and status bar.
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/data_menu_stats.h"
#include "lumivane/mainwin/data_menu_tools.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/record_double_click.h"
#include "lumivane/mainwin/layout_commands.h"

#include "lumivane/controls/kbd_menu.h"
#include "platform/desktop/keyboard_layouts.h"
#include "lumivane/mainwin/node_commands.h"
#include "platform/rtl/scope_guard.h"
#include "lumivane/mainwin/personal_config.h"

#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/vci_view.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/mainwin/clipboard_menu.h"
#include "lumivane/mainwin/column_commands.h"
#include "lumivane/mainwin/debug_menu.h"
#include "lumivane/mainwin/goto_menu.h"
#include "lumivane/mainwin/encoding_menu.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/mainwin/side_view_menus.h"
#include "lumivane/mainwin/tracker_menu.h"
#include "lumivane/mainwin/main_menus.h"
#include "lumivane/mainwin/save_as_export.h"
#include "lumivane/mainwin/window_shortcuts.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/date_panel.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/distinct_grid.h"
#include "lumivane/views/flat_filter.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/roller.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/mainwin/edit_commands.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/gui/image_list.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QClipboard>
#include <QIcon>
#include <QInputMethod>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kSeparator = -1;
// The record commands of the Edit menu that the grid menu offers too (its first items).
constexpr int kGridEditCommands = 4;

// The main menu: name, caption, menu item bit, and the actions it carries.
struct TMenuEntry {
    const char *Name;
    int Caption;
    TMainMenuItem Item;
    std::initializer_list<int> Actions;
};

const TMenuEntry kMenus[] = {
    {"mi_File", 113, mmiFile, {baSave, kSeparator, baPrint}},
    {"mi_Edit",
     115,
     mmiEdit,
     {baInsert, baDuplicate, baEdit, baDelete, kSeparator, baPost, baCancel, kSeparator, baReplace,
      baSpelling}},
    {"mi_View", 240, mmiView, {}},
    {"mi_Data",
     116,
     mmiData,
     {baFirst,       baPrior,       baNext,         baLast,       kSeparator,     baBack,
      baHistory,     baForward,     baUp,           baUpToTop,    kSeparator,     baHome,
      baSetHome,     baDefHome,     kSeparator,     baRefresh,    baRefreshAll,   baAutoRefresh,
      kSeparator,    baFindBegin,   baFindFirst,    baFindPrior,  baFindNext,     baFindLast,
      baFindFilter,  baColorMark,   kSeparator,     baBatchMode,  baReadOnly,     baDynaFilter,
      baUserFilter1, baUserFilter2, baRecordFilter, baSimpleSort, baWorkBookNext, baWorkBookPrior}},
    {"mi_Tools",
     117,
     mmiTools,
     {baNewReport, baTaskEditor, baFieldEditor, baDesigner, kSeparator, baStop, baDoIt, baApply}},
    {"mi_Properties", 45, mmiProps, {}},
    {"mi_Help", 118, mmiHelp, {}},
};
constexpr int kMenuCount = int(std::size(kMenus));

// The views that exist: the data tree, the record form, the filter builder, the briefcase and
// the mark list on the master side, the record grid and the record form on the detail side.
bool MasterPageBuilt(int page)
{
    return page == mpgDataTree || page == mpgMasterRoster || page == mpgMasterForm ||
           page == mpgCalendar || page == mpgDetailizer || page == mpgFlatFilter ||
           page == mpgBriefcase || page == mpgMarkList || page == mpgVCIView;
}

bool DetailPageBuilt(int page)
{
    return page == dpgDetailGrid || page == dpgDetailRoster || page == dpgDetailForm;
}

// A record page of a frame, made on first use: a view-only record form of the bus.
TDutyForm *RecordPage(TDutyForm *&form, QStackedWidget *frame, const QString &name, TDatabus *bus)
{
    if (!form) {
        form = new TDutyForm(frame);
        form->setObjectName(name);
        frame->addWidget(form);
    }
    form->SetDataBus(bus);
    return form;
}

// The Edit menu's record commands that the views' menus offer too, as sub-items of source.
void FillEditCommands(TBusActions *actions, TMenuItem &source)
{
    const TMenuEntry *edit = std::find_if(std::begin(kMenus), std::end(kMenus),
                                          [](const TMenuEntry &e) { return e.Item == mmiEdit; });
    for (int index : edit->Actions) {
        if (index == kSeparator || source.Count() == kGridEditCommands) break;
        auto *item = new TMenuItem(nullptr);
        item->SetAction(actions->Actions(index));
        source.Add(item);
    }
}

// A record page's form menu offers the side's pages and, when there is more than one page,
// the Edit menu's record commands after them.
void MergeIntoRecordForm(TDutyForm *form, TPopupMenu *pages, TBusActions *actions)
{
    if (!form) return;
    const bool filled = pages->Items()->Count() >= 2;
    form->InsertMenu(filled ? pages : nullptr, 0, LexiconText(134));
    if (!filled) return;
    TMenuItem source(nullptr);
    FillEditCommands(actions, source);
    form->MergeMenuItems(&source, 1);
}

// The tab set follows a page chosen by other means than its tabs.
void SelectPageTab(QTabBar *tabs, int page)
{
    for (int tab = 0; tabs && tab < tabs->count(); ++tab)
        if (tabs->tabData(tab).toInt() == page) {
            if (tabs->currentIndex() != tab) tabs->setCurrentIndex(tab);
            return;
        }
}

} // namespace

// ---- menus and tool bar --------------------------------------------------------------------------

void TKestrom::BuildMenus()
{
    int i = 0;
    for (const TMenuEntry &entry : kMenus) {
        auto *menu = new QMenu(QLatin1Char('&') + LexiconText(entry.Caption), m_menuBar);
        menu->setObjectName(QString::fromLatin1(entry.Name));
        m_menus[i++] = menu;
        bool pendingSeparator = false;
        for (int index : entry.Actions) {
            if (index == kSeparator) {
                pendingSeparator = !menu->actions().isEmpty();
                continue;
            }
            if (pendingSeparator) menu->addSeparator();
            pendingSeparator = false;
            menu->addAction(m_busActions->Actions(index)->Handle());
        }
        // Opened by the keyboard or the mouse, the menu shows its actions as they are now.
        connect(menu, &QMenu::aboutToShow, this,
                [this] { RunGuarded([this] { m_busActions->UpdateActions(); }); });
        if (entry.Item == mmiFile) {
            menu->addSeparator();
            // The files opened last, read again each time the menu opens.
            auto *reopen = menu->addMenu(LexiconText(124));
            reopen->setObjectName(QStringLiteral("mi_Reopen"));
            m_openHistory = new TOpenHistory(this);
            m_openHistory->SetMenuItem(reopen);
            m_openHistory->OnMenuClick = [this](const QString &file) { OpenHistoryClick(file); };
            connect(menu, &QMenu::aboutToShow, reopen, [this, reopen] {
                RunGuarded([&] {
                    reopen->menuAction()->setVisible(!RunFromTempFolder);
                    if (!RunFromTempFolder) m_openHistory->RebuildMenu();
                    reopen->menuAction()->setEnabled(!RunFromTempFolder &&
                                                     !m_openHistory->Files().isEmpty());
                });
            });
            AddFileCommands(this, menu);
            // Reload is no item of a program run from a temporary folder, and waits for the
            // nodes' edits.
            QAction *reload = menu->addAction(LexiconText(220));
            reload->setObjectName(QStringLiteral("mi_Reload"));
            connect(reload, &QAction::triggered, this,
                    [this] { RunGuarded([this] { ReloadClick(); }); });
            connect(menu, &QMenu::aboutToShow, reload, [this, reload] {
                reload->setVisible(!RunFromTempFolder);
                reload->setEnabled(!RunFromTempFolder && m_mainDataBus->CanReload() &&
                                   !m_mainDataBus->HasPendingEdits());
            });
            QAction *exit = menu->addAction(LexiconText(72));
            exit->setObjectName(QStringLiteral("mi_Exit"));
            if (ZQ && 27 < ZQ->MMImages()->Count())
                exit->setIcon(QPixmap::fromImage(ZQ->MMImages()->Image(27)));
            connect(exit, &QAction::triggered, this, [this] { close(); });
        }
        if (entry.Item == mmiEdit) {
            // Copy goes to the record clipboard manager of the focused grid.
            QAction *copy = new QAction(LexiconText(195), menu);
            copy->setObjectName(QStringLiteral("mi_Copy"));
            menu->insertAction(menu->actions().value(4), copy);
            // On the picture navigator's page with the navigator focused it copies its picture.
            const auto vciFocused = [this] {
                return m_vciView && m_masterPageIndex == mpgVCIView && m_vciView->ViewFocused();
            };
            connect(copy, &QAction::triggered, this, [this, vciFocused] {
                RunGuarded([&] {
                    if (vciFocused())
                        m_vciView->Controller()->CopyPicture();
                    else if (m_clipMan && m_clipMan->CanCopy())
                        m_clipMan->Copy();
                });
            });
            connect(menu, &QMenu::aboutToShow, copy, [this, copy, vciFocused] {
                copy->setEnabled(vciFocused() ? !m_vciView->Controller()->IsEmpty()
                                              : m_clipMan && m_clipMan->CanCopy());
            });
            AddEditCommands(this, menu, copy);
            InstallApplicationShortcuts(this);
        }
        if (entry.Item == mmiData) {
            AddDataMenuTools(this, menu);
            AddDataMenuStats(this, menu);
        }
        if (entry.Item == mmiData) AddGoToMenu(this, menu);
        if (entry.Item == mmiData) AddClipboardMenu(this, menu);
        if (entry.Item == mmiProps) AddPropertiesMenu(this, menu);
        if (entry.Item == mmiHelp) AddHelpMenu(this, menu);
        if (entry.Item == mmiView) {
            // The picture navigator's own items: its guide (the bottom panel) and its mark.
            QMenu *vci = menu->addMenu(LexiconText(291));
            vci->setObjectName(QStringLiteral("mi_VCIView"));
            QAction *guide = vci->addAction(LexiconText(292));
            guide->setObjectName(QStringLiteral("mi_VCIGuide"));
            guide->setCheckable(true);
            QAction *mark = vci->addAction(LexiconText(293));
            mark->setObjectName(QStringLiteral("mi_VCIMark"));
            mark->setCheckable(true);
            connect(guide, &QAction::triggered, this, [this] {
                RunGuarded([this] {
                    if (!m_vciView) return;
                    TDBVCI *controller = m_vciView->Controller();
                    controller->SetToolbarVisible(!controller->ToolbarVisible());
                });
            });
            connect(mark, &QAction::triggered, this, [this] {
                RunGuarded([this] {
                    if (!m_vciView) return;
                    TDBVCI *controller = m_vciView->Controller();
                    controller->SetMarkVisible(!controller->MarkVisible());
                });
            });
            connect(menu, &QMenu::aboutToShow, vci, [this, vci, guide, mark] {
                const bool shown = m_vciView && m_masterPageIndex == mpgVCIView;
                vci->menuAction()->setVisible(shown);
                guide->setEnabled(shown);
                mark->setEnabled(shown);
                guide->setChecked(shown && m_vciView->Controller()->ToolbarVisible());
                mark->setChecked(shown && m_vciView->Controller()->MarkVisible());
            });
            QAction *zoom = menu->addAction(LexiconText(298));
            zoom->setObjectName(QStringLiteral("mi_Zoom"));
            zoom->setCheckable(true);
            // The short cut works with the menu bar hidden, so full screen has a way back.
            zoom->setShortcut(QKeySequence(Qt::Key_F11));
            zoom->setShortcutContext(Qt::WindowShortcut);
            addAction(zoom);
            // Esc leaves full screen too; while a record is edited it goes to the view as usual.
            auto *leave = new QAction(this);
            leave->setObjectName(QStringLiteral("mi_LeaveFullScreen"));
            leave->setShortcut(QKeySequence(Qt::Key_Escape));
            leave->setShortcutContext(Qt::WindowShortcut);
            leave->setEnabled(false);
            addAction(leave);
            connect(leave, &QAction::triggered, this, [this] {
                RunGuarded([this] {
                    if (m_fullScreen && CanToggleFullScreen()) {
                        ToggleFullScreen();
                    } else if (QWidget *focused = QApplication::focusWidget()) {
                        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QCoreApplication::sendEvent(focused, &escape);
                    }
                });
            });
            connect(zoom, &QAction::triggered, this,
                    [this] { RunGuarded([this] { ToggleFullScreen(); }); });
            connect(menu, &QMenu::aboutToShow, zoom, [this, zoom] {
                zoom->setEnabled(CanToggleFullScreen());
                zoom->setChecked(m_fullScreen);
            });
        }
        if (entry.Item == mmiView) AddColumnsMenu(this, menu);
        if (entry.Item == mmiView) {
            AddFontSizeMenu(this, menu);
            AddEncodingMenu(this, menu);
            InstallWindowShortcuts(this);
        }
        if (!menu->actions().isEmpty()) m_menuBar->addMenu(menu);
    }
    AddDebugMenu(this, m_menuBar);
    // The update item goes at the end of the menu bar when an update is known.
    new TInetUpdate(this, m_menuBar);
    InstallToolMenuTracker(this, m_menus[mmiTools]);
}

void TKestrom::BuildToolBar()
{
    // The cool bar's bands: the bus actions on the button bar, the search box with its buttons
    // on the combo bar; the task spreader fills the task bar.
    m_coolBar = new TBusCoolBar(this);
    m_coolBar->SetDataBus(m_mainDataBus);
    m_toolBar = m_coolBar->ButtonBar();
    // Buttons show their picture; an action without one shows its caption.
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The jump combo: a path or search text confirmed there finds (as the Go To button does);
    // Up and Down with or without Ctrl step through the finds; a picked row is selected by the
    // data tree.
    m_jumpCombo = new TJumpCombo(m_coolBar->ComboBar());
    m_jumpCombo->SetDataBus(m_mainDataBus);
    m_jumpCombo->setMinimumWidth(m_jumpCombo->fontMetrics().averageCharWidth() * 14);
    m_coolBar->SetCombo(m_jumpCombo);
    m_jumpCombo->OnGo = [this](TTreeMenu *) {
        m_busActions->UpdateActions();
        m_busActions->ExecuteIndex(baFindFirst);
    };
    m_jumpCombo->OnKeyDown = [this](QKeyEvent *event, bool &handled) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool up = event->key() == Qt::Key_Up;
        if ((!up && event->key() != Qt::Key_Down) || m_jumpCombo->DroppedDown()) return;
        if (mods != Qt::NoModifier && mods != Qt::ControlModifier) return;
        const bool ctrl = mods == Qt::ControlModifier;
        m_busActions->UpdateActions();
        m_busActions->ExecuteIndex(up ? (ctrl ? baFindFirst : baFindPrior)
                                      : (ctrl ? baFindLast : baFindNext));
        handled = true;
    };
    m_busActions->SetSearchCombo(m_jumpCombo);
    // The actions at their places on the button and combo bars; without the button band the
    // combo bar's extra buttons take the tree buttons' actions.
    m_busActions->SetCoolBar(m_coolBar);
    m_coolBar->OnRestoreForm = [this] {
        if (m_fullScreen && CanToggleFullScreen()) ToggleFullScreen();
    };
}

void TKestrom::BuildPageTabs()
{
    // The page menus: one radio item per tab; the bars' page buttons open them.
    m_defMasterPM = new TPopupMenu(this);
    m_defMasterPM->SetName(QStringLiteral("DefMasterPM"));
    m_defDetailPM = new TPopupMenu(this);
    m_defDetailPM->SetName(QStringLiteral("DefDetailPM"));
    const struct {
        TPopupMenu *Menu;
        QTabBar *Tabs;
        TFocusPan *Bar;
        QToolButton **Button;
        const char *Name;
    } sides[] = {{m_defMasterPM, m_masterTabSet, m_masterBar, &m_btMPage, "btMPage"},
                 {m_defDetailPM, m_detailTabSet, m_detailBar, &m_btDPage, "btDPage"}};
    for (const auto &side : sides) {
        TPopupMenu *menu = side.Menu;
        QTabBar *tabs = side.Tabs;
        // The item of the current tab is checked.
        menu->OnPopup = [menu, tabs](TObject *) {
            for (int i = 0; i < menu->Items()->Count(); ++i)
                menu->Items()->Items(i)->SetChecked(i == tabs->currentIndex());
        };
        auto *button = new QToolButton(side.Bar);
        button->setObjectName(QString::fromLatin1(side.Name));
        button->setAutoRaise(true);
        button->setToolTip(LexiconText(134));
        if (ZQ && 3 < ZQ->AImages20()->Count())
            button->setIcon(QPixmap::fromImage(ZQ->AImages20()->Image(3)));
        auto *barLayout = new QHBoxLayout(side.Bar);
        barLayout->setContentsMargins(0, 0, 2, 0);
        barLayout->addStretch(1);
        barLayout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [menu, button] {
            const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
            menu->Popup(at.x(), at.y());
        });
        button->hide();
        *side.Button = button;
    }
    connect(m_masterTabSet, &QTabBar::currentChanged, this, [this](int tab) {
        const int page = m_masterTabSet->tabData(tab).toInt();
        if (tab >= 0 && page != m_masterPageIndex) RunGuarded([&] { SetMasterPage(page); });
    });
    connect(m_detailTabSet, &QTabBar::currentChanged, this, [this](int tab) {
        const int page = m_detailTabSet->tabData(tab).toInt();
        if (tab >= 0 && page != m_detailPageIndex) RunGuarded([&] { SetDetailPage(page); });
    });
    RebuildPageTabs();
}

void TKestrom::RebuildPageTabs()
{
    const TMainPanelSetup *panel = Style()->MainPanel();
    // A page gets a tab when its view exists and the work style offers it; the tab's data is
    // the page, its text the page's name, and the side's page menu an item that selects it.
    auto fill = [this](QTabBar *tabs, TPopupMenu *menu, const QList<int> &pages) {
        const QSignalBlocker quiet(tabs);
        while (tabs->count() > 0) tabs->removeTab(0);
        PrepareTabSet(this, tabs);
        for (int page : pages) {
            const QString text = LexiconText(page);
            const int tab = tabs->addTab(text);
            tabs->setTabData(tab, page);
            TMenuItem *item = AddMenuCommand(text, menu, false, [tabs](TObject *sender) {
                const QString caption = StripHotkey(static_cast<TMenuItem *>(sender)->Caption());
                for (int t = 0; t < tabs->count(); ++t)
                    if (tabs->tabText(t) == caption) tabs->setCurrentIndex(t);
            });
            item->SetRadioItem(true);
        }
        // A tab bar that is not showing yet does not renew its size when tabs come: the
        // layouts would keep the empty bar's height once the style shows it.
        tabs->updateGeometry();
    };
    // The tab texts are the lexicon's page names: master page n is text n + 1, detail page n
    // text n + 2; the tab's data is the page itself.
    QList<int> master;
    for (int page : {int(mpgDataTree), int(mpgMasterRoster), int(mpgMasterForm), int(mpgCalendar),
                     int(mpgDetailizer), int(mpgFlatFilter), int(mpgBriefcase), int(mpgMarkList),
                     int(mpgVCIView)})
        if (panel->MasterPages().Contains(TMasterPage(page))) master << page;
    QList<int> detail;
    for (int page : {int(dpgDetailGrid), int(dpgDetailRoster), int(dpgDetailForm)})
        if (panel->DetailPages().Contains(TDetailPage(page))) detail << page;
    QList<int> masterTexts;
    for (int page : master) masterTexts << page + 1;
    QList<int> detailTexts;
    for (int page : detail) detailTexts << page + 2;
    fill(m_masterTabSet, m_defMasterPM, masterTexts);
    fill(m_detailTabSet, m_defDetailPM, detailTexts);
    for (int t = 0; t < m_masterTabSet->count(); ++t) m_masterTabSet->setTabData(t, master[t]);
    for (int t = 0; t < m_detailTabSet->count(); ++t) m_detailTabSet->setTabData(t, detail[t]);
    SelectPageTab(m_masterTabSet, m_masterPageIndex);
    SelectPageTab(m_detailTabSet, m_detailPageIndex);
    // A side with two pages or more offers them in its views' menus and on its bar.
    const bool masterMenu = m_defMasterPM->Items()->Count() >= 2;
    const bool detailMenu = m_defDetailPM->Items()->Count() >= 2;
    m_detailGridMenu->MergeInto(detailMenu ? m_defDetailPM : nullptr, 0, LexiconText(134));
    if (detailMenu) {
        // The grid menu prints through the window's print action and offers the Edit menu's
        // record commands after the page submenu.
        m_detailGridMenu->PrintItem()->SetAction(m_busActions->Actions(baPrint));
        TMenuItem source(nullptr);
        FillEditCommands(m_busActions, source);
        MergeMenuItems(&source, m_detailGridMenu, 0, source.Count(), 1);
    }
    MergeIntoRecordForm(m_masterForm, m_defMasterPM, m_busActions);
    MergeIntoRecordForm(m_detailForm, m_defDetailPM, m_busActions);
    if (m_flatFilter)
        m_flatFilter->MergeMenu(masterMenu ? m_defMasterPM : nullptr, 0, LexiconText(134));
    m_btMPage->setVisible(masterMenu);
    m_btDPage->setVisible(detailMenu);
}

void TKestrom::BuildWindowMenu()
{
    m_windowMenu = new QMenu(this);
    m_windowMenu->setObjectName(QStringLiteral("WindowMenu"));
    QAction *turbo = m_windowMenu->addAction(LexiconText(107));
    turbo->setObjectName(QStringLiteral("mi_Turbo"));
    turbo->setCheckable(true);
    m_windowMenu->addSeparator();
    QAction *mainMenu = m_windowMenu->addAction(LexiconText(377));
    mainMenu->setObjectName(QStringLiteral("mi_ShowMainMenu"));
    mainMenu->setCheckable(true);
    connect(turbo, &QAction::triggered, this, [this] { RunGuarded([this] { ToggleTurbo(); }); });
    connect(mainMenu, &QAction::triggered, this,
            [this] { RunGuarded([this] { ToggleMainMenu(); }); });
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this, turbo, mainMenu] {
        turbo->setVisible(IsMainInstance());
        RunGuarded([&] { turbo->setChecked(GetConFile()->Turbo()); });
        mainMenu->setChecked(Style()->MainMenu()->Visible());
        mainMenu->setEnabled(m_mainDataBus->Permission()->Reshape()->IsGranted());
    });
    for (QWidget *bar : {static_cast<QWidget *>(m_toolBar), static_cast<QWidget *>(m_menuBar)}) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this, bar](const QPoint &at) { m_windowMenu->popup(bar->mapToGlobal(at)); });
    }
}

void TKestrom::ToggleTurbo()
{
    if (!IsMainInstance()) return;
    GetConFile()->ToggleTurbo();
}

void TKestrom::ToggleMainMenu()
{
    if (!m_mainDataBus->Permission()->Reshape()->IsGranted()) return;
    Style()->MainMenu()->SetVisible(!Style()->MainMenu()->Visible());
    m_menuBar->setVisible(Style()->MainMenu()->Visible());
}

bool TKestrom::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        if (watched == m_statusPanels[1] && m_stateImg) {
            // The state picture sits at the right end of the record count panel.
            QLabel *panel = m_statusPanels[1];
            m_stateImg->move(panel->width() - 21, (panel->height() - m_stateImg->height()) / 2);
        } else if (watched == m_statusPanels[3]) {
            ElidePathPanel();
        }
        return TForm::eventFilter(watched, event);
    }
    if (InfoKioskMode) return TForm::eventFilter(watched, event);
    // A press on the keyboard indicator opens the layout menu at the panel's bottom-left.
    if (watched == m_statusPanels[0] && type == QEvent::MouseButtonPress) {
        PopupKeyboardMenu();
        return true;
    }
    // A double click on the record count switches the count on or off.
    if (watched == m_statusPanels[1] && type == QEvent::MouseButtonDblClick) {
        Style()->Status()->SetShowRecCount(!Style()->Status()->ShowRecCount());
        UpdateRecordCount();
        return true;
    }
    // The right button on a panel other than the keyboard indicator opens the status menu.
    if (type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton &&
        (watched == m_statusPanels[1] || watched == m_statusPanels[2] ||
         watched == m_statusPanels[3])) {
        m_statusMenu->popup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    return TForm::eventFilter(watched, event);
}

// ---- status bar ----------------------------------------------------------------------------------

void TKestrom::BuildStatusBar()
{
    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    const int widths[4] = {24, 100, 110, 50};
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] =
            m_status->AddPanel(QStringLiteral("StatusPanel%1").arg(i), widths[i], i == 3);
        m_statusPanels[i]->installEventFilter(this);
    }
    // Panel 0: the keyboard's input language, white on navy.
    QLabel *keyboard = m_statusPanels[0];
    keyboard->setAlignment(Qt::AlignCenter);
    keyboard->setStyleSheet(QStringLiteral("QLabel { background-color: #000080; color: white; }"));
    m_kbdMenu = new TKBDMenu(this);
    // Ctrl+K opens the layout menu at the indicator (nothing with one layout).
    auto *layoutKey = new QAction(this);
    layoutKey->setObjectName(QStringLiteral("KeyboardMenuKey"));
    layoutKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    layoutKey->setShortcutContext(Qt::WindowShortcut);
    addAction(layoutKey);
    connect(layoutKey, &QAction::triggered, this,
            [this] { RunGuarded([this] { PopupKeyboardMenu(); }); });
    UpdateKeyboardPanel();
    AddLayoutChangeListener(keyboard, [this] { UpdateKeyboardPanel(); });
    // Panel 1: the record count, with the state picture at its right end.
    m_statusPanels[1]->setContentsMargins(0, 0, 21, 0);
    m_stateImg = new QLabel(m_statusPanels[1]);
    m_stateImg->setObjectName(QStringLiteral("StateImg"));
    m_stateImg->setFixedSize(16, 16);
    m_stateImg->hide();
    // Panel 2 starts with the filter indicator, which switches every filter of the node off.
    m_filterInd = new QToolButton(m_statusPanels[2]);
    m_filterInd->setObjectName(QStringLiteral("btFilterInd"));
    m_filterInd->setAutoRaise(true);
    m_filterInd->setDefaultAction(m_busActions->Actions(baUserFilter1)->Handle());
    m_filterInd->move(3, 0);
    m_statusPanels[3]->setTextFormat(Qt::PlainText);
    // Panel 2 holds the progress bar of running tasks after the filter indicator.
    m_progressBar = new QProgressBar(m_statusPanels[2]);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setGeometry(3 + 22, 2, 80, 14);
    m_progressBar->hide();

    m_statusMenu = new QMenu(this);
    m_statusMenu->setObjectName(QStringLiteral("StatusMenu"));
    QAction *copy = m_statusMenu->addAction(LexiconText(195));
    copy->setObjectName(QStringLiteral("mi_StatusCopy"));
    connect(m_statusMenu, &QMenu::aboutToShow, this,
            [this, copy] { copy->setEnabled(!m_pathText.isEmpty()); });
    connect(copy, &QAction::triggered, this, [this] {
        if (!m_pathText.isEmpty()) QGuiApplication::clipboard()->setText(m_pathText);
    });
}

namespace {

// A timer task that shows its progress while it runs.
bool IsRunningTaskTimer(TObject *sender)
{
    auto *task = dynamic_cast<TProTask *>(sender);
    if (!task || !task->IsRunning()) return false;
    for (TClass c = ClassOfObject(task); c; c = c->Parent)
        if (c->ClassName == QLatin1String("TTaskTimer")) return true;
    return false;
}

} // namespace

void TKestrom::ShowProgress(TObject *sender, int position, int maxProgress)
{
    if (!m_progressBar) return;
    if (!m_progressBar->isVisibleTo(m_status) || m_progressBar->maximum() != maxProgress) {
        m_progressBar->setMaximum(maxProgress);
        m_progressBar->setValue(position);
        m_progressBar->show();
    } else {
        m_progressBar->setValue(position);
    }
    // Other senders' progress shows only for the moment of the call.
    if (!IsRunningTaskTimer(sender)) {
        m_progressBar->hide();
        m_progressBar->setValue(0);
    }
}

QString TKestrom::KeyboardLayoutText()
{
    // With one layout there is nothing to tell apart.
    return HasSeveralLayouts() ? LayoutLangAbbr() : QString();
}

void TKestrom::UpdateKeyboardPanel()
{
    QLabel *keyboard = m_statusPanels[0];
    if (!keyboard) return;
    const QString text = KeyboardLayoutText();
    keyboard->setText(text);
    keyboard->setFixedWidth(text.isEmpty() ? 0 : 24);
}

bool TKestrom::PopupKeyboardMenu()
{
    if (!m_kbdMenu || !m_statusPanels[0]) return false;
    m_kbdMenu->SetDataBus(m_mainDataBus);
    QLabel *keyboard = m_statusPanels[0];
    return m_kbdMenu->PopupAt(keyboard->mapToGlobal(QPoint(0, keyboard->height())));
}

void TKestrom::ShowStateImage(int image)
{
    if (m_status && m_status->isVisibleTo(this) && m_stateImg) {
        ShowStatePicture(ZQ ? ZQ->MMImages()->Image(image) : QImage());
        m_stateImageIndex = image;
    }
}

void TKestrom::ShowStatePicture(const QImage &picture)
{
    if (m_status && m_status->isVisibleTo(this) && m_stateImg) {
        m_stateImageIndex = -1;
        m_stateImg->clear();
        m_stateImg->setPixmap(QPixmap::fromImage(picture));
        m_stateImg->setVisible(!picture.isNull());
        m_status->RefreshPanel(1);
    }
}

void TKestrom::NodeChangedStateImage(TDataNode *, int image)
{
    // The tree remembers the node's row itself when it hears of the change.
    HideRoller();
    ShowStateImage(image);
}

void TKestrom::ElidePathPanel()
{
    QLabel *panel = m_statusPanels[3];
    if (!panel) return;
    const int width = panel->contentsRect().width();
    panel->setText(panel->fontMetrics().elidedText(m_pathText, Qt::ElideMiddle, qMax(width, 0)));
}

// ---- pages ---------------------------------------------------------------------------------------

void TKestrom::SetMasterPage(int page)
{
    if (!MasterPageBuilt(page)) return;
    if (page != m_masterPageIndex) UnbindMasterPage();
    m_masterPageIndex = page;
    SelectPageTab(m_masterTabSet, page);
    // The dynamic filter switches the filter of the calendar, splitter, filter builder and mark
    // list pages.
    m_busActions->Actions(baDynaFilter)
        ->SetVisible(page == mpgCalendar || page == mpgDetailizer || page == mpgFlatFilter ||
                     page == mpgMarkList);
    if (page == mpgBriefcase) {
        MakeBriefcase();
        m_masterFrame->setCurrentWidget(m_briefcase);
        m_briefcase->SetDataSource(m_detailSource);
    } else if (page == mpgCalendar) {
        MakeDatePanel()->SetDataSource(m_detailSource);
        m_masterFrame->setCurrentWidget(m_datePanel);
    } else if (page == mpgMasterRoster) {
        TDBRoster *roster =
            RosterPage(m_masterRoster, m_masterFrame, QStringLiteral("MasterRoster"));
        roster->SetDataSource(m_masterSource);
        m_masterFrame->setCurrentWidget(roster);
    } else if (page == mpgDetailizer) {
        if (!m_detailizer) {
            m_detailizer = new TDetailizerPanel(this, m_masterFrame);
            m_detailizer->Grid()->SetDataBus(m_mainDataBus);
            m_masterFrame->addWidget(m_detailizer);
            if (m_defMasterPM->Items()->Count() >= 2)
                m_detailizer->Splitter()->MergeMenuInto(m_defMasterPM, 0, LexiconText(134));
        }
        m_detailizer->Splitter()->SetDataSource(m_detailSource);
        m_masterFrame->setCurrentWidget(m_detailizer);
    } else if (page == mpgMarkList) {
        MakeMarkList();
        m_masterFrame->setCurrentWidget(m_markList);
        m_markList->SetDataSource(m_detailSource);
    } else if (page == mpgFlatFilter) {
        if (!m_flatFilter) {
            m_flatFilter = new TFlatFilter(m_masterFrame);
            m_masterFrame->addWidget(m_flatFilter);
            if (m_defMasterPM->Items()->Count() >= 2)
                m_flatFilter->MergeMenu(m_defMasterPM, 0, LexiconText(134));
        }
        m_flatFilter->SetDataSource(m_detailSource);
        m_masterFrame->setCurrentWidget(m_flatFilter);
    } else if (page == mpgVCIView) {
        if (!m_vciView) {
            m_vciView = new TVCIView(m_masterFrame);
            m_vciView->setObjectName(QStringLiteral("VCIView"));
            m_vciView->SetDataBus(m_mainDataBus);
            m_vciView->SetDataTree(m_dataTree);
            m_masterFrame->addWidget(m_vciView);
        }
        m_masterFrame->setCurrentWidget(m_vciView);
        m_vciView->Rebuild();
    } else if (page == mpgMasterForm) {
        TDutyForm *form =
            RecordPage(m_masterForm, m_masterFrame, QStringLiteral("MasterForm"), m_mainDataBus);
        form->OnDblUp = [this](TDutyForm *, int doIt, int forced) {
            RunGuarded([&] { DataControlDblUp(this, nullptr, doIt != 0, forced != 0); });
        };
        MergeIntoRecordForm(form, m_defMasterPM, m_busActions);
        form->SetDataSource(m_masterSource);
        m_masterFrame->setCurrentWidget(form);
    } else {
        m_masterFrame->setCurrentWidget(m_dataTree);
        m_dataTree->ScrollCurrentIntoView();
    }
    if (!(m_state & sfOpening) && !m_mainDataBus->IsRebuilding())
        Style()->MainPanel()->SetPageMaster(quint8(page));
    UpdateMasterBarCaption();
}

void TKestrom::SetDetailPage(int page)
{
    if (!DetailPageBuilt(page)) return;
    if (page != m_detailPageIndex) UnbindDetailPage();
    m_detailPageIndex = page;
    SelectPageTab(m_detailTabSet, page);
    if (page == dpgDetailForm) {
        TDutyForm *form =
            RecordPage(m_detailForm, m_detailFrame, QStringLiteral("DetailForm"), m_mainDataBus);
        form->OnDblUp = [this](TDutyForm *, int doIt, int forced) {
            RunGuarded([&] { DataControlDblUp(this, nullptr, doIt != 0, forced != 0); });
        };
        MergeIntoRecordForm(form, m_defDetailPM, m_busActions);
        // The record's bookmark and its mark go where the grid's menu puts them; the bookmark
        // is taken from the form's node, as when one of its editors has the focus.
        form->OnAddToFavorites = [this](TDutyForm *sender) {
            if (TDataNode *node = sender->Node()) m_mainDataBus->SelectDataSet(node->DataSet());
            MakeBriefcase()->AddCurrentRecord();
        };
        form->OnAddToMarkList = [this](TDutyForm *) { AddToMarkList(); };
        form->SetDataSource(m_detailSource);
        m_detailFrame->setCurrentWidget(form);
    } else if (page == dpgDetailRoster) {
        TDBRoster *roster =
            RosterPage(m_detailRoster, m_detailFrame, QStringLiteral("DetailRoster"));
        roster->SetDataSource(m_detailSource);
        m_detailFrame->setCurrentWidget(roster);
    } else {
        if (m_detailGrid->DataSource() != m_detailSource)
            m_detailGrid->SetDataSource(m_detailSource);
        m_detailFrame->setCurrentWidget(m_detailGrid);
        m_detailGrid->ScrollToSelectedColumn();
    }
    if (!(m_state & sfOpening) && !m_mainDataBus->IsRebuilding())
        Style()->MainPanel()->SetPageDetail(quint8(page));
    UpdateDetailBarCaption();
}

TDBRoster *TKestrom::RosterPage(TDBRoster *&roster, QStackedWidget *frame, const QString &name)
{
    if (!roster) {
        roster = new TDBRoster(this, frame);
        roster->SetName(name);
        roster->setObjectName(name);
        roster->SetDataBus(m_mainDataBus);
        roster->SetClipMan(m_clipMan);
        roster->OnTextKey = m_detailGrid->OnTextKey;
        roster->OnDblUp = m_detailGrid->OnDblUp;
        frame->addWidget(roster);
        // The roster's right-click menu, named after it as the grid's is.
        auto *menu = new TDBRosterMenu(this);
        menu->SetName(name + QStringLiteral("Menu"));
        menu->Handle()->setObjectName(name + QStringLiteral("Menu"));
        menu->SetDataBus(m_mainDataBus);
        menu->SetRoster(roster);
        menu->OnAddToFavorites = [this] { MakeBriefcase()->AddCurrentRecord(); };
        menu->OnAddToMarkList = [this] { AddToMarkList(); };
        menu->OnSaveAs = [this](TObject *sender) { DetailGridMenuSaveAs(this, sender); };
        menu->OnSend = [this](TObject *sender) { DataTreeMenuSend(this, sender); };
    }
    return roster;
}

TBriefcase *TKestrom::MakeBriefcase()
{
    if (!m_briefcase) {
        m_briefcase = new TBriefcase(m_masterFrame);
        m_briefcase->SetDataBus(m_mainDataBus);
        m_briefcase->SetDataTree(m_dataTree);
        m_masterFrame->addWidget(m_briefcase);
        InstallFavoritesMenu(this, m_briefcase);
    }
    return m_briefcase;
}

void TKestrom::OpenHistoryClick(const QString &fileName)
{
    // A window without a bus loads the file; one with a bus starts a program of its own.
    OpenFile(this, fileName);
}

TDatePanel *TKestrom::MakeDatePanel()
{
    if (!m_datePanel) {
        m_datePanel = new TDatePanel(m_masterFrame);
        m_masterFrame->addWidget(m_datePanel);
        m_datePanel->LoadCalendarStyles(m_mainDataBus);
    }
    return m_datePanel;
}

TMarkList *TKestrom::MakeMarkList()
{
    if (!m_markList) {
        m_markList = new TMarkList(m_masterFrame);
        m_markList->SetDataBus(m_mainDataBus);
        m_masterFrame->addWidget(m_markList);
        InstallMarkListMenu(this, m_markList);
    }
    return m_markList;
}

void TKestrom::AddToMarkList()
{
    TMarkList *list = MakeMarkList();
    if (list->DataSource()) {
        list->AddMarks();
        return;
    }
    // Off its page the list follows the detail side for this one addition; the marks stay in
    // the node.
    list->SetDataSource(m_detailSource);
    TOnFailure unbind([list] { list->SetDataSource(nullptr); });
    list->AddMarks();
    list->SetDataSource(nullptr);
}

void TKestrom::UnbindMasterPage()
{
    // The tree closes its hint when it leaves its page; a record form lets its record go.
    if (m_masterPageIndex == mpgMasterForm) {
        if (m_masterForm) m_masterForm->Unbind();
    } else if (m_masterPageIndex == mpgFlatFilter) {
        if (m_flatFilter) m_flatFilter->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgMasterRoster) {
        if (m_masterRoster) m_masterRoster->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgDetailizer) {
        if (m_detailizer) m_detailizer->Splitter()->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgBriefcase) {
        if (m_briefcase) m_briefcase->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgCalendar) {
        if (m_datePanel) m_datePanel->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgMarkList) {
        if (m_markList) m_markList->SetDataSource(nullptr);
    } else if (m_masterPageIndex == mpgVCIView) {
        if (m_vciView) m_vciView->Clear();
    } else if (m_dataTree) {
        m_dataTree->HideHint();
    }
}

void TKestrom::UnbindDetailPage()
{
    // The view of the page being left stops following the data.
    if (m_detailPageIndex == dpgDetailForm) {
        if (m_detailForm) m_detailForm->Unbind();
    } else if (m_detailPageIndex == dpgDetailRoster) {
        if (m_detailRoster) m_detailRoster->SetDataSource(nullptr);
    } else if (m_detailGrid) {
        m_detailGrid->SetDataSource(nullptr);
    }
}

void TKestrom::ShowPanels(TSplitPanels which)
{
    if (!m_mainDataBus->Permission()->Reshape()->IsGranted()) return;
    QWidget *master = m_mainSplitPan->FirstControl();
    QWidget *detail = m_mainSplitPan->SecondControl();
    if (Style()->MainPanel()->Reverse()) std::swap(master, detail);
    switch (which) {
        case spFirst:
            Style()->MainPanel()->SetActiveFrame(ksfMaster);
            master->show();
            detail->hide();
            break;
        case spSecond:
            Style()->MainPanel()->SetActiveFrame(ksfDetail);
            master->hide();
            detail->show();
            break;
        default:
            master->show();
            detail->show();
            break;
    }
    KeepPanelsShown(which);
    if (QWidget *view = ActiveView()) view->setFocus();
}

void TKestrom::KeepPanelsShown(TSplitPanels which)
{
    // The split panel shows its panes again whenever it is shown itself: it is told which
    // ones, by their places (the master pane goes second when reversed).
    if (Style()->MainPanel()->Reverse() && which != spBoth)
        which = which == spFirst ? spSecond : spFirst;
    m_mainSplitPan->SetWindows(which);
}

QWidget *TKestrom::ActiveView() const
{
    // A record form that holds a current editor stands for it.
    for (TDutyForm *form : {m_masterForm, m_detailForm})
        if (form && form->HasCurrentControl()) return form;
    QWidget *focused = QApplication::focusWidget();
    // The menu bar takes the focus while it is worked by the keyboard (Alt, F10); the view the
    // user worked in before is still the active one.
    if (focused && focused == m_menuBar && m_mainDataBus) {
        auto *control = qobject_cast<QWidget *>(m_mainDataBus->GetActiveControl());
        if (control && isAncestorOf(control)) return control;
    }
    if (focused && isAncestorOf(focused) && focused != m_menuBar) return focused;
    return nullptr;
}

void TKestrom::PrintActiveView()
{
    // The bus's active control, or the control inside a view, stands for the view.
    auto *control = qobject_cast<QWidget *>(m_mainDataBus->GetActiveControl());
    if (!control || !isAncestorOf(control)) control = ActiveView();
    for (QObject *each = control; each && each != this; each = each->parent()) {
        if (each == m_dataTree) {
            m_dataTree->PrintList();
            return;
        }
        if (auto *grid = dynamic_cast<TMonoGrid *>(each)) {
            grid->ExportToExcel();
            return;
        }
        if (auto *form = dynamic_cast<TDutyForm *>(each)) {
            form->PrintRecord();
            return;
        }
        if (auto *roster = dynamic_cast<TDBRoster *>(each)) {
            roster->Print();
            return;
        }
        if (auto *vci = dynamic_cast<TVCIView *>(each)) {
            vci->Controller()->Beep();
            return;
        }
    }
}

bool TKestrom::IsDataViewActive() const
{
    QWidget *view = ActiveView();
    return view && (view == m_dataTree || view == m_detailGrid ||
                    dynamic_cast<TMonoGrid *>(view) != nullptr ||
                    dynamic_cast<TDBRoster *>(view) != nullptr ||
                    dynamic_cast<TDutyForm *>(view) != nullptr);
}

// ---- layout from the work style ------------------------------------------------------------------

namespace {

// The master and detail focus panels paint with the style's frame bar setups; "View" with
// "apply to both" gives the edited setup to both (each keeps its own visibility).
void BindFocusPanels(TKestrom *window, TFocusPan *master, TFocusPan *detail)
{
    TWorkStyle &style = *window->Style();
    master->SetSetup(style.MasterBar());
    detail->SetSetup(style.DetailBar());
    const auto toBoth = [window, master, detail](TFocusPan *sender) {
        TWorkStyle &work = *window->Style();
        TFrameBarSetup *edited = sender->Setup();
        for (TFrameBarSetup *bar : {work.MasterBar(), work.DetailBar()}) {
            if (bar == edited) continue;
            const bool visible = bar->Visible();
            bar->Assign(edited);
            bar->SetVisible(visible);
        }
        for (TFocusPan *pan : {master, detail}) {
            pan->ApplyStyleFont();
            pan->update();
        }
    };
    master->OnApplyToBoth = toBoth;
    detail->OnApplyToBoth = toBoth;
}

} // namespace

void TKestrom::ApplyWorkStyle()
{
    TWorkStyle &style = *Style();
    UpdateCaption();
    // Bars.
    m_menuBar->setVisible(style.MainMenu()->Visible());
    m_headBar->ApplySettings(nullptr);
    m_masterBar->setVisible(style.MasterBar()->Visible());
    m_detailBar->setVisible(style.DetailBar()->Visible());
    BindFocusPanels(this, m_masterBar, m_detailBar);
    m_folderBar->setVisible(style.FolderBar()->Visible());
    m_status->setVisible(style.Status()->Visible());
    if (style.Status()->Visible()) {
        UpdatePathPanel();
        UpdateRecordCount();
    }
    m_bottomBar->ApplyStyle();
    m_coolBar->ApplyStyle();
    // Panels.
    const TMainPanelSetup &panel = *style.MainPanel();
    QWidget *master = m_mainSplitPan->FirstControl();
    QWidget *detail = m_mainSplitPan->SecondControl();
    const bool reversed = master && master->objectName() == QLatin1String("DetailPanel");
    if (reversed) std::swap(master, detail);
    TSplitPanels shown = spSecond;
    if (panel.Panels() == spFirst || panel.DetailPages().IsEmpty()) {
        master->show();
        detail->hide();
        shown = spFirst;
    } else if (panel.Panels() != spSecond && !panel.MasterPages().IsEmpty()) {
        master->show();
        detail->show();
        shown = spBoth;
    } else {
        master->hide();
        detail->show();
    }
    m_mainSplitPan->SetOrientation(panel.SplitOrient());
    if (panel.Reverse() != reversed) {
        // The master panel goes second (or back first).
        m_mainSplitPan->SwapControls();
    }
    KeepPanelsShown(shown);
    RebuildPageTabs();
    SetMasterPage(MasterPageBuilt(panel.PageMaster()) ? panel.PageMaster() : int(mpgDataTree));
    SetDetailPage(DetailPageBuilt(panel.PageDetail()) ? panel.PageDetail() : int(dpgDetailGrid));
    m_masterTabSet->setVisible(style.Tabset()->Visible());
    m_detailTabSet->setVisible(style.Tabset2()->Visible());
    // Main menu items.
    const TMainMenuItems items = style.MainMenu()->Items();
    for (int i = 0; i < kMenuCount; ++i) {
        QMenu *menu = m_menus[i];
        if (!menu) continue;
        const TMainMenuItem item = kMenus[i].Item;
        bool visible = items.Contains(item);
        if (item == mmiView)
            visible = visible && m_mainDataBus->Permission()->Reshape()->IsGranted();
        if (item == mmiTools && !style.MainMenu()->ToolMenu()->Caption().isEmpty())
            menu->setTitle(style.MainMenu()->ToolMenu()->Caption());
        menu->menuAction()->setVisible(visible && !menu->actions().isEmpty());
    }
    ShowDebugMenu(this, items.Contains(mmiDebug));
}

// ---- full screen -------------------------------------------------------------------------------

bool TKestrom::CanToggleFullScreen() const
{
    return IsMainInstance() && ShowsBus() &&
           maximumSize() == QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) &&
           !NodeInEditMode(m_busActions->SelectedNode());
}

void TKestrom::ToggleFullScreen()
{
    if (!CanToggleFullScreen()) return;
    TRestore<unsigned> switching(m_state);
    m_state |= sfFullScreen;
    m_fullScreen = !m_fullScreen;
    if (m_fullScreen) {
        m_normalGeometry = saveGeometry();
        m_status->hide();
        m_masterBar->hide();
        m_detailBar->hide();
        m_coolBar->hide();
        m_menuBar->hide();
        setWindowFlag(Qt::FramelessWindowHint, true);
        showMaximized();
    } else {
        setWindowFlag(Qt::FramelessWindowHint, false);
        showNormal();
        restoreGeometry(m_normalGeometry);
        m_coolBar->show();
        const TWorkStyle &style = *Style();
        m_menuBar->setVisible(style.MainMenu()->Visible());
        m_masterBar->setVisible(style.MasterBar()->Visible());
        m_detailBar->setVisible(style.DetailBar()->Visible());
        m_status->setVisible(style.Status()->Visible());
    }
    m_state &= ~unsigned(sfFullScreen);
    if (auto *leave = findChild<QAction *>(QStringLiteral("mi_LeaveFullScreen")))
        leave->setEnabled(m_fullScreen);
    FocusActiveView();
}

// ---- caption and status bar ----------------------------------------------------------------------

void TKestrom::UpdateCaption()
{
    m_plainTitle = StripHotkey(m_mainDataBus->GetTitle());
    if (!IsMainInstance()) {
        SetCaption(m_plainTitle);
        return;
    }
    QString title = m_plainTitle;
    const QString switched = SwitchValue(QStringLiteral("title"));
    if (!switched.isEmpty() && !m_mainDataBus->IsInDesignMode() &&
        !m_mainDataBus->HasState(bsNewBus))
        title = switched;
    const QString caption =
        title.isEmpty() ? ProgramName() : title + QStringLiteral(" - ") + ProgramName();
    SetCaption(caption);
    QGuiApplication::setApplicationDisplayName(caption);
}

QString TKestrom::RecordCountText() const
{
    if ((m_state & (sfDestroying | sfClosing)) || !Style()->Status()->ShowRecCount()) return {};
    TDataNode *node = m_busActions ? m_busActions->SelectedNode() : nullptr;
    if (!node) return {};
    const int count = NodeKnownRecordCount(node);
    if (count < 0) return {};
    const QString text = QString::number(count);
    TNodeViewState *state = ViewStateOf(node);
    if (state && state->AllSelected()) return text + QStringLiteral(" / ") + text;
    if (state && state->Selector().Count() > 0)
        return text + QStringLiteral(" / ") + QString::number(state->Selector().Count());
    return text;
}

void TKestrom::UpdateRecordCount()
{
    if (m_statusPanels[1]) m_statusPanels[1]->setText(RecordCountText());
}

void TKestrom::UpdatePathPanel()
{
    if (!m_dataTree || !m_statusPanels[3]) return;
    const QString path = m_dataTree->GetCurrentPath();
    m_pathText = path;
    ElidePathPanel();
    m_status->setToolTip(path);
}

void TKestrom::FocusActiveView()
{
    if (m_state & sfDestroying) return;
    // The view on the current page of the active side.
    QStackedWidget *frame =
        Style()->MainPanel()->ActiveFrame() == ksfDetail ? m_detailFrame : m_masterFrame;
    QWidget *view = frame ? frame->currentWidget() : nullptr;
    if (view && view->isVisible()) view->setFocus();
}

void TKestrom::BindPages()
{
    SetMasterPage(m_masterPageIndex);
    SetDetailPage(m_detailPageIndex);
    FocusActiveView();
}

void TKestrom::SelectFirstDataNode()
{
    if (!m_dataTree || m_dataTree->IsEmpty()) return;
    // Folders open on the way down; record rows are not entered.
    for (int r = 0; r < m_dataTree->RowCount() && r < 1000; ++r) {
        TPolylineNode *row = m_dataTree->NodeAtRow(r);
        if (!row || !dynamic_cast<TRamification *>(TDataTree::BundleOf(row))) continue;
        TProtoNode *node = row->BusObject;
        if (!node) continue;
        if (node->AsDataNode()) {
            m_dataTree->SetSelectedItem(row->GetIndex());
            return;
        }
        if (!row->Expanded()) row->Expand();
    }
}
