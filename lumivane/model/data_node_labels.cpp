// Record labels, head bar texts and captions of a data node, and the names of its table.

#include "lumivane/model/data_node.h"

#include "platform/db/dataset.h"

#include <QStringList>

bool TDataNode::IsFieldItem(const QString &item) const
{
    return !item.isEmpty() && m_dataSet && m_dataSet->FindField(item);
}

bool TDataNode::RemoveFromDisplayFormat(const QString &name, QString &format) const
{
    QStringList items = format.split(QLatin1Char('+'));
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size() && at < 0; ++i)
        if (items[i].compare(name, Qt::CaseInsensitive) == 0) at = i;
    if (name.isEmpty() || at < 0) return false;
    items.removeAt(at);
    const qsizetype before = at > 0 ? at - 1 : 0;
    if (before < items.size() && !IsFieldItem(items[before])) items.removeAt(before);
    format = items.join(QLatin1Char('+'));
    return true;
}
