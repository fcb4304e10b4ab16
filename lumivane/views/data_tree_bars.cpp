// The data tree's folder bar: one button per top-level row, kept in step with the rows, with the
// glyph and the short caption the user can give each node.

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/side_bar.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"

#include <QInputDialog>
#include <QPixmapCache>

namespace {

bool AskLine(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, value, &ok);
    if (ok) value = text;
    return ok;
}

TPolylineNode *TopRowOf(TPolylineNode *root, TProtoNode *node)
{
    if (!root) return nullptr;
    // The folder bar asks for the rows in their order as it fills: the row after the one found
    // last is looked at first, so filling a bar of many thousand folders does not search the
    // rows once per button.
    static size_t s_next = 0;
    const std::vector<TPolylineNode *> &rows = root->Children();
    if (s_next < rows.size() && rows[s_next]->BusObject == node) return rows[s_next++];
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->BusObject == node) {
            s_next = i + 1;
            return rows[i];
        }
    return nullptr;
}

} // namespace

std::function<bool(const QString &, const QString &, QString &)> TDataTree::InputLine = AskLine;

void TDataTree::SetFolderBar(TSideBar *bar)
{
    if (m_destroying || bar == m_folderBar) return;
    if (m_folderBar) {
        m_folderBar->OnSelect = nullptr;
        m_folderBar->OnGetGlyph = nullptr;
        m_folderBar->OnGetCaption = nullptr;
        m_folderBar->OnChangeGlyph = nullptr;
        m_folderBar->OnEditCaption = nullptr;
    }
    m_folderBar = bar;
    if (!bar) return;
    bar->OnSelect = [this](TProtoNode *node) { RunGuarded([&] { FolderBarSelect(node); }); };
    bar->OnGetGlyph = [this](TProtoNode *node, QPixmap &glyph) { FolderBarGlyph(node, glyph); };
    bar->OnGetCaption = [this](TProtoNode *node, QString &caption, QString &hint) {
        TPolylineNode *row = TopRowOf(Root(), node);
        const QString rowCaption = row ? row->Text() : (node ? node->DisplayLabel() : QString());
        if (node && !node->ShortLabel().isEmpty()) {
            caption = node->ShortLabel();
            hint = rowCaption;
        } else {
            caption = rowCaption;
            hint.clear();
        }
    };
    bar->OnChangeGlyph = [this](TProtoNode *node, int) {
        RunGuarded([&] { EditFolderBarGlyph(node); });
    };
    bar->OnEditCaption = [this](TProtoNode *node) {
        RunGuarded([&] { EditFolderBarCaption(node); });
    };
    RefreshFolderBar();
}

void TDataTree::FolderBarSelect(TProtoNode *node)
{
    SelectTopNode(node);
}

void TDataTree::FolderBarGlyph(TProtoNode *node, QPixmap &glyph)
{
    TNodeStyle *style = node ? node->Style() : nullptr;
    if (style && style->Glyph32() && !style->Glyph32()->Empty()) {
        glyph = QPixmap::fromImage(style->Glyph32()->Image());
        return;
    }
    if (ZQ && ZQ->LargeFolderBitmap() && !ZQ->LargeFolderBitmap()->Empty()) {
        // The picture of every folder without its own: converted once, not once per button.
        const QImage image = ZQ->LargeFolderBitmap()->Image();
        const QString key = QStringLiteral("lv_large_folder_%1").arg(image.cacheKey());
        if (!QPixmapCache::find(key, &glyph)) {
            glyph = QPixmap::fromImage(image);
            QPixmapCache::insert(key, glyph);
        }
    }
}

void TDataTree::EditFolderBarGlyph(TProtoNode *node)
{
    TNodeStyle *style = node ? node->Style() : nullptr;
    if (!style) return;
    TBitmap glyph;
    if (style->Glyph32()) glyph.Assign(style->Glyph32());
    if (!EditPictureInDialog(&glyph, true)) return;
    style->SetGlyph32(&glyph);
    if (m_folderBar) m_folderBar->UpdateNode(node);
}

void TDataTree::EditFolderBarCaption(TProtoNode *node)
{
    if (!node || !InputLine) return;
    TPolylineNode *row = TopRowOf(Root(), node);
    QString value = !node->ShortLabel().isEmpty() ? node->ShortLabel()
                                                  : (row ? row->Text() : node->DisplayLabel());
    if (!InputLine(LexiconText(49), node->DisplayLabel(), value)) return;
    node->SetShortLabel(value);
    if (m_folderBar) m_folderBar->UpdateNode(node);
}

void TDataTree::RefreshFolderBar()
{
    viewport()->update();
    if (!m_folderBar) return;
    m_folderBar->Clear();
    const bool rows = !IsEmpty() && Root() && !Root()->Children().empty();
    // Enabled before the buttons come, not after: enabling a bar passes on to every button.
    m_folderBar->setEnabled(rows);
    if (rows) {
        for (TPolylineNode *row : Root()->Children()) m_folderBar->AddNode(row->BusObject);
        UpdateFolderBarSelection();
    }
    m_folderBar->setEnabled(!m_folderBar->IsEmpty());
}

void TDataTree::UpdateFolderBarSelection()
{
    if (!m_folderBar || m_folderBar->IsEmpty() || IsBusy()) return;
    if (TPolylineNode *current = GetCurrentItem())
        m_folderBar->SelectNode(current->TopLevelAncestor()->BusObject);
}

void TDataTree::UpdateFolderBarButton(TPolylineNode *row)
{
    // A node without a place in the bar is ignored, and a button not made yet is filled when
    // its place shows.
    if (m_folderBar && row && row->BusObject) m_folderBar->UpdateNode(row->BusObject);
}
