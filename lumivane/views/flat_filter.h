#pragma once
// TFlatFilter: the filter builder. A tree whose first level lists the fields of the current
// data node and whose second level holds conditions on a field (a compare kind and a value).
// Each item carries a state picture that switches it on or off and shows how it joins its
// predecessor (none, AND, OR). Every change builds the filter again: the node applies the
// active expression as its user filter and keeps the full expression and the state text, so
// the same conditions come back when the node is shown again. The builder saves and loads
// `.flt` files, copies and pastes its state in a clipboard format of its own and switches the
// node's user filter. An expression read from a file, the clipboard or the node never reaches
// the node as text: it is taken apart into conditions on the builder's fields and built again.

#include "lumivane/controls/base_tree.h"
#include "lumivane/views/filter_text.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class TDataNode;
class TDataSource;
class TField;
class TFlatFilterDataLink;
class TPopupMenu;
class TMenuItem;

class TFlatFilter : public TBaseTree {
public:
    explicit TFlatFilter(QWidget *parent = nullptr);
    ~TFlatFilter() override;

    /// The clipboard format of the builder's state lines.
    static const QString kClipFormat;
    /// The extension of filter files.
    static const QString kFileExt;

    TDataSource *DataSource() const;
    /// Links the builder to the node's source; the tree is built when the source is active.
    void SetDataSource(TDataSource *source);
    TDataNode *Node() const { return m_node; }
    /// A node is set, it is no agile node and it is open.
    bool IsNodeUsable() const;
    /// Builds the tree from the node: its fields, then its stored expression and state.
    void Rebuild();
    /// Field items take their fields' display labels again.
    void RelabelFields();

    bool IsFieldItem(const QTreeWidgetItem *item) const;
    bool IsCondition(const QTreeWidgetItem *item) const;
    QTreeWidgetItem *FieldItemOf(QTreeWidgetItem *item) const;
    QTreeWidgetItem *FindFieldItem(const QString &fieldName) const;
    TField *FieldOf(const QTreeWidgetItem *item) const;
    QList<QTreeWidgetItem *> FieldItems() const { return m_fieldItems; }
    bool HasConditions() const;
    /// The field of the field item selected last.
    TField *CurrentField() const { return m_currentField; }

    /// A condition holding the field's current value (the null kind for a null value).
    QTreeWidgetItem *AddCondition(QTreeWidgetItem *fieldItem);
    /// AddCondition to the selected item's field item.
    void AddConditionAtHit();
    void SetConditionKind(QTreeWidgetItem *condition, int kind);
    static int ConditionKind(const QTreeWidgetItem *condition) { return ImageIndex(condition); }
    /// The stored value a condition compares with.
    static QString ConditionValue(const QTreeWidgetItem *condition);
    void SetConditionValue(QTreeWidgetItem *condition, const QString &caption);
    bool IsItemOn(const QTreeWidgetItem *item) const;
    /// Switches an item on or off keeping its joiner (a field item goes off with its last
    /// condition, and on with its first).
    void SetActive(QTreeWidgetItem *item, bool on);
    void SetJoiner(QTreeWidgetItem *item, TFilterJoiner joiner);
    /// Enter, Space: the item's on-state turned over, then the filter applied.
    void ToggleItem(QTreeWidgetItem *item);
    void DeleteCondition(QTreeWidgetItem *condition);
    void EraseConditions(QTreeWidgetItem *fieldItem);
    void EraseAll();
    /// Deletes the selected condition, or the selected field item's conditions.
    void DeleteSelected();

    /// The items as the filter texts see them.
    QList<TFilterFieldItem> Description() const;
    QString ActiveExpression() const;
    QString FullExpression() const;
    QString StateText() const;
    /// Replaces all conditions by those of an expression (see the class comment); what is not
    /// an expression of conditions on the builder's fields is refused with message 50502
    /// (false).
    bool LoadExpression(const QString &text);
    void ApplyStateText(const QString &text);
    /// The node's user filter := the active expression; its stored filter := the full one; its
    /// stored state := the state text.
    void ApplyFilter();

    void SaveState(QStringList &lines) const;
    /// Loads state lines (a file's, the clipboard's); other structures (50500) and damaged
    /// lines (50501) are refused and change nothing.
    void LoadState(const QStringList &lines);
    void SaveToFile(const QString &path) const;
    void LoadFromFile(const QString &path);
    QString FileName() const { return m_fileName; }

    bool IsUserFilterActive() const;
    void SetUserFilterActive(bool on);

    /// The builder's popup menu; MergeMenu puts another popup's items in as a submenu.
    TPopupMenu *PopupMenu() const { return m_popup.get(); }
    void MergeMenu(TPopupMenu *other, int index, const QString &caption);
    /// The builder takes the look kept in its node's style (font and colour).
    void ApplySetup();
    /// Edits that look; a confirmed change goes to every other data node of the bus too.
    void EditViewSettings();
    /// The field the "Properties" command shows: the hit item's, else the current field.
    TField *PropertiesObject() const;
    /// The property inspector's information page on that field (only with conditions).
    void ShowProperties();

    // Edit commands
    bool CanCut() override;
    bool CanPaste() override;
    bool CanDelete() override;
    bool CanEdit(QTreeWidgetItem *node) override;

    /// The current field changed.
    std::function<void(TFlatFilter *sender)> OnFieldSelect;

protected:
    void DoCopy() override;
    void DoPaste() override;
    void EditEnded() override;
    void DoEnter() override;
    QPixmap StatePicture(int index) const override;
    QPixmap KindPicture(int index) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TFlatFilterDataLink;
    void AddFieldItems();
    QTreeWidgetItem *AddConditionFromText(const TParsedFilterCondition &condition);
    void ClearTree();
    void SelectionChanged();
    void FocusSteps();
    void BuildPopups();
    void UpdatePopup();
    void CutAll();
    void SaveAs();
    void OpenFile();
    void CreateFolder();
    QString CurrentValueText(TField *field) const;

    std::unique_ptr<TFlatFilterDataLink> m_link;
    TDataNode *m_node = nullptr;
    QList<QTreeWidgetItem *> m_fieldItems;
    TField *m_currentField = nullptr;
    QString m_fileName;
    bool m_loadingExpression = false;
    bool m_filling = false;
    bool m_clearing = false;
    bool m_destroying = false;
    // The item the last mouse press concerns and its on-state then.
    QTreeWidgetItem *m_hitItem = nullptr;
    bool m_hitWasOn = false;
    std::unique_ptr<TPopupMenu> m_popup;
    std::unique_ptr<TPopupMenu> m_joinerPopup;
    std::unique_ptr<TPopupMenu> m_kindPopup;
    int m_merged = 0;
    QStringList m_kindTexts;
};
