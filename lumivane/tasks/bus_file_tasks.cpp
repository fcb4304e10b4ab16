#include "lumivane/tasks/bus_file_tasks.h"

#include "lumivane/model/bus/databus.h"

#include <QFileInfo>
#include <memory>

std::function<bool(const TBusUpdateRequest &request)> &BusUpdaterSlot()
{
    static std::function<bool(const TBusUpdateRequest &)> slot;
    return slot;
}

LV_PUBLISHED(TZQMImporter, TProTask)
{
    c.Prop("SourceFile", &Self::SourceFile, &Self::SetSourceFile).As("TZqmFileName");
}

bool TZQMImporter::CanExecute()
{
    return Bus() && TProTask::CanExecute();
}

void TZQMImporter::Perform()
{
    if (m_sourceFile.isEmpty() || !QFileInfo(m_sourceFile).isFile()) return;
    std::unique_ptr<TDatabus> source(TDatabus::CreateFromFile(nullptr, true, m_sourceFile));
    Bus()->MergeFrom(source.get());
}

void TZQMImporter::Finish()
{
    TProTask::Finish();
    // Freed from the queue: whoever ran the task still looks at it when Finish returns.
    if (Transient() && !InState(csDestroying)) PostTaskCall(this, [this] { delete this; });
}

void RegisterBusFileTaskClasses()
{
    RegisterClasses({TZQMImporter::StaticClassInfo()});
}
