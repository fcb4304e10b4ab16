/*
 * Keeps the user's personal settings in a component that is streamed to a user file, a common file
 * and a map shared by the running instances. The first instance reads the files and publishes
 * them; later ones fetch from the map. A changed part notifies its TConFile, which publishes first
 * and saves second, except while m_loading is set. The flags m_writingShared and m_writingCommon
 * decide which properties go to which target. GetConFile builds the instance of the process on
 * first use, and the dialogs at the end edit copies that reach it on OK.
 */
#include "lumivane/mainwin/personal_config.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/file_map.h"
#include "lumivane/foundation/mail_settings.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/settings/dialog_info.h"
#include "platform/classes/filer.h"
#include "platform/gui/forms.h"
#include "platform/system/named_mutex.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <memory>
#include <unistd.h>

LV_DEFINE_ENUM(TCacheDuty, cdNone, cdRunTime, cdOsSession, cdPersistent);
LV_DEFINE_ENUM(TRuleScope, rulMeOnly, rulAllUsers);
LV_DEFINE_ENUM(TLegibleDelay, DelayNo, Delay30S, Delay1M, Delay2M, Delay3M, Delay5M, Delay10M,
               Delay15M, Delay20M, Delay25M, Delay30M, Delay45M, Delay1H, Delay2H, Delay3H, Delay4H,
               Delay5H);

std::function<void()> ConFileSavedHook;

// A tick stands for ten seconds: Delay30S gives 3, Delay5M gives 30 and Delay5H gives 1800. The
// table is indexed by the enum value, so a delay added to TLegibleDelay needs its entry at the
// same position; a value out of range gives 0, the same as DelayNo.
int LegibleDelayTicks(TLegibleDelay delay)
{
    static const int ticks[] = {0,   3,   6,   12,  18,  30,   60,   90,  120,
                                150, 180, 270, 360, 720, 1080, 1440, 1800};
    const int index = int(delay);
    return index >= 0 && index < int(std::size(ticks)) ? ticks[index] : 0;
}

namespace {

// Texts of a version 3 file are upper-case hex of their bytes.
QString ToStreamed(const QByteArray &bytes, bool hex)
{
    return hex ? QString::fromLatin1(bytes.toHex().toUpper()) : QString::fromLatin1(bytes);
}

QByteArray FromStreamed(const QString &text, bool hex)
{
    return hex ? QByteArray::fromHex(text.toLatin1()) : text.toLatin1();
}

TConFile *FileOfOwner(const TPersistent *owner)
{
    return dynamic_cast<TConFile *>(const_cast<TPersistent *>(owner));
}

// The process belongs to the group that owns the folder (only such users share logins through
// the common file).
bool InGroupOf(const QString &folder)
{
    const uint group = QFileInfo(folder).groupId();
    // QFileInfo reports -2 when it has no group to give, for example when the folder does not
    // exist.
    if (group == uint(-2)) return false;
    // The effective group is tested by itself, because getgroups need not include it.
    if (getegid() == gid_t(group)) return true;
    gid_t groups[256];
    // With more than 256 supplementary groups getgroups gives -1, the loop does not run and the
    // answer is no.
    const int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == gid_t(group)) return true;
    return false;
}

} // namespace

// ---- The cache rule -----------------------------------------------------------------------------

LV_PUBLISHED(TCacheInfo, TAssignable)
{
    c.Prop("EditTime", &Self::EditTime, &Self::SetEditTime).As("TDateTime");
    // CacheDuty stands before RuleScope because SetRuleScope accepts rulAllUsers only once the
    // duty is cdPersistent; set the other way round, the scope would fall back to rulMeOnly.
    c.Prop("CacheDuty", &Self::CacheDuty, &Self::SetCacheDuty).Default(cdRunTime);
    c.Prop("RuleTime", &Self::RuleTime, &Self::SetRuleTime).Default(7).Stored(&Self::IsPersistent);
    c.Prop("RuleScope", &Self::RuleScope, &Self::SetRuleScope)
        .Default(rulMeOnly)
        .Stored(&Self::IsPersistent);
}

// Keeps the rule that rulAllUsers goes only with cdPersistent, then brings the bound editors into
// line with the new duty.
void TCacheInfo::SetCacheDuty(TCacheDuty value)
{
    m_cacheDuty = value;
    if (value != cdPersistent) m_ruleScope = rulMeOnly;
    EnableRuleEditors();
}

void TCacheInfo::BindRuleEditors(QWidget *timeEditor, QWidget *scopeEditor)
{
    m_timeEditor = timeEditor;
    m_scopeEditor = scopeEditor;
    EnableRuleEditors();
}

void TCacheInfo::EnableRuleEditors()
{
    if (m_timeEditor) m_timeEditor->setEnabled(IsPersistent());
    if (m_scopeEditor) m_scopeEditor->setEnabled(IsPersistent());
}

void TCacheInfo::SetRuleScope(TRuleScope value)
{
    m_ruleScope = m_cacheDuty == cdPersistent ? value : rulMeOnly;
}

// The days run from the edit date and the last one still counts: a rule edited on the 1st with
// RuleTime 7 holds through the 8th and is expired on the 9th. Other duties never expire here.
bool TCacheInfo::IsExpired(TDateTime today) const
{
    return m_cacheDuty == cdPersistent && today > m_editTime + m_ruleTime;
}

// The edit time is left alone: ChangeCache stamps a new one and SyncShared resets it separately.
// The fields are set directly, so bound editors are not refreshed.
void TCacheInfo::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TCacheInfo *>(source)) {
        m_cacheDuty = other->m_cacheDuty;
        m_ruleTime = other->m_ruleTime;
        m_ruleScope = other->m_ruleScope;
        return;
    }
    TAssignable::Assign(source);
}

// ---- Remembered logins --------------------------------------------------------------------------

LV_PUBLISHED(TNameValue, TCollectionItem)
{
    c.Prop("DisplayName", &Self::StreamedKey, &Self::SetStreamedKey);
    c.Prop("Name", &Self::StreamedUser, &Self::SetStreamedUser);
    c.Prop("Value", &Self::StreamedPassword, &Self::SetStreamedPassword);
}

TConFile *TNameValue::File() const
{
    auto *list = dynamic_cast<TNameValueList *>(Collection());
    return list ? list->File() : nullptr;
}

void TNameValue::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TNameValue *>(source)) {
        m_key = other->m_key;
        m_user = other->m_user;
        m_password = other->m_password;
        return;
    }
    TCollectionItem::Assign(source);
}

QString TNameValue::StreamedKey() const
{
    const bool hex = File() && File()->HexTexts();
    return ToStreamed(m_key.toUtf8(), hex);
}

void TNameValue::SetStreamedKey(const QString &value)
{
    // A hex text carries UTF-8 bytes, while a plain one is taken as the name itself.
    const bool hex = File() && File()->HexTexts();
    m_key = hex ? QString::fromUtf8(FromStreamed(value, true)) : value;
}

QString TNameValue::StreamedUser() const
{
    return ToStreamed(m_user, File() && File()->HexTexts());
}

void TNameValue::SetStreamedUser(const QString &value)
{
    m_user = FromStreamed(value, File() && File()->HexTexts());
}

QString TNameValue::StreamedPassword() const
{
    return ToStreamed(m_password, File() && File()->HexTexts());
}

void TNameValue::SetStreamedPassword(const QString &value)
{
    m_password = FromStreamed(value, File() && File()->HexTexts());
}

LV_PUBLISHED(TNameValueList, TOwnedCollection) {}

// The owner is still under construction when TConFile passes itself here, but its base classes are
// complete, so the cast in FileOfOwner already finds it.
TNameValueList::TNameValueList(TPersistent *owner)
    : TOwnedCollection(owner, TNameValue::StaticClassInfo()), m_file(FileOfOwner(owner))
{}

// Keys match without regard to case and the first match wins; null when there is none.
TNameValue *TNameValueList::Find(const QString &key) const
{
    for (int i = 0; i < Count(); ++i)
        if (Item(i)->Key().compare(key, Qt::CaseInsensitive) == 0) return Item(i);
    return nullptr;
}

QList<TLoginEntry> TNameValueList::Entries() const
{
    QList<TLoginEntry> entries;
    for (int i = 0; i < Count(); ++i)
        entries.append({Item(i)->Key(), Item(i)->User(), Item(i)->Password()});
    return entries;
}

void TNameValueList::SetEntries(const QList<TLoginEntry> &entries)
{
    Clear();
    for (const TLoginEntry &entry : entries) {
        auto *item = static_cast<TNameValue *>(Add());
        item->SetKey(entry.Key);
        item->SetUser(entry.User);
        item->SetPassword(entry.Password);
    }
}

// ---- Settings objects ---------------------------------------------------------------------------

LV_PUBLISHED(TVCLInfo, TAssignable)
{
    c.Prop("SingleClickOpen", &Self::SingleClickOpen, &Self::SetSingleClickOpen).Default(false);
}

LV_PUBLISHED(TMailInfo, TAssignable)
{
    c.Prop("Address", &Self::Address, &Self::SetAddress);
    c.Prop("UserName", &Self::StreamedUserName, &Self::SetStreamedUserName);
    c.Prop("CivilName", &Self::StreamedCivilName, &Self::SetStreamedCivilName);
    c.Prop("Password", &Self::StreamedPassword, &Self::SetStreamedPassword);
    c.Prop("SMTPHost", &Self::SMTPHost, &Self::SetSMTPHost).Stored(&Self::IsHostStored);
    c.Prop("SMTPPort", &Self::SMTPPort, &Self::SetSMTPPort).Stored(&Self::IsPortStored);
}

// The user's own host wins; an empty one falls back to the configured global of the same name.
QString TMailInfo::SMTPHost() const
{
    return m_smtpHost.isEmpty() ? ::SMTPHost : m_smtpHost;
}

void TMailInfo::SetSMTPHost(const QString &value)
{
    if (m_smtpHost == value) return;
    m_smtpHost = value;
    Changed();
}

// Takes the first positive value of the user's port and the configured one, else 25. With no own
// port and 587 configured it gives 587; with neither set, 25.
int TMailInfo::SMTPPort() const
{
    if (m_smtpPort > 0) return m_smtpPort;
    return ::SMTPPort > 0 ? ::SMTPPort : 25;
}

void TMailInfo::SetSMTPPort(int value)
{
    if (m_smtpPort == value) return;
    m_smtpPort = value;
    Changed();
}

QString TMailInfo::PasswordText() const
{
    return m_password.isEmpty() ? QString() : DecipherLoginText(m_password);
}

// An empty text clears the password instead of storing an enciphered empty text, and Changed is
// called only when the stored bytes differ.
void TMailInfo::SetPasswordText(const QString &value)
{
    const QByteArray enciphered = value.isEmpty() ? QByteArray() : EncipherLoginText(value);
    if (m_password == enciphered) return;
    m_password = enciphered;
    Changed();
}

bool TMailInfo::HexTexts() const
{
    return m_file && m_file->HexTexts();
}

QString TMailInfo::StreamedUserName() const
{
    return ToStreamed(m_UserName.toUtf8(), HexTexts());
}

void TMailInfo::SetStreamedUserName(const QString &value)
{
    m_UserName = HexTexts() ? QString::fromUtf8(FromStreamed(value, true)) : value;
}

QString TMailInfo::StreamedCivilName() const
{
    return ToStreamed(m_CivilName.toUtf8(), HexTexts());
}

void TMailInfo::SetStreamedCivilName(const QString &value)
{
    m_CivilName = HexTexts() ? QString::fromUtf8(FromStreamed(value, true)) : value;
}

QString TMailInfo::StreamedPassword() const
{
    return ToStreamed(m_password, HexTexts());
}

void TMailInfo::SetStreamedPassword(const QString &value)
{
    m_password = FromStreamed(value, HexTexts());
}

// EditMailSettings hands the effective host back as the user's own, so a host equal to the
// configured one is left out here, and the next load follows the configuration again. While the
// common file is written the host is left out in any case.
bool TMailInfo::IsHostStored() const
{
    return !m_smtpHost.isEmpty() && m_smtpHost != ::SMTPHost &&
           !(m_file && m_file->WritingCommon());
}

bool TMailInfo::IsPortStored() const
{
    const int configured = ::SMTPPort > 0 ? ::SMTPPort : 25;
    return m_smtpPort > 0 && m_smtpPort != configured && !(m_file && m_file->WritingCommon());
}

void TMailInfo::Clear()
{
    m_Address.clear();
    m_smtpHost.clear();
    m_CivilName.clear();
    m_smtpPort = 0;
}

void TMailInfo::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TMailInfo *>(source)) {
        m_smtpPort = other->m_smtpPort;
        m_smtpHost = other->m_smtpHost;
        Changed();
        return;
    }
    TAssignable::Assign(source);
}

LV_PUBLISHED(TFormFrame, TAssignable) {}

void TFormFrame::SetRect(const QRect &value)
{
    if (m_rect == value) return;
    m_rect = value;
    Changed();
}

void TFormFrame::SetBalance(int value)
{
    if (m_balance == value) return;
    m_balance = value;
    Changed();
}

void TFormFrame::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TFormFrame *>(source)) {
        m_rect = other->m_rect;
        m_balance = other->m_balance;
        Changed();
        return;
    }
    TAssignable::Assign(source);
}

void TFormFrame::DefineProperties(TFiler *filer)
{
    TAssignable::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TFormFrame *>(filer->Ancestor());
    // With an ancestor only a difference is written; without one, only a frame whose right edge is
    // above 0. A default QRect has right -1 and so stays out.
    const bool rectStored = ancestor ? ancestor->m_rect != m_rect : m_rect.right() > 0;
    filer->DefineBinaryProperty(
        QStringLiteral("Rect"),
        [this](TStream *stream) {
            if (stream->Size() < 16) return;
            char bytes[16];
            stream->ReadBuffer(bytes, 16);
            // QRect's right and bottom are the last pixels inside the frame, one less than the
            // stored edges. A frame at 10, 20 of 300 by 200 is stored as 10, 20, 310, 220 and read
            // back with right 309 and bottom 219.
            m_rect = QRect(
                QPoint(qFromLittleEndian<qint32>(bytes), qFromLittleEndian<qint32>(bytes + 4)),
                QPoint(qFromLittleEndian<qint32>(bytes + 8) - 1,
                       qFromLittleEndian<qint32>(bytes + 12) - 1));
        },
        [this](TStream *stream) {
            // Left, top, right and bottom, the right and bottom edges outside the frame.
            char bytes[16];
            qToLittleEndian<qint32>(m_rect.left(), bytes);
            qToLittleEndian<qint32>(m_rect.top(), bytes + 4);
            qToLittleEndian<qint32>(m_rect.right() + 1, bytes + 8);
            qToLittleEndian<qint32>(m_rect.bottom() + 1, bytes + 12);
            stream->WriteBuffer(bytes, 16);
        },
        rectStored);
    // 3000 is left out as the default, so an object that reads a stream without Balance must
    // already hold 3000.
    const bool balanceStored = ancestor ? ancestor->m_balance != m_balance : m_balance != 3000;
    filer->DefineProperty(
        QStringLiteral("Balance"), [this](TReader *reader) { m_balance = reader->ReadInteger(); },
        [this](TWriter *writer) { writer->WriteInteger(m_balance); }, balanceStored);
}

LV_PUBLISHED(TUpdateSpy, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    c.Prop("Version", &Self::Version, &Self::SetVersion);
}

// Compares four parts as numbers from the left and lets the first difference decide, so a second
// part of 10 beats a 9, which a comparison of texts would get the other way round. A missing or
// non-numeric part counts as 0; equal versions are not an update.
bool TUpdateSpy::IsUpdated() const
{
    if (Version().isEmpty()) return false;
    const QStringList known = Version().split(QLatin1Char('.'));
    const QStringList own = FullVersionText().split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        const int a = known.value(i).trimmed().toInt();
        const int b = own.value(i).trimmed().toInt();
        if (a != b) return a > b;
    }
    return false;
}

LV_PUBLISHED(TIdleLimiter, TAssignable)
{
    c.Prop("LockLatency", &Self::LockLatency, &Self::SetLockLatency).Default(DelayNo);
    c.Prop("ExitLatency", &Self::ExitLatency, &Self::SetExitLatency).Default(DelayNo);
    c.Prop("UnlockPassword", &Self::StreamedUnlockPassword, &Self::SetStreamedUnlockPassword);
}

void TIdleLimiter::SetUnlockText(const QString &text)
{
    m_unlockPassword = text.isEmpty() ? QByteArray() : EncipherLoginText(text);
    Changed();
}

// With no password kept only an empty text passes; otherwise the kept one is deciphered and
// compared exactly, case included.
bool TIdleLimiter::CheckUnlockPassword(const QString &text) const
{
    if (m_unlockPassword.isEmpty()) return text.isEmpty();
    return DecipherLoginText(m_unlockPassword) == text;
}

QString TIdleLimiter::StreamedUnlockPassword() const
{
    return ToStreamed(m_unlockPassword, m_file && m_file->HexTexts());
}

void TIdleLimiter::SetStreamedUnlockPassword(const QString &value)
{
    m_unlockPassword = FromStreamed(value, m_file && m_file->HexTexts());
}

void TIdleLimiter::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TIdleLimiter *>(source)) {
        // The three values change inside one update block. The idle meter gets the limits only
        // after it, and only for a limiter that belongs to a TConFile, so assigning to a
        // stand-alone copy has no effect on the running program.
        BeginUpdate();
        SetLockLatency(other->LockLatency());
        SetExitLatency(other->ExitLatency());
        m_unlockPassword = other->m_unlockPassword;
        EndUpdate();
        if (m_file) m_file->ApplyIdleLimits();
        return;
    }
    TAssignable::Assign(source);
}

LV_PUBLISHED(TAntiLoggerInfo, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled);
}

LV_PUBLISHED(TConfigObject, TAssignable) {}

LV_PUBLISHED(TBusTrustInfo, TAssignable)
{
    c.Prop("Folders", &Self::Folders, &Self::SetFolders);
    c.Prop("Files", &Self::Files, &Self::SetFiles);
}

TBusTrustInfo::TBusTrustInfo()
    : m_folders(std::make_unique<TStringList>()), m_files(std::make_unique<TStringList>())
{}

void TBusTrustInfo::SetFolders(TStrings *value)
{
    if (value && value != m_folders.get())
        m_folders->Assign(*value);
    else if (!value)
        m_folders->Clear();
}

void TBusTrustInfo::SetFiles(TStrings *value)
{
    if (value && value != m_files.get())
        m_files->Assign(*value);
    else if (!value)
        m_files->Clear();
}

void TBusTrustInfo::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TBusTrustInfo *>(source);
    if (!other) {
        TAssignable::Assign(source);
        return;
    }
    m_folders->Assign(*other->m_folders);
    m_files->Assign(*other->m_files);
}

// ---- The configuration --------------------------------------------------------------------------

LV_PUBLISHED(TConFile, TComponent)
{
    c.Prop("Cache", &Self::Cache, &Self::SetCache);
    // Version is always stored, and stands ahead of the lists and the mail part, because whether
    // their texts are hex depends on the file's version.
    c.Prop("Version", &Self::Version, &Self::SetVersion).Stored(true);
    c.Prop("Turbo", &Self::Turbo, &Self::SetTurbo).Stored(&Self::IsTurboStored);
    c.Prop("List1", &Self::List1, &Self::SetList1).Stored(&Self::IsList1Stored);
    c.Prop("Common1", &Self::Common1, &Self::SetCommon1).Stored(&Self::IsCommon1Stored);
    c.Prop("VCLInfo", &Self::VCLInfo, &Self::SetVCLInfo).Stored(&Self::IsPartStored);
    c.Prop("MailInfo", &Self::MailInfo, &Self::SetMailInfo).Stored(&Self::IsPartStored);
    c.Prop("FormFrame", &Self::FormFrame, &Self::SetFormFrame).Stored(&Self::IsPartStored);
    c.Prop("UpdateSpy", &Self::UpdateSpy, &Self::SetUpdateSpy).Stored(&Self::IsPartStored);
    c.Prop("IdleLimiter", &Self::IdleLimiter, &Self::SetIdleLimiter).Stored(&Self::IsPartStored);
    c.Prop("AntiLogger", &Self::AntiLogger, &Self::SetAntiLogger).Stored(&Self::IsPartStored);
    c.Prop("BusTrust", &Self::BusTrust, &Self::SetBusTrust).Stored(&Self::IsPartStored);
}

TConFile::TConFile(TComponent *owner, const QString &mapName, const QString &userFile,
                   const QString &commonFile)
    : TComponent(owner), m_userFile(userFile), m_commonFile(commonFile),
      m_cache(std::make_unique<TCacheInfo>()), m_list1(std::make_unique<TNameValueList>(this)),
      m_common1(std::make_unique<TNameValueList>(this)), m_vclInfo(std::make_unique<TVCLInfo>()),
      m_mailInfo(std::make_unique<TMailInfo>()), m_formFrame(std::make_unique<TFormFrame>()),
      m_updateSpy(std::make_unique<TUpdateSpy>()), m_idleLimiter(std::make_unique<TIdleLimiter>()),
      m_antiLogger(std::make_unique<TAntiLoggerInfo>()),
      m_busTrust(std::make_unique<TBusTrustInfo>())
{
    m_mailInfo->SetFile(this);
    m_idleLimiter->SetFile(this);
    const auto changed = [this](TObject *) { Changed(); };
    // The cache rule and the bus trust lists are not in this list: ChangeCache and KeepConfirmed
    // call Changed themselves after altering them. A new part needs one way or the other, or its
    // edits are neither published nor saved.
    for (TAssignable *part : std::initializer_list<TAssignable *>{
             m_vclInfo.get(), m_mailInfo.get(), m_formFrame.get(), m_updateSpy.get(),
             m_idleLimiter.get(), m_antiLogger.get()})
        part->OnChange = changed;
    if (!mapName.isEmpty()) m_fileMap = new TFileMap(this, mapName);
    // The mutex name is the same whether the object stands for the user file or the common file,
    // so one lock has to be released before another TConFile takes its own; Load and Save do their
    // file steps one after the other.
    m_fileMutex = std::make_unique<TNamedMutex>(ProgramUserName(QStringLiteral("TConFile")) +
                                                QStringLiteral("_mtx"));
}

TConFile::~TConFile()
{
    // Other code reaches this object through two global pointers. They are cleared only when they
    // still name it, so a temporary TConFile leaves them alone.
    if (RememberedLoginStore == this) RememberedLoginStore = nullptr;
    if (BusTrustStore() == this) InstallBusTrustStore(nullptr);
}

QStringList TConFile::TrustedFolders() const
{
    QStringList folders;
    for (int i = 0; i < m_busTrust->Folders()->Count(); ++i)
        if (const QString folder = m_busTrust->Folders()->Strings(i).trimmed(); !folder.isEmpty())
            folders << folder;
    return folders;
}

// An entry has the form hash=path, with the hash as the name and the path as the value. The path
// is compared exactly; an empty result means that no hash is kept for it.
QByteArray TConFile::ConfirmedHash(const QString &path) const
{
    TStrings *files = m_busTrust->Files();
    for (int i = 0; i < files->Count(); ++i)
        if (files->ValueFromIndex(i) == path) return files->Names(i).toLatin1();
    return QByteArray();
}

void TConFile::KeepConfirmed(const QString &path, const QByteArray &hash)
{
    TStrings *files = m_busTrust->Files();
    // Earlier entries for the path go first, so that it ends up with a single hash. The loop runs
    // downwards because Delete moves the later entries up.
    for (int i = files->Count() - 1; i >= 0; --i)
        if (files->ValueFromIndex(i) == path) files->Delete(i);
    // The hash must not contain an equals sign, since the name ends at the first one; the path
    // may.
    files->Add(QString::fromLatin1(hash) + QLatin1Char('=') + path);
    Changed();
}

// For a list with entries: cdNone never writes them, cdRunTime writes them only into the shared
// map, and cdOsSession and cdPersistent write them to files as well.
bool TConFile::IsList1Stored() const
{
    const TCacheDuty duty = m_cache->CacheDuty();
    return m_list1->Count() > 0 && duty != cdNone && (duty != cdRunTime || m_writingShared);
}

void TConFile::LockFile()
{
    // A time-out leaves the file alone: going on without the lock could mix two writers.
    if (!m_fileMutex->Acquire(FileLockTimeoutMs))
        throw ELockTimeout(QStringLiteral("%1 is locked by another instance")
                               .arg(QFileInfo(m_userFile).fileName()));
}

void TConFile::ReadFile(const QString &file)
{
    if (file.isEmpty() || !QFile::exists(file)) return;
    LockFile();
    const auto unlock = qScopeGuard([this] { m_fileMutex->Release(); });
    // Without the flag, setters called while reading could come back through Changed and write the
    // file being read. The old value is restored, not false, because Load may already have set the
    // flag.
    const bool wasLoading = std::exchange(m_loading, true);
    const auto restore = qScopeGuard([this, wasLoading] { m_loading = wasLoading; });
    // Properties this version does not know are skipped.
    ReadComponentFile(file, this, QString(),
                      [](TReader *, const QString &, bool &handled) { handled = true; });
}

void TConFile::WriteFile(const QString &file)
{
    LockFile();
    const auto unlock = qScopeGuard([this] { m_fileMutex->Release(); });
    // Set before writing, because the text getters ask HexTexts and a version 3 file holds hex.
    m_version = 3;
    WriteComponentFile(file, this, QString());
}

// The instance that creates the map loads the files, applies the cache rule, adds the common
// logins and publishes the result; one that finds the map already there takes its state from it.
// Without a map the files are read as well.
void TConFile::Load()
{
    const bool wasLoading = std::exchange(m_loading, true);
    const auto restore = qScopeGuard([this, wasLoading] { m_loading = wasLoading; });
    if (m_fileMap) m_fileMap->Open();
    if (!m_fileMap || m_fileMap->Created()) {
        // The first instance of the user reads the files and applies the cache rule.
        ReadFile(m_userFile);
        const TCacheDuty duty = m_cache->CacheDuty();
        // Session logins are dropped on the first run in a session, persistent ones once the rule
        // has expired. Save is called directly, because Changed does nothing while m_loading is
        // set.
        if ((duty == cdOsSession && IsFirstRunInSession()) || m_cache->IsExpired(Date())) {
            m_list1->Clear();
            Save();
        }
        TConFile common(nullptr, QString(), m_commonFile);
        common.FileLockTimeoutMs = FileLockTimeoutMs;
        if (!m_commonFile.isEmpty() && QFile::exists(m_commonFile)) {
            common.ReadFile(m_commonFile);
            m_common1->Assign(common.List1());
        } else {
            m_common1->Clear();
        }
        try {
            PublishShared();
        } catch (const EOutOfMemory &) {
            // Too much to share: this instance works from its own copy, later ones from theirs.
        }
        if (m_fileMap) SetSessionMark();
    } else {
        SyncShared();
    }
    ApplyIdleLimits();
}

void TConFile::PublishShared()
{
    if (!m_fileMap) return;
    // The flag lets IsList1Stored pass run-time logins into the map, where the other instances
    // find them, while the files do not get them.
    const bool was = std::exchange(m_writingShared, true);
    const auto restore = qScopeGuard([this, was] { m_writingShared = was; });
    m_fileMap->Publish(this);
}

void TConFile::SyncShared()
{
    if (!m_fileMap) return;
    const bool wasLoading = std::exchange(m_loading, true);
    const auto restore = qScopeGuard([this, wasLoading] { m_loading = wasLoading; });
    // What the stream leaves out is at its default: the rule, the mail account and the lists.
    TCacheInfo defaults;
    m_cache->Assign(&defaults);
    m_cache->SetEditTime(0);
    m_mailInfo->Clear();
    m_list1->Clear();
    m_common1->Clear();
    m_fileMap->Fetch(this);
}

void TConFile::Save(bool ruleChanged)
{
    if (m_userFile.isEmpty()) return;
    WriteFile(m_userFile);
    if (!ruleChanged || m_commonFile.isEmpty()) return;
    const QString folder = QFileInfo(m_commonFile).absolutePath();
    if (m_cache->RuleScope() == rulAllUsers && m_cache->CacheDuty() == cdPersistent) {
        // Only users of the group that owns the common folder share their logins there.
        if (!InGroupOf(folder)) return;
        // Leaves the mail host and port out of the common file; see IsHostStored.
        const bool was = std::exchange(m_writingCommon, true);
        const auto restore = qScopeGuard([this, was] { m_writingCommon = was; });
        WriteFile(m_commonFile);
    } else if (QFile::exists(m_commonFile)) {
        // This user's logins leave the common file; other users' stay.
        TConFile common(nullptr, QString(), m_commonFile);
        common.FileLockTimeoutMs = FileLockTimeoutMs;
        common.ReadFile(m_commonFile);
        bool removed = false;
        for (int i = common.List1()->Count() - 1; i >= 0; --i) {
            TNameValue *entry = common.List1()->Item(i);
            TNameValue *own = m_list1->Find(entry->Key());
            // Key and user name must both match: if the common file holds SALES for user A and for
            // user B, only the one this user remembers goes.
            if (own && own->User() == entry->User()) {
                delete entry;
                removed = true;
            }
        }
        if (!removed) return;
        const bool was = std::exchange(common.m_writingCommon, true);
        const auto restore = qScopeGuard([&common, was] { common.m_writingCommon = was; });
        common.WriteFile(m_commonFile);
    }
}

// Does nothing while settings are being read, so loading does not write back through here.
// Otherwise the map comes first, so that the other instances can see the change, then the files,
// then the hook; the hook is not called when publishing fails.
void TConFile::Changed(bool ruleChanged)
{
    if (m_loading || InState(csReading) || InState(csLoading)) return;
    try {
        PublishShared();
    } catch (const EOutOfMemory &) {
        // The other instances cannot be told, but the change is not lost: it is saved, then
        // the failure is reported.
        Save(ruleChanged);
        throw;
    }
    Save(ruleChanged);
    if (ConFileSavedHook) ConFileSavedHook();
}

void TConFile::ChangeCache(TCacheInfo *rule)
{
    m_cache->Assign(rule);
    // Stamping today restarts the day count that IsExpired uses.
    m_cache->SetEditTime(Date());
    if (m_cache->CacheDuty() == cdNone) m_list1->Clear();
    Changed(true);
}

void TConFile::ToggleTurbo()
{
    m_turbo = !m_turbo;
    Changed();
}

bool TConFile::HasMailSettings() const
{
    return !m_mailInfo->Address().isEmpty() && !m_mailInfo->SMTPHost().isEmpty() &&
           !m_mailInfo->CivilName().isEmpty() && m_mailInfo->SMTPPort() > 0;
}

void TConFile::ApplyIdleLimits()
{
    // Converts both delays into ticks of ten seconds; Delay10M passes 60 and DelayNo passes 0.
    GetIdleMeter()->SetLimits(LegibleDelayTicks(m_idleLimiter->LockLatency()),
                              LegibleDelayTicks(m_idleLimiter->ExitLatency()));
}

// Fetches the map first, so logins that another instance has published meanwhile reach this
// memory; without a map the list is handed over as it is.
void TConFile::SyncLogins(TLoginMemory &memory)
{
    SyncShared();
    memory.SetRemembered(m_list1->Entries());
}

void TConFile::LoginsChanged(TLoginMemory &memory)
{
    m_list1->SetEntries(memory.Remembered());
    Changed();
}

// ---- The instance of the process ----------------------------------------------------------------

namespace {

std::unique_ptr<TConFile> &Instance()
{
    static std::unique_ptr<TConFile> instance;
    return instance;
}

} // namespace

TConFile *GetConFile()
{
    if (!Instance()) {
        auto conFile =
            std::make_unique<TConFile>(nullptr, ProgramUserName(QStringLiteral("FileMap")),
                                       GetUserCfgFile(), GetCommonCfgFile());
        // Load runs before the instance is put in place: if it throws, the next call starts anew,
        // and code reached from Load must not call GetConFile, which would build a second object.
        conFile->Load();
        Instance() = std::move(conFile);
        RememberedLoginStore = Instance().get();
        InstallBusTrustStore(Instance().get());
        GetLoginMemory().SetRemembered(Instance()->List1()->Entries());
    }
    return Instance().get();
}

// The destructor withdraws the two global pointers; a later GetConFile would load a new instance.
void FreeConFile()
{
    Instance().reset();
}

void ConnectFormFrameToConFile()
{
    // One frame for the user: the form's name does not choose among frames.
    PersonalFrameSlots().Read = [](const QString &, TRelativeRect &rect) {
        const QRect frame = GetConFile()->FormFrame()->Rect();
        if (frame.width() <= 0) return false;
        rect = {frame.left(), frame.top(), frame.width(), frame.height()};
        return true;
    };
    PersonalFrameSlots().Write = [](const QString &, const TRelativeRect &rect) {
        GetConFile()->FormFrame()->SetRect(QRect(rect.Left, rect.Top, rect.Width, rect.Height));
    };
}

// The hooks ask GetConFile at each call instead of holding a pointer, so they go on working after
// FreeConFile.
void ConnectAntiLoggerToConFile()
{
    TAntiLogger::ConfiguredEnabledHook = [] { return GetConFile()->AntiLogger()->Enabled(); };
    TAntiLogger::StoreEnabledHook = [](bool value) {
        GetConFile()->AntiLogger()->SetEnabled(value);
    };
}

bool ReadMailSettings(TMailSettings &settings)
{
    TConFile *config = GetConFile();
    TMailInfo *info = config ? config->MailInfo() : nullptr;
    if (!info) return false;
    settings.Host = info->SMTPHost();
    settings.Port = info->SMTPPort();
    settings.SenderName = info->CivilName();
    settings.Address = info->Address();
    settings.UserName = info->UserName();
    settings.Password = info->PasswordText();
    return true;
}

bool EditMailSettings()
{
    TMailSettings settings;
    if (!ReadMailSettings(settings) || !EditMailInfo(settings)) return false;
    TMailInfo *info = GetConFile()->MailInfo();
    // Nothing is set before this point, so Cancel leaves the account as it was. The Save at the
    // end writes the file whether or not a setter saw a difference.
    info->SetAddress(settings.Address);
    info->SetCivilName(settings.SenderName);
    info->SetSMTPPort(settings.Port);
    info->SetSMTPHost(settings.Host);
    info->SetUserName(settings.UserName);
    info->SetPasswordText(settings.Password);
    GetConFile()->Save();
    return true;
}

namespace {

constexpr int kModalOk = 1;
constexpr int kLexPasswords = 18;
constexpr int kLexIdleMode = 27;

// The idle limits as the page edits them: the unlock password as a password row's stored form.
class TIdlePropAdapter : public TComponent {
    LV_CLASS(TIdlePropAdapter)
public:
    explicit TIdlePropAdapter(TComponent *owner) : TComponent(owner) {}
    TLegibleDelay LockLatency = DelayNo, ExitLatency = DelayNo;
    QString UnlockPassword;
};

// Frees the dialog on each way out of the editing functions, whether accepted, cancelled or left
// by an exception.
struct TFreePropDialog {
    TPropDialog *Dialog;
    ~TFreePropDialog() { FreeFormSafely(Dialog); }
};

} // namespace

LV_PUBLISHED(TIdlePropAdapter, TComponent)
{
    c.Prop("LockLatency", &Self::LockLatency, &Self::LockLatency);
    c.Prop("ExitLatency", &Self::ExitLatency, &Self::ExitLatency);
    c.Prop("UnlockPassword", &Self::UnlockPassword, &Self::UnlockPassword).As("TPasswordStr");
}

bool EditPasswordCache()
{
    TConFile *file = GetConFile();
    // A local copy, declared ahead of the dialog's guard so that it outlives the dialog that edits
    // it. Only OK passes it to ChangeCache, which stamps, publishes and saves it.
    TCacheInfo rule;
    rule.Assign(file->Cache());
    TPropDialog *dialog = CreatePropertyDialog(LexiconText(kLexPasswords), &rule, nullptr);
    TFreePropDialog free{dialog};
    dialog->EnableKeyPreview();
    dialog->HideUndo();
    TPropForm *form = dialog->PropForm();
    form->Instant = true;
    AddPage(form, QStringLiteral("PasswordCache"));
    // The days and the scope count only for a persistent rule; their rows follow the duty.
    // (The form's valid and invalid notifications stay the dialog's: they drive its commit.)
    const auto control = [form](const char *name) -> QWidget * {
        // Finds the editor of a property by name; null when the page has no such row, which
        // BindRuleEditors accepts.
        for (const auto &row : form->Rows())
            if (row->Proxy() && row->Proxy()->GetName() == QLatin1String(name))
                return row->Control();
        return nullptr;
    };
    rule.BindRuleEditors(control("RuleTime"), control("RuleScope"));
    RestoreCursor(); // the caller's hourglass covers the loading only
    if (dialog->ShowModal() != kModalOk) return false;
    file->ChangeCache(&rule);
    return true;
}

bool EditIdleLimits()
{
    TIdleLimiter *limiter = GetConFile()->IdleLimiter();
    TPropDialog *dialog = CreatePropertyDialog(LexiconText(kLexIdleMode), nullptr, nullptr);
    TFreePropDialog free{dialog};
    dialog->EnableKeyPreview();
    dialog->HideUndo();
    // Owned by the dialog, so its values must be read before the guard frees the dialog at the end
    // of the function.
    auto *copy = new TIdlePropAdapter(dialog);
    copy->LockLatency = limiter->LockLatency();
    copy->ExitLatency = limiter->ExitLatency();
    // The row keeps a password's stored form; the limiter keeps its own cipher.
    const QString unlock = limiter->UnlockPassword().isEmpty()
                               ? QString()
                               : DecipherLoginText(limiter->UnlockPassword());
    // The password passes from the limiter's cipher to the row's here and back again after OK, so
    // EncipherPassword and DecipherPassword must be given the same flag.
    copy->UnlockPassword = unlock.isEmpty() ? QString() : EncipherPassword(unlock, true);
    TPropForm *form = dialog->PropForm();
    form->Instance = copy;
    form->Instant = true;
    form->ChoiceMode = 2;
    AddPage(form, QStringLiteral("IdleLimits"));
    RestoreCursor(); // the caller's hourglass covers the loading only
    if (dialog->ShowModal() != kModalOk) return false;
    TIdleLimiter result;
    result.SetLockLatency(copy->LockLatency);
    result.SetExitLatency(copy->ExitLatency);
    result.SetUnlockText(
        copy->UnlockPassword.isEmpty() ? QString() : DecipherPassword(copy->UnlockPassword, true));
    GetConFile()->SetIdleLimiter(&result);
    GetConFile()->Save();
    return true;
}

// Caching needs the turbo switch, a form and a program that is not shutting down. With memory to
// spare that is enough; when it is short, the form qualifies only if a form it owns reaches
// outside its bounds.
bool TConFile::CanCacheForm(const TForm *form) const
{
    if (!m_turbo || IsShuttingDown() || !form) return false;
    constexpr qint64 kFreeMemoryLimit = 5 * 1024 * 1024;
    const qint64 freeMemory = qint64(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    // With pages of 4096 bytes the limit is 1280 pages. If only the query for free pages fails,
    // its -1 makes the product negative and leads on to the form check.
    if (freeMemory > kFreeMemoryLimit) return true;
    const QRect bounds = form->frameGeometry();
    for (int i = 1; i < Screen().FormCount(); ++i) {
        TForm *other = Screen().Forms(i);
        if (other != form && other->Owner() == form && !bounds.contains(other->frameGeometry()))
            return true;
    }
    return false;
}
