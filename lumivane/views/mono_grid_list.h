#pragma once
// TMonoGridList: the drop-down record list of the record grid's in-place editor. It is a list
// view over the records of a look-up node that shows one field and reads only the rows on
// screen. While it is attached it moves the look-up data set's cursor (the user's choice is the
// current record); detaching puts the data set back on the record it stood on.

#include "lumivane/views/scroll_view.h"

#include "platform/db/dataset.h"

class TMonoGridList : public TDbListView {
    LV_CLASS(TMonoGridList)

public:
    explicit TMonoGridList(TComponent *owner, QWidget *parent = nullptr);
    ~TMonoGridList() override;

    /// Links the list to the source's data set and field and remembers its record.
    void Attach(TDataSource *source, const QString &field);
    /// Unlinks the list; the data set goes back to the record remembered by Attach.
    void Detach();
    bool IsAttached() const { return m_attached; }
    /// Keeps the current record when its text equals Text (ignoring case), else moves to the
    /// first record of Condition; true when one of them holds.
    bool Locate(const QString &text, const QString &condition);
    /// The texts of the rows on screen, top to bottom.
    QStringList RowTexts() const;
    /// Whether a viewport point lies on a row that holds a record.
    bool IsRowAt(const QPoint &point) const;

private:
    bool m_attached = false;
    TBookmark m_home;
};
