/*
 * Builds the title menu once in the constructor and reuses it for whichever column was clicked.
 * PopupFor stores the column through Prepare, which enables the items that fit it, and then shows
 * the menu. A click later finds the field again from the stored column index, so Prepare has to
 * run before the handlers mean anything. The handlers repeat the null checks on field and node
 * themselves, because they can run after the grid has changed.
 */
#include "lumivane/views/grid_title_menu.h"

#include "lumivane/controls/collector.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

namespace {

// Lexicon numbers of the item captions; kLexCaption labels the input box instead, and
// kMsgRemoveField is a prompter message.
constexpr int kLexSort = 221;
constexpr int kLexColorScheme = 306;
constexpr int kLexHide = 158;
constexpr int kLexShowAll = 101;
constexpr int kLexEditCaption = 384;
constexpr int kLexCaption = 49;
constexpr int kLexCopy = 195;
constexpr int kLexDelete = 157;
constexpr int kLexProperties = 45;
constexpr int kMsgRemoveField = 50097;

} // namespace

LV_PUBLISHED(TGridTitleMenu, TPopupMenu) {}

TGridTitleMenu::TGridTitleMenu(TMonoGrid *grid) : TPopupMenu(grid), m_grid(grid)
{
    SetName(QStringLiteral("GridTitleMenu"));
    Handle()->setObjectName(QStringLiteral("GridTitleMenu"));
    m_sort = AddItem(QStringLiteral("mi_TitleSort"), kLexSort, &TGridTitleMenu::SortClick);
    AddSeparator();
    m_colorScheme = AddItem(QStringLiteral("mi_TitleColorScheme"), kLexColorScheme,
                            &TGridTitleMenu::ColorSchemeClick);
    AddSeparator();
    m_hide = AddItem(QStringLiteral("mi_TitleHide"), kLexHide, &TGridTitleMenu::HideClick);
    m_showAll =
        AddItem(QStringLiteral("mi_TitleShowAll"), kLexShowAll, &TGridTitleMenu::ShowAllClick);
    AddSeparator();
    m_editCaption = AddItem(QStringLiteral("mi_TitleEditCaption"), kLexEditCaption,
                            &TGridTitleMenu::EditCaptionClick);
    m_copy = AddItem(QStringLiteral("mi_TitleCopy"), kLexCopy, &TGridTitleMenu::CopyClick);
    AddSeparator();
    m_delete = AddItem(QStringLiteral("mi_TitleDelete"), kLexDelete, &TGridTitleMenu::DeleteClick);
    AddSeparator();
    m_properties = AddItem(QStringLiteral("mi_TitleProperties"), kLexProperties,
                           &TGridTitleMenu::PropertiesClick);
}

TMenuItem *TGridTitleMenu::AddItem(const QString &name, int caption,
                                   void (TGridTitleMenu::*click)())
{
    auto *item = new TMenuItem(this);
    item->SetName(name);
    item->SetCaption(LexiconText(caption));
    // Each handler is called through RunGuarded, so a new item added here gets the same wrapping
    // without code of its own.
    item->OnClick = [this, click](TObject *) { RunGuarded([this, click] { (this->*click)(); }); };
    Items()->Add(item);
    return item;
}

void TGridTitleMenu::AddSeparator()
{
    auto *line = new TMenuItem(this);
    line->SetCaption(QStringLiteral("-"));
    Items()->Add(line);
}

TField *TGridTitleMenu::Field() const
{
    // The index is checked against the present field count on every call: column 4 of a grid that
    // now has 4 fields gives null, as does -1.
    if (m_column < 0 || m_column >= m_grid->FieldCount()) return nullptr;
    return m_grid->Fields(m_column);
}

TFieldExt *TGridTitleMenu::Ext() const
{
    TField *field = Field();
    return field ? FieldExtOf(field) : nullptr;
}

TDataNode *TGridTitleMenu::UsableNode() const
{
    TDataNode *node = m_grid->Node();
    return node && node->IsReady() && !node->IsAgileNode() ? node : nullptr;
}

void TGridTitleMenu::Prepare(int column)
{
    // The column must be stored first, since Field() and Ext() below read it.
    m_column = column;
    TField *field = Field();
    TFieldExt *ext = Ext();
    TDataNode *node = UsableNode();
    const bool hasField = field != nullptr;
    TDataNode *gridNode = m_grid->Node();
    // Sorting asks the grid's node directly instead of UsableNode(), so it can be offered where
    // the other node actions are not. It also needs the title to have been pressed.
    m_sort->SetEnabled(hasField && gridNode && gridNode->CanSort() && m_grid->TitleWasPressed());
    m_colorScheme->SetEnabled(hasField && node);
    m_hide->SetEnabled(hasField && node);
    // This item concerns the whole node, so it stays enabled even when the column is -1.
    m_showAll->SetEnabled(node != nullptr);
    m_editCaption->SetEnabled(node && ext);
    m_copy->SetEnabled(hasField);
    m_delete->SetEnabled(hasField && node && ext && ext->CanRemove());
    m_properties->SetEnabled(hasField && DialogServices().ShowPropertyDialog);
}

void TGridTitleMenu::PopupFor(int column, int x, int y)
{
    Prepare(column);
    Popup(x, y);
}

void TGridTitleMenu::SortClick()
{
    TField *field = Field();
    TDataNode *node = m_grid->Node();
    if (!field || !node || !node->CanSort()) return;
    m_grid->SortByField(field);
}

void TGridTitleMenu::ColorSchemeClick()
{
    // Only a TPlainExt that has a style carries a colour scheme to edit; for any other field the
    // click ends here.
    auto *plain = dynamic_cast<TPlainExt *>(Ext());
    TDataNode *node = UsableNode();
    if (!plain || !node || !plain->GetStyle()) return;
    // The window title joins the column's label and this item's own caption, so it follows the
    // lexicon's wording.
    const QString caption =
        Field()->DisplayLabel() + QStringLiteral(" - ") + StripHotkey(m_colorScheme->Caption());
    ExecuteCollector(node->GetNodeBus(), plain->GetStyle()->ColorScheme(), caption, false);
    m_grid->viewport()->update();
}

void TGridTitleMenu::HideClick()
{
    TField *field = Field();
    if (!field || !UsableNode()) return;
    m_grid->SetFieldVisible(field, false);
}

void TGridTitleMenu::ShowAllClick()
{
    TDataNode *node = UsableNode();
    if (!node) return;
    node->ShowAllFields();
    // The node changes which fields show, and the grid has to be told separately to lay out its
    // columns again.
    m_grid->LayoutChanged();
}

void TGridTitleMenu::EditCaptionClick()
{
    TFieldExt *ext = Ext();
    TDataNode *node = UsableNode();
    if (!ext || !node || !Field()) return;
    // The box starts with the present label and hands the edited one back in the same variable.
    // Its title is node label and field name, such as "Orders.QTY".
    QString text = Field()->DisplayLabel();
    const QString caption = node->DisplayLabel() + QLatin1Char('.') + Field()->FieldName();
    // A cancelled box or an empty text leaves the old label in place.
    if (!InputString(caption, LexiconText(kLexCaption), text, m_grid) || text.isEmpty()) return;
    ext->RenameLabel(text);
    m_grid->viewport()->update();
}

void TGridTitleMenu::CopyClick()
{
    if (TField *field = Field()) CopyTextToClipboard(field->DisplayLabel());
}

void TGridTitleMenu::DeleteClick()
{
    TFieldExt *ext = Ext();
    TDataNode *node = UsableNode();
    // CanRemove() is tested only in Prepare, so code that calls for a removal must keep the item's
    // enabled state up to date.
    if (!ext || !node || !Field()) return;
    if (!GetPrompter()->Confirm({kMsgRemoveField, Field()->DisplayLabel()})) return;
    // m_column is not reset afterwards, so the same index may now mean another field until the
    // next Prepare.
    node->RemoveFieldExt(ext, false, true);
}

void TGridTitleMenu::PropertiesClick()
{
    TField *field = Field();
    const auto &show = DialogServices().ShowPropertyDialog;
    // The dialog is a replaceable service that may be unset; Prepare disables the item in that
    // case, and this check covers a direct call.
    if (!field || !show) return;
    bool applyToAll = false;
    show(field->DisplayLabel() + QStringLiteral(" - ") + StripHotkey(m_properties->Caption()),
         field, applyToAll);
    m_grid->viewport()->update();
}
