#pragma once
// TMonoGrid: the record grid of the main window. It shows the records of the data node that
// owns its data set, one row per record and one column per visible field, with the node's grid
// settings (zebra stripes, joint colour and font, cell highlight, record pictures), the node's
// row marks, sorting by a title click and copying through the record clipboard manager.
// Settings the user changes are written through to the node's grid setup at once, except while
// the grid takes them (its quiet counter is raised) or without a node.

#include "lumivane/controls/edit_commands.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/mono_grid_edit.h"

#include <QPixmap>

#include <memory>

class QDrag;
class TDataNode;
class TDragService;
class TGridDragObject;
class TGridTitleMenu;
class TNodeViewState;
class TZQMenuFrame;
class TZqClipMan;

/// Sender and two flags (the grid's double-click-up event).
using TSenderFlagProc = std::function<void(TObject *sender, bool aFlag, bool bFlag)>;

class TMonoGrid : public TZqDbGrid, public IEditCommands, public IDragSourceControl {
    LV_CLASS(TMonoGrid)

public:
    explicit TMonoGrid(TComponent *owner, QWidget *parent = nullptr);
    ~TMonoGrid() override;

    TDataNode *Node() const { return m_node; }
    /// The node's setup for this grid; null without a node.
    TGridSetup *Setup() const { return m_setup; }

    TZqClipMan *ClipMan() const { return m_clipMan; }
    void SetClipMan(TZqClipMan *value);
    /// The view menu a right click on a data cell opens.
    TZQMenuFrame *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(TZQMenuFrame *value);

    bool Zebra() const;
    void SetZebra(bool value);
    TColor ZebraColor() const;
    void SetZebraColor(TColor value);
    TColor CellFrameColor() const;
    void SetCellFrameColor(TColor value);
    bool UseJointColor() const;
    void SetUseJointColor(bool value);
    bool UseJointFont() const;
    void SetUseJointFont(bool value);
    TColor JointColor() const;
    void SetJointColor(TColor value);
    bool CellHighlight() const;
    void SetCellHighlight(bool value);
    TSelectorBlock SelectorBlock() const;
    void SetSelectorBlock(TSelectorBlock value);
    TColor FixedColor() const { return QColorToColor(m_fixedColor); }
    void SetFixedColor(TColor value);
    bool ShowPicture() const { return m_showPicture; }
    void SetShowPicture(bool value);
    /// The platform options plus dgRowSelect while the grid paints row selection itself.
    TDBGridOptions Options() const override;
    void SetOptions(TDBGridOptions value) override;
    /// Row selection is painted by the grid (asked for, and more than one field shown).
    bool IsRowSelectEmulated() const;
    /// The node is ready, the grid is not loading and not quiet.
    bool CanStoreSetup() const;

    /// "2,3,5,6,8", with "0,1," in front when the node can edit.
    void GetOfferedOptions(QString &text) const;
    bool IsTitleCell(int x, int y) const;
    /// Repaints when the node has marks or row selection is painted by the grid.
    void InvalidateMarks();
    /// Follows the node of the data set behind the data source (run when the link turns active).
    void SyncNode();

    TSenderFlagProc OnDblUp;
    /// Files dropped on the grid for its node (the owner inserts them).
    std::function<void(TDataNode *node, const QStringList &files)> OnDropFiles;
    /// The grid takes dropped files exactly when its node is ready, may take many records at
    /// once and shows records (outside loading and design).
    void UpdateAcceptFiles();

    // Edit commands of the grid (no spelling in a grid).
    bool SpellCheck() override { return false; }
    /// The cell's text can be cut (an editable cell: the editor's selection, or the whole text
    /// while the editor is closed and no rows are marked), or the clip manager can cut records.
    bool CanCut() override;
    /// The focused editor has selected text, or the clip manager can copy.
    bool CanCopy() override;
    /// The clipboard holds text, and the focused editor of an edited record takes it or the
    /// clip manager can paste it as a table.
    bool CanPaste() override;
    /// Cuts the editor's selection (opening the editor on the whole text when it is closed),
    /// else the marked records through the clip manager.
    void Cut();
    /// Copies the editor's selection, else the current item through the clip manager.
    void Copy();
    /// Pastes into the editor when the cell takes the clipboard's text, else pastes without
    /// the editor (PasteWithoutEditor).
    void Paste();
    /// Files on the clipboard go to OnDropFiles for the node; else a table on the clipboard is
    /// pasted into the node by the clip manager (which checks the node and asks first).
    void PasteWithoutEditor();
    /// The editor may take the clipboard's text: editing is on, the cell is editable, the
    /// clipboard holds no files, and the record is in edit or the text is no table.
    bool EditorTakesPaste() const;
    bool Deselect() override;
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override;
    bool CanSelectAll() override;

    void WheelWithCtrl(int delta) override;
    /// The grid's font one step larger (1), smaller (-1) or back to the program's size (0); the
    /// font is kept in the grid's setup once the node is ready.
    void ZoomFont(int step);

    // ---- Dragging records
    /// The format of a record drag's data (the node's name).
    static const QString kRecordDragFormat;
    /// A record drag of this grid runs.
    bool IsDragInProgress() const override { return m_dragging; }
    /// The drag object while a record drag runs; null otherwise.
    TGridDragObject *DragObject() const { return m_dragObject.get(); }
    /// The press armed a record drag (it starts when the mouse moves far enough).
    bool IsDragArmed() const { return m_dragArmed; }
    /// Runs a record drag from the viewport point: the bus's drag service knows the node, the
    /// field and this grid until the drag ends; true when a view took the drop.
    bool StartRecordDrag(const QPoint &pressed);
    /// Runs a drag to its end and answers what the target did (the platform's drag loop,
    /// QDrag::exec; replaced where there is no platform drag, as on the offscreen platform).
    static std::function<Qt::DropAction(QDrag *drag)> RunDrag;
    /// Runs the record drag `drag` of `control` through RunDrag, then `ended` and frees the
    /// drag: a cancelled drag clears the bus's drag service, a view that took the drop cleared
    /// it or keeps it until the user has chosen what the drop does. True when a view took it.
    static bool RunRecordDrag(QDrag *drag, TDragService *service, const QObject *control,
                              const std::function<void()> &ended);
    /// The format of a column drag's data (the field's name).
    static const QString kColumnDragFormat;
    /// A column title dragged out of the grid goes on as a drag of its own (the work-book tabs
    /// take it); the column becomes the selected one. True when a target took the drop.
    bool StartColumnDrag();
    /// A column drag of this grid runs.
    bool IsColumnDragInProgress() const { return m_columnDragRunning; }
    /// After a column was moved over the titles (from, to: column indexes).
    std::function<void(TMonoGrid *sender, int from, int to)> OnColumnMoved;

    // ---- Column titles
    /// The pop-up menu of the column titles (made on first use).
    TGridTitleMenu *TitleMenu();
    /// Opens the title menu for the column at the screen position.
    void PopupTitleMenu(int column, const QPoint &globalPos);
    /// A title of this grid was pressed with the left button since the grid was made.
    bool TitleWasPressed() const { return m_titleWasPressed; }
    /// Sorts the node by the field, keeping the selected column.
    void SortByField(TField *field);
    /// Shows or hides the field's column (through its extension when it has one, so that its
    /// View right holds) and lays the columns out again.
    void SetFieldVisible(TField *field, bool visible);

    // ---- Editing in place
    /// The current cell may be typed into: the node is ready and can edit, and the field's
    /// extension lets it be edited (no BLOB, no read-only column, manual input on).
    bool GridCanEditCell() const;
    bool CanEditShow() const override;
    bool CanEditModify() const override;
    /// The editor is focused and the node's grid navigator moves on after a value.
    bool IsCellEditing() const override;
    /// Moves on after a value as the node's grid navigator says.
    void NextCell() override;
    /// Stores the editor's text and posts the record (the node ends one edit level).
    void BeforeEditToggle() override;
    /// The editor's text goes into the field when the record is in edit and the editor has
    /// the focus (the main window calls it before it acts on the record).
    void PostEditor();
    /// The node's records (the marked ones when rows are marked) go to a new spreadsheet
    /// table of the office program; nothing while the grid has no ready node.
    void ExportToExcel();
    /// The navigator's horizontal and vertical motions for the record's state (the insert
    /// motions while the node inserts, else the edit motions).
    void NavigatorMotions(TFormMotion &horizontal, TFormMotion &vertical) const;
    /// The navigator lets the Enter action follow a dropped list closed with Esc (the insert
    /// rule while the node inserts, else the edit rule).
    bool OmitListEsc() const;
    /// The same for a dialog of the edit button that was cancelled.
    bool OmitDlgEsc() const;
    /// How the editor offers values for the current cell: by the field extension's edit kind
    /// (a button, a pick list, a list of look-up records) when the extension may be edited and
    /// its column is not read-only; else a look-up field's list of result values when its key
    /// fields can be changed; an ellipsis for reference and nested data set fields; else typing
    /// only.
    TGridEditStyle GetEditStyle() const;
    /// The record takes a chosen value of the current field: the node is ready and can edit,
    /// the field can be changed and its extension edited.
    bool CanStoreValue() const;
    /// Stores a text into the current field (its edit text, then the extension's fill or clear
    /// task), putting the record into edit mode first; true when stored.
    bool SetFieldText(const QString &text);
    /// The edit button of the current cell: the field's look-up task, else a dialog by the
    /// field's kind (calendar; computer, database, folder, file, password, table or address
    /// for a string; lines of a memo; a picture; a file to load), the chosen value stored.
    /// Then the Enter action, or after a cancelled dialog only when the navigator says so.
    void EditButtonClick();

protected:
    void DrawDataCell(QPainter &painter, const QRect &rect, int column, TField *field,
                      int screenRow, bool currentRow) override;
    void DrawTitleCell(QPainter &painter, const QRect &rect, int column, TField *field) override;
    void DrawIndicatorCell(QPainter &painter, const QRect &rect, int screenRow,
                           bool currentRow) override;
    void paintEvent(QPaintEvent *event) override;
    void LinkActive(bool value) override;
    void CurrentFieldChanged() override;
    void TitleClick(int column) override;
    /// Sizing and dragging columns need the node's Design right.
    bool CanReshapeColumns() const override;
    /// Each column's field keeps its width in characters of the column's font.
    void ColWidthsChanged() override;
    void ColumnMoved(int from, int to) override;
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    /// The click of the field's extension, when it acts on clicks; its errors are shown.
    void ClickField(TField *field);
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void Notification(TComponent *component, TOperation operation) override;
    TInplaceEdit *CreateEditor() override;
    void StoreEditorText(TField *field, const QString &text) override;
    void CancelRecordEdit() override;
    void DoExit() override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TNodeViewState *State() const;
    bool HasMarks() const;
    bool AllSelected() const;
    void ApplyFont();
    void MarkByKey(int key);
    void ClearMarks();
    QPixmap RecordPicture() const;
    void VerticalMotion(TFormMotion motion);

    TDataNode *m_node = nullptr;
    TGridSetup *m_setup = nullptr;
    bool m_columnDragRunning = false;
    TZqClipMan *m_clipMan = nullptr;
    TZQMenuFrame *m_popupMenu = nullptr;
    bool m_hasChildren = false;
    bool m_showPicture = true;
    bool m_rowSelectAside = false;
    bool m_keyDownRunning = false;
    bool m_dblClickPending = false;
    bool m_posting = false;
    int m_pressedTitle = -1;
    bool m_titleWasPressed = false;
    bool m_dragArmed = false;
    bool m_dragging = false;
    QPoint m_dragPoint;
    std::unique_ptr<TGridDragObject> m_dragObject;
    TGridTitleMenu *m_titleMenu = nullptr;
    // The data cell a left press went to (column, screen row); -1, -1 without one.
    QPoint m_pressedCell{-1, -1};
    int m_pictureMargin = 2;
    QPixmap m_leafPicture;
    // The last node picture drawn on records, with the cache key of its image.
    mutable QPixmap m_glyphPicture;
    mutable qint64 m_glyphKey = 0;
};
