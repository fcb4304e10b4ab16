#pragma once
// TPrintPreview: the program's one engine for drawn printouts. A document is drawn through an
// ordinary painter whose coordinates are page units (tenths or hundredths of millimetres,
// inches, twips, points or pixels) and recorded as a list of pages, which the preview shows
// scaled on a paper-like page view inside its own scroll area and sends to the printer; or,
// with DirectPrint, each page goes straight to the printer as it is drawn.
//
// Pages are pictures drawn in page units; replaying one scales it into the target rectangle.
// Fonts of a page canvas carry pixel sizes in page units, so that their point sizes come out
// true on paper. The printer is the program's one printer (ProgramPrinter).

#include "lumivane/controls/page_store.h"
#include "lumivane/controls/paper_preview.h"
#include "platform/rtl/exceptions.h"

#include <QFont>
#include <QPicture>
#include <QPoint>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

/// A page or its canvas could not be made.
LV_DECLARE_EXCEPTION(EOutOfMemory, Exception);

/// Measuring units of page coordinates.
enum TUnits : std::uint8_t {
    mmPixel,     ///< device pixel (the reference resolution)
    mmLoMetric,  ///< 0.1 mm
    mmHiMetric,  ///< 0.01 mm
    mmLoEnglish, ///< 0.01 inch
    mmHiEnglish, ///< 0.001 inch
    mmTWIPS,     ///< 1/1440 inch
    mmPoints     ///< 1/72 inch
};

/// Paper types, in the order of the paper table.
enum TPaperType : std::uint8_t {
    pLetter,
    pLetterSmall,
    pTabloid,
    pLedger,
    pLegal,
    pStatement,
    pExecutive,
    pA3,
    pA4,
    pA4Small,
    pA5,
    pB4,
    pB5,
    pFolio,
    pQuatro,
    p10x14,
    p11x17,
    pNote,
    pEnv9,
    pEnv10,
    pEnv11,
    pEnv12,
    pEnv14,
    pCSheet,
    pDSheet,
    pESheet,
    pEnvDL,
    pEnvC5,
    pEnvC3,
    pEnvC4,
    pEnvC6,
    pEnvC65,
    pEnvB4,
    pEnvB5,
    pEnvB6,
    pEnvItaly,
    pEnvMonarch,
    pEnvPersonal,
    pFanfoldUSStd,
    pFanfoldGermanStd,
    pFanfoldGermanLegal,
    pB4ISO,
    pJapanesePostcard,
    p9x11,
    p10x11,
    p15x11,
    pEnvInvite,
    pLetterExtra,
    pLegalExtra,
    TabloidExtra,
    pA4Extra,
    pLetterTransverse,
    pA4Transverse,
    pLetterExtraTransverse,
    pAPlus,
    pBPlus,
    pLetterPlus,
    pA4Plus,
    pA5Transverse,
    pB5Transverse,
    pA3Extra,
    pA5Extra,
    pB5Extra,
    pA2,
    pA3Transverse,
    pA3ExtraTransverse,
    pCustom
};
constexpr int kPaperTypeCount = int(pCustom) + 1;

/// One row of the paper table: the printer's paper-size identifier (256: user defined) and the
/// portrait size in its unit.
struct TPaperSizeInfo {
    int Id;
    int Width;
    int Height;
    TUnits Units;
};
const TPaperSizeInfo &PaperSizeInfo(TPaperType paper);

enum TPrinterOrientation : std::uint8_t { poPortrait, poLandscape };

enum class TPreviewState : std::uint8_t { Ready, Recording, Printing };

enum TZoomMode : std::uint8_t { zmFree, zmPageWidth, zmPageHeight, zmWholePage };

enum class TFormOperation : std::uint8_t { Insert, Remove };

/// Units per inch of a unit; for mmPixel the resolution given.
int UnitsPerInch(TUnits units, int pixelsPerInch);
/// value x numerator / denominator with a 64-bit product, rounded to nearest, halves away from
/// zero; 0 for a zero denominator.
int MulDiv(int value, int numerator, int denominator);
/// Converts a value between units; mmPixel stands for pixels at pixelsPerInch.
int ConvertUnits(int value, TUnits from, TUnits to, int pixelsPerInch);

/// Plays a page drawn in page units of pageSize scaled into the target rectangle of the
/// painter's device, whatever the device's resolution.
void PlayPage(QPainter &painter, const QPicture &page, const QRectF &target,
              const QSizeF &pageSize);

/// A view that shows the pages of a preview small (attached with AttachThumbnailView).
class IThumbnailView {
public:
    virtual ~IThumbnailView() = default;
    /// The page count changed (rebuild) or only the current page (no rebuild).
    virtual void UpdateThumbnails(bool rebuild) = 0;
    /// Page index (from 0) changed.
    virtual void RepaintThumbnail(int index) = 0;
};

class TPrintPreview : public QScrollArea {
public:
    explicit TPrintPreview(QWidget *parent = nullptr);
    ~TPrintPreview() override;

    // Paper and units.
    TUnits Units() const { return m_units; }
    void SetUnits(TUnits value);
    TPaperType PaperType() const { return m_paperType; }
    void SetPaperType(TPaperType value);
    /// The first table row with that identifier; none: pCustom.
    void SetPaperTypeById(int id);
    TPrinterOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TPrinterOrientation value);
    int PaperWidth() const { return m_pageSize.width(); }
    int PaperHeight() const { return m_pageSize.height(); }
    void SetPaperWidth(int value) { SetPageSize(value, m_pageSize.height()); }
    void SetPaperHeight(int value) { SetPageSize(m_pageSize.width(), value); }
    /// Each value is held to 1..32767; the paper type follows the size.
    void SetPageSize(int width, int height);
    int PagePixelWidth() const { return m_pagePixelSize.width(); }
    int PagePixelHeight() const { return m_pagePixelSize.height(); }
    /// (0, 0, PaperWidth, PaperHeight) in page units.
    QRect PageBounds() const { return QRect(0, 0, PaperWidth(), PaperHeight()); }
    /// Unit conversion at the screen's resolution for mmPixel.
    int ConvertUnits(int value, TUnits from, TUnits to) const;
    QPoint ConvertPoints(QPoint point, TUnits from, TUnits to) const;

    TPaperPreviewOptions &PaperView() { return m_paperView; }
    void SetPaperView(const TPaperPreviewOptions &options) { m_paperView.Assign(options); }
    QString PrintJobTitle() const { return m_printJobTitle; }
    void SetPrintJobTitle(const QString &title) { m_printJobTitle = title; }
    bool UseTempFile() const { return m_pages.UseTempFile(); }
    void SetUseTempFile(bool value) { m_pages.SetUseTempFile(value); }
    bool UsePrinterOptions() const { return m_usePrinterOptions; }
    void SetUsePrinterOptions(bool value) { m_usePrinterOptions = value; }
    bool FastPrint() const { return m_fastPrint; }
    void SetFastPrint(bool value) { m_fastPrint = value; }
    int HeaderPos() const { return m_headerPos; }
    void SetHeaderPos(int value) { m_headerPos = value; }
    int FooterPos() const { return m_footerPos; }
    void SetFooterPos(int value) { m_footerPos = value; }
    /// The initial font of every page canvas ("Arial", 8 points).
    QFont PageFont() const { return m_font; }
    void SetPageFont(const QFont &font) { m_font = font; }

    // Document.
    TPreviewState State() const { return m_state; }
    bool DirectPrint() const { return m_directPrint; }
    void SetDirectPrint(bool value) { m_directPrint = value; }
    bool PrinterActive() const { return m_printerActive; }
    int PrintedPages() const { return m_printedPages; }
    bool Aborted() const { return m_aborted; }
    /// The painter of the page being drawn; nullptr outside a document.
    QPainter *Canvas() const { return m_canvas.get(); }
    /// Grows by one each time a canvas is opened or closed.
    int CanvasSerial() const { return m_canvasSerial; }
    TMetafileList &Pages() { return m_pages; }

    void BeginDoc();
    void NewPage();
    void EndDoc();
    /// Stops a print run (once).
    void Abort();
    /// Removes all pages.
    void Clear();
    void Print() { PrintPages(1, TotalPages()); }
    /// Prints recorded pages First..Last, held to 1..TotalPages.
    void PrintPages(int first, int last);
    /// Pages recorded, or while a direct-print document is open, pages sent.
    int TotalPages() const;
    /// The page's picture; nullptr outside 1..TotalPages. Valid until the next call.
    const QPicture *GetPage(int pageNo);
    /// The system knows a printer, or the program's printer is set.
    static bool PrinterInstalled();

    // Drawing on Canvas in page units; without a canvas nothing is drawn.
    int MoveTo(int x, int y);
    int LineTo(int x, int y);
    int Line(int x1, int y1, int x2, int y2);
    int Rectangle(int x1, int y1, int x2, int y2);
    /// Writes the lines downwards from (x, y), a tab as eight blanks, breaking the page when a
    /// line would start below the footer reserve; returns the y below the last line.
    int WriteStrings(int x, int y, const QStringList &lines);
    /// WriteStrings of the text's lines.
    int WriteText(int x, int y, const QString &text);

    // Printer forms: the printer's page sizes and the sizes this process added.
    /// Adds a user form of that size (in page units); true when added.
    bool AddPrinterForm(const QString &name, int width, int height);
    /// Removes a form this process added; true when removed.
    bool DeletePrinterForm(const QString &name);
    /// The form that matches the page, made when the printer has none.
    QString GetFormName();
    QString FormName() const { return m_formName; }
    QString AutoFormName() const { return m_autoFormName; }
    /// Names of the current printer's forms.
    QStringList PrinterFormNames() const;

    // Display (the current page, zoom and the page view).
    int CurrentPage() const { return m_currentPage; }
    void SetCurrentPage(int pageNo);
    int Zoom() const { return m_zoom; }
    void SetZoom(int percent);
    int ZoomMin() const { return m_zoomMin; }
    int ZoomMax() const { return m_zoomMax; }
    int ZoomStep() const { return m_zoomStep; }
    void SetZoomStep(int value) { m_zoomStep = value; }
    TZoomMode ZoomMode() const { return m_zoomMode; }
    void SetZoomMode(TZoomMode mode);
    bool ZoomKeepsPosition() const { return m_zoomKeepsPosition; }
    void SetZoomKeepsPosition(bool value) { m_zoomKeepsPosition = value; }
    bool Annotation() const { return m_annotation; }
    void SetAnnotation(bool value);
    TPaperPreview *PageView() const { return m_pageView; }
    bool CanScrollHorz() const { return m_canScrollHorz; }
    bool CanScrollVert() const { return m_canScrollVert; }
    bool Panning() const { return m_panning; }
    void AttachThumbnailView(IThumbnailView *view);
    void DetachThumbnailView(IThumbnailView *view);
    /// Places and sizes the page view for the paper, the zoom and the window.
    void UpdateLayout();

    std::function<void()> OnBeginDoc, OnEndDoc, OnNewPage, OnEndPage, OnAbort, OnChange;
    std::function<void()> BeforePrint, AfterPrint, OnZoomChange;
    /// During printing; setting abortIt stops the run.
    std::function<void(int pageNo, int progress, bool &abortIt)> OnProgress;
    std::function<void(const QString &formName, TFormOperation operation)> OnAutoCustomForm;
    /// Draws the annotation of a page in page units.
    std::function<void(int pageNo, QPainter &canvas)> OnAnnotation;

protected:
    virtual void UpdateAnnotation(int pageNo);
    virtual void DoProgress(int pageNo, int done, int total);
    virtual void PaintPage(TPaperPreview *sender, QPainter &canvas, const QRect &pageRect);

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdatePixelSize();
    void ApplyPaperView();
    void TakeTableSize();
    void PrepareFont(QPainter &painter, TUnits units) const;
    void OpenRecordingPage();
    void CloseRecordingPage();
    void OpenPrinterCanvas();
    void ApplyPageToPrinter();
    void ReadPrinterSettings();
    void CreateAutoForm();
    void DrawPageOnPrinter(QPainter &painter, int index, const QRectF &target);
    void PagesChanged();
    void PageContentChanged(int index);
    QSize PageViewSize(QSize available);
    void RefreshPageView();
    int ScrollBarExtent() const;

    TUnits m_units = mmHiMetric;
    TPaperType m_paperType = pA4;
    TPrinterOrientation m_orientation = poPortrait;
    QSize m_pageSize{21000, 29700};
    QSize m_pagePixelSize;
    TPaperPreviewOptions m_paperView;
    QString m_printJobTitle = QStringLiteral("Untitled");
    bool m_usePrinterOptions = false;
    bool m_fastPrint = true;
    int m_headerPos = 0;
    int m_footerPos = 0;
    QFont m_font;

    TPreviewState m_state = TPreviewState::Ready;
    bool m_directPrint = false;
    bool m_printerActive = false;
    int m_printedPages = 0;
    bool m_aborted = false;
    std::unique_ptr<QPicture> m_picture;
    std::unique_ptr<QPainter> m_canvas;
    int m_canvasSerial = 0;
    QPoint m_penPos;
    TMetafileList m_pages;
    QString m_formName;
    QString m_autoFormName;
    bool m_destroying = false;

    int m_currentPage = 0;
    int m_zoom = 100;
    int m_zoomMin = 10;
    int m_zoomMax = 500;
    int m_zoomStep = 10;
    TZoomMode m_zoomMode = zmWholePage;
    bool m_zoomKeepsPosition = true;
    bool m_annotation = false;
    std::unique_ptr<QPicture> m_annotationPage;
    TPaperPreview *m_pageView = nullptr;
    std::vector<IThumbnailView *> m_thumbnails;
    bool m_canScrollHorz = false;
    bool m_canScrollVert = false;
    bool m_panning = false;
    QPoint m_panFrom;
    int m_wheelRest = 0;
};

/// The program's hidden direct-printing preview, made on first use.
TPrintPreview *GetPrintPreview();
/// Frees the hidden preview (the program calls it when it ends).
void FreePrintPreview();

/// An open preview dialog's preview: the scripts' "printer" while the dialog is open (the
/// newest dialog's preview when several are).
void PushDialogPreview(TPrintPreview *preview);
/// A closing dialog's preview leaves, whichever dialog it was.
void RemoveDialogPreview(TPrintPreview *preview);
/// The preview of the newest open preview dialog, else the hidden one (GetPrintPreview).
TPrintPreview *GetActivePrintPreview();
