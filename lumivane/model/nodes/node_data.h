#pragma once
// TNodeData: the data settings of a data node (its Data property): data rights, delete
// behaviour, the filters and marks kept with the bus, the master field map, the message lists
// of posting errors and the cached-update settings.

#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"

#include <memory>

class TDataNode;
class TFieldCollection;

/// Which kinds of fields the record form shows.
enum TFieldShow { esReqOnly, esRobot, esReadOnly };
LV_DECLARE_ENUM(TFieldShow);
LV_DECLARE_SET(TEditShows, TFieldShow);

/// The cached-update settings of a node and the count of changes since the last apply.
class TUpdateCache : public TAssignable {
    LV_CLASS(TUpdateCache)
    LV_SETTING(qint32, Size, 0)
    LV_SETTING(bool, AutoSync, false)
    LV_SETTING(bool, Transact, false)
    LV_SETTING(bool, Fixed, false)
    LV_SETTING(bool, Enabled, false)

public:
    explicit TUpdateCache(TDataNode *node = nullptr) : m_node(node) {}
    /// Changes counted since the last apply (never streamed).
    int Count() const { return m_count; }
    void SetCount(int value) { m_count = value; }
    /// Fixed and Enabled are stored only when the node decides them itself: it has no
    /// OnUpdateRecord task and its data set has no update object.
    bool IsSwitchStored() const;

private:
    TDataNode *m_node;
    int m_count = 0;
};

class TNodeData : public TAssignable {
    LV_CLASS(TNodeData)
    LV_SETTING(bool, FetchAll, false)
    LV_SETTING(bool, Shortcuts, false)
    LV_SETTING(bool, HasRecycleBin, false)
    LV_SETTING(TDataDeleteMode, DeleteMode, ddmDefault)
    LV_SETTING(bool, ByClientCascade, false)
    LV_SETTING(TEditShows, EditShow, TEditShows{esRobot})

public:
    explicit TNodeData(TDataNode *node = nullptr);
    ~TNodeData() override;

    TDataNode *Node() const { return m_node; }
    TDataPermission *Permission() const { return m_permission.get(); }
    void SetPermission(TDataPermission *value);
    TStrings *Bookmarks() const { return m_bookmarks.get(); }
    void SetBookmarks(TStrings *value) { AssignList(m_bookmarks.get(), value); }
    TStrings *MasterMap() const { return m_masterMap.get(); }
    void SetMasterMap(TStrings *value) { AssignList(m_masterMap.get(), value); }
    TStrings *SQLCheckMsgs() const { return m_sqlCheckMsgs.get(); }
    void SetSQLCheckMsgs(TStrings *value) { AssignList(m_sqlCheckMsgs.get(), value); }
    TStrings *ExceptionMsgs() const { return m_exceptionMsgs.get(); }
    void SetExceptionMsgs(TStrings *value) { AssignList(m_exceptionMsgs.get(), value); }
    TFieldCollection *RequiredSort() const { return m_requiredSort.get(); }
    void SetRequiredSort(TFieldCollection *value);
    bool IsRequiredSortStored() const;
    TUpdateCache *UpdateCache() const { return m_updateCache.get(); }
    void SetUpdateCache(TUpdateCache *value);

    QString DisplayFormat() const { return m_displayFormat; }
    /// A change outside streaming announces a structure change of the bus (code 37).
    void SetDisplayFormat(const QString &value);
    QString StoredFilter() const { return m_storedFilter; }
    /// A changed text is stored and the node applies its filters again.
    void SetStoredFilter(const QString &value);
    bool MarkFilterActive() const { return m_markFilterActive; }
    void SetMarkFilterActive(bool value);
    /// The quick-filter text the views set (never streamed).
    QString QuickFilter() const { return m_quickFilter; }
    void SetQuickFilter(const QString &value);

private:
    static void AssignList(TStrings *target, TStrings *value);
    void Reapply();

    TDataNode *m_node;
    std::unique_ptr<TDataPermission> m_permission;
    std::unique_ptr<TStringList> m_bookmarks = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> m_masterMap = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> m_sqlCheckMsgs = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> m_exceptionMsgs = std::make_unique<TStringList>();
    std::unique_ptr<TFieldCollection> m_requiredSort;
    std::unique_ptr<TUpdateCache> m_updateCache;
    QString m_displayFormat;
    QString m_storedFilter;
    bool m_markFilterActive = false;
    QString m_quickFilter;
};

/// Registers the classes above for streaming.
void RegisterNodeDataClasses();
