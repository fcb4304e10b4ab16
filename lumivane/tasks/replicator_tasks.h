#pragma once
// The replicator task: copies the rows of a source (a data node of the bus, or a table or data
// file named by a path) into a target (a data node, another table or data file, or an export
// file: spreadsheet, text or HTML) on a batch worker, matching target rows by key fields,
// mapping fields by name and pumping by one of the pump modes.

#include "lumivane/foundation/integration_services.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/type_info.h"

#include <QString>

#include <functional>
#include <memory>

class TDataNode;
class TDataSet;
class TDatabus;
class TStrings;

LV_DECLARE_ENUM(TPumpMode);

/// Messages: the replicator has no source, no target (argument: its title).
inline constexpr int kMsgReplicatorNoSource = 50111;
inline constexpr int kMsgReplicatorNoTarget = 50112;

class TReplicator : public TProTask {
    LV_CLASS(TReplicator)

public:
    explicit TReplicator(TComponent *owner);
    ~TReplicator() override;

    /// A target path that names a spreadsheet (".xls") or text (".txt") file keeps dpmCopy
    /// whatever is set: those files are always written anew.
    TPumpMode Mode() const { return m_mode; }
    void SetMode(TPumpMode value);
    TDataNode *Source() const { return m_source; }
    /// Outside loading the source is bound again.
    void SetSource(TDataNode *value);
    TDataNode *Target() const { return m_target; }
    /// Outside loading the target is bound again: its key fields become KeyFields.
    void SetTarget(TDataNode *value);
    /// The source node's tree path when there is one, else the stored path. Set outside
    /// loading: a data node of the bus with that tree path (any case) becomes the source and
    /// no path is kept; any other text is kept condensed against the bus's location and the
    /// source node goes.
    QString SourceURL() const;
    void SetSourceURL(const QString &value);
    QString TargetURL() const;
    void SetTargetURL(const QString &value);
    /// Lines target=source.
    TStrings *Mappings() const { return m_mappings.get(); }
    void SetMappings(TStrings *value);
    QString SourceFilter() const { return m_sourceFilter; }
    void SetSourceFilter(const QString &value) { m_sourceFilter = value; }
    /// Target fields that match a source row to a target row, separated by ';'.
    QString KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &value) { m_keyFields = value; }
    bool DelInputRec() const { return m_delInputRec; }
    void SetDelInputRec(bool value) { m_delInputRec = value; }
    /// Runs for each target record before it is posted, with the target's record as sender.
    TProTask *OnPopulate() const { return m_onPopulate; }
    void SetOnPopulate(TProTask *value) { LinkTask(m_onPopulate, value); }
    /// Its outcome as text is the source filter of a run.
    TProTask *OnGetSrcFilter() const { return m_onGetSrcFilter; }
    void SetOnGetSrcFilter(TProTask *value) { LinkTask(m_onGetSrcFilter, value); }

    /// The stored paths as they are (condensed).
    QString StoredSourceURL() const { return m_sourceURL; }
    QString StoredTargetURL() const { return m_targetURL; }
    /// The source path expanded against the bus's location (empty with a source node).
    QString SourcePath() const;
    /// The target path expanded against the bus's location (empty with a target node).
    QString TargetPath() const;

    /// The window that edits the replicator: a bus of its own that shows the source path, and
    /// what it hears when the source data set or the target changed.
    void SetSourceBus(TDatabus *bus);
    TDatabus *SourceBus() const { return m_sourceBus; }
    std::function<void(TDataSet *source)> OnSourceChanged;
    std::function<void()> OnTargetChanged;
    /// Binds the source again while a window edits the replicator: the source bus is closed for
    /// a source node and loads the source path otherwise (a bus file stands for the path of the
    /// table it shows first); OnSourceChanged hears of the data set.
    void RebindSource();

    bool CanExecute() override;
    bool UsesNode(TComponent *node) const override;
    /// From the source side the last mapping that reads the field goes; from the target side
    /// the mapping of the field and the field's key entry go.
    void ForgetField(TDataNode *node, const QString &name) override;
    void Notification(TComponent *component, TOperation operation) override;
    void Loaded() override;

protected:
    void CannotExecute() override;
    /// The base, then source and target are opened.
    void PrepareNode() override;
    /// Starts the export or the row transfer; the run ends when the worker reports back. A run
    /// that stops before a worker starts ends at once.
    void Perform() override;
    /// The base; a transient replicator (made for one run) then goes.
    void Finish() override;
    void UnlinkTask(TComponent *task) override;

private:
    bool IsSourceURLStored() const { return !m_source; }
    bool IsTargetURLStored() const { return !m_target; }
    void LinkTask(TProTask *&slot, TProTask *value);
    void RebindTarget();
    /// A URL naming a node of the bus binds that node (through bind) and is forgotten; any
    /// other text is kept in url, condensed against the bus once there is one, and unbinds it.
    void SetEndURL(const QString &value, QString &url, void (TReplicator::*bind)(TDataNode *));
    /// The source node's rows to copy: null for all of them.
    TMySelector *SourceSelection();
    QString SourceLabel() const;
    QString TargetLabel() const;
    void StartWorker(const QString &filter);
    bool HasFileTarget() const;

    TPumpMode m_mode = dpmAppend;
    TDataNode *m_source = nullptr;
    TDataNode *m_target = nullptr;
    QString m_sourceURL;
    QString m_targetURL;
    std::unique_ptr<TStrings> m_mappings;
    QString m_sourceFilter;
    QString m_keyFields;
    bool m_delInputRec = false;
    TProTask *m_onPopulate = nullptr;
    TProTask *m_onGetSrcFilter = nullptr;
    TDatabus *m_sourceBus = nullptr;
    // Goes with the task: a worker that ends later finds out whether the task is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Whether the path names a spreadsheet or text file, which a replicator always writes anew.
bool IsCopyOnlyTarget(const QString &path);

/// Registers the replicator class for streaming.
void RegisterReplicatorClasses();
