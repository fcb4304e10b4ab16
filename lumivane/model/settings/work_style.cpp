/*
 * Publishes the settings of a bus's windows, bars, menus and calendars, and passes some changes on
 * to the running program. TWorkStyle holds the parts and hands them the bus as their owner, down
 * to the task collections inside the task bar and the tool menu, from which CollectTasks gathers
 * the tasks. Its setters for options and read-only tracking store the value first and then tell
 * the bus clients. They only store it when there is no bus or the bus is streaming.
 */
#include "lumivane/model/settings/work_style.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/color_prop.h"

#include <utility>

LV_DEFINE_ENUM(TBusStyleOption, bsoHideDesktop, bsoInfoKiosk, bsoSysShutdown, bsoTrayIcon,
               bsoSelfActing, bsoSilent);
LV_DEFINE_SET(TBusStyleOptions, TBusStyleOption);

// Empty until something is assigned to it, so it is tested before each call. SetOptions passes
// true when the desktop is no longer to be hidden.
std::function<void(bool show)> ShowShellHook;

LV_PUBLISHED(TBusyStyle, TAssignable)
{
    c.Prop("ROP", &Self::ROP, &Self::SetROP).Default(0);
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(0);
    ColorProp(c, "Color1", &Self::Color1, &Self::SetColor1, clWhite);
    ColorProp(c, "Color2", &Self::Color2, &Self::SetColor2, clSilver);
}

// ---- Menus and bars -----------------------------------------------------------------------------

LV_PUBLISHED(TToolMenuSetup, TAssignable)
{
    c.Prop("Items", &Self::Items, &Self::SetItems).Stored(&Self::IsItemsStored);
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
}

// The owner is passed on to the task collection. For the main menu it arrives from TWorkStyle by
// way of TMainMenuSetup.
TToolMenuSetup::TToolMenuSetup(TProtected *owner)
    : m_items(std::make_unique<TTaskCollection>(owner))
{}

TToolMenuSetup::~TToolMenuSetup() = default;

LV_PUBLISHED(TMainMenuSetup, TAssignable)
{
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
    c.Prop("Items", &Self::Items, &Self::SetItems).Default(TMainMenuItems::FromBits(255));
    c.Prop("ToolMenu", &Self::ToolMenu, &Self::SetToolMenu);
}

TMainMenuSetup::TMainMenuSetup(TProtected *owner)
    : m_toolMenu(std::make_unique<TToolMenuSetup>(owner))
{}

TMainMenuSetup::~TMainMenuSetup() = default;

LV_PUBLISHED(TToolBarItem, TAssignable)
{
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
}

LV_PUBLISHED(TToolBarItems, TAssignable)
{
    c.Prop("Delete", &Self::Delete, &Self::SetDelete);
}

LV_PUBLISHED(TToolBarSetup, TBarSetup)
{
    c.Prop("Items", &Self::Items, &Self::SetItems);
}

LV_PUBLISHED(TTaskSetup, TBarSetup)
{
    // These replace the defaults inherited from TBarSetup for this bar and match what the
    // constructor sets. Change both places together, or a new object no longer starts at its
    // published defaults.
    c.Redeclare("Index").Default(3);
    c.Redeclare("Visible").Default(false);
    c.Prop("Items", &Self::Items, &Self::SetItems).Stored(&Self::IsItemsStored);
}

TTaskSetup::TTaskSetup(TProtected *owner) : m_items(std::make_unique<TTaskCollection>(owner))
{
    SetIndex(3);
    SetVisible(false);
    SetBreak(true);
}

TTaskSetup::~TTaskSetup() = default;

// ---- Calendars ----------------------------------------------------------------------------------

LV_PUBLISHED(TCalendarItem, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("Calendar", &Self::Calendar, &Self::SetCalendar);
}

TCalendarItem::TCalendarItem(TCollection *collection) : TCollectionItem(collection) {}
TCalendarItem::~TCalendarItem() = default;

// The style is copied into the item's own style object, so the two items share nothing afterwards
// and a pointer from StyleForName to this item's style stays valid. A source of another class is
// left to the base class.
void TCalendarItem::Assign(TPersistent *source)
{
    if (auto *item = dynamic_cast<TCalendarItem *>(source)) {
        m_name = item->m_name;
        m_calendar->Assign(item->m_calendar.get());
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TCalendarList, TOwnedCollection) {}

TCalendarList::TCalendarList(TPersistent *owner)
    : TOwnedCollection(owner, TCalendarItem::StaticClassInfo())
{}

// Finds the style by name in any case or adds an item for it, so the call can change the list:
// asking for "Holidays" and then "HOLIDAYS" adds at most one item. An empty name skips the search,
// and each such call adds another unnamed item. The style belongs to its item, so the pointer must
// not be used after the item is removed.
TCalendarStyle *TCalendarList::StyleForName(const QString &name)
{
    for (int i = 0; i < Count() && !name.isEmpty(); ++i)
        if (Item(i)->Name().compare(name, Qt::CaseInsensitive) == 0) return Item(i)->Calendar();
    auto *item = static_cast<TCalendarItem *>(Add());
    item->SetName(name);
    return item->Calendar();
}

// ---- TWorkStyle ---------------------------------------------------------------------------------

LV_PUBLISHED(TWorkStyle, TAssignable)
{
    c.Prop("Options", &Self::Options, &Self::SetOptions).Default(TBusStyleOptions());
    // The two defaults keep the rule of the setters that at most one of these properties is true.
    c.Prop("SaveQuery", &Self::SaveQuery, &Self::SetSaveQuery).Default(false);
    c.Prop("SaveOnExit", &Self::SaveOnExit, &Self::SetSaveOnExit).Default(true);
    c.Prop("TrackReadOnly", &Self::TrackReadOnly, &Self::SetTrackReadOnly).Default(false);
    c.Prop("Splash", &Self::Splash, &Self::SetSplash);
    c.Prop("Window", &Self::Window, &Self::SetWindow);
    c.Prop("HeadBar", &Self::HeadBar, &Self::SetHeadBar);
    c.Prop("BusyStyle", &Self::BusyStyle, &Self::SetBusyStyle);
    c.Prop("TunerInfo", &Self::TunerInfo, &Self::SetTunerInfo);
    c.Prop("FolderBar", &Self::FolderBar, &Self::SetFolderBar);
    c.Prop("BottomBar", &Self::BottomBar, &Self::SetBottomBar);
    c.Prop("MonitorInfo", &Self::MonitorInfo, &Self::SetMonitorInfo);
    c.Prop("FolderGuide", &Self::FolderGuide, &Self::SetFolderGuide);
    c.Prop("MasterBar", &Self::MasterBar, &Self::SetMasterBar);
    c.Prop("DetailBar", &Self::DetailBar, &Self::SetDetailBar);
    c.Prop("DefaultBar", &Self::DefaultBar, &Self::SetDefaultBar);
    c.Prop("TaskBar", &Self::TaskBar, &Self::SetTaskBar);
    c.Prop("ToolBar", &Self::ToolBar, &Self::SetToolBar);
    c.Prop("MainMenu", &Self::MainMenu, &Self::SetMainMenu);
    c.Prop("DataTree", &Self::DataTree, &Self::SetDataTree);
    c.Prop("Briefcase", &Self::Briefcase, &Self::SetBriefcase);
    c.Prop("BusTree", &Self::BusTree, &Self::SetBusTree);
    c.Prop("MarkList", &Self::MarkList, &Self::SetMarkList);
    c.Prop("MainPanel", &Self::MainPanel, &Self::SetMainPanel);
    c.Prop("PropDlg", &Self::PropDlg, &Self::SetPropDlg);
    c.Prop("InfoList", &Self::InfoList, &Self::SetInfoList).Stored(&Self::IsInfoListStored);
    c.Prop("CalendarList", &Self::CalendarList, &Self::SetCalendarList)
        .Stored(&Self::IsCalendarListStored);
    c.Prop("Status", &Self::Status, &Self::SetStatus);
    c.Prop("Tabset", &Self::Tabset, &Self::SetTabset);
    c.Prop("Tabset2", &Self::Tabset2, &Self::SetTabset2);
    c.Prop("DetBookTab", &Self::DetBookTab, &Self::SetDetBookTab);
    c.Prop("Keyboard", &Self::Keyboard, &Self::SetKeyboard);
}

// The parts built here get the bus as their owner, except the calendar list, which is owned by
// this object.
TWorkStyle::TWorkStyle(TDatabus *bus)
    : m_bus(bus), m_Window(std::make_unique<TWindowInfo>(bus)),
      m_HeadBar(std::make_unique<THeadBarInfo>(bus)),
      m_TunerInfo(std::make_unique<TDialogInfo>(bus)),
      m_MonitorInfo(std::make_unique<TDialogInfo>(bus)),
      m_TaskBar(std::make_unique<TTaskSetup>(bus)),
      m_MainMenu(std::make_unique<TMainMenuSetup>(bus)),
      m_DataTree(std::make_unique<TDataTreeSetup>(bus)),
      m_Briefcase(std::make_unique<TBriefcaseSetup>(bus)),
      m_BusTree(std::make_unique<TControlInfo>(bus)),
      m_MarkList(std::make_unique<TControlInfo>(bus)),
      m_PropDlg(std::make_unique<TDesignerStyle>(bus)),
      m_InfoList(std::make_unique<TInfoList>(bus)),
      m_CalendarList(std::make_unique<TCalendarList>(this))
{
    // The main window of a bus that is no bus file is placed by each user's own settings.
    m_Window->SetPersonalFrame(true);
}

TWorkStyle::~TWorkStyle() = default;

// Also false without a bus, so a caller that goes on to use m_bus must test the pointer itself.
bool TWorkStyle::IsBusStreaming() const
{
    return m_bus && m_bus->IsStreaming();
}

void TWorkStyle::SetOptions(TBusStyleOptions value)
{
    if (m_options == value) return;
    // The new value is in place before anyone is told, so a client that reads Options during the
    // notification sees it. The old value is kept to find out which options changed.
    const TBusStyleOptions old = std::exchange(m_options, value);
    if (!m_bus || IsBusStreaming()) return;
    // Only a change of this option calls the hook. Going from a set with bsoHideDesktop to an
    // empty one passes true, the reverse passes false, and a change of bsoSilent alone reaches
    // neither the hook nor the clients.
    if (old.Contains(bsoHideDesktop) != value.Contains(bsoHideDesktop) && ShowShellHook)
        ShowShellHook(!value.Contains(bsoHideDesktop));
    if (old.Contains(bsoTrayIcon) != value.Contains(bsoTrayIcon))
        m_bus->NotifyClients(bcTrayIconChanged);
}

// Switching this on switches SaveOnExit off, and SetSaveOnExit does the reverse, so the two are
// not both true after either call. Switching one off leaves the other alone, so both can be false.
void TWorkStyle::SetSaveQuery(bool value)
{
    m_saveQuery = value;
    if (value) m_saveOnExit = false;
}

void TWorkStyle::SetSaveOnExit(bool value)
{
    m_saveOnExit = value;
    if (value) m_saveQuery = false;
}

void TWorkStyle::SetTrackReadOnly(bool value)
{
    if (m_trackReadOnly == value) return;
    m_trackReadOnly = value;
    // Clients are told only of a real change, after it is stored, and not while the bus is being
    // read, written or assigned.
    if (m_bus && !IsBusStreaming()) m_bus->NotifyClients(bcReadOnlyChanged);
}

// Task bar tasks are asked for first, then those of the main menu's tool menu. The list is not
// cleared here, so a caller that wants these tasks alone passes an empty one. A new part that
// holds tasks has to be added here to be found.
void TWorkStyle::CollectTasks(QList<TProTask *> &list)
{
    m_TaskBar->Items()->CollectTasks(list);
    m_MainMenu->ToolMenu()->Items()->CollectTasks(list);
}

// Includes the dialog info classes, so one call covers them as well. A new settings class of this
// unit has to be added to the list below.
void RegisterWorkStyleClasses()
{
    RegisterDialogInfoClasses();
    RegisterClasses({TBusyStyle::StaticClassInfo(), TToolMenuSetup::StaticClassInfo(),
                     TMainMenuSetup::StaticClassInfo(), TToolBarItem::StaticClassInfo(),
                     TToolBarItems::StaticClassInfo(), TToolBarSetup::StaticClassInfo(),
                     TTaskSetup::StaticClassInfo(), TCalendarItem::StaticClassInfo(),
                     TCalendarList::StaticClassInfo(), TWorkStyle::StaticClassInfo()});
}
