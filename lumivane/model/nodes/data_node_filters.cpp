// Filters, marks and quick search of a data node: the node composes one filter text from its
// parts (marks, user filter, stored filter, run-time filter, quick filter, field filter, key
// filter, task filter), keeps named marks of records and finds records by a typed text.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope_guard.h"

#include <QStringList>

namespace {

// Keeps the filter parts apart and turns them into the one text that the data set filters by. A
// method such as SetTempFilter changes its part and calls ApplyFilters, which takes the joined
// text from ComposeFilter, sets it if it differs from the present one and returns to the current
// record. Marks are stored as a label and a key condition, built by the same code as the key
// filter. Going to a mark and quick searching borrow the data set's filter text through
// SetTemporaryFilter and RestoreFilter; these share one saved text, so the pairs must not be
// nested.
constexpr int kMsgNoKeyFields = 50220;
constexpr int kMsgOtherNodeNoKeys = 50186;
constexpr int kMsgTextNotAcceptable = 50162;
constexpr int kMaxMarks = 1024;

// The quick-search modes.
enum { qsFirst, qsPrior, qsNext, qsLast };

// A closing bracket inside the name would end the bracketed form early, so it becomes an
// underscore: A]B gives [A_B].
QString FilterName(const TField *field)
{
    QString name = field->FieldName();
    name.replace(QLatin1Char(']'), QLatin1Char('_'));
    return QStringLiteral("[%1]").arg(name);
}

// Quotes inside the text are doubled so that it stays one literal: it's becomes 'it''s'.
QString QuoteText(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("'%1'").arg(text);
}

// The condition that the field has its current value, in the filter syntax. A text holding
// "*" is compared from both sides, so that it is never read as a wildcard.
QString RecordCondition(const TField *field)
{
    const QString name = FilterName(field);
    // A null has no value to compare with, so it needs a test of its own.
    if (field->IsNull()) return name + QLatin1String(" is null");
    const QVariant value = field->Value();
    // Whole numbers and booleans are written bare, other values as quoted text: the number 42
    // gives [No] = 42, the string 42 gives [No] = '42'.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return QStringLiteral("%1 = %2").arg(name, value.toString());
        case QMetaType::Bool:
            return QStringLiteral("%1 = %2").arg(name, value.toBool() ? QLatin1String("true")
                                                                      : QLatin1String("false"));
        default:
            break;
    }
    const QString text = field->AsString();
    if (text.contains(QLatin1Char('*')))
        return QStringLiteral("%1 >= %2 and %1 <= %2").arg(name, QuoteText(text));
    return QStringLiteral("%1 = %2").arg(name, QuoteText(text));
}

// A mark line: the label (its "=" signs shown as ":", so that the name part ends at the first
// "=") and the key filter.
QString MarkLine(QString label, const QString &keyFilter)
{
    label.replace(QLatin1Char('='), QLatin1Char(':'));
    // Label A=1 with key [No] = 7 becomes A:1=[No] = 7. Both places are filled in one call, so a
    // %2 typed in the label is not taken for the place of the key.
    return QStringLiteral("%1=%2").arg(label, keyFilter);
}

// Undoes MarkLine by cutting at the first "=": A:1=[No] = 7 gives [No] = 7, although the condition
// has an "=" itself. A line without "=" gives an empty text, which GotoMark and GetMarkFilter take
// as no key.
QString MarkKeyFilter(const QString &line)
{
    const int at = int(line.indexOf(QLatin1Char('=')));
    return at < 0 ? QString() : line.mid(at + 1);
}

} // namespace

// ---- composing the filter ---------------------------------------------------------------------

QString TDataNode::ComposeFilter()
{
    // A record must pass every part that is in force. With no part the result is empty, and
    // ApplyFilters then switches filtering off.
    QStringList parts;
    if (m_data->MarkFilterActive()) {
        const QString marks = GetMarkFilter();
        if (marks.isEmpty())
            m_data->SetMarkFilterActive(false); // the node is filtering: nothing is re-applied
        else
            parts << marks;
    }
    if (m_userFilterOn && !m_userFilter.isEmpty()) parts << m_userFilter;
    if (!m_data->StoredFilter().isEmpty()) parts << m_data->StoredFilter();
    if (!m_tempFilter.isEmpty()) parts << m_tempFilter;
    if (!m_data->QuickFilter().isEmpty()) parts << m_data->QuickFilter();
    if (!m_fieldFilter.isEmpty()) parts << m_fieldFilter;
    if (!m_keyFilter.isEmpty()) parts << m_keyFilter;
    if (TProTask *task = m_dataTasks[dteOnGetFilterStr]) {
        // The result is emptied before the run, so that a task that sets nothing adds no part and
        // an answer left from an earlier run is not used again.
        task->SetResultValue(Variant());
        task->Execute(this);
        const Variant answer = task->ResultValue();
        if (!answer.IsNull() && !answer.IsEmpty() && !answer.AsString().isEmpty())
            parts << answer.AsString();
    }
    // The brackets keep an OR inside one part from reaching into the next: marks A = 1 OR A = 2
    // with user filter Qty > 5 give (A = 1 OR A = 2) and (Qty > 5).
    for (QString &part : parts) part = QStringLiteral("(%1)").arg(part);
    return parts.join(QLatin1String(" and "));
}

// Returns true only when the filter text really changed. While streaming or not ready it does
// nothing; the parts stay stored and count at the next call.
bool TDataNode::ApplyFilters()
{
    if (IsStreaming() || !IsReady()) return false;
    // The earlier state is kept and put back, not simply cleared, so that a call made while the
    // node is already filtering does not end the outer one's state.
    const bool wasFiltering = HasNodeState(nsFiltering);
    SetNodeState(nsFiltering, true);
    bool changed = false;
    {
        TOnFailure undo([&] { SetNodeState(nsFiltering, wasFiltering); });
        if (m_dataSet->Active()) NotifyBus(bcUpdate);
        UnselectAllRows();
        m_dataSet->DisableControls();
        try {
            const QString text = ComposeFilter();
            // An equal text is not set again, which spares the data set a new filtering and the
            // tasks a needless run.
            if (text != m_dataSet->Filter()) {
                // The record is remembered as bookmark text before the filter changes and looked
                // up again afterwards, since the change can move the cursor.
                const QString current = GetBookmarkText();
                m_dataSet->SetFilter(text);
                // Filtered follows the text, so an empty filter never leaves the switch on here.
                m_dataSet->SetFiltered(!text.isEmpty());
                GotoBookmarkText(current);
                // This task runs while the controls are still disabled; dteOnFilterChange below
                // runs after they are enabled again, and only on an active data set.
                RunTask(dteOnSetFilterStr);
                changed = true;
            }
        } catch (...) {
            m_dataSet->EnableControls();
            throw;
        }
        m_dataSet->EnableControls();
        if (changed && m_dataSet->Active()) {
            NotifyBus(bcFilterChanged);
            RunTask(dteOnFilterChange);
        }
    }
    SetNodeState(nsFiltering, wasFiltering);
    return changed;
}

// Needs both the switch and a text: Filtered with an empty text does not count.
bool TDataNode::IsFiltered() const
{
    return IsOpen() && m_dataSet->Filtered() && !m_dataSet->Filter().isEmpty();
}

void TDataNode::DropEmptyFilter()
{
    if (IsReady() && m_dataSet->Filtered() && m_dataSet->Filter().isEmpty())
        m_dataSet->SetFiltered(false);
}

bool TDataNode::IsQuickFiltered() const
{
    return IsFiltered() && !m_data->QuickFilter().isEmpty();
}

// Stored, run-time and quick filters are not counted. Marks count by their switch alone, the other
// three only while the data set is really filtered.
bool TDataNode::AnyFilterActive() const
{
    const bool filtered = IsFiltered();
    return (filtered && m_userFilterOn && !m_userFilter.isEmpty()) ||
           (filtered && !m_keyFilter.isEmpty()) || (filtered && !m_fieldFilter.isEmpty()) ||
           m_data->MarkFilterActive();
}

// Drops what AnyFilterActive counts and leaves the stored, run-time and quick filters in force.
// The text of the user filter is kept, so it can be switched on again.
bool TDataNode::ClearFilters()
{
    if (!AnyFilterActive()) return false;
    m_keyFilter.clear();
    m_fieldFilter.clear();
    m_userFilterOn = false;
    SetNodeState(nsFiltering, true); // the mark switch must not apply on its own
    m_data->SetMarkFilterActive(false);
    SetNodeState(nsFiltering, false);
    return ApplyFilters();
}

// ---- the user's filter, the stored and the run-time filter -----------------------------------------

void TDataNode::SetUserFilter(const QString &value)
{
    if (value == m_userFilter) return;
    m_userFilter = value;
    // While the user filter is off, the new text is only stored and costs no filtering.
    if (m_userFilterOn) ApplyFilters();
}

void TDataNode::SetUserFilterActive(bool value)
{
    if (value == m_userFilterOn) return;
    m_userFilterOn = value;
    {
        // If the data set refuses the filter, the switch goes back, so that it does not show a
        // filter as on that was never applied.
        TOnFailure undo([&] { m_userFilterOn = !value; });
        ApplyFilters();
    }
}

// Moves the user filter into the stored one: stored A = 1 and user B = 2 give (A = 1) and (B = 2).
// The user part is then emptied, or the same condition would be in the composed text twice.
void TDataNode::MergeUserFilter()
{
    if (m_userFilter.isEmpty()) return;
    const QString stored = m_data->StoredFilter();
    const QString merged =
        stored.isEmpty() ? m_userFilter : QStringLiteral("(%1) and (%2)").arg(stored, m_userFilter);
    m_userFilterOn = false;
    m_userFilter.clear();
    SetRawFilter(QString());
    m_data->SetStoredFilter(merged);
}

void TDataNode::SetTempFilter(const QString &value)
{
    if (value == m_tempFilter) return;
    m_tempFilter = value;
    ApplyFilters();
}

// Sets the text on the data set directly, past ComposeFilter and the filter tasks. A call that
// succeeds must be followed by RestoreFilter, also when the work between them throws; a call that
// fails puts the old text back itself.
void TDataNode::SetTemporaryFilter(const QString &text)
{
    m_previousFilter = m_dataSet->Filter();
    {
        TOnFailure undo([&] { m_dataSet->SetFilter(m_previousFilter); });
        m_dataSet->SetFilter(text);
    }
}

void TDataNode::RestoreFilter()
{
    m_dataSet->SetFilter(m_previousFilter);
}

// ---- key filter and field filter ------------------------------------------------------------------

QString TDataNode::GetKeyFilter()
{
    // Opens the node if need be. The result is empty when it cannot open, has no rows or has no
    // key fields; otherwise each key field adds a condition, as in [No] = 7 and [Line] = 2.
    Open();
    if (!IsOpen() || m_dataSet->IsEmpty()) return QString();
    QStringList conditions;
    for (TField *field : GetKeyFields()) conditions << RecordCondition(field);
    return conditions.join(QLatin1String(" and "));
}

void TDataNode::SetKeyFilter(bool on)
{
    if (InEditMode()) return;
    if (on && !HasKeyFields()) {
        GetPrompter()->Inform({kMsgNoKeyFields});
        return;
    }
    // The key values are taken now, so the filter stays on this record's key when the cursor moves
    // later.
    m_keyFilter = on ? GetKeyFilter() : QString();
    ApplyFilters();
}

// Only stores the condition; the caller applies it, as ToggleFieldFilter does. A text that the
// field cannot take ends in BuildSearchCondition, before the old part is replaced.
void TDataNode::SetFieldFilter(const QString &text)
{
    m_fieldFilter = BuildSearchCondition(text, true);
}

void TDataNode::ToggleFieldFilter(const QString &text)
{
    if (InEditMode()) return;
    // A field filter that is stored but not in force is replaced by the new text, not cleared.
    if (IsFiltered() && !m_fieldFilter.isEmpty())
        m_fieldFilter.clear();
    else
        SetFieldFilter(text);
    ApplyFilters();
}

void TDataNode::TakeKeyFilterFrom(TDataNode *other)
{
    if (!other) return;
    if (!other->HasKeyFields()) GetPrompter()->Inform({kMsgOtherNodeNoKeys, other->DisplayLabel()});
    // The condition is a copy of the other node's current key and does not follow its cursor.
    m_data->SetStoredFilter(other->GetKeyFilter());
    m_data->Permission()->Insert()->Deny();
    m_data->Permission()->Delete()->Deny();
}

// ---- marks --------------------------------------------------------------------------------------

int TDataNode::AddMark()
{
    const QString label = GetCurrentCaption();
    const QString line = MarkLine(label, GetKeyFilter());
    TStrings *marks = m_data->Bookmarks();
    // The whole line is compared, so the same record under another label is a separate mark.
    const int existing = marks->IndexOf(line);
    if (existing >= 0) return existing;
    while (marks->Count() > kMaxMarks) marks->Delete(0);
    marks->Add(line);
    // The result is -1 for a new mark and the index of the existing one for a duplicate.
    return -1;
}

bool TDataNode::GotoMark(int index)
{
    TStrings *marks = m_data->Bookmarks();
    if (index < 0 || index >= marks->Count() || !IsOpen()) return false;
    const QString key = MarkKeyFilter(marks->Strings(index));
    if (key.isEmpty()) return false;
    // The record is found among the rows the node shows, by the conditions of its key.
    const QString shown = m_dataSet->Filter();
    // Filtering is switched off during the search, so the shown filter has to be part of the
    // searched text; otherwise a hidden record could be found. Qty > 5 with key [No] = 7 gives
    // (Qty > 5) and ([No] = 7).
    const QString search = m_dataSet->Filtered() && !shown.isEmpty()
                               ? QStringLiteral("(%1) and (%2)").arg(shown, key)
                               : key;
    QString found;
    DisableControls();
    {
        TOnFailure undo([&] { EnableControls(); });
        const QString start = GetBookmarkText();
        SetTemporaryFilter(search);
        try {
            const bool filtered = m_dataSet->Filtered();
            // FindFirst goes by the filter text even with Filtered off.
            m_dataSet->SetFiltered(false);
            if (m_dataSet->FindFirst()) found = GetBookmarkText();
            m_dataSet->SetFiltered(filtered);
        } catch (...) {
            RestoreFilter();
            throw;
        }
        // The usual filter comes back before the cursor is placed, so that the bookmark is looked
        // up among the rows the user sees. If nothing was found, the cursor returns to its start.
        RestoreFilter();
        if (found.isEmpty() || !GotoBookmarkText(found)) GotoBookmarkText(start);
    }
    EnableControls();
    return !found.isEmpty();
}

QString TDataNode::GetMarkFilter() const
{
    QStringList filters;
    TStrings *marks = m_data->Bookmarks();
    for (int i = 0; i < marks->Count(); ++i) {
        const QString key = MarkKeyFilter(marks->Strings(i));
        if (!key.isEmpty()) filters << key;
    }
    // A record has one key, so marks joined by "and" would match nothing; with OR each marked
    // record passes.
    return filters.join(QLatin1String(" OR "));
}

// ---- quick search -----------------------------------------------------------------------------

QString TDataNode::BuildSearchCondition(const QString &text, bool fieldFilter)
{
    TPrompter *prompter = GetPrompter();
    QList<TFieldExt *> fields;
    // The search covers the current field only, so the list holds one field or none.
    if (TFieldExt *current = NodeCurrentFieldHook ? NodeCurrentFieldHook(this) : nullptr)
        fields << current;
    if (fields.isEmpty()) prompter->Fail({fieldFilter ? 50141 : 50145});
    QStringList conditions;
    for (TFieldExt *ext : fields) {
        TField *field = ext ? ext->Field() : nullptr;
        // Fail must not return here, as the next lines use the field. The fieldFilter flag only
        // chooses which messages are given.
        if (!field) prompter->Fail({fieldFilter ? 50141 : 50145});
        if (field->Calculated())
            prompter->Fail({fieldFilter ? 50148 : 50146, field->DisplayLabel()});
        if (field->IsBlob() || field->DataType() == ftDataSet || field->DataType() == ftADT)
            prompter->Fail({fieldFilter ? 50149 : 50147, field->DisplayLabel()});
        if (!ext->IsAcceptableText(text, false))
            prompter->Fail({kMsgTextNotAcceptable, text, ext->GetTypeDescription()});
        const QString condition = ext->GetFilterCondition(text);
        if (!condition.isEmpty()) conditions << condition;
    }
    return conditions.join(QLatin1String(" or "));
}

// Moves to a match of the text in the current field and tells the bus whether there was one. An
// active filter stays in force, so hidden records are not found.
bool TDataNode::QuickSearch(const QString &text, int mode)
{
    if (!IsOpen()) return false;
    const bool wasSearching = HasNodeState(nsQuickSearch);
    SetNodeState(nsQuickSearch, true);
    bool found = false;
    {
        TOnFailure undo([&] { SetNodeState(nsQuickSearch, wasSearching); });
        const QString condition = BuildSearchCondition(text, false);
        const QString current = m_dataSet->Filter();
        const QString search =
            current.isEmpty() ? condition : QStringLiteral("%1 and %2").arg(current, condition);
        // Filtered with an empty text would lead into the branch for filtered data sets; switched
        // off, it takes the simpler one with the Find methods.
        DropEmptyFilter();
        DisableControls();
        try {
            if (m_dataSet->Filtered()) {
                // The temporary filter may read the rows again: the start and the row reached
                // are found again by their bookmarks.
                const QString start = GetBookmarkText();
                // If no row matches, this stays at the start, and the cursor returns there below.
                QString reached = start;
                SetTemporaryFilter(search);
                try {
                    if (!m_dataSet->IsEmpty()) {
                        const bool atStart = GotoBookmarkText(start);
                        // A start outside the found rows begins from the end of the mode's
                        // direction.
                        if ((mode == qsPrior || mode == qsNext) && !atStart) {
                            if (mode == qsPrior)
                                m_dataSet->Last();
                            else
                                m_dataSet->First();
                        }
                        const QByteArray before = m_dataSet->GetBookmark();
                        switch (mode) {
                            case qsFirst:
                                m_dataSet->First();
                                break;
                            case qsPrior:
                                m_dataSet->Prior();
                                break;
                            case qsNext:
                                m_dataSet->Next();
                                break;
                            default:
                                m_dataSet->Last();
                                break;
                        }
                        // Next on the last match leaves the cursor where it is, so an unchanged
                        // bookmark means that there is no further match. First and last succeed on
                        // any set that is not empty.
                        found = (mode == qsPrior || mode == qsNext)
                                    ? m_dataSet->GetBookmark() != before
                                    : true;
                        reached = GetBookmarkText();
                    }
                } catch (...) {
                    RestoreFilter();
                    throw;
                }
                RestoreFilter();
                GotoBookmarkText(reached);
            } else {
                SetTemporaryFilter(search);
                try {
                    NotifyBus(bcSearchStep);
                    switch (mode) {
                        case qsFirst:
                            // The Find methods use the filter text without narrowing the shown
                            // rows and move the cursor themselves, so no bookmarks are needed in
                            // this branch.
                            found = m_dataSet->FindFirst();
                            break;
                        case qsPrior:
                            found = m_dataSet->FindPrior();
                            break;
                        case qsNext:
                            found = m_dataSet->FindNext();
                            break;
                        default:
                            found = m_dataSet->FindLast();
                            break;
                    }
                } catch (...) {
                    RestoreFilter();
                    throw;
                }
                RestoreFilter();
            }
        } catch (...) {
            EnableControls();
            throw;
        }
        EnableControls();
    }
    SetNodeState(nsQuickSearch, wasSearching);
    // The bus hears the result only after the filter, the controls and the search state are back
    // as they were.
    NotifyBus(found ? bcSearchFound : bcSearchFailed);
    return found;
}
