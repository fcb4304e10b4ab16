#pragma once
// Printing a list of text lines on a printer, fixed-pitch like: every tab becomes 8 blanks,
// each text line is one printed line of the height of "M", and a new page begins when the next
// line would start lower than two line heights above the page's bottom.

#include <QString>
#include <QStringList>

#include <vector>

class QFont;
class QPrinter;
class TStrings;

/// Where one text line goes: its page (from 0), its top in device pixels and its text with the
/// tabs expanded.
struct TPrintedLine {
    int Page = 0;
    int Y = 0;
    QString Text;
};

/// The placement of the lines on pages of that height, from top on each page.
std::vector<TPrintedLine> LayOutTextLines(const QStringList &lines, int top, int pageHeight,
                                          int lineHeight);

/// The printer that stands for the system's current printer while set (null: the system's
/// default printer again). Not owned.
void SetCurrentPrinterOverride(QPrinter *printer);
QPrinter *CurrentPrinterOverride();
/// The program's one printer: the override while one is set, else a printer on the system's
/// default printer, made on first use and kept until FreeProgramPrinter.
QPrinter *ProgramPrinter();
void FreeProgramPrinter();

/// Prints the lines on the named printer (empty, or a name the system does not know: the
/// current printer) in the font (null: the printer's own) from (left, top) in device pixels.
/// Without any printer message 50016 tells so and nothing is printed. An empty list gets the
/// one line "?" (the caller's list changes). The job is titled title + "_" + the program name,
/// or the application's name without a title. False when nothing was printed.
bool PrintTextLines(const QString &printerName, const QString &title, TStrings &lines,
                    const QFont *font, int left, int top);
/// PrintTextLines in a font of that name and size (each only when given: a name, a size
/// above 0), else in the printer's own font.
bool PrintTextLinesWithFont(const QString &printerName, const QString &title, TStrings &lines,
                            const QString &fontName, int fontSize, int left, int top);
