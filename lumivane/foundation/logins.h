#pragma once
// Remembered database logins and the slots of the login dialog. The remembered logins are the
// logins part of the personal configuration: the session logins handed to the program by the
// switch pw (never stored), the logins the user entered (kept for the life of the run, which is
// the default cache rule), the key of the login last found or remembered, and the last user
// name entered per key. User names and passwords are held enciphered with the login key; they
// are never kept in the clear.

#include "platform/rtl/object.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

/// One login request as it travels from a worker thread to the main window: the database name,
/// the user name and password (in and out), whether the user name may be changed, and the
/// answer.
class TDbLoginData : public TObject {
public:
    QString DatabaseName;
    QString UserName;
    QString Password;
    bool UserNameReadOnly = false;
    bool Result = false;
};

/// A remembered login: the key (database or alias name) and the enciphered user and password.
struct TLoginEntry {
    QString Key;
    QByteArray User;
    QByteArray Password;
};

class TLoginMemory;

/// Where remembered logins are kept beyond one instance (the personal configuration).
class ILoginStore {
public:
    virtual ~ILoginStore() = default;
    /// Brings the memory's remembered logins up to date with the store.
    virtual void SyncLogins(TLoginMemory &memory) = 0;
    /// The memory's remembered logins changed.
    virtual void LoginsChanged(TLoginMemory &memory) = 0;
    /// The cache rule keeps logins at all.
    virtual bool IsRemembering() const = 0;
    /// The logins every user of the computer shares.
    virtual QList<TLoginEntry> CommonLogins() const = 0;
};

/// The logins the program remembers for database names (keys are found in any case).
class TLoginMemory {
public:
    /// Takes the session logins from the switch pw: its value split at CR, LF, "," and ";" into
    /// non-empty pieces; when their number is a multiple of 3, each triple (key, user, password)
    /// is a session login, otherwise the switch is ignored.
    TLoginMemory();

    /// Remembering is allowed unless the switch npc was given, and (unless the switch pc was)
    /// the store's cache rule keeps logins.
    bool RememberingAllowed() const;
    /// Searches the session logins, then (when remembering is allowed, after the store brought
    /// the memory up to date) the remembered ones and the store's common ones; a remembered hit
    /// becomes the current key. False when nothing is found.
    bool FindLogin(const QString &key, QString &user, QString &password);
    /// Adds or replaces the login of key, which becomes the current key, and tells the store.
    /// Nothing when remembering is not allowed, key or user is empty, or key is a session or a
    /// common login.
    void RememberLogin(const QString &key, const QString &user, const QString &password);
    /// Drops the login of the current key and clears the key.
    void ForgetLastLogin();
    /// The remembered logins (not the session ones), as the store keeps them.
    QList<TLoginEntry> Remembered() const { return m_remembered; }
    void SetRemembered(const QList<TLoginEntry> &entries) { m_remembered = entries; }

    void ClearSessionLogins();
    /// The last user name entered for key (nothing for an empty key or user).
    void SetLastUser(const QString &key, const QString &user);
    QString GetLastUser(const QString &key) const;

    QString CurrentKey() const { return m_currentKey; }
    int RememberedCount() const { return int(m_remembered.size()); }
    int SessionCount() const { return int(m_session.size()); }
    /// The stored (enciphered) form of the password remembered for key; empty when none. For
    /// checks that nothing is held in the clear.
    QByteArray StoredPassword(const QString &key) const;

private:
    using TEntry = TLoginEntry;
    static qsizetype indexOf(const QList<TEntry> &list, const QString &key);

    QList<TEntry> m_remembered;
    QList<TEntry> m_session;
    QString m_currentKey;
    QMap<QString, QString> m_lastUsers; // lower-case key -> user
};

/// Where the remembered logins live beyond this instance (the personal configuration sets
/// itself here while it exists); null: in this instance only.
extern ILoginStore *RememberedLoginStore;
/// The program's remembered logins, made on first use (the login key is built then when it is
/// still empty).
TLoginMemory &GetLoginMemory();
/// Drops the remembered logins (tests; the next GetLoginMemory starts afresh).
void ResetLoginMemory();
/// Enciphers and deciphers a login text with the login key.
QByteArray EncipherLoginText(const QString &text);
QString DecipherLoginText(const QByteArray &data);

/// The login dialog: shows the database name (remote: none), presets the user name (disabled
/// when UserNameReadOnly) and on OK fills UserName and Password and answers true; false when
/// cancelled. Empty until the program installs its dialog.
extern std::function<bool(TDbLoginData &data, bool remote)> LoginDialogService;
/// Hands a worker thread's login request to the main window and waits until it was answered:
/// false when the program has no main window. Empty until the main window installs it.
extern std::function<bool(TDbLoginData &data)> MainWindowLoginRequest;
/// Set by every database login call; never cleared by them.
extern bool LoginTookPlace;
