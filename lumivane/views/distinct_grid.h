#pragma once
// The distinct-value splitter: a user picks one field of the selected data node and sees the
// field's distinct values in a grid of their own (TSharpGrid); choosing a value filters the node
// to the records with that value (its quick filter). TDbSplitter builds the distinct data set
// (a "select distinct" query at the engine for database tables, a TDistinctTable for client
// tables) and applies the filter; it follows the node's data source through TLinkController.
// TDetailizerPanel puts the field combo box, the grid and the status label together as a page
// of the main window.

#include "lumivane/views/grid_base.h"
#include "platform/classes/component.h"
#include "platform/db/data_source.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TDataNode;
class TDataSet;
class TDbSplitter;
class TDistinctTable;
class TField;
class TFieldComboBox;
class TMenuItem;
class TMyLabel;
class TMyQuery;
class TPopupMenu;

/// The splitter's link to the node's data source: its activity changes bind the splitter.
class TLinkController : public TDataLink {
public:
    explicit TLinkController(TDbSplitter *splitter) : m_splitter(splitter) {}

protected:
    void ActiveChanged() override;

private:
    TDbSplitter *m_splitter;
};

/// The grid of the distinct values.
class TSharpGrid : public TSDbGrid {
    LV_CLASS(TSharpGrid)

public:
    explicit TSharpGrid(TComponent *owner, QWidget *parent = nullptr);

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus) { m_dataBus = bus; }
    TMyLabel *Status() const { return m_status; }
    void SetStatus(TMyLabel *label) { m_status = label; }
    TFieldComboBox *FieldMenu() const { return m_fieldMenu; }
    void SetFieldMenu(TFieldComboBox *combo) { m_fieldMenu = combo; }

    bool IsAtFirst() const;
    bool IsAtLast() const;
    void First();
    void Prior();
    void Next();
    void Last();
    /// The selected cell shows a text.
    bool HasCellText() const;
    /// Copies the selected cell's text.
    void CopyCellText();
    /// While focused: the grid becomes the bus's active control and the bus selects its
    /// current detail node.
    void NotifyBus();
    void NotifyCurrentField();
    /// Font and colours from the node's Style.SharpGrid.
    void ApplySetup(TDataNode *node);
    /// Clears the menu, the data source and the handlers the splitter set.
    void Detach();
    /// The value column takes the grid's width (at least 30 pixels).
    void FitColumn();

    std::function<void()> OnDblClick;
    /// A key before the grid's own handling; true when it is taken.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    TPopupMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(TPopupMenu *menu) { m_popupMenu = menu; }
    bool IsResizing() const { return m_resizing; }
    /// The splitter the grid shows the values of (set by the splitter).
    TDbSplitter *Splitter() const { return m_splitter; }

protected:
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;
    void LayoutChanged() override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TDbSplitter;
    TDbSplitter *m_splitter = nullptr;
    TDatabus *m_dataBus = nullptr;
    TMyLabel *m_status = nullptr;
    TFieldComboBox *m_fieldMenu = nullptr;
    TPopupMenu *m_popupMenu = nullptr;
    bool m_resizing = false;
};

class TDbSplitter : public TComponent {
    LV_CLASS(TDbSplitter)

public:
    explicit TDbSplitter(TComponent *owner);
    ~TDbSplitter() override;

    TMyLabel *Status() const { return m_status; }
    void SetStatus(TMyLabel *label) { m_status = label; }
    TSharpGrid *MasterGrid() const { return m_masterGrid; }
    void SetMasterGrid(TSharpGrid *grid);
    TFieldComboBox *FieldMenu() const { return m_fieldMenu; }
    void SetFieldMenu(TFieldComboBox *combo);

    /// Links the node's data source (null unlinks), also for the field combo box.
    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_controller.DataSource(); }
    TDataNode *Node() const { return m_node; }
    TField *SplitField() const { return m_splitField; }
    /// Another field closes the distinct values and, for a field, shows its distinct values.
    void SetSplitField(TField *field);
    /// The data set of the distinct values now shown, or null.
    TDataSet *DistinctDataSet() const { return m_distinct; }
    TDataSource *DistinctSource() const { return m_distinctSource.get(); }

    /// The node is assigned, ready and not an agile node.
    bool IsNodeUsable() const;
    /// The node is usable and quick-filtered.
    bool IsFiltering() const;
    /// On: the node's quick filter := the split field equals the current distinct value (an
    /// empty value: IS NULL, for strings also ''); off: no quick filter.
    void ApplyFilter(bool on);
    /// The filter condition of the current distinct value.
    QString FilterCondition() const;
    /// Reads the distinct values again (the data bus refresh action).
    void Refresh();
    /// The status text: " Uniqueness: n / d = n/d", empty when d is 0.
    QString StatusText() const;
    void UpdateStatus();
    /// Puts a submenu with copies of the source menu's items at the index of the splitter's own
    /// menu (an earlier merge is removed first).
    void MergeMenuInto(TPopupMenu *source, int index, const QString &caption);
    TPopupMenu *PopupMenu() const { return m_menu; }
    TMenuItem *ViewItem() const { return m_viewItem; }
    TMenuItem *FilterItem() const { return m_filterItem; }
    /// Sets the states of the menu items (as the menu does when it opens).
    void UpdateMenu();

    void Notification(TComponent *component, TOperation operation) override;

private:
    friend class TLinkController;
    void ControllerActiveChanged();
    void OpenDistinctView();
    void CloseDistinctView();
    void DistinctDataChanged();
    void FieldMenuChanged();

    TMyLabel *m_status = nullptr;
    TSharpGrid *m_masterGrid = nullptr;
    TFieldComboBox *m_fieldMenu = nullptr;
    TField *m_splitField = nullptr;
    std::unique_ptr<TMyQuery> m_query;
    TDataNode *m_node = nullptr;
    std::unique_ptr<TDataSource> m_distinctSource;
    TLinkController m_controller{this};
    TDataSet *m_distinct = nullptr;
    std::unique_ptr<TDistinctTable> m_distinctTable;
    TPopupMenu *m_menu = nullptr;
    TMenuItem *m_viewItem = nullptr;
    TMenuItem *m_filterItem = nullptr;
    std::vector<TMenuItem *> m_merged;
};

/// The splitter's page: the field combo box in a bar over the grid, the status under it.
class TDetailizerPanel : public QWidget {
public:
    explicit TDetailizerPanel(TComponent *owner, QWidget *parent = nullptr);
    ~TDetailizerPanel() override;
    TDbSplitter *Splitter() const { return m_splitter.get(); }
    TSharpGrid *Grid() const { return m_grid; }
    TFieldComboBox *FieldMenu() const { return m_fieldMenu; }
    TMyLabel *Status() const { return m_status; }

private:
    std::unique_ptr<TDbSplitter> m_splitter;
    TSharpGrid *m_grid;
    TFieldComboBox *m_fieldMenu;
    TMyLabel *m_status;
};
