#pragma once
// Counting running instances across processes: each instance holds a locked marker file in the
// folder of its name (under the runtime folder); the count is the number of markers still
// locked. A process that dies drops its lock, so it stops counting at once, and the next count
// removes its marker.

#include <QString>

#include <memory>

class TFileLock;

class TInstanceMarker {
public:
    // Places and locks this instance's marker for `name`. Raises EOSError on failure.
    explicit TInstanceMarker(const QString &name);
    ~TInstanceMarker(); // removes the marker: the instance no longer counts
    TInstanceMarker(const TInstanceMarker &) = delete;
    TInstanceMarker &operator=(const TInstanceMarker &) = delete;

    const QString &Name() const noexcept { return m_name; }

    // The number of live markers of `name` in all processes (this process's own included).
    static int CountInstances(const QString &name);

private:
    QString m_name;
    QString m_path;
    std::unique_ptr<TFileLock> m_lock;
};
