#pragma once
// TDataSource and TDataLink: how views and detail data sets follow a data set.

#include "platform/db/dataset.h"
#include "platform/rtl/object.h"

#include <functional>
#include <vector>

class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(TObject *sender, TField *field)>;

/// Connects a data set to data links (controls, detail data sets). Disabled sources show their
/// links an inactive data set.
class TDataSource : public TComponent {
    LV_CLASS(TDataSource)

public:
    explicit TDataSource(TComponent *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    /// Raises EDatabaseError "Circular datalinks are not allowed" when the data set's own
    /// master chain leads back to this source.
    void SetDataSet(TDataSet *dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool value) { m_autoEdit = value; }
    /// The data set's state as the links see it (inactive while disabled).
    TDataSetState State() const { return m_state; }
    /// Puts the data set into edit state when AutoEdit and it is browsing.
    void Edit();
    bool IsLinkedTo(TDataSet *dataSet) const;
    const std::vector<TDataLink *> &DataLinks() const { return m_links; }

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, const void *info);
    void UpdateState();
    void AddLink(TDataLink *link);
    void RemoveLink(TDataLink *link);
    void NotifyLinks(TDataEvent event, const void *info);
    static void TellEachLink(const std::vector<TDataLink *> &links, TDataEvent event,
                             const void *info);

    TDataSet *m_dataSet = nullptr;
    std::vector<TDataLink *> m_links;
    TDataSetState m_state = dsInactive;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

/// The receiving end of a data source. Subclasses override the notifications they need.
class TDataLink : public TObject {
public:
    TDataLink();
    ~TDataLink() override;

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const { return m_active; }
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    /// Records this link wants to show at once (a grid's visible rows); at least 1.
    int BufferCount() const { return m_bufferCount; }
    void SetBufferCount(int value);
    /// Puts the data set into edit state through the source (AutoEdit); true when editing.
    bool Edit();
    /// Asks this link to write pending changes into its fields (UpdateData).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField * /*field*/) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField * /*field*/) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, const void *info);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);

    TDataSource *m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
    bool m_updating = false;
    int m_bufferCount = 1;
};

/// The link a detail data set keeps to its master source: it reports master scrolling and
/// master field changes.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet *detail) : m_detail(detail) {}
    /// The master fields named by FieldNames (resolved while the master is active).
    const std::vector<TField *> &Fields() const { return m_fields; }
    QString FieldNames() const { return m_fieldNames; }
    void SetFieldNames(const QString &value);

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;

private:
    void ResolveFields();
    TDataSet *m_detail;
    QString m_fieldNames;
    std::vector<TField *> m_fields;
};
