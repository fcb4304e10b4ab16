// Copies of a node inside its own bus, and shortcuts that start the program on a node: the
// node goes into a bus file of its own when the whole bus would show more than the node.

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The message that reports a failed shortcut, with its title.
constexpr int kMsgShortcutFailed = 50043;

/// Ends a structure update of a node however the scope is left.
class TStructureUpdate {
public:
    explicit TStructureUpdate(TProtoNode *node) : m_node(node) { m_node->BeginStructureUpdate(); }
    ~TStructureUpdate() { m_node->EndStructureUpdate(); }
    TStructureUpdate(const TStructureUpdate &) = delete;
    TStructureUpdate &operator=(const TStructureUpdate &) = delete;

private:
    TProtoNode *m_node;
};

TDatabus *BusOf(const TProtoNode *node)
{
    TDatabus *bus = node->GetNodeBus();
    if (!bus) throw Exception(QStringLiteral("The node \"%1\" has no bus").arg(node->Name()));
    return bus;
}

} // namespace

void TProtoNode::CopyChildrenTo(TProtoNode *node)
{
    if (!node) return;
    TDatabus *bus = BusOf(this);
    TStructureUpdate update(this);
    const QList<TProtoNode *> children = m_children;
    for (TProtoNode *child : children)
        if (child != node) bus->CopyNodeFrom(bus, child, node, nullptr, nullptr, true, nullptr);
}

TProtoNode *TProtoNode::Duplicate()
{
    TDatabus *bus = BusOf(this);
    return bus->CopyNodeFrom(bus, this, m_masterNode, nullptr, nullptr, true, nullptr);
}

TProtoNode *TProtoNode::DuplicateAsChild()
{
    TDatabus *bus = BusOf(this);
    return bus->CopyNodeFrom(bus, this, this, nullptr, nullptr, true, nullptr);
}

TProtoNode *TProtoNode::DuplicateAs(const QString &label, bool mergeFilter)
{
    TProtoNode *copy = nullptr;
    {
        TStructureUpdate update(this);
        copy = Duplicate();
        copy->SetDisplayLabel(label.trimmed().isEmpty() ? DisplayLabel() : label);
        if (mergeFilter) copy->MergeUserFilter();
    }
    NotifyBus(54, copy);
    return copy;
}

bool TProtoNode::NeedsOwnBus()
{
    TDatabus *bus = GetNodeBus();
    if (AsDataNode() && bus && bus->SelectedNode() == this) return true;
    if (!m_masterNode || !m_masterNode->IsRootFolder()) return true;
    return m_masterNode->DirectVisibleCount() > 1;
}

QString TProtoNode::SaveForShortcut(const QString &title)
{
    TDatabus *bus = BusOf(this);
    TBusURL *url = bus->URL();
    const QString folder = QDir::cleanPath(url->GetBusFolder());
    const QString path = MakeUniqueFileName(NewBusFileName, folder, true, false);
    if (path.isEmpty())
        throw Exception(QStringLiteral("No bus file can be made in \"%1\"").arg(folder));
    TOnFailure drop([&] { QFile::remove(path); });
    if (NeedsOwnBus()) {
        SaveAsBus(this, path, title);
    } else if (const TLocationKind kind = url->GetLocationKind();
               (kind == lkFile || kind == lkTempFile) && QFileInfo(url->FullPath()).isFile()) {
        // The reserved empty file makes way for the copy.
        QFile::remove(path);
        CopyFileTo(url->FullPath(), path, false);
    } else {
        // A bus without a file of its own (or kept in a BLOB field) is written out whole; its
        // own location stays as it is.
        std::unique_ptr<TDatabus> copy(TDatabus::CloneBus(bus, nullptr));
        copy->URL()->SetFullPath(path);
        if (!copy->URL()->SaveTo(path))
            throw Exception(QStringLiteral("The bus could not be saved to \"%1\"").arg(path));
    }
    return path;
}

void TProtoNode::CreateShortcut(const QString &title, bool onDesktop)
{
    TDatabus *bus = BusOf(this);
    QString name = title.isEmpty() ? GetExportTitle(bus, this) : title;
    name.replace(QLatin1Char('\\'), QLatin1Char(' '));
    try {
        const QString file = SaveForShortcut(name);
        const QString program = QCoreApplication::applicationFilePath();
        if (onDesktop)
            CreateDesktopShortcut(program, file, name);
        else
            CreateStartMenuShortcut(program, file, name);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &error) {
        bus->SetLastError(std::current_exception());
        GetPrompter()->SetDetail(QString::fromUtf8(error.what()));
        GetPrompter()->Fail({kMsgShortcutFailed, name});
    }
}
