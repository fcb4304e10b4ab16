/*
 * Builds the right-click menu of an Insert or Edit button and runs its commands on the data node
 * selected at that moment. One class serves both buttons, with m_edit picking the tasks it asks
 * about and the form style kind. No node is kept between calls: aboutToShow asks m_node and
 * UpdateItems fits the items to the answer, then a click asks m_node again through Run.
 * AttachBusButMenu ties a menu to its button.
 */
#include "lumivane/mainwin/bus_but_menu.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_guides.h"
#include "lumivane/model/settings/settings.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QToolButton>

namespace {

constexpr int kLexAttachHandbook = 132;
constexpr int kLexAddHandbook = 133;
constexpr int kLexAttachEditGuide = 392;
constexpr int kLexCascade = 393;
constexpr int kLexDefaultWizard = 206;
// The form style kinds of an edit and of an insert.
constexpr int kKindEdit = 2;
constexpr int kKindInsert = 3;

QAction *NewItem(QMenu *menu, int caption, const char *name)
{
    QAction *item = menu->addAction(LexiconText(caption));
    item->setObjectName(QLatin1String(name));
    return item;
}

} // namespace

TBusButMenu::TBusButMenu(QWidget *parent, bool edit, std::function<TDataNode *()> node)
    : QMenu(parent), m_edit(edit), m_node(std::move(node))
{
    setObjectName(edit ? QStringLiteral("EditButtonMenu") : QStringLiteral("InsertButtonMenu"));
    // The node commands below take an insert flag, the opposite sense of m_edit, which the queries
    // in UpdateItems take.
    const bool insert = !edit;
    m_attachHandbook = NewItem(this, kLexAttachHandbook, "AttachHandbookItem");
    connect(m_attachHandbook, &QAction::triggered, this,
            [this, insert] { Run([insert](TDataNode *n) { n->ChooseActionTask(insert); }); });
    m_addHandbook = NewItem(this, kLexAddHandbook, "AddHandbookItem");
    connect(m_addHandbook, &QAction::triggered, this,
            [this, insert] { Run([insert](TDataNode *n) { AddActionTask(n, insert); }); });
    m_attachEditGuide = NewItem(this, kLexAttachEditGuide, "AttachEditGuideItem");
    connect(m_attachEditGuide, &QAction::triggered, this,
            [this, insert] { Run([insert](TDataNode *n) { n->ChooseCascadeTask(insert); }); });
    m_cascadeSeparator = addSeparator();
    m_cascade = NewItem(this, kLexCascade, "CascadeItem");
    m_cascade->setCheckable(true);
    connect(m_cascade, &QAction::triggered, this,
            [this, insert] { Run([insert](TDataNode *n) { ToggleCascading(n, insert); }); });
    m_wizard = NewItem(this, kLexDefaultWizard, "DefaultWizardItem");
    m_wizard->setCheckable(true);
    const int kind = edit ? kKindEdit : kKindInsert;
    connect(m_wizard, &QAction::triggered, this, [this, kind] {
        Run([kind](TDataNode *n) {
            TFormStyle *style = GetKindFormStyle(n, kind);
            style->SetAutoWizard(!style->AutoWizard());
        });
    });
    connect(this, &QMenu::aboutToShow, this,
            [this] { RunGuarded([this] { UpdateItems(m_node ? m_node() : nullptr); }); });
}

void TBusButMenu::UpdateItems(TDataNode *node)
{
    // Makes every item visible again first, because an earlier node may have hidden some; the
    // lines below then hide what this node does not offer.
    for (QAction *item : actions()) item->setVisible(node != nullptr);
    if (!node) return;
    const bool books = node->CanChangeBooks();
    m_attachHandbook->setEnabled(books);
    m_addHandbook->setEnabled(books && HasEditTask(node, m_edit));
    m_attachEditGuide->setVisible(node->CanChooseCascadeTask());
    const bool cascade = node->CanChangeGuide();
    m_cascadeSeparator->setVisible(cascade);
    m_cascade->setVisible(cascade);
    // With a cascade task present the item is greyed, but its check mark still tells whether the
    // node cascades.
    m_cascade->setEnabled(cascade && !HasCascadeTask(node, m_edit));
    m_cascade->setChecked(cascade && IsCascading(node, m_edit));
    const bool pages = HasWorkBookPages(node);
    m_wizard->setVisible(pages);
    m_wizard->setChecked(pages &&
                         GetKindFormStyle(node, m_edit ? kKindEdit : kKindInsert)->AutoWizard());
}

bool TBusButMenu::PopupFor(QToolButton *button, const QPoint &at)
{
    // Asks for the node before opening, since UpdateItems would hide every item without one and
    // leave an empty menu.
    if (!button->isEnabled() || !m_node || !m_node()) return false;
    popup(button->mapToGlobal(at));
    return true;
}

// Fetches the node at the click instead of reusing the one the menu was opened for, so a selection
// that has gone by then makes the command do nothing.
void TBusButMenu::Run(const std::function<void(TDataNode *node)> &command)
{
    RunGuarded([&] {
        if (TDataNode *node = m_node ? m_node() : nullptr) command(node);
    });
}

// The menu is a child of the button and is deleted with it, so the caller must not delete the
// returned pointer.
TBusButMenu *AttachBusButMenu(QToolButton *button, bool edit, std::function<TDataNode *()> node)
{
    auto *menu = new TBusButMenu(button, edit, std::move(node));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, menu,
                     [menu, button](const QPoint &at) { menu->PopupFor(button, at); });
    return menu;
}
