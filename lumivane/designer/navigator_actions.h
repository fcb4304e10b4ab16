#pragma once
// The pop-up menus of the designer's lists, built from small sets of actions bound to one control
// each. Every action carries a tag (1: a separator goes before it in the menu), an update that
// decides whether it is enabled, shown or checked, and the command it runs. TTreeActions serves a
// bus tree, TTaskBoxActions a task box.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class TBusTree;
class TDatabus;
class TDataNode;
class TStrView;
class TTaskBox;

class TActionBox : public QObject {
public:
    explicit TActionBox(QWidget *control);
    ~TActionBox() override;

    QWidget *Control() const { return m_control.data(); }
    const QList<QAction *> &Actions() const { return m_actions; }
    /// The action of that caption, or null.
    QAction *Find(const QString &caption) const;
    /// Brings every action's state up to date.
    void UpdateActions();
    /// A new menu owned by parent: an item per action in creation order, a separator before
    /// each action of tag 1 (also before the first one). The actions are updated as it opens.
    QMenu *CreatePopupMenu(QWidget *parent);

protected:
    /// Adds the shared "View" action (tag 1): enabled while a list view is bound, it edits that
    /// view's settings.
    void AddViewAction();
    /// Adds an action; update may be empty (always enabled).
    QAction *AddAction(const QString &caption, int tag, std::function<void(QAction *)> update,
                       std::function<void()> execute);
    static int Tag(const QAction *action);

private:
    QPointer<QWidget> m_control;
    QList<QAction *> m_actions;
    QList<std::function<void(QAction *)>> m_updates;
};

/// The actions of a bus tree. With previewOnly every action but "System Names" stays hidden.
class TTreeActions : public TActionBox {
public:
    TTreeActions(TBusTree *tree, bool previewOnly);
    TBusTree *Tree() const;
    /// The actions the bus editor adds for its navigator: "Propagate Props", "Import Props",
    /// "Import Labels", "Propagate Labels" and "Create Replicator".
    void AddEditorActions();
    /// Edits the view settings of the tree ("View" stays hidden without it).
    std::function<void(TBusTree *tree)> OnViewSettings;

private:
    void DefineActions();
    /// A bus tree is bound and it has items.
    bool NotEmpty() const;
    bool m_previewOnly;
};

/// The actions of a task box: edit the selected task, the bus's task editor, delete and the
/// component names.
class TTaskBoxActions : public TActionBox {
public:
    explicit TTaskBoxActions(TTaskBox *box);
    TTaskBox *Box() const;

private:
    void DefineActions();
};

/// The view settings dialog over a list view: its colour, its column header, reordering by
/// dragging and the question before deleting. True when the user confirmed.
bool EditListViewSettings(TStrView *view);

/// The display labels of the source's fields go to the same-named fields of every other data
/// node of the bus; answers how many fields took a new label.
int SpreadLabels(TDatabus *bus, TDataNode *source);
/// The target's fields take the display labels of the source's same-named fields.
int ImportLabels(TDataNode *target, TDataNode *source);
