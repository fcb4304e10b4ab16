/*
 * Carries captions, each with its component object, from a link collection into two list views and
 * back. ExecuteDualListDlg sets the links, calls LoadLists, runs the dialog modally and calls
 * Commit only when the result is 1. Until then the views hold the working state, so moves and
 * reorders leave the collection's links alone; ToggleNames is different and switches the
 * collection's caption mode at once. Moves, reorders and selection changes end in UpdateActions,
 * which works out the button states afresh from the views.
 */
#include "lumivane/controls/dual_list.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/settings/link_collections.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QBitmap>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

TStrView *makeList(QWidget *parent, const QString &name, const QString &caption)
{
    auto *list = new TStrView(parent);
    list->setObjectName(name);
    list->setHeaderLabels({caption});
    list->header()->setStretchLastSection(true);
    list->SetMultiSelect(true);
    list->ReadOnly = true;
    list->ManualSort = true;
    list->DelQuery = false;
    list->AcceptForeignItems = true;
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    // With this policy Qt reports a right click as customContextMenuRequested, which the
    // constructor connects to the one menu both lists share.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

// Clears first, so a second load replaces the lines instead of adding to them; a null list leaves
// the view empty. The objects travel with the captions because Commit and ToggleNames identify
// components by them, not by text.
void loadView(TStrView *view, TStrings *lines)
{
    view->Lines.Clear();
    for (int i = 0; lines && i < lines->Count(); ++i)
        view->Lines.AddObject(lines->Strings(i), lines->Objects(i));
    view->LoadFromList();
}

} // namespace

LV_PUBLISHED(TDualListDlg, TDlgForm) {}

// Builds the form without a collection: m_links is still null here, so the closing UpdateActions
// must cope with that. The lists stay empty until LoadLists runs.
TDualListDlg::TDualListDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("DualListDlg"));
    setMinimumSize(256, 245);
    resize(420, 320);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_split = new TSplitPan(this);
    m_first = makeList(m_split, QStringLiteral("FirstList"), LexiconText(43));
    m_second = makeList(m_split, QStringLiteral("SecondList"), LexiconText(42));
    m_split->SetFirstControl(m_first);
    m_split->SetSecondControl(m_second);
    layout->addWidget(m_split, 1);
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("ButtonPanel"));
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const QString &name, const QString &text) {
        auto *b = new QToolButton(buttons);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        column->addWidget(b);
        return b;
    };
    m_add = button(QStringLiteral("btAdd"), QStringLiteral("<"));
    m_del = button(QStringLiteral("btDel"), QStringLiteral(">"));
    m_up = button(QStringLiteral("btUp"), QString());
    m_down = button(QStringLiteral("btDown"), QString());
    m_up->setIcon(ZQGlyphIcon(&TZQ::GetUpGlyph));
    m_down->setIcon(ZQGlyphIcon(&TZQ::GetDownGlyph));
    // A glyph that yields no icon is replaced by Qt's own arrow; the OK and Cancel buttons below
    // fall back to their tooltip text in the same way.
    if (m_up->icon().isNull()) m_up->setArrowType(Qt::UpArrow);
    if (m_down->icon().isNull()) m_down->setArrowType(Qt::DownArrow);
    column->addStretch(1);
    m_doIt = button(QStringLiteral("btDoIt"), QString());
    m_doIt->setToolTip(LexiconText(69));
    m_doIt->setIcon(ZQGlyphIcon(&TZQ::GetDoItGlyph));
    if (m_doIt->icon().isNull()) m_doIt->setText(LexiconText(69));
    m_cancel = button(QStringLiteral("btCancel"), QString());
    m_cancel->setToolTip(LexiconText(72));
    m_cancel->setIcon(ZQGlyphIcon(&TZQ::GetCancelGlyph));
    if (m_cancel->icon().isNull()) m_cancel->setText(LexiconText(72));
    // From here on TDlgForm::keyPressEvent turns Enter into a click on the first button and Escape
    // into a click on the second.
    SetDialogButtons(m_doIt, m_cancel);
    layout->addWidget(buttons);

    // The arrow keys move the selection between the lists.
    auto *left = new QAction(this);
    left->setShortcut(QKeySequence(Qt::Key_Left));
    addAction(left);
    auto *right = new QAction(this);
    right->setShortcut(QKeySequence(Qt::Key_Right));
    addAction(right);
    // Makes a slot from a member function and runs it through RunGuarded. Both lambdas capture by
    // value because the slot is called long after this constructor has returned.
    auto guarded = [this](void (TDualListDlg::*method)()) {
        return [this, method] { RunGuarded([this, method] { (this->*method)(); }); };
    };
    connect(left, &QAction::triggered, this, guarded(&TDualListDlg::MoveLeft));
    connect(right, &QAction::triggered, this, guarded(&TDualListDlg::MoveRight));
    connect(m_add, &QToolButton::clicked, this, guarded(&TDualListDlg::MoveLeft));
    connect(m_del, &QToolButton::clicked, this, guarded(&TDualListDlg::MoveRight));
    connect(m_up, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            m_first->MoveSelectionUp();
            UpdateActions();
        });
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            m_first->MoveSelectionDown();
            UpdateActions();
        });
    });
    // ExecuteDualListDlg takes 1 as OK and any other result as cancelled.
    connect(m_doIt, &QToolButton::clicked, this, [this] { SetModalResult(1); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { SetModalResult(2); });

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("ListMenu"));
    m_actView = m_listMenu->addAction(LexiconText(47));
    m_actView->setObjectName(QStringLiteral("mi_View"));
    m_actView->setCheckable(true);
    m_actView->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // Added to the form as well as to the menu, so that Ctrl+N works while the menu is closed.
    addAction(m_actView);
    connect(m_actView, &QAction::triggered, this, guarded(&TDualListDlg::ToggleNames));
    for (TStrView *list : {m_first, m_second}) {
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
            // Brings the check mark in line with the collection before the menu is seen.
            UpdateActions();
            m_listMenu->popup(list->viewport()->mapToGlobal(at));
        });
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
        // A header click sorts the list by its captions.
        connect(list->header(), &QHeaderView::sectionClicked, list,
                [list] { list->sortItems(0, Qt::AscendingOrder); });
        list->AfterMove = [this](TStrView *) { UpdateActions(); };
    }
    UpdateActions();
}

// The linked components are taken out of the candidates before either view is filled, so none
// shows on both sides: candidates A, B, C with B linked give B on the left and A, C on the right.
// The two lists come from the collection and are not freed here.
void TDualListDlg::LoadLists()
{
    if (!m_links) return;
    TStrings *candidates = m_links->GetCandidateCaptions();
    TStrings *linked = m_links->GetLinkedCaptions();
    DeleteByObjects(*candidates, *linked);
    loadView(m_second, candidates);
    loadView(m_first, linked);
    UpdateActions();
}

// ItemsToList has to come first: the user moved tree items, while the loop reads Lines. The
// collection's linked list is then rebuilt from scratch in that order and applied, and the caption
// lists made for the dialog are cleared last.
void TDualListDlg::Commit()
{
    if (!m_links) return;
    m_first->ItemsToList();
    TStringList *linked = m_links->LinkedList();
    linked->Clear();
    for (int i = 0; i < m_first->Lines.Count(); ++i)
        linked->AddObject(m_first->Lines.Strings(i), m_first->Lines.Objects(i));
    m_links->ApplyLinkedList();
    m_links->ClearLinkCaptionLists();
}

// With three rows on the left, last is 2: a selected row 0 can only go down, row 2 only up, row 1
// both ways. A single row can do neither, and in an empty list del is false, which switches off
// all three buttons.
void TDualListDlg::UpdateActions()
{
    const int last = m_first->Count() - 1;
    m_add->setEnabled(m_second->ItemIndex() >= 0);
    const bool del = !m_first->SelectedIndexes().isEmpty();
    m_del->setEnabled(del);
    m_up->setEnabled(del && m_first->ItemIndex() > 0);
    m_down->setEnabled(del && m_first->ItemIndex() < last);
    UpdateFinishState();
    // setChecked does not emit triggered, so this cannot call ToggleNames again.
    m_actView->setChecked(m_links && m_links->CaptionsByName());
}

// The receiving list does the taking, so the call is made on the left view with the right one as
// source; MoveRight mirrors it.
void TDualListDlg::MoveLeft()
{
    m_first->TakeSelectedFrom(m_second);
    m_first->doItemsLayout();
    UpdateActions();
}

void TDualListDlg::MoveRight()
{
    m_second->TakeSelectedFrom(m_first);
    m_second->doItemsLayout();
    UpdateActions();
}

// Switches the mode first, so that the captions are asked for under the new setting, then rewrites
// only the item texts. Each item keeps its object, its place and its side.
void TDualListDlg::ToggleNames()
{
    if (!m_links) return;
    m_links->SetCaptionsByName(!m_links->CaptionsByName());
    for (TStrView *list : {m_first, m_second})
        for (int i = 0; i < list->Count(); ++i)
            list->Item(i)->setText(0, m_links->ComponentCaption(dynamic_cast<TComponent *>(
                                          TStrView::ItemObject(list->Item(i)))));
    UpdateActions();
}

void TDualListDlg::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    // Selects the first row of a filled list that has no selection yet, so that the buttons and
    // arrow keys have something to work on. The focus then goes to the candidates.
    for (TStrView *list : {m_first, m_second})
        if (list->Count() > 0 && list->ItemIndex() < 0) list->SetItemIndex(0);
    if (m_second->Count() > 0 && m_second->isEnabled()) m_second->setFocus();
    UpdateActions();
}

// Frees the dialog on both ways out: after a normal end, and before rethrowing when loading,
// showing or committing throws. On cancel only the caption lists are dropped, and the linked list
// is not written.
bool ExecuteDualListDlg(const QString &caption, TLinkCollection *links)
{
    auto *dialog = new TDualListDlg(Screen().ActiveForm());
    bool ok = false;
    try {
        dialog->SetCaption(caption);
        dialog->SetLinks(links);
        dialog->LoadLists();
        ok = dialog->ShowModal() == 1;
        if (ok)
            dialog->Commit();
        else if (links)
            links->ClearLinkCaptionLists();
    } catch (...) {
        FreeFormSafely(dialog);
        throw;
    }
    FreeFormSafely(dialog);
    return ok;
}
