/*
 * Builds the Clipboard submenu and runs its two working commands, which open the clipboard's text
 * as a table and erase the clipboard. One shared lambda computes the enabled state of both items
 * each time the Data menu or the submenu is about to show. That state and the erasing go through
 * the window's clip manager when there is one, and through Qt's clipboard otherwise.
 */
#include "lumivane/mainwin/clipboard_menu.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/file_commands.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/views/clip_man.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

namespace {

constexpr int kLexClipboard = 191;
constexpr int kLexOpen = 122;
constexpr int kLexOpenAsTable = 224;
constexpr int kLexErase = 159;
constexpr int kMsgNoClipboardTable = 50072;
constexpr int kMsgEraseClipboard = 50069;

QAction *AddItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

} // namespace

void OpenClipboardAsTable(TKestrom *window)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Without a clip manager the item is enabled for any format, a picture alone included, so the
    // command can be reached with no text to show. Qt may also return no data at all, hence the
    // null test first.
    if (!data || !data->hasText() || data->text().isEmpty()) {
        GetPrompter()->Inform({kMsgNoClipboardTable});
        return;
    }
    OpenFile(window, QStringLiteral("-clipboard"), QDir::currentPath());
}

void EraseClipboard(TKestrom *window)
{
    if (!GetPrompter()->Confirm({kMsgEraseClipboard})) return;
    if (TZqClipMan *clip = window->ClipMan())
        clip->ClearClipboard();
    else
        QGuiApplication::clipboard()->clear();
}

void AddClipboardMenu(TKestrom *window, QMenu *dataMenu)
{
    QMenu *menu = dataMenu->addMenu(LexiconText(kLexClipboard));
    menu->setObjectName(QStringLiteral("mi_ClipBrd"));
    // The system's clipboard viewer is no item on this system.
    QAction *show = AddItem(menu, "mi_CbrdShow", LexiconText(kLexOpen));
    show->setVisible(false);
    QAction *open = AddItem(menu, "mi_CbrdOpen", LexiconText(kLexOpenAsTable));
    QAction *erase = AddItem(menu, "mi_CbrdClear", LexiconText(kLexErase));
    QObject::connect(open, &QAction::triggered, window,
                     [window] { RunGuarded([window] { OpenClipboardAsTable(window); }); });
    QObject::connect(erase, &QAction::triggered, window,
                     [window] { RunGuarded([window] { EraseClipboard(window); }); });
    // Captured by value, because the two connections below keep copies that outlive this call.
    const auto update = [window, show, open, erase] {
        show->setVisible(false);
        TZqClipMan *clip = window->ClipMan();
        const bool filled =
            clip ? !clip->IsClipboardEmpty()
                 : QGuiApplication::clipboard()->mimeData() &&
                       !QGuiApplication::clipboard()->mimeData()->formats().isEmpty();
        open->setEnabled(filled);
        erase->setEnabled(filled);
    };
    // The submenu is the context object: the connection ends with it, so the lambda can't reach
    // its deleted items.
    QObject::connect(dataMenu, &QMenu::aboutToShow, menu, [update] { RunGuarded(update); });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [update] { RunGuarded(update); });
}
