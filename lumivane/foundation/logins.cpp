/*
 * Keeps database logins in enciphered form and answers lookups by key. A lookup goes through the
 * session logins, then the remembered ones, then those the store shares. The store, when one is
 * set, is asked to synchronise before remembered entries are read or added, and is told after they
 * change. Enciphering and deciphering share one login key, so that key must stay the same as long
 * as entries made with it are in use.
 */
#include "lumivane/foundation/logins.h"

#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/str_utils.h"
#include "platform/rtl/strings.h"

#include <memory>

std::function<bool(TDbLoginData &, bool)> LoginDialogService;
std::function<bool(TDbLoginData &)> MainWindowLoginRequest;
bool LoginTookPlace = false;
ILoginStore *RememberedLoginStore = nullptr;

namespace {

// Holding the object through a pointer lets ResetLoginMemory destroy it and GetLoginMemory make a
// new one.
std::unique_ptr<TLoginMemory> &memorySlot()
{
    static std::unique_ptr<TLoginMemory> memory;
    return memory;
}

// The login key is a text made at run time from the installation's cipher key, so that it is
// the same in every instance and every run of one installation and never written anywhere.
void buildLoginKey()
{
    // A key that is already set is kept, as replacing it would leave earlier entries
    // undecipherable.
    if (!LoginKey.isEmpty()) return;
    const quint64 seed = quint64(CipherSettings().BuiltInKey) * 2654435761u + 0x4C6F67696EULL;
    LoginKey = QString::number(seed, 36).toUpper();
}

} // namespace

QByteArray EncipherLoginText(const QString &text)
{
    buildLoginKey();
    return EncryptString(text.toUtf8(), LoginKey);
}

QString DecipherLoginText(const QByteArray &data)
{
    buildLoginKey();
    return QString::fromUtf8(DecryptString(data, LoginKey));
}

TLoginMemory::TLoginMemory()
{
    const std::unique_ptr<TStringList> pieces = NewSplitListText(SessionLoginsText());
    const int count = pieces->Count();
    // Six pieces give two logins; four give none, since the triples could not be told apart.
    if (count == 0 || count % 3 != 0) return;
    for (int i = 0; i < count; i += 3) {
        const QString key = pieces->Strings(i);
        TEntry entry{key, EncipherLoginText(pieces->Strings(i + 1)),
                     EncipherLoginText(pieces->Strings(i + 2))};
        // When a key repeats, the later triple replaces the earlier one in place.
        if (const qsizetype at = indexOf(m_session, key); at >= 0)
            m_session[at] = entry;
        else
            m_session.append(entry);
    }
}

qsizetype TLoginMemory::indexOf(const QList<TEntry> &list, const QString &key)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].Key.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// RememberLogins being off outweighs ForceRememberLogins. Without a store nothing else can forbid
// remembering.
bool TLoginMemory::RememberingAllowed() const
{
    if (!RememberLogins) return false;
    return ForceRememberLogins || !RememberedLoginStore || RememberedLoginStore->IsRemembering();
}

// Only a hit in the remembered list moves the current key. On false, user and password are left
// untouched.
bool TLoginMemory::FindLogin(const QString &key, QString &user, QString &password)
{
    if (key.isEmpty()) return false;
    if (const qsizetype at = indexOf(m_session, key); at >= 0) {
        user = DecipherLoginText(m_session[at].User);
        password = DecipherLoginText(m_session[at].Password);
        return true;
    }
    // Comes before the permission check and the search, so both see the state the store has
    // brought in.
    if (RememberedLoginStore) RememberedLoginStore->SyncLogins(*this);
    if (!RememberingAllowed()) return false;
    if (const qsizetype at = indexOf(m_remembered, key); at >= 0) {
        m_currentKey = m_remembered[at].Key;
        user = DecipherLoginText(m_remembered[at].User);
        password = DecipherLoginText(m_remembered[at].Password);
        return true;
    }
    if (!RememberedLoginStore) return false;
    const QList<TEntry> common = RememberedLoginStore->CommonLogins();
    const qsizetype at = indexOf(common, key);
    if (at < 0) return false;
    user = DecipherLoginText(common[at].User);
    password = DecipherLoginText(common[at].Password);
    return true;
}

void TLoginMemory::RememberLogin(const QString &key, const QString &user, const QString &password)
{
    if (!RememberingAllowed() || key.isEmpty() || user.isEmpty()) return;
    if (indexOf(m_session, key) >= 0) return;
    if (RememberedLoginStore && indexOf(RememberedLoginStore->CommonLogins(), key) >= 0) return;
    m_currentKey = key;
    // The store may replace the whole list through SetRemembered, so synchronising must precede
    // the insertion or the new entry could be lost.
    if (RememberedLoginStore) RememberedLoginStore->SyncLogins(*this);
    TEntry entry{key, EncipherLoginText(user), EncipherLoginText(password)};
    if (const qsizetype at = indexOf(m_remembered, key); at >= 0)
        m_remembered[at] = entry;
    else
        m_remembered.append(entry);
    if (RememberedLoginStore) RememberedLoginStore->LoginsChanged(*this);
}

void TLoginMemory::ForgetLastLogin()
{
    // The test for an empty key keeps an entry stored under an empty name from being removed when
    // there is no current login.
    if (const qsizetype at = indexOf(m_remembered, m_currentKey);
        at >= 0 && !m_currentKey.isEmpty())
        m_remembered.removeAt(at);
    m_currentKey.clear();
    if (RememberedLoginStore) RememberedLoginStore->LoginsChanged(*this);
}

void TLoginMemory::ClearSessionLogins()
{
    m_session.clear();
}

void TLoginMemory::SetLastUser(const QString &key, const QString &user)
{
    if (key.isEmpty() || user.isEmpty()) return;
    // Lower-casing here and in GetLastUser makes the map's exact lookup ignore case.
    m_lastUsers.insert(key.toLower(), user);
}

QString TLoginMemory::GetLastUser(const QString &key) const
{
    if (key.isEmpty()) return QString();
    return m_lastUsers.value(key.toLower());
}

QByteArray TLoginMemory::StoredPassword(const QString &key) const
{
    const qsizetype at = indexOf(m_remembered, key);
    return at < 0 ? QByteArray() : m_remembered[at].Password;
}

// The reference is valid only until ResetLoginMemory; fetch it again afterwards.
TLoginMemory &GetLoginMemory()
{
    auto &slot = memorySlot();
    if (!slot) {
        buildLoginKey();
        slot = std::make_unique<TLoginMemory>();
    }
    return *slot;
}

// The login key survives, and the next instance reads the session logins from the switch again.
void ResetLoginMemory()
{
    memorySlot().reset();
}
