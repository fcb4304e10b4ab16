/*
 * Records a document page by page as pictures, or draws it straight onto the printer, and can
 * print recorded pages later. BeginDoc, NewPage and EndDoc drive both ways: the state and the
 * printer-active flag decide whether a page ends in the page store or on paper, and drawing goes
 * to the current canvas in page units. The setters of paper type, size and orientation act only in
 * the Ready state and keep the three in step. Paper sizes are matched with the printer's in
 * portrait form, and sizes it does not list get named forms kept by the process.
 */
#include "lumivane/controls/print_preview.h"

#include "lumivane/controls/text_printing.h"
#include "lumivane/foundation/prompter.h"
#include "platform/graphics/graphics.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>

#include <array>
#include <cmath>

namespace {

constexpr int kMaxPageSide = 32767;
constexpr int kMsgNoPrinter = 50016;

// clang-format off
constexpr std::array<TPaperSizeInfo, kPaperTypeCount> kPaperTable = {{
    {1, 8500, 11000, mmHiEnglish},    {1, 8500, 11000, mmHiEnglish},
    {3, 11000, 17000, mmHiEnglish},   {4, 17000, 11000, mmHiEnglish},
    {5, 8500, 14000, mmHiEnglish},    {6, 5500, 8500, mmHiEnglish},
    {7, 7250, 10500, mmHiEnglish},    {8, 2970, 4200, mmLoMetric},
    {9, 2100, 2970, mmLoMetric},      {10, 2100, 2970, mmLoMetric},
    {11, 1480, 2100, mmLoMetric},     {12, 2500, 3540, mmLoMetric},
    {13, 1820, 2570, mmLoMetric},     {14, 8500, 13000, mmHiEnglish},
    {15, 2150, 2750, mmLoMetric},     {16, 10000, 14000, mmHiEnglish},
    {17, 11000, 17000, mmHiEnglish},  {18, 8500, 11000, mmHiEnglish},
    {19, 3875, 8875, mmHiEnglish},    {20, 4125, 9500, mmHiEnglish},
    {21, 4500, 10375, mmHiEnglish},   {22, 4750, 11000, mmHiEnglish},
    {23, 5000, 11500, mmHiEnglish},   {24, 17000, 22000, mmHiEnglish},
    {25, 22000, 34000, mmHiEnglish},  {26, 34000, 44000, mmHiEnglish},
    {27, 1100, 2200, mmLoMetric},     {28, 1620, 2290, mmLoMetric},
    {29, 3240, 4580, mmLoMetric},     {30, 2290, 3240, mmLoMetric},
    {31, 1140, 1620, mmLoMetric},     {32, 1140, 2290, mmLoMetric},
    {33, 2500, 3530, mmLoMetric},     {34, 1760, 2500, mmLoMetric},
    {35, 1760, 1250, mmLoMetric},     {36, 1100, 2300, mmLoMetric},
    {37, 3875, 7500, mmHiEnglish},    {38, 3625, 6500, mmHiEnglish},
    {39, 14875, 11000, mmHiEnglish},  {40, 8500, 12000, mmHiEnglish},
    {41, 8500, 13000, mmHiEnglish},   {42, 2500, 3530, mmLoMetric},
    {43, 1000, 1480, mmLoMetric},     {44, 9000, 11000, mmHiEnglish},
    {45, 10000, 11000, mmHiEnglish},  {46, 15000, 11000, mmHiEnglish},
    {47, 2200, 2200, mmLoMetric},     {50, 9500, 12000, mmHiEnglish},
    {51, 9500, 15000, mmHiEnglish},   {52, 11690, 18000, mmHiEnglish},
    {53, 9270, 12690, mmHiEnglish},   {54, 8500, 11000, mmHiEnglish},
    {55, 2100, 2970, mmLoMetric},     {56, 9500, 12000, mmHiEnglish},
    {57, 2270, 3560, mmLoMetric},     {58, 3050, 4870, mmLoMetric},
    {59, 8500, 12690, mmHiEnglish},   {60, 2100, 3300, mmLoMetric},
    {61, 1480, 2100, mmLoMetric},     {62, 1820, 2570, mmLoMetric},
    {63, 3220, 4450, mmLoMetric},     {64, 1740, 2350, mmLoMetric},
    {65, 2010, 2760, mmLoMetric},     {66, 4200, 5940, mmLoMetric},
    {67, 2970, 4200, mmLoMetric},     {68, 3220, 4450, mmLoMetric},
    {256, 0, 0, mmPixel},
}};
// clang-format on

/// Forms this process added to printers, by name (printers of this system keep none).
struct TCustomForm {
    QString Name;
    QSizeF SizeMM;
};
std::vector<TCustomForm> &CustomForms()
{
    static std::vector<TCustomForm> forms;
    return forms;
}

// A QPointer, so a preview deleted elsewhere reads as null and GetPrintPreview makes a new one.
QPointer<TPrintPreview> g_hiddenPreview;
// The previews of the open preview dialogs, oldest first.
std::vector<QPointer<TPrintPreview>> g_dialogPreviews;

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

/// Thousandths of a millimetre of a form divided by 100, as the page compares with it.
QSize FormLoMetric(const QSizeF &mm)
{
    // Rounds to thousandths, then cuts: 215.9 mm gives 2159, but 209.97 mm gives 2099, not 2100.
    return QSize(int(std::lround(mm.width() * 1000)) / 100,
                 int(std::lround(mm.height() * 1000)) / 100);
}

} // namespace

const TPaperSizeInfo &PaperSizeInfo(TPaperType paper)
{
    // The row is found by the enum's position, not by its Id, so the table has to keep the order
    // of TPaperType; at() throws past the end.
    return kPaperTable.at(size_t(paper));
}

int UnitsPerInch(TUnits units, int pixelsPerInch)
{
    switch (units) {
        case mmPixel:
            return pixelsPerInch;
        case mmLoMetric:
            return 254;
        case mmHiMetric:
            return 2540;
        case mmLoEnglish:
            return 100;
        case mmHiEnglish:
            return 1000;
        case mmTWIPS:
            return 1440;
        case mmPoints:
            return 72;
    }
    return 1;
}

// Multiplies in 64 bits and rounds halves away from zero: (5, 1, 2) becomes (5 + 1) / 2 = 3 and
// (-5, 1, 2) becomes (-5 - 1) / 2 = -3. A zero denominator gives 0.
int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0) return 0;
    const std::int64_t product = std::int64_t(value) * numerator;
    const std::int64_t half = std::int64_t(denominator < 0 ? -denominator : denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t rounded = negative ? product - (denominator < 0 ? -half : half)
                                          : product + (denominator < 0 ? -half : half);
    return int(rounded / denominator);
}

int ConvertUnits(int value, TUnits from, TUnits to, int pixelsPerInch)
{
    if (from == to) return value;
    if (from == mmLoMetric && to == mmHiMetric) return value * 10;
    // Going to the coarser unit by ten cuts instead of rounding: 27949 gives 2794, where MulDiv
    // would give 2795.
    if (from == mmHiMetric && to == mmLoMetric) return value / 10;
    if (from == mmLoEnglish && to == mmHiEnglish) return value * 10;
    if (from == mmHiEnglish && to == mmLoEnglish) return value / 10;
    if (from == mmTWIPS && to == mmPoints) return value / 20;
    if (from == mmPoints && to == mmTWIPS) return value * 20;
    // Goes by way of the inch: 8500 mmHiEnglish to mmLoMetric is 8500 * 254 / 1000 = 2159.
    return MulDiv(value, UnitsPerInch(to, pixelsPerInch), UnitsPerInch(from, pixelsPerInch));
}

void PlayPage(QPainter &painter, const QPicture &page, const QRectF &target, const QSizeF &pageSize)
{
    if (pageSize.isEmpty()) return;
    // A picture plays itself scaled by the device's resolution over its own; the page units
    // already say where everything goes, so that scale is taken back out.
    const QPaintDevice *device = painter.device();
    const double dpiX = device && device->logicalDpiX() > 0 ? device->logicalDpiX() : 96.0;
    const double dpiY = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    painter.save();
    painter.translate(target.topLeft());
    // A page 1000 wide on a target 500 wide, picture at 96 dpi and device at 192: 0.5 * 96 / 192 =
    // 0.25, which drawPicture doubles back to 0.5.
    painter.scale(target.width() / pageSize.width() * page.logicalDpiX() / dpiX,
                  target.height() / pageSize.height() * page.logicalDpiY() / dpiY);
    painter.drawPicture(0, 0, page);
    painter.restore();
}

// ---- Paper and units ------------------------------------------------------------------------

int TPrintPreview::ConvertUnits(int value, TUnits from, TUnits to) const
{
    // The :: is needed because the method's own name hides the free function. Pixels count at the
    // screen's resolution here, while the printing code passes the printer's.
    return ::ConvertUnits(value, from, to, ScreenPixelsPerInch());
}

QPoint TPrintPreview::ConvertPoints(QPoint point, TUnits from, TUnits to) const
{
    return QPoint(ConvertUnits(point.x(), from, to), ConvertUnits(point.y(), from, to));
}

void TPrintPreview::UpdatePixelSize()
{
    m_pagePixelSize = QSize(ConvertUnits(m_pageSize.width(), m_units, mmPixel),
                            ConvertUnits(m_pageSize.height(), m_units, mmPixel));
}

void TPrintPreview::TakeTableSize()
{
    const TPaperSizeInfo &row = PaperSizeInfo(m_paperType);
    QSize size(ConvertUnits(row.Width, row.Units, m_units),
               ConvertUnits(row.Height, row.Units, m_units));
    // Rows give the sheet in portrait orientation and are turned here: the Id 9 row in mmHiMetric
    // is 21000 x 29700, and 29700 x 21000 in landscape.
    if (m_orientation == poLandscape) size.transpose();
    m_pageSize = size;
}

void TPrintPreview::SetPaperType(TPaperType value)
{
    // Ignored while a document is recorded or printed, so its pages keep one size.
    if (value == m_paperType || m_state != TPreviewState::Ready) return;
    m_paperType = value;
    m_formName.clear();
    if (value == pCustom) return;
    TakeTableSize();
    UpdatePixelSize();
    UpdateLayout();
}

void TPrintPreview::SetPaperTypeById(int id)
{
    // The first row wins: Id 1 stands in two rows and gives the first. An unknown Id ends as
    // pCustom with the size unchanged.
    for (int i = 0; i < kPaperTypeCount; ++i) {
        if (kPaperTable[size_t(i)].Id == id) {
            SetPaperType(TPaperType(i));
            return;
        }
    }
    SetPaperType(pCustom);
}

void TPrintPreview::SetPageSize(int width, int height)
{
    width = std::clamp(width, 1, kMaxPageSide);
    height = std::clamp(height, 1, kMaxPageSide);
    if (QSize(width, height) == m_pageSize || m_state != TPreviewState::Ready) return;
    m_pageSize = QSize(width, height);
    QSize portrait = m_pageSize;
    if (m_orientation == poLandscape) portrait.transpose();
    m_paperType = pCustom;
    // Leaves out the last row, whose size is 0 x 0. The first match wins: 2100 x 2970 in
    // mmLoMetric fits the rows with Ids 9, 10 and 55 and takes 9.
    for (int i = 0; i < kPaperTypeCount - 1; ++i) {
        const TPaperSizeInfo &row = kPaperTable[size_t(i)];
        if (ConvertUnits(portrait.width(), m_units, row.Units) == row.Width &&
            ConvertUnits(portrait.height(), m_units, row.Units) == row.Height) {
            m_paperType = TPaperType(i);
            break;
        }
    }
    m_formName.clear();
    UpdatePixelSize();
    UpdateLayout();
}

void TPrintPreview::SetOrientation(TPrinterOrientation value)
{
    if (value == m_orientation || m_state != TPreviewState::Ready) return;
    m_orientation = value;
    // The form name is kept: forms are matched by the portrait size, which turning does not alter.
    m_pageSize.transpose();
    UpdatePixelSize();
    UpdateLayout();
}

void TPrintPreview::SetUnits(TUnits value)
{
    if (value == m_units) return;
    const TUnits old = m_units;
    // Only a custom size is converted; a known paper is read from the table again, so switching
    // units back and forth adds no rounding error.
    if (m_paperType == pCustom) {
        m_pageSize = QSize(ConvertUnits(m_pageSize.width(), old, value),
                           ConvertUnits(m_pageSize.height(), old, value));
        m_units = value;
    } else {
        m_units = value;
        TakeTableSize();
    }
    if (m_canvas) {
        QPen pen = m_canvas->pen();
        // An open canvas keeps drawing after the switch, so its pen and font are restated in the
        // new units and keep their size on paper.
        pen.setWidth(ConvertUnits(pen.width(), old, value));
        m_canvas->setPen(pen);
        PrepareFont(*m_canvas, value);
    }
}

// ---- Recording and direct printing ----------------------------------------------------------

void TPrintPreview::PrepareFont(QPainter &painter, TUnits units) const
{
    // A font size in page units keeps its points true whatever the device.
    QFont font = painter.font();
    // setPixelSize makes pointSizeF() return -1, so a font prepared before falls back to the
    // points of m_font.
    const double points = font.pointSizeF() > 0     ? font.pointSizeF()
                          : m_font.pointSizeF() > 0 ? m_font.pointSizeF()
                                                    : 8.0;
    // 10 points in mmLoMetric: 10 * 254 / 72 = 35.3, so 35. A result of 0 is lifted to 1, as QFont
    // refuses a zero pixel size.
    font.setPixelSize(
        std::max(1, int(std::lround(points * UnitsPerInch(units, ScreenPixelsPerInch()) / 72))));
    painter.setFont(font);
}

void TPrintPreview::OpenRecordingPage()
{
    auto picture = std::make_unique<QPicture>();
    auto canvas = std::make_unique<QPainter>();
    // Both objects stay local until painting has begun, so a throw leaves the members as they
    // were.
    if (!canvas->begin(picture.get()))
        throw EOutOfMemory(QStringLiteral("Not enough memory to create a new page"));
    canvas->setFont(m_font);
    PrepareFont(*canvas, m_units);
    m_picture = std::move(picture);
    m_canvas = std::move(canvas);
    ++m_canvasSerial;
}

void TPrintPreview::CloseRecordingPage()
{
    // No canvas means no page yet, which is the case at the document's first NewPage.
    if (!m_canvas) return;
    // The picture is complete only after end(), so this comes before Add. The picture then moves
    // to a local, which frees it even when a throw follows.
    const bool closed = m_canvas->end();
    m_canvas.reset();
    ++m_canvasSerial;
    std::unique_ptr<QPicture> picture = std::move(m_picture);
    if (!closed) throw EOutOfMemory(QStringLiteral("Not enough memory to create a new page"));
    m_pages.Add(*picture);
}

void TPrintPreview::OpenPrinterCanvas()
{
    QPrinter *printer = ProgramPrinter();
    auto canvas = std::make_unique<QPainter>();
    if (!canvas->begin(printer))
        throw EOutOfMemory(QStringLiteral("Not enough memory to create a new page"));
    // Page units over the paper: the paper's corner lies before the printable area.
    const QRect paper = printer->paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer->pageRect(QPrinter::DevicePixel).toRect();
    const QPoint offset = page.topLeft() - paper.topLeft();
    const int dpiX = printer->logicalDpiX();
    const int dpiY = printer->logicalDpiY();
    canvas->setWindow(PageBounds());
    // The painter's origin is the corner of the printable area, so the viewport starts before it:
    // with an offset of 100 pixels, the left side of PageBounds falls at -100, the paper's edge.
    // At 600 dpi a width of 2100 mmLoMetric spans 4961 pixels.
    canvas->setViewport(-offset.x(), -offset.y(),
                        ::ConvertUnits(PaperWidth(), m_units, mmPixel, dpiX),
                        ::ConvertUnits(PaperHeight(), m_units, mmPixel, dpiY));
    canvas->setFont(m_font);
    PrepareFont(*canvas, m_units);
    m_canvas = std::move(canvas);
    ++m_canvasSerial;
}

void TPrintPreview::BeginDoc()
{
    if (m_state != TPreviewState::Ready) return;
    if (m_directPrint && !PrinterInstalled()) {
        // Nothing to print on: said once, and the drawing that follows goes nowhere.
        GetPrompter()->Error({kMsgNoPrinter});
        return;
    }
    m_canvas.reset();
    m_aborted = false;
    if (m_directPrint) {
        m_printerActive = true;
        m_printedPages = 0;
        // Has to run while the state is still Ready, as the setters behind ReadPrinterSettings
        // ignore calls in any other state.
        if (m_usePrinterOptions)
            ReadPrinterSettings();
        else
            ApplyPageToPrinter();
        m_state = TPreviewState::Printing;
        ProgramPrinter()->setDocName(m_printJobTitle);
    } else {
        Clear();
        if (m_usePrinterOptions) ReadPrinterSettings();
        m_state = TPreviewState::Recording;
        m_printerActive = false;
        UpdatePixelSize();
    }
    if (OnBeginDoc) OnBeginDoc();
    // Zeroed between the two events, so positions set in OnBeginDoc are lost and those set in
    // OnNewPage hold.
    m_headerPos = 0;
    m_footerPos = 0;
    try {
        NewPage();
    } catch (...) {
        // A document whose first page cannot be made is no document.
        if (m_printerActive) {
            m_canvas.reset();
            ProgramPrinter()->abort();
            m_printerActive = false;
        }
        m_state = TPreviewState::Ready;
        throw;
    }
}

void TPrintPreview::NewPage()
{
    // State and printer flag have to agree. PrintPages sets the state to Printing but leaves the
    // flag off, so NewPage and EndDoc do nothing when called from its events.
    const bool recording = m_state == TPreviewState::Recording && !m_printerActive;
    const bool printing = m_state == TPreviewState::Printing && m_printerActive;
    if (!recording && !printing) return;
    if (m_canvas && OnEndPage) OnEndPage();
    if (printing) {
        if (m_canvas) {
            // Counts the page just finished; the open one is added by EndDoc, so three pages count
            // two here and one there.
            ++m_printedPages;
            if (!ProgramPrinter()->newPage())
                throw EOutOfMemory(QStringLiteral("Not enough memory to create a new page"));
            m_canvas->setFont(m_font);
            PrepareFont(*m_canvas, m_units);
        } else {
            OpenPrinterCanvas();
        }
    } else {
        CloseRecordingPage();
        OpenRecordingPage();
    }
    if (OnNewPage) OnNewPage();
}

void TPrintPreview::EndDoc()
{
    const bool recording = m_state == TPreviewState::Recording && !m_printerActive;
    const bool printing = m_state == TPreviewState::Printing && m_printerActive;
    if (!recording && !printing) return;
    // Fired while the canvas is still open, so a footer can be drawn on the last page.
    if (OnEndPage) OnEndPage();
    if (printing) {
        ++m_printedPages;
        if (m_canvas) m_canvas->end();
        m_canvas.reset();
        ++m_canvasSerial;
        m_printerActive = false;
    } else {
        CloseRecordingPage();
    }
    if (OnEndDoc) OnEndDoc();
    // Set after OnEndDoc, so a BeginDoc from that handler is ignored.
    m_state = TPreviewState::Ready;
}

int TPrintPreview::TotalPages() const
{
    return m_printerActive ? m_printedPages : m_pages.Count();
}

const QPicture *TPrintPreview::GetPage(int pageNo)
{
    if (pageNo < 1 || pageNo > m_pages.Count()) return nullptr;
    // Page numbers start at 1, the store's at 0. The result is the store's one cached picture, so
    // loading another page replaces it under the pointer.
    return &m_pages.GetMetafile(pageNo - 1);
}

void TPrintPreview::Clear()
{
    m_pages.Clear();
}

bool TPrintPreview::PrinterInstalled()
{
    return CurrentPrinterOverride() || !QPrinterInfo::availablePrinterNames().isEmpty();
}

// ---- Printing recorded pages ----------------------------------------------------------------

void TPrintPreview::DoProgress(int pageNo, int done, int total)
{
    bool abortIt = m_aborted;
    if (!m_aborted && OnProgress) OnProgress(pageNo, MulDiv(100, done, total), abortIt);
    // A handler stops the job through abortIt; going by way of Abort makes OnAbort fire once.
    if (abortIt && !m_aborted) Abort();
}

// Only marks the job and tells OnAbort, once; PrintPages checks the mark around each page and its
// finish step drops the job.
void TPrintPreview::Abort()
{
    if (m_aborted || m_state != TPreviewState::Printing) return;
    m_aborted = true;
    if (OnAbort) OnAbort();
}

void TPrintPreview::DrawPageOnPrinter(QPainter &painter, int index, const QRectF &target)
{
    const QPicture &page = m_pages.GetMetafile(index);
    // Fast print sends pages as they are; otherwise a page with images is first rendered at screen
    // resolution and stretched to the target.
    const bool raster = !m_fastPrint && m_pages.DrawsImages(index);
    if (raster) {
        // Pages with images go through a picture of their screen size.
        QImage image(std::max(1, PagePixelWidth()), std::max(1, PagePixelHeight()),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter onImage(&image);
        PlayPage(onImage, page, QRectF(image.rect()), PageBounds().size());
        onImage.end();
        painter.drawImage(target, image);
        return;
    }
    PlayPage(painter, page, target, PageBounds().size());
}

void TPrintPreview::PrintPages(int first, int last)
{
    if (m_state != TPreviewState::Ready || !PrinterInstalled() || m_pages.Count() == 0) return;
    // 0 to 99 of 5 pages becomes 1 to 5; a reversed range such as 4 to 2 prints nothing.
    first = std::clamp(first, 1, TotalPages());
    last = std::clamp(last, 1, TotalPages());
    if (last < first) return;
    m_aborted = false;
    m_state = TPreviewState::Printing;
    bool succeeded = false;
    QPrinter *printer = ProgramPrinter();
    QPainter painter;
    // Runs on every way out of the try block below. The order matters: abort comes while the job
    // is still active, and Ready comes last, so AfterPrint sees the outcome and cannot start
    // another job.
    auto finish = [&] {
        m_aborted = m_aborted || !succeeded;
        if (!succeeded && painter.isActive()) printer->abort();
        if (painter.isActive()) painter.end();
        printer->setDocName(QString());
        if (AfterPrint) AfterPrint();
        m_state = TPreviewState::Ready;
    };
    try {
        if (BeforePrint) BeforePrint();
        if (!m_usePrinterOptions) ApplyPageToPrinter();
        printer->setDocName(m_printJobTitle);
        if (!painter.begin(printer)) throw Exception(QStringLiteral("The printer refused the job"));
        const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
        const QRectF pageArea = printer->pageRect(QPrinter::DevicePixel);
        const QPointF offset = pageArea.topLeft() - paper.topLeft();
        QSizeF size = paper.size();
        // With the printer's own options the page is stretched over the paper the printer reports;
        // otherwise it keeps the preview's size at the printer's resolution.
        if (!m_usePrinterOptions)
            size = QSizeF(::ConvertUnits(PaperWidth(), m_units, mmPixel, printer->logicalDpiX()),
                          ::ConvertUnits(PaperHeight(), m_units, mmPixel, printer->logicalDpiY()));
        // Starts before the printable area so that page and paper corners meet.
        const QRectF target(-offset, size);
        for (int i = first; i <= last && !m_aborted; ++i) {
            // Reported before and after each page: printing 2 to 4, page 3 gives 33, then 67.
            DoProgress(i, i - first, last - first + 1);
            if (m_aborted) break;
            DrawPageOnPrinter(painter, i - 1, target);
            DoProgress(i, i - first + 1, last - first + 1);
            if (m_aborted) break;
            // A new sheet is asked for only between pages, so no blank one ends the job. Success
            // is noted after the last check, so an abort in the final report still drops the job.
            if (i < last) {
                if (!printer->newPage())
                    throw Exception(QStringLiteral("The printer refused a page"));
            } else {
                succeeded = true;
            }
        }
    } catch (const EAbort &) {
        // EAbort ends the job quietly; other exceptions go on to the caller after the same finish.
        finish();
        return;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// ---- Printer settings and forms -------------------------------------------------------------

void TPrintPreview::ApplyPageToPrinter()
{
    if (!PrinterInstalled()) return;
    QPrinter *printer = ProgramPrinter();
    // Can add a form to the process's list as a side effect, when no known one fits.
    const QString form = GetFormName();
    QSize portrait = m_pageSize;
    if (m_orientation == poLandscape) portrait.transpose();
    QPageSize pageSize;
    const QPageSize::PageSizeId id =
        m_paperType == pCustom ? QPageSize::Custom : QPageSize::id(PaperSizeInfo(m_paperType).Id);
    if (id != QPageSize::Custom) {
        pageSize = QPageSize(id);
    } else {
        // Tenths of a millimetre become millimetres: 2159 gives 215.9.
        const QSizeF mm(ConvertUnits(portrait.width(), m_units, mmLoMetric) / 10.0,
                        ConvertUnits(portrait.height(), m_units, mmLoMetric) / 10.0);
        pageSize = QPageSize(mm, QPageSize::Millimeter, form, QPageSize::ExactMatch);
    }
    printer->setPageSize(pageSize);
    printer->setPageOrientation(m_orientation == poLandscape ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
}

void TPrintPreview::ReadPrinterSettings()
{
    if (!PrinterInstalled()) return;
    const QPageLayout layout = ProgramPrinter()->pageLayout();
    // Orientation first: the size taken below is turned by it.
    SetOrientation(layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
    const int id = layout.pageSize().windowsId();
    if (id > 0 && layout.pageSize().id() != QPageSize::Custom)
        SetPaperTypeById(id);
    else
        SetPaperType(pCustom);
    if (m_paperType == pCustom) {
        const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
        QSize size(ConvertUnits(int(std::lround(mm.width() * 10)), mmLoMetric, m_units),
                   ConvertUnits(int(std::lround(mm.height() * 10)), mmLoMetric, m_units));
        if (m_orientation == poLandscape) size.transpose();
        // SetPageSize may find a table row of this size and take its type, so the custom type is
        // put back afterwards.
        const TPaperType keep = m_paperType;
        SetPageSize(size.width(), size.height());
        m_paperType = keep;
    }
    // Last, because the setters above clear the name.
    m_formName = layout.pageSize().name().left(32);
}

QStringList TPrintPreview::PrinterFormNames() const
{
    QStringList names;
    if (!PrinterInstalled()) return names;
    const QPrinter *printer = ProgramPrinter();
    if (printer->outputFormat() == QPrinter::NativeFormat) {
        for (const QPageSize &size : QPrinterInfo(*printer).supportedPageSizes())
            names << size.name();
    }
    for (const TCustomForm &form : CustomForms()) names << form.Name;
    return names;
}

QString TPrintPreview::GetFormName()
{
    // Looks once and keeps the name until it is cleared: first the printer's sizes, then the
    // process's forms, compared in portrait tenths of a millimetre.
    if (m_formName.isEmpty() && PrinterInstalled()) {
        QSize portrait = m_pageSize;
        if (m_orientation == poLandscape) portrait.transpose();
        const QSize wanted(ConvertUnits(portrait.width(), m_units, mmLoMetric),
                           ConvertUnits(portrait.height(), m_units, mmLoMetric));
        const QPrinter *printer = ProgramPrinter();
        if (printer->outputFormat() == QPrinter::NativeFormat) {
            for (const QPageSize &size : QPrinterInfo(*printer).supportedPageSizes()) {
                if (FormLoMetric(size.size(QPageSize::Millimeter)) == wanted) {
                    m_formName = size.name();
                    break;
                }
            }
        }
        if (m_formName.isEmpty()) {
            for (const TCustomForm &form : CustomForms()) {
                if (FormLoMetric(form.SizeMM) == wanted) {
                    m_formName = form.Name;
                    break;
                }
            }
        }
        CreateAutoForm();
    }
    return m_formName;
}

void TPrintPreview::CreateAutoForm()
{
    if (!m_autoFormName.isEmpty() && SameName(m_autoFormName, m_formName))
        DeletePrinterForm(m_autoFormName);
    if (!m_formName.isEmpty()) return;
    QSize portrait = m_pageSize;
    if (m_orientation == poLandscape) portrait.transpose();
    // Whole millimetres, cut: 2159 x 2794 is named 215mm x 279mm.
    const QString name = QStringLiteral("%1mm x %2mm")
                             .arg(ConvertUnits(portrait.width(), m_units, mmLoMetric) / 10)
                             .arg(ConvertUnits(portrait.height(), m_units, mmLoMetric) / 10);
    // Width and height go in page units. A name already taken adds nothing and fires no event.
    if (AddPrinterForm(name, portrait.width(), portrait.height())) {
        m_formName = name;
        m_autoFormName = name;
        if (OnAutoCustomForm) OnAutoCustomForm(name, TFormOperation::Insert);
    }
}

bool TPrintPreview::AddPrinterForm(const QString &name, int width, int height)
{
    if (!PrinterInstalled() || name.isEmpty() || width <= 0 || height <= 0) return false;
    // Thousandths of a millimetre, as printers measure forms.
    const QSizeF mm(ConvertUnits(width, m_units, mmHiMetric) * 10 / 1000.0,
                    ConvertUnits(height, m_units, mmHiMetric) * 10 / 1000.0);
    // Names stay unique without regard to case, so DeletePrinterForm has one form at most to
    // remove.
    for (TCustomForm &form : CustomForms()) {
        if (SameName(form.Name, name)) return false;
    }
    // Stored in millimetres: 8500 mmHiEnglish comes out as 21590 * 10 / 1000 = 215.9.
    CustomForms().push_back({name, mm});
    return true;
}

bool TPrintPreview::DeletePrinterForm(const QString &name)
{
    // The forms are this process's own: one made while a printer was set goes even after.
    auto &forms = CustomForms();
    auto found = std::find_if(forms.begin(), forms.end(),
                              [&](const TCustomForm &form) { return SameName(form.Name, name); });
    if (found == forms.end()) return false;
    forms.erase(found);
    if (SameName(m_formName, name)) m_formName.clear();
    if (!m_autoFormName.isEmpty() && SameName(m_autoFormName, name)) {
        if (!m_destroying && OnAutoCustomForm) OnAutoCustomForm(name, TFormOperation::Remove);
        // Cleared last: CreateAutoForm passes this very string as name, which is empty from here
        // on.
        m_autoFormName.clear();
    }
    return true;
}

// ---- Drawing --------------------------------------------------------------------------------

int TPrintPreview::MoveTo(int x, int y)
{
    m_penPos = QPoint(x, y);
    return y;
}

int TPrintPreview::LineTo(int x, int y)
{
    if (m_canvas) m_canvas->drawLine(m_penPos, QPoint(x, y));
    m_penPos = QPoint(x, y);
    return y;
}

int TPrintPreview::Line(int x1, int y1, int x2, int y2)
{
    MoveTo(x1, y1);
    return LineTo(x2, y2);
}

int TPrintPreview::Rectangle(int x1, int y1, int x2, int y2)
{
    // QRect takes an inclusive corner, so x from 10 to 30 needs 29 for a width of 20.
    if (m_canvas) m_canvas->drawRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
    return y2;
}

int TPrintPreview::WriteStrings(int x, int y, const QStringList &lines)
{
    if (!m_canvas) return y;
    const int lineHeight = m_canvas->fontMetrics().height();
    // The lowest y at which a line may start, leaving the footer and one spare line: a page ending
    // at 2970 with footer 100 and line height 40 gives 2790.
    const int bottom = PageBounds().bottom() + 1 - m_footerPos - 2 * lineHeight;
    // A start that is already below the reserve would break before every line: after a break
    // such a run goes on at the header position instead.
    const int restart = y > bottom ? m_headerPos : y;
    for (const QString &line : lines) {
        if (y > bottom) {
            NewPage();
            if (!m_canvas) return y;
            y = restart;
        }
        m_canvas->drawText(QPoint(x, y + m_canvas->fontMetrics().ascent()),
                           QString(line).replace(QLatin1Char('\t'), QString(8, u' ')));
        y += lineHeight;
    }
    return y;
}

int TPrintPreview::WriteText(int x, int y, const QString &text)
{
    QString flat = text;
    // Pairs go first, or each \r\n would count as two breaks.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), u'\n');
    QStringList lines = flat.split(QLatin1Char('\n'));
    // A closing newline ends the last line and adds no empty one: a\nb\n writes two lines.
    if (flat.endsWith(QLatin1Char('\n'))) lines.removeLast();
    return WriteStrings(x, y, lines);
}

// ---- The hidden instance --------------------------------------------------------------------

TPrintPreview *GetPrintPreview()
{
    if (!g_hiddenPreview) {
        g_hiddenPreview = new TPrintPreview(nullptr);
        g_hiddenPreview->setAttribute(Qt::WA_DontShowOnScreen);
        g_hiddenPreview->SetDirectPrint(true);
    }
    return g_hiddenPreview;
}

void FreePrintPreview()
{
    // The preview goes first, since its canvas may still be painting on the program printer.
    delete g_hiddenPreview.data();
    FreeProgramPrinter();
}

void PushDialogPreview(TPrintPreview *preview)
{
    // Takes an earlier entry out, so a preview stands once, at the newest end; null only clears
    // dead entries.
    RemoveDialogPreview(preview);
    if (preview) g_dialogPreviews.emplace_back(preview);
}

void RemoveDialogPreview(TPrintPreview *preview)
{
    std::erase_if(g_dialogPreviews, [preview](const QPointer<TPrintPreview> &entry) {
        return !entry || entry == preview;
    });
}

TPrintPreview *GetActivePrintPreview()
{
    // Newest first, past deleted ones; with no dialog preview left the hidden one serves, made if
    // needed.
    for (auto it = g_dialogPreviews.rbegin(); it != g_dialogPreviews.rend(); ++it)
        if (*it) return *it;
    return GetPrintPreview();
}
