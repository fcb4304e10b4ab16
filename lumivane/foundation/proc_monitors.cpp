/*
 * Runs a walk over rows, strings or files, or a single work method, while a wait dialog reports
 * progress. A monitor's Run hooks its own callbacks into an iterator, then passes the iterator's
 * Run as work to RunModal. For each item the callback copies the cancel state into the iterator,
 * refreshes text and progress, lets events run and calls the caller's method; the iterator's
 * finish posts the close that ends the modal dialog. Short list and row walks skip the dialog and
 * run directly. The entry points keep the monitor on the stack, so callbacks capturing it are
 * valid only during that call.
 */
#include "lumivane/foundation/proc_monitors.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "platform/db/fields.h"
#include "platform/rtl/format.h"

#include <QCoreApplication>

namespace {

// Lexicon captions of the ready-made entry points.
constexpr int kCaptionTableErasing = 178;
constexpr int kCaptionDeleting = 179;
constexpr int kCaptionExamineFiles = 371;

// Longest info texts of the list and file walks.
constexpr int kItemTextLimit = 32;
constexpr int kFileNameLimit = 64;

// Event handlers run inside this call, so members such as m_cancelled may have changed when it
// returns. Without an application object there are no events to handle and the call does nothing.
void processEvents()
{
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// The first field a view would show: visible, calculated fields included.
TField *findFirstDisplayField(TDataSet *dataSet)
{
    if (!dataSet) return nullptr;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields().Fields(i);
        if (field->Visible()) return field;
    }
    // Null is a normal answer, also for a data set without visible fields; RowDone then leaves the
    // second info line alone.
    return nullptr;
}

} // namespace

// ---- TProcMonitor ----------------------------------------------------------------------------

TProcMonitor::TProcMonitor() = default;

// Defined here because the header only forward-declares IWaitDialog, and the unique_ptr needs the
// complete type to delete it.
TProcMonitor::~TProcMonitor() = default;

void TProcMonitor::CreateDialog()
{
    // Null means no wait dialog service is available. The callers cope with that, so each later
    // use of the dialog has to be guarded.
    m_dialog = CreateWaitDialog(nullptr);
    if (!m_dialog) return;
    // The dialog gets the address of m_cancelled, so a cancel shows up in IsCancelled without
    // further calls. The caption and info texts below are handed over once; setting them on the
    // monitor later does not change an existing dialog.
    m_dialog->SetCancelFlag(&m_cancelled);
    m_dialog->SetCaption(m_caption);
    m_dialog->SetInfo1(m_info1);
    m_dialog->SetInfo2(m_info2);
    m_dialog->SetProgressMax(m_max);
    if (m_animation != 0) m_dialog->SetAnimation(m_animation);
}

void TProcMonitor::SetMax(int value)
{
    m_max = value;
    if (m_dialog && !m_cancelled) m_dialog->SetProgressMax(value);
}

void TProcMonitor::StepIt()
{
    // Without a dialog no events are pumped either, so a walk without one runs straight through.
    if (!m_dialog) return;
    if (m_step != 0 && m_dialog->ProgressVisible())
        m_dialog->SetProgress(m_dialog->Progress() + m_step);
    processEvents();
}

bool TProcMonitor::IsCancelled() const
{
    return m_cancelled || IsShuttingDown() || IdleMeterFired();
}

void TProcMonitor::ShowDialog()
{
    CreateDialog();
    if (m_dialog) m_dialog->Show();
    processEvents();
}

void TProcMonitor::CloseDialog()
{
    // The dialog holds a pointer to m_cancelled, so the flag is cleared after Close in case
    // closing set it. A cancel made earlier skips this branch and stays set.
    if (m_dialog && !m_cancelled) {
        m_dialog->Close();
        m_cancelled = false;
    }
    m_dialog.reset();
    processEvents();
}

void TProcMonitor::PostClose()
{
    if (m_dialog) m_dialog->PostClose();
}

bool TProcMonitor::TextDue()
{
    // With TextEvery at 3 the calls give false, false, true and then start over. At 0 or 1 the
    // incremented counter is never below the limit, so each call is due.
    if (++m_textCounter < m_textEvery) return false;
    m_textCounter = 0;
    return true;
}

void TProcMonitor::RunModal(const std::function<void()> &work)
{
    if (!m_dialog) {
        work();
        return;
    }
    // An exception of the work must not cross the dialog's event loop: it is kept and raised
    // again once the dialog has closed.
    std::exception_ptr failure;
    // The lambda refers to `work` and `failure` on this stack frame, which is valid because
    // ShowModal blocks until the dialog has closed.
    m_dialog->SetWorkMethod([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
            // Work that throws never reaches its own PostClose, so the close is posted here;
            // otherwise ShowModal would go on waiting.
            PostClose();
        }
    });
    m_dialog->ShowModal();
    if (failure) std::rethrow_exception(failure);
}

// ---- TCallBackMonitor and TWaitMonitor -------------------------------------------------------

void TCallBackMonitor::RunWithDialog()
{
    ShowDialog();
    try {
        if (m_work) m_work();
    } catch (...) {
        CloseDialog();
        throw;
    }
    CloseDialog();
}

void TWaitMonitor::ShowModal()
{
    CreateDialog();
    if (Dialog() && Step() == 0) Dialog()->SetProgressVisible(false);
    RunModal([this] {
        if (m_work) m_work();
        // A single work method has no iterator whose finish could close the dialog, so the close
        // is posted right after the work.
        PostClose();
    });
}

// ---- TListMonitor ----------------------------------------------------------------------------

TListMonitor::TListMonitor(const TStrings &items, TListItemMethod method, bool showItemText)
    : m_method(std::move(method)), m_iterator(&items, [this] { ItemDone(); }),
      m_showItemText(showItemText)
{}

void TListMonitor::Run()
{
    m_iterator.OnFinish = [this](TIterator *) { PostClose(); };
    SetMax(m_iterator.GetCount());
    // Limits the text updates to about a hundred per walk: 1000 items refresh the text at each
    // tenth one, while fewer than 200 refresh it at each item.
    SetTextEvery(Max() / 100);
    if (Max() < 2) {
        m_iterator.Run();
        return;
    }
    CreateDialog();
    // Remembered because WaitDialogCancelled does not belong to one monitor; IterateListModal
    // consults it only if this run had a dialog.
    m_dialogShown = Dialog() != nullptr;
    RunModal([this] { m_iterator.Run(); });
}

void TListMonitor::ItemDone()
{
    // The cancel state is checked before the caller's method. A Cancel handled by the events in
    // StepIt below therefore stops the walk at the next item, and the current one is still
    // processed.
    m_iterator.SetStopped(IsCancelled());
    if (m_iterator.Stopped()) return;
    // Processed already counts the current item, so the first call, with a count of 1, reads index
    // 0.
    const int index = m_iterator.Processed() - 1;
    const QString text = m_iterator.Items().Strings(index);
    TObject *object = m_iterator.Items().Objects(index);
    if (Dialog() && m_showItemText && TextDue())
        Dialog()->SetInfo1(EllipsizeText(text, kItemTextLimit));
    StepIt();
    if (m_method) m_method(text, object, false);
}

// ---- TFileMonitor ----------------------------------------------------------------------------

TFileMonitor::TFileMonitor(const QString &rootList, bool includeSubfolders, const QString &fileMask,
                           const QString &folderMask, TFileItemMethod method, bool showFileName)
    : m_method(std::move(method)), m_iterator(
                                       rootList, [this] { ItemDone(); }, [this] { Counted(); },
                                       fileMask, folderMask, includeSubfolders),
      m_showFileName(showFileName)
{}

void TFileMonitor::Run()
{
    m_iterator.OnFinish = [this](TIterator *) { PostClose(); };
    // The dialog is made before the number of files is known, so it starts with the maximum still
    // at 0; Counted supplies the real one.
    CreateDialog();
    if (Dialog()) Dialog()->SetBroughtToFront(true);
    RunModal([this] { m_iterator.Run(); });
}

void TFileMonitor::Counted()
{
    if (!Dialog()) return;
    SetMax(m_iterator.FileList().Count());
    SetTextEvery(Max() / 100);
    processEvents();
}

void TFileMonitor::ItemDone()
{
    m_iterator.SetStopped(IsCancelled());
    if (m_iterator.Stopped()) return;
    const QString file = m_iterator.CurrentFile();
    if (Dialog() && m_showFileName && TextDue())
        Dialog()->SetInfo1(EllipsizeText(file, kFileNameLimit));
    StepIt();
    // m_cancelled goes in by reference. When the method sets it, IsCancelled reports it at the
    // next file and the walk stops there.
    if (m_method) m_method(file, m_cancelled);
}

// ---- TModalIterator --------------------------------------------------------------------------

TModalIterator::TModalIterator(TDataSet *dataSet, const TStrings *selection,
                               std::function<void()> rowMethod)
    : m_dataSet(dataSet), m_rowMethod(std::move(rowMethod))
{
    // The selection is copied, so the caller's list need not outlive the constructor. A null
    // pointer leaves the copy empty.
    if (selection) m_selection.Assign(*selection);
}

TModalIterator::TModalIterator(TDataSet *dataSet, const QList<QByteArray> &selectedKeys,
                               std::function<void()> rowMethod)
    : m_dataSet(dataSet), m_rowMethod(std::move(rowMethod)), m_selectedKeys(selectedKeys),
      m_keySelection(true)
{}

TModalIterator::~TModalIterator() = default;

void TModalIterator::Run()
{
    // The walker is kept for later runs. Collect-first and the selection go into its constructor
    // and are fixed from the first run on, while the three settings below are passed again on each
    // run.
    if (!m_iterator) {
        auto rowDone = [this] { RowDone(); };
        if (m_keySelection)
            m_iterator =
                std::make_unique<TDBIterator>(m_dataSet, m_selectedKeys, m_collectFirst, rowDone);
        else
            m_iterator =
                std::make_unique<TDBIterator>(m_dataSet, &m_selection, m_collectFirst, rowDone);
    }
    m_iterator->SetNoAdvance(m_noAdvance);
    m_iterator->SetReverse(m_reverse);
    m_iterator->SetFromCurrent(m_fromCurrent);
    m_iterator->OnFinish = [this](TIterator *) { PostClose(); };
    m_displayField = findFirstDisplayField(m_dataSet);
    SetMax(m_iterator->ProgressTotal());
    if (Max() < 4) {
        m_iterator->Run();
        return;
    }
    SetTextEvery(Max() / 100);
    CreateDialog();
    RunModal([this] { m_iterator->Run(); });
}

void TModalIterator::RowDone()
{
    m_iterator->SetStopped(IsCancelled());
    if (m_iterator->Stopped()) return;
    // While the walker is still collecting, the calls only move the progress bar: the row method
    // must not run yet, and TextDue is not asked, so its counter stands still.
    const bool collecting = m_iterator->Collecting();
    if (Dialog()) {
        if (!collecting && m_displayField && TextDue())
            Dialog()->SetInfo2(m_displayField->DisplayText());
        StepIt();
    }
    if (!collecting && m_rowMethod) m_rowMethod();
}

// ---- entry points ----------------------------------------------------------------------------

void DeleteRowsModal(TDataSet *dataSet, const QList<QByteArray> &selectedKeys, const QString &info1,
                     std::function<void()> rowMethod)
{
    if (!rowMethod) rowMethod = [dataSet] { dataSet->Delete(); };
    TModalIterator monitor(dataSet, selectedKeys, std::move(rowMethod));
    monitor.SetCaption(LexiconText(kCaptionTableErasing));
    monitor.SetInfo1(info1);
    monitor.SetInfo2(LexiconText(kCaptionDeleting));
    // Delete leaves the cursor on the following row, so advancing as well would skip rows: with A,
    // B and C, deleting A lands on B, and a further step would jump to C. A replacement
    // `rowMethod` must leave the cursor the same way.
    monitor.SetNoAdvance(true);
    monitor.SetAnimation(kAnimationDeleteFile);
    monitor.Run();
}

void IterateRowsModal(TDataSet *dataSet, const QList<QByteArray> &selectedKeys,
                      const QString &caption, std::function<void()> rowMethod, const QString &info1,
                      const QString &info2, bool noAdvance, bool reverse, bool collectFirst,
                      bool fromCurrent)
{
    TModalIterator monitor(dataSet, selectedKeys, std::move(rowMethod));
    monitor.SetCaption(caption);
    monitor.SetInfo1(info1);
    monitor.SetInfo2(info2);
    monitor.SetNoAdvance(noAdvance);
    monitor.SetReverse(reverse);
    monitor.SetCollectFirst(collectFirst);
    monitor.SetFromCurrent(fromCurrent);
    monitor.Run();
}

bool IterateListModal(const QString &caption, const QString &info1, const QString &info2,
                      const TStrings &strings, TListItemMethod itemMethod, bool showItemText)
{
    // The early return also protects the read of the first string below.
    if (strings.Count() == 0) return false;
    TListMonitor monitor(strings, std::move(itemMethod), showItemText);
    monitor.SetCaption(caption);
    monitor.SetInfo1(showItemText && info1.isEmpty()
                         ? EllipsizeText(strings.Strings(0), kItemTextLimit)
                         : info1);
    monitor.SetInfo2(info2);
    monitor.Run();
    return !(monitor.DialogShown() && WaitDialogCancelled);
}

bool IterateFilesModal(const QString &rootList, bool includeSubfolders, TFileItemMethod fileMethod)
{
    TFileMonitor monitor(rootList, includeSubfolders, QStringLiteral("*.zqm"), QStringLiteral("*"),
                         std::move(fileMethod), true);
    monitor.SetCaption(Format(LexiconText(kCaptionExamineFiles), {ProgramName()}));
    monitor.SetInfo1(rootList);
    monitor.SetInfo2(QStringLiteral("Open File"));
    monitor.Run();
    // The result comes from WaitDialogCancelled, not from the flag that `fileMethod` may set to
    // end the walk.
    return !(monitor.Dialog() && WaitDialogCancelled);
}
