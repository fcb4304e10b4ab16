/*
 * Shows the records of one data node as a grid and turns keys, mouse, drops and clipboard commands
 * into calls on that node, its view state and the data set. SyncNode picks the node when the data
 * link changes and loads its grid setup; painting, properties and editing then work from that
 * shared pair, and fall back to defaults while there is none. Marked rows live in the node's view
 * state, not in the grid, so painting asks it about the record being drawn. A mouse press arms a
 * title click, a mark, a cell click or a drag, which later moves and the release carry out or
 * cancel. Editing passes through GridCanEditCell before a cell changes, and pending edits are
 * posted when the user steps on or leaves the grid.
 */
#include "lumivane/views/mono_grid.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/clipboard_files.h"
#include "lumivane/views/grid_drag.h"
#include "lumivane/views/grid_title_menu.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QUrl>

namespace {

// The default picture of a record without a glyph of its node: a small sheet with lines.
QPixmap LeafPicture()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 11, 13);
    p.setPen(QColor(0x30, 0x60, 0xB0));
    // The loop draws at y = 4, 7 and 10, which keeps the three lines inside the sheet's frame.
    for (int y = 4; y <= 11; y += 3) p.drawLine(4, y, 11, y);
    return pm;
}

QPixmap FolderPicture()
{
    if (FolderBitmap && !FolderBitmap->Empty()) {
        // The shared art keeps its transparent parts in the mask colour, as the node glyphs do.
        static qint64 cachedKey = 0;
        static QPixmap cached;
        const qint64 key = FolderBitmap->Image().cacheKey();
        // Masking costs a pass over the pixels, so it is repeated just when the shared image has
        // another cache key, that is, when the art was replaced or altered.
        if (key != cachedKey || cached.isNull()) {
            cached = QPixmap::fromImage(FolderBitmap->Image());
            cached.setMask(cached.createMaskFromColor(ArtMaskColor));
            cachedKey = key;
        }
        return cached;
    }
    // Without shared art a folder is painted by hand: a body with a small tab on its upper left
    // edge.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    p.drawRect(1, 4, 14, 10);
    p.drawRect(1, 2, 6, 2);
    return pm;
}

// The colours a highlighted cell takes: the system's selection colours when the grid has the
// focus (or always shows its selection), else a pair that stands out from the background.
void HighlightColors(const QWidget *grid, bool active, QColor &background, QColor &text)
{
    if (active) {
        background = grid->palette().color(QPalette::Highlight);
        text = grid->palette().color(QPalette::HighlightedText);
        return;
    }
    // The pair is derived from the cell's own colour, so striped or scheme-coloured rows stay
    // distinct when highlighted. White, for example, is darkened from 255 to 204.
    background = background.lightness() > 128 ? background.darker(125) : background.lighter(160);
    // The text is chosen after the background has changed. A grey of lightness 140 is darkened to
    // 112 and so gets white text; testing the old value would have given black.
    text = background.lightness() > 128 ? Qt::black : Qt::white;
}

// The frame colour of a cell: the colour itself for the focused cell, a dimmed one otherwise.
QColor FrameColorFor(TColor color, bool focused)
{
    QColor c = ColorToQColor(color);
    // One third of the colour is mixed with two thirds of grey 192: pure red (255, 0, 0) becomes
    // (213, 128, 128).
    if (!focused)
        c = QColor((c.red() + 2 * 192) / 3, (c.green() + 2 * 192) / 3, (c.blue() + 2 * 192) / 3);
    return c;
}

TFontStyles FontStylesOf(const QFont &font)
{
    TFontStyles styles;
    if (font.bold()) styles.Include(fsBold);
    if (font.italic()) styles.Include(fsItalic);
    if (font.underline()) styles.Include(fsUnderline);
    if (font.strikeOut()) styles.Include(fsStrikeOut);
    return styles;
}

// The colour schemes of the node (for the row) and of the field's extension (for the cell):
// the first rule that holds for the record gives its colours. A rule whose test fails is off
// from then on; its error is reported once the painting is over.
void ApplySchemes(QWidget *grid, TDataNode *node, TFieldExt *ext, QColor &background, QColor &text,
                  QFont &font)
{
    if (!node || !node->IsReady()) return;
    TSchemeColors colors;
    // The rules start from the cell's present look, so whatever a matching rule leaves untouched
    // comes back as it was.
    colors.Color = QColorToColor(background);
    colors.FontColor = QColorToColor(text);
    colors.FontStyle = FontStylesOf(font);
    bool matched = false;
    try {
        matched = node->GetSchemeColors(colors);
        // The field is asked second and on the same colours, so what its rule writes for the cell
        // overrides what the node's rule wrote for the row.
        if (ext && ext->GetColors(colors)) matched = true;
    } catch (const EAbort &) {
        // A silent abort shows no message. On this path and the next the caller's colours stay as
        // they were, even if the node's rule had already matched, because the results are copied
        // out at the very end.
        return;
    } catch (const std::exception &) {
        // The exception is kept alive by its pointer until the event loop runs the timer.
        // Reporting it inside a paint event could open a window and cause painting again. With the
        // grid as the timer's context, the report is dropped if the grid is destroyed first.
        QTimer::singleShot(0, grid, [error = std::current_exception()] {
            RunGuarded([error] { std::rethrow_exception(error); });
        });
        return;
    }
    if (!matched) return;
    background = ColorToQColor(colors.Color);
    text = ColorToQColor(colors.FontColor);
    font.setBold(colors.FontStyle.Contains(fsBold));
    font.setItalic(colors.FontStyle.Contains(fsItalic));
    font.setUnderline(colors.FontStyle.Contains(fsUnderline));
    font.setStrikeOut(colors.FontStyle.Contains(fsStrikeOut));
}

} // namespace

// The grid's settings as the view settings dialog shows them; they live in the node's grid
// setup, not in a stream of the grid.
LV_PUBLISHED(TMonoGrid, TZqDbGrid)
{
    ColorTypeInfo();
    c.Prop("Zebra", &Self::Zebra, &Self::SetZebra).Stored(false);
    c.Prop("ZebraColor", &Self::ZebraColor, &Self::SetZebraColor).As("TColor").Stored(false);
    c.Prop("CellFrameColor", &Self::CellFrameColor, &Self::SetCellFrameColor)
        .As("TColor")
        .Stored(false);
    c.Prop("UseJointColor", &Self::UseJointColor, &Self::SetUseJointColor).Stored(false);
    c.Prop("UseJointFont", &Self::UseJointFont, &Self::SetUseJointFont).Stored(false);
    c.Prop("JointColor", &Self::JointColor, &Self::SetJointColor).As("TColor").Stored(false);
    c.Prop("CellHighlight", &Self::CellHighlight, &Self::SetCellHighlight).Stored(false);
    c.Prop("SelectorBlock", &Self::SelectorBlock, &Self::SetSelectorBlock).Stored(false);
    c.Prop("FixedColor", &Self::FixedColor, &Self::SetFixedColor).As("TColor").Stored(false);
    c.Prop("ShowPicture", &Self::ShowPicture, &Self::SetShowPicture).Stored(false);
    c.Prop("Options", &Self::Options, &Self::SetOptions).Stored(false);
}

TMonoGrid::TMonoGrid(TComponent *owner, QWidget *parent) : TZqDbGrid(owner, parent)
{
    // Drawn fields paint their bars and gauges with the control kit's painters.
    InstallCellDrawingServices();
    // The grid starts read-only; SyncNode lifts this once a node's options include editing.
    SetReadOnly(true);
    m_leafPicture = LeafPicture();
}

TMonoGrid::~TMonoGrid()
{
    // The node, clipboard manager and menu hold this grid in their notification lists. It has to
    // be taken out of them here, or they would later notify a destroyed object.
    if (m_node) m_node->RemoveFreeNotification(this);
    SetClipMan(nullptr);
    SetPopupMenu(nullptr);
}

void TMonoGrid::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == m_node) {
        m_node = nullptr;
        // The setup came from the view state of the departing node, so the pointer is dropped
        // together with the node.
        m_setup = nullptr;
    }
    if (component == m_clipMan) m_clipMan = nullptr;
    if (component == m_popupMenu) m_popupMenu = nullptr;
}

// The grid does not own the menu. It registers for the menu's destruction so that Notification can
// clear the pointer, and unregisters from the former menu first. SetClipMan follows the same
// pattern.
void TMonoGrid::SetPopupMenu(TZQMenuFrame *value)
{
    if (value == m_popupMenu) return;
    if (m_popupMenu) m_popupMenu->RemoveFreeNotification(this);
    m_popupMenu = value;
    if (m_popupMenu) m_popupMenu->FreeNotification(this);
}

void TMonoGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click on a column title opens the title menu for that column.
    if (event->reason() == QContextMenuEvent::Mouse && HasTitles()) {
        int column = 0;
        int row = 0;
        // CellAt expects viewport coordinates and reports the title row as row -1. A menu asked
        // for by the keyboard skips this test, since its position says nothing about a title.
        CellAt(viewport()->mapFromGlobal(event->globalPos()), column, row);
        if (row == -1 && column >= 0) {
            event->accept();
            PopupTitleMenu(column, event->globalPos());
            return;
        }
    }
    if (!m_popupMenu) {
        TZqDbGrid::contextMenuEvent(event);
        return;
    }
    event->accept();
    m_popupMenu->Popup(event->globalPos().x(), event->globalPos().y());
}

void TMonoGrid::SetClipMan(TZqClipMan *value)
{
    if (value == m_clipMan) return;
    if (m_clipMan) m_clipMan->RemoveFreeNotification(this);
    m_clipMan = value;
    if (m_clipMan) m_clipMan->FreeNotification(this);
}

// Gives null while no node is bound, so callers test the result before using it.
TNodeViewState *TMonoGrid::State() const
{
    return m_node ? ViewStateOf(m_node) : nullptr;
}

bool TMonoGrid::HasMarks() const
{
    TNodeViewState *s = State();
    return s && s->HasMarkedRows();
}

bool TMonoGrid::AllSelected() const
{
    TNodeViewState *s = State();
    return s && s->AllSelected();
}

// The quiet test matters while SyncNode loads a setup: the setters it calls would otherwise write
// back values that are just being read.
bool TMonoGrid::CanStoreSetup() const
{
    return m_node && m_node->IsReady() && !InState(csLoading) && !IsQuiet();
}

// --- binding ------------------------------------------------------------------------------------

void TMonoGrid::LinkActive(bool value)
{
    // The node is settled before the base class reacts to the link, so whatever that reaction
    // calls back into already finds the new node and setup.
    SyncNode();
    TZqDbGrid::LinkActive(value);
    setEnabled(value);
}

void TMonoGrid::SyncNode()
{
    TDataSet *ds = DataSource() ? DataSource()->DataSet() : nullptr;
    // During destruction the owner counts as none, so the code below releases the bound node
    // instead of binding again.
    TDataNode *node = InState(csDestroying) ? nullptr : GetOwningDataNode(ds);
    // For an unchanged node nothing is read again, so a grid that is merely relinked keeps its
    // present font and colours.
    if (node == m_node) return;
    if (m_node) m_node->RemoveFreeNotification(this);
    m_node = node;
    m_setup = nullptr;
    if (!m_node) {
        UpdateAcceptFiles();
        return;
    }
    m_node->FreeNotification(this);
    m_setup = ViewStateOf(m_node)->GridSetup(Name());
    BeginQuiet();
    {
        // The guard ends the quiet period if loading throws; the normal path ends it after the
        // block. Exactly one of the two runs, which keeps BeginQuiet and EndQuiet paired.
        TOnFailure end([&] { EndQuiet(); });
        m_hasChildren = m_node->HasChildNodes();
        ApplyFont();
        m_color = ColorToQColor(m_setup->Color());
        SetOptions(m_setup->Options());
        TFont title;
        m_setup->TitleFont()->AssignToFont(&title);
        SetTitleFontValue(title.ToQFont());
        m_fixedColor = ColorToQColor(m_setup->FixedColor());
        m_showPicture = m_setup->ShowPicture();
        SetReadOnly(!m_options.Contains(dgEditing));
    }
    EndQuiet();
    UpdateAcceptFiles();
}

void TMonoGrid::UpdateAcceptFiles()
{
    if (InState(csLoading) || InState(csDesigning)) return;
    // Dropped files become new records, so drops are taken just while a ready node can insert many
    // at once and a data set is active. The drag handlers rely on the flag set here and do not
    // repeat these tests.
    const bool accept =
        m_node && m_node->IsReady() && m_node->CanMassInsert() && ActiveDataSet() != nullptr;
    setAcceptDrops(accept);
    // In a scroll area the mouse is over the viewport, so the viewport needs the flag as well as
    // the grid.
    viewport()->setAcceptDrops(accept);
}

namespace {

// The local files a drop carries.
QStringList DroppedFiles(const QMimeData *data)
{
    // Web addresses and local addresses with an empty path are skipped, so a drag of web links
    // alone gives an empty list and is refused by the handlers.
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files << url.toLocalFile();
    return files;
}

} // namespace

void TMonoGrid::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptDrops() && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMonoGrid::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptDrops() && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMonoGrid::dropEvent(QDropEvent *event)
{
    const QStringList files = DroppedFiles(event->mimeData());
    // The conditions are tested again at the drop, because the node may have changed since the
    // drag entered.
    if (!acceptDrops() || files.isEmpty() || !m_node) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnDropFiles) OnDropFiles(m_node, files);
}

void TMonoGrid::ApplyFont()
{
    // With the joint font switched off the grid's font is left as it is; DrawDataCell then takes
    // fonts from the column styles where there are some.
    if (!m_setup || !m_setup->JointFont()) return;
    TFont f;
    m_setup->Font()->AssignToFont(&f);
    QFont qf = f.ToQFont();
    setFont(qf);
    QPalette pal = palette();
    // A QFont has no colour, so the colour stored with the font travels through the palette, where
    // DrawDataCell reads it as the default text colour.
    pal.setColor(QPalette::Text, ColorToQColor(f.Color()));
    setPalette(pal);
}

// --- properties ---------------------------------------------------------------------------------

bool TMonoGrid::Zebra() const
{
    return m_setup && m_setup->Zebra();
}

void TMonoGrid::SetZebra(bool value)
{
    if (m_setup) m_setup->SetZebra(value);
    viewport()->update();
}

TColor TMonoGrid::ZebraColor() const
{
    return m_setup ? m_setup->ZebraColor() : QColorToColor(m_color);
}

void TMonoGrid::SetZebraColor(TColor value)
{
    if (m_setup) m_setup->SetZebraColor(value);
    viewport()->update();
}

TColor TMonoGrid::CellFrameColor() const
{
    return m_setup ? m_setup->CellFrameColor() : clRed;
}

void TMonoGrid::SetCellFrameColor(TColor value)
{
    if (m_setup) m_setup->SetCellFrameColor(value);
    viewport()->update();
}

bool TMonoGrid::UseJointColor() const
{
    // Without a setup the joint colour and joint font count as switched on, so cells are drawn
    // with the grid's own look.
    return !m_setup || m_setup->JointColor();
}

void TMonoGrid::SetUseJointColor(bool value)
{
    if (m_setup) m_setup->SetJointColor(value);
    viewport()->update();
}

bool TMonoGrid::UseJointFont() const
{
    return !m_setup || m_setup->JointFont();
}

void TMonoGrid::SetUseJointFont(bool value)
{
    if (m_setup) m_setup->SetJointFont(value);
    ApplyFont();
    viewport()->update();
}

TColor TMonoGrid::JointColor() const
{
    return m_setup ? m_setup->Color() : QColorToColor(m_color);
}

void TMonoGrid::SetJointColor(TColor value)
{
    if (m_setup) m_setup->SetColor(value);
    SetColor(ColorToQColor(value));
}

bool TMonoGrid::CellHighlight() const
{
    return !m_setup || m_setup->CellHighlight();
}

void TMonoGrid::SetCellHighlight(bool value)
{
    if (m_setup) m_setup->SetCellHighlight(value);
    viewport()->update();
}

TSelectorBlock TMonoGrid::SelectorBlock() const
{
    return m_setup ? m_setup->SelectorBlock() : slbMultiple;
}

void TMonoGrid::SetSelectorBlock(TSelectorBlock value)
{
    // Marks made under one selection mode are not carried into the other. Setting the same mode
    // again returns early and so keeps them.
    if (!m_setup || m_setup->SelectorBlock() == value) return;
    m_setup->SetSelectorBlock(value);
    ClearMarks();
}

void TMonoGrid::SetFixedColor(TColor value)
{
    SetFixedColorValue(ColorToQColor(value));
    if (m_node && m_node->IsReady() && m_setup) m_setup->SetFixedColor(value);
}

void TMonoGrid::SetShowPicture(bool value)
{
    if (value == m_showPicture) return;
    m_showPicture = value;
    // The picture switch is stored just when the change comes from outside a load; the repaint
    // happens either way.
    if (CanStoreSetup() && m_setup) m_setup->SetShowPicture(value);
    viewport()->update();
}

TDBGridOptions TMonoGrid::Options() const
{
    TDBGridOptions o = m_options;
    // The base class is never given row selection, so it is added back here and callers read the
    // option they have set.
    if (m_rowSelectAside) o.Include(dgRowSelect);
    return o;
}

void TMonoGrid::SetOptions(TDBGridOptions value)
{
    value.Exclude(dgConfirmDelete);
    value.Exclude(dgMultiSelect);
    // An editor that is always shown makes no sense in a grid that does not edit, so this option
    // falls with dgEditing.
    if (!value.Contains(dgEditing)) value.Exclude(dgAlwaysShowEditor);
    if (CanStoreSetup()) {
        if (!m_node->CanEdit()) value.Exclude(dgEditing);
        // The setup is written before row selection is taken out below, so the stored options
        // still contain it and the next SyncNode finds it again.
        m_setup->SetOptions(value);
    }
    // Row selection is painted by the grid itself (the kiosk mode's own row select is not
    // offered here).
    m_rowSelectAside = value.Contains(dgRowSelect);
    // Given editing and row selection, for example, the base class receives editing alone, the
    // flag above keeps the row selection, and Options returns both.
    value.Exclude(dgRowSelect);
    TZqDbGrid::SetOptions(value);
    SetReadOnly(!value.Contains(dgEditing));
}

bool TMonoGrid::IsRowSelectEmulated() const
{
    // With a single column the current cell already is the whole row, so there is nothing to
    // emulate.
    return m_rowSelectAside && FieldCount() > 1;
}

void TMonoGrid::GetOfferedOptions(QString &text) const
{
    // The text lists option numbers separated by commas. For a ready, editable node that is no
    // TObjectNode it becomes "0,1,2,3,5,6,8".
    text = QStringLiteral("2,3,5,6,8");
    if (m_node && m_node->IsReady() && m_node->CanEdit() && !dynamic_cast<TObjectNode *>(m_node))
        text.prepend(QStringLiteral("0,1,"));
}

bool TMonoGrid::IsTitleCell(int x, int y) const
{
    if (x < 1 || y < 1 || !HasTitles()) return false;
    int column = 0;
    int row = 0;
    CellAt(QPoint(x, y), column, row);
    // Column -1 lies outside the data columns. With an indicator shown it is the corner above it
    // and does not count as a title; without one it does.
    return row == -1 && (column >= 0 || (column == -1 && !m_options.Contains(dgIndicator)));
}

void TMonoGrid::InvalidateMarks()
{
    if (InState(csDestroying) || !isVisible()) return;
    // Highlights of marked or whole rows change their colours with the focus and spread over many
    // cells, so the whole viewport is repainted for them.
    if (HasMarks() || IsRowSelectEmulated()) viewport()->update();
}

void TMonoGrid::CurrentFieldChanged()
{
    // A selected index of -1, when no column is current, is stored as 0.
    if (CanStoreSetup() && m_setup) m_setup->SetFieldIndex(std::max(0, SelectedIndex()));
    if (TNodeViewState *s = State()) s->SetCurrentField(SelectedField());
}

void TMonoGrid::WheelWithCtrl(int delta)
{
    // Zooming changes the grid's own font, so it is refused while the columns are set to use fonts
    // of their own.
    if (!UseJointFont()) return;
    ZoomFont(delta > 0 ? 1 : -1);
}

void TMonoGrid::ZoomFont(int step)
{
    QFont f = font();
    // Step 0 takes the size of the application's font and keeps family and style. A font holds its
    // size either in points or in pixels, and the unit not in use reads as -1, hence the test.
    if (step == 0) {
        const QFont normal = QApplication::font();
        if (normal.pointSizeF() > 0)
            f.setPointSizeF(normal.pointSizeF());
        else
            f.setPixelSize(normal.pixelSize());
    } else {
        const bool pixels = f.pixelSize() > 0;
        const int size = pixels ? f.pixelSize() : f.pointSize();
        // The size moves by one unit and stops at 6: size 9 grows to 10, while 6 with a step down
        // gives max(6, 5) = 6.
        const int next = std::max(6, size + (step > 0 ? 1 : -1));
        if (pixels)
            f.setPixelSize(next);
        else
            f.setPointSize(next);
    }
    setFont(f);
    if (m_setup && m_node && m_node->IsReady()) {
        TFont stored;
        // The stored font is loaded first and the QFont laid over it, because a QFont knows
        // nothing of the stored colour.
        m_setup->Font()->AssignToFont(&stored);
        stored.AssignQFont(f);
        m_setup->Font()->Assign(&stored);
    }
    LayoutChanged();
}

// --- painting -----------------------------------------------------------------------------------

QPixmap TMonoGrid::RecordPicture() const
{
    // A record of a node without child nodes (or of a terminal node) shows the node's leaf
    // picture, any other the node's own picture; pictures are drawn without their mask colour.
    bool leaf = !m_hasChildren || (m_node && m_node->IsTerminal());
    TBitmap *glyph = nullptr;
    if (auto *list = dynamic_cast<TAgileNode *>(m_node)) {
        // A list of nodes shows each row's node by that node's picture.
        leaf = !list->HasChildren();
        // For a list the flag is worked out afresh from the current row's node, which replaces the
        // value taken from the grid's own node.
        glyph = leaf ? list->GetLeafGlyph() : list->GetGlyph();
    } else if (m_node) {
        glyph = leaf ? m_node->Style()->GlyphLeaf() : m_node->Style()->Glyph();
    }
    if (!glyph || glyph->Empty()) return leaf ? m_leafPicture : FolderPicture();
    // One converted glyph is kept, keyed by its image. Rows with the same glyph reuse it, while a
    // list that mixes glyphs converts again whenever the glyph changes from row to row.
    const qint64 key = glyph->Image().cacheKey();
    if (m_glyphKey != key || m_glyphPicture.isNull()) {
        m_glyphPicture = QPixmap::fromImage(glyph->Image());
        m_glyphPicture.setMask(m_glyphPicture.createMaskFromColor(ArtMaskColor));
        m_glyphKey = key;
    }
    return m_glyphPicture;
}

void TMonoGrid::paintEvent(QPaintEvent *event)
{
    TZqDbGrid::paintEvent(event);
    // The corner shows a dot when the grid edits and has titles and an indicator.
    if (m_options.Contains(dgEditing) && m_options.Contains(dgTitles) &&
        m_options.Contains(dgIndicator)) {
        QPainter p(viewport());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The dot is 7 pixels wide and centred in a title height of the font plus 4: a font height
        // of 15 gives 19, so the dot starts at y = 6 with 6 pixels above and below.
        const int th = QFontMetrics(m_titleFont).height() + 4;
        p.drawEllipse(QRect(2, (th - 7) / 2, 7, 7));
    }
}

void TMonoGrid::DrawTitleCell(QPainter &painter, const QRect &rect, int column, TField *field)
{
    TZqDbGrid::DrawTitleCell(painter, rect, column, field);
    // While no title is pressed the stored column is -1, so the base class's drawing stands.
    if (column != m_pressedTitle || !field) return;
    // A pressed title is a sunken button face with the label centred.
    painter.fillRect(rect, m_fixedColor.darker(115));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(m_titleFont);
    // All four edges shift by one pixel, which moves the label right and down without shrinking
    // its area and makes the title look pushed in.
    painter.drawText(rect.adjusted(1, 1, 1, 1), Qt::AlignCenter, field->DisplayLabel());
}

void TMonoGrid::DrawIndicatorCell(QPainter &painter, const QRect &rect, int screenRow,
                                  bool currentRow)
{
    TZqDbGrid::DrawIndicatorCell(painter, rect, screenRow, currentRow);
    TDataSet *ds = ActiveDataSet();
    // The bookmark asked for below is that of the data set's current record, so this relies on the
    // data set standing on the painted row. During an edit no dots are drawn.
    if (!ds || ds->State() != dsBrowse || !m_node || !m_node->IsReady()) return;
    TNodeViewState *s = State();
    if (!s || !s->Selector().IsSelected(ds->GetBookmark())) return;
    // A marked row: a dot at the right edge (with the arrow on the current row).
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ButtonText));
    const int r = 2;
    painter.drawEllipse(QPoint(rect.right() - r - 2, rect.center().y()), r, r);
    painter.setBrush(Qt::NoBrush);
}

void TMonoGrid::DrawDataCell(QPainter &painter, const QRect &rect, int column, TField *field,
                             int screenRow, bool currentRow)
{
    TDataSet *ds = ActiveDataSet();
    TNodeViewState *s = State();
    const bool hasMarks = HasMarks();
    const bool allSelected = AllSelected();
    // The state pointer is used without a test of its own because HasMarks is true just when there
    // is a state.
    const bool marked = hasMarks && s->Selector().IsSelected(ds->GetBookmark());
    const bool firstColumn = column == 0;
    const bool selectedCell = currentRow && column == SelectedIndex();
    // Background and font: the grid's, or the column style of the field's extension.
    TFieldExt *ext = field ? FieldExtOf(field) : nullptr;
    TColumnStyle *columnStyle = ext && ext->GetStyle() ? ext->GetStyle()->Column() : nullptr;
    // The background is settled in layers, and a later one wins: grid or column colour, zebra
    // stripe, colour schemes, highlight. Changing the order changes which of them shows.
    QColor background =
        UseJointColor() || !columnStyle ? m_color : ColorToQColor(columnStyle->Color());
    QColor text = palette().color(QPalette::Text);
    QFont cellFont = font();
    if (!UseJointFont() && columnStyle) {
        TFont f;
        columnStyle->Font()->AssignToFont(&f);
        cellFont = f.ToQFont();
        text = ColorToQColor(f.Color());
    }
    // Stripes follow the position on the screen, counted from 0, so the first visible row is
    // striped whatever record it shows, and the pattern stays still while records scroll.
    if (Zebra() && screenRow % 2 == 0) background = ColorToQColor(ZebraColor());
    ApplySchemes(this, m_node, ext, background, text, cellFont);
    const bool linkActive = ds != nullptr;
    bool highlight = false;
    if (linkActive) {
        // While rows are marked, the current cell loses its highlight so that it can be told from
        // the marked cells around it; the frame drawn at the end points it out instead.
        if (selectedCell)
            highlight = CellHighlight() && !hasMarks && !allSelected;
        else
            highlight = allSelected || marked ||
                        (IsRowSelectEmulated() && currentRow && !hasMarks && !allSelected);
    }
    if (highlight)
        HighlightColors(this, hasFocus() || m_options.Contains(dgAlwaysShowSelection), background,
                        text);
    // A bar code fills its own cell; only the record picture's area is filled for it.
    const bool barcode = dynamic_cast<TBarCodeField *>(field) != nullptr;
    if (!barcode)
        painter.fillRect(rect, background);
    else if (firstColumn && m_showPicture)
        painter.fillRect(QRect(rect.left(), rect.top(),
                               std::min(rect.width(), m_pictureMargin + rect.height()),
                               rect.height()),
                         background);
    // The record picture in the first column.
    QRect textArea = rect;
    if (firstColumn && m_showPicture) {
        const QPixmap pic = RecordPicture();
        // In a column too narrow for the picture it is left out, and the text keeps the full width
        // of the cell.
        if (pic.width() + m_pictureMargin < rect.width()) {
            painter.drawPixmap(rect.left() + m_pictureMargin,
                               rect.top() + (rect.height() - pic.height()) / 2, pic);
            textArea.setLeft(rect.left() + m_pictureMargin + pic.width() + m_pictureMargin);
        }
    }
    // Drawn fields paint themselves into the text area, on the cell's colours.
    bool drawn = false;
    if (field) {
        // Saving and restoring keeps the pen, font and clip changes of a drawn field from reaching
        // the text and frame code below.
        painter.save();
        painter.setPen(text);
        painter.setFont(cellFont);
        painter.setBrush(background);
        painter.setBackground(background);
        drawn = DrawFieldInCell(field, painter, textArea);
        painter.restore();
    }
    // Reached for plain fields and for a missing field alike. At 8 pixels or less no text is
    // drawn; at 9 the margins of 2 on either side leave 5 for it.
    if (!drawn && textArea.width() > 8) {
        painter.setPen(text);
        painter.setFont(cellFont);
        const Qt::Alignment align = field && field->Alignment() == taRightJustify ? Qt::AlignRight
                                    : field && field->Alignment() == taCenter     ? Qt::AlignHCenter
                                                                                  : Qt::AlignLeft;
        const QRect r = textArea.adjusted(2, 0, -2, 0);
        QString shown = GridCellText(field);
        // Tabs become eight spaces before measuring, so the width used for shortening the text
        // matches what is painted on the single line.
        shown.replace(QLatin1Char('\t'), QStringLiteral("        "));
        painter.drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | align,
                         painter.fontMetrics().elidedText(shown, Qt::ElideRight, r.width()));
    }
    // A remark on this record: a red exclamation mark at the right edge.
    if (ext && !ext->GetRemark().isEmpty()) {
        // In a cell 20 pixels high the bar covers y 0 to 14 and the dot 17 to 18, with a gap of
        // two pixels between them. The lower bound of 0 prevents a negative bar in rows lower than
        // 5 pixels.
        const int x = rect.right() - 2;
        painter.fillRect(QRect(x, rect.top(), 2, std::max(0, rect.height() - 5)), Qt::red);
        painter.fillRect(QRect(x, rect.bottom() - 2, 2, 2), Qt::red);
    }
    // Cell frame.
    const bool focusedCell = selectedCell && hasFocus();
    // Where the highlight does not show the current cell, a coloured frame does, dimmed while the
    // grid lacks the focus. Otherwise the highlight suffices, and a focused grid adds the style's
    // focus rectangle.
    if (IsRowSelectEmulated() || hasMarks || !CellHighlight()) {
        if (focusedCell || selectedCell) {
            painter.setPen(QPen(FrameColorFor(CellFrameColor(), focusedCell), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(2, 2, -2, -2));
        }
    } else if (focusedCell) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect.adjusted(1, 1, -1, -1);
        option.backgroundColor = background;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

// --- marks, keys, mouse -------------------------------------------------------------------------

void TMonoGrid::ClearMarks()
{
    if (TNodeViewState *s = State()) s->UnselectAllRows();
    viewport()->update();
}

void TMonoGrid::MarkByKey(int key)
{
    TNodeViewState *s = State();
    TDataSet *ds = ActiveDataSet();
    if (!s || !ds || ds->State() != dsBrowse) return;
    // Marking row by row cannot build on a selection of everything, so that is dropped first and
    // marking starts from the current row.
    if (s->AllSelected()) s->UnselectAllRows();
    const bool savedReadOnly = ReadOnly();
    SetReadOnly(true);
    const int direction = key == Qt::Key_Up ? -1 : 1;
    if (SelectorBlock() == slbSingle) {
        // The range has to learn the direction while the cursor is still on the old row, and it
        // takes in the new row after the move.
        s->Selector().RangeStep(direction);
        // The base class is called directly: HandleKey of this grid is already running here and
        // would swallow the key.
        TZqDbGrid::HandleKey(key, Qt::NoModifier);
        s->Selector().RangeContinue();
    } else {
        // The row being left is toggled, not the one reached: Shift+Down on an unmarked row 3
        // marks row 3 and puts the cursor on row 4.
        s->Selector().ToggleCurrent();
        TZqDbGrid::HandleKey(key, Qt::NoModifier);
    }
    SetReadOnly(savedReadOnly);
    viewport()->update();
}

bool TMonoGrid::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Handling a key can run a nested event loop, for instance in a message. Keys arriving
    // meanwhile count as used and do nothing; the guard below resets the flag on every way out.
    if (m_keyDownRunning) return true;
    TRestore<bool> running(m_keyDownRunning, true);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (ctrl && key == Qt::Key_A) {
        // The key is consumed even where selecting everything is not possible, so the base class
        // does not get to interpret it.
        if (TNodeViewState *s = State(); s && s->CanSelectAll()) {
            s->SelectAllRows();
            viewport()->update();
        }
        return true;
    }
    // The clipboard keys of the grid itself (the editor has its own while it is focused).
    const bool plainCtrl = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    // The keypad flag is masked out of both tests, so Insert and Delete on the keypad work like
    // the separate keys when pressed with Ctrl or Shift.
    const bool plainShift = (modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier;
    if ((plainCtrl && (key == Qt::Key_C || key == Qt::Key_Insert))) {
        Copy();
        return true;
    }
    if ((plainCtrl && key == Qt::Key_X) || (plainShift && key == Qt::Key_Delete)) {
        Cut();
        return true;
    }
    if ((plainCtrl && key == Qt::Key_V) || (plainShift && key == Qt::Key_Insert)) {
        Paste();
        return true;
    }
    // While a record is being edited this branch handles every remaining key and returns, so the
    // marking, clearing and appending below happen in browse mode alone.
    if (!IsBrowsing()) {
        TDataSet *ds = ActiveDataSet();
        const bool plain = modifiers == Qt::NoModifier;
        if (plain && (key == Qt::Key_Up || key == Qt::Key_Down) && ds && ds->State() == dsEdit &&
            m_node && m_node->IsReady() && m_options.Contains(dgEditing)) {
            // Leaving an edited record posts it first, then the cursor steps on as the node's
            // move-on rule says (the posted record may have left its place).
            BeforeEditToggle();
            // The record has been posted at this point, so the node is asked for the step instead
            // of the data set being moved by one.
            if (key == Qt::Key_Down)
                m_node->AntihuntStep();
            else
                m_node->AntihuntStepBack();
            return true;
        }
        if (plain && key == Qt::Key_F8) {
            BeforeEditToggle();
            return true;
        }
        return TZqDbGrid::HandleKey(key, modifiers);
    }
    if (ctrl && key == Qt::Key_Tab) {
        focusNextChild();
        return true;
    }
    if (shift && !ctrl && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        MarkByKey(key);
        return true;
    }
    if (key == Qt::Key_Escape) {
        ClearMarks();
        return true;
    }
    // In single block mode a move without Shift ends the block. Shift with Up or Down has returned
    // above and so keeps extending it.
    if (SelectorBlock() == slbSingle &&
        (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up ||
         key == Qt::Key_Down || (ctrl && (key == Qt::Key_End || key == Qt::Key_Home))))
        ClearMarks();
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier && m_options.Contains(dgEditing) &&
        !EditorMode()) {
        // Delete opens the editor and clears the cell's text there.
        GridOpenEditor(this);
        // The editor may refuse to open, so it is tested again. The event can live on the stack
        // because sendEvent delivers it before returning.
        if (InplaceEditor() && EditorMode()) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(InplaceEditor(), &del);
        }
        return true;
    }
    TDataSet *ds = ActiveDataSet();
    const bool used = TZqDbGrid::HandleKey(key, modifiers);
    // Down on the last record appends one where the grid edits: it stays when the node's
    // navigator appends and the node may insert (its insert task runs), else it is dropped.
    if (key == Qt::Key_Down && modifiers == Qt::NoModifier && ds && ds->State() == dsBrowse &&
        ds->Eof() && m_options.Contains(dgEditing) && !ReadOnly() && m_node && m_node->IsReady() &&
        m_setup) {
        if (m_setup->Navigator()->AutoAppendRec() && m_node->CanInsert()) {
            m_node->StartInsert();
            m_node->InsertIfTask();
        }
    }
    return used;
}

void TMonoGrid::mousePressEvent(QMouseEvent *event)
{
    // Closing the editor can fail when its text is not accepted. The press is then dropped, so the
    // cursor stays on the cell that needs correcting.
    if (!RunGuarded([this] { SetEditorMode(false); })) return;
    if (!m_node) {
        TZqDbGrid::mousePressEvent(event);
        return;
    }
    const QPoint pt = event->position().toPoint();
    int column = 0;
    int row = 0;
    CellAt(pt, column, row);
    // The cell is remembered for the release, which counts as a click on the field just when it
    // happens over the same cell; (-1, -1) stands for none.
    m_pressedCell = event->button() == Qt::LeftButton && row >= 0 && column >= 0
                        ? QPoint(column, row)
                        : QPoint(-1, -1);
    // A press on a title border sizes that column.
    if (event->button() == Qt::LeftButton && StartColumnGesture(pt)) return;
    if (event->button() == Qt::LeftButton && row == -1 && column >= 0) {
        // A title press: sorted at the release on the same title, unless the column is
        // dragged away meanwhile.
        m_titleWasPressed = true;
        // Sorting needs browse mode, so outside it the press is swallowed without sinking the
        // title.
        if (IsBrowsing()) {
            m_pressedTitle = column;
            viewport()->update();
        }
        return;
    }
    TNodeViewState *s = State();
    TDataSet *ds = ActiveDataSet();
    // Ctrl with a click, or a click left of the data columns, works on marks instead of just
    // moving the cursor. Once all rows are selected, such a click is treated as a plain one.
    const bool markClick = event->button() == Qt::LeftButton && row >= 0 && s && ds &&
                           !s->AllSelected() &&
                           ((event->modifiers() & Qt::ControlModifier) || column == -1);
    if (markClick) {
        // On the first mark made on another row, SelectIfEmpty has to run while the cursor is
        // still on the old row; after the base class's press that row is no longer current.
        if (row != CurrentScreenRow() && s->Selector().Count() == 0)
            s->Selector().SelectIfEmpty(true);
        TZqDbGrid::mousePressEvent(event);
        // ClickRow works on the current record, so the cursor is first brought to the clicked row:
        // from screen row 2 to 5 it moves by 3.
        if (column == -1 && row != CurrentScreenRow()) ds->MoveBy(row - CurrentScreenRow());
        s->Selector().ClickRow();
        viewport()->update();
        return;
    }
    TZqDbGrid::mousePressEvent(event);
    // A plain press outside the marked rows drops the marks. A press on a marked row keeps them,
    // so that the group can be dragged.
    if (event->button() == Qt::LeftButton && s && ds && s->HasMarkedRows() &&
        !s->Selector().IsCurrentInList())
        ClearMarks();
    // A press on a record of a browsed node arms a record drag: the other views of the bus
    // learn what would be dragged.
    m_dragArmed = false;
    if (event->button() == Qt::LeftButton && row >= 0 && column >= 0 && ds && m_node->IsOpen() &&
        ds->State() == dsBrowse && !ds->IsEmpty() &&
        (!s || !s->HasMarkedRows() || s->Selector().IsCurrentInList()) && !m_dblClickPending &&
        DataBus()) {
        m_dragArmed = true;
        // Kept as the origin for mouseMoveEvent, which starts the drag once the mouse is far
        // enough from this point.
        m_dragPoint = pt;
        TDragService *service = DataBus()->DragService();
        service->SetDraggedObject(m_node);
        service->SetSourceField(SelectedField() ? SelectedField()->FieldName() : QString());
        service->SetPos(pt.x(), pt.y());
        service->SetDragControl(this);
    }
}

const QString TMonoGrid::kRecordDragFormat = QStringLiteral("application/x-lumivane-records");

// Record and column drags both run through this replaceable function, which blocks until the drag
// ends. If it is empty, the drag counts as not taken.
std::function<Qt::DropAction(QDrag *drag)> TMonoGrid::RunDrag = [](QDrag *drag) {
    return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
};

bool TMonoGrid::StartRecordDrag(const QPoint &pressed)
{
    // Disarming comes before the checks and the drag loop, so a mouse move handled meanwhile
    // cannot start a second drag.
    m_dragArmed = false;
    TDatabus *bus = DataBus();
    if (!bus || !m_node || m_dragging) return false;
    TDragService *service = bus->DragService();
    viewport()->update();
    // The drag object has to outlive the drag loop; the closing function passed below destroys it
    // once the loop has ended.
    m_dragObject = std::make_unique<TGridDragObject>(this, pressed);
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setData(kRecordDragFormat, m_node->Name().toUtf8());
    drag->setMimeData(data);
    const QPixmap picture = m_dragObject->GetDragImages();
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(m_dragObject->HotSpot());
    }
    m_dragging = true;
    return RunRecordDrag(drag, service, this, [this] {
        m_dragging = false;
        m_dragObject.reset();
        viewport()->update();
    });
}

bool TMonoGrid::RunRecordDrag(QDrag *drag, TDragService *service, const QObject *control,
                              const std::function<void()> &ended)
{
    // Runs once in either case: through the guard when the drag loop throws, else by the call
    // after it. The view resets its own state before the service is cleared, and a service that
    // belongs to another control by then is left alone.
    const auto end = [&] {
        ended();
        // A view that took the drop cleared the service already, or keeps it (with its drop
        // node) until the user has chosen what the drop does; otherwise it is cleared here.
        if (service->DragControl() == control && !service->DropNode()) service->Clear();
    };
    Qt::DropAction result = Qt::IgnoreAction;
    {
        TOnFailure failed(end);
        result = RunDrag ? RunDrag(drag) : Qt::IgnoreAction;
    }
    end();
    // Deletion waits for the event loop, since the drag may still be in use further up the call
    // stack.
    drag->deleteLater();
    return result != Qt::IgnoreAction;
}

const QString TMonoGrid::kColumnDragFormat = QStringLiteral("application/x-lumivane-column");

bool TMonoGrid::StartColumnDrag()
{
    const int column = DraggedColumn();
    TField *field = column >= 0 ? Fields(column) : nullptr;
    // The dragged column and its field are read before this call, because cancelling the gesture
    // makes the grid forget them.
    CancelColumnDrag();
    if (!field) return false;
    SetSelectedIndex(column);
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setData(kColumnDragFormat, field->FieldName().toUtf8());
    drag->setMimeData(data);
    // The drag belongs to the grid: it goes with the grid should the drag loop fail.
    m_columnDragRunning = true;
    Qt::DropAction result = Qt::IgnoreAction;
    {
        TOnFailure ended([this] { m_columnDragRunning = false; });
        // The flag is true for the length of this call; the guard clears it if the loop throws,
        // the line after the block otherwise.
        result = RunDrag ? RunDrag(drag) : Qt::IgnoreAction;
    }
    m_columnDragRunning = false;
    drag->deleteLater();
    return result != Qt::IgnoreAction;
}

void TMonoGrid::mouseMoveEvent(QMouseEvent *event)
{
    // A title dragged beyond the grid leaves it as a column drag.
    if (DraggedColumn() >= 0 && (event->buttons() & Qt::LeftButton) &&
        !viewport()->rect().contains(event->position().toPoint())) {
        event->accept();
        RunGuarded([this] { StartColumnDrag(); });
        return;
    }
    if (m_dragArmed && (event->buttons() & Qt::LeftButton) && !m_dragging) {
        const QPoint delta = event->position().toPoint() - m_dragPoint;
        TDataSet *ds = ActiveDataSet();
        const int threshold = QApplication::startDragDistance();
        // One axis beyond the threshold is enough: with a distance of 10, a move of 10 pixels
        // starts nothing and one of 11 starts the drag.
        if ((std::abs(delta.x()) > threshold || std::abs(delta.y()) > threshold) && ds &&
            ds->State() == dsBrowse) {
            event->accept();
            RunGuarded([this] { StartRecordDrag(m_dragPoint); });
            return;
        }
    }
    TZqDbGrid::mouseMoveEvent(event);
    // Moving a column or changing its width is no title click.
    if (m_pressedTitle >= 0 && ColumnGestureActive()) {
        // The title is released so that the coming mouse release does not sort by the column just
        // moved or sized.
        m_pressedTitle = -1;
        viewport()->update();
    }
}

void TMonoGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that led to no drag has still announced one on the bus. It is withdrawn here,
    // provided the service still names this grid as the source.
    if (std::exchange(m_dragArmed, false) && DataBus() &&
        DataBus()->DragService()->DragControl() == this)
        DataBus()->DragService()->Clear();
    if (event->button() == Qt::LeftButton && FinishColumnGesture(event->position().toPoint())) {
        m_pressedTitle = -1;
        return;
    }
    const int pressed = m_pressedTitle;
    // Reset before TitleClick, so that repaints during the sort show the title raised again.
    m_pressedTitle = -1;
    if (pressed >= 0) {
        viewport()->update();
        int column = 0;
        int row = 0;
        CellAt(event->position().toPoint(), column, row);
        if (row == -1 && column == pressed) TitleClick(column);
        return;
    }
    if (m_dblClickPending) {
        m_dblClickPending = false;
        // The double click is reported at its release, when the mouse button is up and whatever
        // the handler opens does not meet a held button.
        if (OnDblUp) OnDblUp(this, true, false);
    }
    // The stored cell is used up by one release. The second press of a double click arrives as a
    // double click event and stores no cell, so its release does not run the field's click again.
    const QPoint pressedCell = std::exchange(m_pressedCell, QPoint(-1, -1));
    TZqDbGrid::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressedCell.x() >= 0) {
        int column = 0;
        int row = 0;
        CellAt(event->position().toPoint(), column, row);
        // A click on a cell of a field that acts on clicks (its click task, a web or mail
        // address) runs the field's click, unless the grid edits in place.
        if (QPoint(column, row) == pressedCell && !m_options.Contains(dgEditing))
            ClickField(SelectedField());
    }
}

void TMonoGrid::ClickField(TField *field)
{
    TFieldExt *ext = field ? FieldExtOf(field) : nullptr;
    // Fields without an extension or without an action on clicks are passed over quietly.
    if (!ext || !ext->CanClick()) return;
    RunGuarded([ext] { ext->Click(); });
}

void TMonoGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    int column = 0;
    int row = 0;
    CellAt(event->position().toPoint(), column, row);
    if (row < 0 || column < 0) return;
    // This just sets a flag: the release reports it through OnDblUp, and a press that comes before
    // then arms no record drag. Where the grid always edits, double clicks are not reported.
    if (!IsAlwaysEditing()) m_dblClickPending = true;
}

void TMonoGrid::TitleClick(int column)
{
    SortByField(Fields(column));
}

TGridTitleMenu *TMonoGrid::TitleMenu()
{
    // The menu is made at its first use and then kept for later calls.
    if (!m_titleMenu) m_titleMenu = new TGridTitleMenu(this);
    return m_titleMenu;
}

void TMonoGrid::PopupTitleMenu(int column, const QPoint &globalPos)
{
    TitleMenu()->PopupFor(column, globalPos.x(), globalPos.y());
}

void TMonoGrid::SortByField(TField *field)
{
    TDataSet *ds = ActiveDataSet();
    if (!field || !ds || !m_node || !m_node->CanSort() || ds->State() != dsBrowse) return;
    viewport()->update();
    // Sorting may reopen the data and move the current column, so the index is saved and set
    // again, unless the node ended up closed.
    const int selected = SelectedIndex();
    // The node says why a field cannot be sorted (calculated, BLOB, marked not sortable).
    m_node->SortByColumn(field);
    if (m_node->IsOpen()) SetSelectedIndex(selected);
}

void TMonoGrid::SetFieldVisible(TField *field, bool visible)
{
    if (!field) return;
    if (TFieldExt *ext = FieldExtOf(field))
        ext->SetVisible(visible);
    else
        field->SetVisible(visible);
    LayoutChanged();
}

bool TMonoGrid::CanReshapeColumns() const
{
    // Moving and sizing columns changes the design of the view, so besides the base class's
    // conditions the user needs the node's design right.
    return TZqDbGrid::CanReshapeColumns() && m_node &&
           m_node->Data()->Permission()->Design()->IsGranted();
}

void TMonoGrid::ColWidthsChanged()
{
    if (!m_node) return;
    for (int c = 0; c < FieldCount(); ++c) {
        TField *field = Fields(c);
        TFieldExt *ext = FieldExtOf(field);
        TColumnStyle *columnStyle = ext && ext->GetStyle() ? ext->GetStyle()->Column() : nullptr;
        QFont columnFont = font();
        if (!UseJointFont() && columnStyle) {
            TFont f;
            columnStyle->Font()->AssignToFont(&f);
            columnFont = f.ToQFont();
        }
        // The digit's width is kept at 1 or more because it is the divisor below.
        const int zero = std::max(1, QFontMetrics(columnFont).horizontalAdvance(QLatin1Char('0')));
        const int width = ColumnWidth(c);
        // The pixel width, less 4 for the margins, is turned into characters: 84 pixels with
        // digits 8 wide give 80 / 8 = 10. Very narrow columns still get a width of 1.
        field->SetDisplayWidth(std::max(1, (width - 4) / zero));
        // Nodes that list other nodes keep the width with the field's extension.
        if (m_node->IsAgileNode() && columnStyle) columnStyle->SetWidth(width);
    }
}

void TMonoGrid::ColumnMoved(int from, int to)
{
    // Whatever title was pressed is no longer at that index, and a move is not a sort click.
    m_pressedTitle = -1;
    TZqDbGrid::ColumnMoved(from, to);
    if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TMonoGrid::focusInEvent(QFocusEvent *event)
{
    TZqDbGrid::focusInEvent(event);
    // The views' selected node follows the focused view, and so do the bus's selection and
    // its current field.
    if (DataBus() && m_node) SetViewSelectedNode(DataBus(), m_node);
    NotifyBusFocus();
    NotifyCurrentField();
    InvalidateMarks();
}

void TMonoGrid::focusOutEvent(QFocusEvent *event)
{
    TZqDbGrid::focusOutEvent(event);
    InvalidateMarks();
    // The grid's own editor taking the focus is no leaving; another window taking it (the
    // record dialog the Edit action opens, a message) leaves the edit pending.
    if (InplaceEditor() && QApplication::focusWidget() == InplaceEditor()) return;
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    DoExit();
}

void TMonoGrid::DoExit()
{
    // Leaving the grid for another control posts the node's pending edit; when that fails the
    // grid keeps the focus and the user sees why.
    if (!m_node || !m_node->IsReady()) return;
    if (!RunGuarded([this] { m_node->PostPendingEdit(); })) setFocus();
}

// --- edit commands ------------------------------------------------------------------------------

namespace {

bool ClipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool ClipboardHasFiles()
{
    QStringList files;
    return GetClipboardFileNames(files);
}

} // namespace

bool TMonoGrid::CanCopy()
{
    TInplaceEdit *editor = InplaceEditor();
    if (editor && GridEditorFocused() && editor->hasSelectedText()) return true;
    return m_clipMan && m_clipMan->CanCopy();
}

void TMonoGrid::Copy()
{
    TInplaceEdit *editor = InplaceEditor();
    if (editor && EditorMode() && editor->hasSelectedText()) {
        editor->copy();
        return;
    }
    if (m_clipMan && m_clipMan->CanCopy()) m_clipMan->Copy();
}

bool TMonoGrid::CanCut()
{
    TInplaceEdit *editor = InplaceEditor();
    const bool editorOpen = editor && EditorMode();
    // An open editor needs selected text to cut. With a closed one the cell's text is meant,
    // unless rows are marked: then the command goes on to the clipboard manager.
    if (GridEditingEnabled(this) && GridCanEditCell() &&
        (editorOpen ? editor->hasSelectedText() : !HasMarks()))
        return true;
    return m_clipMan && m_clipMan->CanCut(false);
}

void TMonoGrid::Cut()
{
    TInplaceEdit *editor = InplaceEditor();
    const bool editorOpen = editor && EditorMode();
    if (GridEditingEnabled(this) && GridCanEditCell() &&
        (editorOpen ? editor->hasSelectedText() : !HasMarks())) {
        // A closed editor opens with all its text selected, and that text is cut.
        if (!editorOpen) GridOpenEditor(this);
        // Opening can create the editor, so the pointer taken earlier may be stale or null and is
        // read again.
        editor = InplaceEditor();
        // BeginEdit has to succeed before the text is removed, as the cut changes the record's
        // value.
        if (!editor || !EditorMode() || !editor->BeginEdit()) return;
        editor->cut();
        return;
    }
    if (m_clipMan && m_clipMan->CanCut(false)) m_clipMan->Cut(false);
}

bool TMonoGrid::CanPaste()
{
    if (!ClipboardHasText()) return false;
    TDataSet *ds = ActiveDataSet();
    const bool editing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
    if (GridEditorFocused() && editing && GridCanEditCell()) return true;
    return m_clipMan && m_clipMan->CanPaste() && m_clipMan->HasTable();
}

bool TMonoGrid::EditorTakesPaste() const
{
    if (!GridEditingEnabled(this) || !GridCanEditCell() || ClipboardHasFiles()) return false;
    TDataSet *ds = ActiveDataSet();
    const bool editing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
    // Text that forms a table goes into the cell just while the record is being edited. In browse
    // mode the answer is then no, and Paste hands the table to the clipboard manager; plain text
    // goes to the editor in both modes.
    return editing || !ClipboardHasTableText();
}

void TMonoGrid::Paste()
{
    if (EditorTakesPaste()) {
        if (!EditorMode()) GridOpenEditor(this);
        // If the editor did not open, the paste is not lost but goes on to PasteWithoutEditor.
        if (auto *editor = static_cast<TMonoGridEdit *>(InplaceEditor()); editor && EditorMode()) {
            editor->PasteText();
            return;
        }
    }
    PasteWithoutEditor();
}

void TMonoGrid::PasteWithoutEditor()
{
    QStringList files;
    // Files are looked for before a table, and finding them ends the command even when there is
    // nobody to take them.
    if (GetClipboardFileNames(files)) {
        // The owner inserts the files into the node once this command is over.
        if (m_node && OnDropFiles) OnDropFiles(m_node, files);
        return;
    }
    if (m_clipMan && m_clipMan->Node() && m_clipMan->HasTable()) m_clipMan->PasteTable();
}

bool TMonoGrid::CanSelectAll()
{
    TNodeViewState *s = State();
    return s && s->CanSelectAll();
}

bool TMonoGrid::CanDeselect()
{
    TNodeViewState *s = State();
    return s && s->HasSelectedRows();
}

bool TMonoGrid::Deselect()
{
    if (!CanDeselect()) return false;
    ClearMarks();
    return true;
}

// --- editing in place ---------------------------------------------------------------------------

TInplaceEdit *TMonoGrid::CreateEditor()
{
    // Paste and StoreEditorText cast the grid's editor to this class without checking, so it must
    // stay the class created here or a base of it.
    return new TMonoGridEdit(this);
}

bool TMonoGrid::GridCanEditCell() const
{
    if (!m_node || !m_node->IsReady() || !m_node->CanEdit()) return false;
    const int index = SelectedIndex();
    if (index < 0 || index >= FieldCount()) return false;
    TField *field = Fields(index);
    // A column without a field passes this test; there is no extension that could forbid the edit.
    if (!field) return true;
    TFieldExt *ext = FieldExtOf(field);
    if (!ext || !ext->CanEdit() || field->IsBlob()) return false;
    if (ext->GetStyle() && ext->GetStyle()->Column()->ReadOnly()) return false;
    // Some plain fields accept values just from their picker and not from typing, so the in-place
    // editor is refused for them.
    if (auto *plain = dynamic_cast<TPlainExt *>(ext); plain && !plain->Editor()->ManualInput())
        return false;
    return true;
}

bool TMonoGrid::CanEditShow() const
{
    // The flag is set while BeforeEditToggle posts a record; an editor shown at that moment would
    // open on a record about to leave edit mode.
    return !m_posting && TZqDbGrid::CanEditShow();
}

bool TMonoGrid::CanEditModify() const
{
    return TZqDbGrid::CanEditModify() && GridCanEditCell();
}

void TMonoGrid::NavigatorMotions(TFormMotion &horizontal, TFormMotion &vertical) const
{
    // These defaults serve a grid without a setup. With one, new and existing records each have
    // their own pair of motions.
    horizontal = fmForward;
    vertical = fmForward;
    if (!m_setup) return;
    TGridNavigator *nav = m_setup->Navigator();
    const bool inserting = m_node && m_node->IsInserting();
    horizontal = inserting ? nav->InsHrzMotion() : nav->EditHrzMotion();
    vertical = inserting ? nav->InsVrtMotion() : nav->EditVrtMotion();
}

bool TMonoGrid::IsCellEditing() const
{
    // A cell counts as being edited when the base class says so and at least one motion leads
    // somewhere; with both set to none the answer is no.
    if (!TZqDbGrid::IsCellEditing()) return false;
    TFormMotion horizontal = fmNone;
    TFormMotion vertical = fmNone;
    NavigatorMotions(horizontal, vertical);
    return horizontal != fmNone || vertical != fmNone;
}

void TMonoGrid::VerticalMotion(TFormMotion motion)
{
    if (motion == fmNone) {
        // No vertical motion means the edit ends here: the record is posted and the cursor stays
        // on it.
        BeforeEditToggle();
        return;
    }
    // Read before the step, because moving off a new record posts it and the node then no longer
    // reports an insert.
    const bool inserting = m_node && m_node->IsInserting();
    StepRow(motion == fmForward);
    // A posted new record is followed by the next one.
    if (inserting && m_node && m_node->IsBrowsing() && m_node->CanInsert()) {
        m_node->StartInsert();
        m_node->InsertIfTask();
    }
}

void TMonoGrid::NextCell()
{
    TFormMotion horizontal = fmNone;
    TFormMotion vertical = fmNone;
    NavigatorMotions(horizontal, vertical);
    if (horizontal == fmNone) {
        // Without a horizontal motion the columns are not searched, and the column stays as it is
        // unless the vertical move changes it.
        VerticalMotion(vertical);
        return;
    }
    const int step = horizontal == fmForward ? 1 : -1;
    const auto modifiable = [this](int index) {
        TField *field = Fields(index);
        TFieldExt *ext = field ? FieldExtOf(field) : nullptr;
        return ext && ext->CanModify();
    };
    // The search starts beside the current column and passes over those that cannot be changed:
    // from column 0 with column 1 locked it stops at column 2.
    for (int i = SelectedIndex() + step; i >= 0 && i < FieldCount(); i += step)
        if (modifiable(i)) {
            GridSelectColumn(this, i);
            return;
        }
    // The row had no further column in this direction. After the vertical move the search starts
    // again at the opposite edge: at column 0 when going forward, at the last one when going back.
    VerticalMotion(vertical);
    const int from = step > 0 ? 0 : FieldCount() - 1;
    for (int i = from; i >= 0 && i < FieldCount(); i += step)
        if (modifiable(i)) {
            GridSelectColumn(this, i);
            return;
        }
    // No column can be changed, so the cursor rests at the edge where the search began.
    GridSelectColumn(this, from);
}

void TMonoGrid::PostEditor()
{
    TDataSet *ds = ActiveDataSet();
    // Text is written to the record just while the editor has the focus and the data set is
    // editing or inserting; in other states there is nothing pending to take over.
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert) && GridEditorFocused())
        UpdateRecord();
}

void TMonoGrid::ExportToExcel()
{
    if (m_node && m_node->IsReady()) m_node->ExportExcelTable(this);
}

void TMonoGrid::BeforeEditToggle()
{
    // The editor's text goes into the record first, since ending the edit posts what the record
    // holds at that time.
    PostEditor();
    if (!m_node || !m_node->IsReady() || !m_node->InEditMode()) return;
    // The editor stays closed while the record is posted.
    TRestore<bool> posting(m_posting, true);
    // The guard above resets the posting flag even when the update or the posting throws, so the
    // editor can open again for a correction.
    UpdateRecord();
    m_node->EndEdit(true);
}

void TMonoGrid::StoreEditorText(TField *field, const QString &text)
{
    auto *editor = static_cast<TMonoGridEdit *>(InplaceEditor());
    // For the current field the text goes through the open editor, which keeps what it shows in
    // step with the record; other fields take the base class's path.
    if (editor && field == SelectedField())
        editor->SetFieldText(text);
    else
        TZqDbGrid::StoreEditorText(field, text);
}

void TMonoGrid::CancelRecordEdit()
{
    // A node in edit mode cancels through its own method, so the node leaves that mode as well;
    // otherwise the base class cancels the record alone.
    if (m_node && m_node->IsReady() && m_node->InEditMode())
        m_node->CancelEdits();
    else
        TZqDbGrid::CancelRecordEdit();
}
