/*
 * Pairs fields of a source data set with rows of target fields and turns the pairs into
 * "target=source" lines. m_rows holds the mapping and the cells show it; SetSourceCell changes
 * both, and MapChanged, called after a batch of such changes, refills the source list, rebuilds
 * the lines in m_map and notifies the dialog, in that order. The source list leaves out fields
 * that are already mapped, so what can be mapped next depends on the last refill. Rows come from
 * SetTarget or SetTargetPath and sources from SetSource; LoadMap needs both in place.
 */
#include "lumivane/designer/field_map_dialog.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 18;
const char kPropsCaption[] = "Свойства";
const char kRequiredMark[] = " * ";

// Goes by the extension alone: "Book.XLSX" counts, "book.xls.bak" does not, as its suffix is
// "bak".
bool IsSpreadsheetPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx");
}

} // namespace

// ---- TFieldGrid ----------------------------------------------------------------------------------

TFieldGrid::TFieldGrid(QWidget *parent)
    : QTableWidget(0, 2, parent), m_map(std::make_unique<TStringList>())
{
    setObjectName(QStringLiteral("FieldGrid"));
    m_map->SetNameValueSeparator(QLatin1Char('='));
    setHorizontalHeaderLabels({LexiconText(184), LexiconText(183)});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setAcceptDrops(true);
}

TFieldGrid::~TFieldGrid()
{
    // The predicate captures this grid; left in place, it would let the view call into a destroyed
    // object at its next refill.
    if (m_sourceList) m_sourceList->Excluded = nullptr;
}

void TFieldGrid::SetSourceList(TFieldView *view)
{
    if (m_sourceList) m_sourceList->Excluded = nullptr;
    m_sourceList = view;
    if (!view) return;
    view->Excluded = [this](const TField *field) { return IsUsed(field); };
    // A field dragged from the list maps on the row it is dropped on; a source cell dragged
    // back onto the list unmaps its row.
    InstallForeignDrop(this, view, [this](QPoint at) {
        const int row = rowAt(at.y());
        if (row < 0 || !m_sourceList->SelectedField()) return;
        setCurrentCell(row, 1);
        MapRow(row, m_sourceList->SelectedField());
    });
    // RemoveCurrent is enough here, because the mouse press that started the drag made the dragged
    // cell current.
    InstallForeignDrop(view, this, [this](QPoint) { RemoveCurrent(); });
}

void TFieldGrid::SetSource(TDataSet *dataSet)
{
    Bind(dataSet, false);
}

void TFieldGrid::SetSourceQuiet(TDataSet *dataSet)
{
    Bind(dataSet, true);
}

// Binding the data set already bound keeps the mapping, except while FirstBind is set: that call
// goes through even when dataSet equals m_source, for instance when both are null. Another data
// set clears the mapping, as the old source fields do not belong to it.
void TFieldGrid::Bind(TDataSet *dataSet, bool quiet)
{
    if (dataSet == m_source && !FirstBind) return;
    FirstBind = false;
    const bool was = Quiet;
    Quiet = Quiet || quiet;
    m_source = dataSet;
    if (m_sourceList) m_sourceList->SetNode(GetOwningDataNode(dataSet));
    ClearAll();
    Quiet = was;
}

void TFieldGrid::FreeOwnedTarget()
{
    // Cleared first, so that m_target does not go on pointing at the data set the next line
    // destroys.
    if (m_ownedTarget && m_target == m_ownedTarget.get()) m_target = nullptr;
    m_ownedTarget.reset();
}

void TFieldGrid::SetTarget(TDataSet *dataSet)
{
    // SetTargetPath passes in the very set it has just stored as owned, so that one is kept; a
    // different data set releases it.
    if (dataSet != m_ownedTarget.get()) FreeOwnedTarget();
    m_target = dataSet;
    RebuildRows();
}

void TFieldGrid::SetTargetPath(const QString &path)
{
    m_targetPath = path;
    // The rows hold pointers to fields of the old target, so they go before that target may be
    // freed.
    m_rows.clear();
    setRowCount(0);
    FreeOwnedTarget();
    m_target = nullptr;
    if (path.isEmpty() || IsTextFile(path, false) || IsSpreadsheetPath(path)) return;
    TDataSet *opened = nullptr;
    // An unreadable path leaves the grid without rows.
    try {
        opened = CreateDataSetForFile(nullptr, path);
    } catch (...) {
        // Deliberately swallowed: a path that does not open is no target.
        opened = nullptr;
    }
    if (!opened) return;
    m_ownedTarget.reset(opened);
    SetTarget(opened);
}

// Makes one row for each field definition that passes the filters below, in definition order and
// with no source; a mapping made earlier is therefore lost and has to be loaded again.
void TFieldGrid::RebuildRows()
{
    m_rows.clear();
    setRowCount(0);
    if (m_target) {
        TDataNode *node = GetOwningDataNode(m_target);
        if (node)
            node->Open();
        else
            m_target->Open();
        const TFieldDefs &defs = m_target->FieldDefs();
        for (int i = 0; i < defs.Count(); ++i) {
            TField *field = m_target->FindField(defs[i].Name);
            if (!field || field->FieldNo() <= 0 || field->Calculated()) continue;
            TFieldExt *ext = node ? node->FindFieldExt(field) : nullptr;
            // The rights and the editable check of TFieldExt apply when a node supplies one for
            // the field; for a data set without a node ext is null, and the field's own CanModify
            // decides alone.
            if (ext && !ext->Permission()->View()->IsGranted()) continue;
            if (!IncludeReadOnly && (!field->CanModify() || (ext && !ext->IsEditableValue())))
                continue;
            m_rows.push_back({field, nullptr});
        }
    }
    setRowCount(Rows());
    for (int row = 0; row < Rows(); ++row) {
        TField *field = m_rows[size_t(row)].Target;
        // The mark goes with the rule in CanFinish, which does not insist on required fields for
        // an inverse map.
        const bool mark = field->Required() && !Inverse;
        setItem(row, 0,
                new QTableWidgetItem((mark ? QString::fromLatin1(kRequiredMark) : QString()) +
                                     field->DisplayLabel()));
        setItem(row, 1, new QTableWidgetItem());
    }
    if (Rows() > 0) setCurrentCell(0, 1);
    MapChanged();
}

// An index out of range gives null, so callers can pass currentRow() even when it is -1;
// SourceField does the same.
TField *TFieldGrid::TargetField(int row) const
{
    return row >= 0 && row < Rows() ? m_rows[size_t(row)].Target : nullptr;
}

TField *TFieldGrid::SourceField(int row) const
{
    return row >= 0 && row < Rows() ? m_rows[size_t(row)].Source : nullptr;
}

// Keeps the row record and its cell text in step but announces nothing: the caller has to finish
// with MapChanged, which lets a loop change many rows and notify once.
void TFieldGrid::SetSourceCell(int row, TField *source)
{
    if (row < 0 || row >= Rows()) return;
    m_rows[size_t(row)].Source = source;
    if (QTableWidgetItem *cell = item(row, 1))
        cell->setText(source ? source->DisplayLabel() : QString());
}

void TFieldGrid::MapRow(int row, TField *source)
{
    if (row < 0 || row >= Rows()) return;
    SetSourceCell(row, source);
    MapChanged();
}

bool TFieldGrid::IsUsed(const TField *field) const
{
    for (const TRow &row : m_rows)
        if (row.Source == field) return true;
    return false;
}

bool TFieldGrid::HasMapped() const
{
    for (const TRow &row : m_rows)
        if (row.Source) return true;
    return false;
}

int TFieldGrid::RowOfTarget(const QString &name) const
{
    for (int row = 0; row < Rows(); ++row)
        if (m_rows[size_t(row)].Target->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

// The callback comes last so that it finds the list and m_map up to date. Quiet holds back just
// the callback; the refill and the rebuild still happen.
void TFieldGrid::MapChanged()
{
    if (m_sourceList) m_sourceList->Refill();
    BuildMap();
    if (!Quiet && OnMapChanged) OnMapChanged();
}

// Adds to the present mapping: rows that no line names keep their source. A line splits at its
// first "=", and names are trimmed and compared without case, so " Code = id" puts the source
// field ID on the row CODE. Lines without "=" or with an unknown name change nothing.
void TFieldGrid::LoadMap(const TStrings &lines)
{
    if (!m_sourceList || !m_source || m_rows.empty()) return;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const int row = RowOfTarget(line.left(eq).trimmed());
        if (row < 0) continue;
        const QString value = line.mid(eq + 1).trimmed();
        for (int k = 0; k < m_sourceList->Count(); ++k) {
            TField *field = m_sourceList->FieldAt(k);
            if (field && field->FieldName().compare(value, Qt::CaseInsensitive) == 0) {
                SetSourceCell(row, field);
                break;
            }
        }
        // Takes a source just mapped out of the list before the next line is read. After "A=X",
        // the line "B=X" no longer finds X, so row B stays as it was.
        m_sourceList->Refill();
    }
    MapChanged();
}

void TFieldGrid::BuildMap()
{
    m_map->Clear();
    for (const TRow &row : m_rows)
        if (row.Source)
            m_map->Add(row.Target->FieldName() + QLatin1Char('=') + row.Source->FieldName());
}

// Both lists skip the unmapped rows, so equal positions belong together: with A=X, B unmapped and
// C=Z the results are "A;C" and "X;Z".
void TFieldGrid::GetFieldLists(QString &targets, QString &sources) const
{
    QStringList t, s;
    for (const TRow &row : m_rows) {
        if (!row.Source) continue;
        t << row.Target->FieldName();
        s << row.Source->FieldName();
    }
    targets = t.join(QLatin1Char(';'));
    sources = s.join(QLatin1Char(';'));
}

void TFieldGrid::AddSelected()
{
    TField *field = m_sourceList ? m_sourceList->SelectedField() : nullptr;
    const int row = currentRow();
    if (!field || row < 0 || row >= Rows()) return;
    SetSourceCell(row, field);
    if (row + 1 < Rows()) setCurrentCell(row + 1, currentColumn() < 0 ? 1 : currentColumn());
    MapChanged();
}

void TFieldGrid::AddByOrder()
{
    if (!m_sourceList) return;
    for (int row = 0; row < Rows(); ++row) SetSourceCell(row, nullptr);
    // With the rows cleared, this refill brings back the fields that were mapped, so that the
    // pairing starts from the full list. Five fields and three rows use the first three fields;
    // three fields and five rows leave the last two rows empty.
    m_sourceList->Refill();
    QList<TField *> fields;
    for (int k = 0; k < m_sourceList->Count(); ++k) fields << m_sourceList->FieldAt(k);
    for (int row = 0; row < Rows() && row < fields.size(); ++row) SetSourceCell(row, fields[row]);
    MapChanged();
}

// Works on the offered fields, so those already mapped are not moved to another row. A row whose
// target name matches takes the new source even if it had another; rows without a match are
// untouched.
void TFieldGrid::AddByNames()
{
    if (!m_sourceList) return;
    QList<TField *> fields;
    for (int k = 0; k < m_sourceList->Count(); ++k) fields << m_sourceList->FieldAt(k);
    for (TField *field : fields)
        if (const int row = field ? RowOfTarget(field->FieldName()) : -1; row >= 0)
            SetSourceCell(row, field);
    MapChanged();
}

void TFieldGrid::RemoveCurrent()
{
    const int row = currentRow();
    if (!SourceField(row)) return;
    MapRow(row, nullptr);
}

void TFieldGrid::ClearAll()
{
    for (int row = 0; row < Rows(); ++row) SetSourceCell(row, nullptr);
    MapChanged();
}

// The tests run from the loosest rule to the strictest. With a required ID and an optional NAME,
// mapping NAME alone passes HasMapped but fails the last loop, because ID has no source; in an
// inverse map that one pair is enough.
bool TFieldGrid::CanFinish() const
{
    if (AllowEmpty) return true;
    // A text or spreadsheet file is written with the source's fields as they come: there is
    // nothing to map into it.
    if (!m_target && !m_targetPath.isEmpty() &&
        (IsTextFile(m_targetPath, false) || IsSpreadsheetPath(m_targetPath)))
        return true;
    if (!HasMapped()) return false;
    if (Inverse) return true;
    for (const TRow &row : m_rows)
        if (row.Target->Required() && !row.Source) return false;
    return true;
}

void TFieldGrid::SwapHeaders()
{
    // Both items are taken out before either is set, since setting a header item deletes the one
    // it replaces. A second call restores the first order.
    QTableWidgetItem *first = takeHorizontalHeaderItem(0);
    QTableWidgetItem *second = takeHorizontalHeaderItem(1);
    setHorizontalHeaderItem(0, second);
    setHorizontalHeaderItem(1, first);
}

void TFieldGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        RunGuarded([&] { ctrl ? ClearAll() : RemoveCurrent(); });
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TFieldGrid::mousePressEvent(QMouseEvent *event)
{
    // The base class runs first so that the pressed cell becomes current; RemoveCurrent relies on
    // that when the drag ends on the source list.
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid() || at.column() != 1 || !SourceField(at.row())) return;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData();
    data->setText(SourceField(at.row())->FieldName());
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

bool TFieldGrid::event(QEvent *e)
{
    if (e->type() == QEvent::Type(wmShowInInspector)) {
        const int row = currentRow();
        TField *field = currentColumn() == 1 ? SourceField(row) : TargetField(row);
        if (field && PropInspectorHook) RunGuarded([&] { PropInspectorHook(field); });
        return true;
    }
    return QTableWidget::event(e);
}

// ---- TFieldMapDlg --------------------------------------------------------------------------------

LV_PUBLISHED(TFieldMapDlg, TDlgForm) {}

TFieldMapDlg::TFieldMapDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("FieldMapDlg"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(360, 240);
    resize(520, 340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(bar);
    m_split = new TSplitPan(this);
    m_grid = new TFieldGrid(m_split);
    m_src = new TFieldView(m_split);
    m_src->setObjectName(QStringLiteral("SrcList"));
    m_src->setHeaderHidden(true);
    m_src->setDragEnabled(true);
    m_src->setDragDropMode(QAbstractItemView::DragDrop);
    m_grid->SetSourceList(m_src);
    m_split->SetFirstControl(m_grid);
    m_split->SetSecondControl(m_src);
    m_split->SetBalance(6005);
    layout->addWidget(m_split, 1);

    auto action = [&](const char *name, const char *text, int hint, auto method) {
        QAction *a = bar->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(LexiconText(hint));
        connect(a, &QAction::triggered, this,
                [this, method] { RunGuarded([this, method] { (m_grid->*method)(); }); });
        return a;
    };
    m_actAdd = action("actAdd", "<", 166, &TFieldGrid::AddSelected);
    m_actAddAName = action("actAddAName", "<<", 168, &TFieldGrid::AddByNames);
    m_actAddAll = action("actAddAll", "<<<", 167, &TFieldGrid::AddByOrder);
    m_actRemove = action("actRemove", ">", 159, &TFieldGrid::RemoveCurrent);
    m_actClear = action("actClear", ">>", 160, &TFieldGrid::ClearAll);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("FieldMenu"));
    m_actProps = m_menu->addAction(QString::fromUtf8(kPropsCaption));
    m_actProps->setObjectName(QStringLiteral("miProps"));
    connect(m_actProps, &QAction::triggered, this, [this] { RunGuarded([this] { ShowProps(); }); });
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_grid), static_cast<QAbstractItemView *>(m_src)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
            // Focus moves first because UpdateActions and ShowProps tell the two views apart by
            // the focus widget.
            view->setFocus();
            UpdateActions();
            m_menu->popup(view->viewport()->mapToGlobal(at));
        });
    }

    m_grid->OnMapChanged = [this] { UpdateActions(); };
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
    connect(m_src, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Remembers the list even when nothing can be loaded from it. LoadMap returns at once while the
// grid lacks a source or rows, so both have to be set before this call.
void TFieldMapDlg::SetFieldMap(TStrings *list)
{
    m_bound = list;
    if (list) m_grid->LoadMap(*list);
}

void TFieldMapDlg::StoreFieldMap()
{
    if (m_bound) m_bound->Assign(m_grid->Map());
}

void TFieldMapDlg::UpdateActions()
{
    const bool rows = m_grid->Rows() > 0;
    m_actAdd->setEnabled(rows && m_src->SelectedField() != nullptr);
    m_actAddAName->setEnabled(rows && !m_src->IsEmpty());
    m_actAddAll->setEnabled(rows && !m_src->IsEmpty());
    m_actRemove->setEnabled(m_grid->SourceField(m_grid->currentRow()) != nullptr);
    m_actClear->setEnabled(m_grid->HasMapped());
    QWidget *focus = QApplication::focusWidget();
    const int row = m_grid->currentRow();
    const bool gridField = m_grid->currentColumn() == 1 ? m_grid->SourceField(row) != nullptr
                                                        : m_grid->TargetField(row) != nullptr;
    m_actProps->setEnabled(focus == m_src ? m_src->SelectedField() != nullptr : gridField);
    UpdateFinishState();
}

bool TFieldMapDlg::CanFinish()
{
    return m_grid->CanFinish();
}

void TFieldMapDlg::ShowProps()
{
    QWidget *focus = QApplication::focusWidget();
    PostWindowMessage(focus == m_src ? static_cast<QObject *>(m_src) : m_grid, wmShowInInspector);
}

void TFieldMapDlg::keyPressEvent(QKeyEvent *event)
{
    // Alt with Left or Right shifts the balance between grid and list; other keys, Enter and Esc
    // among them, go on to the base dialog.
    if (event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        m_split->StepBalance(event->key() == Qt::Key_Left);
        event->accept();
        return;
    }
    TDlgForm::keyPressEvent(event);
}
