/*
 * Fills the caption strip from a bus, a tracked node and the bus's head bar settings. Showing the
 * strip tracks the node GetHeadBarNode picks and applies the settings; hiding it lets the node go.
 * While a data node is tracked, THeadBarLink hears its data set and has the text written anew
 * through Refresh. Both bus and node are watched through free notifications, so the pointers are
 * cleared when either is destroyed. The menu leads to the settings dialog and the format editor,
 * and a left click on picture or text sends the data tree to the node.
 */
#include "lumivane/mainwin/head_bar.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/sub_app_hooks.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/model/data/data_sets.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/graphics/bitmaps.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>

// The link to the tracked data node's records: the bar renews its text when the data set opens,
// closes or moves to another record.
class THeadBarLink : public TDataLink {
public:
    explicit THeadBarLink(THeadBar *bar) : m_bar(bar) {}

protected:
    void ActiveChanged() override { Renew(); }
    void RecordChanged(TField *) override { Renew(); }
    void DataSetScrolled(int) override { Renew(); }

private:
    // A hidden bar skips the work; showEvent tracks the node and refreshes anyway, so nothing
    // missed in between stays on screen.
    void Renew()
    {
        if (m_bar->isVisible()) m_bar->Refresh();
    }
    THeadBar *m_bar;
};

namespace {

constexpr int kLargeGlyph = 32;

// Gives a null pixmap for a missing or empty bitmap, which callers test to fall back to another
// picture. Only pixels of exactly the mask colour become transparent; a near shade stays visible.
QPixmap PixmapOf(TBitmap *bitmap)
{
    if (!bitmap || bitmap->Empty()) return {};
    QPixmap pixmap = QPixmap::fromImage(bitmap->Image());
    // The pictures' mask colour is left out.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
    return pixmap;
}

// An id outside the five cases gives a null pixmap, which ApplySettings takes as no fixed picture.
QPixmap StandardIcon(TStdIconID id)
{
    QStyle::StandardPixmap which = QStyle::SP_DesktopIcon;
    switch (id) {
        case siiApplication:
            which = QStyle::SP_DesktopIcon;
            break;
        case siiQuestion:
            which = QStyle::SP_MessageBoxQuestion;
            break;
        case siiWarning:
            which = QStyle::SP_MessageBoxWarning;
            break;
        case siiError:
            which = QStyle::SP_MessageBoxCritical;
            break;
        case siiInformation:
            which = QStyle::SP_MessageBoxInformation;
            break;
        default:
            return {};
    }
    return QApplication::style()->standardIcon(which).pixmap(kLargeGlyph, kLargeGlyph);
}

} // namespace

TProtoNode *GetHeadBarNode(TDatabus *bus)
{
    TProtoNode *folder = bus ? bus->CurrentMaster() : nullptr;
    // A list of nodes stands for the node of its current row.
    if (auto *agile = dynamic_cast<TAgileNode *>(folder)) folder = agile->GetListedNode();
    // A top-level folder is returned even when its head bar is disabled; the walk below is for
    // deeper levels.
    if (!folder || folder->Level() == 1) return folder;
    // The starting folder alone decides whether invisible nodes count; the nodes met on the way up
    // are not asked.
    const bool hidden = folder->Style()->HeadBar()->HiddenNodes();
    // With folder C disabled, its master B enabled and A above B, the walk returns B and never
    // looks at A. The root folder ends the walk and is not itself a candidate.
    for (TProtoNode *node = folder; node && !node->IsRootFolder(); node = node->MasterNode()) {
        if (!hidden && !node->Visible()) continue;
        if (node->Style()->HeadBar()->Enabled()) return node;
    }
    return folder;
}

QString NodeHeadBarText(TProtoNode *node)
{
    if (!node) return {};
    // A data node's text comes wholly from GetHeadBarText; the task lookup below is reached by
    // folders only.
    if (TDataNode *data = node->AsDataNode()) return data->GetHeadBarText();
    // A folder's text is its label, unless its task answers another.
    const Variant label(node->DisplayLabel());
    TProTask *task = node->TaskEvent(nteOnHeadBarText);
    if (!task) return label.AsString();
    // The task receives the label as parameter 0, and the same label goes to TaskResultOr along
    // with the task.
    task->SetParamValue(0, label);
    return node->TaskResultOr(task, label).AsString();
}

LV_PUBLISHED(THeadBar, TComponent) {}

THeadBar::THeadBar(TComponent *owner, QWidget *parent)
    : QFrame(parent), TComponent(owner), m_link(std::make_unique<THeadBarLink>(this))
{
    setObjectName(QStringLiteral("HeadBar"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFixedHeight(42);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("HeadBarPicture"));
    m_picture->setFixedWidth(kLargeGlyph);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->hide();
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("HeadBarLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    // The ignored width keeps a long text from widening the window: the label takes the room left
    // over and wraps.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_picture);
    layout->addWidget(m_label, 1);
    // A click on the picture or the text goes to the node in the tree.
    m_picture->installEventFilter(this);
    m_label->installEventFilter(this);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("HeadBarMenu"));
    m_viewItem = m_menu->addAction(LexiconText(240));
    m_viewItem->setObjectName(QStringLiteral("mi_HeadBarView"));
    connect(m_viewItem, &QAction::triggered, this,
            [this] { RunGuarded([this] { EditSettings(); }); });
    m_formatItem = m_menu->addAction(LexiconText(241));
    m_formatItem->setObjectName(QStringLiteral("mi_HeadBarFormat"));
    connect(m_formatItem, &QAction::triggered, this,
            [this] { RunGuarded([this] { EditFormat(); }); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });
    // Starts explicitly hidden; ApplySettings shows the bar when the bus's settings say so.
    hide();
}

// The bus is let go last, because TrackNode refreshes the label and reads the settings through the
// bus.
THeadBar::~THeadBar()
{
    m_link->SetDataSource(nullptr);
    TrackNode(nullptr);
    SetDataBus(nullptr);
}

// Moves the free notification from the old bus to the new one. The tracked node is left alone
// here; TrackCurrentNode or the next show picks the node of the new bus.
void THeadBar::SetDataBus(TDatabus *bus)
{
    if (bus == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = bus;
    if (bus) bus->FreeNotification(this);
}

void THeadBar::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == m_dataBus) {
        m_dataBus = nullptr;
    }
    // A node being destroyed is dropped directly rather than through TrackNode, which would call
    // back into it to remove the notification. The picture and text are then renewed for no node.
    if (m_tracked && component == static_cast<TComponent *>(m_tracked)) {
        m_link->SetDataSource(nullptr);
        m_tracked = nullptr;
        UpdatePicture();
        Refresh();
    }
}

// Null without a bus, so callers test either the result or m_dataBus first.
THeadBarInfo *THeadBar::Settings() const
{
    return m_dataBus ? m_dataBus->Style()->HeadBar() : nullptr;
}

void THeadBar::TrackNode(TProtoNode *node)
{
    if (node == m_tracked) return;
    m_link->SetDataSource(nullptr);
    if (m_tracked) m_tracked->RemoveFreeNotification(this);
    m_tracked = node;
    if (node) {
        node->FreeNotification(this);
        // A folder leaves the link without a source, so its text changes only when Refresh is
        // called.
        if (TDataNode *data = node->AsDataNode()) m_link->SetDataSource(data->DataSource());
    }
    UpdatePicture();
    Refresh();
}

void THeadBar::TrackCurrentNode()
{
    if (m_dataBus) TrackNode(GetHeadBarNode(m_dataBus));
}

void THeadBar::SetBarVisible(bool visible)
{
    // isHidden tells whether the bar itself was hidden, whatever the state of its parent;
    // isVisible would also be false while the main window is not yet shown.
    if (!m_dataBus || visible == !isHidden()) return;
    setVisible(visible);
    Settings()->SetVisible(visible);
}

QString THeadBar::LabelText() const
{
    THeadBarInfo *settings = Settings();
    // A static text wins over the node's and shows even when no node is tracked.
    if (settings && !settings->StaticText().isEmpty()) return settings->StaticText();
    return NodeHeadBarText(m_tracked);
}

void THeadBar::Refresh()
{
    m_label->setText(LabelText());
}

bool THeadBar::FitHeight()
{
    THeadBarInfo *settings = Settings();
    const int rows = settings ? settings->RowCount() : 2;
    // The row height is held between 20 and 36 pixels, and 2 pixels of margin are added above and
    // below. A 13-pixel font counts as 20, so two rows give 2 * 20 + 4 = 44; five rows of 36 give
    // 184, cut to 150.
    const int letter = std::clamp(QFontMetrics(m_label->font()).height(), 20, 36);
    const int height = std::clamp(letter * rows + 2 * 2, 24, 150);
    if (height == this->height()) return false;
    // The picture's size depends on which side of 32 pixels the bar lies: going from 42 to 24
    // crosses the border, from 42 to 44 does not. The new height is set first because
    // UpdatePicture reads it.
    const bool crossed = (height < kLargeGlyph) != (this->height() < kLargeGlyph);
    setFixedHeight(height);
    if (crossed) UpdatePicture();
    return true;
}

void THeadBar::UpdatePicture()
{
    // A fixed picture from the settings stays whatever node is tracked; ApplySettings sets it and
    // this flag.
    if (m_fixedGlyph) return;
    if (!m_tracked) {
        m_picture->clear();
        return;
    }
    QPixmap pixmap;
    if (height() < kLargeGlyph) {
        pixmap = PixmapOf(m_tracked->Style()->GlyphOpen());
        if (pixmap.isNull()) pixmap = PixmapOf(OpenFolderBitmap);
    } else {
        pixmap = PixmapOf(m_tracked->Style()->Glyph32());
        if (pixmap.isNull() && ZQ) pixmap = PixmapOf(ZQ->LargeFolderBitmap());
    }
    m_picture->setPixmap(pixmap);
}

void THeadBar::ApplySettings(THeadBarInfo *settings)
{
    // SetBarVisible below can show the bar, whose showEvent calls ApplySettings again; the flag
    // makes that inner call return at once.
    if (m_applying || !m_dataBus) return;
    TRestore<bool> applying(m_applying, true);
    THeadBarInfo *own = Settings();
    if (!settings) settings = own;
    TFont font;
    settings->Font()->AssignToFont(&font);
    m_label->setFont(font.ToQFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorToQColor(settings->Color()));
    palette.setColor(QPalette::WindowText, ColorToQColor(font.Color()));
    setPalette(palette);
    m_label->setPalette(palette);
    Qt::Alignment horizontal = Qt::AlignHCenter;
    if (settings->Alignment() == taLeftJustify) horizontal = Qt::AlignLeft;
    if (settings->Alignment() == taRightJustify) horizontal = Qt::AlignRight;
    m_label->setAlignment(horizontal | Qt::AlignVCenter);
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    layout->removeWidget(m_picture);
    // With the picture taken out, the label is at index 0, so inserting at 0 puts the picture left
    // of it and at 1 right of it.
    layout->insertWidget(settings->GlyphPlace() == gpRight ? 1 : 0, m_picture);
    m_picture->setVisible(settings->GlyphPlace() != gpNone);
    // A picture of the settings stands for every node's.
    QPixmap fixed = PixmapOf(settings->Glyph32());
    if (fixed.isNull()) fixed = StandardIcon(settings->StdIconID());
    m_fixedGlyph = !fixed.isNull();
    if (m_fixedGlyph) m_picture->setPixmap(fixed);
    // Settings passed in from elsewhere change the look only; the bus's own also decide whether
    // the bar shows.
    if (settings == own) SetBarVisible(settings->Visible());
    if (!FitHeight()) UpdatePicture();
    Refresh();
}

void THeadBar::LocateNode()
{
    if (!m_dataBus || !m_tracked || !m_dataTree) return;
    // With the bus's master node selected the tree goes down to its current record.
    const bool withRecord =
        m_dataBus->SelectedNode() && m_dataBus->SelectedNode() == m_dataBus->CurrentMaster();
    m_dataTree->LocateNode(m_tracked, withRecord);
}

void THeadBar::EditSettings()
{
    THeadBarInfo *settings = Settings();
    if (!settings) return;
    bool toAll = false;
    const QString names =
        QStringLiteral("StaticText;Visible;RowCount;StdIconID;Alignment;GlyphPlace");
    // The dialog works on the bus's own settings object, so applying null afterwards takes up the
    // edited values without copying.
    if (EditViewSettings(LexiconText(240), names, settings, QString(), false, toAll))
        ApplySettings(nullptr);
}

// Keeps the items in step with the conditions EditSettings and EditFormat test for themselves.
void THeadBar::UpdateMenuItems()
{
    m_viewItem->setEnabled(m_dataBus);
    // The format is edited in the format editor window, which the main window's unit offers.
    m_formatItem->setEnabled(m_tracked && m_tracked->AsDataNode() && SubAppEditHook);
}

void THeadBar::EditFormat()
{
    TDataNode *node = m_tracked ? m_tracked->AsDataNode() : nullptr;
    if (!node || !SubAppEditHook) return;
    QStringList fields;
    if (TDataSet *ds = node->DataSet())
        for (TField *field : ds->Fields()) fields << field->FieldName();
    TNodeHeadBar *headBar = node->Style()->HeadBar();
    // The hook edits this local copy; the node's format is replaced only when the hook answers
    // true.
    QString format = headBar->DisplayFormat();
    const QString caption = LexiconText(241) + QStringLiteral(" - ") + node->DisplayLabel();
    if (!SubAppEditHook(node, GetFormatEditFile(), format, fields, caption)) return;
    headBar->SetDisplayFormat(format);
    Refresh();
}

void THeadBar::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The node is tracked before the settings are applied, since picture and text are drawn from
    // it.
    TrackCurrentNode();
    ApplySettings(nullptr);
}

void THeadBar::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // While hidden the bar holds no node and its link no data source, so record moves cost
    // nothing.
    TrackNode(nullptr);
}

void THeadBar::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->popup(event->globalPos());
    event->accept();
}

bool THeadBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left press is taken and consumed; other buttons go on to the base class.
    if ((watched == m_picture || watched == m_label) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        RunGuarded([this] { LocateNode(); });
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
