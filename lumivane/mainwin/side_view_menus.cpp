/*
 * Builds the context menus of the briefcase and the mark list and keeps their items in step with
 * the view's state. Items are created once under fixed object names, and a right click runs the
 * update function, which finds them by those names, before the menu pops up. A name must therefore
 * be spelled alike where an item is added and where it is enabled. The click handlers hold raw
 * pointers to the view, so the view must stay alive as long as its menu can be used.
 */
#include "lumivane/mainwin/side_view_menus.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/views/view_settings.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidgetItemIterator>

namespace {

// The menu owns the action and is also the connection's context, so the handler goes away with the
// menu. The caption is a lexicon number, not a text.
QAction *AddItem(QMenu *menu, const char *name, int caption, const std::function<void()> &click)
{
    QAction *item = menu->addAction(LexiconText(caption));
    item->setObjectName(QString::fromLatin1(name));
    QObject::connect(item, &QAction::triggered, menu, [click] { RunGuarded(click); });
    return item;
}

void Enable(QMenu *menu, const char *name, bool enabled)
{
    // A name that matches no item is passed over silently, so a misspelt one shows up merely as an
    // item whose state does not change.
    if (QAction *item = menu->findChild<QAction *>(QString::fromLatin1(name)))
        item->setEnabled(enabled);
}

int ItemCount(TBriefcase *tree)
{
    int count = 0;
    // The iterator walks nested items too: one folder holding one bookmark counts as 2.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++count;
    return count;
}

// The menu shows at a right click on the view, its states set first.
template <typename View, typename Update>
void PopUpOver(View *view, QMenu *menu, Update update)
{
    // Qt emits customContextMenuRequested under this policy alone; with the default one the signal
    // connected below would not come.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu, update](const QPoint &at) {
                         RunGuarded([&] { update(menu, view); });
                         // For a scrolling view Qt gives the position in viewport coordinates, so
                         // the viewport has to do the mapping; the view itself would be off by its
                         // frame and header.
                         menu->popup(view->viewport()->mapToGlobal(at));
                     });
}

} // namespace

void ApplyControlLook(QWidget *view, const TControlInfo *look)
{
    if (!view || !look) return;
    TFont font;
    look->Font()->AssignToFont(&font);
    view->setFont(font.ToQFont());
    // Working on a copy of the view's palette keeps its other colours; Base is the background that
    // item views paint.
    QPalette colors = view->palette();
    colors.setColor(QPalette::Base, ColorToQColor(look->Color()));
    view->setPalette(colors);
}

void UpdateFavoritesMenu(QMenu *menu, TBriefcase *briefcase)
{
    QTreeWidgetItem *selected = briefcase->Selected();
    // Expanding and collapsing are offered from two items up; a lone folder or bookmark leaves
    // both disabled.
    const bool several = ItemCount(briefcase) > 1;
    Enable(menu, "mi_FvrtGo", briefcase->IsBookmarkSelected());
    Enable(menu, "mi_FvrtExpand", several);
    Enable(menu, "mi_FvrtCollapse", several);
    Enable(menu, "mi_NewSubFolder", briefcase->GetTargetFolder() != nullptr);
    Enable(menu, "mi_FvrtEdit", selected != nullptr);
    Enable(menu, "mi_FvrtRemove", briefcase->CanDelete());
    // A top-level item has no parent and so cannot move up; with nothing selected the item is
    // disabled as well.
    Enable(menu, "mi_FvrtToTop", selected && selected->parent());
}

QMenu *InstallFavoritesMenu(QWidget *window, TBriefcase *briefcase)
{
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("FvrtMenu"));
    AddItem(menu, "mi_FvrtView", 240, [briefcase] {
        // The bus is fetched at click time, as the briefcase may have none; the item then does
        // nothing. The setup belongs to the bus's style, and the look is applied to the view when
        // the settings dialog returns true.
        TDatabus *bus = briefcase->DataBus();
        if (!bus) return;
        bool toAll = false;
        TBriefcaseSetup *setup = bus->Style()->Briefcase();
        if (EditViewSettings(QString(), QString(), setup, QString(), false, toAll))
            ApplyControlLook(briefcase, setup);
    });
    AddItem(menu, "mi_FvrtGo", 76, [briefcase] { briefcase->OpenSelected(); });
    AddItem(menu, "mi_FvrtExpand", 123, [briefcase] { briefcase->ExpandAll(); });
    AddItem(menu, "mi_FvrtCollapse", 73, [briefcase] { briefcase->CollapseAll(); });
    menu->addSeparator();
    AddItem(menu, "mi_NewFolder", 163, [briefcase] { briefcase->AddFolder(); });
    AddItem(menu, "mi_NewSubFolder", 164, [briefcase] { briefcase->AddSubFolder(); });
    AddItem(menu, "mi_FvrtEdit", 384, [briefcase] {
        // Asked again at the click because the menu enables this item for any selection, while
        // CanEditSelected may still refuse it.
        if (briefcase->CanEditSelected()) briefcase->EditSelected();
    });
    AddItem(menu, "mi_FvrtRemove", 157, [briefcase] {
        if (briefcase->CanDelete()) briefcase->DeleteSelected();
    });
    AddItem(menu, "mi_FvrtToTop", 165, [briefcase] { briefcase->MoveToRoot(); });
    PopUpOver(briefcase, menu, UpdateFavoritesMenu);
    return menu;
}

void UpdateMarkListMenu(QMenu *menu, TMarkList *markList)
{
    Enable(menu, "mi_MLGo", markList->HasCurrentMark());
    Enable(menu, "mi_MLEdit", markList->CanEditCaption());
    Enable(menu, "mi_MLRemove", markList->CanDelete());
}

QMenu *InstallMarkListMenu(QWidget *window, TMarkList *markList)
{
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("MarkListMenu"));
    QAction *go = AddItem(menu, "mi_MLGo", 76, [markList] {
        if (markList->HasCurrentMark()) markList->GoToMark();
    });
    // Enter is the list's own key for it; the menu only shows it.
    go->setShortcut(QKeySequence(Qt::Key_Return));
    // Limits the shortcut to the menu itself, so the action does not compete with the list for the
    // Enter key.
    go->setShortcutContext(Qt::WidgetShortcut);
    AddItem(menu, "mi_MLEdit", 384, [markList] {
        if (markList->CanEditCaption()) markList->EditSelectedCaption();
    });
    AddItem(menu, "mi_MLRemove", 157, [markList] {
        if (markList->CanDelete()) markList->DeleteSelected();
    });
    menu->addSeparator();
    AddItem(menu, "mi_MLView", 240, [markList] {
        TDatabus *bus = markList->DataBus();
        if (!bus) return;
        bool toAll = false;
        TControlInfo *setup = bus->Style()->MarkList();
        if (EditViewSettings(QString(), QString(), setup, QString(), false, toAll))
            ApplyControlLook(markList, setup);
    });
    // Hooked up last, when the items that UpdateMarkListMenu looks up exist.
    PopUpOver(markList, menu, UpdateMarkListMenu);
    return menu;
}
