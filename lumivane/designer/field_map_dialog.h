#pragma once
// Mapping target fields to source fields. TFieldGrid has a row per target field (the column
// headed "Target") with the source field mapped on it, if any (the column headed "Source"); the
// source fields come from a field list beside it, which hides those already used. Its map is a
// list of "target=source" lines. TFieldMapDlg puts the grid, the source list and the mapping
// commands together; alone or as a wizard page.

#include "lumivane/controls/flat_menu.h"
#include "lumivane/designer/field_list_dialog.h"

#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TDataNode;
class TDataSet;
class TField;
class TSplitPan;
class TStringList;
class TStrings;

class TFieldGrid : public QTableWidget {
public:
    explicit TFieldGrid(QWidget *parent = nullptr);
    ~TFieldGrid() override;

    /// The list of source fields (not owned); the grid makes it leave out the used ones.
    TFieldView *SourceList() const { return m_sourceList; }
    void SetSourceList(TFieldView *view);
    /// After every change of the map (unless Quiet).
    std::function<void()> OnMapChanged;

    /// Finishing is allowed with nothing mapped.
    bool AllowEmpty = false;
    /// The map runs the other way: no required markers, one mapping is enough.
    bool Inverse = false;
    /// Targets that cannot be written get rows too.
    bool IncludeReadOnly = false;
    /// OnMapChanged is not fired while set.
    bool Quiet = false;
    /// The next SetSource binds even the data set it has.
    bool FirstBind = false;

    TDataSet *Source() const { return m_source; }
    /// Binds the source data set (the source list shows the node owning it) and clears the map.
    void SetSource(TDataSet *dataSet);
    /// SetSource without OnMapChanged.
    void SetSourceQuiet(TDataSet *dataSet);
    TDataSet *Target() const { return m_target; }
    /// Rows for the target's fields (a target the grid opened from a path is freed).
    void SetTarget(TDataSet *dataSet);
    /// The target is the data table at the path, opened and owned by the grid; an empty path, a
    /// text or spreadsheet file, or a path that names no data table leaves no rows.
    void SetTargetPath(const QString &path);
    QString TargetPath() const { return m_targetPath; }

    /// The data rows (the header is not one).
    int Rows() const { return int(m_rows.size()); }
    TField *TargetField(int row) const;
    TField *SourceField(int row) const;
    /// Maps the field on the row (null unmaps it) and tells of the change.
    void MapRow(int row, TField *source);
    /// The "target=source" lines of the mapped rows.
    TStringList &Map() const { return *m_map; }

    /// Each "target=source" line maps the source list's field of that name (any case) on the row
    /// of the target field of that name (any case).
    void LoadMap(const TStrings &lines);
    void BuildMap();
    /// The target and the source field names of the mapped rows, each list joined by ";".
    void GetFieldLists(QString &targets, QString &sources) const;
    /// The source list's selected field on the current row; then the next row is current.
    void AddSelected();
    /// Row n gets the source list's item n, while both last (the map is cleared first).
    void AddByOrder();
    /// Each listed source field goes on the row of the target field of the same name.
    void AddByNames();
    void RemoveCurrent();
    void ClearAll();
    bool CanFinish() const;
    /// Exchanges the two header captions.
    void SwapHeaders();
    bool HasMapped() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *e) override;

private:
    struct TRow {
        TField *Target = nullptr;
        TField *Source = nullptr;
    };
    void Bind(TDataSet *dataSet, bool quiet);
    void RebuildRows();
    void SetSourceCell(int row, TField *source);
    void MapChanged();
    void FreeOwnedTarget();
    bool IsUsed(const TField *field) const;
    int RowOfTarget(const QString &name) const;

    // The list may go before the grid.
    QPointer<TFieldView> m_sourceList;
    TDataSet *m_source = nullptr;
    TDataSet *m_target = nullptr;
    std::unique_ptr<TDataSet> m_ownedTarget;
    QString m_targetPath;
    std::unique_ptr<TStringList> m_map;
    std::vector<TRow> m_rows;
};

class TFieldMapDlg : public TDlgForm {
    LV_CLASS(TFieldMapDlg)

public:
    explicit TFieldMapDlg(TComponent *owner);

    TFieldGrid *FieldGrid() const { return m_grid; }
    TFieldView *SrcList() const { return m_src; }
    TSplitPan *SplitPan() const { return m_split; }
    QAction *AddAction() const { return m_actAdd; }
    QAction *AddByNamesAction() const { return m_actAddAName; }
    QAction *AddByOrderAction() const { return m_actAddAll; }
    QAction *RemoveAction() const { return m_actRemove; }
    QAction *ClearAction() const { return m_actClear; }
    QAction *PropsAction() const { return m_actProps; }

    /// Binds the list (not owned) and loads its lines into the grid.
    void SetFieldMap(TStrings *list);
    /// The bound list takes the grid's map (nothing without a bound list).
    void StoreFieldMap();
    void UpdateActions();
    bool CanFinish() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowProps();

    TSplitPan *m_split = nullptr;
    TFieldGrid *m_grid = nullptr;
    TFieldView *m_src = nullptr;
    QAction *m_actAdd = nullptr;
    QAction *m_actAddAName = nullptr;
    QAction *m_actAddAll = nullptr;
    QAction *m_actRemove = nullptr;
    QAction *m_actClear = nullptr;
    QAction *m_actProps = nullptr;
    QMenu *m_menu = nullptr;
    TStrings *m_bound = nullptr;
};
