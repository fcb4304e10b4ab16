#pragma once
// The print preview window of a print task: the task's script draws its document into the
// window's preview, the pages show beside it as thumbnails, and the user zooms and prints.
// While the window is open, the scripts' "printer" is its preview.

#include "lumivane/controls/uh_form.h"

class QAction;
class QComboBox;
class QProgressBar;
class QToolButton;
class TPrintPreview;
class TPrintTask;
class TSplitPan;
class TStatusBox;
class TThumbnailPreview;

class TPreviewDlg : public TUHForm {
    LV_CLASS(TPreviewDlg)

public:
    explicit TPreviewDlg(TComponent *owner);
    ~TPreviewDlg() override;

    /// The print task whose document the window shows (not owned; may be null).
    TPrintTask *Task() const { return m_task; }
    void SetTask(TPrintTask *task);

    QWidget *Toolbar() const { return m_toolbar; }
    QToolButton *PrintButton() const { return m_btPrint; }
    QComboBox *ZoomBox() const { return m_zoomBox; }
    TSplitPan *SplitPan() const { return m_splitPan; }
    TThumbnailPreview *Thumbnails() const { return m_thumbnails; }
    TPrintPreview *PrintPreview() const { return m_printPreview; }
    TStatusBox *Status() const { return m_status; }
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QAction *PrintAction() const { return m_acPrint; }

    /// Enables printing when the preview is ready, a printer is installed and there are pages.
    void UpdatePrintAction();
    /// Prints every page, the progress bar showing meanwhile.
    void PrintAll();
    /// The zoom of the chosen item: "%n" a free zoom of n percent (100 when n is no number),
    /// otherwise the fitting mode of the item.
    void ZoomBoxChange();
    /// Times the page script ran.
    int PageRuns() const { return m_pageRuns; }

    void Notification(TComponent *component, TOperation operation) override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormActivate();
    void GeneratePages();
    void StatusResize();

    TPrintTask *m_task = nullptr;
    QWidget *m_toolbar;
    QToolButton *m_btPrint;
    QComboBox *m_zoomBox;
    TSplitPan *m_splitPan;
    TThumbnailPreview *m_thumbnails;
    TPrintPreview *m_printPreview;
    TStatusBox *m_status;
    QProgressBar *m_progressBar;
    QAction *m_acPrint;
    bool m_pagesQueued = false;
    bool m_showDone = false;
    int m_pageRuns = 0;
};

/// Shows the print task's document in a modal preview window; the task's dialog settings keep
/// the window's placement and split.
void ExecutePreviewDialog(TPrintTask *task);
