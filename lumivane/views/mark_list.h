#pragma once
// TMarkList: the records the user marked in the current data node. The marks belong to the
// node (its data's Bookmarks, lines "caption=key filter"), so they are saved with the bus; the
// list mirrors them one to one and in the same order, goes to a mark's record when its line is
// selected, re-orders and deletes the node's lines with its items, and switches the node's
// mark filter.

#include "lumivane/controls/str_view.h"

#include <memory>
#include <vector>

class TDataNode;
class TDataSource;
class TDatabus;
class TMarkListDataLink;

class TMarkList : public TStrView {
public:
    explicit TMarkList(QWidget *parent = nullptr);
    ~TMarkList() override;

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    /// The data node that owns the data source's data set; null without one.
    TDataNode *Node() const { return m_node; }

    /// Not adding, not re-ordering, an item selected, a node with records, not empty.
    bool HasCurrentMark();
    /// A node with records, its mark filter off and no caption being edited.
    bool CanAddMark();
    /// The current record, or each marked row, becomes a mark; 50184 for a node without key
    /// fields.
    void AddMarks();
    void SetMarkFilter(bool on);
    bool IsMarkFilterActive();
    /// Goes to the record of the selected mark; 50025 when it is gone (the list showing), else
    /// the selection is cleared.
    void GoToMark();
    /// The mark line an item stands for.
    int LineIndexOf(const QTreeWidgetItem *item) const;
    // The list's menu edits captions and deletes marks.
    using TStrView::CanDelete;
    using TStrView::CanEditCaption;
    using TStrView::DeleteSelected;
    using TStrView::EditSelectedCaption;

protected:
    void Fill() override;
    bool CanFill() override;
    void RemoveItemData(QTreeWidgetItem *item) override;
    void AfterDelete() override;
    void DoAfterMove() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

private:
    friend class TMarkListDataLink;
    class TEntry;
    void Reattach();
    void AddMark();
    void FocusSteps();
    /// A drag of another view that the bus's drag service knows, while marks can be added.
    bool AcceptsForeignDrag(const QDropEvent *event);
    QTreeWidgetItem *AppendItem(const QString &caption, int line);
    void Renumber();

    std::unique_ptr<TMarkListDataLink> m_link;
    std::vector<std::unique_ptr<TEntry>> m_entries;
    TDatabus *m_bus = nullptr;
    TDataNode *m_node = nullptr;
    bool m_adding = false;
};
