/*
 * Shares one component's state between processes through a named block of shared memory. Publish
 * streams the component into a private buffer and copies it into the block under a named mutex;
 * Fetch copies the bytes out under the same mutex and parses them afterwards. Both open the block
 * on first use.
 */
#include "lumivane/foundation/file_map.h"

#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"
#include "platform/system/named_mutex.h"
#include "platform/system/shared_memory.h"

#include <QScopeGuard>
#include <QtEndian>
#include <cstring>

LV_PUBLISHED(TFileMap, TComponent) {}

TFileMap::TFileMap(TComponent *owner, const QString &mapName)
    : TComponent(owner), m_mapName(mapName)
{}

TFileMap::~TFileMap()
{
    Close();
}

void TFileMap::Open()
{
    if (m_memory) return;
    m_memory = std::make_unique<TSharedMemory>(m_mapName, kSize);
    m_created = m_memory->Created();
}

void TFileMap::Close()
{
    m_memory.reset();
}

void TFileMap::Lock(int timeoutMs)
{
    if (!m_mutex) m_mutex = std::make_unique<TNamedMutex>(m_mapName + QStringLiteral("_mtx"));
    if (!m_mutex->Acquire(timeoutMs < 0 ? LockTimeoutMs : timeoutMs))
        throw ELockTimeout(QStringLiteral("%1 is locked by another instance").arg(m_mapName));
}

void TFileMap::Unlock()
{
    if (m_mutex) m_mutex->Release();
}

void TFileMap::Publish(TComponent *component)
{
    Open();
    TMemoryStream stream;
    // Reserves the length field, filled in once the size is known: a 100-byte component gives a
    // stream of 104 bytes, and 104 is stored.
    const qint32 placeholder = 0;
    stream.WriteBuffer(&placeholder, 4);
    WriteComponentToStream(&stream, component);
    if (stream.Size() > kSize) throw EOutOfMemory(m_mapName);
    char *bytes = stream.Memory();
    qToLittleEndian<qint32>(qint32(stream.Size()), bytes);
    Lock();
    const auto unlock = qScopeGuard([this] { Unlock(); });
    std::memcpy(m_memory->Data(), bytes, size_t(stream.Size()));
}

bool TFileMap::Fetch(TComponent *component)
{
    Open();
    QByteArray bytes;
    {
        Lock();
        const auto unlock = qScopeGuard([this] { Unlock(); });
        const auto *data = static_cast<const char *>(m_memory->Data());
        const qint32 length = qFromLittleEndian<qint32>(data);
        // A zeroed block reads as length 0 and counts as empty.
        if (length <= 4 || length > kSize) return false;
        bytes = QByteArray(data + 4, length - 4);
    }
    // Parsed from the copy after the mutex is released, so other instances wait only for the
    // memory copy.
    TMemoryStream stream(bytes);
    ReadComponentFromStream(&stream, component);
    return true;
}
