#pragma once
// TFileMap: a component's binary stream kept in a named block of shared memory, so that the
// running instances of the program of one user share one live copy of it. The block holds a
// 32-bit length (the length field included) followed by the component stream; a named mutex
// guards it.

#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"

#include <memory>

class TNamedMutex;
class TSharedMemory;

/// A component stream that does not fit into its shared memory.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

/// The mutex of a shared resource could not be had in time. What it guards was not touched.
class ELockTimeout : public Exception {
public:
    using Exception::Exception;
};

class TFileMap : public TComponent {
    LV_CLASS(TFileMap)

public:
    static constexpr int kSize = 1048576;
    static constexpr int kLockTimeoutMs = 20000;

    /// mapName names the shared memory; its mutex is mapName + "_mtx".
    TFileMap(TComponent *owner, const QString &mapName);
    ~TFileMap() override;

    /// Opens the shared memory, making it (zeroed) when no instance has it open. Raises the
    /// operating system's error after closing what was opened.
    void Open();
    void Close();
    bool IsOpen() const { return m_memory != nullptr; }
    /// True when the last Open made the shared memory (no other instance had it).
    bool Created() const { return m_created; }
    QString MapName() const { return m_mapName; }

    /// Takes the mutex: ELockTimeout when it could not be had within the time-out (by default
    /// kLockTimeoutMs); the operating system's error when the wait failed.
    void Lock(int timeoutMs = -1);
    void Unlock();

    /// Writes the component's binary stream into the shared memory. A stream that does not fit
    /// raises EOutOfMemory (named after the map) and leaves the shared memory as it was.
    void Publish(TComponent *component);
    /// Reads the component from the shared memory when it holds one; false when it is empty.
    bool Fetch(TComponent *component);

    /// The wait of Lock when no time-out is given (tests shorten it).
    int LockTimeoutMs = kLockTimeoutMs;

private:
    QString m_mapName;
    std::unique_ptr<TSharedMemory> m_memory;
    std::unique_ptr<TNamedMutex> m_mutex;
    bool m_created = false;
};
