#pragma once
// The bulk field correction dialog: TCorrDlg composes a TDataCorrector for a data node (the
// fields to correct, for each an ordered list of correction methods, the direction and where
// the pass starts). TStrGrid is the numbered string grid it edits substitution pairs in
// (TSubstGrid), TMethodList and TMethodDlg offer the correction methods of a field kind from
// a catalogue text.

#include "lumivane/controls/uh_form.h"

#include <QString>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TCorrMethod;
class TDataCorrector;
class TDataNode;
class TField;
class TFieldCorrector;
class TFieldView;
class TSDbGrid;
class TSplitPan;
class TStrView;
class TStrings;

/// A string grid with a numbered fixed first column (the header row is the fixed row). Down on
/// a filled last row appends a row, Ctrl+Delete deletes the current one, an empty last row
/// goes when another row is chosen; rows move by dragging their number cell.
class TStrGrid : public QTableWidget {
public:
    explicit TStrGrid(QWidget *parent = nullptr);

    std::function<void(TStrGrid *)> OnAddRow;
    std::function<void(TStrGrid *)> OnDelRow;
    std::function<void(TStrGrid *)> OnShowProps;
    /// Asked before a row is appended: (grid, column, row, allow); allow starts true.
    std::function<void(TStrGrid *, int column, int row, bool &allow)> AddRowQuery;

    void BeginUpdate();
    void EndUpdate();
    /// All cells right of the number column are empty.
    bool IsEmptyRow(int row) const;
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString &text);
    /// Appends a row when AddRowQuery allows; true when appended.
    bool AppendRow();
    /// Clears the row and removes it unless it is the only one.
    void DeleteRow(int row);
    /// Deletes every row (one empty row stays).
    void ClearRows();
    /// Moves a row to another place; the numbers follow.
    void MoveRow(int from, int to);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Renumber();
    /// Writes an open editor's text into its cell and closes it.
    void CommitEditor();
    void CurrentMoved(int row, int previousRow);

    int m_updates = 0;
    int m_dragRow = -1;
    bool m_dropping = false;
};

/// The grid of substitution pairs: the first data column the value to find, the second its
/// substitute.
class TSubstGrid : public TStrGrid {
public:
    explicit TSubstGrid(QWidget *parent = nullptr);

    QString ValueTitle() const;
    void SetValueTitle(const QString &title);
    QString SubstTitle() const;
    void SetSubstTitle(const QString &title);
    /// One "value=substitute" line per row whose value is not empty (the list is cleared first).
    void GetSubsts(TStrings &list) const;
    /// The rows become the lines' names, each with the value of the first line of its name.
    void SetSubsts(const TStrings &list);
    int SubstCount() const;
};

/// A tree of correction methods read from a catalogue text: one method key or group caption a
/// line, each leading "-" one level deeper. A line the dictionary translates is a method (its
/// key the line, its caption the translation); any other is a group.
class TMethodList : public QTreeWidget {
public:
    explicit TMethodList(QWidget *parent = nullptr);
    void LoadCatalogue(const QString &text);
    /// The method key of the item; empty for a group.
    static QString MethodKey(const QTreeWidgetItem *item);
};

/// The method chooser: a click or Enter on a method closes with OK, Escape cancels.
class TMethodDlg : public TForm {
    LV_CLASS(TMethodDlg)

public:
    explicit TMethodDlg(TComponent *owner);
    TMethodList *MethodList() const { return m_list; }
    /// OK with the item when it is a method.
    bool ChooseItem(QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TMethodList *m_list;
};

/// The method chooser over the catalogue text; true on OK with the method's key and caption.
bool ChooseMethod(const QString &catalogue, QString &methodKey, QString &caption);

class TCorrDlg : public TUHForm {
    LV_CLASS(TCorrDlg)

public:
    explicit TCorrDlg(TComponent *owner);
    ~TCorrDlg() override;

    /// The node, the corrector to edit (null: the dialog makes one) and the current field (may
    /// be null); call once before showing.
    void Setup(TDataNode *node, TDataCorrector *corrector, TField *currentField);
    TDataCorrector *Corrector() const { return m_corrector; }
    bool CreatedHere() const { return bool(m_own); }
    /// Hands a corrector the dialog made to the caller.
    TDataCorrector *ReleaseCorrector();
    /// Page values into the current method; a corrector made here is freed unless the dialog
    /// ended with OK.
    void Finish(bool ok);

    TFieldView *FieldList() const { return m_fieldList; }
    TStrView *Ops() const { return m_ops; }
    TSubstGrid *SGrid() const { return m_grid; }
    QStackedWidget *Notebook() const { return m_notebook; }
    QLineEdit *StartEdit() const { return m_start; }
    QLineEdit *IncValEdit() const { return m_incVal; }
    QLineEdit *RepNullEdit() const { return m_repNull; }
    QRadioButton *DirectionItem(int index) const;
    QRadioButton *OriginItem(int index) const;
    QToolButton *DoItButton() const { return m_btDoIt; }
    QToolButton *AddFieldButton() const { return m_btAddField; }
    QToolButton *DelFieldButton() const { return m_btDelField; }
    QToolButton *AddMethodButton() const { return m_btAddMet; }
    QToolButton *DelMethodButton() const { return m_btDelMet; }

    /// The field chooser's pick, or null; replaceable for tests.
    static std::function<TField *(TDataNode *node, const QList<TField *> &listed)> &
    ChooseFieldHook();
    /// The catalogue text of a field kind key ("TStringField" ...).
    static QString MethodCatalogue(const QString &kindKey);
    /// The catalogue key of the field's kind; empty for other kinds.
    static QString FieldKindKey(const TField *field);

    void AddField();
    /// Adds the field (when not listed) with a new corrector and selects it.
    void AddFieldOf(TField *field);
    void DeleteField();
    void AddMethod();
    /// Appends a method of the class to the selected field's script and shows it.
    TCorrMethod *AddMethodOf(const QString &className, const QString &caption);
    void DeleteMethod();
    void ClearList(TStrView *list);
    /// The grid's substitutions into the "TStrReplace" section of the file, and back.
    void SaveSubstFile(const QString &fileName);
    void OpenSubstFile(const QString &fileName);
    /// The page of the method (null: the empty page).
    void ShowMethod(TCorrMethod *method);
    /// The page values into the current method.
    void StoreMethod();
    void UpdateButtons();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFieldCorrector *SelectedCorrector() const;
    TCorrMethod *SelectedMethod() const;
    void ListMethods();
    void AppendFieldItem(TField *field);
    void BuildMenus();

    TDataNode *m_node = nullptr;
    TDataCorrector *m_corrector = nullptr;
    std::unique_ptr<TDataCorrector> m_own;
    TCorrMethod *m_current = nullptr;
    TField *m_currentField = nullptr;
    bool m_finished = false;

    QToolButton *m_btDoIt = nullptr;
    QToolButton *m_btCancel = nullptr;
    QGroupBox *m_direction = nullptr;
    QGroupBox *m_origin = nullptr;
    QButtonGroup *m_directionGroup = nullptr;
    QButtonGroup *m_originGroup = nullptr;
    TSplitPan *m_hsPan = nullptr;
    TSplitPan *m_vsPan = nullptr;
    QToolButton *m_btAddField = nullptr;
    QToolButton *m_btDelField = nullptr;
    QToolButton *m_btAddMet = nullptr;
    QToolButton *m_btDelMet = nullptr;
    TFieldView *m_fieldList = nullptr;
    TStrView *m_ops = nullptr;
    QStackedWidget *m_notebook = nullptr;
    TSubstGrid *m_grid = nullptr;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_incVal = nullptr;
    QLineEdit *m_repNull = nullptr;
    QMenu *m_substMenu = nullptr;
    QMenu *m_listMenu = nullptr;
    QAction *m_miOpen = nullptr;
    QAction *m_miSave = nullptr;
    QAction *m_miClear = nullptr;
    QAction *m_miProps = nullptr;
    TStrView *m_menuList = nullptr;
};

/// The correction dialog for the node, captioned `caption`: corrector null makes a new one
/// (which the caller then owns); true when the user chose OK and the corrector has at least
/// one field.
bool EditCorrection(const QString &caption, TDataNode *node, TDataCorrector *&corrector,
                    TField *currentField);
