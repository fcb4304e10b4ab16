/*
 * Turns the day or period picked in one or two date menus into a quick-filter condition on the
 * data node that owns the bound data set. Notices from the data link pass through CheckDataSet to
 * DataSourceChanged, which switches the filter off, moves to the new node and refills the field
 * box. A change of field, day, period or filter state ends in ApplyFilter, which rebuilds the
 * condition from the current state of the controls. Focus entering a menu makes the panel the
 * active control of the node's bus. Child widgets are placed by hand in Layout, so it has to run
 * after a change of size, font or visibility.
 */
#include "lumivane/views/date_panel.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_texts.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/datetime.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

// The panel's link to its data source: a change of the data set behind it rebinds the panel.
class TDatePanelLink : public TDataLink {
public:
    explicit TDatePanelLink(TDatePanel *panel) : m_panel(panel) {}

protected:
    // Both notices end in CheckDataSet, which compares before it rebinds, so a repeated notice for
    // the same active data set leaves the filter as it is.
    void ActiveChanged() override { m_panel->CheckDataSet(); }
    void DataSetChanged() override { m_panel->CheckDataSet(); }

private:
    TDatePanel *m_panel;
};

namespace {

// Tells the panel when its node is freed.
class TNodeWatch : public TComponent {
public:
    explicit TNodeWatch(std::function<void(TComponent *)> gone)
        : TComponent(nullptr), m_gone(std::move(gone))
    {}

protected:
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && m_gone) m_gone(component);
    }

private:
    std::function<void(TComponent *)> m_gone;
};

} // namespace

TDatePanel::TDatePanel(QWidget *parent)
    : QScrollArea(parent), m_link(std::make_unique<TDatePanelLink>(this))
{
    setObjectName(QStringLiteral("DatePanel"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // Has no parent until setWidget below hands it to the scroll area, which then owns it. The
    // panel resizes it itself in Layout, hence setWidgetResizable(false).
    m_content = new QWidget;
    m_fieldBox = new TFieldComboBox(m_content);
    m_fieldBox->setObjectName(QStringLiteral("FieldBox"));
    QFont bold = m_fieldBox->font();
    bold.setBold(true);
    m_fieldBox->setFont(bold);
    QObject::connect(m_fieldBox, &QComboBox::currentIndexChanged, this,
                     [this] { RunGuarded([this] { ApplyFilter(); }); });
    m_firstMenu = new TDateMenu(m_content);
    m_firstMenu->setObjectName(QStringLiteral("FirstMenu"));
    m_secondMenu = new TDateMenu(m_content);
    m_secondMenu->setObjectName(QStringLiteral("SecondMenu"));
    // The explicit hide keeps this menu hidden when its parent is shown, and IsRangeShown reads
    // exactly this state.
    m_secondMenu->hide();
    m_firstMenu->SetShowPeriodButton(true);
    for (TDateMenu *menu : {m_firstMenu, m_secondMenu}) {
        menu->OnChange = [this] { ApplyFilter(); };
        menu->Grid()->OnEnter = [this] { EnterHandling(); };
        menu->Grid()->setAcceptDrops(true);
        menu->Grid()->installEventFilter(this);
        menu->MonthBox()->installEventFilter(this);
    }
    QObject::connect(m_firstMenu->PeriodButton(), &QToolButton::toggled, this,
                     [this](bool down) { RunGuarded([&] { ShowSecond(down); }); });
    // m_node is a plain pointer to a node the panel does not own; this callback clears it when the
    // node goes, and the null checks on m_node elsewhere rely on that.
    m_nodeWatch = std::make_unique<TNodeWatch>([this](TComponent *gone) {
        if (gone == m_node) m_node = nullptr;
    });
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("DatePanelMenu"));
    m_miSecondPan = m_menu->addAction(LexiconText(338));
    m_miSecondPan->setObjectName(QStringLiteral("mi_DPSecondPan"));
    m_miSecondPan->setCheckable(true);
    QObject::connect(m_miSecondPan, &QAction::triggered, this,
                     [this] { RunGuarded([this] { TogglePeriodButton(); }); });
    m_miView = m_menu->addAction(LexiconText(240));
    m_miView->setObjectName(QStringLiteral("mi_DPView"));
    QObject::connect(m_miView, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (m_menuGrid) m_menuGrid->EditStyle();
        });
    });
    setWidget(m_content);
    // m_vertical starts as false, so this call passes the early return in SetVertical and runs the
    // first Layout.
    SetVertical(true);
}

void TDatePanel::UpdateMenu()
{
    // The grid is remembered when the menu opens, so the View action edits that grid wherever the
    // focus is by the time it is triggered.
    m_menuGrid = GetFocusedGrid();
    // Triggering a checkable action flips its own mark, so the mark is set again from the real
    // state at each opening.
    m_miSecondPan->setChecked(IsRangeShown());
    m_miView->setVisible(m_menuGrid && m_menuGrid->Style() && TWeekGrid::CalendarStyleEditor);
}

void TDatePanel::contextMenuEvent(QContextMenuEvent *event)
{
    RunGuarded([&] {
        UpdateMenu();
        m_menu->popup(event->globalPos());
    });
}

TDatePanel::~TDatePanel()
{
    // Must be set before the link is detached: detaching can call back into CheckDataSet, which
    // would otherwise rebind a panel that is being torn down.
    m_destroying = true;
    m_link->SetDataSource(nullptr);
    if (m_node) m_node->RemoveFreeNotification(m_nodeWatch.get());
}

void TDatePanel::SetDataSource(TDataSource *source)
{
    if (source != m_link->DataSource()) m_link->SetDataSource(source);
    CheckDataSet();
}

TDataSource *TDatePanel::DataSource() const
{
    return m_link->DataSource();
}

// Brings the panel in line with the link. A closed data set counts as none, so closing one unbinds
// the panel and opening it again binds it anew. Without the comparison, each notice would switch
// the filter off and reset the chosen field.
void TDatePanel::CheckDataSet()
{
    if (m_destroying) return;
    TDataSet *dataSet = m_link->DataSet();
    if (dataSet && !dataSet->Active()) dataSet = nullptr;
    if (dataSet == m_dataSet) return;
    DataSourceChanged();
}

// Rebinds in a fixed order: the filter goes off while m_node is still the old node, so the empty
// condition reaches that one. The filter stays off afterwards until SetFilterOn(true) is called
// again.
void TDatePanel::DataSourceChanged()
{
    if (m_destroying) return;
    // The old node loses its date condition; the new one starts without.
    SetFilterOn(false);
    TDataSet *dataSet = m_link->DataSet();
    m_dataSet = dataSet && dataSet->Active() ? dataSet : nullptr;
    TComponent *watch = m_nodeWatch.get();
    // The free notification moves along with m_node; a node left without it could be freed while
    // m_node still points to it.
    if (m_node) m_node->RemoveFreeNotification(watch);
    m_node = GetOwningDataNode(m_dataSet);
    if (m_node) m_node->FreeNotification(watch);
    FillFieldBox();
    EnterHandling();
    // The filter is off at this point, so this empties any quick filter the new node already
    // carries, provided the node is ready.
    ApplyFilter();
}

void TDatePanel::FillFieldBox()
{
    // Clearing and refilling would otherwise emit currentIndexChanged and apply the filter for a
    // half-filled box.
    const QSignalBlocker quiet(m_fieldBox);
    m_fieldBox->clear();
    if (!m_dataSet) return;
    // The date and date-time fields the user may see: by their extensions in a node.
    for (TField *field : m_dataSet->Fields()) {
        const TFieldType type = field->DataType();
        if (type != ftDate && type != ftDateTime && type != ftTimeStamp) continue;
        if (field->Calculated()) continue;
        TFieldExt *ext = m_node ? m_node->FindFieldExt(field) : nullptr;
        // A field extension, where there is one, decides alone; the field's own Visible flag
        // counts only without an extension.
        if (ext ? !ext->CanView() : !field->Visible()) continue;
        m_fieldBox->addItem(field->DisplayLabel(), QVariant::fromValue(static_cast<void *>(field)));
    }
    m_fieldBox->setCurrentIndex(m_fieldBox->count() > 0 ? 0 : -1);
}

void TDatePanel::SetNodeFilter(TDataNode *node, const QString &text)
{
    if (!node || !node->IsReady() || !node->Data()) return;
    node->Data()->SetQuickFilter(text);
}

void TDatePanel::SetFilterOn(bool value)
{
    if (value == m_filterOn) return;
    m_filterOn = value;
    ApplyFilter();
}

void TDatePanel::SetVertical(bool value)
{
    if (value == m_vertical) return;
    m_vertical = value;
    Layout();
}

bool TDatePanel::IsRangeShown() const
{
    // isHidden rather than isVisible: the second menu still counts as shown while the panel
    // itself, or a window around it, is hidden.
    return !m_secondMenu->isHidden();
}

void TDatePanel::ShowSecond(bool value)
{
    if (value != IsRangeShown()) {
        m_secondMenu->setVisible(value);
        if (value) {
            // Gives the second grid the size of the first before Layout measures the menus.
            m_secondMenu->Grid()->setGeometry(m_firstMenu->Grid()->geometry());
            Layout();
            ensureWidgetVisible(m_secondMenu);
        } else {
            Layout();
            // Moves the focus to the first grid, so that it does not stay with the menu just
            // hidden.
            m_firstMenu->FocusGrid();
        }
    }
    {
        // The button's toggled signal calls ShowSecond, so setting it from here unblocked would
        // enter this method a second time. The button still has to be set, as the call may come
        // from the context menu or other code.
        const QSignalBlocker quiet(m_firstMenu->PeriodButton());
        m_firstMenu->PeriodButton()->setChecked(value);
    }
    ApplyFilter();
}

void TDatePanel::TogglePeriodButton()
{
    ShowSecond(!IsRangeShown());
}

bool TDatePanel::HasDateFields() const
{
    return m_fieldBox->count() > 0 ||
           (m_node && m_node->Data() && !m_node->Data()->QuickFilter().isEmpty());
}

TWeekGrid *TDatePanel::GetFocusedGrid() const
{
    if (m_firstMenu->Grid()->hasFocus()) return m_firstMenu->Grid();
    if (m_secondMenu->Grid()->hasFocus()) return m_secondMenu->Grid();
    return nullptr;
}

void TDatePanel::LoadCalendarStyles(TDatabus *bus)
{
    TCalendarList *list = bus && bus->Style() ? bus->Style()->CalendarList() : nullptr;
    // With the object name set in the constructor, the styles looked up are "DatePanel1" and
    // "DatePanel2"; renaming the panel changes which styles it finds.
    m_firstMenu->SetCalendarStyle(list ? list->StyleForName(objectName() + QLatin1Char('1'))
                                       : nullptr);
    m_secondMenu->SetCalendarStyle(list ? list->StyleForName(objectName() + QLatin1Char('2'))
                                        : nullptr);
    Layout();
}

// Computes a half-open period, so the order of the two menus does not matter and times during the
// last day are included. With 10 May in the first menu and 3 May in the second, the start is 3 May
// and the end 11 May; with 10 May alone it runs from 10 May to 11 May.
void TDatePanel::ComputeRange()
{
    m_rangeStart = m_firstMenu->Date();
    m_rangeEnd = m_rangeStart;
    if (IsRangeShown()) {
        const QDate second = m_secondMenu->Date();
        m_rangeStart = std::min(m_rangeStart, second);
        m_rangeEnd = std::max(m_firstMenu->Date(), second);
    }
    m_rangeEnd = m_rangeEnd.addDays(1);
}

QString TDatePanel::BuildCondition(const QString &fieldName)
{
    ComputeRange();
    return DateRangeCondition(fieldName, m_rangeStart, m_rangeEnd);
}

// With the filter off or no field selected it writes an empty condition, which clears the node's
// quick filter. In that case ComputeRange does not run, so RangeStart and RangeEnd keep their
// earlier values.
void TDatePanel::ApplyFilter()
{
    if (m_destroying || !m_node) return;
    TField *field = m_fieldBox->GetSelectedField();
    SetNodeFilter(m_node, field && m_filterOn ? BuildCondition(field->FieldName()) : QString());
}

QString TDatePanel::CopyText() const
{
    const QLocale loc = locale();
    auto text = [&](TDateMenu *menu) {
        return loc.toString(QDateTime(menu->Date(), QTime(0, 0)), QLocale::ShortFormat);
    };
    QString out = m_fieldBox->currentText() + QLatin1Char('\n') + text(m_firstMenu);
    if (IsRangeShown()) out += QStringLiteral(" - ") + text(m_secondMenu);
    return out;
}

// Tells the bus that the user is working in this panel, but only if the focus really is on the
// panel or inside it. DataSourceChanged calls this too, and without the focus check a rebind in
// the background would take the active control away from another view.
void TDatePanel::EnterHandling()
{
    if (m_destroying || !m_node || !m_node->IsReady()) return;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus))) return;
    TDatabus *bus = m_node->GetNodeBus();
    if (!bus) return;
    bus->SetActiveControl(this);
    bus->SelectNode(m_node);
    bus->SetCurrentField(m_fieldBox->GetSelectedField());
}

// QRect::bottom() and right() name the last pixel inside, not the one after it. A field box 24
// high has bottom() 23, so the first menu starts at 25 and leaves one free row, while + 1 puts the
// menus edge to edge. The + 4 at the end leaves a margin of 3 pixels.
void TDatePanel::Layout()
{
    m_fieldBox->setGeometry(0, 0, std::max(m_firstMenu->width(), viewport()->width()),
                            m_fieldBox->sizeHint().height());
    m_firstMenu->Layout();
    m_secondMenu->Layout();
    m_firstMenu->move(3, m_fieldBox->geometry().bottom() + 2);
    if (m_vertical)
        m_secondMenu->move(3, m_firstMenu->geometry().bottom() + 1);
    else
        m_secondMenu->move(m_firstMenu->geometry().right() + 1, m_firstMenu->y());
    QRect used = m_fieldBox->geometry() | m_firstMenu->geometry();
    // The second menu is positioned even while hidden, but it adds to the scrollable area only
    // when shown.
    if (IsRangeShown()) used |= m_secondMenu->geometry();
    m_content->resize(used.right() + 4, used.bottom() + 4);
}

void TDatePanel::keyPressEvent(QKeyEvent *event)
{
    // Copying works through this key alone, since CanCopy answers false to the Edit menu.
    if (event->matches(QKeySequence::Copy)) {
        RunGuarded([this] { CopyTextToClipboard(CopyText()); });
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void TDatePanel::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        RunGuarded([&] {
            if (event->angleDelta().y() > 0)
                EnlargeControlFont(this);
            else
                ShrinkControlFont(this);
        });
        return;
    }
    // Scrolls one single step per event while a grid has the focus; otherwise the event is ignored
    // and passes on to the parent widget.
    if (GetFocusedGrid()) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() -
                                      (event->angleDelta().y() > 0 ? 1 : -1) *
                                          verticalScrollBar()->singleStep());
        return;
    }
    event->ignore();
}

void TDatePanel::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QScrollArea::mousePressEvent(event);
}

void TDatePanel::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // The grids follow the panel's font, and the menus take their new size.
    for (TDateMenu *menu : {m_firstMenu, m_secondMenu}) {
        menu->setFont(font());
        menu->Grid()->setFont(font());
    }
    m_firstMenu->Grid()->AutoSize();
    // Only the first grid is sized to the new font; the second copies its geometry so both stay
    // equal.
    m_secondMenu->Grid()->setGeometry(m_firstMenu->Grid()->geometry());
    Layout();
}

void TDatePanel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    Layout();
}

bool TDatePanel::eventFilter(QObject *watched, QEvent *event)
{
    // Null for the month boxes, which are watched only for focus; the drag handling below is for
    // the grids.
    auto *grid = dynamic_cast<TWeekGrid *>(watched);
    if (event->type() == QEvent::FocusIn) EnterHandling();
    if (!grid) return QScrollArea::eventFilter(watched, event);
    TDatabus *bus = m_node ? m_node->GetNodeBus() : nullptr;
    // A date field dragged from a view of the bus sets the day of the menu.
    auto dateField = [bus]() -> TField * {
        // The value does not come from the drag's own data: while the bus reports a drag, its
        // current field is taken as the dragged one.
        if (!bus || !bus->DragService() || !bus->DragService()->IsDragging()) return nullptr;
        TField *field = bus->GetCurrentField();
        return field && IsDateTimeFieldType(field->DataType()) ? field : nullptr;
    };
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (dateField())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        RunGuarded([&] {
            // A field without a value is accepted while dragging, but dropping it leaves the
            // menu's day unchanged. The drop is consumed either way, so the grid does not see it.
            if (TField *field = dateField(); field && !field->IsNull()) {
                TDateMenu *menu = grid == m_firstMenu->Grid() ? m_firstMenu : m_secondMenu;
                menu->SetDate(DateTimeToQDate(field->AsDateTime()));
                drop->acceptProposedAction();
            }
        });
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}
