#pragma once
// TBookSwitch: the tabs of the work book of the node that owns a data source's data set. Each
// tab is a page (a named group of fields); choosing a tab makes it the work book's page, which
// decides the fields the record grid shows. The switch keeps no pages of its own: it mirrors
// the work book and is rebuilt (through the deferred-call queue) when the data set opens or
// closes.

#include <QObject>
#include <QPointer>
#include <QTabBar>

#include <memory>

class TDataNode;
class TDataSource;
class TField;
class TWorkBookLink;

class TBookSwitch : public QObject {
public:
    explicit TBookSwitch(QObject *parent = nullptr);
    ~TBookSwitch() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QTabBar *TabSet() const { return m_tabs; }
    /// Takes over the tab set's change signal (and lets the former tab set's go).
    void SetTabSet(QTabBar *tabs);
    /// The node found at the last rebuild.
    TDataNode *Node() const { return m_node; }

    bool ShowPages() const { return m_showPages; }
    void SetShowPages(bool value);
    /// One tab per page of the node's stored work book; the tab set shows only with tabs.
    void Rebuild();
    /// A rebuild on the deferred-call queue; queued twice, it runs once.
    void QueueRebuild();

    /// Links the field to the page; false when the field or page is not the node's.
    bool AddFieldToPage(TField *field, int page);
    /// Unlinks the field from the page; an emptied page goes with its tab.
    bool RemoveFieldFromPage(TField *field, int page);
    void MoveFieldToPage(TField *field, int from, int to);
    void MoveFieldInPage(int from, int to);
    void MovePage(int index, int newIndex);

    /// Not switching, the tab set visible with more than one tab.
    bool CanSwitch() const;
    void NextPage();
    void PriorPage();

private:
    void TabChanged(int index);
    void ApplyTab();
    void Step(int delta);
    bool IsValidPage(TField *field, int page) const;

    std::unique_ptr<TWorkBookLink> m_link;
    QPointer<QTabBar> m_tabs;
    QMetaObject::Connection m_tabConnection;
    TDataNode *m_node = nullptr;
    bool m_showPages = true;
    bool m_switching = false;
    bool m_destroying = false;
};
