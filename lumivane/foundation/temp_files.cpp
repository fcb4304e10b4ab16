/*
 * Tracks temporary paths by owner and deletes them on release. New names are made and registered
 * in one step, and each release goes through one loop that forgets an entry once its path is gone.
 * Destroying the registry makes a last attempt at what is left.
 */
#include "lumivane/foundation/temp_files.h"

#include "lumivane/foundation/folders.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::unique_ptr<TInterim> g_interim;

bool DeleteEntry(const TInterimItem &item)
{
    if (item.IsFile) return DeleteFileIfExists(item.Path);
    const QFileInfo info(item.Path);
    // A folder that is already gone counts as deleted; otherwise its entry would stay registered
    // for good.
    if (!info.exists()) return true;
    ClearFolder(item.Path, false);
    // rmdir removes empty folders only, so the contents must be cleared first. If something
    // remains, this fails and the entry is kept.
    return QDir().rmdir(item.Path);
}

} // namespace

TInterim::TInterim() = default;

TInterim::~TInterim()
{
    ReleaseAll();
}

void TInterim::Register(const void *owner, const QString &path, bool isFile)
{
    if (!owner) return;
    for (const auto &item : m_items)
        if (item->Owner == owner && item->Path == path) return;
    m_items.push_back(std::make_unique<TInterimItem>(owner, path, isFile));
}

QString TInterim::NewTempFile(const void *owner, const QString &fileName, bool reserve)
{
    const QString name = MakeUniqueFileName(fileName, QString(), reserve, false);
    if (!name.isEmpty()) RegisterFile(owner, name);
    return name;
}

QString TInterim::NewTempBusFile(const void *owner, const QString &fileName)
{
    return NewTempFile(owner, fileName.isEmpty() ? GetViewFile() : ChangeExtToZqm(fileName), true);
}

QString TInterim::NewViewTempFile(const void *owner)
{
    return NewTempFile(owner, GetViewXmlFile(), true);
}

QString TInterim::NewTestTempFile(const void *owner)
{
    return NewTempFile(owner, GetTestXmlFile(), true);
}

void TInterim::Release(const void *owner, bool all)
{
    // Counting down lets erase move just the entries already visited, so none is skipped.
    for (size_t i = m_items.size(); i-- > 0;) {
        if (!all && m_items[i]->Owner != owner) continue;
        if (DeleteEntry(*m_items[i]))
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TInterim::ReleaseOwner(const void *owner)
{
    if (owner) Release(owner, false);
}

void TInterim::ReleaseAll()
{
    Release(nullptr, true);
}

TInterim &GetInterim()
{
    if (!g_interim) g_interim = std::make_unique<TInterim>();
    return *g_interim;
}

void FreeInterim()
{
    g_interim.reset();
}
