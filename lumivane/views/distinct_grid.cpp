/*
 * Shows the distinct values of one field beside a data node and filters the node by the value
 * chosen. When the linked source changes its active state, TLinkController tells TDbSplitter,
 * which finds the node, picks a split field and opens a distinct table or an SQL query. TSharpGrid
 * shows the result through m_distinctSource. A double click, Enter or the menu sets the node's
 * quick filter, and moving through the values renews it while it is on. TDetailizerPanel creates
 * the grid, field list and status label and ties them to a splitter.
 */
#include "lumivane/views/distinct_grid.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_texts.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCaptionView = 240;
constexpr int kCaptionFilter = 84;
constexpr int kCaptionUniqueness = 365;

// Other kinds get no distinct view. Of these three, OpenDistinctView serves TClientTable with a
// distinct table and the rest with SQL.
bool IsDataSetOfSplitKind(TDataSet *ds)
{
    return dynamic_cast<TMyTable *>(ds) || dynamic_cast<TMyQuery *>(ds) ||
           dynamic_cast<TClientTable *>(ds);
}

} // namespace

LV_PUBLISHED(TSharpGrid, TSDbGrid) {}
LV_PUBLISHED(TDbSplitter, TComponent) {}

// ---- TLinkController ----------------------------------------------------------------------------

void TLinkController::ActiveChanged()
{
    // A change reported while the splitter is being destroyed is not passed on, since its parts
    // are then going away.
    if (!IsDestroying(m_splitter)) m_splitter->ControllerActiveChanged();
}

// ---- TSharpGrid ---------------------------------------------------------------------------------

TSharpGrid::TSharpGrid(TComponent *owner, QWidget *parent) : TSDbGrid(owner, parent)
{
    SetReadOnly(true);
}

// Means "cannot move back" more than "on the first record". It is also true without a data set and
// while a record is being edited, inserted or used as a search key, so navigation leaves pending
// input alone.
bool TSharpGrid::IsAtFirst() const
{
    TDataSet *ds = ActiveDataSet();
    if (!ds) return true;
    const TDataSetState state = ds->State();
    return state == dsEdit || state == dsInsert || state == dsSetKey || ds->Bof();
}

bool TSharpGrid::IsAtLast() const
{
    TDataSet *ds = ActiveDataSet();
    if (!ds) return true;
    const TDataSetState state = ds->State();
    return state == dsEdit || state == dsInsert || state == dsSetKey || ds->Eof();
}

void TSharpGrid::First()
{
    // A false answer also proves that there is a data set, so it is used without another check;
    // the other three moves do the same.
    if (!IsAtFirst()) ActiveDataSet()->First();
}

void TSharpGrid::Prior()
{
    if (!IsAtFirst()) ActiveDataSet()->Prior();
}

void TSharpGrid::Next()
{
    if (!IsAtLast()) ActiveDataSet()->Next();
}

void TSharpGrid::Last()
{
    if (!IsAtLast()) ActiveDataSet()->Last();
}

bool TSharpGrid::HasCellText() const
{
    TField *field = SelectedField();
    return field && !field->DisplayText().isEmpty();
}

void TSharpGrid::CopyCellText()
{
    // An empty cell leaves the clipboard as it was.
    if (HasCellText()) CopyTextToClipboard(SelectedField()->DisplayText());
}

void TSharpGrid::NotifyBus()
{
    if (!m_dataBus || !hasFocus()) return;
    m_dataBus->SetActiveControl(this);
    // Selects the node of the bus's current detail, because the distinct values shown here belong
    // to no node of their own.
    m_dataBus->SelectNode(m_dataBus->CurrentDetail());
}

void TSharpGrid::NotifyCurrentField()
{
    // Reads the node selected on the bus, so it has to follow NotifyBus, as it does in
    // focusInEvent.
    auto *node = m_dataBus ? dynamic_cast<TDataNode *>(m_dataBus->SelectedNode()) : nullptr;
    if (!node || !hasFocus()) return;
    m_dataBus->SetCurrentField(SelectedField());
}

void TSharpGrid::ApplySetup(TDataNode *node)
{
    // Null is accepted, because the splitter also calls this when the data set has no owning node.
    if (!node) return;
    TSharpGridSetup *setup = node->Style()->SharpGrid();
    BeginQuiet();
    TFont f;
    setup->Font()->AssignToFont(&f);
    setFont(f.ToQFont());
    SetColor(ColorToQColor(setup->Color()));
    TFont title;
    setup->TitleFont()->AssignToFont(&title);
    SetTitleFontValue(title.ToQFont());
    SetFixedColorValue(ColorToQColor(setup->TitleColor()));
    EndQuiet();
}

// Cuts the grid's links to the splitter. The two handlers hold the splitter's pointer, and the
// data source and menu belong to it, so this must run before the splitter is gone.
void TSharpGrid::Detach()
{
    m_popupMenu = nullptr;
    m_splitter = nullptr;
    SetDataSource(nullptr);
    OnDblClick = nullptr;
    OnKeyDown = nullptr;
}

void TSharpGrid::FitColumn()
{
    if (!ActiveDataSet() || FieldCount() == 0) return;
    const int indicator = Options().Contains(dgIndicator) ? 11 : 0;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The single column takes the room that is left. At 200 pixels, with the indicator and a
    // scroll bar of 17, that is 200 - 11 - 17 - 5 = 167, and never less than 30.
    SetColumnWidth(0, std::max(30, width() - indicator - bar - 5));
}

bool TSharpGrid::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The splitter's handler comes first and can use up a key, as it does with Enter. What it
    // refuses goes on to the copy key and the base grid.
    if (OnKeyDown && OnKeyDown(key, modifiers)) return true;
    if (key == Qt::Key_C && (modifiers & Qt::ControlModifier)) {
        CopyCellText();
        return true;
    }
    return TSDbGrid::HandleKey(key, modifiers);
}

void TSharpGrid::LayoutChanged()
{
    TSDbGrid::LayoutChanged();
    FitColumn();
}

void TSharpGrid::resizeEvent(QResizeEvent *event)
{
    // DistinctDataChanged asks for this through IsResizing, so data events caused by the new size
    // do not filter the node again.
    m_resizing = true;
    TSDbGrid::resizeEvent(event);
    RunGuarded([&] { FitColumn(); });
    m_resizing = false;
}

void TSharpGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    TSDbGrid::mouseDoubleClickEvent(event);
    if (OnDblClick) RunGuarded([&] { OnDblClick(); });
}

void TSharpGrid::focusInEvent(QFocusEvent *event)
{
    TSDbGrid::focusInEvent(event);
    RunGuarded([&] {
        // The order matters, since NotifyCurrentField looks at the node that NotifyBus has just
        // selected.
        NotifyBus();
        NotifyCurrentField();
    });
}

void TSharpGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) return;
    RunGuarded([&] { m_popupMenu->Popup(event->globalPos().x(), event->globalPos().y()); });
}

// ---- TDbSplitter --------------------------------------------------------------------------------

TDbSplitter::TDbSplitter(TComponent *owner)
    : TComponent(owner), m_query(std::make_unique<TMyQuery>()),
      m_distinctSource(std::make_unique<TDataSource>())
{
    m_distinctSource->OnDataChange = [this](TObject *, TField *) { DistinctDataChanged(); };
    m_menu = new TPopupMenu(this);
    m_viewItem = AddMenuCommand(LexiconText(kCaptionView), m_menu, false, [this](TObject *) {
        if (!m_masterGrid || !IsNodeUsable()) return;
        TSharpGridSetup *setup = m_node->Style()->SharpGrid();
        bool toAll = false;
        // A false result ends here, before the grid or any other node takes the settings.
        if (!EditViewSettings(QString(), QStringLiteral("TitleColor"), setup, QString(), true,
                              toAll))
            return;
        m_masterGrid->ApplySetup(m_node);
        // Every other data node of the bus takes the same look.
        if (TDatabus *bus = toAll ? m_node->GetNodeBus() : nullptr)
            for (TProtoNode *each : bus->Nodes())
                if (TDataNode *other = each ? each->AsDataNode() : nullptr)
                    if (other != m_node) other->Style()->SharpGrid()->Assign(setup);
    });
    m_filterItem = AddMenuCommand(LexiconText(kCaptionFilter), m_menu, true,
                                  [this](TObject *) { ApplyFilter(!IsFiltering()); });
    // The items are brought up to date just before the menu opens, so no other code has to keep
    // them in step.
    m_menu->OnPopup = [this](TObject *) { UpdateMenu(); };
}

TDbSplitter::~TDbSplitter()
{
    // The handler goes first, so that the steps below cannot call back into a half-destroyed
    // splitter. The grid is detached and the source emptied while the query and the distinct table
    // still exist.
    m_distinctSource->OnDataChange = nullptr;
    m_controller.SetDataSource(nullptr);
    if (m_masterGrid) m_masterGrid->Detach();
    m_distinctSource->SetDataSet(nullptr);
}

void TDbSplitter::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == m_masterGrid) m_masterGrid = nullptr;
    if (component == m_node) {
        // Comes before the pointer is cleared, because closing reaches the node through m_node to
        // lift its filter.
        CloseDistinctView();
        m_node = nullptr;
    }
}

void TDbSplitter::SetMasterGrid(TSharpGrid *grid)
{
    if (grid == m_masterGrid) return;
    // A grid that is already being destroyed is not touched any more.
    if (m_masterGrid && !IsDestroying(m_masterGrid)) m_masterGrid->Detach();
    m_masterGrid = grid;
    if (!grid) return;
    // Makes Notification run when the grid is destroyed, which clears m_masterGrid.
    grid->FreeNotification(this);
    grid->m_splitter = this;
    grid->SetDataSource(m_distinctSource.get());
    // A double click switches the filter on and off, whereas Enter only sets it. Shift with Enter
    // is refused, so the grid's own key handling gets it.
    grid->OnDblClick = [this] { ApplyFilter(!IsFiltering()); };
    grid->OnKeyDown = [this](int key, Qt::KeyboardModifiers modifiers) {
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || (modifiers & Qt::ShiftModifier))
            return false;
        ApplyFilter(true);
        return true;
    };
    grid->SetPopupMenu(m_menu);
}

void TDbSplitter::SetFieldMenu(TFieldComboBox *combo)
{
    if (m_fieldMenu) QObject::disconnect(m_fieldMenu, nullptr, nullptr, nullptr);
    m_fieldMenu = combo;
    if (!combo) return;
    combo->SetDataSource(DataSource());
    // Qt sends activated only for a choice by the user, so the setCurrentIndex call in
    // OpenDistinctView does not come back here and change the field again.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo,
                     [this](int) { RunGuarded([&] { FieldMenuChanged(); }); });
}

void TDbSplitter::SetDataSource(TDataSource *source)
{
    // Letting the old source go first makes the link turn inactive and active again, so that
    // the splitter binds to the new node even when both data sets are open.
    if (source != m_controller.DataSource()) m_controller.SetDataSource(nullptr);
    m_controller.SetDataSource(source);
    if (m_fieldMenu) m_fieldMenu->SetDataSource(source);
}

// The common condition for opening, filtering and the status text. Agile nodes are shut out of all
// three.
bool TDbSplitter::IsNodeUsable() const
{
    return m_node && m_node->IsReady() && !dynamic_cast<TAgileNode *>(m_node);
}

bool TDbSplitter::IsFiltering() const
{
    return IsNodeUsable() && m_node->IsQuickFiltered();
}

QString TDbSplitter::FilterCondition() const
{
    // Without an open distinct view and a split field there is no condition, and ApplyFilter then
    // passes on an empty text, just as it does for switching off.
    if (!m_distinct || !m_distinct->Active() || m_distinct->Fields().Count() == 0 || !m_splitField)
        return {};
    // The first field of the distinct set holds the value, whichever way the set was made.
    TField *value = m_distinct->Fields()[0];
    // The split field's name, the distinct value quoted with its quotes doubled; an empty value
    // stands for no value.
    const QString name = m_splitField->FieldName();
    if (value->IsNull() || value->AsString().isEmpty()) return NullCondition(name, value);
    return QuoteIdent(name) + QStringLiteral(" = ") + QuotedFieldValue(value);
}

void TDbSplitter::ApplyFilter(bool on)
{
    if (!IsNodeUsable()) return;
    m_node->Data()->SetQuickFilter(on ? FilterCondition() : QString());
}

void TDbSplitter::SetSplitField(TField *field)
{
    if (field == m_splitField) return;
    // Closing before the field changes lifts the filter that was built on the old field. A null
    // field leaves the view closed.
    CloseDistinctView();
    m_splitField = field;
    if (field) OpenDistinctView();
}

void TDbSplitter::ControllerActiveChanged()
{
    // Runs while m_node is still the old node, so that node loses its filter. It also forgets the
    // split field, and OpenDistinctView then picks the first one of the new data set.
    SetSplitField(nullptr);
    if (m_controller.Active()) {
        m_node = GetOwningDataNode(m_controller.DataSet());
        // Notification can clear m_node only for a component that has been asked to report its
        // end.
        if (m_node) m_node->FreeNotification(this);
        OpenDistinctView();
        if (m_masterGrid) {
            m_masterGrid->NotifyBus();
            m_masterGrid->ApplySetup(m_node);
        }
    } else {
        m_node = nullptr;
        CloseDistinctView();
    }
}

void TDbSplitter::OpenDistinctView()
{
    // Cleared first, so any early return below leaves the splitter without a view instead of with
    // an outdated pointer.
    m_distinct = nullptr;
    TDataSet *ds = m_controller.Active() ? m_controller.DataSet() : nullptr;
    if (!IsNodeUsable() || !ds || !IsDataSetOfSplitKind(ds) || ds->IsEmpty()) return;
    try {
        // Only a missing field is chosen here. One set through SetSplitField is kept.
        if (!m_splitField) m_splitField = FindFirstDisplayField(ds, false);
        if (!m_splitField) return;
        if (TDatabus *bus = m_node->GetNodeBus()) bus->NotifyUpdate();
        if (m_fieldMenu) {
            // Brings the list in line with the field, which may have been chosen here and not by
            // the user. A label not in the list changes nothing.
            const int item = m_fieldMenu->findText(m_splitField->DisplayLabel());
            if (item >= 0) m_fieldMenu->setCurrentIndex(item);
        }
        if (dynamic_cast<TClientTable *>(ds)) {
            m_distinctTable.reset(TDistinctTable::CreateForField(nullptr, m_splitField));
            // Only a borrowed pointer: m_distinctTable or m_query owns the object, and
            // CloseDistinctView clears this before it replaces them.
            m_distinct = m_distinctTable.get();
        } else {
            // The query runs on the node's own database, so its values come from the same place as
            // the records to be filtered.
            m_query->SetDatabaseName(m_node->GetDatabaseName());
            const QString sql = BuildDistinctSQL(m_splitField, false);
            if (sql.isEmpty()) return;
            m_query->SQL().SetText(sql);
            // The node's display handler reads the node's own current record, so the copy
            // shows its own values as they are.
            if (TField *copy = CopyFieldToDataSet(m_splitField, m_query.get()))
                copy->OnGetText = nullptr;
            m_query->Open();
            m_distinct = m_query.get();
        }
        // Connected only after the query is open, so the grid is not given a half-prepared data
        // set.
        m_distinctSource->SetDataSet(m_distinct);
        UpdateStatus();
    } catch (...) {
        // The splitter lets the node go, and the error is reported by the caller's guard.
        SetDataSource(nullptr);
        throw;
    }
}

void TDbSplitter::CloseDistinctView()
{
    // Cleared before the source lets go, because DistinctDataChanged returns when there is no
    // distinct set and so cannot renew the filter during closing.
    m_distinct = nullptr;
    m_distinctSource->SetDataSet(nullptr);
    if (m_status) m_status->SetCaption(QString());
    ApplyFilter(false);
    // A fresh query: no statement, database, filter or field copies of the last field.
    m_query = std::make_unique<TMyQuery>();
    m_distinctTable.reset();
}

void TDbSplitter::FieldMenuChanged()
{
    if (!m_fieldMenu) return;
    // The focus goes on to the grid so that the keys work on the values, but not while the list is
    // still open.
    if (m_masterGrid && m_masterGrid->isEnabled() && !m_fieldMenu->view()->isVisible()) {
        m_masterGrid->setFocus();
        m_masterGrid->update();
    }
    m_fieldMenu->update();
    if (TField *field = m_fieldMenu->GetSelectedField()) SetSplitField(field);
}

void TDbSplitter::Refresh()
{
    if (m_distinctSource->State() == dsBrowse && m_distinct) {
        // Closing and opening again reads the values anew, which picks up records changed since
        // the view was opened.
        m_distinct->Close();
        m_distinct->Open();
    }
    UpdateStatus();
}

QString TDbSplitter::StatusText() const
{
    if (m_distinctSource->State() != dsBrowse || !IsNodeUsable() || !m_distinct) return {};
    const int n = m_node->GetRecordCount();
    const int d = m_distinct->RecordCount();
    // No values means no average, and this also keeps the division below away from zero.
    if (d <= 0) return {};
    return QStringLiteral(" %1: %2 / %3 = %4")
        .arg(LexiconText(kCaptionUniqueness))
        .arg(n)
        .arg(d)
        .arg(QLocale().toString(double(n) / d, 'f', 2));
}

void TDbSplitter::UpdateStatus()
{
    if (m_status) m_status->SetCaption(StatusText());
}

void TDbSplitter::DistinctDataChanged()
{
    // Moving to another value matters only while a filter is on. Without one, the user can walk
    // through the values and the node keeps showing all its records.
    if (!IsFiltering() || (m_masterGrid && m_masterGrid->IsResizing())) return;
    TDataSet *ds = m_controller.DataSet();
    if (!m_distinct || m_distinct->State() != dsBrowse || !ds || ds->State() != dsBrowse ||
        !m_controller.Active())
        return;
    // Builds the condition again from the value that is now current and replaces the old filter
    // with it.
    ApplyFilter(true);
}

void TDbSplitter::UpdateMenu()
{
    // Both items need a distinct view as well as a usable node, so a splitter that could not open
    // one shows them disabled.
    const bool usable = IsNodeUsable() && m_distinct;
    m_viewItem->SetEnabled(usable);
    m_filterItem->SetEnabled(usable);
    m_filterItem->SetChecked(IsFiltering());
}

void TDbSplitter::MergeMenuInto(TPopupMenu *source, int index, const QString &caption)
{
    // An earlier merge is taken out first, so that the menu holds one merged submenu.
    TMenuItem *items = m_menu->Items();
    for (TMenuItem *item : m_merged) {
        // An item no longer in the menu gives -1 and is passed over.
        const int at = items->IndexOf(item);
        if (at >= 0) items->Delete(at);
    }
    m_merged.clear();
    QList<TMenuItem *> before;
    // Notes the items present before the merge. Whatever is found beyond them afterwards was added
    // by it, and m_merged keeps those for the next call.
    for (int i = 0; i < items->Count(); ++i) before << items->Items(i);
    if (!InsertMenuAsSubmenu(source, m_menu, index, caption)) return;
    for (int i = 0; i < items->Count(); ++i)
        if (!before.contains(items->Items(i))) m_merged.push_back(items->Items(i));
    // The submenu stands at the index and its separator after it.
    if (m_merged.size() == 2 && m_merged[0]->IsLine()) {
        TMenuItem *line = m_merged[0];
        const int at = items->IndexOf(m_merged[1]);
        // Swaps the two. With the line at 3 and the submenu at 4, removing the line moves the
        // submenu to 3, and the line goes back in at 4.
        items->Remove(line);
        items->Insert(at, line);
    }
}

// ---- TDetailizerPanel ---------------------------------------------------------------------------

TDetailizerPanel::TDetailizerPanel(TComponent *owner, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Detailizer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_fieldMenu = new TFieldComboBox(this);
    m_fieldMenu->setObjectName(QStringLiteral("SplitFieldMenu"));
    m_grid = new TSharpGrid(owner, this);
    m_grid->setObjectName(QStringLiteral("SharpGrid"));
    m_grid->SetFieldMenu(m_fieldMenu);
    m_status = new TMyLabel(this);
    m_status->setObjectName(QStringLiteral("SplitStatus"));
    m_status->setMinimumHeight(m_status->fontMetrics().height() + 4);
    m_grid->SetStatus(m_status);
    layout->addWidget(m_fieldMenu);
    // Only the grid has a stretch factor, so it takes the extra height while the list and the
    // status line keep theirs.
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_status);
    // The splitter lives as long as its page; it lets the grid go before the grid goes.
    m_splitter = std::make_unique<TDbSplitter>(nullptr);
    m_splitter->SetStatus(m_status);
    m_splitter->SetFieldMenu(m_fieldMenu);
    // The grid comes last, when the status label and field list are already in place for the
    // splitter.
    m_splitter->SetMasterGrid(m_grid);
}

TDetailizerPanel::~TDetailizerPanel()
{
    // The child widgets are deleted later, by the QWidget destructor, so the splitter can still
    // detach a living grid here.
    m_splitter.reset();
}
