// The user's trust of bus files kept in memory instead of the personal configuration. Installed
// for the scope's life; tests of the load steps trust their own folder with it.
#pragma once

#include "lumivane/model/bus/bus_trust.h"

#include <QMap>

class TTrustStoreDouble : public IBusTrustStore {
public:
    explicit TTrustStoreDouble(const QStringList &folders = QStringList()) : Folders(folders)
    {
        InstallBusTrustStore(this);
    }
    ~TTrustStoreDouble() override
    {
        if (BusTrustStore() == this) InstallBusTrustStore(nullptr);
    }
    TTrustStoreDouble(const TTrustStoreDouble &) = delete;
    TTrustStoreDouble &operator=(const TTrustStoreDouble &) = delete;

    QStringList TrustedFolders() const override { return Folders; }
    QByteArray ConfirmedHash(const QString &path) const override { return Files.value(path); }
    void KeepConfirmed(const QString &path, const QByteArray &hash) override { Files[path] = hash; }

    QStringList Folders;
    QMap<QString, QByteArray> Files;
};
