// The data tree prints the captions of the current row's part of the tree.

#include "lumivane/controls/text_printing.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/views/data_tree.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QCursor>
#include <QFont>

namespace {

// Prints the current row and all rows below it: ListRows gathers the visible ones depth first, and
// PrintList sends them out in the tree's font.
void ListRows(TPolylineNode *row, QStringList &lines)
{
    // The indent counts from the tree's root, not from the printed row: level 2 gives six spaces.
    // A row that is not visible adds no line, but its children are still tried.
    if (row->IsVisible()) lines << QString(3 * row->Level(), u' ') + row->Text();
    for (TPolylineNode *child : row->Children()) ListRows(child, lines);
}

} // namespace

QStringList TDataTree::PrintListLines()
{
    QStringList lines;
    if (IsEmpty()) return lines;
    TPolylineNode *current = GetCurrentItem();
    if (!current) return lines;
    lines << QString();
    ListRows(current, lines);
    return lines;
}

void TDataTree::PrintList()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Puts the cursor back on leaving, also when printing throws.
    struct TRestoreCursor {
        ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    TStringList lines;
    lines.AddStrings(PrintListLines());
    const QFont treeFont = font();
    PrintTextLines(QString(), DataBus() ? DataBus()->GetTitle() : QString(), lines, &treeFont, 0,
                   0);
}
