#pragma once
// The temporary file registry: remembers temporary files and folders made on behalf of
// objects, deletes them when their owner asks, and deletes whatever is left when the program
// ends. Main thread only.

#include "platform/rtl/object.h"

#include <QString>

#include <memory>
#include <vector>

// One registered path. The owner is only compared, never used.
class TInterimItem : public TObject {
public:
    TInterimItem(const void *owner, const QString &path, bool isFile)
        : Owner(owner), Path(path), IsFile(isFile)
    {}
    const void *Owner;
    QString Path;
    bool IsFile; // false: a folder
};

class TInterim : public TObject {
public:
    TInterim();
    ~TInterim() override; // releases every entry

    // Ignored for a null owner or a path the same owner registered already (exact text).
    void Register(const void *owner, const QString &path, bool isFile);
    void RegisterFile(const void *owner, const QString &path) { Register(owner, path, true); }
    void RegisterFolder(const void *owner, const QString &path) { Register(owner, path, false); }

    // A free file name made from fileName in its folder (the plain name first, then numbered
    // ones), created empty with reserve, registered as a file of the owner.
    QString NewTempFile(const void *owner, const QString &fileName, bool reserve);
    // A reserved bus file: fileName with the bus extension, or the program's view bus file in
    // the temporary folder for an empty name.
    QString NewTempBusFile(const void *owner, const QString &fileName);
    QString NewViewTempFile(const void *owner);
    QString NewTestTempFile(const void *owner);

    // Deletes the owner's entries (last registered first); entries that cannot be deleted stay
    // registered and are tried again later. Nothing for a null owner.
    void ReleaseOwner(const void *owner);
    void ReleaseAll();

    int Count() const { return static_cast<int>(m_items.size()); }
    const TInterimItem &Items(int index) const { return *m_items.at(static_cast<size_t>(index)); }

private:
    void Release(const void *owner, bool all);
    std::vector<std::unique_ptr<TInterimItem>> m_items;
};

// The program's registry, made on first use.
TInterim &GetInterim();
// Frees the registry (deleting what is left); the program's end and tests call it.
void FreeInterim();
