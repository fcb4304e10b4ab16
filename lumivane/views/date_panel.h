#pragma once
// TDatePanel: the date filter of the main window. A box of the date fields of the bound data
// set over one date menu, or two for a period; while the filter is on, the chosen day or period
// narrows the owning node by its quick-filter condition "FIELD >= 'from' and FIELD < 'to'"
// (the day after the last, dates written yyyy-MM-dd). The panel answers the Edit menu's
// questions with "no" and copies the field and dates as text.

#include "lumivane/controls/edit_commands.h"
#include "platform/classes/component.h"

#include <QDate>
#include <QPointer>
#include <QScrollArea>

#include <memory>

class QAction;
class QMenu;
class TComponent;
class TDataNode;
class TDataSource;
class TDatabus;
class TDateMenu;
class TFieldComboBox;
class TWeekGrid;
class TDatePanelLink;

class TDatePanel : public QScrollArea, public IEditCommands {
public:
    explicit TDatePanel(QWidget *parent = nullptr);
    ~TDatePanel() override;

    TFieldComboBox *FieldBox() const { return m_fieldBox; }
    TDateMenu *FirstMenu() const { return m_firstMenu; }
    TDateMenu *SecondMenu() const { return m_secondMenu; }
    /// The data node that owns the bound data set; null when none.
    TDataNode *Node() const { return m_node; }

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const;

    bool FilterOn() const { return m_filterOn; }
    /// Switches the date condition on the node on or off.
    void SetFilterOn(bool value);
    bool Vertical() const { return m_vertical; }
    /// The second menu below the first (true) or to its right.
    void SetVertical(bool value);
    /// The second menu is shown.
    bool IsRangeShown() const;
    /// Shows or hides the second menu and applies the filter.
    void ShowSecond(bool value);
    /// Flips the first menu's period button and applies it.
    void TogglePeriodButton();
    /// The field box offers fields, or the node is quick-filtered.
    bool HasDateFields() const;
    /// The week grid of either menu that has the focus; null when neither has.
    TWeekGrid *GetFocusedGrid() const;
    /// The calendar looks of the bus named after the panel with "1" and "2"; null clears them.
    void LoadCalendarStyles(TDatabus *bus);

    /// The period: the first menu's day, or the two menus' days in order; RangeEnd is the day
    /// after the last.
    void ComputeRange();
    QDate RangeStart() const { return m_rangeStart; }
    QDate RangeEnd() const { return m_rangeEnd; }
    /// The condition of the period on the field.
    QString BuildCondition(const QString &fieldName);
    /// The node's quick filter becomes the condition of the chosen field while the filter is
    /// on, else empty.
    void ApplyFilter();
    /// The field, the first date and time and, with the second menu, " - " and the second.
    QString CopyText() const;
    /// The panel's menu: the second calendar, and the look of the focused grid (only while a
    /// calendar-style editor is installed and the grid has a style).
    QMenu *Menu() const { return m_menu; }
    /// Sets the menu's items as they show when it opens.
    void UpdateMenu();

    // ---- edit commands: none applies
    bool SpellCheck() override { return false; }
    bool CanCut() override { return false; }
    bool CanCopy() override { return false; }
    bool CanPaste() override { return false; }
    bool Deselect() override { return false; }
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override { return false; }
    bool CanSelectAll() override { return false; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TDatePanelLink;
    void DataSourceChanged();
    void CheckDataSet();
    void FillFieldBox();
    void EnterHandling();
    void Layout();
    void SetNodeFilter(TDataNode *node, const QString &text);

    std::unique_ptr<TDatePanelLink> m_link;
    std::unique_ptr<TComponent> m_nodeWatch; // tells the panel when its node is freed
    QWidget *m_content = nullptr;
    TFieldComboBox *m_fieldBox = nullptr;
    TDateMenu *m_firstMenu = nullptr;
    TDateMenu *m_secondMenu = nullptr;
    TDataNode *m_node = nullptr;
    class TDataSet *m_dataSet = nullptr;
    bool m_filterOn = false;
    bool m_vertical = false;
    bool m_destroying = false;
    QMenu *m_menu = nullptr;
    QAction *m_miSecondPan = nullptr;
    QAction *m_miView = nullptr;
    QPointer<TWeekGrid> m_menuGrid; // the grid the View item edits
    QDate m_rangeStart;
    QDate m_rangeEnd;
};
