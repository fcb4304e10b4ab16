#pragma once
// The picture navigator: the current record of the node chosen in the data tree gives the
// background (a plan, a map), and every record of its visible child nodes, level by level, is
// placed over it as the control its object field stores. TVCIView is the visible panel (the
// scroll area, an overview, a thumbnail of the selected object, a status bar and a check tree of
// the nodes shown); TDBVCI is its controller: it reads the objects, moves through them, follows
// the bus's events and writes a moved or resized object back into its record.

#include "platform/classes/component.h"
#include "platform/db/data_source.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class TBubble;
class TBusTree;
class TDataNode;
class TDataTree;
class TDatabus;
class TDBVCI;
class TField;
class TImageGuide;
class TProtoNode;
class TRefImage;
class TStretchHandle;
class TVCIScroller;
class TVCIView;

/// One shown record.
struct TObjectProxy {
    TDataNode *Node = nullptr;
    TObjectProxy *ParentProxy = nullptr;
    QByteArray Bookmark;
    QPointer<QWidget> Control; // null once the record was deleted
    TField *ObjectField = nullptr;
    QString Caption;
    /// The control is placed and not hidden.
    bool IsVisible() const;
};

/// The link of one node listed in the view's node tree.
class TVCIDataLink : public TDataLink {
public:
    TVCIDataLink(TDBVCI *controller, TDataNode *node);
    TDataNode *Node() const { return m_node; }
    /// The node's object fields; the first stores a record's control.
    const QList<TField *> &ObjectFields() const { return m_objectFields; }

protected:
    void DataSetChanged() override;
    void EditingChanged() override;

private:
    TDBVCI *m_controller;
    TDataNode *m_node;
    QList<TField *> m_objectFields;
};

/// The node's fields whose extension says they hold objects, in field order.
QList<TField *> ObjectFieldsOf(TDataNode *node);
/// The node or one of the nodes below it has object fields.
bool HasObjectFields(TProtoNode *node);

class TDBVCI : public TComponent {
public:
    enum TBusy {
        vbClearing = 1,
        vbRebuilding = 2,
        vbSyncing = 4,
        vbSelecting = 8,
        vbNavigating = 16,
        vbWriting = 32,
        vbChaining = 64
    };

    explicit TDBVCI(TVCIView *view);
    ~TDBVCI() override;

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus);
    TVCIView *View() const { return m_view; }

    void Rebuild();
    void Clear();
    void RefreshView() { Rebuild(); }
    bool IsEmpty() const { return m_proxies.empty(); }
    bool AtFirst() const { return m_atFirst; }
    bool AtLast() const { return m_atLast; }
    void GoFirst();
    void GoPrior();
    void GoNext();
    void GoLast();
    void FindFirst(const QString &text);
    void FindLast(const QString &text);
    void FindNext(const QString &text);
    void FindPrior(const QString &text);
    void CopyPicture();
    bool ToolbarVisible() const;
    void SetToolbarVisible(bool value);
    bool MarkVisible() const { return m_markVisible; }
    void SetMarkVisible(bool value);
    void Beep();

    /// Reactions to the bus's events while the view's page is current.
    void RecordPosted(TDataNode *node);
    void RecordDeleting(TDataNode *node);
    void RecordDeleted();
    void FilterChanged();
    void TreeSelectionChanged();

    /// Drill-down at a point of the control into its node's zoom node.
    void ZoomAt(QWidget *control, int x, int y);
    /// The handle's post: the moved or resized control goes back into its record.
    void WriteBack(QWidget *control);
    void SelectControl(QWidget *control);
    void SelectProxy(TObjectProxy *proxy);
    void SyncToControl(QWidget *control);
    /// The controls of the node's proxies are shown or hidden.
    void ShowNodeObjects(TDataNode *node, bool show);
    void StoreViewCentre();

    // ---- what the view and its tests look at
    const std::vector<std::unique_ptr<TObjectProxy>> &Proxies() const { return m_proxies; }
    TObjectProxy *ProxyOf(const QWidget *control) const;
    TObjectProxy *BackgroundProxy() const { return m_backgroundProxy; }
    QWidget *BackgroundControl() const { return m_backgroundControl; }
    QWidget *SelectedControl() const { return m_selected; }
    TObjectProxy *CurrentProxy() const { return m_currentProxy; }
    TDataNode *ShownNode() const { return m_shownNode; }
    TVCIScroller *Scroller() const { return m_scroller; }
    QWidget *Canvas() const { return m_canvas; }
    TBusTree *BusTree() const { return m_busTree; }
    TRefImage *CurrentImage() const { return m_currentImage; }
    TImageGuide *Guide() const { return m_guide; }
    TBubble *Balloon() const { return m_bubble.get(); }
    TStretchHandle *Handle() const { return m_handle; }
    QMenu *ObjectMenu() const { return m_menu; }
    QWidget *ToolPanel() const { return m_toolPanel; }
    QLabel *StatusPanel(int index) const { return m_status[index]; }
    TObjectProxy *PendingProxy() const { return m_pending; }
    int Busy() const { return m_busy; }
    bool IsListed(const TDataNode *node) const;
    bool IsEligible(TProtoNode *node) const;
    /// Attaches the move/resize handle to the control ("Designer" of the object menu).
    void Design(QWidget *control);
    /// The status text for a point of an object.
    void ShowPosition(int x, int y);
    /// The proxy of the node's current record, or null.
    TObjectProxy *ProxyOfCurrentRecord(TDataNode *node) const;
    void QueueRebuild();
    /// The data link's state changed to editing.
    void LinkEditing(TVCIDataLink *link);

private:
    friend class TVCIView;
    void BuildChain();
    TObjectProxy *LoadRecordControl(TVCIDataLink *link, TObjectProxy *parent,
                                    TObjectProxy *existing);
    void AddNodeRecords(TDataNode *node, TObjectProxy *parent);
    void InstallCallbacks(QWidget *control);
    void UpdateAtEnds();
    QList<TObjectProxy *> VisibleProxies() const;
    int IndexOf(const TObjectProxy *proxy) const;
    TObjectProxy *Search(int from, int step, bool visibleOnly, const QString *text);
    void Navigate(TObjectProxy *found);
    void ShowCurrent(TObjectProxy *proxy);
    void ShowMark();
    void ScrollIntoView();
    void UpdateCanvasSize();
    void FreeObject(TObjectProxy *proxy);
    TVCIDataLink *LinkOf(const TDataNode *node) const;
    QPoint GuideToBackground(QPoint at) const;

    TVCIView *m_view;
    TDatabus *m_bus = nullptr;
    QPointer<QWidget> m_backgroundControl;
    TObjectProxy *m_backgroundProxy = nullptr;
    TVCIScroller *m_scroller = nullptr;
    QWidget *m_canvas = nullptr;
    QWidget *m_toolPanel = nullptr;
    QLabel *m_status[2] = {};
    TImageGuide *m_guide = nullptr;
    TRefImage *m_currentImage = nullptr;
    TObjectProxy *m_currentProxy = nullptr;
    TBusTree *m_busTree = nullptr;
    std::vector<std::unique_ptr<TVCIDataLink>> m_links;
    std::vector<std::unique_ptr<TObjectProxy>> m_proxies;
    TDataNode *m_shownNode = nullptr;
    TObjectProxy *m_pending = nullptr;
    bool m_atFirst = true;
    bool m_atLast = true;
    bool m_markVisible = true;
    TStretchHandle *m_handle = nullptr;
    std::unique_ptr<TBubble> m_bubble;
    QMenu *m_menu = nullptr;
    QPointer<QWidget> m_menuControl;
    int m_busy = 0;
    QString m_searchText;
    QPointer<QWidget> m_selected;
    // Owns the objects read from the records.
    std::unique_ptr<TComponent> m_objects;
    QObject *m_filter = nullptr;
};

class TVCIView : public QWidget {
public:
    explicit TVCIView(QWidget *parent = nullptr);
    ~TVCIView() override;

    TDatabus *DataBus() const { return m_controller->DataBus(); }
    void SetDataBus(TDatabus *bus) { m_controller->SetDataBus(bus); }
    /// The data tree whose current node the view follows (null once the tree is gone).
    TDataTree *DataTree() const { return m_dataTreeAlive ? m_dataTree : nullptr; }
    void SetDataTree(TDataTree *tree);
    TDBVCI *Controller() const { return m_controller.get(); }
    void Rebuild() { m_controller->Rebuild(); }
    void Clear() { m_controller->Clear(); }
    QWidget *FocusControl() const { return m_focusControl; }
    /// Null picks the node tree when it can take the focus, else the scroll area.
    void SetFocusControl(QWidget *control);
    void SetViewFocus();
    bool ViewFocused() const;

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    std::unique_ptr<TDBVCI> m_controller;
    TDataTree *m_dataTree = nullptr;
    QPointer<QWidget> m_dataTreeAlive;
    QPointer<QWidget> m_focusControl;
};
