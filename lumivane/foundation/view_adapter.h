#pragma once
// The settings of the main window's layout as the view settings dialog edits them: which bars,
// tab sets, panels and pages show. Each group tells its owner when the dialog changes it.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/classes/persistent.h"

#include <functional>

enum TToolBarView { tbvEditor, tbvNavigator, tbvService, tbvBottomBar, tbvStatus };
LV_DECLARE_ENUM(TToolBarView);
LV_DECLARE_SET(TToolBarViews, TToolBarView);
enum TPageBarView { pbvCaption, pbvTabs };
LV_DECLARE_ENUM(TPageBarView);
LV_DECLARE_SET(TPageBarViews, TPageBarView);

class TViewAdapter : public TPersistent {
    LV_CLASS(TViewAdapter)

public:
    TViewAdapter() = default;

    bool HeadBar() const { return m_headBar; }
    void SetHeadBar(bool value);
    bool FolderBar() const { return m_folderBar; }
    void SetFolderBar(bool value);
    bool PanelReverse() const { return m_panelReverse; }
    void SetPanelReverse(bool value);
    TSplitPanels DataBar() const { return m_dataBar; }
    void SetDataBar(TSplitPanels value);
    TToolBarViews ToolBar() const { return m_toolBar; }
    void SetToolBar(TToolBarViews value);
    TPageBarViews PageBar1() const { return m_pageBar1; }
    void SetPageBar1(TPageBarViews value);
    TPageBarViews PageBar2() const { return m_pageBar2; }
    void SetPageBar2(TPageBarViews value);
    TMasterPages MasterPages() const { return m_masterPages; }
    void SetMasterPages(TMasterPages value);
    TDetailPages DetailPages() const { return m_detailPages; }
    void SetDetailPages(TDetailPages value);

    /// Fills the values without telling anybody (the owner reads them from the window).
    void Load(bool headBar, bool folderBar, bool panelReverse, TSplitPanels dataBar,
              TToolBarViews toolBar, TPageBarViews pageBar1, TPageBarViews pageBar2,
              TMasterPages masterPages, TDetailPages detailPages);

    /// One notice per group, after its value changed.
    std::function<void(TViewAdapter *)> OnHeadBarChange;
    std::function<void(TViewAdapter *)> OnFolderBarChange;
    std::function<void(TViewAdapter *)> OnPanelReverseChange;
    std::function<void(TViewAdapter *)> OnDataBarChange;
    std::function<void(TViewAdapter *)> OnToolBarChange;
    std::function<void(TViewAdapter *)> OnPageBarChange;
    std::function<void(TViewAdapter *)> OnMasterPagesChange;
    std::function<void(TViewAdapter *)> OnDetailPagesChange;

private:
    void Notify(const std::function<void(TViewAdapter *)> &handler);

    bool m_headBar = false;
    bool m_folderBar = false;
    bool m_panelReverse = false;
    TSplitPanels m_dataBar = spBoth;
    TToolBarViews m_toolBar;
    TPageBarViews m_pageBar1;
    TPageBarViews m_pageBar2;
    TMasterPages m_masterPages;
    TDetailPages m_detailPages;
};
