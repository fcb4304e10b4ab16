#pragma once
// The registry: hives of keys holding typed values, shared by every program of the system.
//
// Each hive is one file (HKEY_CURRENT_USER under UserRegistryFolder(), HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT under SystemRegistryFolder(), see system_paths.h). A change locks the hive's
// lock file, reads the current file, applies itself and replaces the file atomically, so two
// processes writing at once lose nothing and a crash leaves the old or the new hive.
// Key and value names compare without regard to case and keep the case they were made with.

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class TStrings;

using HKEY = std::uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr std::uint32_t KEY_NOTIFY = 0x0010;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
constexpr std::uint32_t KEY_EXECUTE = 0x20019;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

struct TRegDataInfo {
    TRegDataType RegData = rdUnknown;
    int DataSize = 0; // bytes as the value would occupy on disk in wide characters
};

LV_DECLARE_EXCEPTION(ERegistryException, Exception);

// Access to one key at a time of one hive, in the manner of the class library's registry
// object: OpenKey makes a key current, the Read/Write functions work on it.
// Paths use "\" between keys; a path starting with "\" counts from the root, any other from
// the current key (or the root when none is open).
class TRegistry : public TObject {
public:
    TRegistry();                              // HKEY_CURRENT_USER, KEY_ALL_ACCESS
    explicit TRegistry(std::uint32_t access); // HKEY_CURRENT_USER with the given access
    ~TRegistry() override;

    HKEY RootKey() const noexcept { return m_rootKey; }
    void SetRootKey(HKEY root); // closes the current key
    std::uint32_t Access() const noexcept { return m_access; }
    void SetAccess(std::uint32_t access) noexcept { m_access = access; }
    // Path of the current key from the root, without a leading "\"; empty when none is open.
    QString CurrentPath() const { return m_currentPath; }
    bool HasCurrentKey() const noexcept { return m_open; }

    // Makes the key current; with canCreate missing keys are made. False when the key does not
    // exist (and may not be made) or the hive cannot be written.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    // Makes the key (and its parents) unless it exists; true then. Raises ERegistryException
    // "Failed to create key %s" on failure.
    bool CreateKey(const QString &key);
    // Deletes the key with all its subkeys; false when it does not exist or cannot be deleted.
    bool DeleteKey(const QString &key);
    bool KeyExists(const QString &key) const;
    bool HasSubKeys() const;
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;
    void GetKeyNames(TStrings *strings) const;
    void GetValueNames(TStrings *strings) const;

    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);
    TRegDataType GetDataType(const QString &name) const;
    int GetDataSize(const QString &name) const; // -1 when missing
    bool GetDataInfo(const QString &name, TRegDataInfo &info) const;

    // Readers of a missing value: ReadString, ReadMultiString and ReadBinaryData give empty
    // results; the others raise ERegistryException "Failed to get data for '%s'". A value of
    // another kind raises
    // "Invalid data type for '%s'". Writers raise "Failed to set data for '%s'" when no key is
    // open, the key was opened read-only or has gone, or the hive cannot be written.
    QString ReadString(const QString &name) const;
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    int ReadInteger(const QString &name) const;
    void WriteInteger(const QString &name, int value);
    bool ReadBool(const QString &name) const;
    void WriteBool(const QString &name, bool value);
    double ReadFloat(const QString &name) const; // 8 binary bytes
    void WriteFloat(const QString &name, double value);
    double ReadDateTime(const QString &name) const; // 8 binary bytes: days since 1899-12-30
    void WriteDateTime(const QString &name, double value);
    QByteArray ReadBinaryData(const QString &name) const;
    void WriteBinaryData(const QString &name, const QByteArray &value);
    QStringList ReadMultiString(const QString &name) const;
    void WriteMultiString(const QString &name, const QStringList &value);

    // Writes the key with its subkeys and values to a file in the registry's own format; false
    // when the key does not exist or the file cannot be written.
    bool SaveKey(const QString &key, const QString &fileName) const;
    // Replaces the key's content (made when missing) by a file that SaveKey wrote; false when
    // the file cannot be read or is not such a file.
    bool LoadKey(const QString &key, const QString &fileName);

private:
    QString Resolve(const QString &key) const;
    void CheckWritable(const QString &name) const;

    HKEY m_rootKey = HKEY_CURRENT_USER;
    std::uint32_t m_access = KEY_ALL_ACCESS;
    std::uint32_t m_keyAccess = 0;
    QString m_currentPath;
    bool m_open = false;
};

// The file that holds a hive; empty for a root key without a hive.
QString RegistryHiveFile(HKEY root);
