/*
 * Holds a bus's settings as a tree of small objects under one style object, which owns each part
 * through a unique_ptr and points back to its bus without owning it. A part's getter hands out the
 * live object, while its setter passes the given object to Assign on the existing part, so a
 * setter never swaps the part itself. Some parts are created by member initializers and the others
 * have to come from the constructor. The option and read-only setters also act on the world
 * outside the object, and for that reason they depend on whether the bus is streaming.
 */
#pragma once
// The look and work settings of a bus (its Style): the main window's placement, menus, bars and
// panels, the designer's layout and the named dialog and calendar settings.

#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/collection.h"
#include "platform/graphics/bitmaps.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// Both types appear here only behind pointers, so incomplete types are enough; code that calls
// into a bus or a task needs their own headers.
class TDatabus;
class TProTask;

// The values run from 0 to 5 by position. A name inserted in the middle renumbers those after it,
// which matters wherever the numbers or set bits are kept.
enum TBusStyleOption {
    bsoHideDesktop,
    bsoInfoKiosk,
    bsoSysShutdown,
    bsoTrayIcon,
    bsoSelfActing,
    bsoSilent
};
LV_DECLARE_ENUM(TBusStyleOption);
LV_DECLARE_SET(TBusStyleOptions, TBusStyleOption);

/// Hides (false) or shows again (true) the desktop shell; the desktop services fill the slot.
extern std::function<void(bool show)> ShowShellHook;

class TBusyStyle : public TAssignable {
    LV_CLASS(TBusyStyle)
    LV_SETTING(qint32, ROP, 0)
    LV_SETTING(qint32, Style, 0)
    LV_SETTING(TColor, Color1, clWhite)
    LV_SETTING(TColor, Color2, clSilver)
public:
    TBusyStyle() = default;
};

/// The tool menu: its caption and linked tasks.
class TToolMenuSetup : public TAssignable {
    LV_CLASS(TToolMenuSetup)
    LV_SETTING(QString, Caption, QString())

public:
    explicit TToolMenuSetup(TProtected *owner = nullptr);
    ~TToolMenuSetup() override;
    TTaskCollection *Items() const { return m_items.get(); }
    // Assigns into the owned collection instead of taking over the argument, so pointers obtained
    // earlier from Items() stay valid.
    void SetItems(TTaskCollection *value) { m_items->Assign(value); }

private:
    // An empty collection gives false and a single task is enough for true, so that an empty list
    // need not be stored with the settings.
    bool IsItemsStored() const { return m_items->Count() > 0; }
    // Has no initializer, so the constructor must create it: SetItems and IsItemsStored
    // dereference it without a null test.
    std::unique_ptr<TTaskCollection> m_items;
};

// The default for Items is built from 255, a pattern with the lowest eight bits set. An item whose
// bit lies above those eight would start switched off unless that number grows too.
class TMainMenuSetup : public TAssignable {
    LV_CLASS(TMainMenuSetup)
    LV_SETTING(bool, Visible, true)
    LV_SETTING(TMainMenuItems, Items, TMainMenuItems::FromBits(255))

public:
    explicit TMainMenuSetup(TProtected *owner = nullptr);
    ~TMainMenuSetup() override;
    TToolMenuSetup *ToolMenu() const { return m_toolMenu.get(); }
    void SetToolMenu(TToolMenuSetup *value) { m_toolMenu->Assign(value); }

private:
    std::unique_ptr<TToolMenuSetup> m_toolMenu;
};

class TToolBarItem : public TAssignable {
    LV_CLASS(TToolBarItem)
    LV_SETTING(bool, Visible, true)
public:
    TToolBarItem() = default;
};

class TToolBarItems : public TAssignable {
    LV_CLASS(TToolBarItems)
    LV_SETTING_OBJECT(TToolBarItem, Delete, false)
public:
    TToolBarItems() = default;
};

// The settings nest three levels deep: the bar holds Items, Items holds Delete, and Delete holds
// its own Visible flag, which starts as true.
class TToolBarSetup : public TBarSetup {
    LV_CLASS(TToolBarSetup)
    LV_SETTING_OBJECT(TToolBarItems, Items, false)
public:
    TToolBarSetup() = default;
};

/// The task bar: linked tasks, hidden unless switched on.
class TTaskSetup : public TBarSetup {
    LV_CLASS(TTaskSetup)

public:
    explicit TTaskSetup(TProtected *owner = nullptr);
    ~TTaskSetup() override;
    TTaskCollection *Items() const { return m_items.get(); }
    void SetItems(TTaskCollection *value) { m_items->Assign(value); }

private:
    bool IsItemsStored() const { return m_items->Count() > 0; }
    std::unique_ptr<TTaskCollection> m_items;
};

/// One named calendar look of a bus.
class TCalendarItem : public TCollectionItem {
    LV_CLASS(TCalendarItem)

public:
    explicit TCalendarItem(TCollection *collection);
    ~TCalendarItem() override;
    QString Name() const { return m_name; }
    // Stores the text as given. StyleForName looks items up by this name, so a rename changes
    // which request finds this look.
    void SetName(const QString &value) { m_name = value; }
    TCalendarStyle *Calendar() const { return m_calendar.get(); }
    void SetCalendar(TCalendarStyle *value) { m_calendar->Assign(value); }
    QString DisplayName() const override { return m_name; }
    // Overridden because the base item knows nothing of the name and the owned style; a field
    // added to this class has to be considered here too.
    void Assign(TPersistent *source) override;

private:
    QString m_name;
    // Created together with the item, so Calendar() is usable from the start and SetCalendar has
    // an object to assign into.
    std::unique_ptr<TCalendarStyle> m_calendar = std::make_unique<TCalendarStyle>();
};

class TCalendarList : public TOwnedCollection {
    LV_CLASS(TCalendarList)

public:
    explicit TCalendarList(TPersistent *owner = nullptr);
    // The cast is unchecked, so the list must hold nothing but TCalendarItem objects; the index
    // goes to Items as it is.
    TCalendarItem *Item(int index) const { return static_cast<TCalendarItem *>(Items(index)); }
    /// The style of that name (any case), added first when missing; an empty name never
    /// matches.
    TCalendarStyle *StyleForName(const QString &name);
};

/// The Style of a bus.
class TWorkStyle : public TAssignable {
    LV_CLASS(TWorkStyle)

public:
    explicit TWorkStyle(TDatabus *bus = nullptr);
    ~TWorkStyle() override;

    TDatabus *Bus() const { return m_bus; }
    TBusStyleOptions Options() const { return m_options; }
    /// Outside streaming: a change of bsoHideDesktop hides or shows the desktop shell, a change
    /// of bsoTrayIcon makes the bus send code 8.
    void SetOptions(TBusStyleOptions value);
    bool SaveQuery() const { return m_saveQuery; }
    /// True clears SaveOnExit.
    void SetSaveQuery(bool value);
    bool SaveOnExit() const { return m_saveOnExit; }
    /// True clears SaveQuery.
    void SetSaveOnExit(bool value);
    bool TrackReadOnly() const { return m_trackReadOnly; }
    /// A change outside streaming makes the bus report its read-only state (code 41).
    void SetTrackReadOnly(bool value);
    TPicture *Splash() const { return m_splash.get(); }
    void SetSplash(TPicture *value) { m_splash->Assign(value); }

// Makes a getter and a setter by pasting the name onto m_, so LV_STYLE_PART(TWindowInfo, Window)
// yields Window() and SetWindow() over m_Window. The member must match that spelling exactly,
// capital included, and must exist as an object before either the setter is called or the getter's
// result is used. A new part needs both a line below and a member in the private section.
#define LV_STYLE_PART(Class, Name)                                                                 \
    Class *Name() const                                                                            \
    {                                                                                              \
        return m_##Name.get();                                                                     \
    }                                                                                              \
    void Set##Name(Class *value)                                                                   \
    {                                                                                              \
        m_##Name->Assign(value);                                                                   \
    }
    LV_STYLE_PART(TWindowInfo, Window)
    LV_STYLE_PART(THeadBarInfo, HeadBar)
    LV_STYLE_PART(TBusyStyle, BusyStyle)
    LV_STYLE_PART(TDialogInfo, TunerInfo)
    LV_STYLE_PART(TFolderBarSetup, FolderBar)
    LV_STYLE_PART(TBottomBarSetup, BottomBar)
    LV_STYLE_PART(TDialogInfo, MonitorInfo)
    LV_STYLE_PART(TJumpBarStyle, FolderGuide)
    LV_STYLE_PART(TFrameBarSetup, MasterBar)
    LV_STYLE_PART(TFrameBarSetup, DetailBar)
    LV_STYLE_PART(TFrameBarSetup, DefaultBar)
    LV_STYLE_PART(TTaskSetup, TaskBar)
    LV_STYLE_PART(TToolBarSetup, ToolBar)
    LV_STYLE_PART(TMainMenuSetup, MainMenu)
    LV_STYLE_PART(TDataTreeSetup, DataTree)
    LV_STYLE_PART(TBriefcaseSetup, Briefcase)
    LV_STYLE_PART(TControlInfo, BusTree)
    LV_STYLE_PART(TControlInfo, MarkList)
    LV_STYLE_PART(TMainPanelSetup, MainPanel)
    LV_STYLE_PART(TDesignerStyle, PropDlg)
    LV_STYLE_PART(TInfoList, InfoList)
    LV_STYLE_PART(TCalendarList, CalendarList)
    LV_STYLE_PART(TStatusSetup, Status)
    LV_STYLE_PART(TTabsetSetup, Tabset)
    LV_STYLE_PART(TTabsetSetup, Tabset2)
    LV_STYLE_PART(TBookTabSetup, DetBookTab)
    LV_STYLE_PART(TKeyboardLayout, Keyboard)
#undef LV_STYLE_PART

    /// The tasks linked in the task bar and the tool menu, with their chained tasks.
    void CollectTasks(QList<TProTask *> &list);

private:
    // Lets the setters tell loading from a change made at run time; without it, reading a stored
    // style would touch the desktop shell and notify the bus halfway through.
    bool IsBusStreaming() const;
    bool IsInfoListStored() const
    {
        return m_InfoList->Count() > 0;
    }
    bool IsCalendarListStored() const
    {
        return m_CalendarList->Count() > 0;
    }

    // Not owned and without an initializer, so the constructor must set it. The constructor's
    // default argument is null, so a style may exist without a bus.
    TDatabus *m_bus;
    TBusStyleOptions m_options;
    // The two defaults respect the rule of the setters, under which a true in one flag clears the
    // other: saving on exit starts on and asking starts off.
    bool m_saveQuery = false;
    bool m_saveOnExit = true;
    bool m_trackReadOnly = false;
    std::unique_ptr<TPicture> m_splash = std::make_unique<TPicture>();
    // Parts without an initializer, like this one, must be built by the constructor, since neither
    // the accessors nor the stored tests create them on demand. Members are destroyed in reverse
    // order of declaration, which counts if one part ever refers to another.
    std::unique_ptr<TWindowInfo> m_Window;
    std::unique_ptr<THeadBarInfo> m_HeadBar;
    std::unique_ptr<TBusyStyle> m_BusyStyle = std::make_unique<TBusyStyle>();
    std::unique_ptr<TDialogInfo> m_TunerInfo;
    std::unique_ptr<TFolderBarSetup> m_FolderBar = std::make_unique<TFolderBarSetup>();
    std::unique_ptr<TBottomBarSetup> m_BottomBar = std::make_unique<TBottomBarSetup>();
    std::unique_ptr<TDialogInfo> m_MonitorInfo;
    std::unique_ptr<TJumpBarStyle> m_FolderGuide = std::make_unique<TJumpBarStyle>();
    std::unique_ptr<TFrameBarSetup> m_MasterBar = std::make_unique<TFrameBarSetup>();
    std::unique_ptr<TFrameBarSetup> m_DetailBar = std::make_unique<TFrameBarSetup>();
    std::unique_ptr<TFrameBarSetup> m_DefaultBar = std::make_unique<TFrameBarSetup>();
    // One of the two sources for CollectTasks; the other lies deeper, in the tool menu that
    // m_MainMenu owns.
    std::unique_ptr<TTaskSetup> m_TaskBar;
    std::unique_ptr<TToolBarSetup> m_ToolBar = std::make_unique<TToolBarSetup>();
    std::unique_ptr<TMainMenuSetup> m_MainMenu;
    std::unique_ptr<TDataTreeSetup> m_DataTree;
    std::unique_ptr<TBriefcaseSetup> m_Briefcase;
    std::unique_ptr<TControlInfo> m_BusTree;
    std::unique_ptr<TControlInfo> m_MarkList;
    std::unique_ptr<TMainPanelSetup> m_MainPanel = std::make_unique<TMainPanelSetup>();
    std::unique_ptr<TDesignerStyle> m_PropDlg;
    std::unique_ptr<TInfoList> m_InfoList;
    std::unique_ptr<TCalendarList> m_CalendarList;
    std::unique_ptr<TStatusSetup> m_Status = std::make_unique<TStatusSetup>();
    std::unique_ptr<TTabsetSetup> m_Tabset = std::make_unique<TTabsetSetup>();
    std::unique_ptr<TTabsetSetup> m_Tabset2 = std::make_unique<TTabsetSetup>();
    std::unique_ptr<TBookTabSetup> m_DetBookTab = std::make_unique<TBookTabSetup>();
    std::unique_ptr<TKeyboardLayout> m_Keyboard = std::make_unique<TKeyboardLayout>();
};

/// Registers the work style classes for streaming.
void RegisterWorkStyleClasses();
