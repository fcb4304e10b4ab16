/*
 * Places text lines on pages by arithmetic alone, then draws them through one painter on a chosen
 * printer. PrintTextLinesWithFont builds an optional font and hands over to PrintTextLines, which
 * picks the printer, gets a page and a position for each line from LayOutTextLines and draws in
 * that order. The override and the program printer are kept file-wide: the first belongs to the
 * caller, the second is owned here.
 */
#include "lumivane/controls/text_printing.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

namespace {

constexpr int kMsgNoPrinter = 50016;

QPrinter *g_currentPrinter = nullptr;
std::unique_ptr<QPrinter> g_programPrinter;

} // namespace

std::vector<TPrintedLine> LayOutTextLines(const QStringList &lines, int top, int pageHeight,
                                          int lineHeight)
{
    std::vector<TPrintedLine> placed;
    placed.reserve(size_t(lines.size()));
    int page = 0;
    int y = top;
    for (const QString &line : lines) {
        // A line may start as low as two line heights above the bottom. With height 100, line
        // height 10 and top 0 the limit is 80, so a page takes nine lines, at 0 to 80, and the
        // tenth goes to the next page.
        if (y > pageHeight - 2 * lineHeight) {
            ++page;
            y = top;
        }
        placed.push_back({page, y, QString(line).replace(QLatin1Char('\t'), QString(8, u' '))});
        y += lineHeight;
    }
    return placed;
}

void SetCurrentPrinterOverride(QPrinter *printer)
{
    g_currentPrinter = printer;
}

QPrinter *CurrentPrinterOverride()
{
    return g_currentPrinter;
}

QPrinter *ProgramPrinter()
{
    if (g_currentPrinter) return g_currentPrinter;
    if (!g_programPrinter)
        g_programPrinter =
            std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    return g_programPrinter.get();
}

void FreeProgramPrinter()
{
    // Pointers that ProgramPrinter returned for this printer dangle afterwards; its next call
    // without an override makes a new one on the default printer of that moment.
    g_programPrinter.reset();
}

bool PrintTextLines(const QString &printerName, const QString &title, TStrings &lines,
                    const QFont *font, int left, int top)
{
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    if (!g_currentPrinter && installed.isEmpty()) {
        GetPrompter()->Error({kMsgNoPrinter});
        return false;
    }
    if (lines.Count() == 0) lines.Add(QStringLiteral("?"));

    // A known printer other than the current one takes the job; the current one stays as it is.
    std::unique_ptr<QPrinter> own;
    QPrinter *printer = g_currentPrinter;
    const QString current = printer ? printer->printerName() : QPrinterInfo::defaultPrinterName();
    if (!printerName.isEmpty() && installed.contains(printerName) && printerName != current) {
        own = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName));
        printer = own.get();
    } else if (!printer) {
        printer = ProgramPrinter();
    }
    printer->setDocName(title.isEmpty() ? QGuiApplication::applicationDisplayName()
                                        : title + QLatin1Char('_') + ProgramName());

    QPainter painter;
    if (!painter.begin(printer)) return false;
    try {
        // Binding the font to the printer resolves its point size at the printer's resolution, so
        // the metrics used for the layout fit the drawn text.
        if (font) painter.setFont(QFont(*font, printer));
        const QFontMetrics metrics = painter.fontMetrics();
        QStringList texts;
        for (int i = 0; i < lines.Count(); ++i) texts << lines[i];
        int page = 0;
        for (const TPrintedLine &line :
             LayOutTextLines(texts, top, painter.viewport().height(), metrics.height())) {
            if (line.Page != page) {
                if (!printer->newPage())
                    throw Exception(QStringLiteral("The printer refused a page"));
                page = line.Page;
            }
            // drawText takes the baseline, while Y is the top of the line, hence the ascent.
            painter.drawText(QPoint(left, line.Y + metrics.ascent()), line.Text);
        }
    } catch (...) {
        // The abort comes before end, because ending the painter first would finish the job with
        // the pages drawn so far.
        printer->abort();
        painter.end();
        throw;
    }
    return painter.end();
}

bool PrintTextLinesWithFont(const QString &printerName, const QString &title, TStrings &lines,
                            const QString &fontName, int fontSize, int left, int top)
{
    std::unique_ptr<QFont> font;
    if (!fontName.isEmpty() || fontSize > 0) {
        font = std::make_unique<QFont>();
        if (!fontName.isEmpty()) font->setFamily(fontName);
        if (fontSize > 0) font->setPointSize(fontSize);
    }
    return PrintTextLines(printerName, title, lines, font.get(), left, top);
}
