#pragma once

// The main window. Each window owns one data bus, MainDataBus, and shows it through its master
// and detail panels; the window of the program's main form also decides, when it is created,
// what to open from the command line. The window asks before it closes over a changed bus, and
// closes its bus when it is closed and destroyed.

#include "platform/gui/forms.h"

#include <QMetaObject>
#include <QString>

#include <memory>

class QLabel;
class QMenuBar;
class QStackedWidget;
class QTabBar;
class TBusClient;
class TDataTree;
class TDatabus;
class TFocusPan;
class TMyDataSource;
class TSideBar;
class TSplitPan;
class TStatusBox;
class TMenu;
class TMonoGrid;
class TZqClipMan;
class TMenuItem;
class TObject;

class TKestrom : public TForm {
    LV_CLASS(TKestrom)

public:
    /// Builds the window and, for the main instance, opens what the command line names; ends
    /// the program (EAbort) when there is nothing to open.
    explicit TKestrom(TComponent *owner);
    ~TKestrom() override;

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
    /// The window's record clipboard manager.
    TZqClipMan *ClipMan() const { return m_clipMan; }
    TSplitPan *MainSplitPan() const { return m_mainSplitPan; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum TStateFlag : unsigned { sfOpening = 1, sfFullScreen = 2, sfSaveQuiet = 4, sfClosing = 8 };

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void BuildWindow();
    void BuildMenus();
    void LoadCaptions();
    void ChooseWhatToOpen();
    void ShutDown();
    void DispatchBusEvent(TDatabus *bus, int code, TObject *subject);
    void UpdateTitle();
    void UpdateFrameBars();
    void FocusChanged(QWidget *now);
    /// Writes the bus where it lives and takes its content as saved.
    void SaveBus();
    void ShowCloseError(const std::exception &error);
    TMenuItem *AddMenuItem(TMenuItem *parent, const QString &name, int caption);

    TDatabus *m_mainDataBus = nullptr;
    std::unique_ptr<TBusClient> m_busClient;
    TMenu *m_mainMenu = nullptr;
    QMenuBar *m_menuBar = nullptr;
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
    TZqClipMan *m_clipMan = nullptr;
    TStatusBox *m_status = nullptr;
    QLabel *m_statusPanels[4] = {};
    QMetaObject::Connection m_focusConnection;
    unsigned m_state = 0;
    bool m_activated = false;
    bool m_handlesExceptions = false;
    QString m_plainTitle;
};
