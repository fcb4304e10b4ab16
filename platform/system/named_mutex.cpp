#include "platform/system/named_mutex.h"

#include "platform/system/file_lock.h"
#include "platform/system/system_paths.h"

#include <QMutex>

#include <map>
#include <thread>

namespace {

// One entry per mutex name held by this process: flock locks belong to an open file, so the
// thread that holds a name keeps the one lock and counts its nested acquisitions here.
struct Holding {
    std::thread::id owner;
    int depth = 0;
    std::unique_ptr<TFileLock> lock;
};

QMutex g_holdingsLock;
std::map<QString, Holding> g_holdings;

} // namespace

QString TNamedMutex::LockFileFor(const QString &name)
{
    return RuntimeSubfolder(QStringLiteral("mutex")) + QLatin1Char('/') + SafePathComponent(name) +
           QStringLiteral(".lock");
}

TNamedMutex::TNamedMutex(const QString &name) : m_name(name)
{
    TFileLock probe(LockFileFor(name)); // makes the lock file, so failures show up here
}

TNamedMutex::~TNamedMutex()
{
    while (m_depth > 0) Release();
}

bool TNamedMutex::Acquire(int timeoutMs)
{
    const auto self = std::this_thread::get_id();
    {
        QMutexLocker guard(&g_holdingsLock);
        auto it = g_holdings.find(m_name);
        if (it != g_holdings.end() && it->second.owner == self) {
            ++it->second.depth;
            ++m_depth;
            return true;
        }
    }
    auto lock = std::make_unique<TFileLock>(LockFileFor(m_name));
    if (!lock->Lock(timeoutMs)) return false;
    QMutexLocker guard(&g_holdingsLock);
    Holding &h = g_holdings[m_name];
    h.owner = self;
    h.depth = 1;
    h.lock = std::move(lock);
    ++m_depth;
    return true;
}

void TNamedMutex::Release()
{
    if (m_depth == 0) return;
    QMutexLocker guard(&g_holdingsLock);
    auto it = g_holdings.find(m_name);
    --m_depth;
    if (it == g_holdings.end()) return;
    if (--it->second.depth <= 0) g_holdings.erase(it); // closing the lock file releases the flock
}
