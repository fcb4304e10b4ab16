// The move-on rule of a data node: where the cursor goes after an edit or an action on a row.
// Before the edit the rows around the current one are remembered by bookmark, because a posted
// record may leave its place (a sorted or filtered view); with marked rows the rule walks the
// marks in turn instead.

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>

namespace {

bool IsEditing(TDataSet *dataSet)
{
    return dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
}

} // namespace

void TAntihunt::Forget()
{
    m_next = {};
    m_prior = {};
}

void TAntihunt::GoTo(const QByteArray &bookmark)
{
    if (m_node) m_node->GotoBookmarkText(QString::fromLatin1(bookmark));
}

TAntihunt::TRowRef TAntihunt::CurrentRow() const
{
    TRowRef row;
    TDataSet *ds = m_node->DataSet();
    row.Bookmark = ds->GetBookmark();
    const QList<TField *> keys = GetKeyFields(ds);
    QVariantList values;
    QStringList names;
    for (TField *field : keys) {
        names << field->FieldName();
        values << field->Value();
    }
    row.KeyNames = names.join(QLatin1Char(';'));
    row.KeyValues = values.size() == 1 ? values.first() : QVariant(values);
    return row;
}

bool TAntihunt::StepOnto(const TRowRef &row, int direction)
{
    // Most often the remembered row is still the neighbour: a plain step keeps the views'
    // scrolling as it is.
    TDataSet *ds = m_node->DataSet();
    if (direction > 0)
        ds->Next();
    else
        ds->Prior();
    if (direction > 0 ? ds->Eof() : ds->Bof()) return false;
    const TRowRef here = CurrentRow();
    return here.KeyNames.isEmpty()
               ? here.Bookmark == row.Bookmark
               : here.KeyNames == row.KeyNames && here.KeyValues == row.KeyValues;
}

void TAntihunt::GoTo(const TRowRef &row)
{
    if (!m_node || m_node->GotoBookmarkText(QString::fromLatin1(row.Bookmark))) return;
    // The post re-read the rows: the row is found again by its key.
    if (!row.KeyNames.isEmpty()) m_node->DataSet()->Locate(row.KeyNames, row.KeyValues);
}

void TAntihunt::Prepare()
{
    if (!Enabled() || m_suspended > 0 || !m_node) return;
    TDatabus *bus = m_node->GetNodeBus();
    if (!bus || bus->IsBusy() || bus->HasPendingNode() || bus->SelectedNode() != m_node) return;
    TRestore<bool> preparing(m_preparing, true);
    Forget();
    if (Deselect() && !m_marks.isEmpty()) {
        m_node->RowSelector()->SelectCurrent(false);
        m_marks.removeFirst();
        return;
    }
    TDataSet *ds = m_node->DataSet();
    if (!m_node->HasData() || !ds) return;
    const QByteArray start = ds->GetBookmark();
    ds->DisableControls();
    {
        TOnFailure enable([ds] { ds->EnableControls(); });
        ds->Next();
        if (!ds->Eof()) m_next = CurrentRow();
        ds->GotoBookmark(start);
        ds->Prior();
        if (!ds->Bof()) m_prior = CurrentRow();
        ds->GotoBookmark(start);
    }
    ds->EnableControls();
}

void TAntihunt::RepairLostRow()
{
    TRowSelector *selector = m_node->RowSelector();
    // A post that read the rows again gave the marked rows new bookmarks: the list follows them
    // and keeps its order.
    for (QByteArray &mark : m_marks) mark = selector->MovedKey(mark);
    // The edited row left the data set's view: it is marked again where it stood in the list.
    if (!selector->RemoveInvalidKeys()) return;
    selector->SelectCurrent(true);
    const QByteArray current = selector->CurrentKey();
    if (!current.isEmpty())
        m_marks.insert(std::clamp(qsizetype(m_index), qsizetype(0), m_marks.size()), current);
}

void TAntihunt::ReloadMarks()
{
    m_node->RowSelector()->GetKeys(m_marks);
}

void TAntihunt::GoNext()
{
    if (!m_node) return;
    TDataSet *ds = m_node->DataSet();
    if (m_marks.isEmpty()) {
        if (m_next.IsEmpty() && m_prior.IsEmpty())
            ds->Next();
        else if (m_next.IsEmpty())
            ds->Last();
        else if (!StepOnto(m_next, 1))
            GoTo(m_next);
    } else if (Deselect()) {
        GoTo(m_marks.first());
    } else {
        RepairLostRow();
        if (m_index >= m_marks.size() - 1) {
            const QByteArray last = m_marks.isEmpty() ? QByteArray() : m_marks.value(m_index);
            ReloadMarks();
            m_index = std::max(0, int(m_marks.indexOf(last)));
        }
        if (!m_marks.isEmpty()) {
            m_index = m_index + 1 >= m_marks.size() ? 0 : m_index + 1;
            GoTo(m_marks.at(m_index));
        }
    }
    Forget();
}

void TAntihunt::GoPrior()
{
    if (!m_node) return;
    TDataSet *ds = m_node->DataSet();
    if (m_marks.isEmpty()) {
        if (m_next.IsEmpty() && m_prior.IsEmpty())
            ds->Prior();
        else if (m_prior.IsEmpty())
            ds->First();
        else if (!StepOnto(m_prior, -1))
            GoTo(m_prior);
    } else {
        RepairLostRow();
        if (m_index <= 0) {
            const QByteArray first = m_marks.isEmpty() ? QByteArray() : m_marks.value(m_index);
            ReloadMarks();
            m_index = std::max(0, int(m_marks.indexOf(first)));
        }
        if (!m_marks.isEmpty()) {
            m_index = m_index - 1 < 0 ? int(m_marks.size()) - 1 : m_index - 1;
            GoTo(m_marks.at(m_index));
        }
    }
    Forget();
}

void TAntihunt::Reset()
{
    m_marks.clear();
    if (m_node && Enabled() && m_node->HasMarkedRows()) {
        m_node->GotoFirstMarked();
        if (m_node->SelectedCount() < 2)
            m_node->SetSelectAll(0);
        else
            ReloadMarks();
    }
    m_index = 0;
}

void TAntihunt::Finish()
{
    if (m_node && !m_marks.isEmpty()) {
        TRowSelector *selector = m_node->RowSelector();
        if (selector->RemoveInvalidKeys()) selector->SelectCurrent(true);
        m_marks.clear();
    }
    m_index = 0;
    Forget();
}

bool TAntihunt::Resume()
{
    const bool was = m_suspended > 0;
    if (was) --m_suspended;
    return was;
}

void TDataNode::AntihuntStep()
{
    if (HasData() && !IsEditing(m_dataSet)) m_antihunt->GoNext();
}

void TDataNode::AntihuntStepBack()
{
    if (HasData() && !IsEditing(m_dataSet)) m_antihunt->GoPrior();
}
