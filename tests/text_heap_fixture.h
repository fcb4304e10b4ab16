#pragma once
// Writes the user's text heap ("TextHeap.xml" in the user data folder) with the given
// abbreviations and texts, as the text heap tool would keep them.

#include "lumivane/foundation/folders.h"
#include "lumivane/model/data/builtin_data_files.h"
#include "lumivane/model/data/engine_access.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"

#include <memory>
#include <utility>
#include <vector>

inline bool WriteTextHeap(const std::vector<std::pair<QString, QString>> &rows)
{
    const QString xml = GetTextHeapXmlFile();
    CreateTextHeapFile(xml);
    std::unique_ptr<TDataSet> heap(CreateDataSetForFile(nullptr, xml));
    auto *client = dynamic_cast<TClientDataSet *>(heap.get());
    if (!client) return false;
    heap->Open();
    for (const auto &[key, text] : rows) {
        heap->Append();
        heap->FieldByName(QStringLiteral("Abbreviation"))->SetAsString(key);
        heap->FieldByName(QStringLiteral("Text"))->SetAsString(text);
        heap->Post();
    }
    client->SaveToFile(xml, dfXML);
    return true;
}
