/*
 * Asks for a date, a time or both in a modal dialog and returns the answer as one number, whose
 * whole part counts days and whose fraction is the time of day. SetValue stores the kind and
 * adapts the controls to it, and Result later reads the controls by that same kind, so SetValue
 * has to come first. ExecuteDateDialog runs the whole sequence: create, style, fill, show, read
 * the result, free.
 */
#include "lumivane/controls/date_dialog.h"

#include "lumivane/controls/clock.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

#include <QBitmap>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

#include <cmath>

namespace {

// The calendar look of the active bus for a control of that name.
TCalendarStyle *busCalendarStyle(const QString &name)
{
    // A missing bus list, active bus or style each ends in null, and the caller then leaves the
    // date menu with the look it already has.
    TDatabusList *list = GetDatabusList();
    TDatabus *bus = list ? list->GetActiveBus() : nullptr;
    if (!bus || !bus->Style()) return nullptr;
    return bus->Style()->CalendarList()->StyleForName(name);
}

} // namespace

LV_PUBLISHED(TDateDlg, TDlgForm) {}

TDateDlg::TDateDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("DateDlg"));
    setWindowFlag(Qt::Tool);
    setFixedSize(371, 216);
    m_dateMenu = new TDateMenu(this);
    m_dateMenu->move(1, 2);
    m_dateMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    m_timeFrame = new QFrame(this);
    m_timeFrame->setObjectName(QStringLiteral("TimeFrame"));
    m_timeFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_timeFrame->setGeometry(186, 2, 183, 175);
    m_clock = new TClock(m_timeFrame);
    m_clock->setGeometry(23, 4, 138, 142);
    m_clock->SetSecArrow(true);
    m_timeEdit = new TTimeEdit(m_timeFrame);
    m_timeEdit->setObjectName(QStringLiteral("TimeEdit"));
    m_timeEdit->move(31, 150);
    m_timeEdit->resize(122, m_timeEdit->sizeHint().height());
    m_doIt = new QPushButton(LexiconText(69), this);
    m_doIt->setObjectName(QStringLiteral("btnDoIt"));
    m_doIt->setGeometry(137, 179, 115, 34);
    m_doIt->setIcon(ZQGlyphIcon(&TZQ::GetDoItGlyph));
    m_cancel = new QPushButton(LexiconText(72), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setGeometry(253, 179, 115, 34);
    m_cancel->setIcon(ZQGlyphIcon(&TZQ::GetCancelGlyph));
    // ExecuteDateDialog takes 1 for OK and any other result as cancelled.
    QObject::connect(m_doIt, &QPushButton::clicked, this, [this] { SetModalResult(1); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { SetModalResult(2); });
    SetDialogButtons(m_doIt, m_cancel);
    m_gridMenu = new QMenu(this);
    m_gridMenu->setObjectName(QStringLiteral("GridMenu"));
    m_miView = m_gridMenu->addAction(LexiconText(240));
    m_miView->setObjectName(QStringLiteral("mi_View"));
    // The style editor runs inside a Qt signal, and an exception must not travel through Qt's
    // event loop, so it is caught by RunGuarded.
    QObject::connect(m_miView, &QAction::triggered, this,
                     [this] { RunGuarded([this] { m_dateMenu->Grid()->EditStyle(); }); });
    QObject::connect(m_dateMenu, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint &pos) {
                         UpdateGridMenu();
                         m_gridMenu->popup(m_dateMenu->mapToGlobal(pos));
                     });
    // The grid gets its own connection because the position arrives in the coordinates of the
    // widget that sends the signal. Each handler maps it with its own widget; mapping a grid
    // position through the date menu would misplace the popup.
    m_dateMenu->Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_dateMenu->Grid(), &QWidget::customContextMenuRequested, this,
                     [this](const QPoint &pos) {
                         UpdateGridMenu();
                         m_gridMenu->popup(m_dateMenu->Grid()->mapToGlobal(pos));
                     });
    // A double click on a day is OK.
    m_dateMenu->OnDblUp = [this] { SetModalResult(1); };
}

void TDateDlg::UpdateGridMenu()
{
    TWeekGrid *grid = m_dateMenu->Grid();
    // Three things must hold at once: the grid has the focus, it has a style to edit, and an
    // editor for styles is installed.
    m_miView->setVisible(grid->hasFocus() && grid->Style() && TWeekGrid::CalendarStyleEditor);
}

void TDateDlg::SetValue(int kind, const Variant &value)
{
    // The kind and the state of the controls are set before the value is looked at, so an empty or
    // null value still leaves a dialog fit for the kind asked for.
    m_kind = kind;
    m_timeEdit->setVisible(kind != kDateKind);
    m_dateMenu->setEnabled(kind != kTimeKind);
    if (value.IsEmpty() || value.IsNull()) return;
    const TDateTime dt = value.AsDateTime();
    if (kind != kTimeKind) m_dateMenu->SetDate(DateTimeToQDate(dt));
    // Keeps only the time of day: 45000.75 gives 0.75, which is 18:00.
    if (kind != kDateKind) m_timeEdit->SetTime(dt - std::floor(dt));
}

double TDateDlg::Result() const
{
    const double date = QDateToDateTime(m_dateMenu->Date());
    const double time = m_timeEdit->GetTime();
    switch (m_kind) {
        case kDateKind:
            return date;
        case kTimeKind:
            return time;
        // Both parts are trimmed before they are added, so neither control can disturb the other's
        // half: a date of 45000 and a time of 0.75 give 45000.75. Any kind other than date or time
        // ends up here too.
        default:
            return std::floor(date) + (time - std::floor(time));
    }
}

void TDateDlg::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    // The date menu is laid out first because its height is final only then, and the time frame
    // beside it takes that height.
    m_dateMenu->Layout();
    m_timeFrame->resize(m_timeFrame->width(), m_dateMenu->height());
    m_dateMenu->FocusGrid();
}

void TDateDlg::closeEvent(QCloseEvent *event)
{
    // The style may come from the active bus's list and does not belong to the dialog, so the date
    // menu is detached from it on closing.
    m_dateMenu->SetCalendarStyle(nullptr);
    TDlgForm::closeEvent(event);
}

bool ExecuteDateDialog(const QString &caption, int kind, Variant &value)
{
    auto *dialog = new TDateDlg(Screen().ActiveForm());
    bool ok = false;
    try {
        // The style is looked up under the date menu's object name, so renaming that control
        // changes which style is found.
        if (TCalendarStyle *style = busCalendarStyle(dialog->DateMenu()->objectName()))
            dialog->DateMenu()->SetCalendarStyle(style);
        dialog->SetCaption(caption);
        dialog->SetValue(kind, value);
        if (dialog->ShowModal() == 1) {
            // The result is read while the dialog still exists, and value is written only here, so
            // a cancel or an exception before this point leaves it untouched.
            value = Variant::FromDateTime(dialog->Result());
            ok = true;
        }
    } catch (...) {
        FreeFormSafely(dialog);
        throw;
    }
    FreeFormSafely(dialog);
    return ok;
}
