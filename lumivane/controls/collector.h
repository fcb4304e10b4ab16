#pragma once
// TCollector: edits an ordered collection: a list of its items on the left, the designer's
// object tuner on the right showing the selected item's properties, and a tool bar to add,
// delete and move items. Captions number the items ("01 - name") and follow every move. As a
// wizard page it may be told not to finish while the list is empty.

#include "lumivane/controls/flat_menu.h"

#include <functional>

class QAction;
class QLabel;
class QToolBar;
class TCollection;
class TCollectionItem;
class TSplitPan;
class TStrView;
class IObjectTuner;

class TCollector : public TDlgForm {
    LV_CLASS(TCollector)

public:
    explicit TCollector(TComponent *owner);

    TStrView *ObjList() const { return m_list; }
    TSplitPan *SplitPan() const { return m_split; }
    QAction *DoItAction() const { return m_actDoIt; }
    QAction *AddAction() const { return m_actAdd; }
    QAction *DelAction() const { return m_actDel; }
    QAction *UpAction() const { return m_actUp; }
    QAction *DownAction() const { return m_actDown; }
    QLabel *CountPanel() const { return m_countPanel; }
    QLabel *CaptionPanel() const { return m_captionPanel; }
    /// The embedded tuner; null while no designer provides one.
    IObjectTuner *Tuner() const { return m_tuner; }

    /// The collection edited (not owned); its items fill the list.
    TCollection *Collection() const { return m_collection; }
    void SetCollection(TCollection *collection);
    /// Finishing is allowed with an empty list (true after creation).
    bool AllowEmpty = true;

    bool CanFinish() override;
    /// The caption of the item at a position.
    QString ItemCaption(int position, TCollectionItem *item) const;
    void AddItem();
    void DeleteSelected();
    void MoveUp();
    void MoveDown();
    /// Each item takes its list position in the collection, and its caption again.
    void Renumber();
    /// The selected item's caption again after the tuner changed it.
    void TunerValueChanged();
    void UpdateActions();

    /// Makes the designer's tuner in the parent for the root component; it stands for no tuner
    /// while empty (no designer).
    static std::function<IObjectTuner *(QWidget *parent, TComponent *root, QWidget *&widget)>
        EmbeddedTunerFactory;
    void SetRoot(TComponent *root);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Fill();
    void StatusRefresh();
    void SelectionChanged();

    QToolBar *m_toolBar = nullptr;
    QAction *m_actDoIt = nullptr;
    QAction *m_sep0 = nullptr;
    QAction *m_actAdd = nullptr;
    QAction *m_actDel = nullptr;
    QAction *m_actUp = nullptr;
    QAction *m_actDown = nullptr;
    TSplitPan *m_split = nullptr;
    TStrView *m_list = nullptr;
    QLabel *m_countPanel = nullptr;
    QLabel *m_captionPanel = nullptr;
    QWidget *m_tunerPane = nullptr;
    QWidget *m_tunerWidget = nullptr;
    IObjectTuner *m_tuner = nullptr;
    TCollection *m_collection = nullptr;
};

/// A collector for the collection owned by owner, captioned so, its tuner over root.
TCollector *CreateCollector(TComponent *owner, TComponent *root, TCollection *collection,
                            const QString &caption);
/// Shows a collector modally (Do It shown as asked); true when it closed with OK. The form is
/// freed in every case.
bool ExecuteCollector(TComponent *root, TCollection *collection, const QString &caption,
                      bool showDoIt);
