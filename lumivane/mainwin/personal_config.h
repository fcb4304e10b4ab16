#pragma once

// The personal configuration: settings of the user that belong to no data bus (remembered
// database logins and their cache rule, the mail account, idle delays, a window frame, the
// update notice and a few switches). It lives in the personal component file (GetUserCfgFile),
// the logins of all users in the common one (GetCommonCfgFile), and is shared live between the
// running instances of one user through a shared memory (TFileMap). Start-up opens it before any
// window exists.

#include "lumivane/foundation/logins.h"
#include "lumivane/model/bus/bus_trust.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

struct TMailSettings;
class TConFile;
class TForm;
class TFileMap;
class TNamedMutex;

/// How long remembered logins are kept: not at all, for the run of the instances, for the
/// desktop session, or for RuleTime days.
enum TCacheDuty { cdNone, cdRunTime, cdOsSession, cdPersistent };
LV_DECLARE_ENUM(TCacheDuty);
/// Whose remembered logins a persistent rule keeps: this user's, or every user's of the computer.
enum TRuleScope { rulMeOnly, rulAllUsers };
LV_DECLARE_ENUM(TRuleScope);
/// Idle delays as the user picks them.
enum TLegibleDelay {
    DelayNo,
    Delay30S,
    Delay1M,
    Delay2M,
    Delay3M,
    Delay5M,
    Delay10M,
    Delay15M,
    Delay20M,
    Delay25M,
    Delay30M,
    Delay45M,
    Delay1H,
    Delay2H,
    Delay3H,
    Delay4H,
    Delay5H
};
LV_DECLARE_ENUM(TLegibleDelay);
/// The idle meter's ticks (10 s each) of a delay.
int LegibleDelayTicks(TLegibleDelay delay);

/// The rule for remembered logins.
class TCacheInfo : public TAssignable {
    LV_CLASS(TCacheInfo)

public:
    TDateTime EditTime() const { return m_editTime; }
    void SetEditTime(TDateTime value) { m_editTime = value; }
    TCacheDuty CacheDuty() const { return m_cacheDuty; }
    /// Anything but cdPersistent keeps the logins of this user only.
    void SetCacheDuty(TCacheDuty value);
    int RuleTime() const { return m_ruleTime; }
    /// Days; at least 1.
    void SetRuleTime(int value) { m_ruleTime = value < 1 ? 1 : value; }
    TRuleScope RuleScope() const { return m_ruleScope; }
    void SetRuleScope(TRuleScope value);
    /// A persistent rule whose days have passed since it was edited.
    bool IsExpired(TDateTime today) const;
    /// Copies duty, days and scope (not EditTime).
    void Assign(TPersistent *source) override;
    /// The editors of the days and the scope in a settings page: enabled only while the
    /// duty is cdPersistent, from now on and at every change of the duty.
    void BindRuleEditors(QWidget *timeEditor, QWidget *scopeEditor);

private:
    bool IsPersistent() const { return m_cacheDuty == cdPersistent; }
    void EnableRuleEditors();
    QPointer<QWidget> m_timeEditor, m_scopeEditor;
    TDateTime m_editTime = 0;
    TCacheDuty m_cacheDuty = cdRunTime;
    int m_ruleTime = 7;
    TRuleScope m_ruleScope = rulMeOnly;
};

/// One remembered login: the key (a database or alias name), the user name and the password,
/// the latter two enciphered with the login key.
class TNameValue : public TCollectionItem {
    LV_CLASS(TNameValue)

public:
    explicit TNameValue(TCollection *collection) : TCollectionItem(collection) {}
    QString DisplayName() const override { return m_key; }
    QString Key() const { return m_key; }
    void SetKey(const QString &value) { m_key = value; }
    QByteArray User() const { return m_user; }
    void SetUser(const QByteArray &value) { m_user = value; }
    QByteArray Password() const { return m_password; }
    void SetPassword(const QByteArray &value) { m_password = value; }
    void Assign(TPersistent *source) override;

    // The streamed forms (hex text in a file of version 3).
    QString StreamedKey() const;
    void SetStreamedKey(const QString &value);
    QString StreamedUser() const;
    void SetStreamedUser(const QString &value);
    QString StreamedPassword() const;
    void SetStreamedPassword(const QString &value);

private:
    TConFile *File() const;
    QString m_key;
    QByteArray m_user;
    QByteArray m_password;
};

/// Remembered logins; keys are found in any case.
class TNameValueList : public TOwnedCollection {
    LV_CLASS(TNameValueList)

public:
    explicit TNameValueList(TPersistent *owner = nullptr);
    TNameValue *Item(int index) const { return static_cast<TNameValue *>(Items(index)); }
    TNameValue *Find(const QString &key) const;
    QList<TLoginEntry> Entries() const;
    void SetEntries(const QList<TLoginEntry> &entries);
    /// The configuration that owns the list (null for a list of its own).
    TConFile *File() const { return m_file; }

private:
    TConFile *m_file;
};

class TVCLInfo : public TAssignable {
    LV_CLASS(TVCLInfo)
    LV_SETTING_NOTIFY(bool, SingleClickOpen, false)
};

/// A settings object of the personal configuration, which it tells of changes and asks how
/// texts are streamed.
class TConfigObject : public TAssignable {
    LV_CLASS(TConfigObject)

public:
    void SetFile(TConFile *file) { m_file = file; }

protected:
    TConFile *m_file = nullptr;
};

/// The user's mail account. An empty host and a port not above 0 read as the configured ones;
/// the password is kept enciphered with the login key.
class TMailInfo : public TConfigObject {
    LV_CLASS(TMailInfo)
    LV_SETTING_NOTIFY(QString, Address, QString())
    LV_SETTING_NOTIFY(QString, UserName, QString())
    LV_SETTING_NOTIFY(QString, CivilName, QString())

public:
    QString SMTPHost() const;
    void SetSMTPHost(const QString &value);
    int SMTPPort() const;
    void SetSMTPPort(int value);
    QString PasswordText() const;
    void SetPasswordText(const QString &value);
    /// Empties the address, host and civil name; the port becomes 0.
    void Clear();
    /// Copies only the host and the port.
    void Assign(TPersistent *source) override;

    // The streamed forms of the texts (hex in a file of version 3).
    QString StreamedUserName() const;
    void SetStreamedUserName(const QString &value);
    QString StreamedCivilName() const;
    void SetStreamedCivilName(const QString &value);
    QString StreamedPassword() const;
    void SetStreamedPassword(const QString &value);

private:
    bool HexTexts() const;
    bool IsHostStored() const;
    bool IsPortStored() const;
    QByteArray m_password;
    QString m_smtpHost;
    int m_smtpPort = 25;
};

/// A window frame the user keeps: its rectangle and the balance of its two parts.
class TFormFrame : public TAssignable {
    LV_CLASS(TFormFrame)

public:
    QRect Rect() const { return m_rect; }
    void SetRect(const QRect &value);
    int Balance() const { return m_balance; }
    void SetBalance(int value);
    void Assign(TPersistent *source) override;

protected:
    void DefineProperties(TFiler *filer) override;

private:
    QRect m_rect;
    int m_balance = 3000;
};

class TUpdateSpy : public TAssignable {
    LV_CLASS(TUpdateSpy)
    LV_SETTING_NOTIFY(bool, Enabled, true)
    LV_SETTING_NOTIFY(QString, Version, QString())

public:
    /// A version is known and it is newer than the program's own (four dotted parts).
    bool IsUpdated() const;
};

/// The idle delays of the lock and the exit, and the password that unlocks (enciphered).
class TIdleLimiter : public TConfigObject {
    LV_CLASS(TIdleLimiter)
    LV_SETTING_NOTIFY(TLegibleDelay, LockLatency, DelayNo)
    LV_SETTING_NOTIFY(TLegibleDelay, ExitLatency, DelayNo)

public:
    QByteArray UnlockPassword() const { return m_unlockPassword; }
    /// Enciphers the text and keeps it as the unlock password.
    void SetUnlockText(const QString &text);
    /// The text is the unlock password (an empty text when there is none).
    bool CheckUnlockPassword(const QString &text) const;
    /// Copies all three and hands the delays to the idle meter.
    void Assign(TPersistent *source) override;

    QString StreamedUnlockPassword() const;
    void SetStreamedUnlockPassword(const QString &value);

private:
    QByteArray m_unlockPassword;
};

/// The switch of the keystroke guard, kept in the personal configuration.
class TAntiLoggerInfo : public TAssignable {
    LV_CLASS(TAntiLoggerInfo)
    LV_SETTING_NOTIFY(bool, Enabled, false)
};

/// The bus files the user trusts: the folders whose buses run their tasks, and the files the
/// user saved or confirmed ("hash=path" lines, the hash of the content kept).
class TBusTrustInfo : public TAssignable {
    LV_CLASS(TBusTrustInfo)

public:
    TBusTrustInfo();
    TStrings *Folders() const { return m_folders.get(); }
    void SetFolders(TStrings *value);
    TStrings *Files() const { return m_files.get(); }
    void SetFiles(TStrings *value);
    void Assign(TPersistent *source) override;

private:
    std::unique_ptr<TStringList> m_folders;
    std::unique_ptr<TStringList> m_files;
};

class TConFile : public TComponent, public ILoginStore, public IBusTrustStore {
    LV_CLASS(TConFile)

public:
    /// mapName names the shared memory of the running instances (empty: none; the file is not
    /// shared); userFile and commonFile are the two files (empty: not written or read).
    explicit TConFile(TComponent *owner = nullptr, const QString &mapName = QString(),
                      const QString &userFile = QString(), const QString &commonFile = QString());
    ~TConFile() override;

    TCacheInfo *Cache() const { return m_cache.get(); }
    void SetCache(TCacheInfo *value) { m_cache->Assign(value); }
    /// The format version of the file (3 once written by this program).
    int Version() const { return m_version; }
    void SetVersion(int value) { m_version = value; }
    /// The user keeps closed windows for quick reuse.
    bool Turbo() const { return m_turbo; }
    void SetTurbo(bool value) { m_turbo = value; }
    TNameValueList *List1() const { return m_list1.get(); }
    void SetList1(TNameValueList *value) { m_list1->Assign(value); }
    TNameValueList *Common1() const { return m_common1.get(); }
    void SetCommon1(TNameValueList *value) { m_common1->Assign(value); }
    TVCLInfo *VCLInfo() const { return m_vclInfo.get(); }
    void SetVCLInfo(TVCLInfo *value) { m_vclInfo->Assign(value); }
    TMailInfo *MailInfo() const { return m_mailInfo.get(); }
    void SetMailInfo(TMailInfo *value) { m_mailInfo->Assign(value); }
    TFormFrame *FormFrame() const { return m_formFrame.get(); }
    void SetFormFrame(TFormFrame *value) { m_formFrame->Assign(value); }
    TUpdateSpy *UpdateSpy() const { return m_updateSpy.get(); }
    void SetUpdateSpy(TUpdateSpy *value) { m_updateSpy->Assign(value); }
    TIdleLimiter *IdleLimiter() const { return m_idleLimiter.get(); }
    void SetIdleLimiter(TIdleLimiter *value) { m_idleLimiter->Assign(value); }
    /// The keystroke guard's switch; setting assigns into the configuration's own object.
    TAntiLoggerInfo *AntiLogger() const { return m_antiLogger.get(); }
    void SetAntiLogger(TAntiLoggerInfo *value) { m_antiLogger->Assign(value); }
    TBusTrustInfo *BusTrust() const { return m_busTrust.get(); }
    void SetBusTrust(TBusTrustInfo *value) { m_busTrust->Assign(value); }

    /// Opens the shared memory; the first instance of the user reads the files (applying the
    /// cache rule) and publishes them, any later one takes what the first published.
    void Load();
    /// Writes the personal file (format version 3); nothing without a file name. With
    /// ruleChanged the common file follows the rule: this user's logins go there for an
    /// all-users persistent rule, else this user's entries leave it.
    void Save(bool ruleChanged = false);
    /// Re-reads the shared memory (another instance changed the configuration).
    void SyncShared();
    /// Publishes to the shared memory, saves and tells the other instances; nothing while
    /// loading or being read.
    void Changed(bool ruleChanged = false);

    /// The cache rule: a new rule dates from today; cdNone forgets the remembered logins.
    void ChangeCache(TCacheInfo *rule);
    void ToggleTurbo();
    /// A closing form may be hidden and kept instead of freed: Turbo is on, the program is not
    /// shutting down, and either more than 5 MB of physical memory are free or another form
    /// (the screen's first excepted) is owned by this one without lying inside it.
    bool CanCacheForm(const TForm *form) const;
    bool HasMailSettings() const;
    /// Hands the idle delays to the idle meter.
    void ApplyIdleLimits();

    /// The streamed texts are hex (set while a file of version 3 or above is read or written).
    bool HexTexts() const { return m_version > 0; }
    bool WritingCommon() const { return m_writingCommon; }
    bool WritingShared() const { return m_writingShared; }
    TFileMap *FileMap() const { return m_fileMap; }

    // ILoginStore
    void SyncLogins(TLoginMemory &memory) override;
    void LoginsChanged(TLoginMemory &memory) override;
    bool IsRemembering() const override { return m_cache->CacheDuty() != cdNone; }
    QList<TLoginEntry> CommonLogins() const override { return m_common1->Entries(); }

    // IBusTrustStore
    QStringList TrustedFolders() const override;
    QByteArray ConfirmedHash(const QString &path) const override;
    void KeepConfirmed(const QString &path, const QByteArray &hash) override;

    /// The wait for the file mutex (tests shorten it).
    int FileLockTimeoutMs = 10000;

private:
    bool IsTurboStored() const { return !m_writingCommon && m_turbo; }
    bool IsList1Stored() const;
    bool IsCommon1Stored() const { return m_common1->Count() > 0 && m_writingShared; }
    bool IsPartStored() const { return !m_writingCommon; }
    void ReadFile(const QString &file);
    void WriteFile(const QString &file);
    void PublishShared();
    void LockFile();
    void ResetShared();

    QString m_userFile;
    QString m_commonFile;
    int m_version = 0;
    bool m_turbo = false;
    bool m_loading = false;
    bool m_writingCommon = false;
    bool m_writingShared = false;
    std::unique_ptr<TCacheInfo> m_cache;
    std::unique_ptr<TNameValueList> m_list1;
    std::unique_ptr<TNameValueList> m_common1;
    std::unique_ptr<TVCLInfo> m_vclInfo;
    std::unique_ptr<TMailInfo> m_mailInfo;
    std::unique_ptr<TFormFrame> m_formFrame;
    std::unique_ptr<TUpdateSpy> m_updateSpy;
    std::unique_ptr<TIdleLimiter> m_idleLimiter;
    std::unique_ptr<TAntiLoggerInfo> m_antiLogger;
    std::unique_ptr<TBusTrustInfo> m_busTrust;
    TFileMap *m_fileMap = nullptr; // owned as a component
    std::unique_ptr<TNamedMutex> m_fileMutex;
};

/// The personal configuration of this process, created and loaded on first use; raises when it
/// cannot be read (and is tried again at the next call).
TConFile *GetConFile();
/// The user's mail settings as the personal configuration keeps them (password deciphered);
/// false without a configuration.
bool ReadMailSettings(TMailSettings &settings);
/// The user's mail settings in the mail settings page; on OK they are kept in the personal
/// configuration, which is saved. True on OK.
bool EditMailSettings();
/// The rule for remembered logins (duty, days, scope) on a copy of the configuration's; on OK
/// the configuration takes the rule. True on OK.
bool EditPasswordCache();
/// The idle delays and the unlock password on a copy of the configuration's; on OK the copy is
/// assigned back and saved. True on OK.
bool EditIdleLimits();
/// Frees the personal configuration (the program's end; tests).
void FreeConFile();
/// Lets the keystroke guard read its switch from the personal configuration and store it there.
void ConnectAntiLoggerToConFile();
/// Makes the placements that belong to the user rather than to a bus (PersonalFrameSlots) read
/// and write the personal configuration's form frame.
void ConnectFormFrameToConFile();
/// Called after the personal configuration changed (the main window tells the other running
/// instances); empty while no window listens.
extern std::function<void()> ConFileSavedHook;
