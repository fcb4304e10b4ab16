/*
 * Holds the layout settings and reports changes to them through callbacks. A setter stores a
 * differing value and then calls its group's handler with the adapter itself, while Load fills
 * every field silently. The published properties are bound to the same getters and setters.
 */
#include "lumivane/foundation/view_adapter.h"

LV_DEFINE_ENUM(TToolBarView, tbvEditor, tbvNavigator, tbvService, tbvBottomBar, tbvStatus)
LV_DEFINE_SET(TToolBarViews, TToolBarView)
LV_DEFINE_ENUM(TPageBarView, pbvCaption, pbvTabs)
LV_DEFINE_SET(TPageBarViews, TPageBarView)

LV_PUBLISHED(TViewAdapter, TPersistent)
{
    c.Prop("HeadBar", &Self::HeadBar, &Self::SetHeadBar);
    c.Prop("FolderBar", &Self::FolderBar, &Self::SetFolderBar);
    c.Prop("ToolBar", &Self::ToolBar, &Self::SetToolBar);
    c.Prop("DataBar", &Self::DataBar, &Self::SetDataBar);
    c.Prop("PageBar1", &Self::PageBar1, &Self::SetPageBar1);
    c.Prop("PageBar2", &Self::PageBar2, &Self::SetPageBar2);
    c.Prop("MasterPages", &Self::MasterPages, &Self::SetMasterPages);
    c.Prop("DetailPages", &Self::DetailPages, &Self::SetDetailPages);
    c.Prop("PanelReverse", &Self::PanelReverse, &Self::SetPanelReverse);
}

void TViewAdapter::Notify(const std::function<void(TViewAdapter *)> &handler)
{
    // An unassigned handler is skipped, because calling an empty std::function throws.
    if (handler) handler(this);
}

// An equal value returns early, so a handler that sets the same value again does not start a loop.
// The field is stored before the notice, so the handler reads the new value from the adapter.
#define LV_ADAPTER_SETTER(Name, Type, Member, Handler)                                             \
    void TViewAdapter::Set##Name(Type value)                                                       \
    {                                                                                              \
        if (Member == value) return;                                                               \
        Member = value;                                                                            \
        Notify(Handler);                                                                           \
    }

LV_ADAPTER_SETTER(HeadBar, bool, m_headBar, OnHeadBarChange)
LV_ADAPTER_SETTER(FolderBar, bool, m_folderBar, OnFolderBarChange)
LV_ADAPTER_SETTER(PanelReverse, bool, m_panelReverse, OnPanelReverseChange)
LV_ADAPTER_SETTER(DataBar, TSplitPanels, m_dataBar, OnDataBarChange)
LV_ADAPTER_SETTER(ToolBar, TToolBarViews, m_toolBar, OnToolBarChange)
LV_ADAPTER_SETTER(PageBar1, TPageBarViews, m_pageBar1, OnPageBarChange)
LV_ADAPTER_SETTER(PageBar2, TPageBarViews, m_pageBar2, OnPageBarChange)
LV_ADAPTER_SETTER(MasterPages, TMasterPages, m_masterPages, OnMasterPagesChange)
LV_ADAPTER_SETTER(DetailPages, TDetailPages, m_detailPages, OnDetailPagesChange)
#undef LV_ADAPTER_SETTER

void TViewAdapter::Load(bool headBar, bool folderBar, bool panelReverse, TSplitPanels dataBar,
                        TToolBarViews toolBar, TPageBarViews pageBar1, TPageBarViews pageBar2,
                        TMasterPages masterPages, TDetailPages detailPages)
{
    // The fields are written directly because the setters would call handlers while the adapter is
    // only partly filled.
    m_headBar = headBar;
    m_folderBar = folderBar;
    m_panelReverse = panelReverse;
    m_dataBar = dataBar;
    m_toolBar = toolBar;
    m_pageBar1 = pageBar1;
    m_pageBar2 = pageBar2;
    m_masterPages = masterPages;
    m_detailPages = detailPages;
}
