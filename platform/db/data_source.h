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

    TDataSet *DataSet() const { return dataSet_; }
    /// Raises EDatabaseError "Circular datalinks are not allowed" when the data set's own
    /// master chain leads back to this source.
    void SetDataSet(TDataSet *dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool value) { autoEdit_ = value; }
    /// The data set's state as the links see it (inactive while disabled).
    TDataSetState State() const { return state_; }
    /// Puts the data set into edit state when AutoEdit and it is browsing.
    void Edit();
    bool IsLinkedTo(TDataSet *dataSet) const;
    const std::vector<TDataLink *> &DataLinks() const { return links_; }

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

    TDataSet *dataSet_ = nullptr;
    std::vector<TDataLink *> links_;
    TDataSetState state_ = dsInactive;
    bool enabled_ = true;
    bool autoEdit_ = true;
};

/// The receiving end of a data source. Subclasses override the notifications they need.
class TDataLink : public TObject {
public:
    TDataLink();
    ~TDataLink() override;

    TDataSource *DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    /// Records this link wants to show at once (a grid's visible rows); at least 1.
    int BufferCount() const { return bufferCount_; }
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

    TDataSource *dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
    int bufferCount_ = 1;
};

/// The link a detail data set keeps to its master source: it reports master scrolling and
/// master field changes.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet *detail) : detail_(detail) {}
    /// The master fields named by FieldNames (resolved while the master is active).
    const std::vector<TField *> &Fields() const { return fields_; }
    QString FieldNames() const { return fieldNames_; }
    void SetFieldNames(const QString &value);

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;

private:
    void ResolveFields();
    TDataSet *detail_;
    QString fieldNames_;
    std::vector<TField *> fields_;
};
