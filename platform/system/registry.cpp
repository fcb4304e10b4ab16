/*
 * Keeps a tree of keys and typed values in one JSON file per root key and implements TRegistry on
 * top of it. Reads go through LoadHive, which shares one parsed, immutable tree until the file on
 * disk changes, and FindKey then walks the path. Changes go through ModifyHive, which takes a
 * lock, lets a callback edit a copy of the current tree and replaces the file. An open key is only
 * a stored path that is looked up again on each access, so changes made by other processes are
 * seen and a key deleted meanwhile is treated as missing.
 */
#include "platform/system/registry.h"

#include "platform/rtl/strings.h"
#include "platform/system/atomic_file.h"
#include "platform/system/file_lock.h"
#include "platform/system/os_error.h"
#include "platform/system/system_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A writer that cannot get the hive's lock within this time gives up with ERegistryException from
// ModifyHive.
constexpr int kHiveLockTimeoutMs = 10000;
const QString kFormatName = QStringLiteral("lumivane-registry");

// One value of a key. Only the field that belongs to the type has meaning; the others keep their
// defaults and are not saved.
struct RegValue {
    QString name;
    TRegDataType type = rdUnknown;
    QString text;            // rdString, rdExpandString
    std::uint32_t dword = 0; // rdInteger
    QByteArray bytes;        // rdBinary
    QStringList list;        // rdMultiString
};

// A key owns its values and subkeys by value, so copying a key copies its whole subtree.
// ModifyHive relies on this to edit a tree without touching the shared one. Both vectors keep the
// order in which entries were added.
struct RegKey {
    QString name;
    std::vector<RegValue> values;
    std::vector<RegKey> keys;

    const RegKey *Child(const QString &childName) const
    {
        for (const RegKey &k : keys)
            if (k.name.compare(childName, Qt::CaseInsensitive) == 0) return &k;
        return nullptr;
    }
    RegKey *Child(const QString &childName)
    {
        // Casting const away is sound here because this overload is called on a non-const object.
        return const_cast<RegKey *>(static_cast<const RegKey *>(this)->Child(childName));
    }
    const RegValue *Value(const QString &valueName) const
    {
        for (const RegValue &v : values)
            if (v.name.compare(valueName, Qt::CaseInsensitive) == 0) return &v;
        return nullptr;
    }
    // Replaces the whole value, type included, at its old position, or appends it when the name is
    // new.
    void SetValue(RegValue value)
    {
        for (RegValue &v : values)
            if (v.name.compare(value.name, Qt::CaseInsensitive) == 0) {
                value.name = v.name; // the name keeps the case it was made with
                v = std::move(value);
                return;
            }
        values.push_back(std::move(value));
    }
};

QStringList SplitPath(const QString &path)
{
    // Empty parts are dropped, so leading, trailing and doubled separators do not matter:
    // "\Software\\App\" gives "Software" and "App", and an empty path gives no parts at all.
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

const RegKey *FindKey(const RegKey &root, const QString &path)
{
    // A path without parts ends here and yields the root itself; DeleteKey depends on that to find
    // the parent of a top-level key.
    const RegKey *key = &root;
    for (const QString &part : SplitPath(path)) {
        key = key->Child(part);
        if (!key) return nullptr;
    }
    return key;
}

RegKey *FindKey(RegKey &root, const QString &path)
{
    return const_cast<RegKey *>(FindKey(static_cast<const RegKey &>(root), path));
}

// Walks the path and adds each missing key on the way. The flag is only ever set, not cleared, so
// the caller must start it as false; with "A\B\C" where only "A" exists, B and C are added and the
// flag becomes true.
RegKey *MakeKey(RegKey &root, const QString &path, bool &created)
{
    RegKey *key = &root;
    for (const QString &part : SplitPath(path)) {
        RegKey *child = key->Child(part);
        if (!child) {
            RegKey fresh;
            fresh.name = part;
            key->keys.push_back(std::move(fresh));
            // Taken after the push_back, which may move the siblings in memory and leave older
            // pointers to them dangling.
            child = &key->keys.back();
            created = true;
        }
        key = child;
    }
    return key;
}

// --- serialisation -------------------------------------------------------------------------

const char *TypeName(TRegDataType type)
{
    // These names are part of the file format: JsonToKey matches the same strings, and a name it
    // does not know makes the whole file count as corrupt. A new type has to be added in both
    // places, and in KeyToJson and DataSize.
    switch (type) {
        case rdString:
            return "sz";
        case rdExpandString:
            return "expand_sz";
        case rdInteger:
            return "dword";
        case rdBinary:
            return "binary";
        case rdMultiString:
            return "multi_sz";
        case rdUnknown:
            break;
    }
    return "unknown";
}

QJsonObject KeyToJson(const RegKey &key)
{
    QJsonArray values;
    for (const RegValue &v : key.values) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), v.name);
        o.insert(QStringLiteral("type"), QString::fromLatin1(TypeName(v.type)));
        switch (v.type) {
            case rdString:
            case rdExpandString:
                o.insert(QStringLiteral("data"), v.text);
                break;
            case rdInteger:
                // Widened from the unsigned field, so a stored -1 appears in the file as
                // 4294967295 and passes the range check in JsonToKey.
                o.insert(QStringLiteral("data"), static_cast<qint64>(v.dword));
                break;
            case rdBinary:
                // JSON has no type for raw bytes, so they are kept as hex text: the bytes 0x0A
                // 0xFF become "0aff".
                o.insert(QStringLiteral("data"), QString::fromLatin1(v.bytes.toHex()));
                break;
            case rdMultiString:
                o.insert(QStringLiteral("data"), QJsonArray::fromStringList(v.list));
                break;
            case rdUnknown:
                break;
        }
        values.append(o);
    }
    QJsonArray keys;
    for (const RegKey &k : key.keys) keys.append(KeyToJson(k));
    QJsonObject o;
    o.insert(QStringLiteral("name"), key.name);
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("keys"), keys);
    return o;
}

QByteArray Serialize(const RegKey &key)
{
    QJsonObject doc;
    doc.insert(QStringLiteral("format"), kFormatName);
    doc.insert(QStringLiteral("version"), 1);
    doc.insert(QStringLiteral("key"), KeyToJson(key));
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// Fills the key from its JSON object and recurses into the subkeys. On false the key may be partly
// filled, so callers discard it.
bool JsonToKey(const QJsonObject &o, RegKey &key, int depth)
{
    // The depth limit makes an extremely nested file fail to parse instead of using up the stack.
    if (depth > 512 || !o.value(QStringLiteral("name")).isString()) return false;
    key.name = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue &item : o.value(QStringLiteral("values")).toArray()) {
        const QJsonObject vo = item.toObject();
        RegValue v;
        v.name = vo.value(QStringLiteral("name")).toString();
        const QString type = vo.value(QStringLiteral("type")).toString();
        const QJsonValue data = vo.value(QStringLiteral("data"));
        if (type == QLatin1String("sz") || type == QLatin1String("expand_sz")) {
            if (!data.isString()) return false;
            v.type = type == QLatin1String("sz") ? rdString : rdExpandString;
            v.text = data.toString();
        } else if (type == QLatin1String("dword")) {
            // A JSON number is a double, which holds every 32-bit integer exactly. The range is
            // checked before the cast, because converting a value that does not fit the target
            // type is undefined.
            const double d = data.toDouble(-1);
            if (!data.isDouble() || d < 0 || d > 4294967295.0) return false;
            v.type = rdInteger;
            v.dword = static_cast<std::uint32_t>(d);
        } else if (type == QLatin1String("binary")) {
            if (!data.isString()) return false;
            v.type = rdBinary;
            v.bytes = QByteArray::fromHex(data.toString().toLatin1());
        } else if (type == QLatin1String("multi_sz")) {
            if (!data.isArray()) return false;
            v.type = rdMultiString;
            for (const QJsonValue &s : data.toArray()) v.list << s.toString();
        } else {
            return false;
        }
        key.values.push_back(std::move(v));
    }
    for (const QJsonValue &item : o.value(QStringLiteral("keys")).toArray()) {
        RegKey child;
        if (!item.isObject() || !JsonToKey(item.toObject(), child, depth + 1)) return false;
        key.keys.push_back(std::move(child));
    }
    return true;
}

bool Parse(const QByteArray &bytes, RegKey &key)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    // The format name keeps unrelated JSON files from being taken for a hive; this matters most
    // for LoadKey, where the caller picks the file.
    if (o.value(QStringLiteral("format")).toString() != kFormatName ||
        !o.value(QStringLiteral("key")).isObject())
        return false;
    return JsonToKey(o.value(QStringLiteral("key")).toObject(), key, 0);
}

[[noreturn]] void RaiseCorrupt(const QString &path)
{
    throw ERegistryException(QStringLiteral("Registry file is corrupt: %1").arg(path));
}

// --- hive files ------------------------------------------------------------------------------

struct Snapshot {
    // Device, inode, size and modification time together identify the version of the file that was
    // parsed.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    // Shared and const: readers may hold this tree while another thread puts a newer one in the
    // cache.
    std::shared_ptr<const RegKey> root;
};

QMutex g_cacheLock;
// Last parsed tree by hive path, guarded by g_cacheLock.
std::map<QString, Snapshot> g_cache;

bool SameFile(const Snapshot &s, const struct stat &st)
{
    return s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
           s.mtime.tv_sec == st.st_mtim.tv_sec && s.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The hive as it is on disk now (an empty root when there is no file yet). Raises
// ERegistryException when the file is corrupt and EOSError when it cannot be read.
std::shared_ptr<const RegKey> LoadHive(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is a normal state before the first write. The empty root is not cached, so a
        // file that appears later is picked up by the next call.
        if (errno == ENOENT) return std::make_shared<const RegKey>();
        RaiseLastOSError(path);
    }
    struct stat st {};
    // The details are taken from the open descriptor rather than the path, so they describe the
    // very file that is read below even if the path is replaced in between.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        RaiseLastOSError(path);
    }
    {
        // Held only for the lookup, so parsing does not block other threads. Two threads may then
        // parse the same file at once; that costs time, but each gets a complete tree.
        QMutexLocker lock(&g_cacheLock);
        const auto it = g_cache.find(path);
        if (it != g_cache.end() && SameFile(it->second, st)) {
            ::close(fd);
            return it->second.root;
        }
    }
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it; before that every
    // exit has to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        RaiseLastOSError(path);
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto root = std::make_shared<RegKey>();
    if (!Parse(bytes, *root)) RaiseCorrupt(path);
    Snapshot snap;
    snap.dev = st.st_dev;
    snap.ino = st.st_ino;
    snap.size = st.st_size;
    snap.mtime = st.st_mtim;
    snap.root = root;
    // Should a slower thread store an older version here, the next call sees that the details
    // differ from the file and parses again.
    QMutexLocker lock(&g_cacheLock);
    g_cache[path] = snap;
    return root;
}

// Applies `change` to the current hive under the hive's lock and writes the result when the
// change reports that it changed something. Returns that report.
template <class Change>
bool ModifyHive(const QString &path, Change &&change, unsigned fileMode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) RaiseLastOSError(folder);
    // The lock is a separate file because the hive itself is replaced on each write: a lock on the
    // old file would not stop a process that opens the new one.
    TFileLock lock(path + QStringLiteral(".lock"));
    if (!lock.Lock(kHiveLockTimeoutMs))
        throw ERegistryException(QStringLiteral("Registry file is locked: %1").arg(path));
    // Loaded only once the lock is held, so the change builds on the last write of any other
    // process. The copy is needed because the loaded tree may be in use by readers.
    RegKey root = *LoadHive(path);
    // Without a change the file is not rewritten, so its cached tree stays valid. After a write
    // the cache is left as it is, and the next LoadHive notices the new file.
    if (!change(root)) return false;
    WriteFileAtomically(path, Serialize(root), fileMode);
    return true;
}

// The user's hive is private; the machine-wide hives are read by every user, as on the
// system they stand for, and written only by those who may write their folder.
unsigned HiveMode(HKEY root)
{
    return root == HKEY_CURRENT_USER ? 0600 : 0644;
}

// Gives the size the data would take as UTF-16 text with terminators, not its size in the JSON
// file. "abc" counts (3 + 1) * 2 = 8 bytes.
int DataSize(const RegValue &v)
{
    switch (v.type) {
        case rdString:
        case rdExpandString:
            return static_cast<int>((v.text.size() + 1) * 2);
        case rdInteger:
            return 4;
        case rdBinary:
            return static_cast<int>(v.bytes.size());
        case rdMultiString: {
            // Starts at 1 for the terminator that closes the list; each string adds its length and
            // its own terminator. For "ab" and "c" that is 1 + 3 + 2 = 6 units, or 12 bytes, and
            // an empty list takes 2.
            qsizetype n = 1;
            for (const QString &s : v.list) n += s.size() + 1;
            return static_cast<int>(n * 2);
        }
        case rdUnknown:
            break;
    }
    return 0;
}

[[noreturn]] void RaiseGetFailed(const QString &name)
{
    throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
}

[[noreturn]] void RaiseInvalidType(const QString &name)
{
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void RaiseSetFailed(const QString &name)
{
    throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

// Copies the double as it lies in memory, in the machine's own byte order; ReadFloat reverses
// exactly this.
QByteArray DoubleBytes(double value)
{
    QByteArray b(sizeof(double), '\0');
    std::memcpy(b.data(), &value, sizeof(double));
    return b;
}

} // namespace

QString RegistryHiveFile(HKEY root)
{
    switch (root) {
        case HKEY_CURRENT_USER:
            return UserRegistryFolder() + QStringLiteral("/HKEY_CURRENT_USER.json");
        case HKEY_LOCAL_MACHINE:
            return SystemRegistryFolder() + QStringLiteral("/HKEY_LOCAL_MACHINE.json");
        case HKEY_CLASSES_ROOT:
            return SystemRegistryFolder() + QStringLiteral("/HKEY_CLASSES_ROOT.json");
        default:
            // An empty name means that the root key has no hive; callers test for it before they
            // load or change anything.
            return QString();
    }
}

TRegistry::TRegistry() = default;

TRegistry::TRegistry(std::uint32_t access) : m_access(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root)
{
    if (root == m_rootKey) return;
    // The stored path belongs to the old root's hive, so it must not stay open under the new one.
    CloseKey();
    m_rootKey = root;
}

// Turns a key name into a path from the hive's root, without leading or doubled separators. With
// "Software\App" open, "Data" gives "Software\App\Data", "\Data" gives "Data", and an empty name
// gives the open key itself.
QString TRegistry::Resolve(const QString &key) const
{
    QString path;
    if (!key.startsWith(QLatin1Char('\\')) && m_open)
        path = m_currentPath + QLatin1Char('\\') + key;
    else
        path = key;
    return SplitPath(path).join(QLatin1Char('\\'));
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString hive = RegistryHiveFile(m_rootKey);
    if (hive.isEmpty()) return false;
    const QString path = Resolve(key);
    // Looked up first without the lock, so opening an existing key needs no write access to the
    // hive.
    bool exists = FindKey(*LoadHive(hive), path) != nullptr;
    if (!exists && canCreate) {
        try {
            ModifyHive(
                hive,
                [&](RegKey &root) {
                    bool created = false;
                    MakeKey(root, path, created);
                    // Another process may have made the key since the lookup above; then nothing
                    // is written, and the key still counts as existing.
                    return created;
                },
                HiveMode(m_rootKey));
            exists = true;
        } catch (const EOSError &) {
            return false; // the hive cannot be written here, as a key that may not be made
        }
    }
    // Returning before the members are set leaves a previously opened key open.
    if (!exists) return false;
    m_currentPath = path;
    m_open = true;
    // The access is copied at opening, and the write checks use this copy, so a later change of
    // m_access does not affect a key already open. OpenKeyReadOnly works through it: it puts
    // KEY_READ in m_access before calling OpenKey.
    m_keyAccess = m_access;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const std::uint32_t saved = m_access;
    m_access = KEY_READ;
    const bool ok = OpenKey(key, false);
    m_access = saved;
    return ok;
}

void TRegistry::CloseKey()
{
    // There is no handle to release and nothing to flush, as each change is saved when it is made.
    m_open = false;
    m_currentPath.clear();
    m_keyAccess = 0;
}

bool TRegistry::CreateKey(const QString &key)
{
    const QString hive = RegistryHiveFile(m_rootKey);
    const QString path = Resolve(key);
    try {
        // Thrown only to reach the handlers below, which turn an unusable path, a locked or
        // corrupt hive and a system error into one and the same message. An empty path is refused
        // because it names the root itself.
        if (hive.isEmpty() || path.isEmpty()) throw ERegistryException(QString());
        if (FindKey(*LoadHive(hive), path)) return true;
        ModifyHive(
            hive,
            [&](RegKey &root) {
                bool created = false;
                MakeKey(root, path, created);
                return created;
            },
            HiveMode(m_rootKey));
        return true;
    } catch (const EOSError &) {
    } catch (const ERegistryException &) {}
    throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
}

// Removes the key with everything below it. A lock time-out or a corrupt hive is not turned into
// false but passes through as ERegistryException.
bool TRegistry::DeleteKey(const QString &key)
{
    const QString hive = RegistryHiveFile(m_rootKey);
    const QString path = Resolve(key);
    if (hive.isEmpty() || path.isEmpty()) return false;
    QStringList parts = SplitPath(path);
    // There is at least one part, because an empty path was refused above; that also means the
    // root itself cannot be deleted.
    const QString last = parts.takeLast();
    try {
        return ModifyHive(
            hive,
            [&](RegKey &root) {
                RegKey *parent = FindKey(root, parts.join(QLatin1Char('\\')));
                if (!parent) return false;
                for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it)
                    if (it->name.compare(last, Qt::CaseInsensitive) == 0) {
                        parent->keys.erase(it);
                        // Leaves the loop at once, since the erase has invalidated the iterator.
                        return true;
                    }
                return false;
            },
            HiveMode(m_rootKey));
    } catch (const EOSError &) {
        return false;
    }
}

bool TRegistry::KeyExists(const QString &key) const
{
    const QString hive = RegistryHiveFile(m_rootKey);
    if (hive.isEmpty()) return false;
    return FindKey(*LoadHive(hive), Resolve(key)) != nullptr;
}

namespace {

// The current key in the hive as it is now; null when none is open or it has gone.
struct CurrentKey {
    // Keeps the tree alive while the pointer into it is in use; another thread may replace the
    // cached tree at any time.
    std::shared_ptr<const RegKey> root;
    const RegKey *key = nullptr;
};

CurrentKey Current(HKEY rootKey, bool open, const QString &path)
{
    CurrentKey c;
    const QString hive = RegistryHiveFile(rootKey);
    if (!open || hive.isEmpty()) return c;
    c.root = LoadHive(hive);
    c.key = FindKey(*c.root, path);
    return c;
}

} // namespace

bool TRegistry::HasSubKeys() const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    return c.key && !c.key->keys.empty();
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    if (c.key)
        for (const RegKey &k : c.key->keys) names << k.name;
    return names;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    if (c.key)
        for (const RegValue &v : c.key->values) names << v.name;
    return names;
}

void TRegistry::GetKeyNames(TStrings *strings) const
{
    // Fetched before the list is cleared, so a hive that cannot be read raises with the caller's
    // list untouched.
    const QStringList names = GetKeyNames();
    strings->Clear();
    for (const QString &n : names) strings->Add(n);
}

void TRegistry::GetValueNames(TStrings *strings) const
{
    const QStringList names = GetValueNames();
    strings->Clear();
    for (const QString &n : names) strings->Add(n);
}

bool TRegistry::ValueExists(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    return c.key && c.key->Value(name);
}

bool TRegistry::DeleteValue(const QString &name)
{
    // No test for an empty hive name is needed: OpenKey succeeds only for a root that has a hive,
    // and SetRootKey closes the key when the root changes.
    if (!m_open || !(m_keyAccess & KEY_SET_VALUE)) return false;
    try {
        return ModifyHive(
            RegistryHiveFile(m_rootKey),
            [&](RegKey &root) {
                RegKey *key = FindKey(root, m_currentPath);
                // The key may have been deleted by another process since it was opened.
                if (!key) return false;
                for (auto it = key->values.begin(); it != key->values.end(); ++it)
                    if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
                        key->values.erase(it);
                        return true;
                    }
                return false;
            },
            HiveMode(m_rootKey));
    } catch (const EOSError &) {
        return false;
    }
}

bool TRegistry::GetDataInfo(const QString &name, TRegDataInfo &info) const
{
    // Reset first, so a missing value leaves the defaults rather than data from an earlier call;
    // GetDataType relies on that and ignores the result.
    info = TRegDataInfo();
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    if (!v) return false;
    info.RegData = v->type;
    info.DataSize = DataSize(*v);
    return true;
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    TRegDataInfo info;
    GetDataInfo(name, info);
    return info.RegData;
}

int TRegistry::GetDataSize(const QString &name) const
{
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

// Runs at the start of a write, before the hive is locked or loaded, and reports a refusal in the
// same way as a failed write.
void TRegistry::CheckWritable(const QString &name) const
{
    if (!m_open || !(m_keyAccess & KEY_SET_VALUE) || RegistryHiveFile(m_rootKey).isEmpty())
        RaiseSetFailed(name);
}

namespace {

void WriteValue(HKEY rootKey, const QString &keyPath, RegValue value)
{
    // Copied now, because the value is moved away inside the callback and the name is still needed
    // for the error message.
    const QString name = value.name;
    bool found = true;
    try {
        ModifyHive(
            RegistryHiveFile(rootKey),
            [&](RegKey &root) {
                RegKey *key = FindKey(root, keyPath);
                if (!key) {
                    // The key went away after it was opened. It is not made again; the flag
                    // carries the failure out of the callback, which can only report whether
                    // something changed.
                    found = false;
                    return false;
                }
                key->SetValue(std::move(value));
                return true;
            },
            HiveMode(rootKey));
    } catch (const EOSError &) {
        RaiseSetFailed(name);
    }
    if (!found) RaiseSetFailed(name);
}

} // namespace

QString TRegistry::ReadString(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    // A missing string reads as empty, as do missing binary data and lists, whereas missing
    // numbers raise. A value of another type raises in either case.
    if (!v) return QString();
    if (v->type != rdString && v->type != rdExpandString) RaiseInvalidType(name);
    return v->text;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    CheckWritable(name);
    RegValue v;
    v.name = name;
    v.type = rdString;
    v.text = value;
    WriteValue(m_rootKey, m_currentPath, std::move(v));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    CheckWritable(name);
    RegValue v;
    v.name = name;
    v.type = rdExpandString;
    v.text = value;
    WriteValue(m_rootKey, m_currentPath, std::move(v));
}

int TRegistry::ReadInteger(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    if (!v) RaiseGetFailed(name);
    if (v->type != rdInteger) RaiseInvalidType(name);
    // The bits are kept and only the sign is read differently: 4294967295 comes back as -1, which
    // is how WriteInteger stored it.
    return static_cast<int>(v->dword);
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    CheckWritable(name);
    RegValue v;
    v.name = name;
    v.type = rdInteger;
    v.dword = static_cast<std::uint32_t>(value);
    WriteValue(m_rootKey, m_currentPath, std::move(v));
}

bool TRegistry::ReadBool(const QString &name) const
{
    // Any number other than 0 is true; a missing value raises, as there is no default to fall back
    // on.
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    if (!v) RaiseGetFailed(name);
    // The size is checked as well as the type, because binary data of any length may stand under
    // this name and the copy below takes exactly sizeof(double) bytes.
    if (v->type != rdBinary || v->bytes.size() != static_cast<qsizetype>(sizeof(double)))
        RaiseInvalidType(name);
    double d = 0;
    std::memcpy(&d, v->bytes.constData(), sizeof(double));
    return d;
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    // Floats have no type of their own and are stored as binary, so GetDataType reports rdBinary
    // for them and ReadBinaryData returns their bytes.
    WriteBinaryData(name, DoubleBytes(value));
}

double TRegistry::ReadDateTime(const QString &name) const
{
    return ReadFloat(name);
}

void TRegistry::WriteDateTime(const QString &name, double value)
{
    WriteFloat(name, value);
}

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    if (!v) return QByteArray();
    if (v->type != rdBinary) RaiseInvalidType(name);
    return v->bytes;
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    CheckWritable(name);
    RegValue v;
    v.name = name;
    v.type = rdBinary;
    v.bytes = value;
    WriteValue(m_rootKey, m_currentPath, std::move(v));
}

QStringList TRegistry::ReadMultiString(const QString &name) const
{
    const CurrentKey c = Current(m_rootKey, m_open, m_currentPath);
    const RegValue *v = c.key ? c.key->Value(name) : nullptr;
    if (!v) return QStringList();
    if (v->type != rdMultiString) RaiseInvalidType(name);
    return v->list;
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    CheckWritable(name);
    RegValue v;
    v.name = name;
    v.type = rdMultiString;
    v.list = value;
    WriteValue(m_rootKey, m_currentPath, std::move(v));
}

bool TRegistry::SaveKey(const QString &key, const QString &fileName) const
{
    const QString hive = RegistryHiveFile(m_rootKey);
    if (hive.isEmpty() || fileName.isEmpty()) return false;
    // Held in a variable because the found key points into this tree.
    const auto root = LoadHive(hive);
    const RegKey *found = FindKey(*root, Resolve(key));
    if (!found) return false;
    try {
        // Written in the hive's own format with the saved key as the root, so LoadKey can read it
        // back. Mode 0600 keeps the copy readable by its owner only, whichever hive it came from.
        WriteFileAtomically(fileName, Serialize(*found), 0600);
    } catch (const EOSError &) {
        return false;
    }
    return true;
}

bool TRegistry::LoadKey(const QString &key, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    RegKey loaded;
    // Parsed in full before the hive is locked, so a broken file leaves the hive unchanged.
    if (!Parse(file.readAll(), loaded)) return false;
    const QString hive = RegistryHiveFile(m_rootKey);
    const QString path = Resolve(key);
    if (hive.isEmpty() || path.isEmpty()) return false;
    try {
        ModifyHive(
            hive,
            [&](RegKey &root) {
                bool created = false;
                RegKey *target = MakeKey(root, path, created);
                // The loaded content replaces what the key held, with no merging, and the key
                // keeps its own name instead of the saved one. Moving is fine because ModifyHive
                // runs the callback at most once.
                target->values = std::move(loaded.values);
                target->keys = std::move(loaded.keys);
                return true;
            },
            HiveMode(m_rootKey));
    } catch (const EOSError &) {
        return false;
    }
    return true;
}
