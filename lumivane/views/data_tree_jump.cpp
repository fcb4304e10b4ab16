// The data tree's side of the jump combo: the combo's list shows the top-level rows and the
// rows of the current path, a picked item selects its row, and the combo shows the current row.

#include "lumivane/controls/tree_menu.h"
#include "lumivane/views/data_tree.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QFont>

namespace {

// The index into the tree's list of shown rows that a list item carries.
constexpr int kRowRole = Qt::UserRole + 7;

} // namespace

TTreeMenu *TDataTree::JumpCombo() const
{
    return m_jumpCombo;
}

void TDataTree::SetJumpCombo(TTreeMenu *combo)
{
    if (combo == m_jumpCombo) return;
    if (m_jumpCombo) {
        m_jumpCombo->OnFillList = nullptr;
        m_jumpCombo->OnSelect = nullptr;
    }
    m_jumpRows.clear();
    if (m_destroying) {
        m_jumpCombo = nullptr;
        return;
    }
    m_jumpCombo = combo;
    if (!combo) return;
    combo->OnFillList = [this](TTreeMenu *) { FillJumpCombo(); };
    combo->OnSelect = [this](TTreeMenu *) { RunGuarded([this] { JumpComboSelect(); }); };
    UpdateJumpCombo();
}

void TDataTree::FillJumpCombo()
{
    m_jumpRows.clear();
    if (!m_jumpCombo || IsEmpty()) return;
    TPolylineNode *current = GetCurrentItem();
    TPolylineNode *top = current ? current->TopLevelAncestor() : nullptr;
    // The rows of the current path below its top-level row, top first.
    QList<TPolylineNode *> path;
    for (TPolylineNode *row = current; row && row != top && row->Parent(); row = row->Parent())
        path.prepend(row);
    QTreeWidgetItem *currentItem = nullptr;
    auto add = [&](QTreeWidgetItem *parent, TPolylineNode *row) {
        QTreeWidgetItem *item =
            m_jumpCombo->AddItem(parent, row->Text(), RowPicture(row), row->RowObject());
        item->setData(0, kRowRole, int(m_jumpRows.size()));
        m_jumpRows.append(row);
        if (row == current) currentItem = item;
        return item;
    };
    m_jumpCombo->ListBeginUpdate();
    {
        TOnFailure unlock([this] { m_jumpCombo->ListEndUpdate(); });
        for (TPolylineNode *row : Root()->Children()) {
            QTreeWidgetItem *item = add(nullptr, row);
            if (row != top) continue;
            for (TPolylineNode *step : path) item = add(item, step);
        }
    }
    m_jumpCombo->ListEndUpdate();
    if (currentItem) {
        QFont font = currentItem->font(0);
        font.setBold(true);
        currentItem->setFont(0, font);
        m_jumpCombo->TreeList()->setCurrentItem(currentItem);
    }
}

void TDataTree::JumpComboSelect()
{
    if (!m_jumpCombo) return;
    const QTreeWidgetItem *item = m_jumpCombo->TreeList()->currentItem();
    const QVariant index = item ? item->data(0, kRowRole) : QVariant();
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= m_jumpRows.size()) return;
    TPolylineNode *picked = m_jumpRows[index.toInt()];
    // Only a row that still stands where the list showed it: a top-level row or one on the way
    // to the current row.
    bool alive = false;
    for (TPolylineNode *row : Root()->Children()) alive = alive || row == picked;
    for (TPolylineNode *row = GetCurrentItem(); row && !alive; row = row->Parent())
        alive = row == picked;
    if (!alive) return;
    if (picked != GetCurrentItem()) SetSelectedItem(picked->GetIndex());
    UpdateJumpCombo();
}

void TDataTree::UpdateJumpCombo()
{
    if (!m_jumpCombo || m_destroying || HasTreeState(tsBuilding | tsClearing)) return;
    // What the user is typing there stays until the tree takes the focus again.
    if (m_jumpCombo->hasFocus() && m_jumpCombo->isModified()) return;
    TPolylineNode *current = IsEmpty() ? nullptr : GetCurrentItem();
    m_jumpCombo->SetItem(current ? current->RowObject() : nullptr,
                         current ? RowPicture(current) : QPixmap(), GetCurrentCaption());
}
