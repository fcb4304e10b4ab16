/*
 * Builds a popup menu of the loaded keyboard layouts and switches to the one picked. PopupAt makes
 * the items anew on each showing, so they match the layouts loaded at that moment. With an active
 * bus there is one more command, which copies the settings of the bus and its selected node into a
 * TKBDAdapter, passes it to the function held in SettingsDialog, and writes the values back only
 * if that confirms.
 */
#include "lumivane/controls/kbd_menu.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/gui/guarded.h"

#include <QActionGroup>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>
#include <vector>

namespace {

constexpr int kPropertiesCaption = 45;

// Room for the whole glyph column and indicator left of the captions.
class TKBDMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // QMenu asks the style for its icon size; 20 + 24 = 44 pixels keeps the wide glyph from
        // being scaled down to an ordinary small icon.
        if (metric == PM_SmallIconSize) return TKBDMenu::kGlyphWidth + 24;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TKBDMenu::TKBDMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("KBDMenu"));
    auto *style = new TKBDMenuStyle;
    // setStyle does not take ownership, so the menu becomes the parent that frees the style.
    style->setParent(this);
    setStyle(style);
}

std::function<bool(TKBDAdapter &)> &TKBDMenu::SettingsDialog()
{
    // One function shared by all menus; while it is empty, EditProperties does nothing.
    static std::function<bool(TKBDAdapter &)> dialog;
    return dialog;
}

QPixmap TKBDMenu::ItemGlyph(const QString &abbreviation, bool checked) const
{
    const QFontMetrics metrics(font());
    const int indicator = metrics.horizontalAdvance(QStringLiteral("WW"));
    const int height = std::max(metrics.height() + 4, 16);
    QPixmap glyph(kGlyphWidth + indicator, height);
    glyph.fill(palette().color(QPalette::Button));
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 255, 0)); // lime
        painter.drawEllipse(QRect(kGlyphWidth / 2 - 3, height / 2 - 3, 7, 7));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    DrawIndicatorPanel(painter, QRect(kGlyphWidth, 2, indicator, height - 4), abbreviation);
    return glyph;
}

void TKBDMenu::Rebuild()
{
    clear();
    QStringList names;
    QList<quint32> ids;
    // Wider than an id, so -1 equals no quint32 and no item is checked if the call sets no current
    // layout.
    qint64 current = -1;
    ListKeyboardLayouts(names, ids, current);
    // Sorting indices instead of the names keeps names and ids paired: for "US", "German" the
    // order becomes 1, 0, and both lists are read at 1 first.
    std::vector<int> order(size_t(names.size()));
    for (int i = 0; i < names.size(); ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return names[a].compare(names[b], Qt::CaseInsensitive) < 0; });
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    for (int i : order) {
        const quint32 id = ids[i];
        const bool checked = qint64(id) == current;
        QAction *item = addAction(names[i]);
        item->setObjectName(QStringLiteral("Layout%1").arg(id, 8, 16, QLatin1Char('0')));
        item->setCheckable(true);
        item->setChecked(checked);
        item->setData(id);
        item->setIcon(QIcon(ItemGlyph(LayoutLangAbbr(id), checked)));
        item->setIconVisibleInMenu(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [id] {
            // Eight hex digits padded with zeros: id 0x409 gives "00000409".
            ActivateLayoutByName(QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')));
        });
    }
    if (m_bus && m_bus->IsActive()) {
        addSeparator();
        QAction *properties = addAction(LexiconText(kPropertiesCaption));
        properties->setObjectName(QStringLiteral("KBDProperties"));
        properties->setEnabled(IsPlainDataNode(m_bus->SelectedNode()));
        connect(properties, &QAction::triggered, this,
                [this] { RunGuarded([this] { EditProperties(); }); });
    }
}

bool TKBDMenu::PopupAt(const QPoint &globalPosition)
{
    if (!HasSeveralLayouts()) return false;
    Rebuild();
    popup(globalPosition);
    return true;
}

void TKBDMenu::EditProperties()
{
    if (!m_bus || !SettingsDialog()) return;
    TProtoNode *node = m_bus->SelectedNode();
    if (!IsPlainDataNode(node)) return;
    TKeyboardLayout *keyboard = m_bus->Style()->Keyboard();
    const QString current = CurrentLayoutName();
    TKBDAdapter settings;
    settings.InitKBDL = keyboard->Initialize();
    settings.AutoKBDL = keyboard->AutoChange();
    // Starts ticked only if the node's stored layout is the one in use now; confirming it unticked
    // stores an empty name.
    settings.UseTableKBDL =
        node->Style()->KeyboardLayout().compare(current, Qt::CaseInsensitive) == 0;
    settings.OfferFieldKBDL = m_offerField;
    if (!SettingsDialog()(settings)) return;
    node->Style()->SetKeyboardLayout(settings.UseTableKBDL ? current : QString());
    keyboard->SetAutoChange(settings.AutoKBDL);
    keyboard->SetInitialize(settings.InitKBDL);
}

void PopupKeyboardMenuAt(QWidget *form, const QPoint &position)
{
    auto *menu = new TKBDMenu(form);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so a shown menu frees itself on closing; one that was refused never
    // closes and must be deleted here.
    if (!menu->PopupAt(position)) delete menu;
}
