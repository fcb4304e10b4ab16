#pragma once
// TFieldView: the fields of one data node, through their field extensions, with a glyph per
// field type, optional check boxes bound to a boolean field property, in-place editing of
// display labels and, with ManualSort, reordering that sets the field order. It keeps a linked record
// grid and a linked task box in step with its selection.

#include "lumivane/controls/str_view.h"
#include "lumivane/designer/field_images.h"
#include "platform/db/field_types.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <memory>

class TActionBox;
class TDataNode;
class TField;
class TFieldExt;
class TSDbGrid;
class TTaskBox;

class TFieldView : public TObjectView {
public:
    explicit TFieldView(QWidget *parent = nullptr);
    ~TFieldView() override;

    TFieldImageList *SmallImages() const { return m_images.get(); }

    TDataNode *Node() const { return m_node; }
    /// Lists the node's fields (null: none); when the node changes the list is filled anew,
    /// then the linked grid's selected field is selected here.
    void SetNode(TDataNode *node);

    // ---- the listing filter
    /// Field types listed (empty: all).
    QList<TFieldType> Types;
    bool VisibleOnly = false;
    bool EditableOnly = false;
    /// Only fields whose extension accepts tasks.
    bool ForTask = false;

    // ---- restrictions (at most one is used: field, then list, then strings)
    /// Only this field.
    TField *RestrictField = nullptr;
    /// Only fields not in this list (not owned).
    const QList<TField *> *RestrictList = nullptr;
    /// Only fields named in it or held as its objects (not owned; empty: no restriction).
    TStrings *RestrictStrings = nullptr;
    /// A field for which it answers true is left out.
    std::function<bool(const TField *field)> Excluded;

    /// When not empty, only the fields it names (any case).
    const QStringList &NameFilter() const { return m_nameFilter; }
    void SetNameFilter(const QStringList &names) { m_nameFilter = names; }

    /// The boolean field property the check boxes show (empty: no check boxes).
    QString CheckProperty() const { return m_checkProperty; }
    void SetCheckProperty(const QString &name);
    /// Checks or unchecks every item, each as if the user did it.
    void CheckAll(bool checked);

    /// The record grid whose selected field this view follows and leads (may be null).
    TSDbGrid *LinkedGrid() const { return m_gridGuard ? m_grid : nullptr; }
    void SetLinkedGrid(TSDbGrid *grid);
    /// The task box that shows the tasks of the selected field extension (may be null).
    TTaskBox *LinkedTaskBox() const { return m_boxGuard ? m_taskBox : nullptr; }
    void SetLinkedTaskBox(TTaskBox *box);

    TFieldExt *SelectedFieldExt() const;
    TField *SelectedField() const;
    /// The field of the item at index, or null.
    TField *FieldAt(int index) const;
    /// The node's display label; empty without a node.
    QString GetNodeLabel() const;
    /// Appends an item for the extension (captioned and with its glyph) outside the filling.
    QTreeWidgetItem *AddFieldItem(TFieldExt *ext);
    /// Selects the item of the field; false when it is not listed.
    bool SelectField(const TField *field);

    /// A field that is not calculated and publishes "EditFormat" or "EditMask".
    static bool HasEditFormat(const TField *field);
    /// The object publishes "DisplayFormat".
    static bool HasDisplayFormat(const TObject *object);
    static QString GetDisplayFormat(const TObject *object);
    /// Asks for the field's display format (captioned with its label and the prompt); true
    /// when it was written.
    bool EditDisplayFormat(TField *field, const QString &prompt);
    /// Asks for the field's "EditMask" when it publishes one, else its "EditFormat".
    bool EditEditFormat(TField *field, const QString &prompt);

    /// No caption is edited, the node is ready and its Design right is granted.
    bool CanAdd() const;
    /// The bus's field collection editor for the node.
    void Add();

    // ---- the field commands (those through the field factory live with the factory)
    /// A field made through the field factory; the list is filled anew and selects it.
    void CreateField();
    /// A field is selected, fields may be added and the node keeps persistent fields.
    bool CanRecreate() const;
    /// The selected field recreated as another class through the field factory; selected.
    void RecreateAs();
    /// The node's unclaimed fields offered in the dual list dialog; filled anew on OK.
    void AddUnclaimedFields();
    /// The node is ready, uses default fields and its Design right is granted.
    bool CanMakePermanent() const;
    /// The node's default fields become persistent; the selected item is shown anew.
    void MakePermanent();
    /// The selected extension's settings go to the matching extensions of the nodes sharing
    /// its node's data; how many took them.
    int PropagateProps();
    /// The selected fields go from every node sharing this node's data, then from this one.
    void RemoveFromAllTables();
    bool CanDelete() override;
    /// With FreeObjects, an extension that may not be removed stops the deletion with message
    /// 50035.
    void DeleteSelected() override;
    /// Brings the linked grid's selected field into the selection.
    void SyncGrid();
    /// The action set whose pop-up menu the view shows (not owned; null: none).
    void SetActions(TActionBox *actions);

protected:
    void Fill() override;
    bool CanFill() override { return true; }
    bool IsItemChecked(QTreeWidgetItem *item) override;
    void DoCheckChanged(QTreeWidgetItem *item) override;
    void FreeItemObject(TObject *object) override;
    void RemoveItemData(QTreeWidgetItem *item) override;
    void AfterDelete() override;
    void DoAfterMove() override;
    void UpdateItem(QTreeWidgetItem *item) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    /// The program's "show in the inspector" message shows the selected field there.
    bool event(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool Allowed(TFieldExt *ext) const;
    void ItemChecked(QTreeWidgetItem *item);
    void EditEnded(QTreeWidgetItem *item);
    void SelectionChanged();
    bool NodeReady() const;

    std::unique_ptr<TFieldImageList> m_images;
    TDataNode *m_node = nullptr;
    QStringList m_nameFilter;
    QString m_checkProperty;
    // The links are cleared when their widgets go (the guards then read null).
    TSDbGrid *m_grid = nullptr;
    QPointer<QWidget> m_gridGuard;
    TTaskBox *m_taskBox = nullptr;
    QPointer<QWidget> m_boxGuard;
    QPointer<TActionBox> m_actions;
    int m_itemsBeforeDelete = 0;
    int m_selectedBeforeDelete = 0;
};
