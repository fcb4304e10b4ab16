#pragma once
// TMonoGridEdit: the in-place editor of the record grid. It binds itself to the current field's
// extension while it is shown, refuses characters and texts the extension does not accept,
// and stores what the user typed through the extension (its edit text, then its fill or clear
// task). By the cell's edit style it carries a side button: "..." runs the grid's edit button
// action (a look-up task or a dialog by the field's kind), an arrow drops down a list of the
// values the field may take: the extension's pick list, the look-up field of the records of its
// look-up node, or the result field of a look-up field's data set.

#include "lumivane/views/grid_base.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class QListWidget;
class QToolButton;
class TFieldExt;
class TMonoGrid;
class TMonoGridList;
class TPlainExt;

/// How the in-place editor offers values for a cell.
enum TGridEditStyle {
    gesSimple,     // typing only
    gesEllipsis,   // a "..." button runs the grid's edit button action
    gesPickList,   // a list of the extension's pick list
    gesRecordList, // a list of the look-up field of the extension's look-up records
    gesDataList    // a list of a look-up field's result values, storing the key
};

class TMonoGridEdit : public TInplaceEdit {
public:
    explicit TMonoGridEdit(TMonoGrid *grid);
    ~TMonoGridEdit() override;

    TMonoGrid *MonoGrid() const { return m_monoGrid; }
    /// The extension of the field the editor is bound to (null when none).
    TFieldExt *Binding() const { return m_binding; }
    /// Binds the editor to the current field's extension (the previous binding is released):
    /// length limit, password echo, and the extension reads its current value from the editor.
    void BindField();
    void ReleaseField();
    /// Stores a text into the current field: the field's edit text, then the extension's fill
    /// or clear task. Nothing when the record cannot enter edit mode; true when stored.
    bool SetFieldText(const QString &text);

    /// The style the editor took when it opened on its cell.
    TGridEditStyle EditStyle() const { return m_style; }
    /// The side button (shown for every style but the simple one).
    QToolButton *Button() const { return m_button; }
    /// The drop-down list of values; null until it first drops down.
    QListWidget *List() const { return m_list; }
    /// The drop-down list of a look-up node's records; null until it first drops down.
    TMonoGridList *RecordList() const { return m_recordList; }
    bool IsDropped() const { return m_dropped; }
    /// The values the dropped list offers (a record list: the rows on screen).
    QStringList ListValues() const;
    /// Fills the list for the style, selects the value the cell holds and shows it under the
    /// editor.
    void DropDown();
    /// Hides the list; with accept the selected value goes into the field (a look-up field's
    /// key into its key fields) and the grid's Enter action follows, without it the Enter
    /// action runs only when the grid's navigator says so for a dropped list.
    void CloseUp(bool accept);
    /// The side button: the grid's edit button action, or the list down and up.
    void ButtonAction();
    /// Pastes one line of the clipboard's text into a cell that takes typing (a text of
    /// several lines is refused with an error, a line break at its end dropped).
    void PasteText();
    /// Runs the selected text as a script in the active bus and puts the result (or the error
    /// text) in its place, then stores the editor's text; only on a cell that takes typing.
    void EvaluateSelection();

protected:
    bool CharTyped(QChar character) override;
    bool EditorKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    void Opened() override;
    void Closed() override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillValues();
    /// The list row that stands for the cell's value; -1 for none.
    int LocateValue() const;
    void UpdateButton();
    /// The next value after the cell's (the first after the last), stored and selected.
    void CycleValue();
    /// The record list over the look-up node's records, attached and on the record the typed
    /// text names (null without a usable look-up node); Located tells whether one matched.
    TMonoGridList *AttachRecordList(bool *located);
    void DropRecordList();
    /// The popup that is dropped or may drop for the style.
    QAbstractScrollArea *Popup() const;

    TMonoGrid *m_monoGrid;
    TFieldExt *m_binding = nullptr;
    TGridEditStyle m_style = gesSimple;
    QToolButton *m_button = nullptr;
    QListWidget *m_list = nullptr;
    TMonoGridList *m_recordList = nullptr;
    QStringList m_values;
    // The look-up key values of each row of a data list.
    QList<QVariantList> m_keys;
    bool m_dropped = false;
};
