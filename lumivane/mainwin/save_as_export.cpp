#include "lumivane/mainwin/save_as_export.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/text_file_options.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/mail_tasks.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/roller.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <memory>

namespace {

// A free name beside the target that keeps its extension (the export picks its kind by it).
QString TemporaryBeside(const QString &fileName)
{
    const QFileInfo target(fileName);
    const QString suffix = target.suffix();
    for (;;) {
        QString name =
            QStringLiteral(".%1.%2.part")
                .arg(target.completeBaseName(), QUuid::createUuid().toString(QUuid::Id128).left(8));
        if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
        const QString path = target.dir().filePath(name);
        if (!QFileInfo::exists(path)) return path;
    }
}

// Puts the finished temporary file in the target's place.
void ReplaceWith(const QString &temporary, const QString &fileName)
{
    if (!QFileInfo::exists(temporary)) return; // the export wrote nothing
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName)) {
        QFile::remove(temporary);
        throw Exception(QStringLiteral("\"%1\" could not be replaced").arg(fileName));
    }
    if (!QFile::rename(temporary, fileName)) {
        QFile::remove(temporary);
        throw Exception(QStringLiteral("\"%1\" could not be written").arg(fileName));
    }
}

} // namespace

void ExportNodeReplacing(TDataNode *node, const QString &fileName)
{
    const QString temporary = TemporaryBeside(fileName);
    // A bus file is written before ExportToFile returns and tells no end; every other kind
    // calls back when its file is complete (a job may finish later).
    const auto finished = std::make_shared<bool>(false);
    try {
        node->ExportToFile(temporary, [temporary, fileName, finished] {
            *finished = true;
            ReplaceWith(temporary, fileName);
        });
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    if (!*finished &&
        QFileInfo(fileName).suffix().compare(QLatin1String("zqm"), Qt::CaseInsensitive) == 0)
        ReplaceWith(temporary, fileName);
}

void ExportNodeAsText(TDataNode *node, const QString &fileName, const TTextFileOptions &options)
{
    node->Open();
    if (!node->IsOpen()) return;
    const QString temporary = TemporaryBeside(fileName);
    TTextFileExportRequest request;
    request.DataSet = node->DataSet();
    request.Selection = node->MarkedSelection();
    request.FileName = temporary;
    request.Caption = node->DisplayLabel();
    request.Delimiter = options.FieldDelimiter.isEmpty() ? QChar() : options.FieldDelimiter[0];
    request.FieldDelimiter = options.FieldDelimiter;
    request.RecordDelimiter = options.RecordDelimiter;
    request.Prefix = options.Prefix;
    request.Suffix = options.Suffix;
    request.SpacePadding = options.SpacePadding;
    request.DosEncoding = options.DosEncoding;
    request.OnDone = [temporary, fileName] { ReplaceWith(temporary, fileName); };
    if (!StartTextFileExport(request)) QFile::remove(temporary);
}

void DetailGridMenuSaveAs(TKestrom *window, TObject *sender)
{
    TDatabus *bus = window->MainDataBus();
    auto *tree = dynamic_cast<TDataTree *>(sender);
    TProtoNode *proto = tree ? tree->GetCurrentNode() : bus->SelectedNode();
    TDataNode *node = proto ? proto->AsDataNode() : nullptr;
    if (!node) return;
    TZqSaveDialog dialog;
    dialog.SetDataBus(bus);
    dialog.SetNode(node);
    dialog.SetExportFlag(true);
    if (!dialog.Execute()) return;
    ShowHourglass();
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    window->repaint();
    // A text file is written with the delimiters and padding the user asks for.
    if (QFileInfo(dialog.FileName()).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) ==
        0) {
        TTextFileOptions options;
        RestoreCursor();
        if (!ShowTextFileOptions(node->DisplayLabel(), options)) return;
        ShowHourglass();
        ExportNodeAsText(node, dialog.FileName(), options);
        return;
    }
    ExportNodeReplacing(node, dialog.FileName());
}

namespace {

/// The task factory's wizard of a new task of cls for target, offering to run it.
void RunSendWizard(TDatabus *bus, TProtoNode *target, TClass cls)
{
    TFactoryData data;
    data.Bus = bus;
    data.OfferRun = true;
    data.Target = target;
    data.TaskClass = cls;
    ShowHourglass();
    GetTaskFactory()->RunWizard(data);
    RestoreCursor();
}

} // namespace

void SendNodeAsWorkFlow(TDataNode *node)
{
    if (TDatabus *bus = node ? node->GetNodeBus() : nullptr)
        RunSendWizard(bus, node, TWorkFlow::StaticClassInfo());
}

void DataTreeMenuSend(TKestrom *window, TObject *sender)
{
    TDatabus *bus = window->MainDataBus();
    // The tree sends the node of its current row as a work flow, the other views their node's
    // table as mail.
    if (auto *tree = dynamic_cast<TDataTree *>(sender)) {
        if (TProtoNode *node = tree->GetCurrentNode())
            RunSendWizard(bus, node, TWorkFlow::StaticClassInfo());
    } else if (TProtoNode *node = bus->SelectedNode()) {
        RunSendWizard(bus, node, TTableMail::StaticClassInfo());
    }
}
