/*
 * Drives the main window through an endless random exercise, resizing it, switching tabs, closing
 * and reopening the bus, and stepping through tree rows and records until a break arrives or the
 * window goes away. The bus file is copied when the walker is built and put back when it is
 * destroyed, so the walk's saves don't last. Waiting goes through Pause, whose true result makes
 * the loops unwind. Dialogs opened on the way are closed by calls queued beforehand.
 */
#include "lumivane/mainwin/leap_frog.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/mainwin/idle_lock.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/dataset.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabBar>
#include <QTimer>

namespace {

constexpr quint32 kStepLimit = 1073741823;

QTabBar *TabSet(TKestrom *window, const char *name)
{
    return window->findChild<QTabBar *>(QString::fromLatin1(name));
}

void SelectNextTab(QTabBar *tabs)
{
    if (!tabs || tabs->count() == 0) return;
    tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
}

// A name beside the bus file for its copy.
QString CopyName(const QString &busFile)
{
    // For "a.b.kdb" the first candidate is ".a.b.walk0.kdb"; while a candidate exists the number
    // goes up, so no existing file is taken over.
    const QFileInfo info(busFile);
    for (int n = 0;; ++n) {
        const QString path = info.dir().filePath(
            QStringLiteral(".%1.walk%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
        if (!QFileInfo::exists(path)) return path;
    }
}

} // namespace

// The value stays set after a run, so later walks reuse it until it is changed or reset.
std::optional<quint32> &TLeapFrog::NextSeed()
{
    static std::optional<quint32> seed;
    return seed;
}

TLeapFrog::TLeapFrog(TKestrom *window, quint32 seed) : m_window(window), m_random(seed)
{
    m_busFile = window->MainDataBus()->URL()->FullPath();
    if (!m_busFile.isEmpty() && QFileInfo(m_busFile).isFile()) {
        m_copy = CopyName(m_busFile);
        if (!QFile::copy(m_busFile, m_copy))
            throw Exception(QStringLiteral("\"%1\" could not be copied").arg(m_busFile));
    }
}

TLeapFrog::~TLeapFrog()
{
    QApplication::beep();
    // Taken before the restore, because a window that is closing or gone must not be resized or
    // reloaded; the file is put back either way.
    const bool stopped = StopCondition();
    try {
        // Comes before ReloadClick, so that the reload finds the restored file.
        RestoreBusFile();
        if (!stopped) {
            // The bounds are invalid if Run never started; the window then keeps its present
            // geometry.
            m_window->setGeometry(m_bounds.isValid() ? m_bounds : m_window->geometry());
            m_window->ReloadClick();
        }
    } catch (const std::exception &) {
        // The walk is over either way; the copy is gone below.
    }
    if (!m_copy.isEmpty()) QFile::remove(m_copy);
}

void TLeapFrog::RestoreBusFile()
{
    if (m_copy.isEmpty() || !QFileInfo::exists(m_copy)) return;
    // The walk's saves (and those of a window closed meanwhile) are undone.
    QFile::remove(m_busFile);
    // QFile::copy doesn't overwrite, so the changed file has to be removed first.
    if (!QFile::copy(m_copy, m_busFile))
        throw Exception(QStringLiteral("\"%1\" could not be restored").arg(m_busFile));
}

bool TLeapFrog::StopCondition() const
{
    return IsShuttingDown() || !m_window || !m_window->isVisible() ||
           !Screen().HasForm(m_window.data());
}

// True means the caller must unwind. A break is remembered in m_broken, so later calls return true
// at once without waiting.
bool TLeapFrog::Pause(int ms)
{
    if (m_broken || StopCondition()) return true;
    m_broken = WaitWithBreak(ms);
    return m_broken || StopCondition();
}

void TLeapFrog::PlainDataState()
{
    m_window->SetMasterPage(mpgDataTree);
    if (QTabBar *master = TabSet(m_window, "MasterTabSet"))
        if (master->count() > 0) master->setCurrentIndex(0);
}

bool TLeapFrog::Run()
{
    // A break request left over from earlier must not end the new walk.
    BreakRequested = false;
    m_bounds = m_window->geometry();
    m_step = 0;
    PlainDataState();
    m_window->DataTree()->SelectFirstRow();
    TDatabus *bus = m_window->MainDataBus();
    // Record walks run on steps divisible by r, first on step 5. Later draws give 1 to 5, so the
    // modulo never divides by zero.
    int r = 5;
    while (!Pause(50)) {
        m_step = m_step >= kStepLimit ? 0 : m_step + 1;
        // Position falls within 0 to 499 by 0 to 299; the size is at least 100 each way and at
        // most 799 by 499.
        m_window->setGeometry(int(m_random.bounded(500)), int(m_random.bounded(300)),
                              std::max(100, int(m_random.bounded(800))),
                              std::max(100, int(m_random.bounded(500))));
        QCoreApplication::processEvents();
        if (Pause(100)) break;
        if (m_step % 20 == 0) {
            r = int(m_random.bounded(5)) + 1;
            m_window->setGeometry(m_bounds);
            if (!m_treeWalkDone) {
                if (Pause(100)) break;
                // Clients are asked to save before the reload. This stops once the tree has been
                // fully expanded.
                bus->NotifyClients(bcSaveRequest);
                if (Pause(100)) break;
                m_window->ReloadBus();
            }
        }
        if (Pause(100)) break;
        if (m_step % 10 == 0)
            if (TProtoNode *node = bus->SelectedNode()) node->Requery();
        if (m_step % m_masterPeriod == 0) SelectNextTab(TabSet(m_window, "MasterTabSet"));
        if (m_step % m_detailPeriod == 0) SelectNextTab(TabSet(m_window, "DetailTabSet"));
        if (m_step % r == 0) {
            r = int(m_random.bounded(5)) + 1;
            if (RecordWalk()) break;
        }
        for (int round = 0; round < 3 && !StopCondition(); ++round) {
            bus->Close();
            m_window->repaint();
            const bool broke = Pause(100);
            if (StopCondition()) break;
            // A break during the pause is acted on only after this, so the bus isn't left closed;
            // only a stopped window skips the reopening.
            bus->Open();
            m_window->repaint();
            if (broke) break;
        }
        if (m_broken || StopCondition()) break;
        TDataTree *tree = m_window->DataTree();
        // An empty tree gives -1 on the right, so it counts as being at the last row.
        const bool atLast = tree->SelectedItem() >= tree->ItemCount() - 1;
        if (!atLast) {
            tree->SelectNextRow();
        } else {
            tree->SelectFirstRow();
            // Happens at most once per walker, when the last row is reached on a step divisible by
            // 31.
            if (!m_treeWalkDone && m_step % 31 == 0) {
                m_window->setGeometry(m_bounds);
                PlainDataState();
                tree->ExpandAll();
                BreakRequested = false;
                m_treeWalkDone = true;
                if (Pause(500)) break;
            }
        }
    }
    return m_broken || StopCondition();
}

// Visits up to six records, ending early at the end of the table, which goes back to its first
// record. True means the walk must stop.
bool TLeapFrog::RecordWalk()
{
    m_window->setGeometry(m_bounds);
    m_window->showMinimized();
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    TDatabus *bus = m_window->MainDataBus();
    TDataSet *table = bus->GetCurrentTable();
    if (!bus->GetActiveControl() || !table) return Pause(300);
    QueueDismissDialogs();
    for (int n = 0; n < 6; ++n) {
        if (table->Eof()) {
            table->First();
            break;
        }
        if (Pause(300)) return true;
        // Queued before DoEdit, since a modal dialog would block here and only its own event loop
        // could run the call.
        QueueDismissDialogs();
        if (auto *node = dynamic_cast<TDataNode *>(bus->SelectedNode())) node->DoEdit(false);
        if (StopCondition()) return true;
        table->Next();
    }
    return false;
}

void TLeapFrog::QueueDismissDialogs()
{
    // With m_calls as context, Qt drops the pending call if that object is destroyed first.
    QTimer::singleShot(0, &m_calls, [this] { DismissDialogs(); });
}

void TLeapFrog::DismissDialogs()
{
    WaitWithBreak(100);
    CloseStrayWindows();
    // A modal dialog goes first, otherwise the active window; the main window itself is never
    // closed here.
    QWidget *active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    if (active && active != m_window) active->close();
}

void RunLeapFrog(TKestrom *window)
{
    std::optional<quint32> &fixed = TLeapFrog::NextSeed();
    const quint32 seed = fixed ? *fixed : quint32(QDateTime::currentMSecsSinceEpoch());
    // Leaving the scope runs the destructor, which restores the file even if Run throws and the
    // exception is caught further up.
    TLeapFrog walker(window, seed);
    walker.Run();
}
