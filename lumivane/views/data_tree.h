#pragma once
// TDataTree: the main navigation view. An outline whose rows stand for the open data bus: one
// row per visible folder or data node (TRamification) and, under a data node that has detail
// nodes, one row per record (TTupleNode). Selecting a row opens its bus node and points the
// window's master and detail data sources at the matching data sets, so that the record grids
// show what the row stands for. The window calls the refresh operations below when the bus
// reports changes.
//
// The bus carries no work style yet, so the tree keeps its data tree settings itself
// (DataTreeSetup) and takes them when it binds to a bus; the bus's current master and detail
// are the data sets of DataSource and DetailSource.

#include "lumivane/model/settings/settings.h"
#include "lumivane/views/folder_list.h"
#include "lumivane/views/outline_grid.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class TDataNode;
class TDataSet;
class TDataSource;
class TDataTree;
class TDataTreeSetup;
class TDelayTimer;
class TDragScroller;
class TTreeRecordDrop;
class THintBox;
class TMyDataSource;
class TSideBar;
class TTreeDataLink;
class TTreeMenu;

/// The object of a row: positions the data sets for the row and makes its child rows.
class TProtoBundle : public TObject {
public:
    explicit TProtoBundle(TDataTree *tree) : Tree(tree) {}
    /// Clears the tree's references to the row.
    ~TProtoBundle() override;

    TDataTree *Tree;
    TPolylineNode *Row = nullptr;

    /// Puts the data sets of the row's data ancestors on the records those rows stand for.
    virtual void Refresh();
    virtual void ExpandRows() = 0;
    virtual void UpdateCaption() = 0;

    bool HasRows() const { return Row && Row->HasItems(); }
    /// The ancestor rows whose bus object is a data node, top first.
    QList<TPolylineNode *> DataAncestors() const;
    void ClearRows();
    /// Re-creates the child rows, keeping the row expanded when it was.
    void RefreshRows();
    int ChildCount() const { return Row ? int(Row->Children().size()) : 0; }

protected:
    /// Sets the caption, keeping the history of paths in step.
    void Rename(const QString &caption);
};

/// The row of a folder or data node.
class TRamification : public TProtoBundle {
public:
    using TProtoBundle::TProtoBundle;
    void ExpandRows() override;
    void UpdateCaption() override;
};

/// The row of one record of a data node.
class TTupleNode : public TProtoBundle {
public:
    using TProtoBundle::TProtoBundle;
    void Refresh() override;
    void ExpandRows() override;
    void UpdateCaption() override;
};

/// The label of a data node's current record: the display text of its first visible field that
/// holds no picture or other large value, else the node's label.
QString RecordLabelOf(TDataNode *node);
/// The data node's expand test (its OnExpandTest task; true without one).
bool NodeExpandTest(TDataNode *node);
/// The data node's terminal test for the current record (its OnTerminalTest task; false without
/// one).
bool NodeIsTerminal(TProtoNode *node);
/// The data node keeps a row for its current record only (its style's tree fetch by record).
bool FetchesByRecord(TProtoNode *node);
/// The node has child nodes and data (records, for a data node).
bool NodeCanExpand(TProtoNode *node);
/// The data node that owns a data set, or null.
TDataNode *OwningDataNode(TDataSet *dataSet);

class TDataTree : public TPolyline {
public:
    explicit TDataTree(QWidget *parent = nullptr);
    ~TDataTree() override;

    // ---- binding
    void SetDataBus(TDatabus *bus) override;
    /// The bus's data tree settings (its work style's DataTree, saved with the bus); null
    /// without a bus.
    TDataTreeSetup *Setup() const override;
    TDataTreeSetup *DataTreeSetup() const { return Setup(); }
    /// The master data source: the list the current row belongs to.
    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *source);
    /// The detail data source: what the current row contains.
    TDataSource *DetailSource() const { return m_detailSource; }
    void SetDetailSource(TDataSource *source);
    TSideBar *FolderBar() const { return m_folderBar; }
    /// Binds the folder bar: its buttons stand for the top-level rows, show the node style's
    /// large glyph (else the large folder picture) and the node's short label (else the row
    /// caption), and let the user change both.
    void SetFolderBar(TSideBar *bar);
    /// Makes the buttons anew, one per top-level row; the bar is enabled when it has some.
    void RefreshFolderBar();
    /// Presses the button of the current row's top-level row.
    void UpdateFolderBarSelection();
    /// Refreshes the button of a top-level row (a row without one is ignored).
    void UpdateFolderBarButton(TPolylineNode *row);
    TTreeMenu *JumpCombo() const;
    /// Binds the jump combo: its drop-down list shows the top-level rows and the current path
    /// (FillJumpCombo), a picked item selects its row (JumpComboSelect), and the combo shows
    /// the current row (UpdateJumpCombo).
    void SetJumpCombo(TTreeMenu *combo);
    void FillJumpCombo();
    void JumpComboSelect();
    void UpdateJumpCombo();
    /// Asks for one line of text (the folder bar's caption editing); false when cancelled.
    static std::function<bool(const QString &caption, const QString &prompt, QString &value)>
        InputLine;

    bool ShowPicture() const { return OutlineStyle() == 1 || OutlineStyle() == 3; }
    void SetShowPicture(bool value);
    bool ShowTreeLines() const { return OutlineStyle() >= 2; }
    void SetShowTreeLines(bool value);
    void SetAutoCollapseProp(bool value);
    void SetShowTreeButtonsProp(bool value);
    bool ShowToolTip() const;
    void SetShowToolTip(bool value);
    bool RawRefresh() const;
    void SetRawRefresh(bool value);
    /// Opening a row by a single click on its text also expands it.
    bool SingleClickOpen = false;

    // ---- operations other parts call
    /// Takes the settings, clears and builds the rows, fires AfterOpen.
    void Rebuild();
    /// Takes the settings and clears; no rows are built.
    void Reload();
    void ClearOutline() override;
    TPolylineNode *GetCurrentItem();
    TProtoBundle *GetCurrentBundle();
    TProtoNode *GetCurrentNode();
    QString GetCurrentCaption();
    bool HasCurrentCaption() { return !GetCurrentCaption().isEmpty(); }
    void CopyCaption();
    void OpenCurrentNode();
    void SelectFirstRow();
    bool SelectIfValid(int index);
    void ExpandCurrentNode(bool selectCurrentRecord);
    bool CanExpandRow(TProtoBundle *bundle = nullptr);
    QString ExpandCaption();
    bool IsTopLevel();
    void ScrollCurrentIntoView();
    void HideHint();
    void ApplySetup();
    /// False while the left button is held on the tree or data changes are locked.
    bool IsQuiet() const;
    /// Goes up to the current row's top-level row; false when the tree stood there already.
    bool GoToTopLevel();
    /// The data node whose records the detail source shows, or null.
    TDataNode *DetailNode() const { return m_detailNode; }
    /// The node the master source lists, or null.
    TDataNode *MasterNode() const { return m_masterNode; }

    // ---- rows and links
    void InitRoot();
    void FillFolder(TProtoNode *node, TPolylineNode *row);
    void FillRecords(TDataNode *node, TPolylineNode *row);
    void AddRecordRow(TDataNode *node, TPolylineNode *row);
    TPolylineNode *FindRecordRow(TDataSet *dataSet, TPolylineNode *row);
    int FindRecordRowIndex(TDataSet *dataSet, TPolylineNode *row);
    void RowsOfNode(TProtoNode *node, QList<TPolylineNode *> &rows);
    TProtoNode *NodeObject(TPolylineNode *node) override;
    TDataNode *RowDataNode(TPolylineNode *row);
    void RefreshNodeRows(TDataNode *node);
    void RebuildForNode(TDataNode *node);
    void RefreshRecordRows(TDataNode *node, bool fullChain);
    void RefreshDetailRows();
    void RefreshCurrentRecords();
    void RefreshRowsOfNode(TProtoNode *node);
    void RebuildAroundCurrent();
    void SelectNextAfterGone(TPolylineNode *recordRow);
    void RenameNodeRows(TProtoNode *node);
    void RememberNodeRow(TDataNode *node);
    void RefreshRememberedRow();
    void ReopenRememberedRow();
    void RemoveRememberedRow();
    void SelectSibling(TProtoNode *node);
    bool IsMasterDataSet(TDataNode *node) const;
    bool IsDetailDataSet(TDataNode *node) const;
    void LinkMaster();
    void LinkDetail();
    TDataSet *MasterDataSet() const;
    TDataSet *DetailDataSet() const;
    void LockDataChange() { ++m_dataChangeLock; }
    void UnlockDataChange();
    bool IsDataChangeLocked() const { return m_dataChangeLock > 0; }
    void UpdateStatus();
    /// Moves to the parent row; false at the top.
    bool SelectParentRow();
    /// The data link reports its state (called by the links).
    void LinkActiveChanged(TTreeDataLink *link);
    void MasterDataChange();

    /// Handles a bus notification the way the main window dispatches it to the tree.
    void BusNotification(int code, TObject *subject);

    TPolylineNode *CurrentRow = nullptr;
    TPolylineNode *RememberedRow = nullptr;
    TPolylineNode *SavedRow = nullptr;
    TPolylineNode *FoundRecordRow = nullptr;
    TPolylineNode *TargetRow = nullptr;
    bool RecordRowCurrent = false;
    QList<TPolylineNode *> PositionedRows;
    /// Paths the tree went through, newest last (renamed with their rows).
    TFolderList History{this};
    /// The position the tree took right after its rows were last built.
    TTreePosition Position;

    // ---- paths and positions
    bool IsDestroying() const { return m_destroying; }
    /// The captions from the top-level row down to the current row.
    QStringList GetPathList();
    /// The path list joined by the internal separator.
    QString GetPathText();
    /// The internal path of the current row; empty without one.
    QString GetCurrentRowPath();
    /// The internal path with the tree's path separator in place of the internal one.
    QString ToDisplayPath(const QString &path) const;
    /// Opens the rows along the captions (compared ignoring case); true when every caption
    /// was found. The selection stays where the rows found so far led.
    bool GoToPath(const QStringList &captions);
    bool GoToPathText(const QString &path);
    /// The current path and the current record of the bus's detail node.
    void StorePosition(TTreePosition *position);
    /// Opens a stored position (and its record); with record the path goes into the history.
    bool GoToPosition(TTreePosition *position, bool record);
    /// When the bus restores tree positions: the current position becomes the bus's last
    /// mark, where the next build of the rows starts.
    void StoreLastMark();
    /// The bus keeps the tree's position across loads: its style says so, or it reloads keeping
    /// the position, rebuilds or sends a structure change.
    bool ShouldRestorePosition() const;
    /// Home becomes the current position.
    void SetHome();
    /// Home becomes the position of the last build.
    void SetDefaultHome();
    /// The stored home position; null without a bus.
    TTreePosition *HomePosition() const;
    /// The bus's current detail node when it holds data.
    TDataNode *CurrentDetailData() const;
    /// The position for the status bar and shortcuts: the bus's data path when its style shows
    /// data paths; for a row that holds the current record only, the path of the bus's current
    /// detail node; else the displayed path of the current row.
    QString GetCurrentPath();
    /// The displayed path of the current row's parent; empty at the top level.
    QString GetParentCaption();
    /// Selects the row of a bus node, opening the rows (and with record the records) on the
    /// way; a node the rows cannot reach leaves the previous row selected and answers false.
    bool LocateNode(TProtoNode *node, bool withRecord);
    /// Keeps the current row, the top row and the current path, for RestoreRows after
    /// operations that select another row for a while.
    void SaveRows();
    /// Selects the saved row again (else goes to the saved path); the top row is the saved one
    /// or, with keepTopRow, the present one. True when the row was found again.
    bool RestoreRows(bool keepTopRow);
    /// SaveRows, keeps the bookmark of a data node being dragged and selects TargetRow.
    void SaveRowsAndBookmark();
    /// RestoreRows keeping the top row, then the dragged data node goes back to its bookmark.
    bool RestoreRowsAndBookmark();
    /// Forgets TargetRow and clears the bus's drag state.
    void EndTargetOperation();
    /// Records dragged from the bus's grids and rosters dropped on the tree's rows.
    TTreeRecordDrop *RecordDrop() const { return m_recordDrop; }
    /// The path kept by SaveRows (captions from the top down).
    QStringList SavedPath;
    int SavedTopRow = 0;
    QString SavedBookmark;

    TNotifyEvent OnRefocus;
    TNotifyEvent AfterOpen;
    TNotifyEvent AfterUpdate;
    std::function<void(TObject *sender, bool &insert)> OnInsertRecord;
    /// Asked to show the tree's right-click menu at the screen point.
    std::function<void(int x, int y)> OnPopupMenu;

    /// A shortcut that starts the program on the current node, named by the current row's
    /// displayed path, on the desktop or in the start menu (nothing without a current node).
    void CreateNodeShortcut(bool onDesktop);
    /// Prints (on the current printer, in the tree's font, titled by the bus) the lines of
    /// PrintListLines.
    void PrintList();
    /// An empty line, then the captions of the current row and of the rows under it whose
    /// parent is expanded, each after 3 blanks per level.
    QStringList PrintListLines();

    /// The row object of a row, or null.
    static TProtoBundle *BundleOf(TPolylineNode *row);
    void RowGone(TPolylineNode *row);

    void Click() override;
    void ButtonClicked() override;
    void DoExpand(int index) override;
    void DoCollapse(int index) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool KeyChar(const QString &text) override;

private:
    void Build();
    void SetHistoryPath(const QString &oldPath, const QString &newPath);
    void RecordPath();
    void ShowToolTipAt(const QPoint &point);
    void FolderBarSelect(TProtoNode *node);
    void FolderBarGlyph(TProtoNode *node, QPixmap &glyph);
    void EditFolderBarGlyph(TProtoNode *node);
    void EditFolderBarCaption(TProtoNode *node);
    void LinkSource(TDataSource *source, TDataSet *dataSet);
    void WriteBack(const std::function<void(TDataTreeSetup *)> &write);

    TDataSource *m_dataSource = nullptr;
    TDataSource *m_detailSource = nullptr;
    TMyDataSource *m_innerSource = nullptr;
    std::unique_ptr<TTreeDataLink> m_masterLink;
    std::unique_ptr<TTreeDataLink> m_detailLink;
    TSideBar *m_folderBar = nullptr;
    QPointer<TTreeMenu> m_jumpCombo;
    // The rows the jump combo's list shows, by the index each item carries.
    QList<TPolylineNode *> m_jumpRows;
    THintBox *m_hintWindow = nullptr;
    TDelayTimer *m_openTimer = nullptr;
    TDragScroller *m_dragScroller = nullptr;
    TTreeRecordDrop *m_recordDrop = nullptr;
    TDataNode *m_detailNode = nullptr;
    TDataNode *m_masterNode = nullptr;
    int m_dataChangeLock = 0;
    int m_pendingEdit = 0; // the kind of the edit whose post is awaited
    // Where the user was when the bus began a reload that keeps the position.
    TTreePosition m_reloadPosition;
    bool m_leftDown = false;
    bool m_destroying = false;
};
