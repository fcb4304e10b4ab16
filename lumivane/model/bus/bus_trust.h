#pragma once
// The trust of bus files. A bus file is code: its tasks run scripts that reach the user's files
// and programs. A bus file is trusted when it lies in one of the program's own folders or in a
// folder the user trusts (unless it carries a download mark), or when this user saved or
// confirmed this very file before (its path and content hash are kept). The tasks of a bus that
// is not trusted run only when the user says so.

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Where the user's trust is kept (the personal configuration); the program installs it.
class IBusTrustStore {
public:
    virtual ~IBusTrustStore() = default;
    /// Folders whose bus files the user trusts.
    virtual QStringList TrustedFolders() const = 0;
    /// The content hash kept for a file this user saved or confirmed; empty when none.
    virtual QByteArray ConfirmedHash(const QString &path) const = 0;
    /// Keeps hash for path (replacing what was kept for it).
    virtual void KeepConfirmed(const QString &path, const QByteArray &hash) = 0;
};

/// Installs the store (null: none; then only the program's own folders are trusted).
void InstallBusTrustStore(IBusTrustStore *store);
IBusTrustStore *BusTrustStore();

/// The content hash of a file (SHA-256, hex); empty when it cannot be read.
QByteArray BusFileHash(const QString &path);
/// The content hash of bytes, as BusFileHash gives it for a file that holds them.
QByteArray BusContentHash(const QByteArray &content);
/// The file carries the mark a browser or mail program sets on what it downloads.
bool HasDownloadMark(const QString &path);
/// The folders whose bus files are trusted: the program's own (the program file's folder and
/// the "samples" folder beside it) and the store's.
QStringList TrustedBusFolders();
/// The file lies in a trusted folder and carries no download mark.
bool IsInTrustedBusFolder(const QString &path);
/// The file lies in a trusted folder, or the store keeps hash for it.
bool IsBusFileTrusted(const QString &path, const QByteArray &hash);
/// The store keeps hash for the file: this user saved or confirmed this very content there.
bool IsBusFileConfirmed(const QString &path, const QByteArray &hash);
/// Keeps path with hash as confirmed by this user (nothing without a store or a hash).
void ConfirmBusFile(const QString &path, const QByteArray &hash);
