/*
 * Keeps a list of rows and a TCollection in step while the user adds, deletes and moves items.
 * Each row carries its collection item as its object, so the order of the rows is the source of
 * truth: after a delete or a move, Renumber writes that order back into the collection and
 * rebuilds the captions. Edits go straight into the collection while the form is open. The count
 * label, the finish state and the enabled actions are then refreshed through StatusRefresh and
 * UpdateActions. SetRoot is called before SetCollection, so that the tuner is attached to the list
 * before rows appear.
 */
#include "lumivane/controls/collector.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "platform/classes/collection.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

std::function<IObjectTuner *(QWidget *, TComponent *, QWidget *&)> TCollector::EmbeddedTunerFactory;

namespace {

// Gives an empty icon when there is no image module or the index lies past the end, so the tool
// bar can still be built, with text only. Callers must pass an index of 0 or more, as only the
// upper bound is tested.
QIcon actionImage(int index)
{
    if (!ZQ || index >= ZQ->AImages24()->Count()) return {};
    return QPixmap::fromImage(ZQ->AImages24()->Image(index));
}

} // namespace

LV_PUBLISHED(TCollector, TDlgForm) {}

TCollector::TCollector(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("Collector"));
    resize(460, 320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    auto action = [this](const QString &name, int image, const QKeySequence &key) {
        QAction *a = m_toolBar->addAction(actionImage(image), name);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        return a;
    };
    m_actDoIt = action(QStringLiteral("actDoIt"), 0, {});
    m_sep0 = m_toolBar->addSeparator();
    m_actAdd = action(QStringLiteral("actAdd"), 11, QKeySequence(Qt::Key_Insert));
    m_actDel = action(QStringLiteral("actDel"), 13, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    m_toolBar->addSeparator();
    m_actUp = action(QStringLiteral("actUp"), 21, {});
    m_actDown = action(QStringLiteral("actDown"), 22, {});
    layout->addWidget(m_toolBar);
    m_split = new TSplitPan(this);
    m_list = new TStrView(m_split);
    m_list->setObjectName(QStringLiteral("ObjList"));
    m_list->setHeaderHidden(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->SetMultiSelect(true);
    m_list->ReadOnly = true;
    m_list->ManualSort = true;
    m_list->ManualDelete = true;
    m_list->FreeObjects = true;
    // A move made within the list itself has to reach the collection too. Renumber gives the same
    // result when run again on an unchanged list, so a second call after MoveUp or MoveDown does
    // no harm.
    m_list->AfterMove = [this](TStrView *) { Renumber(); };
    m_tunerPane = new QWidget(m_split);
    m_tunerPane->setObjectName(QStringLiteral("TunerPane"));
    new QVBoxLayout(m_tunerPane);
    m_tunerPane->layout()->setContentsMargins(0, 0, 0, 0);
    m_split->SetFirstControl(m_list);
    m_split->SetSecondControl(m_tunerPane);
    m_split->SetBalance(4000);
    layout->addWidget(m_split, 1);
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("Status"));
    auto *row = new QHBoxLayout(status);
    row->setContentsMargins(2, 1, 2, 1);
    m_countPanel = new QLabel(status);
    m_countPanel->setMinimumWidth(50);
    m_countPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_captionPanel = new QLabel(status);
    row->addWidget(m_countPanel);
    row->addWidget(m_captionPanel, 1);
    layout->addWidget(status);

    // Turns a method of this class into a slot that runs under RunGuarded. The method pointer is
    // captured by value, because the slot lives on after this local helper and the constructor are
    // gone.
    auto guarded = [this](void (TCollector::*method)()) {
        return [this, method] { RunGuarded([this, method] { (this->*method)(); }); };
    };
    // ExecuteCollector compares the modal result with this 1 to tell OK from any other way of
    // closing.
    connect(m_actDoIt, &QAction::triggered, this, [this] { SetModalResult(1); });
    connect(m_actAdd, &QAction::triggered, this, guarded(&TCollector::AddItem));
    connect(m_actDel, &QAction::triggered, this, guarded(&TCollector::DeleteSelected));
    connect(m_actUp, &QAction::triggered, this, guarded(&TCollector::MoveUp));
    connect(m_actDown, &QAction::triggered, this, guarded(&TCollector::MoveDown));
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        SelectionChanged();
        UpdateActions();
    });
    UpdateActions();
}

// Attaches a tuner at most once: a later call returns at the first test, whatever root it brings.
// While the factory is empty or has returned null, a further call can still succeed.
void TCollector::SetRoot(TComponent *root)
{
    if (m_tuner || !EmbeddedTunerFactory) return;
    // The factory reports the tuner's widget through the reference argument, so m_tunerWidget may
    // still be null afterwards and is tested before it goes into the layout.
    m_tuner = EmbeddedTunerFactory(m_tunerPane, root, m_tunerWidget);
    if (m_tunerWidget) m_tunerPane->layout()->addWidget(m_tunerWidget);
    m_list->SetTuner(m_tuner);
}

// The position counts from 0 and the number shown from 1, padded to two digits: position 0 gives
// "01 - ", position 99 gives "100 - ". A null item leaves the number and dash alone.
QString TCollector::ItemCaption(int position, TCollectionItem *item) const
{
    return QString::asprintf("%.2d - ", position + 1) + (item ? item->DisplayName() : QString());
}

// Only the pointer is kept, so the collection has to outlive its use here. Null is allowed and
// empties the list.
void TCollector::SetCollection(TCollection *collection)
{
    m_collection = collection;
    Fill();
}

void TCollector::Fill()
{
    // The tuner lets go of its object before the rows are cleared, so it is not left showing an
    // item of the former list.
    if (m_tuner) m_tuner->SetObject(nullptr);
    m_list->Clear();
    for (int i = 0; m_collection && i < m_collection->Count(); ++i) {
        TCollectionItem *item = m_collection->Items(i);
        m_list->AddItem(ItemCaption(i, item), item);
    }
    StatusRefresh();
}

void TCollector::StatusRefresh()
{
    m_countPanel->setText(QString::number(m_list->Count()) + QLatin1Char(' '));
    UpdateFinishState();
    UpdateActions();
}

void TCollector::SelectionChanged()
{
    // An index alone is not enough for a caption: the row must also be selected, otherwise the
    // panel is emptied.
    QTreeWidgetItem *item = m_list->ItemIndex() >= 0 ? m_list->Item(m_list->ItemIndex()) : nullptr;
    m_captionPanel->setText(item && item->isSelected() ? QLatin1Char(' ') + item->text(0)
                                                       : QString());
}

bool TCollector::CanFinish()
{
    return AllowEmpty || !m_list->IsEmpty();
}

// Up needs a free place above the first selected row and Down one below the last, which relies on
// SelectedIndexes being in ascending order. With 5 rows and rows 1 and 4 selected, Up is enabled
// (1 > 0) and Down is not (4 < 4 fails).
void TCollector::UpdateActions()
{
    // This is the action's own visible flag, not whether it can be seen on the screen. While the
    // action is hidden the finish test has no say.
    m_actDoIt->setEnabled(!m_actDoIt->isVisible() || CanFinish());
    const bool e = m_list->CanDelete();
    const QList<int> selected = m_list->SelectedIndexes();
    m_actUp->setEnabled(e && !selected.isEmpty() && selected.first() > 0);
    m_actDown->setEnabled(e && !selected.isEmpty() && selected.last() < m_list->Count() - 1);
    m_actDel->setEnabled(e);
    m_sep0->setVisible(m_actDoIt->isVisible());
}

void TCollector::AddItem()
{
    if (!m_collection) return;
    m_list->setFocus();
    TCollectionItem *item = m_collection->Add();
    // Count is read before the row exists, so it is the new row's position: with 3 rows the
    // caption starts with "04 - ".
    QTreeWidgetItem *row = m_list->AddItem(ItemCaption(m_list->Count(), item), item);
    // The list allows several selected rows, so the old selection is dropped first and the new row
    // ends up as the only one selected.
    m_list->clearSelection();
    m_list->setCurrentItem(row);
    row->setSelected(true);
    StatusRefresh();
}

void TCollector::DeleteSelected()
{
    m_list->DeleteSelected();
    Renumber();
}

void TCollector::MoveUp()
{
    m_list->MoveSelectionUp();
    Renumber();
}

void TCollector::MoveDown()
{
    m_list->MoveSelectionDown();
    Renumber();
}

// Walks the rows from the top, so once row i is done, positions 0 to i are final and later moves
// only take items from further down. Rows B, A, C over a collection A, B, C: step 0 moves B to the
// front, and steps 1 and 2 find A and C already in place.
void TCollector::Renumber()
{
    for (int i = 0; i < m_list->Count(); ++i) {
        QTreeWidgetItem *row = m_list->Item(i);
        auto *item = dynamic_cast<TCollectionItem *>(TStrView::ItemObject(row));
        if (!item) continue;
        item->SetIndex(i);
        row->setText(0, ItemCaption(i, item));
    }
    // Comes after the loop because the caption panel copies the row's text, which has just been
    // rewritten.
    SelectionChanged();
    StatusRefresh();
}

// Only the text can have changed here, so the collection order and the count are left alone.
void TCollector::TunerValueChanged()
{
    const int index = m_list->ItemIndex();
    if (index < 0) return;
    QTreeWidgetItem *row = m_list->Item(index);
    row->setText(0, ItemCaption(index, dynamic_cast<TCollectionItem *>(TStrView::ItemObject(row))));
    SelectionChanged();
}

void TCollector::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    // Docked as a page, the collector has no Do It of its own.
    if (!Floating()) m_actDoIt->setVisible(false);
    if (m_tuner) m_tuner->SetSourceControl(m_list);
    // Runs after the action may have been hidden, so that the separator beside it disappears as
    // well.
    UpdateActions();
}

TCollector *CreateCollector(TComponent *owner, TComponent *root, TCollection *collection,
                            const QString &caption)
{
    auto *form = new TCollector(owner);
    form->SetCaption(caption);
    form->SetRoot(root);
    form->SetCollection(collection);
    return form;
}

bool ExecuteCollector(TComponent *root, TCollection *collection, const QString &caption,
                      bool showDoIt)
{
    // The form edits the collection directly, so a false result means only that it was not closed
    // with OK; changes already made stay in place.
    TCollector *form = CreateCollector(Screen().ActiveForm(), root, collection, caption);
    bool ok = false;
    try {
        form->DoItAction()->setVisible(showDoIt);
        ok = form->ShowModal() == 1;
    } catch (...) {
        FreeFormSafely(form);
        throw;
    }
    FreeFormSafely(form);
    return ok;
}
