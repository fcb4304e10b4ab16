#pragma once
// TGridTitleMenu: the pop-up menu of the record grid's column titles. It acts on the column it
// was opened for: sorting by its field, the field's colour scheme, hiding it or showing every
// field, its caption (renamed, copied), removing it from the node, and its properties.

#include "platform/gui/menus.h"

class TDataNode;
class TField;
class TFieldExt;
class TMonoGrid;

class TGridTitleMenu : public TPopupMenu {
    LV_CLASS(TGridTitleMenu)

public:
    explicit TGridTitleMenu(TMonoGrid *grid);

    TMonoGrid *Grid() const { return m_grid; }
    /// The column the items act on (-1 for none).
    int Column() const { return m_column; }
    /// Takes the column, sets the items' states and shows the menu at the screen position.
    void PopupFor(int column, int x, int y);
    /// Sets the items' states for the column (what PopupFor does before it shows the menu).
    void Prepare(int column);

    TMenuItem *SortItem() const { return m_sort; }
    TMenuItem *ColorSchemeItem() const { return m_colorScheme; }
    TMenuItem *HideItem() const { return m_hide; }
    TMenuItem *ShowAllItem() const { return m_showAll; }
    TMenuItem *EditCaptionItem() const { return m_editCaption; }
    TMenuItem *CopyItem() const { return m_copy; }
    TMenuItem *DeleteItem() const { return m_delete; }
    TMenuItem *PropertiesItem() const { return m_properties; }

private:
    TMenuItem *AddItem(const QString &name, int caption, void (TGridTitleMenu::*click)());
    void AddSeparator();
    TField *Field() const;
    TFieldExt *Ext() const;
    /// The grid's node is ready and lists no other nodes; null otherwise.
    TDataNode *UsableNode() const;

    void SortClick();
    void ColorSchemeClick();
    void HideClick();
    void ShowAllClick();
    void EditCaptionClick();
    void CopyClick();
    void DeleteClick();
    void PropertiesClick();

    TMonoGrid *m_grid;
    int m_column = -1;
    TMenuItem *m_sort = nullptr;
    TMenuItem *m_colorScheme = nullptr;
    TMenuItem *m_hide = nullptr;
    TMenuItem *m_showAll = nullptr;
    TMenuItem *m_editCaption = nullptr;
    TMenuItem *m_copy = nullptr;
    TMenuItem *m_delete = nullptr;
    TMenuItem *m_properties = nullptr;
};
