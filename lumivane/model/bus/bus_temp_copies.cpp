// The bus editor's temporary copies of the bus: written when the editor takes its snapshot and
// read back by Undo All. A copy is the bus's own content, so reading it keeps the trust the bus
// had and its real path.
#include "lumivane/model/bus/databus.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/work_style.h"

#include <QFileInfo>

QString TDatabus::SaveTempCopy()
{
    const QString base = Name().isEmpty() ? QStringLiteral("Bus") : Name();
    const QString path =
        GetInterim().NewTempBusFile(this, GetTempFolder() + base + QStringLiteral("~copy"));
    const bool wasWriting = HasState(bsWriting);
    SetState(bsWriting, true);
    struct TEndWriting {
        TDatabus *bus;
        bool was;
        ~TEndWriting() { bus->SetState(bsWriting, was); }
    } endWriting{this, wasWriting};
    WriteComponentFile(path, this, QString());
    m_tempCopy = path;
    return path;
}

bool TDatabus::ReloadFromTempCopy()
{
    if (m_tempCopy.isEmpty() || !QFileInfo(m_tempCopy).isFile()) return false;
    const bool wasLoading = HasState(bsLoading);
    SetState(bsLoading, true);
    struct TEnd {
        TDatabus *bus;
        bool wasLoading;
        ~TEnd()
        {
            bus->RestoreRealPath();
            bus->m_keepTrustOnLoad = false;
            bus->SetState(bsLoading, wasLoading);
        }
    } end{this, wasLoading};
    m_keepTrustOnLoad = true;
    m_keptTrust = m_taskTrust;
    m_keptHash = m_loadedHash;
    const bool edited = m_editedInDesigner;
    const quint32 savedHash = m_contentHash;
    const QString realPath = m_url->FullPath();
    TDesignerStyle designerStyle;
    designerStyle.Assign(m_style->PropDlg());
    ResetForLoad();
    // The copy stands in for the bus file while it is read; its stored paths still resolve
    // against the real file's folder.
    m_url->SetFullPath(realPath);
    UseTempPath(m_tempCopy);
    bool loaded = m_url->Load();
    if (loaded) {
        DecideTaskTrust(QByteArray());
        loaded = AfterLoad();
    }
    m_style->PropDlg()->Assign(&designerStyle);
    // The real file is what the bus watches for changes on disk.
    RestoreRealPath();
    m_url->StampFile();
    // The hash of the last load or save stays that of the real file: the bus is modified
    // exactly when the copy differs from what was saved.
    m_contentHash = savedHash;
    m_editedInDesigner = edited;
    return loaded;
}

void TDatabus::ReleaseTempFiles()
{
    GetInterim().ReleaseOwner(this);
    m_tempCopy.clear();
}
