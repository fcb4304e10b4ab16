#pragma once
// List pickers: one-line editors with a drop-down list under their side button. They offer
// the values a field may take and complete typed text against them. TDbStrCombo offers the
// field editor's pick list; the record-list pickers offer the values of a data set column:
// TDbLookupList the look-up node's field, TDbAutoList the distinct values of the field found
// by an SQL query over the node's table (opened on first need, not at each build), and
// TDbDistinctList the distinct values of a file-based node. The drop-downs are pop-up windows.

#include "lumivane/forms/db_editors.h"

#include <QListWidget>
#include <QStringList>
#include <memory>

class TMyQuery;

/// The pop-up list of a picker.
class TStrListBox : public QListWidget {
public:
    explicit TStrListBox(TDbMultiEdit *owner);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TDbMultiEdit *m_owner;
};

class TDbListPicker : public TDbMultiEdit {
public:
    TDbListPicker(TDutyForm *form, QWidget *parent);

    /// Completes typed text against the values; true when a value was found.
    virtual bool MatchText(const QString &text);
    virtual void PrepareDropDown();
    virtual int DropDownHeight() const;
    /// The values offered (loading them when needed).
    virtual QStringList Values() { return m_values; }
    void ButtonAction() override;
    void CloseUp(bool accept) override;
    TStrListBox *List() const { return m_list; }
    /// Where the drop-down goes on the screen for the editor's position.
    QRect DropDownBounds() const;
    /// The rows shown at once (the field's combo box style, 7 without an extension).
    int DropDownCount() const;

protected:
    void TextChanged() override;
    bool KeyPress(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    /// Fills the list from Values.
    void FillList();
    QStringList m_values;

private:
    bool AutoComplete() const;
    TStrListBox *m_list;
    int m_lastLength = 0;
};

/// The field editor's pick list.
class TDbStrCombo : public TDbListPicker {
public:
    using TDbListPicker::TDbListPicker;
    void FieldSetup() override;
};

/// The values of one column of a data set.
class TDbGridPicker : public TDbListPicker {
public:
    using TDbListPicker::TDbListPicker;
    void RefreshList() override;
    bool CanRefreshList() const override { return true; }
    QStringList Values() override;

protected:
    /// Reads the values; false when they cannot be read.
    virtual bool LoadValues() = 0;
    bool m_loaded = false;
};

/// The look-up node's field (or the field's own column where the data set can be read).
class TDbLookupList : public TDbGridPicker {
public:
    using TDbGridPicker::TDbGridPicker;

protected:
    bool LoadValues() override;
};

/// The distinct values of the field by a query over the node's table.
class TDbAutoList : public TDbGridPicker {
public:
    TDbAutoList(TDutyForm *form, QWidget *parent);
    ~TDbAutoList() override;
    /// The query (null until first needed).
    TMyQuery *Query() const { return m_query.get(); }
    bool QueryFailed() const { return m_failed; }

protected:
    bool LoadValues() override;

private:
    std::unique_ptr<TMyQuery> m_query;
    bool m_failed = false;
};

/// The distinct values of a file-based node's column.
class TDbDistinctList : public TDbGridPicker {
public:
    using TDbGridPicker::TDbGridPicker;
    void RefreshList() override {}

protected:
    bool LoadValues() override;
};
