/*
 * Turns the current record's key into text and finds a record again from such text or from a
 * filter condition. LocateByKeyText takes apart what RecordKey wrote, builds a condition from it
 * and hands that to LocateByCondition, which does the searching. RecordKey and SplitKeyText must
 * therefore agree on separator and quoting, and a change to one needs the same change in the
 * other.
 */
#include "lumivane/model/nodes/record_keys.h"

#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QStringList>

namespace {

QString ConditionName(const TField *field)
{
    QString name = field->FieldName();
    // A "]" inside the name would close the brackets early.
    name.replace(QLatin1Char(']'), QLatin1Char('_'));
    return QStringLiteral("[%1]").arg(name);
}

QString Quoted(QString text)
{
    // Doubling keeps a quote from ending the constant: O'Neil becomes 'O''Neil'.
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("'%1'").arg(text);
}

} // namespace

QString RecordKey(TDataNode *node)
{
    const QList<TField *> fields = node ? node->GetKeyFields() : QList<TField *>();
    if (fields.isEmpty() || !node->IsOpen() || node->DataSet()->IsEmpty()) return QString();
    // A lone value goes out raw, even with ";" in it; LocateByKeyText likewise takes the text
    // whole for one key field.
    if (fields.size() == 1) return fields.first()->AsString();
    QStringList values;
    // The values a;b and c give "a;b";c, which splits back into two values, not three.
    for (TField *field : fields) {
        QString value = field->AsString();
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"')))
            value = QLatin1Char('"') + value.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                    QLatin1Char('"');
        values << value;
    }
    return values.join(QLatin1Char(';'));
}

QStringList SplitKeyText(const QString &keyText)
{
    QStringList values;
    QString value;
    bool quoted = false;
    for (qsizetype i = 0; i < keyText.size(); ++i) {
        const QChar c = keyText[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < keyText.size() &&
                keyText[i + 1] == QLatin1Char('"')) {
                value += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                value += c;
            }
        } else if (c == QLatin1Char('"') && value.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            values << value;
            value.clear();
        } else {
            value += c;
        }
    }
    // The last value has no ";" after it, so it is added here; an empty text gives one empty
    // value.
    values << value;
    return values;
}

bool LocateByKeyText(TDataNode *node, const QString &keyText)
{
    const QList<TField *> fields = node ? node->GetKeyFields() : QList<TField *>();
    if (fields.isEmpty() || !node->IsOpen()) return false;
    const QStringList values = fields.size() == 1 ? QStringList{keyText} : SplitKeyText(keyText);
    if (values.size() != fields.size()) return false;
    // Every value is a quoted constant, read as its field's type; a text holding "*" is
    // compared from both sides, so that it is never read as a wildcard.
    QStringList conditions;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString name = ConditionName(fields[i]);
        const QString quoted = Quoted(values[i]);
        // Both arguments go in at once, so a "%1" inside a value is not taken for a placeholder.
        conditions << (values[i].contains(QLatin1Char('*'))
                           ? QStringLiteral("%1 >= %2 and %1 <= %2").arg(name, quoted)
                           : QStringLiteral("%1 = %2").arg(name, quoted));
    }
    return LocateByCondition(node, conditions.join(QLatin1String(" and ")));
}

bool LocateByCondition(TDataNode *node, const QString &condition)
{
    if (!node || condition.isEmpty() || !node->IsOpen()) return false;
    TDataSet *dataSet = node->DataSet();
    // The engine filters by the shown rows' filter and the condition; the row found is then
    // reached by its bookmark.
    const bool filtered = dataSet->Filtered();
    const QString shown = dataSet->Filter();
    // The brackets keep an "or" in either part from regrouping: a or b, joined with c, must mean
    // (a or b) and c. A filter that is switched off does not limit the rows shown and is left out.
    const QString search = filtered && !shown.isEmpty()
                               ? QStringLiteral("(%1) and (%2)").arg(shown, condition)
                               : condition;
    QString found;
    node->DisableControls();
    {
        TOnFailure undo([&] { node->EnableControls(); });
        // Taken before the filter changes, as First moves the cursor away from this place.
        const QString start = node->GetBookmarkText();
        node->SetTemporaryFilter(search);
        try {
            dataSet->SetFiltered(true);
            dataSet->First();
            if (!dataSet->Eof()) found = node->GetBookmarkText();
            dataSet->SetFiltered(filtered);
        } catch (...) {
            dataSet->SetFiltered(filtered);
            node->RestoreFilter();
            throw;
        }
        node->RestoreFilter();
        // The move waits until the node's own filter is back; with nothing found, it returns to
        // the starting row.
        if (found.isEmpty() || !node->GotoBookmarkText(found)) node->GotoBookmarkText(start);
    }
    node->EnableControls();
    return !found.isEmpty();
}
