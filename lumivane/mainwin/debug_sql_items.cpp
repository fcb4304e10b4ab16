/*
 * Adds three SQL monitor items to a debug menu and ties them to the tracer held among the bus's
 * components. Each click and each opening of the menu looks the tracer up afresh, so no tracer
 * pointer is kept between calls. The bus pointer is fetched once, when the items are added, and
 * has to stay valid as long as the menu.
 */
#include "lumivane/mainwin/debug_sql_items.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_tracer.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>

#include <functional>

namespace {

QAction *AddItem(QMenu *menu, const char *name, const char *caption, std::function<void()> click)
{
    QAction *item = menu->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    QObject::connect(item, &QAction::triggered, menu,
                     [click = std::move(click)] { RunGuarded([&] { click(); }); });
    return item;
}

} // namespace

TSQLTracer *BusSQLTracer(TDatabus *bus)
{
    // The null test sits in the loop condition, so a null bus falls through to the null result.
    // With several tracers the one with the lowest index wins.
    for (int i = 0; bus && i < bus->ComponentCount(); ++i)
        if (auto *tracer = dynamic_cast<TSQLTracer *>(bus->Components(i))) return tracer;
    return nullptr;
}

void AddSQLMonitorItems(TKestrom *window, QMenu *debugMenu)
{
    TDatabus *bus = window->MainDataBus();
    QAction *mark = AddItem(debugMenu, "mi_SQLMonitorMark", "SQL Insert Mark", [bus] {
        if (TSQLTracer *tracer = BusSQLTracer(bus)) tracer->Mark();
    });
    QAction *reset = AddItem(debugMenu, "mi_SQLMonitorReset", "SQL Monitor Reset", [bus] {
        if (TSQLTracer *tracer = BusSQLTracer(bus)) tracer->Clear();
    });
    QAction *options = AddItem(debugMenu, "mi_SQLMonitorOpt", "SQL Monitor Options", [window, bus] {
        if (TSQLTracer *tracer = BusSQLTracer(bus))
            ShowPropertyDialog(QStringLiteral("SQL Monitor"), tracer, false, false, nullptr, false,
                               nullptr);
    });
    QObject::connect(debugMenu, &QMenu::aboutToShow, debugMenu, [bus, mark, reset, options] {
        const bool traced = BusSQLTracer(bus);
        for (QAction *item : {mark, reset, options}) item->setVisible(traced);
    });
}
