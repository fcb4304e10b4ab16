/*
 * Builds a print task's preview window and runs it modally. ExecutePreviewDialog creates the
 * window, hands it the task and applies the stored placement; showing it loads the captions and
 * the split, and the first activation queues one run of the task's script, which draws the pages.
 * The preview's callbacks come back to the window to fire the task's new-page event, move the
 * progress bar and refresh the print action. The task isn't owned and may be freed while the
 * window is open, so m_task is cleared through a free notification.
 */
#include "lumivane/forms/preview_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/print_preview.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/thumbnail_preview.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/tasks/print_task.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QProgressBar>
#include <QShowEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCaptionPrint = 249;
constexpr int kProgressLeft = 176;

// Percent items come first and the fitting modes last, in the order of TZoomMode from zmPageWidth
// on: ZoomBoxChange derives the mode from the position in this list.
const char *const kZoomItems[] = {"%50",  "%75",        "%100",        "%150",
                                  "%200", "Page Width", "Page Height", "Whole Page"};

// The code identity of the queued page generation: one waiting call per dialog.
void GeneratePagesCall() {}

} // namespace

LV_PUBLISHED(TPreviewDlg, TUHForm) {}

TPreviewDlg::TPreviewDlg(TComponent *owner) : TUHForm(owner)
{
    setObjectName(QStringLiteral("PreviewDlg"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(648, 570);
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_acPrint = new QAction(this);
    m_acPrint->setObjectName(QStringLiteral("acPrint"));
    m_acPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_acPrint->setShortcutContext(Qt::WindowShortcut);
    addAction(m_acPrint);
    connect(m_acPrint, &QAction::triggered, this, [this] { RunGuarded([this] { PrintAll(); }); });

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setFixedHeight(41);
    m_btPrint = new QToolButton(m_toolbar);
    m_btPrint->setObjectName(QStringLiteral("btPrint"));
    // The button takes its icon, text and enabled state from the action, so the other methods
    // change the action alone.
    m_btPrint->setDefaultAction(m_acPrint);
    m_btPrint->setGeometry(7, 3, 34, 34);
    m_btPrint->setIconSize(QSize(24, 24));
    m_btPrint->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_zoomBox = new QComboBox(m_toolbar);
    m_zoomBox->setObjectName(QStringLiteral("ZoomBox"));
    for (const char *item : kZoomItems) m_zoomBox->addItem(QString::fromLatin1(item));
    m_zoomBox->setGeometry(62, 10, 110, m_zoomBox->sizeHint().height());
    layout->addWidget(m_toolbar);

    m_splitPan = new TSplitPan(this);
    m_splitPan->setObjectName(QStringLiteral("SplitPan"));
    m_splitPan->SetOrientation(orVertical);
    m_thumbnails = new TThumbnailPreview(m_splitPan);
    m_thumbnails->setObjectName(QStringLiteral("Thumbnails"));
    m_thumbnails->setFrameShape(QFrame::NoFrame);
    m_thumbnails->verticalScrollBar()->setSingleStep(42);
    m_thumbnails->verticalScrollBar()->setTracking(true);
    m_printPreview = new TPrintPreview(m_splitPan);
    m_printPreview->setObjectName(QStringLiteral("PrintPreview"));
    m_printPreview->setFrameShape(QFrame::NoFrame);
    m_printPreview->setBackgroundRole(QPalette::Button);
    QFont pageFont(QStringLiteral("Arial"));
    pageFont.setPointSize(8);
    m_printPreview->SetPageFont(pageFont);
    m_printPreview->SetPrintJobTitle(QStringLiteral("Untitled"));
    m_printPreview->SetHeaderPos(0);
    m_printPreview->SetFooterPos(0);
    m_splitPan->SetFirstControl(m_thumbnails);
    m_splitPan->SetSecondControl(m_printPreview);
    m_splitPan->SetBalance(1471);
    m_thumbnails->SetPrintPreview(m_printPreview);
    layout->addWidget(m_splitPan, 1);

    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setFixedHeight(23);
    m_status->AddPanel(QStringLiteral("Panel0"), 70);
    m_status->AddPanel(QStringLiteral("Panel1"), 100);
    m_status->AddPanel(QStringLiteral("Panel2"), 50);
    m_progressBar = new QProgressBar(m_status);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setMinimumWidth(100);
    m_progressBar->setGeometry(kProgressLeft, 2, 448, 19);
    m_progressBar->hide();
    // The progress bar is placed by hand, not by a layout, so the window watches the status box's
    // resizes to refit it.
    m_status->installEventFilter(this);
    layout->addWidget(m_status);

    // FormCreate: free zoom at 100 percent, and this window's preview is the scripts' printer.
    m_zoomBox->setCurrentIndex(m_zoomBox->findText(QStringLiteral("%100")));
    // The activated signal fires for the user's choices, not for setCurrentIndex, so the preview
    // has to be given the same zoom here.
    m_printPreview->SetZoom(100);
    connect(m_zoomBox, &QComboBox::activated, this,
            [this] { RunGuarded([this] { ZoomBoxChange(); }); });
    // m_showDone stays false until FormShow has restored the stored balance, so neither the 1471
    // above nor that first restore is written back to the task.
    m_splitPan->OnChange = [this](TSplitPan *) {
        // Only the user's moves count: the layout of the opening window is no choice.
        if (m_task && m_showDone && isVisible())
            m_task->Dialog()->SetBalance(m_splitPan->Balance());
    };
    m_printPreview->OnNewPage = [this] {
        if (m_task) m_task->FireNewPage();
    };
    m_printPreview->OnProgress = [this](int, int progress, bool &) {
        m_progressBar->setValue(progress);
    };
    m_printPreview->OnChange = [this] { UpdatePrintAction(); };
    m_printPreview->OnEndDoc = [this] { UpdatePrintAction(); };
    m_printPreview->AfterPrint = [this] { UpdatePrintAction(); };
    PushDialogPreview(m_printPreview);
    UpdatePrintAction();
}

TPreviewDlg::~TPreviewDlg()
{
    // FormDestroy: only this window leaves the open ones, whichever closes first.
    RemoveDialogPreview(m_printPreview);
    // Drops a page generation still waiting in the queue; run later, it would call into a
    // destroyed window.
    if (ProcQueueExists()) GetProcQueue()->RemoveBound(this);
    // The callbacks capture this, while the child widgets live on until the QWidget base destroys
    // them; a late call from one would reach a half-destroyed window.
    m_splitPan->OnChange = nullptr;
    m_printPreview->OnNewPage = nullptr;
    m_printPreview->OnProgress = nullptr;
    m_printPreview->OnChange = nullptr;
    m_printPreview->OnEndDoc = nullptr;
    m_printPreview->AfterPrint = nullptr;
    SetTask(nullptr);
}

// Moves the free notification along with the pointer: the old task stops reporting to this window
// and the new one starts, so that Notification can clear m_task when the task is freed. Null just
// detaches.
void TPreviewDlg::SetTask(TPrintTask *task)
{
    if (task == m_task) return;
    if (m_task) m_task->RemoveFreeNotification(this);
    m_task = task;
    if (task) task->FreeNotification(this);
}

void TPreviewDlg::Notification(TComponent *component, TOperation operation)
{
    TUHForm::Notification(component, operation);
    if (operation == opRemove && m_task && component == static_cast<TComponent *>(m_task))
        m_task = nullptr;
}

void TPreviewDlg::UpdatePrintAction()
{
    m_acPrint->setEnabled(m_printPreview->State() == TPreviewState::Ready &&
                          TPrintPreview::PrinterInstalled() && m_printPreview->TotalPages() > 0);
}

// Rechecks the conditions first, since the printer may have changed after the last callback.
// OnProgress moves the bar while Print runs, and an exception hides the bar before it passes on.
void TPreviewDlg::PrintAll()
{
    UpdatePrintAction();
    if (!m_acPrint->isEnabled()) return;
    m_progressBar->setValue(0);
    m_progressBar->show();
    try {
        m_printPreview->Print();
    } catch (...) {
        m_progressBar->hide();
        throw;
    }
    m_progressBar->hide();
}

void TPreviewDlg::ZoomBoxChange()
{
    const QString item = m_zoomBox->currentText();
    if (item.startsWith(QLatin1Char('%'))) {
        bool ok = false;
        const int percent = item.mid(1).toInt(&ok);
        m_printPreview->SetZoom(ok ? percent : 100);
        return;
    }
    // The fitting modes are found by counting the percent items before them. With five of those,
    // "Page Width" at index 5 gives 5 - 5 + 1 = 1 and "Whole Page" at index 7 gives 3; the range
    // check drops an empty selection, whose index is -1.
    int firstMode = 0;
    while (firstMode < m_zoomBox->count() &&
           m_zoomBox->itemText(firstMode).startsWith(QLatin1Char('%')))
        ++firstMode;
    const int mode = m_zoomBox->currentIndex() - firstMode + 1;
    if (mode >= zmPageWidth && mode <= zmWholePage) m_printPreview->SetZoomMode(TZoomMode(mode));
}

void TPreviewDlg::showEvent(QShowEvent *e)
{
    TUHForm::showEvent(e);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // they must not reload the captions and the split.
    if (!e->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TPreviewDlg::FormShow()
{
    if (!m_toolbar->isHidden()) {
        m_acPrint->setToolTip(LexiconText(kCaptionPrint));
        m_acPrint->setText(LexiconText(kCaptionPrint));
        m_acPrint->setIcon(ZQGlyphIcon(&TZQ::GetPrintGlyph));
    }
    if (m_task) {
        const QString caption = m_task->GetMenuCaption();
        if (!caption.isEmpty()) SetCaption(caption);
        m_splitPan->SetBalance(m_task->Dialog()->Balance());
    }
    if (Caption().isEmpty()) SetCaption(QStringLiteral("Untitled"));
    m_showDone = true;
    StatusResize();
    UpdatePrintAction();
}

bool TPreviewDlg::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) RunGuarded([this] { FormActivate(); });
    return TUHForm::event(e);
}

void TPreviewDlg::FormActivate()
{
    // The document is drawn once, after the first activation; a message box or another
    // window coming and going activates the window again without drawing it anew.
    if (m_pagesQueued) return;
    // Set before posting, so an activation that comes while the call still waits posts nothing
    // more.
    m_pagesQueued = true;
    GetProcQueue()->PostCall(this, &GeneratePagesCall,
                             [this] { RunGuarded([this] { GeneratePages(); }); });
}

void TPreviewDlg::GeneratePages()
{
    // The destructor restores the cursor on return and on exception alike. The run is counted
    // before the script starts, so one that throws counts too.
    struct Restore {
        ~Restore() { RestoreCursor(); }
    } restore;
    ++m_pageRuns;
    if (m_task) m_task->RunDocumentScript();
    UpdatePrintAction();
}

void TPreviewDlg::StatusResize()
{
    // Leaves one scroll bar's width free at the right and keeps at least the minimum of 100. With
    // 648 pixels and a scroll bar of 16, the width is 648 - 176 - 16 = 456; a status box 23 high
    // gives a bar of 19, two pixels free above and below.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int width =
        std::max(m_progressBar->minimumWidth(), contentsRect().width() - kProgressLeft - scrollBar);
    m_progressBar->setGeometry(kProgressLeft, 2, width, std::max(1, m_status->height() - 4));
}

bool TPreviewDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_status && event->type() == QEvent::Resize) StatusResize();
    return TUHForm::eventFilter(watched, event);
}

void ExecutePreviewDialog(TPrintTask *task)
{
    ShowHourglass();
    // Declared outside the try so that the catch can free a window already built; it is still null
    // when the constructor throws.
    TForm *form = nullptr;
    try {
        auto *dialog = new TPreviewDlg(Screen().ActiveForm());
        form = dialog;
        dialog->SetTask(task);
        if (task) ApplyDialogPlacement(task->Dialog(), dialog);
        dialog->ShowModal();
        if (TForm *active = Screen().ActiveForm()) active->update();
        // If the task was freed while the window was open, the local pointer dangles, but
        // Notification has nulled dialog->Task(). The placement has to be read before
        // FreeFormSafely ends the window.
        if (task && dialog->Task()) SaveDialogPlacement(task->Dialog(), dialog);
    } catch (...) {
        RestoreCursor();
        FreeFormSafely(form);
        throw;
    }
    RestoreCursor();
    FreeFormSafely(form);
}
