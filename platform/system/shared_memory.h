#pragma once
// A named block of memory shared by the user's processes (POSIX shared memory, mode 0600).
// The block lives while any process has it open, as the system's file mappings do: the last
// one to close it removes it, and a block left by crashed processes starts afresh (zeroed).

#include <QString>

#include <cstddef>

class TSharedMemory {
public:
    // Opens the block `name`, making it with `size` bytes when no process has it open. Raises
    // EOSError on failure.
    TSharedMemory(const QString &name, std::size_t size);
    ~TSharedMemory();
    TSharedMemory(const TSharedMemory &) = delete;
    TSharedMemory &operator=(const TSharedMemory &) = delete;

    void *Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }
    // True when this object made the block (no other process had it open).
    bool Created() const noexcept { return m_created; }
    const QString &Name() const noexcept { return m_name; }

private:
    QString m_name;
    QString m_objectName;
    std::size_t m_size = 0;
    void *m_data = nullptr;
    bool m_created = false;
    int m_usageFd = -1;
};
