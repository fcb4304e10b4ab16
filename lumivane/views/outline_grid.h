#pragma once
// The outline grid: a tree drawn in the rows of a one-column grid. Every visible node of a tree
// of TPolylineNode items is one row, indented by its level, with tree lines, a plus/minus
// button, an optional picture and an optionally numbered caption. The data tree derives from
// it, so the outline already knows the data bus: its rows carry a bus node, and its colours,
// numbering and separators are the bus's data tree settings.
//
// Nodes have two numberings: the index (place in a pre-order walk of all nodes, shown or not;
// the root is 0) and the visible row (place among the rows shown). Public operations take and
// return indexes; the grid works in rows. Indexes are numbered lazily, only up to the node asked
// for, and rows are found through per-node counts of the rows shown below each node, so a node
// with millions of children costs nothing until its rows are drawn.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/db/dataset.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

#include <QAbstractScrollArea>
#include <QPixmap>

#include <functional>
#include <memory>
#include <vector>

/// The character that joins the rows' captions in the internal form of a path.
inline const QString kPathDelimiter = QString(QChar(1));

class TCustomPolyline;
class TDatabus;
class TDataTreeSetup;
class TProtoNode;

/// The exception of the outline.
LV_DECLARE_EXCEPTION(EPolylineError, Exception);

/// One node of the outline.
class TPolylineNode {
public:
    TPolylineNode(TCustomPolyline *outline, const QString &text, TObject *rowObject);
    /// Frees the children first, then leaves the parent (reselecting as the outline says), then
    /// frees the row object.
    ~TPolylineNode();
    TPolylineNode(const TPolylineNode &) = delete;
    TPolylineNode &operator=(const TPolylineNode &) = delete;

    const std::vector<TPolylineNode *> &Children() const { return m_children; }
    QString Text() const { return m_text; }
    /// Sets the caption and repaints the row when it is shown.
    void SetText(const QString &text);
    TObject *RowObject() const { return m_rowObject; }
    /// Gives the node another row object; the old one is freed.
    void SetRowObject(TObject *rowObject);
    TProtoNode *BusObject = nullptr;
    TBookmark Bookmark;
    TPolylineNode *Parent() const { return m_parent; }
    int Position() const { return m_position; }
    bool Expanded() const { return m_expanded; }
    bool NoExpand = false;
    bool EmptyExpand = false;
    bool OpenFailed = false;
    TCustomPolyline *Outline() const { return m_outline; }
    /// Rows shown under the node while it is expanded.
    int ExpandedCount() const { return m_expandedCount; }

    /// The root 0, a top-level node 1.
    int Level() const;
    /// The pre-order index, numbering the nodes up to this one when needed.
    int GetIndex();
    bool HasItems() const { return !m_children.empty(); }
    /// Not NoExpand, with a bus object that has child nodes.
    bool CanExpand() const;
    void SetExpanded(bool value);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }
    void CollapseChildren();
    /// Expands every ancestor, top first (not the node itself).
    void ExpandPath();
    void FullExpand();
    void ExpandAllWithProgress();
    /// Collapses the node and frees all its children.
    void ClearChildren();
    /// ClearChildren of every child.
    void RefreshChildren();
    QString GetDisplayText() const;
    /// Captions from the top-level ancestor down, joined by the path separator (displayed) or
    /// by the internal delimiter (character 1).
    QString GetPath(bool displayed) const;
    /// The parent is expanded (the root counts as visible).
    bool IsVisible() const;
    TPolylineNode *VisibleAncestor();
    bool IsWithin(const TPolylineNode *other) const;
    TPolylineNode *TopLevelAncestor();
    /// Index of the sibling after the child of this node with that index; -1 when none.
    int NextSiblingIndex(int childIndex);

private:
    friend class TCustomPolyline;
    /// Rows the node adds to its parent: itself and, when expanded, its rows.
    int RowSpan() const { return 1 + (m_expanded ? m_expandedCount : 0); }

    TCustomPolyline *m_outline;
    std::vector<TPolylineNode *> m_children;
    QString m_text;
    TObject *m_rowObject;
    TPolylineNode *m_parent = nullptr;
    int m_index = -1;
    int m_position = 0;
    bool m_expanded = false;
    bool m_detaching = false;
    int m_expandedCount = 0;
    int m_expandedChildren = 0; // children that are expanded and have rows (a fast path)
};

/// The flags of the outline's state (the data tree sets most of them).
enum TTreeStateFlag : quint16 {
    tsBuilding = 1 << 0,
    tsGoingToPath = 1 << 1,
    tsClearing = 1 << 2,
    tsApplyingSetup = 1 << 3,
    tsExpandingRecords = 1 << 4,
    tsRefreshing = 1 << 5,
    tsFreeingChildren = 1 << 6,
    tsSavingPosition = 1 << 7,
    tsRestoringPosition = 1 << 8,
    tsRestoringRows = 1 << 9,
    tsButtonClick = 1 << 10,
    tsFullExpand = 1 << 11,
    tsRenaming = 1 << 12,
    tsRefreshingRecords = 1 << 13
};

using EPolylineChange = std::function<void(TObject *sender, int index)>;

class TCustomPolyline : public QAbstractScrollArea, public TObject {
public:
    explicit TCustomPolyline(QWidget *parent = nullptr);
    ~TCustomPolyline() override;

    // ---- settings (the bus's data tree settings; fixed defaults without a bus)
    TDatabus *DataBus() const { return m_dataBus; }
    /// Stores the bus; no bus clears the outline.
    virtual void SetDataBus(TDatabus *bus);
    TColor TreeColor() const;
    void SetTreeColor(TColor value);
    TNumeration Numeration() const;
    void SetNumeration(TNumeration value);
    QString NumSep() const;
    void SetNumSep(const QString &value);
    QString PathSep() const;
    void SetPathSep(const QString &value);
    /// The settings the outline reads and writes; null without a bus.
    virtual TDataTreeSetup *Setup() const;

    int ItemHeight() const { return m_itemHeight; }
    /// The height is always derived from the font (the value given is replaced).
    void SetItemHeight(int value);
    int FontHeight() const { return m_fontHeight; }
    /// 0 text, 1 picture and text, 2 lines and text, 3 lines, picture and text.
    quint8 OutlineStyle() const { return m_outlineStyle; }
    void SetOutlineStyle(quint8 value);
    bool ShowTreeButtons() const { return m_showTreeButtons; }
    void SetShowTreeButtons(bool value);
    bool AutoCollapse() const { return m_autoCollapse; }
    void SetAutoCollapse(bool value) { m_autoCollapse = value; }
    /// A cell colour (the grid's Color).
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    // ---- nodes
    TPolylineNode *Root() const { return m_root; }
    /// The index of the last node in pre-order.
    int ItemCount();
    /// The node with that index; "Invalid outline index" for 0 or less, "Outline index not
    /// found" when there is none.
    TPolylineNode *Items(int index);
    /// Appends a child; on failure the error is shown and 0 returned.
    int AddChildObject(int parentIndex, const QString &text, TObject *rowObject);
    int SelectedItem();
    void SetSelectedItem(int index);
    TPolylineNode *GetSelectedNode();
    TPolylineNode *NodeAtRow(int row) const;
    int RowOfNode(const TPolylineNode *node) const;
    /// Rows shown.
    int RowCount() const { return m_rowCount; }
    int CurrentRow() const { return m_currentRow; }
    /// Moves the current row; runs the click handling when it changes.
    void SetCurrentRow(int row);
    int TopRow() const;
    void SetTopRow(int row);
    /// Rows that fit in the view.
    int VisibleRowCount() const;
    int IndexAt(int x, int y);
    TPolylineNode *NodeAt(int x, int y) const;
    /// 2 on a button zone, 1 on the text zone, 0 elsewhere; remembers HitNode.
    int HitTest(int x, int y);
    bool IsEmpty() const;
    bool CanExpandSelected();
    bool ShowsButton(TPolylineNode *node);
    bool HasExpandableTop() const;
    bool HasExpandedTop() const;
    void FullExpandSelected();
    void ExpandAll();
    void CollapseAll();
    void ToggleNode(TPolylineNode *node);
    void BeginUpdate();
    void EndUpdate();
    void ResetUpdate();
    bool UpdateState() const { return m_updateState; }
    void BeginCamouflage();
    void EndCamouflage();
    void DropCamouflage();
    bool IsCamouflaged() const { return m_camouflageCount > 0; }
    bool SelectChildNode(TPolylineNode *parent, TProtoNode *busObject);
    bool SelectTopNode(TProtoNode *busObject);
    bool SelectNextRow();
    /// The object that decides whether a button is shown.
    virtual TProtoNode *NodeObject(TPolylineNode *node);
    /// Width of the one column.
    int ColumnWidth() const { return m_columnWidth; }
    int NodeWidth(TPolylineNode *node) const;

    quint16 TreeState() const { return m_treeState; }
    bool HasTreeState(quint16 flags) const { return (m_treeState & flags) != 0; }
    void SetTreeState(quint16 flags, bool on);
    /// Saving or restoring positions or rows, or a button click is running.
    bool IsBusy() const;

    TPolylineNode *HitNode = nullptr;
    TPolylineNode *DropTarget = nullptr;
    TPolylineNode *LastOpened = nullptr;
    bool ClickOnText = false;
    bool KeyNavigation = false;
    bool MouseUsed = false;
    bool ToggledByClick = false;

    EPolylineChange OnExpand;
    EPolylineChange OnCollapse;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnUpdateStatus;
    /// The highlighted search text (the bus's HighlightText).
    QString HighlightText;
    /// Asked for a break during full expansions.
    std::function<bool()> UserBreakRequested;
    /// Makes a sound (a refused key).
    std::function<void()> Beep;

    /// The row height and font height for a font at a resolution.
    static int FontHeightFor(const QFont &font, int dpi);
    static int ItemHeightFor(int fontHeight);

    /// Dropped when the outline goes or is cleared.
    virtual void ClearOutline();
    /// The click handling (the current row moved or was clicked).
    virtual void Click();
    virtual void ButtonClicked();
    virtual void DoExpand(int index);
    virtual void DoCollapse(int index);
    /// Paints one row into rect.
    virtual void DrawRow(QPainter &painter, TPolylineNode *node, const QRect &rect, bool current);
    /// The picture of a row.
    QPixmap RowPicture(TPolylineNode *node) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

    /// The handlers of the events above, run guarded.
    virtual void KeyDown(QKeyEvent *event);
    virtual void MouseDown(QMouseEvent *event);
    virtual void DblClick(QMouseEvent *event);
    /// Characters typed ("*", "+", "-"); true when handled.
    virtual bool KeyChar(const QString &text);
    /// Recomputes the rows, the scroll range and the column width.
    void UpdateRowCount();
    void UpdateColumnWidth();
    void RepaintNode(TPolylineNode *node);
    bool DestroyingRoot() const { return m_destroyingRoot; }
    /// Frees every row now (a descendant whose row objects need it calls this first).
    void FreeRows() { FreeRoot(); }

private:
    friend class TPolylineNode;
    void NewRoot();
    void FreeRoot();
    void ApplyFont();
    void UpdateScrollBars();
    // Indexing
    void Inserted(TPolylineNode *node);
    void Removing(TPolylineNode *node);
    TPolylineNode *NumberUpTo(TPolylineNode *node);
    TPolylineNode *NextInPreOrder(TPolylineNode *node) const;
    TPolylineNode *FindByIndex(int index);
    static bool IsAfter(const TPolylineNode *a, const TPolylineNode *b);
    // Row counts
    void AddRows(TPolylineNode *node, int delta);
    void NodeFreed(TPolylineNode *node, TPolylineNode *parent, int position, bool wasSelected);
    void AfterRowCountChange();
    TPolylineNode *NextVisible(TPolylineNode *node) const;
    void DrawLines(QPainter &painter, TPolylineNode *node, const QRect &rect);
    void PageMove(bool down);

    TPolylineNode *m_root = nullptr;
    TPolylineNode *m_indexedUpTo = nullptr;
    TPolylineNode *m_selected = nullptr;
    TPolylineNode *m_currentItem = nullptr;
    TDatabus *m_dataBus = nullptr;
    bool m_updateState = false;
    bool m_destroyingRoot = false;
    bool m_rowCountBusy = false;
    bool m_showTreeButtons = true;
    bool m_autoCollapse = false;
    int m_updateCount = 0;
    int m_fontHeight = 11;
    int m_itemHeight = 16;
    quint8 m_outlineStyle = 3;
    quint16 m_treeState = 0;
    int m_camouflageCount = 0;
    QPixmap m_camouflage;
    int m_rowCount = 0;
    int m_currentRow = -1;
    int m_columnWidth = 0;
    TColor m_color = clWindow;
    QPixmap m_plus, m_minus, m_noButton;
};

/// The outline as the program places it.
class TPolyline : public TCustomPolyline {
public:
    explicit TPolyline(QWidget *parent = nullptr) : TCustomPolyline(parent) {}
};
