#pragma once

// The main window. Each window owns one data bus, MainDataBus, and shows it through its master
// and detail panels; the window of the program's main form also decides, when it is created,
// what to open from the command line. The window asks before it closes over a changed bus, and
// closes its bus when it is closed and destroyed.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/gui/forms.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QEventLoop;
class QImage;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
class QToolBar;
class TJumpCombo;
class TBottomBar;
class TBusActions;
class TBusCoolBar;
class TDataNode;
class TProtoNode;
class TInstanceChannel;
class TKBDMenu;
class TSysTray;
class TTaskSpreader;
class TWindowMessageEvent;
class TWorkStyle;
class QStackedWidget;
class QTabBar;
class TBusClient;
class TDataTree;
class TDutyForm;
class TDatabus;
class TBriefcase;
class TDatePanel;
class TOpenHistory;
class TMarkList;
class TVCIView;
class TBookSwitch;
class TFlatFilter;
class TFocusPan;
class TMyDataSource;
class TSideBar;
class TSplashForm;
class TSplitPan;
class TStatusBox;
class TMonoGrid;
class TDBRoster;
class TDetailizerPanel;
class TDBGridMenu;
class THeadBar;
class TPopupMenu;
class QProgressBar;
class TZqClipMan;
class TMenuItem;
class TObject;
class TExpression;
class Variant;

/// Results of a window shown modally.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TKestrom : public TForm {
    LV_CLASS(TKestrom)

public:
    /// Builds the window and, for the main instance, opens what the command line names; ends
    /// the program (EAbort) when there is nothing to open.
    explicit TKestrom(TComponent *owner);
    /// A secondary window (secondary true): a small application over a bus file that its
    /// creator names and runs modally; it never acts as the program's main window.
    TKestrom(TComponent *owner, bool secondary);
    ~TKestrom() override;

    /// Shows the window modally and runs until it closes; the modal result (mrCancel unless
    /// EndModal set another).
    int ShowModal();
    /// Closes the window with the result (when it may close).
    void EndModal(int result);
    bool IsSecondary() const { return m_secondary; }

    TDatabus *MainDataBus() const { return m_mainDataBus; }
    /// The window of the program's main form (or the first window while there is none).
    bool IsMainInstance() const;
    /// The window is the active form (or, embedded, its form is).
    bool IsActiveWindow() const;
    /// The bus is open and its panels are showing.
    bool ShowsBus() const;

    /// Loads the bus from its own path; the opening flag is set meanwhile. False when the bus
    /// could not be read (the reason was shown).
    bool OpenMainBus(bool reload);
    /// Loads the bus anew from its file keeping the user's place (a bus without a file is
    /// refreshed); the control that was active gets the focus back.
    void ReloadBus();
    /// File > Reload: the reload effect on a showing window, then ReloadBus.
    void ReloadClick();
    /// The control that was active (or, when none is given, the window's focused control) takes
    /// the focus and tells the bus its selection again.
    void RefocusActiveControl(QWidget *active = nullptr);

    /// The navigation tree of the master area.
    TDataTree *DataTree() const { return m_dataTree; }
    /// The list the tree's current row belongs to.
    TMyDataSource *MasterSource() const { return m_masterSource; }
    /// What the tree's current row contains: the source the detail views show.
    TMyDataSource *DetailSource() const { return m_detailSource; }
    /// The pages of the master area (the tree is the first) and of the detail area, where the
    /// record views go.
    QStackedWidget *MasterFrame() const { return m_masterFrame; }
    QStackedWidget *DetailFrame() const { return m_detailFrame; }
    /// The record grid of the detail area, bound to DetailSource.
    TMonoGrid *DetailGrid() const { return m_detailGrid; }
    /// The record roster of the detail area (made when its page is first shown).
    TDBRoster *DetailRoster() const { return m_detailRoster; }
    /// The record roster of the master area, bound to MasterSource (made when first shown).
    TDBRoster *MasterRoster() const { return m_masterRoster; }
    /// The distinct-value splitter page of the master area (made when first shown).
    TDetailizerPanel *Detailizer() const { return m_detailizer; }
    /// The right-click menu of the detail grid.
    TDBGridMenu *DetailGridMenu() const { return m_detailGridMenu; }
    /// The filter builder of the master side (made when its page is first shown).
    TFlatFilter *FlatFilter() const { return m_flatFilter; }
    /// The briefcase of the master side (made when its page is first shown, or a record is
    /// first added to it).
    TBriefcase *Briefcase() const { return m_briefcase; }
    TBriefcase *MakeBriefcase();
    /// The date filter of the master side (made when its page is first shown, or when a bus is
    /// set up).
    TDatePanel *DatePanel() const { return m_datePanel; }
    TDatePanel *MakeDatePanel();
    /// The files the user opened last, shown in the File menu's Reopen submenu.
    TOpenHistory *OpenHistory() const { return m_openHistory; }
    /// Opens a bus file in a program of its own.
    void OpenHistoryClick(const QString &fileName);
    /// The mark list of the master side (made when its page is first shown, or a mark is
    /// first added through it).
    TMarkList *MarkList() const { return m_markList; }
    /// The picture navigator of the master side, made when its page first shows.
    TVCIView *VCIView() const { return m_vciView; }
    TMarkList *MakeMarkList();
    /// The work-book switch of the detail side and its tabs.
    TBookSwitch *BookSwitch() const { return m_bookSwitch; }
    QTabBar *BookTabSet() const { return m_bookTabSet; }
    /// The grid menu's "Add to Briefcase": the mark list adds the current record or the marked
    /// rows of the detail side's node, also while its page is not shown.
    void AddToMarkList();
    /// The window's record clipboard manager.
    TZqClipMan *ClipMan() const { return m_clipMan; }
    TSplitPan *MainSplitPan() const { return m_mainSplitPan; }
    /// The data bus actions of the window, in index order.
    TBusActions *BusActions() const { return m_busActions; }
    /// The button bar of the cool bar.
    QToolBar *ToolBar() const { return m_toolBar; }
    TBusCoolBar *CoolBar() const { return m_coolBar; }
    TJumpCombo *JumpCombo() const { return m_jumpCombo; }
    /// The bar with the big Do It, Apply and Close buttons under the detail panel; shown in a
    /// floating window when the bus's style asks for it.
    TBottomBar *BottomBar() const { return m_bottomBar; }
    /// Spreads the bus's and the selected node's tasks onto the tool bar and the Tools menu.
    TTaskSpreader *TaskSpreader() const { return m_taskSpreader; }
    /// The tray icon; only the program's main window has one.
    TSysTray *SysTray() const { return m_sysTray; }
    /// The work style of the bus, which lays the window out and keeps the user's layout
    /// changes.
    TWorkStyle *Style() const;

    // ---- pages, bars and status bar
    /// Lays out caption, bars, panels, tab sets and main menu items from the work style.
    void ApplyWorkStyle();
    /// Binds the view of a master (detail) page and makes the page current; a page whose view
    /// does not exist is refused.
    void SetMasterPage(int page);
    void SetDetailPage(int page);
    int MasterPageIndex() const { return m_masterPageIndex; }
    int DetailPageIndex() const { return m_detailPageIndex; }
    /// Both panels, the master panel only or the detail panel only (needs the Reshape right).
    void ShowPanels(TSplitPanels which);
    /// The control the bus's commands work on: the window's focused control.
    QWidget *ActiveView() const;
    /// The active view is a view of records: the data tree or a record grid.
    bool IsDataViewActive() const;
    /// The active data view gives its own output: the data tree prints the captions of its
    /// current row's part, a record grid exports its records to a spreadsheet, a record form
    /// prints its fields; other controls give nothing.
    void PrintActiveView();
    void UpdateCaption();
    void UpdateRecordCount();
    /// The text of the record count panel: empty unless the count is shown and a node is
    /// selected; the count, "count / count" in select-all mode, "count / marks" with marked rows.
    QString RecordCountText() const;
    void UpdatePathPanel();
    /// The status bar's state picture: picture N of the main-menu images, shown at the right end
    /// of the record count panel while the status bar is visible.
    void ShowStateImage(int image);
    /// The status bar's state picture from a picture of its own (a task's).
    void ShowStatePicture(const QImage &picture);
    /// A node starts a record change: the roller hides and the state picture is shown.
    void NodeChangedStateImage(TDataNode *node, int image);
    /// The state picture now shown (-1 for none).
    int StateImageIndex() const { return m_stateImageIndex; }
    /// The two-letter language of the current keyboard layout; "" with one layout.
    static QString KeyboardLayoutText();
    /// Renews the keyboard indicator (hidden with one layout).
    void UpdateKeyboardPanel();
    /// Opens the layout menu at the status bar; false with one layout.
    bool PopupKeyboardMenu();
    TKBDMenu *KBDMenu() const { return m_kbdMenu; }
    QMenu *StatusMenu() const { return m_statusMenu; }
    /// The page menus of the master and detail side: an item per tab, the current one checked.
    TPopupMenu *DefMasterPM() const { return m_defMasterPM; }
    TPopupMenu *DefDetailPM() const { return m_defDetailPM; }
    /// The head bar over the panels.
    THeadBar *HeadBar() const { return m_headBar; }
    /// The status bar's progress bar after the record count.
    QProgressBar *ProgressBar() const { return m_progressBar; }
    /// A task's progress: the bar moves to the position of the maximum; it stays shown only
    /// for a running task timer, the progress of any other sender shows for the call alone.
    void ShowProgress(TObject *sender, int position, int maxProgress);
    /// The panel the focused control lies in: ksfDetail inside the detail pages, else
    /// ksfMaster.
    int ActivePanel() const;
    /// Gives the keyboard focus to the view of the work style's active panel.
    void FocusActiveView();
    /// Binds the views of both current pages again and gives the active view the focus.
    void BindPages();
    /// Full screen is possible: the main instance, with an open bus whose selected node is not
    /// editing, in a window whose size is not limited.
    bool CanToggleFullScreen() const;
    /// Enters full screen (no bars, menu or border, maximised) or leaves it (the placement and
    /// the bars come back).
    void ToggleFullScreen();
    bool IsFullScreen() const { return m_fullScreen; }
    /// Selects the first data node of the tree (opening folders on the way).
    void SelectFirstDataNode();

    // ---- bus events
    /// The window's bus client callback: turns a notification of a bus into calls on the views,
    /// bars and actions. Codes of another bus than the window's own change only what the table
    /// says they change for any bus.
    void DispatchBusEvent(TDatabus *bus, int code, TObject *subject);
    /// The locator's action after a quick search: sfAction 0 nothing, 1 prompt, 2 insert,
    /// 3 edit; ssAction 0 nothing, 1 do it, 2 apply, 3 edit, 4 expand, 5 expand and insert.
    void CarryOutSearchFailed(TDataNode *node, int sfAction, const QString &text, bool interactive);
    void CarryOutSearchFound(TDataNode *node, int ssAction, bool interactive);

    /// Script assignments to the window's controls the bus hands on: the window's "masterpage"
    /// and "detailpage" tab, the record grid's "selectedfield" (a field's script handle).
    void GlueMethod(TObject *target, const TExpression &member, const Variant &value);
    /// Script calls on the window's controls: the window's "selectmaster", "selectdetail",
    /// "masterpage", "detailpage" and "SearchText"; the tree's "expand"; the record grid's
    /// "scrollinview", column steps and "selectedfield" (the field's script handle). True
    /// unless the member answers otherwise.
    Variant GlueFunction(TObject *target, const TExpression &member);

    // ---- opening checks
    /// The file version and the instance limit; false after the message that refuses the bus.
    bool CheckBusOpenable(const QString &programVersion);
    /// The checks, login and set-up of a freshly loaded bus, then its data is opened. False
    /// when the bus was refused: at start-up with nothing else open the program ends, else the
    /// window closes. The bus asks for it when its content is ready (loaded or merged).
    bool SetUpOpenedBus();
    /// Do it and Apply are laid out again, and the bottom bar follows them.
    void RefreshActionsAndBottomBar();

    // ---- private messages, lock and tray
    /// Posts the lock request to the window.
    void PostLockRequest();
    /// The idle lock: hides the program and asks the unlock password until it is right or the
    /// user cancels (which ends the program).
    void IdleLock();
    /// The idle exit of the main instance.
    void IdleExit();
    /// The tray icon follows the work style's tray option.
    void UpdateTrayIcon();
    bool IsTrayIconShown() const;
    /// The window's own menu with Turbo and Show Main Menu; it opens from the tool bar and the
    /// menu bar (right button), so it stays reachable while the main menu is hidden.
    QMenu *WindowMenu() const { return m_windowMenu; }
    /// Switches the personal configuration's Turbo and saves it (main instance).
    void ToggleTurbo();
    /// Shows or hides the main menu and keeps the choice in the work style (needs the Reshape
    /// right).
    void ToggleMainMenu();
    /// Listens for the other instances' notices (main instance).
    TInstanceChannel *InstanceChannel() const { return m_channel; }
    /// Tells the other running instances that the personal configuration was saved.
    void NotifyConfigSaved();

    /// The start-up splash while the bus loads (main instance), or none.
    TSplashForm *StartSplash() const;
    /// The splash's clock in milliseconds and its pause while it waits to close; tests replace
    /// them.
    static std::function<qint64()> SplashClock;
    static std::function<void(int ms)> SplashPause;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum TStateFlag : unsigned {
        sfOpening = 1,
        sfFullScreen = 2,
        sfSaveQuiet = 4,
        sfClosing = 8,
        sfRefused = 16,
        sfFileChanged = 32,
        sfDestroying = 64
    };

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void BuildWindow();
    void BuildMenus();
    void BuildToolBar();
    void BuildPageTabs();
    void RebuildPageTabs();
    void BuildWindowMenu();
    void SetUpMainInstance();
    void IdleUpdate();
    void UnbindMasterPage();
    /// The roster of a page, made on first use.
    TDBRoster *RosterPage(TDBRoster *&roster, QStackedWidget *frame, const QString &name);
    void UnbindDetailPage();
    void RefuseBus();
    void HandleWindowMessage(TWindowMessageEvent *message);
    void ImportDroppedFiles(TDataNode *node, const QStringList &files);
    void PromptFileChanged();
    void ReloadInTwoStages(int stage);
    void ConfigChangedElsewhere();
    bool MayPromptNow() const;
    void ChooseWhatToOpen();
    void ShutDown();
    /// Shows the start-up splash for the loading bus (main instance, interactive).
    void ShowStartSplash();
    /// Frees the splash, no sooner than a second after it was shown.
    void CloseStartSplash();
    /// A node was opened: the splash steps, and a user break asks whether to end the program.
    void CheckStartBreak();

    /// The split panel keeps the master pane, the detail pane or both shown.
    void KeepPanelsShown(TSplitPanels which);
    /// The master bar names the current master page: a blank and the page's caption.
    void UpdateMasterBarCaption();
    void UpdateDetailBarCaption();
    /// A blank, the current detail node's label and " - " (not under an agile master), then
    /// the caption of the tree's current row.
    QString DetailBarCaption() const;
    void BuildStatusBar();
    void ElidePathPanel();
    void FocusChanged(QWidget *now);
    /// The bus's active control changed: the work style keeps the panel it lies in, and the
    /// panel bars show it.
    void MarkActivePanel();
    /// A node was duplicated: both panels, the tree's page, the copy's row selected.
    void ShowDuplicatedNode(TProtoNode *copy);
    /// Writes the bus where it lives and takes its content as saved. The bus's own save request
    /// has tested that it may be saved, and it marks itself as saving meanwhile, which the test
    /// would then refuse; it is not tested again.
    void SaveBus(bool requested = false);
    void ShowCloseError(const std::exception &error);

    TDatabus *m_mainDataBus = nullptr;
    std::unique_ptr<TBusClient> m_busClient;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_menus[8] = {};
    TBusCoolBar *m_coolBar = nullptr;
    QToolBar *m_toolBar = nullptr;
    TTaskSpreader *m_taskSpreader = nullptr;
    TBottomBar *m_bottomBar = nullptr;
    TJumpCombo *m_jumpCombo = nullptr;
    QMenu *m_windowMenu = nullptr;
    TBusActions *m_busActions = nullptr;
    TSysTray *m_sysTray = nullptr;
    TInstanceChannel *m_channel = nullptr;
    QMetaObject::Connection m_idleConnection;
    bool m_inIdleUpdate = false;
    int m_masterPageIndex = 0;
    int m_detailPageIndex = 0;
    TSplitPan *m_mainSplitPan = nullptr;
    TDataTree *m_dataTree = nullptr;
    TSideBar *m_folderBar = nullptr;
    TFocusPan *m_masterBar = nullptr;
    TFocusPan *m_detailBar = nullptr;
    TMyDataSource *m_masterSource = nullptr;
    TMyDataSource *m_detailSource = nullptr;
    QTabBar *m_masterTabSet = nullptr;
    QTabBar *m_detailTabSet = nullptr;
    QStackedWidget *m_masterFrame = nullptr;
    QStackedWidget *m_detailFrame = nullptr;
    TMonoGrid *m_detailGrid = nullptr;
    TDBRoster *m_detailRoster = nullptr;
    TDBRoster *m_masterRoster = nullptr;
    TDetailizerPanel *m_detailizer = nullptr;
    TDBGridMenu *m_detailGridMenu = nullptr;
    // The record pages, made when first shown.
    TDutyForm *m_masterForm = nullptr;
    TDutyForm *m_detailForm = nullptr;
    TFlatFilter *m_flatFilter = nullptr;
    TBriefcase *m_briefcase = nullptr;
    TDatePanel *m_datePanel = nullptr;
    TOpenHistory *m_openHistory = nullptr;
    TMarkList *m_markList = nullptr;
    TVCIView *m_vciView = nullptr;
    TBookSwitch *m_bookSwitch = nullptr;
    QTabBar *m_bookTabSet = nullptr;
    TZqClipMan *m_clipMan = nullptr;
    TStatusBox *m_status = nullptr;
    QLabel *m_statusPanels[4] = {};
    TKBDMenu *m_kbdMenu = nullptr;
    QLabel *m_stateImg = nullptr;
    QToolButton *m_filterInd = nullptr;
    QMenu *m_statusMenu = nullptr;
    QProgressBar *m_progressBar = nullptr;
    TPopupMenu *m_defMasterPM = nullptr;
    TPopupMenu *m_defDetailPM = nullptr;
    QToolButton *m_btMPage = nullptr;
    QToolButton *m_btDPage = nullptr;
    THeadBar *m_headBar = nullptr;
    int m_stateImageIndex = -1;
    QString m_pathText;
    QMetaObject::Connection m_focusConnection;
    unsigned m_state = 0;
    bool m_activated = false;
    bool m_secondary = false;
    int m_modalResult = 0;
    QEventLoop *m_modalLoop = nullptr;
    bool m_handlesExceptions = false;
    bool m_fullScreen = false;
    QByteArray m_normalGeometry;
    QString m_plainTitle;
    // The set-up of the loaded bus is running, and has run for the current load.
    bool m_settingUp = false;
    bool m_busSetUp = false;
    QPointer<QWidget> m_splash; // the TSplashForm
    qint64 m_splashShownAt = 0;
    // The control of this window that had the focus last.
    QPointer<QWidget> m_lastFocus;
};
