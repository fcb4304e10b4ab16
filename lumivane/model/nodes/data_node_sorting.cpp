// Sorting of a data node. The engine sorts: a table (or a client data set) through its index
// field names, which the data set hands to its cursor's order, and a query through the ORDER BY
// clause of its SQL text; no rows are read to sort. The chosen column always follows the
// columns that must lead (the master link fields and the node's required sort) and is followed
// by the key fields, so that the order is total.
//
// Field names go into SQL text only when they are fields of the data set, and a name that is
// not a plain identifier is written as a quoted identifier.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/data/sql_codec.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/rtl/scope_guard.h"

#include <QRegularExpression>

namespace {

constexpr int kMsgCalculatedNotSortable = 50151;
constexpr int kMsgBlobNotSortable = 50152;
constexpr int kMsgSelectStarNotSortable = 50153;
constexpr int kMsgFieldNotSortable = 50154;
constexpr int kMsgSortListTooLong = 50174;
constexpr int kMaxIndexFieldNamesLength = 128;

// The items of `items` without the entries of `removed` (whole entries, any case).
QStringList WithoutEntries(QStringList items, const QStringList &removed)
{
    for (const QString &entry : removed)
        items.removeIf(
            [&](const QString &item) { return item.compare(entry, Qt::CaseInsensitive) == 0; });
    return items;
}

bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return plain.match(name).hasMatch();
}

QString QuotedSqlName(const QString &name)
{
    if (IsPlainIdentifier(name)) return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An ORDER BY item with a quoted identifier in front given back as the bare name (the rest of
// the item, a direction, is kept).
QString UnquotedSortItem(const QString &item)
{
    if (!item.startsWith(QLatin1Char('"'))) return item;
    QString name;
    int i = 1;
    for (; i < item.size(); ++i) {
        if (item.at(i) == QLatin1Char('"')) {
            if (i + 1 < item.size() && item.at(i + 1) == QLatin1Char('"')) {
                name += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        name += item.at(i);
    }
    return name + item.mid(i + 1);
}

} // namespace

bool TDataNode::CanSort() const
{
    if (!IsReady() || !m_dataSet || !HasRight(m_data->Permission()->Sort())) return false;
    return dynamic_cast<TMyQuery *>(m_dataSet) || SortsByIndexFields();
}

bool TDataNode::SortsByIndexFields() const
{
    if (IsFileDataSet()) return true;
    // A table whose engine orders it by any fields: a database server's, or one whose open
    // cursor says it sorts (the embedded database's).
    auto *table = dynamic_cast<TMyTable *>(m_dataSet);
    if (!table || !table->IndexName().isEmpty()) return false;
    return table->Capabilities().CanSort || (table->Database() && table->Database()->IsSQLBased());
}

int TDataNode::SortRefusal(const TFieldExt *ext) const
{
    const TField *field = ext ? ext->Field() : nullptr;
    if (!field) return 0;
    if (field->Calculated()) return kMsgCalculatedNotSortable;
    if (field->IsBlob() || field->DataType() == ftADT || field->DataType() == ftArray ||
        field->DataType() == ftReference || field->DataType() == ftDataSet)
        return kMsgBlobNotSortable;
    if (auto *plain = dynamic_cast<const TPlainExt *>(ext); plain && plain->NonSortable())
        return kMsgFieldNotSortable;
    return 0;
}

int TDataNode::SortRefusal(const TField *field) const
{
    return SortRefusal(FindFieldExt(field));
}

void TDataNode::SortByColumn(TField *field)
{
    TFieldExt *ext =
        field ? FindFieldExt(field) : (NodeCurrentFieldHook ? NodeCurrentFieldHook(this) : nullptr);
    if (!field && ext) field = ext->Field();
    if (!field) return;
    if (const int refusal = SortRefusal(ext)) {
        GetPrompter()->Inform({refusal, field->DisplayLabel()});
        return;
    }
    SortByField(field->FieldName());
}

bool TDataNode::SortByField(const QString &fieldName)
{
    SetNodeState(nsSorting, true);
    {
        TOnFailure clear([&] { SetNodeState(nsSorting, false); });
        if (TDatabus *bus = GetNodeBus()) {
            bus->PostSelectedNode();
            bus->NotifyUpdate();
        }
        UnselectAllRows();
        if (dynamic_cast<TMyQuery *>(m_dataSet))
            SortQuery(fieldName);
        else if (SortsByIndexFields())
            SortByIndexFields(fieldName);
    }
    SetNodeState(nsSorting, false);
    return true;
}

QString TDataNode::GetSortFields() const
{
    auto *query = dynamic_cast<TMyQuery *>(m_dataSet);
    if (!query) return GetIndexFieldNames();
    QStringList names;
    for (const QString &piece : SplitListItems(ExtractOrderBy(query->SQL().Text()))) {
        const QString item = piece.trimmed();
        if (item.isEmpty()) continue;
        if (item.at(0).isDigit()) {
            // A column number: the field of that number.
            const int number = item.section(QLatin1Char(' '), 0, 0).toInt();
            TField *field = nullptr;
            for (TField *f : m_dataSet->Fields())
                if (f->FieldNo() == number) field = f;
            names << (field ? field->FieldName() : item);
            continue;
        }
        names << UnquotedSortItem(item);
    }
    return names.join(QLatin1Char(';'));
}

QString TDataNode::GetIndexFieldNames() const
{
    return m_dataSet ? m_dataSet->IndexFieldNames() : QString();
}

void TDataNode::SetIndexFieldNames(const QString &value)
{
    if (m_dataSet) m_dataSet->SetIndexFieldNames(value);
}

QString TDataNode::ComposeSortList(const QString &fieldName) const
{
    QStringList keys; // the items of GetKeyFieldNames, without the joined text
    for (const TField *field : GetKeyFields()) keys += SplitListItems(field->FieldName());
    QStringList required = SplitListItems(m_data->RequiredSort()->GetFieldNames());
    QStringList links;
    if (m_dataSet && !dynamic_cast<TMyQuery *>(m_dataSet) && DataSetHasMasterLink(m_dataSet))
        links = SplitListItems(GetDetailLinkNamesText(m_dataSet));
    const QStringList chosen = SplitListItems(fieldName);
    QStringList sort;
    if (!required.isEmpty())
        sort = WithoutEntries(required, chosen) + chosen;
    else
        sort = chosen;
    if (!links.isEmpty()) {
        sort = WithoutEntries(sort, links);
        keys = WithoutEntries(keys, links);
    }
    keys = WithoutEntries(keys, sort);
    return (links + sort + keys).join(QLatin1Char(';'));
}

void TDataNode::CheckSortNames(const QStringList &names) const
{
    for (const QString &name : names)
        if (!m_dataSet->FindField(name))
            DatabaseError(QStringLiteral("Field '%1' not found").arg(name), m_dataSet->Name());
}

void TDataNode::SortQuery(const QString &fieldName)
{
    auto *query = static_cast<TMyQuery *>(m_dataSet);
    const QString sql = query->SQL().Text();
    TSQLCodec codec(sql);
    if (codec.IsSelectStar()) {
        GetPrompter()->Inform({kMsgSelectStarNotSortable, DisplayLabel()}, sql);
        return;
    }
    const QStringList names = SplitListItems(ComposeSortList(fieldName));
    CheckSortNames(names);
    QStringList items;
    for (const QString &name : names) items << QuotedSqlName(name);
    const QString text = codec.SetOrderBy(items.join(QLatin1Char(',')));
    // The node closes and opens again, and finds its row again by its key values.
    BeginReopen();
    {
        TOnFailure end([&] { EndReopen(); });
        query->SetSQLText(text);
    }
    EndReopen();
}

void TDataNode::SortByIndexFields(const QString &fieldName)
{
    const QString current = GetIndexFieldNames();
    const bool reopen = !IsFileDataSet() && (current.isEmpty() || CachedUpdatesActive(m_dataSet));
    const QString list = ComposeSortList(fieldName);
    if (list.size() >= kMaxIndexFieldNamesLength) {
        GetPrompter()->Inform({kMsgSortListTooLong, DisplayLabel()});
        return;
    }
    if (list == current) return;
    CheckSortNames(SplitListItems(list));
    if (reopen) {
        BeginReopen();
        {
            TOnFailure end([&] { EndReopen(); });
            SetIndexFieldNames(list);
        }
        EndReopen();
        return;
    }
    // The data set keeps its current row through the new order (the engine tells where it
    // went); the key values find it only when the data set could not.
    const TRowAnchor anchor = AnchorCurrentRow();
    SetIndexFieldNames(list);
    if (!anchor.IsEmpty() && !IsCurrentRow(anchor)) GotoAnchor(anchor);
    NotifyBus(bcRowsChanged);
}

bool TDataNode::IsCurrentRow(const TRowAnchor &anchor) const
{
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return false;
    const QList<TField *> keys = GetKeyFields();
    if (keys.isEmpty()) return m_dataSet->GetBookmark() == anchor.Bookmark;
    const QStringList names = SplitListItems(anchor.Fields);
    for (TField *key : keys) {
        const qsizetype i = names.indexOf(key->FieldName());
        if (i < 0 || i >= anchor.Values.size() || key->Value() != anchor.Values[i]) return false;
    }
    return true;
}
