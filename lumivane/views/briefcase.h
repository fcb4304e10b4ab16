#pragma once
// TBriefcase: a tree of folders and record bookmarks kept in the bus's work style, so that they
// are saved with the bus file. A bookmark remembers where a record was found: the captions of
// the data tree from the top down to the record's row, then the record's key ("0" for none).
// Following a bookmark opens that path in the data tree and finds the record by its key at the
// engine. The style keeps the tree as text (one line per item, a tab per level) and the
// bookmarks as sections "[<absolute index>]" followed by their lines.

#include "lumivane/controls/base_tree.h"

#include <QMap>
#include <QStringList>

#include <memory>

class TBriefDataLink;
class TDataNode;
class TDataSource;
class TDataTree;
class TDatabus;

class TBriefcase : public TBaseTree {
public:
    explicit TBriefcase(QWidget *parent = nullptr);
    ~TBriefcase() override;

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }
    TDataTree *DataTree() const { return m_dataTree; }
    void SetDataTree(TDataTree *tree) { m_dataTree = tree; }
    TDataSource *DataSource() const;
    /// Links the current node's source, then loads the tree from the style.
    void SetDataSource(TDataSource *source);
    /// A live bus and a data source.
    bool IsUsable() const;

    static bool IsBookmark(const QTreeWidgetItem *item);
    static QStringList BookmarkLines(const QTreeWidgetItem *item);
    bool IsBookmarkSelected() const { return IsBookmark(Selected()); }
    /// Null without a selection; the selected folder; else the selected bookmark's folder.
    QTreeWidgetItem *GetTargetFolder() const;

    /// A bookmark of the selected node's current record, or one of each marked row.
    void AddCurrentRecord();
    /// A folder beside the selected item (at the top without one), selected and being named.
    QTreeWidgetItem *AddFolder();
    /// A folder in the target folder.
    QTreeWidgetItem *AddSubFolder();
    /// Opens the bookmark's path in the data tree and finds its record; message 50025 when
    /// either fails. False then.
    bool OpenSelected();
    /// Asks (50052), then deletes the selected item with what it holds.
    void DeleteSelected();
    /// The selected item goes to the top level, last.
    void MoveToRoot();
    /// Whether the item may go into the folder: a folder that is not the item, not its parent
    /// and not inside it.
    bool CanMoveInto(const QTreeWidgetItem *item, const QTreeWidgetItem *folder) const;
    /// The item goes into the folder as its last child.
    void MoveInto(QTreeWidgetItem *item, QTreeWidgetItem *folder);

    /// A drop of another view whose drag the bus's drag service knows: bookmarks of the
    /// selected node's records go into the folder under the drop point (over no item: the
    /// target folder). False when the drop is not taken.
    bool DropFromOtherView(QTreeWidgetItem *over);

    void SaveToStyle();
    void LoadFromStyle();

    /// The style's tree text: one line per item in tree order, a tab per level before its
    /// caption (tabs and line breaks in captions become blanks).
    static QStringList DirectoryLines(const QTreeWidget &tree);
    /// The sections of the bookmark text: only a line "[<decimal>]" opens a section; every
    /// other line, also one that starts with "[" or holds "=", is a line of the section.
    static QMap<int, QStringList> ReadBookMarks(const QStringList &lines);

    bool CanDelete() override;
    bool IsModifiable() override;
    /// The insert command: a folder.
    bool CanInsert() { return IsModifiable() && !IsEditing(); }

protected:
    void EditEnded() override;
    void DoEnter() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions actions) override;
    TDragService *DragService() const override;

private:
    friend class TBriefDataLink;
    void AddBookmark();
    TDataNode *SelectedDataNode() const;
    void SetFolderLook(QTreeWidgetItem *item);
    void SetBookmark(QTreeWidgetItem *item, const QStringList &lines);
    QTreeWidgetItem *NewFolder(QTreeWidgetItem *parent);
    void FocusSteps();
    /// The drag of bookmarks from other views may drop over the item (null: no item).
    bool AcceptsForeignDrop(QTreeWidgetItem *over) const;

    std::unique_ptr<TBriefDataLink> m_link;
    TDataTree *m_dataTree = nullptr;
    TDatabus *m_bus = nullptr;
    // The folder under the drop point while a drop of other views runs.
    QTreeWidgetItem *m_dropFolder = nullptr;
    bool m_loading = false;
};
