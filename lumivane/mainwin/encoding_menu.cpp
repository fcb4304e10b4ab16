/*
 * Adds two view menu items, one for the language driver of a table file and one for the colour
 * scheme of a node. Each opening of the menu decides which of them can be used, and a click looks
 * the selected node up again. A driver change runs from a choice list through a confirmation to a
 * reopening of the node, after which the driver is read back to see whether it took hold.
 */
#include "lumivane/mainwin/encoding_menu.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/flat_menu.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/mono_grid.h"
#include "platform/rtl/strings.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

namespace {

constexpr int kLexLangDriver = 305;
constexpr int kLexColorScheme = 306;
constexpr int kMsgAskDriver = 50116;
constexpr int kMsgDriverKept = 50060;

TDataNode *SelectedData(const TKestrom *window)
{
    TProtoNode *node = window->MainDataBus()->SelectedNode();
    return node ? node->AsDataNode() : nullptr;
}

TDataNode *PlainNode(const TKestrom *window)
{
    TDataNode *node = SelectedData(window);
    // Agile nodes count as no node here, so the colour scheme item stays off for them.
    return node && !dynamic_cast<TAgileNode *>(node) ? node : nullptr;
}

// A table file of the database engine: the only data sets with a language driver.
bool IsEngineTable(const TDataNode *node)
{
    // An empty driver name also rules a table out, so a node that passes has a current driver to
    // show and compare.
    return node && dynamic_cast<TMyTable *>(node->DataSet()) &&
           !GetTableLanguageDriver(node->DataSet()).isEmpty();
}

QString DriverName(const QString &line)
{
    // Takes the name between the last " <" and the closing ">". In "Text <ABC>" the size is 10 and
    // the bracket pair starts at 4, so 3 characters from position 6 give "ABC". A line of another
    // form gives an empty string, which the caller treats as no choice.
    const qsizetype open = line.lastIndexOf(QLatin1String(" <"));
    if (open < 0 || !line.endsWith(QLatin1Char('>'))) return QString();
    return line.mid(open + 2, line.size() - open - 3);
}

QAction *AddItem(QMenu *menu, const char *name, const QString &caption,
                 const std::function<void()> &click)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    // An empty function leaves the item unconnected, for callers whose handler needs the finished
    // action.
    if (click) QObject::connect(item, &QAction::triggered, menu, [click] { RunGuarded(click); });
    return item;
}

} // namespace

QString NodeLanguageDriver(TDataNode *node)
{
    return node && dynamic_cast<TMyTable *>(node->DataSet())
               ? GetTableLanguageDriver(node->DataSet())
               : QString();
}

bool SetNodeLanguageDriver(TDataNode *node, const QString &driver)
{
    auto *table = node ? dynamic_cast<TMyTable *>(node->DataSet()) : nullptr;
    if (!table || driver.isEmpty()) return false;
    node->BeginReopen();
    {
        // The guards run in reverse order when the block ends, also on an exception: controls are
        // enabled first, then the node's reopening is ended.
        const auto reopen = qScopeGuard([node] { node->EndReopen(); });
        table->DisableControls();
        const auto controls = qScopeGuard([table] { table->EnableControls(); });
        SetTableLanguageDriver(table, driver);
    }
    // Read after the inner block, when the reopening has ended, so the result reflects the driver
    // the table reports and not merely the one requested.
    return NodeLanguageDriver(node).compare(driver, Qt::CaseInsensitive) == 0;
}

void ChangeTableLanguageDriver(TDataNode *node, const QString &caption)
{
    if (!IsEngineTable(node)) return;
    const QString current = NodeLanguageDriver(node);
    TStringList list;
    // The position returned for the current driver goes to the menu as its starting index. The
    // same variable is checked against the list afterwards, as it serves as the choice.
    int index = ListLanguageDrivers(&list, current);
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i) lines << list.Strings(i);
    if (!ExecuteFlatMenu(caption, lines, index) || index < 0 || index >= lines.size()) return;
    const QString chosen = DriverName(lines[index]);
    // Picking the current driver again, in whatever letter case, ends here without a question or a
    // reopening.
    if (chosen.isEmpty() || chosen.compare(current, Qt::CaseInsensitive) == 0) return;
    TPrompter *prompter = GetPrompter();
    if (!prompter->Confirm({kMsgAskDriver, node->DisplayLabel(), current, chosen})) return;
    if (!SetNodeLanguageDriver(node, chosen))
        prompter->Inform({kMsgDriverKept, node->DisplayLabel(), current, chosen});
}

void AddEncodingMenu(TKestrom *window, QMenu *viewMenu)
{
    viewMenu->addSeparator();
    // Created without a handler because the handler captures the action itself: its caption
    // becomes the title of the choice list.
    QAction *driver = AddItem(viewMenu, "mi_TableLD", LexiconText(kLexLangDriver), {});
    QObject::connect(driver, &QAction::triggered, viewMenu, [window, driver] {
        RunGuarded([&] { ChangeTableLanguageDriver(SelectedData(window), driver->text()); });
    });
    QAction *scheme = AddItem(viewMenu, "mi_ColorScheme", LexiconText(kLexColorScheme), {});
    QObject::connect(scheme, &QAction::triggered, viewMenu, [window, scheme] {
        RunGuarded([&] {
            TDataNode *node = PlainNode(window);
            if (!node) return;
            ExecuteCollector(window->MainDataBus(), node->Style()->ColorScheme(),
                             PlainCaption(scheme->text()), false);
            // Repaints the active view once the collector has returned, so that changed colours
            // show.
            if (QWidget *view = window->ActiveView()) view->update();
        });
    });
    QObject::connect(viewMenu, &QMenu::aboutToShow, driver, [window, driver, scheme] {
        TDatabus *bus = window->MainDataBus();
        // Both items need an active bus without pending edits; the driver item further needs an
        // active data view, since its change reopens the table.
        const bool quiet = bus->IsActive() && !bus->HasPendingEdits();
        const bool dataView = quiet && window->IsDataViewActive();
        driver->setEnabled(dataView && IsEngineTable(SelectedData(window)));
        QWidget *view = window->ActiveView();
        // The scheme item is limited to the two view classes tested here; a null view fails both
        // casts and turns it off.
        const bool rows = dynamic_cast<TMonoGrid *>(view) || dynamic_cast<TDBRoster *>(view);
        scheme->setEnabled(quiet && rows && PlainNode(window));
    });
}
