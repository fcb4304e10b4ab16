/*
 * Offers the data tree's earlier places as a submenu of the Data menu. Opening the Data menu sets
 * the submenu's visibility and enabled state; opening the submenu then rebuilds its items from the
 * tree's history, and a click hands the entry's index back to that history.
 */
#include "lumivane/mainwin/goto_menu.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/folder_list.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {

constexpr int kLexGoTo = 76;

} // namespace

void FillGoToMenu(TKestrom *window, QMenu *menu)
{
    menu->clear();
    // A disabled submenu stays empty, cleared of old items.
    if (!menu->menuAction()->isEnabled()) return;
    TFolderList &history = window->DataTree()->History;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // In pixels: a screen 1920 wide allows captions of 640; without a screen the limit is 300.
    const int limit = screen ? screen->availableGeometry().width() / 3 : 300;
    const QFontMetrics metrics(menu->font());
    QStringList captions;
    // Entries are walked from the end, where the newest one is. With 5 entries and the current one
    // at 4, the items are 3, 2, 1 and 0.
    for (int i = history.Count() - 1; i >= 0 && captions.size() < kGoToItemLimit; --i) {
        if (i == history.CurrentIndex()) continue;
        const QString &path = history.Entries().at(i);
        const QString caption = path == QLatin1String("-")
                                    ? QStringLiteral("_")
                                    : metrics.elidedText(window->DataTree()->ToDisplayPath(path),
                                                         Qt::ElideRight, limit);
        // Compared after the cut, so two long paths that look the same when shortened give one
        // item, the newer one. Skipped entries do not count towards the limit.
        if (captions.contains(caption)) continue;
        captions << caption;
        QAction *item = menu->addAction(caption);
        item->setData(i);
        // The index stays usable because the items are rebuilt from the history at each opening.
        QObject::connect(item, &QAction::triggered, menu, [window, i] {
            RunGuarded([&] { window->DataTree()->History.GoToIndex(i); });
        });
    }
}

void AddGoToMenu(TKestrom *window, QMenu *dataMenu)
{
    QMenu *goTo = dataMenu->addMenu(LexiconText(kLexGoTo));
    goTo->setObjectName(QStringLiteral("mi_GoTo"));
    QObject::connect(dataMenu, &QMenu::aboutToShow, goTo, [window, goTo] {
        RunGuarded([&] {
            QAction *history = window->BusActions()->Actions(baHistory)->Handle();
            goTo->menuAction()->setVisible(history->isVisible());
            goTo->menuAction()->setEnabled(window->MainDataBus()->IsActive());
        });
    });
    QObject::connect(goTo, &QMenu::aboutToShow, goTo,
                     [window, goTo] { RunGuarded([&] { FillGoToMenu(window, goTo); }); });
}
