/*
 * Gathers where the user stands into one component whose published properties the property dialog
 * shows. Nothing is stored at construction but the bus and tree pointers: each getter works out
 * its value when read, and the three trace getters refill a string list that the object owns.
 */
#include "lumivane/mainwin/where_am_i.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/desk_manager.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/net_procs.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/data_tree.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int kLexWhereAmI = 97;
const QString kNotAvailable = QStringLiteral("N/A");
// The node's tree path joins its labels with a backslash.
const QString kTreePathSeparator = QStringLiteral("\\");

} // namespace

LV_PUBLISHED(TWhereAmI, TComponent)
{
    c.Prop("Domain", &Self::Domain, nullptr);
    c.Prop("Desktop", &Self::Desktop, nullptr);
    c.Prop("Computer", &Self::Computer, nullptr);
    c.Prop("TraceApp", &Self::TraceApp, nullptr);
    c.Prop("TraceData", &Self::TraceData, nullptr);
    c.Prop("TraceFolder", &Self::TraceFolder, nullptr);
}

// The bus and tree are not owned and must outlive this object.
TWhereAmI::TWhereAmI(TDatabus *bus, TDataTree *tree)
    : TComponent(nullptr), m_bus(bus), m_tree(tree), m_app(std::make_unique<TStringList>()),
      m_data(std::make_unique<TStringList>()), m_folder(std::make_unique<TStringList>())
{}

// Defined here because unique_ptr needs the complete TStringList to delete it, and the header only
// declares it.
TWhereAmI::~TWhereAmI() = default;

QString TWhereAmI::Domain() const
{
    const QString domain = GetServerDomain(QString());
    return domain.isEmpty() ? kNotAvailable : domain;
}

QString TWhereAmI::Desktop() const
{
    const QString desktop = TDeskManager().ThreadDesktopName();
    return desktop.isEmpty() ? kNotAvailable : desktop;
}

QString TWhereAmI::Computer() const
{
    return ComputerName();
}

// The list is cleared and refilled on each read, so a pointer from an earlier call shows the new
// content. It belongs to this object; callers must not delete it.
TStrings *TWhereAmI::TraceApp() const
{
    m_app->Clear();
    if (m_bus) SplitToIndentedLines(*m_app, m_bus->GetTitleChain(), QStringLiteral("\n"));
    return m_app.get();
}

TStrings *TWhereAmI::TraceData() const
{
    m_data->Clear();
    // Without a bus the list stays empty even if there is a tree; an empty row path leaves it
    // empty as well.
    if (m_bus && m_tree) {
        const QString path = m_tree->ToDisplayPath(m_tree->GetCurrentRowPath());
        if (!path.isEmpty()) SplitToIndentedLines(*m_data, path, m_tree->PathSep());
    }
    return m_data.get();
}

TStrings *TWhereAmI::TraceFolder() const
{
    m_folder->Clear();
    TProtoNode *node = m_bus ? m_bus->SelectedNode() : nullptr;
    if (node) {
        const QString path = node->GetTreePath();
        // A node with an empty tree path still gives one entry, its own label. A path A\B\C gives
        // three.
        SplitToIndentedLines(*m_folder, path.isEmpty() ? node->DisplayLabel() : path,
                             kTreePathSeparator);
    }
    return m_folder.get();
}

void ShowWhereAmI(TKestrom *window)
{
    // The object lives on the stack, so the dialog must be done with it when the call returns. The
    // window must not be null.
    TWhereAmI where(window->MainDataBus(), window->DataTree());
    ShowPropertyDialog(LexiconText(kLexWhereAmI), &where, true, true, nullptr, false, nullptr);
}
