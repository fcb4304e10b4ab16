#pragma once
// The tree grid: a tree of item names drawn as a two-column grid, the value of each row's item
// proxy on the right and one in-place editor (with its dialog button or drop-down list) over the
// value cell of the selected row. The grid knows nothing of objects: its owner fills the rows
// with proxies, and TTreeMan remembers per class of the shown object which rows were expanded
// and which row was selected.

#include "platform/classes/type_info.h"

#include <QByteArray>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

class TItemProxy;
class TObject;
class TTreeGrid;
class TAgileMultiEdit;

/// The drop-down value list of the editor: a frameless tool window that never takes the
/// focus, with a type-ahead search.
class TPopupListbox : public QListWidget {
public:
    explicit TPopupListbox(TAgileMultiEdit *owner);

    /// The height of one row in pixels.
    int ItemHeight() const;
    QString SearchText() const { return m_search; }

    /// The clock of the type-ahead search in milliseconds (a steady clock unless replaced).
    std::function<qint64()> TickCount;

    static constexpr int kSearchPause = 2000;
    static constexpr int kMaxSearch = 32;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TAgileMultiEdit *m_owner;
    QString m_search;
    qint64 m_lastKey = 0;
};

/// The single-line editor of the value cell.
class TAgileEdit : public QLineEdit {
public:
    explicit TAgileEdit(TTreeGrid *grid);
    ~TAgileEdit() override;

    /// Shows the editor over the rectangle (grid viewport coordinates) for the proxy; an empty
    /// rectangle hides it. A pending change of another proxy is committed first.
    void ShowAt(const QRect &rect, TItemProxy *proxy, bool redraw);
    /// Commits a pending change and hides the editor.
    void HideEditor();
    /// The text from the proxy (empty without one), not modified, all selected.
    void Reload();
    /// Writes a typed change to the proxy. A refused value leaves the typed text in the editor,
    /// marked modified, and the exception goes on to the caller.
    void Commit();

    TTreeGrid *Grid() const { return m_grid; }
    TItemProxy *Proxy() const { return m_proxy; }
    bool IsCommitting() const { return m_committing; }
    QString LoadedText() const { return m_loadedText; }
    /// The proxy is gone (its row was deleted): drops it without writing anything.
    void ForgetProxy(const TItemProxy *proxy);

protected:
    /// Loads what the editor shows of a new proxy (the text here).
    virtual void LoadContents();
    /// The width of the button beside the text (none here).
    virtual int ButtonWidth() const { return 0; }
    void UpdateTextRect();

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    /// Runs when the focus leaves (commits here).
    virtual void LeaveEditor();
    /// The editor's own drop-down list took the activation.
    virtual bool IsOwnPopupActive() const;
    void PassKeyToGrid(QKeyEvent *event);

    TTreeGrid *m_grid;
    TItemProxy *m_proxy = nullptr;

private:
    QString m_loadedText;
    bool m_committing = false;
};

/// The editor with a dialog button or a drop-down value list at its right edge.
class TAgileMultiEdit : public TAgileEdit {
public:
    explicit TAgileMultiEdit(TTreeGrid *grid);
    ~TAgileMultiEdit() override;

    static constexpr int kDropDownRows = 8;

    quint8 EditStyle() const { return m_editStyle; }
    bool ListVisible() const { return m_listVisible; }
    /// The drop-down list (made on first use).
    TPopupListbox *PickList();
    /// Drops the value list down below the editor (above it at the screen's bottom).
    void DropDown();
    /// Hides the list, taking its selected value when accepted; without a list showing it
    /// commits the pending change instead.
    void CloseUp(bool accept);
    /// Runs the proxy's dialog; a change is announced and reloaded.
    void ButtonClick();
    QRect ButtonRect() const;

protected:
    void LoadContents() override;
    int ButtonWidth() const override;
    void LeaveEditor() override;
    bool IsOwnPopupActive() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void LoadPickList();
    bool HandleListKey(QKeyEvent *event);

    std::unique_ptr<TPopupListbox> m_pickList;
    QListWidget *m_activeList = nullptr;
    quint8 m_editStyle = 0;
    bool m_pressed = false;
    bool m_tracking = false;
    bool m_pickListLoaded = false;
    bool m_listVisible = false;
};

/// The remembered layout of the rows for one class of objects.
class TExpander {
public:
    explicit TExpander(TClass cls) : m_class(cls) {}

    TClass Class() const { return m_class; }
    /// A 32-bit little-endian row count, then a byte per row in absolute order: 1 expanded.
    const QByteArray &States() const { return m_states; }
    /// The texts from the top-level row down to the selected row.
    const QStringList &SelectedPath() const { return m_path; }

    void Save(TTreeGrid *grid);
    void Restore(TTreeGrid *grid) const;

private:
    TClass m_class;
    QByteArray m_states;
    QStringList m_path;
};

/// Remembers the grid's layout per class of the object shown.
class TTreeMan {
public:
    explicit TTreeMan(TTreeGrid *grid) : m_grid(grid) {}

    /// Saves the grid's layout as that of the object's class (nothing for no object).
    void RememberLayout(const TObject *object);
    /// Restores the layout remembered for the object's class (else the current one); without
    /// any the first row is selected.
    void RestoreLayout(const TObject *object);
    int Count() const { return int(m_expanders.size()); }

private:
    TTreeGrid *m_grid;
    std::vector<std::unique_ptr<TExpander>> m_expanders;
    TExpander *m_current = nullptr;
};

/// The tree grid.
class TTreeGrid : public QTreeWidget {
public:
    explicit TTreeGrid(QWidget *parent = nullptr);
    ~TTreeGrid() override;

    static constexpr int kMinColumnWidth = 40;

    bool IsUpdating() const { return m_updateCount > 0; }
    int UpdateCount() const { return m_updateCount; }
    void BeginUpdate();
    void EndUpdate();

    /// Hides the editor and deletes every row.
    virtual void Clear();

    int SplitPos() const { return m_splitPos; }
    /// Keeps both columns at least kMinColumnWidth wide; repaints only on a change.
    void SetSplitPos(int x);

    /// Fires OnValueChanged; the owner wires each proxy's change notification here.
    virtual void DoValueChanged(TItemProxy *proxy);

    bool IsEmpty() const { return topLevelItemCount() == 0; }
    bool IsCommitting() const;
    /// The texts of the selected row and its ancestors, top level first (empty without one).
    QString GetSelectedPath(const QString &separator) const;
    void RevertEditor();
    QString GetEditorText() const;
    bool EditorTextEmpty() const { return GetEditorText().isEmpty(); }

    /// A new row under the parent (top level for none) showing the proxy, which the row owns.
    QTreeWidgetItem *AddRow(QTreeWidgetItem *parent, const QString &name, TItemProxy *proxy);
    /// The proxy a row holds (none when it was never given one or could not be read).
    static TItemProxy *ProxyOf(const QTreeWidgetItem *row);
    /// The text a row's value cell shows.
    QString ValueText(QTreeWidgetItem *row) const;

    TAgileMultiEdit *Editor() const { return m_editor; }
    TTreeMan &LayoutMan() { return m_layout; }
    /// Re-places the editor over the value cell of the selected row (hides it without one).
    void UpdateEditor(bool redraw = false);
    /// Expands or collapses the selected row.
    void ToggleSelected();
    /// The value cell of a row (viewport coordinates).
    QRect ValueCell(QTreeWidgetItem *row) const;
    bool IsDraggingDivider() const { return m_dragging; }
    bool IsDestroying() const { return m_destroying; }

    /// Fired when the outermost update ends, with the selected row.
    std::function<void(TTreeGrid *, QTreeWidgetItem *)> AfterUpdate;
    std::function<void(TTreeGrid *, TItemProxy *)> OnValueChanged;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

public:
    void reset() override;

private:
    friend class TGridRow;
    void ProxyGone(const TItemProxy *proxy);
    bool OverDivider(int x) const { return x > m_splitPos - 3 && x < m_splitPos + 4; }

    TTreeMan m_layout;
    TAgileMultiEdit *m_editor;
    int m_splitPos = 100;
    int m_updateCount = 0;
    int m_nodesUpdate = 0;
    bool m_formLocked = false;
    bool m_dragging = false;
    bool m_destroying = false;
};
