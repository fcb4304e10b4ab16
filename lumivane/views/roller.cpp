/*
 * Draws an auto-scroll mark over a control and turns the pointer's distance from it into repeated
 * key presses, and runs a save dialog whose title and filter depend on what is being saved.
 * ShowRoller picks the key pair and calls Start, which places the mark, grabs the mouse and starts
 * a timer. Mouse moves then go through PointerMoved, which sets the offset and delay that Tick
 * reads to decide when to send a key and which one. Each way of ending the roller goes through
 * Stop. In the dialog, Execute calls Prepare first, because the filter must be in place before a
 * filter index can yield an extension.
 */
#include "lumivane/views/roller.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/gui/forms.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>

namespace {

// The one roller, created by the first ShowRoller. The destructor sets it back to null, so a later
// ShowRoller can create a new one.
TRoller *s_roller = nullptr;

// The three roller cursors: neutral (both arrows and the dot), up and down.
QCursor RollerCursor(int kind)
{
    // Kind 1 passes both tests below and gets both arrows, kind 2 loses the down arrow and kind 3
    // the up arrow. The hot spot is the dot in the middle.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    if (kind != 3) p.drawPolygon(QPolygon({QPoint(16, 2), QPoint(9, 12), QPoint(23, 12)}));
    if (kind != 2) p.drawPolygon(QPolygon({QPoint(16, 30), QPoint(9, 20), QPoint(23, 20)}));
    p.drawEllipse(QPoint(16, 16), 3, 3);
    p.end();
    return QCursor(pm, 16, 16);
}

// "Text|*.a|Other|*.b;*.c" -> "Text (*.a);;Other (*.b *.c)".
QString QtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs, so a last description without a pattern is dropped: "A|*.a|B"
    // gives just "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace

LV_PUBLISHED(TZqSaveDialog, TComponent) {}

// --- TRoller -------------------------------------------------------------------------------------

TRoller::TRoller()
{
    setObjectName(QStringLiteral("Roller"));
    setFixedSize(25, 41);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the roller works with
    // none pressed.
    setMouseTracking(true);
    hide();
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

TRoller::~TRoller()
{
    // While shown, the roller is a child of the control's parent or of the control itself, so
    // destroying that widget destroys the roller too. Clearing the pointer keeps IsRollerShown and
    // ShowRoller from using a dead object.
    if (s_roller == this) s_roller = nullptr;
}

void TRoller::SetKeys(int upKey, int downKey)
{
    m_upKey = upKey;
    m_downKey = downKey;
}

// A second call while the roller is visible works as a switch and ends it.
void TRoller::Start(QWidget *control, int x, int y)
{
    if (isVisible() || !control) {
        Stop();
        return;
    }
    m_control = control;
    // The roller becomes a sibling of the control where there is a parent, so (x, y) is shifted by
    // the control's position. For a control without a parent the coordinates are used as they are.
    QWidget *host = control->parentWidget() ? control->parentWidget() : control;
    setParent(host);
    const QPoint at = host == control ? QPoint(x, y) : control->pos() + QPoint(x, y);
    move(at - QPoint(width() / 2, height() / 2));
    // Until the first mouse move the offset is 0, which Tick treats as neutral, so no key is sent
    // yet.
    m_delay = m_maxDelay;
    m_ticks = 0;
    m_offset = 0;
    show();
    setFocus();
    raise();
    // The grab brings moves from outside the small mark to mouseMoveEvent. Tick takes its loss as
    // a sign to stop.
    grabMouse();
    m_timer.start();
    // Comes after show(), because SyncRollerCursor does nothing while the roller is hidden.
    SetCursorKind(1);
}

void TRoller::Stop()
{
    // Giving the focus back below makes focusOutEvent call Stop again while the roller is still
    // visible. The flag turns that nested call into a no-op.
    if (m_stopping) return;
    m_stopping = true;
    m_timer.stop();
    if (QWidget::mouseGrabber() == this) releaseMouse();
    // A plain copy is kept because m_control is cleared before the end. It is null if the control
    // has already been destroyed.
    QWidget *control = m_control;
    if (control && control->isVisible()) control->setFocus();
    hide();
    if (control) control->update();
    m_control = nullptr;
    // Once detached, the idle roller no longer dies with its former host.
    setParent(nullptr);
    hide();
    unsetCursor();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    m_cursorKind = 1;
    m_stopping = false;
}

void TRoller::SetCursorKind(int kind)
{
    m_cursorKind = kind;
    setCursor(RollerCursor(kind));
    SyncRollerCursor();
}

void TRoller::PointerMoved(int controlY)
{
    if (!m_control) return;
    const int controlTop = m_control->parentWidget() == parentWidget() ? m_control->y() : 0;
    // The roller's centre row in the control's own coordinates, so that it can be compared with
    // controlY.
    int centre = y() + height() / 2 - controlTop;
    m_offset = centre - controlY;
    SetCursorKind(m_offset > 10 ? 2 : (m_offset < -10 ? 3 : 1));
    if (std::abs(m_offset) < 10) {
        m_delay = m_maxDelay;
        return;
    }
    int b = controlY;
    if (m_offset < 0) {
        // Below the centre: both rows are measured from the bottom edge.
        centre = m_control->height() - centre;
        b = m_control->height() - b;
    }
    // The delay shrinks in proportion to the distance left to the edge. With the centre at row 200
    // and the pointer at row 100, 100 / 200 * 29 = 14.5 rounds to 15 ticks, or about 150 ms per
    // key. At the edge or beyond it the result is 0 or less, and Tick sends a key on each timer
    // step.
    m_delay = centre == 0 ? 1 : int(std::lround(double(b) / centre * (m_maxDelay - 1)));
}

void TRoller::Tick()
{
    if (!isVisible() || QWidget::mouseGrabber() != this) {
        Stop();
        return;
    }
    if (++m_ticks < m_delay) return;
    m_ticks = 0;
    int key = 0;
    // Offsets from -10 to 10 leave key at 0 and send nothing, matching the neutral cursor chosen
    // in PointerMoved.
    if (m_offset >= 11) key = m_upKey;
    if (m_offset <= -11) key = m_downKey;
    if (!key || !m_control) return;
    m_control->update(geometry());
    repaint();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QApplication::sendEvent(m_control, &press);
}

void TRoller::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::gray);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(2, 2, width() - 4, height() - 4), 6, 6);
    const int cx = width() / 2;
    const int cy = height() / 2;
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(cx, 4), QPoint(cx - 7, cy - 9), QPoint(cx + 7, cy - 9)}));
    p.drawEllipse(QRect(cx - 4, cy - 4, 8, 8));
    p.drawPolygon(
        QPolygon({QPoint(cx, height() - 6), QPoint(cx - 7, cy + 8), QPoint(cx + 7, cy + 8)}));
}

void TRoller::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_control) return;
    // Under the grab, local positions are relative to the roller, so the global position is mapped
    // into the control.
    PointerMoved(m_control->mapFromGlobal(event->globalPosition().toPoint()).y());
}

void TRoller::mousePressEvent(QMouseEvent *)
{
    Stop();
}

void TRoller::keyPressEvent(QKeyEvent *event)
{
    // Any key ends the roller and goes no further.
    event->accept();
    Stop();
}

void TRoller::focusOutEvent(QFocusEvent *)
{
    if (isVisible()) Stop();
}

void ShowRoller(QWidget *control, int x, int y, bool pageMode)
{
    if (!s_roller) s_roller = new TRoller;
    if (pageMode)
        s_roller->SetKeys(Qt::Key_PageUp, Qt::Key_PageDown);
    else
        s_roller->SetKeys(Qt::Key_Up, Qt::Key_Down);
    s_roller->Start(control, x, y);
}

bool IsRollerShown()
{
    return s_roller && s_roller->isVisible();
}

void HideRoller()
{
    if (IsRollerShown()) s_roller->Stop();
}

void SyncRollerCursor()
{
    if (!IsRollerShown()) return;
    // An existing override cursor is replaced, not stacked, so repeated kind changes do not pile
    // up entries.
    const QCursor c = s_roller->cursor();
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(c);
    else
        QApplication::setOverrideCursor(c);
}

TRoller *Roller()
{
    return s_roller;
}

// --- TCamouflage ---------------------------------------------------------------------------------

TCamouflage::TCamouflage(QWidget *control)
{
    // A null control leaves the pixmap null.
    if (control) m_bitmap = control->grab(QRect(QPoint(0, 0), control->size()));
}

// --- TZqSaveDialog -------------------------------------------------------------------------------

TZqSaveDialog::TZqSaveDialog(TComponent *owner) : TComponent(owner) {}

TZqSaveDialog::~TZqSaveDialog()
{
    SetDataBus(nullptr);
}

void TZqSaveDialog::SetDataBus(TDatabus *bus)
{
    if (bus == m_dataBus) return;
    // The notification request moves with the pointer: the old bus is released before the new one
    // is asked to report its destruction to Notification.
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = bus;
    if (m_dataBus) m_dataBus->FreeNotification(this);
}

void TZqSaveDialog::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_dataBus) m_dataBus = nullptr;
}

void TZqSaveDialog::SetFilterIndex(int value)
{
    m_filterIndex = value;
    // The extension is looked up in the current m_filter, so the filter must be set before this
    // call.
    m_defaultExt = FilterIndexExtension(m_filter, m_filterIndex);
}

void TZqSaveDialog::Prepare()
{
    if (!FolderExists(m_initialDir)) m_initialDir = GetDocumentsFolder();
    const QString busFilter = LexiconText(m_busForms ? 233 : 320);
    QString text;
    if (m_node) {
        text = m_node->DisplayLabel();
        // The program's own engine is always there, so every export type is offered.
        m_filter = m_export ? LexiconText(321) : busFilter;
    } else {
        text = !m_subject.isEmpty() ? m_subject : (m_dataBus ? m_dataBus->GetTitle() : QString());
        m_filter = busFilter;
    }
    // The index counts from 1. An earlier choice survives only for a node export; in the other
    // cases it returns to the first entry.
    if (!m_node || !m_export) m_filterIndex = 1;
    m_title = EllipsizeText(text, 57) + QStringLiteral(" - ") + LexiconText(245);
    // Looks redundant but recomputes m_defaultExt against the filter just assigned.
    SetFilterIndex(m_filterIndex);
}

std::function<bool(TZqSaveDialog *dialog)> &TZqSaveDialog::Runner()
{
    static std::function<bool(TZqSaveDialog *)> runner;
    return runner;
}

bool TZqSaveDialog::Execute()
{
    Prepare();
    // A runner replaces the file dialog altogether and sees the fields as Prepare left them.
    if (Runner()) return Runner()(this);
    QFileDialog dialog(QApplication::activeWindow(), m_title, m_initialDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    const QStringList filters = QtFilter(m_filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
        dialog.selectNameFilter(filters[m_filterIndex - 1]);
    dialog.setDefaultSuffix(m_defaultExt);
    if (!m_fileName.isEmpty()) dialog.selectFile(m_fileName);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [this, &dialog, filters](const QString &f) {
                         // The list position counts from 0 and the index from 1, so picking the
                         // second filter gives 1 + 1 = 2. The suffix then follows the new
                         // extension.
                         SetFilterIndex(int(filters.indexOf(f)) + 1);
                         dialog.setDefaultSuffix(m_defaultExt);
                     });
    // On cancel, m_fileName keeps its earlier value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    m_fileName = dialog.selectedFiles().first();
    return true;
}

bool PromptSaveFileName(const QString &subject, bool busForms, QString &fileName)
{
    TZqSaveDialog dialog;
    dialog.SetSubject(subject);
    dialog.SetBusForms(busForms);
    dialog.SetFileName(fileName);
    const bool chosen = dialog.Execute();
    // fileName serves as both the suggestion and the result, and stays untouched when nothing was
    // chosen.
    if (chosen) fileName = dialog.FileName();
    Screen().RepaintVisibleForms();
    return chosen;
}
