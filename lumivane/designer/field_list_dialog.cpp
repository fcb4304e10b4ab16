/*
 * Moves fields between an offered list (m_src) and an ordered chosen list (m_dst) and turns the
 * chosen rows into a ";"-joined string of field names. The rows of m_dst are the one record of the
 * choice: the offered view asks them through Excluded which fields to leave out, so code that adds
 * or removes rows there calls Refill afterwards. Buttons, arrow keys and drops lead to the same
 * methods, and UpdateButtons then brings the button states into line. A caller sets the filters,
 * then the node, then loads names, as SelectFieldList does.
 */
#include "lumivane/designer/field_list_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;
// The pop-up item that shows a field in the property inspector.
const char kPropsCaption[] = "Свойства";

// Takes the drops that come from one other view: the target accepts them and runs the handler
// with the drop point (in the target's viewport); other drags go on as the view handles them.
class TForeignDrop : public QObject {
public:
    // Parented to the target, so the filter goes away with it. It watches the viewport, since that
    // is where an item view receives its drag events.
    TForeignDrop(QAbstractItemView *target, QWidget *source, std::function<void(QPoint)> onDrop)
        : QObject(target), m_source(source), m_onDrop(std::move(onDrop))
    {
        target->setAcceptDrops(true);
        target->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto *drop = static_cast<QDropEvent *>(event);
        // Returning false hands the drag back to the view; a drag from another program has a null
        // source and leaves this way too.
        if (drop->source() != m_source) return false;
        // Reported as a copy because a Qt item view that started the drag deletes its dragged rows
        // when the result is a move; here the handler itself changes the lists.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            const QPoint at = drop->position().toPoint();
            RunGuarded([&] { m_onDrop(at); });
        }
        // The event ends here; passing it on would let the view insert the dragged items itself.
        return true;
    }

private:
    QWidget *m_source;
    std::function<void(QPoint)> m_onDrop;
};

} // namespace

void InstallForeignDrop(QAbstractItemView *target, QWidget *source,
                        std::function<void(QPoint)> onDrop)
{
    new TForeignDrop(target, source, std::move(onDrop));
}

// Climbs the Owner chain from the component itself, so a node passed in is its own answer. The
// nearest node decides: if it is being destroyed the result is null, and the climb does not go on
// to an outer node.
TDataNode *DataNodeOfComponent(TComponent *component)
{
    for (TComponent *c = component; c; c = c->Owner())
        if (auto *node = dynamic_cast<TDataNode *>(c))
            return node->InState(csDestroying) ? nullptr : node;
    return nullptr;
}

const QList<TFieldType> &LinkFieldTypes()
{
    static const QList<TFieldType> types{ftString,   ftSmallint, ftInteger,    ftWord,    ftBoolean,
                                         ftFloat,    ftCurrency, ftBCD,        ftDate,    ftTime,
                                         ftDateTime, ftAutoInc,  ftWideString, ftLargeint};
    return types;
}

// ---- TFieldListDlg -------------------------------------------------------------------------------

LV_PUBLISHED(TFieldListDlg, TDlgForm) {}

TFieldListDlg::TFieldListDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("FieldListDlg"));
    setMinimumSize(300, 240);
    resize(460, 340);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_split = new TSplitPan(this);
    m_dst = new TStrView(m_split);
    m_dst->setObjectName(QStringLiteral("DstList"));
    m_dst->setHeaderLabels({LexiconText(43)});
    m_dst->header()->setStretchLastSection(true);
    m_dst->ReadOnly = true;
    m_dst->ManualSort = true;
    m_dst->DelQuery = false;
    m_src = new TFieldView(m_split);
    m_src->setObjectName(QStringLiteral("SrcList"));
    m_src->setHeaderLabels({LexiconText(42)});
    // Chosen fields leave the offered list.
    m_src->Excluded = [this](const TField *field) {
        for (int i = 0; i < m_dst->Count(); ++i)
            if (auto *ext = dynamic_cast<TFieldExt *>(TStrView::ItemObject(m_dst->Item(i)));
                ext && ext->Field() == field)
                return true;
        return false;
    };
    for (TStrView *list : {static_cast<TStrView *>(m_dst), static_cast<TStrView *>(m_src)}) {
        list->setDragEnabled(true);
        list->setAcceptDrops(true);
        list->setDragDropMode(QAbstractItemView::DragDrop);
    }
    m_split->SetFirstControl(m_dst);
    m_split->SetSecondControl(m_src);
    m_split->SetBalance(4500);
    layout->addWidget(m_split, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("ButtonPanel"));
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QToolButton(buttons);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        column->addWidget(b);
        return b;
    };
    m_add = button("btAdd", QStringLiteral("<"));
    m_del = button("btDel", QStringLiteral(">"));
    m_clear = button("btClear", QStringLiteral(">>"));
    m_up = button("btUp", QString());
    m_down = button("btDown", QString());
    m_up->setIcon(ZQGlyphIcon(&TZQ::GetUpGlyph));
    m_down->setIcon(ZQGlyphIcon(&TZQ::GetDownGlyph));
    // Without a glyph the button falls back to Qt's own arrow so that it is not left blank; btDoIt
    // and btCancel fall back to text in the same way.
    if (m_up->icon().isNull()) m_up->setArrowType(Qt::UpArrow);
    if (m_down->icon().isNull()) m_down->setArrowType(Qt::DownArrow);
    column->addStretch(1);
    m_doIt = button("btDoIt", QString());
    m_doIt->setToolTip(LexiconText(69));
    m_doIt->setIcon(ZQGlyphIcon(&TZQ::GetDoItGlyph));
    if (m_doIt->icon().isNull()) m_doIt->setText(LexiconText(69));
    m_cancel = button("btCancel", QString());
    m_cancel->setToolTip(LexiconText(72));
    m_cancel->setIcon(ZQGlyphIcon(&TZQ::GetCancelGlyph));
    if (m_cancel->icon().isNull()) m_cancel->setText(LexiconText(72));
    SetDialogButtons(m_doIt, m_cancel);
    layout->addWidget(buttons);

    auto guarded = [this](void (TFieldListDlg::*method)()) {
        return [this, method] { RunGuarded([this, method] { (this->*method)(); }); };
    };
    connect(m_add, &QToolButton::clicked, this, guarded(&TFieldListDlg::AddSelected));
    connect(m_del, &QToolButton::clicked, this, guarded(&TFieldListDlg::RemoveSelected));
    connect(m_clear, &QToolButton::clicked, this, guarded(&TFieldListDlg::ClearAll));
    connect(m_up, &QToolButton::clicked, this, guarded(&TFieldListDlg::MoveUp));
    connect(m_down, &QToolButton::clicked, this, guarded(&TFieldListDlg::MoveDown));
    connect(m_doIt, &QToolButton::clicked, this, [this] { SetModalResult(kModalOk); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { SetModalResult(kModalCancel); });
    for (TStrView *list : {static_cast<TStrView *>(m_dst), static_cast<TStrView *>(m_src)})
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    m_dst->AfterMove = [this](TStrView *) { UpdateButtons(); };
    // The dialog sees the keys first: the arrows move fields, Enter and Esc close.
    for (TStrView *list : {static_cast<TStrView *>(m_dst), static_cast<TStrView *>(m_src)})
        list->OnKeyDown = [this](TStrView *, QKeyEvent *event) { return HandleKey(event); };
    // Dragging between the lists adds and removes.
    InstallForeignDrop(m_dst, m_src, [this](QPoint) { AddSelected(); });
    // The drop point is ignored both ways: a field dropped on the chosen list goes to its end,
    // whatever row it was dropped on, just as with the button.
    InstallForeignDrop(m_src, m_dst, [this](QPoint) { RemoveSelected(); });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("FieldMenu"));
    m_actProps = m_menu->addAction(QString::fromUtf8(kPropsCaption));
    m_actProps->setObjectName(QStringLiteral("miProps"));
    connect(m_actProps, &QAction::triggered, this, guarded(&TFieldListDlg::ShowProps));
    m_src->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_src, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        m_actProps->setEnabled(m_src->SelectedFieldExt() != nullptr);
        m_menu->popup(m_src->viewport()->mapToGlobal(at));
    });
    UpdateButtons();
}

// Changes the offered side; this method does not touch the rows already in m_dst. LoadFieldNames
// looks names up through this node, so the node has to be set before it.
void TFieldListDlg::SetNode(TDataNode *node)
{
    m_src->SetNode(node);
    UpdateButtons();
}

TDataNode *TFieldListDlg::Node() const
{
    return m_src->Node();
}

// Walks the chosen rows from top to bottom, so moving a row changes the result. Rows for ID and
// NAME give "ID;NAME"; no rows give an empty string.
QString TFieldListDlg::GetFieldList() const
{
    QStringList names;
    for (int i = 0; i < m_dst->Count(); ++i)
        if (auto *ext = dynamic_cast<TFieldExt *>(TStrView::ItemObject(m_dst->Item(i)));
            ext && ext->Field())
            names << ext->Field()->FieldName();
    return names.join(QLatin1Char(';'));
}

void TFieldListDlg::StoreList()
{
    if (m_bound) SplitListText(*m_bound, GetFieldList());
}

void TFieldListDlg::LoadBoundList()
{
    if (m_bound) LoadFieldNames(m_bound->Text());
}

// Replaces the choice, but without a node or data set it returns before Clear and the old rows
// stay. With fields ID and NAME, the text "NAME; ID,X" gives the rows NAME and ID in that order:
// the names are trimmed, and X is dropped because no such field is found.
void TFieldListDlg::LoadFieldNames(const QString &text)
{
    TDataNode *node = Node();
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (!dataSet) return;
    node->OpenIfUnbuilt();
    m_dst->Clear();
    for (const QString &name : SplitListItems(text))
        if (TField *field = dataSet->FindField(name.trimmed()))
            if (TFieldExt *ext = node->FindFieldExt(field)) AppendField(ext);
    Refill();
}

void TFieldListDlg::HideDialogButtons()
{
    m_doIt->hide();
    m_cancel->hide();
}

// The row shows the display label but carries the TFieldExt as its object; GetFieldList and the
// Excluded test read the field back from that object, not from the text.
void TFieldListDlg::AppendField(TFieldExt *ext)
{
    if (ext && ext->Field()) m_dst->AddItem(ext->Field()->DisplayLabel(), ext);
}

void TFieldListDlg::Refill()
{
    m_src->Refill();
    UpdateButtons();
}

// Moves the selected offered field to the end of the chosen list, where it becomes current. With
// CheckLinks set, the node's link test can refuse the field, and then neither list changes.
void TFieldListDlg::AddSelected()
{
    TFieldExt *ext = m_src->SelectedFieldExt();
    if (!ext || !ext->Field()) return;
    TDataNode *node = Node();
    if (CheckLinks && node) {
        if (const int refusal = node->LinkTest(ext->Field())) {
            GetPrompter()->Inform({refusal, ext->Field()->DisplayLabel()});
            return;
        }
    }
    // Taken before Refill shortens the offered list, so that the selection lands on the field that
    // moved up into the gap. With five fields and the last one added, at is 4 and four rows
    // remain, so min gives 3; adding the sole field gives -1, no selection.
    const int at = m_src->ItemIndex();
    AppendField(ext);
    m_dst->SetItemIndex(m_dst->Count() - 1);
    Refill();
    m_src->SetItemIndex(std::min(at, m_src->Count() - 1));
    // Refill has already updated the buttons, but before the selection was put back.
    UpdateButtons();
}

void TFieldListDlg::RemoveSelected()
{
    const int at = m_dst->ItemIndex();
    if (at < 0) return;
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
    delete m_dst->takeTopLevelItem(at);
    // Removing the last of three rows leaves at = 2 and two rows, so row 1 becomes current; an
    // emptied list gets -1.
    m_dst->SetItemIndex(std::min(at, m_dst->Count() - 1));
    Refill();
}

void TFieldListDlg::ClearAll()
{
    m_dst->Clear();
    m_src->setFocus();
    Refill();
}

void TFieldListDlg::MoveUp()
{
    m_dst->MoveSelectionUp();
    UpdateButtons();
}

void TFieldListDlg::MoveDown()
{
    m_dst->MoveSelectionDown();
    UpdateButtons();
}

void TFieldListDlg::UpdateButtons()
{
    const int at = m_dst->ItemIndex();
    m_add->setEnabled(m_src->SelectedFieldExt() != nullptr);
    const bool del = at >= 0 && !m_dst->SelectedIndexes().isEmpty();
    m_del->setEnabled(del);
    m_clear->setEnabled(!m_dst->IsEmpty());
    m_up->setEnabled(del && at > 0);
    // With three rows, at = 2 fails 2 < 2, so the last row cannot go further down; the line above
    // does the same for row 0 going up.
    m_down->setEnabled(del && at < m_dst->Count() - 1);
    m_doIt->setEnabled(CanFinish());
    UpdateFinishState();
}

bool TFieldListDlg::CanFinish()
{
    return AllowEmpty || !m_dst->IsEmpty();
}

void TFieldListDlg::ShowProps()
{
    if (!m_src->SelectedFieldExt()) return;
    QWidget *target = QApplication::focusWidget();
    PostWindowMessage(target ? static_cast<QObject *>(target) : m_src, wmShowInInspector);
}

// Handles plain keys; with Ctrl, Shift or Alt held it returns false and the key goes on. The
// keypad modifier is let through because Qt sets it for keypad keys such as Key_Enter.
bool TFieldListDlg::HandleKey(QKeyEvent *event)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
        case Qt::Key_Left:
            AddSelected();
            return true;
        case Qt::Key_Right:
            RemoveSelected();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Calls the base version directly: this class's keyPressEvent would call HandleKey
            // again and recurse without end.
            TDlgForm::keyPressEvent(event);
            return true;
        default:
            return false;
    }
}

void TFieldListDlg::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    RunGuarded([&] { handled = HandleKey(event); });
    if (!handled) TDlgForm::keyPressEvent(event);
}

void TFieldListDlg::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    // Gives a filled list without a current row its first one, so that keys and buttons have
    // something to act on from the start.
    for (TStrView *list : {static_cast<TStrView *>(m_dst), static_cast<TStrView *>(m_src)})
        if (list->Count() > 0 && list->ItemIndex() < 0) list->SetItemIndex(0);
    m_src->setFocus();
    UpdateButtons();
}

// ---- entry points --------------------------------------------------------------------------------

bool SelectFieldList(TDataNode *node, const QList<TFieldType> &types, bool visibleOnly,
                     const QStringList &nameFilter, bool checkLinks, const QString &caption,
                     QString &list)
{
    // The filters are set before the node so that the first fill already obeys them, and the node
    // before the names that are looked up in it. The caller's list is written on OK alone; after
    // Cancel or an exception it keeps its text, and the dialog is freed in either case.
    auto *dialog = new TFieldListDlg(Screen().ActiveForm());
    bool ok = false;
    try {
        dialog->SetCaption(caption);
        dialog->CheckLinks = checkLinks;
        TFieldView *src = dialog->SrcList();
        src->Types = types;
        src->VisibleOnly = visibleOnly;
        src->SetNameFilter(nameFilter);
        dialog->SetNode(node);
        if (!list.isEmpty()) dialog->LoadFieldNames(list);
        ok = dialog->ShowModal() == kModalOk;
        if (ok) list = dialog->GetFieldList();
    } catch (...) {
        FreeFormSafely(dialog);
        throw;
    }
    FreeFormSafely(dialog);
    return ok;
}

bool SelectFieldListOf(TComponent *component, const QList<TFieldType> &types, bool visibleOnly,
                       const QStringList &nameFilter, bool checkLinks, const QString &caption,
                       QString &list)
{
    // Without a node the && below stops before a dialog opens, so false can mean that as well as
    // Cancel.
    TDataNode *node = DataNodeOfComponent(component);
    return node && SelectFieldList(node, types, visibleOnly, nameFilter, checkLinks, caption, list);
}
