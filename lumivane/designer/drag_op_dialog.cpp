/*
 * Offers eight drag operations as radio buttons and docks them in a wizard beside a field list, a
 * field map and a script text. The checked button's index is the task's method number; Choose
 * enables the page that method needs and turns the map grid round for an inverse edit.
 * AddDragOpPages fills the pages from the task and registers the step that stores the choice. The
 * three pages share the task's single Script, so only an enabled one writes to it.
 */
#include "lumivane/designer/drag_op_dialog.h"

#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The buttons, their dictionary keys DragOp0 to DragOp7 and the table of enabled choices in
// AddDragOpPages all run over this count, so they must change together.
constexpr int kOpCount = 8;
constexpr int kMsgOperationPage = 50028;
constexpr int kMsgFieldListPage = 50029;
constexpr int kMsgFieldMapPage = 50108;
constexpr int kMsgScriptPage = 61051;

QString OperationText(int index)
{
    const QString key = QStringLiteral("DragOp") + QString::number(index);
    TDictionary *dictionary = GetDictionary();
    return dictionary ? dictionary->Translate(key) : key;
}

TDataSet *MasterDataSetOf(TDataNode *node)
{
    TDataNode *master = node ? node->MasterSource() : nullptr;
    return master ? master->DataSet() : nullptr;
}

} // namespace

LV_PUBLISHED(TDragOpDlg, TDlgForm) {}

TDragOpDlg::TDragOpDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("DragOpDlg"));
    resize(360, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_actList = new QGroupBox(LexiconText(283), this);
    m_actList->setObjectName(QStringLiteral("ActList"));
    auto *column = new QVBoxLayout(m_actList);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < kOpCount; ++i) {
        auto *radio = new QRadioButton(OperationText(i), m_actList);
        radio->setObjectName(QStringLiteral("Op%1").arg(i));
        column->addWidget(radio);
        m_group->addButton(radio, i);
    }
    column->addStretch(1);
    layout->addWidget(m_actList, 1);
    // idClicked comes only from a click, so code that checks a button must call Choose itself, as
    // SetItemIndex does.
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int id) { RunGuarded([this, id] { Choose(id); }); });
}

QRadioButton *TDragOpDlg::Item(int index) const
{
    return qobject_cast<QRadioButton *>(m_group->button(index));
}

int TDragOpDlg::ItemIndex() const
{
    return m_group->checkedId();
}

void TDragOpDlg::SetItemIndex(int index)
{
    if (QRadioButton *radio = Item(index)) {
        radio->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusiveness is lifted for
        // a moment. An index without a button, such as -1, thus leaves nothing chosen.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    Choose(ItemIndex());
}

void TDragOpDlg::SetTask(IDragOpTask *task)
{
    m_task = task;
    SetItemIndex(task ? task->Method() : -1);
}

void TDragOpDlg::StoreMethod()
{
    // With nothing checked ItemIndex is -1 and the task keeps its method.
    if (m_task && ItemIndex() >= 0) m_task->SetMethod(ItemIndex());
}

void TDragOpDlg::Choose(int index)
{
    EnableLinkedPage(index == kDragSkipList);
    if (MapPage)
        MapPage->setEnabled(index == kDragMove || index == kDragCopy || index == kDragMoveDlg ||
                            index == kDragCopyDlg || index == kDragInverseEdit);
    if (ScriptPage) ScriptPage->setEnabled(index == kDragUDF);
    const bool inverse = index == kDragInverseEdit;
    const bool wasInverse = m_lastMethod == kDragInverseEdit;
    m_lastMethod = index;
    // Only a step into or out of inverse edit rebinds the grid. Going from kDragCopy to kDragMove
    // keeps the pairs; going from kDragCopy to kDragInverseEdit clears them, as they belong to the
    // old binding.
    if (inverse != wasInverse && MapGrid && m_task) {
        TDataNode *source = m_task->SourceNode();
        TDataNode *target = m_task->TargetNode();
        TDataSet *sourceData = source ? source->DataSet() : nullptr;
        MapGrid->ClearAll();
        if (sourceData && MapGrid->Source() == sourceData) {
            // The records edit their master: the target's master is filled from the source.
            MapGrid->Inverse = true;
            MapGrid->SetSource(MasterDataSetOf(target));
            MapGrid->SetTarget(sourceData);
        } else {
            MapGrid->Inverse = false;
            MapGrid->SetSource(sourceData);
            MapGrid->SetTarget(target ? target->DataSet() : nullptr);
        }
        MapGrid->SwapHeaders();
    }
    UpdateFinishState();
}

// False with nothing checked, and also when the checked operation is disabled, which happens when
// the task's stored method does not suit its nodes.
bool TDragOpDlg::CanFinish()
{
    QRadioButton *radio = Item(ItemIndex());
    return radio && radio->isEnabled();
}

TDragOpDlg *AddDragOpPages(TWizardDlg *wizard, IDragOpTask *task)
{
    if (!wizard || !task) return nullptr;
    TDataNode *source = task->SourceNode();
    TDataNode *target = task->TargetNode();
    const bool writable = source && !source->GetReadOnly();
    const bool differ = source != target;
    auto *op = new TDragOpDlg(wizard);
    // Indexed by method number; a missing source counts as not writable. With a read-only source
    // and a different target, for example, only entries 1, 3 and 7 are true.
    const bool enabled[kOpCount] = {
        writable && differ,
        differ,
        writable,
        true,
        writable && source->HasMasterLink(),
        writable,
        writable && target && target->HasMasterLink(),
        true,
    };
    for (int i = 0; i < kOpCount; ++i) op->Item(i)->setEnabled(enabled[i]);

    TStrings *script = task->Script();
    auto *list = new TFieldListDlg(wizard);
    list->HideDialogButtons();
    list->AllowEmpty = true;
    list->SrcList()->Types = LinkFieldTypes();
    list->SrcList()->EditableOnly = true;
    list->SetNode(source);
    // The script is read as field names for this method alone; for others its lines may be map
    // pairs or script text.
    if (task->Method() == kDragSkipList && script) list->LoadFieldNames(script->Text());

    auto *map = new TFieldMapDlg(wizard);
    TFieldGrid *grid = map->FieldGrid();
    grid->SetSourceQuiet(source ? source->DataSet() : nullptr);
    grid->SetTarget(target ? target->DataSet() : nullptr);
    if (script) grid->LoadMap(*script);

    auto *text = new QPlainTextEdit(wizard);
    text->setObjectName(QStringLiteral("ScriptText"));
    if (script) text->setPlainText(script->Text());

    // The pages are attached before SetTask, which runs Choose to enable or disable them. MapGrid
    // is still null during that call, so the pairs just loaded are not cleared.
    op->LinkedPage = list;
    op->MapPage = map;
    op->ScriptPage = text;
    op->SetTask(task);
    // The grid is bound to the task's nodes before the choice may turn it round.
    op->MapGrid = grid;
    // A task stored as an inverse edit is turned round here, because Choose would clear the map
    // without reloading it. SetTask has already recorded the method, so a later change to another
    // one counts as leaving inverse edit.
    if (task->Method() == kDragInverseEdit) {
        TDataNode *master = target ? target->MasterSource() : nullptr;
        grid->Inverse = true;
        grid->SetSourceQuiet(master ? master->DataSet() : nullptr);
        grid->SetTarget(source ? source->DataSet() : nullptr);
        grid->SwapHeaders();
        if (script) grid->LoadMap(*script);
    }

    // These pointers become null if a page is destroyed before the callback runs. The task is
    // captured as a plain pointer, so it must stay alive as long as the callback can be called.
    QPointer<TDragOpDlg> page(op);
    QPointer<TFieldListDlg> listPage(list);
    QPointer<TFieldMapDlg> mapPage(map);
    QPointer<QPlainTextEdit> textPage(text);
    wizard->AddDlgFormPage(op, WizardMessageText(kMsgOperationPage),
                           [page, listPage, mapPage, textPage, task] {
                               if (!page) return;
                               page->StoreMethod();
                               TStrings *script = task->Script();
                               if (!script) return;
                               // The first enabled page in the order list, map, text writes the
                               // script; when none is enabled the script stays as it was, though
                               // the method is already stored.
                               if (listPage && listPage->isEnabled())
                                   SplitListText(*script, listPage->GetFieldList());
                               else if (mapPage && mapPage->isEnabled())
                                   script->Assign(mapPage->FieldGrid()->Map());
                               else if (textPage && textPage->isEnabled())
                                   script->SetText(textPage->toPlainText());
                           });
    wizard->AddDlgFormPage(list, WizardMessageText(kMsgFieldListPage));
    wizard->AddDlgFormPage(map, WizardMessageText(kMsgFieldMapPage));
    wizard->AddPage(text, WizardMessageText(kMsgScriptPage));
    return op;
}
