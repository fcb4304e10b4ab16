/*
 * Packs a node of a bus with its data into a package that an external engine makes. ConfirmRun
 * settles the credentials; Perform then builds a copy bus in a work folder, fills and locks it,
 * writes the expanded profile as a project file and runs the engine on it. Deliver copies or burns
 * the result, and the docket record and the report follow. The steps hand their results on through
 * members that Perform resets at the start, so the order matters: the package name comes before
 * the profile is expanded, and delivery before the record.
 */
#include "lumivane/tasks/data_card.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "platform/classes/filer.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStorageInfo>

#include <array>
#include <cerrno>

namespace {

const QString kDefaultPrinter = QStringLiteral("Default Printer");
constexpr int kLexUserName = 16;
constexpr int kLexPassword = 17;
constexpr int kLexFile = 113;
constexpr int kLexSize = 148;

/// The class name without its first letter ("DataCard").
QString BareClassName(const TPersistent *object)
{
    return object->ClassType()->ClassName.mid(1);
}

QString RandomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i) digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return digits;
}

QString MessageText(const TMessageArgs &args)
{
    return GetPrompter()->FormatMessage(args);
}

/// Replaces the first occurrence of macro (any case); all of them with everywhere.
void ReplaceMacro(QString &text, const QString &macro, const QString &value, bool everywhere)
{
    qsizetype at = text.indexOf(macro, 0, Qt::CaseInsensitive);
    while (at >= 0) {
        text.replace(at, macro.size(), value);
        if (!everywhere) return;
        // The search goes on behind the inserted value, so a value that holds the macro itself
        // cannot make the loop endless.
        at = text.indexOf(macro, at + value.size(), Qt::CaseInsensitive);
    }
}

QString WithoutSlash(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

/// The CRC-32 of a file, read in pieces, as 8 upper-case hexadecimal digits.
QString FileCRC32(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty text, which differs from the checksum of an empty file,
    // "00000000".
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // The reflected CRC-32 kept running over the pieces (as zlib's crc32 does).
    static const auto table = [] {
        // Built once, on the first call. Entry 128 as an example: seven shifts bring 0x80 down to
        // 1, and the eighth step finds the low bit set and leaves 0xEDB88320.
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starts with all bits set and is inverted at the end, as CRC-32 requires; a file without
    // bytes thus ends as 0.
    quint32 crc = 0xFFFFFFFFu;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(1 << 16);
        for (const char byte : piece) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    }
    return QStringLiteral("%1").arg(crc ^ 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// ---- Card docket ----------------------------------------------------------------------------

LV_PUBLISHED(TCardDocket, TDocket)
{
    // The field names are published but not stored this way; DefineProperties writes them to the
    // stream under short keys of its own.
    c.Prop("CRC32Field", &Self::CRC32Field, &Self::SetCRC32Field).As("TSFieldName").Stored(false);
    c.Prop("AppBusIDField", &Self::AppBusIDField, &Self::SetAppBusIDField)
        .As("TSFieldName")
        .Stored(false);
    c.Prop("SrcBusIDField", &Self::SrcBusIDField, &Self::SetSrcBusIDField)
        .As("TSFieldName")
        .Stored(false);
    c.Prop("SrcRootIDField", &Self::SrcRootIDField, &Self::SetSrcRootIDField)
        .As("TSFieldName")
        .Stored(false);
    c.Prop("FileNameField", &Self::FileNameField, &Self::SetFileNameField)
        .As("TSFieldName")
        .Stored(false);
    c.Prop("UserNameField", &Self::UserNameField, &Self::SetUserNameField)
        .As("TSFieldName")
        .Stored(false);
    c.Prop("PasswordField", &Self::PasswordField, &Self::SetPasswordField)
        .As("TSFieldName")
        .Stored(false);
}

void TCardDocket::ResetNames()
{
    for (QString *name :
         {&m_crc32, &m_appBusID, &m_srcBusID, &m_srcRootID, &m_fileName, &m_userName, &m_password})
        name->clear();
}

void TCardDocket::Assign(TPersistent *source)
{
    TDocket::Assign(source);
    if (auto *other = dynamic_cast<TCardDocket *>(source)) {
        m_crc32 = other->m_crc32;
        m_appBusID = other->m_appBusID;
        m_srcBusID = other->m_srcBusID;
        m_srcRootID = other->m_srcRootID;
        m_fileName = other->m_fileName;
        m_userName = other->m_userName;
        m_password = other->m_password;
    }
}

void TCardDocket::DefineProperties(TFiler *filer)
{
    TDocket::DefineProperties(filer);
    // Ties one key to one member by reference. An empty name is not written, so a stream without
    // the key leaves the member alone.
    const auto define = [filer](const char *name, QString &value) {
        filer->DefineProperty(
            QLatin1String(name), [&value](TReader *reader) { value = reader->ReadString(); },
            [&value](TWriter *writer) { writer->WriteString(value); }, !value.isEmpty());
    };
    // The keys are part of the saved format: under a changed key, names saved earlier would no
    // longer be read.
    define("CFN", m_crc32);
    define("ABF", m_appBusID);
    define("SBF", m_srcBusID);
    define("SRF", m_srcRootID);
    define("FFN", m_fileName);
    define("UFN", m_userName);
    define("PFN", m_password);
}

// ---- Data card ------------------------------------------------------------------------------

LV_PUBLISHED(TDataCard, TProTask)
{
    c.Prop("RunQuery", &Self::RunQuery, &Self::SetRunQuery).Default(true);
    c.Prop("Docket", &Self::Docket, &Self::SetDocket);
    c.Prop("FlatApp", &Self::FlatApp, &Self::SetFlatApp).Default(false);
    c.Prop("ThinApp", &Self::ThinApp, &Self::SetThinApp).Default(false);
    c.Prop("AppDirName", &Self::AppDirName, &Self::SetAppDirName).Stored(&Self::IsAppDirNameStored);
    c.Prop("OutputDir", &Self::OutputDir, &Self::SetOutputDir).As("TDirName");
    c.Prop("UserName", &Self::UserName, &Self::SetUserName).Stored(false);
    c.Prop("Password", &Self::Password, &Self::SetPassword).Stored(false);
    c.Prop("AppTemplate", &Self::AppTemplate, &Self::SetAppTemplate).As("TZqmFileName");
    c.Prop("PrinterName", &Self::PrinterName, &Self::SetPrinterName)
        .As("TPrinterName")
        .Stored(&Self::IsPrinterNameStored);
    c.Prop("Actions", &Self::Actions, &Self::SetActions).Default(TDataCardActions{});
    c.Prop("OnGetUserName", &Self::OnGetUserName, &Self::SetOnGetUserName);
    c.Prop("OnGetPassword", &Self::OnGetPassword, &Self::SetOnGetPassword);
    c.Prop("OnGetProfileName", &Self::OnGetProfileName, &Self::SetOnGetProfileName);
    c.Prop("OnGetProfileText", &Self::OnGetProfileText, &Self::SetOnGetProfileText);
    c.Prop("ProfileFat", &Self::ProfileFat, &Self::SetProfileFat).Stored(&Self::IsProfileFatStored);
    c.Prop("ProfileThin", &Self::ProfileThin, &Self::SetProfileThin)
        .Stored(&Self::IsProfileThinStored);
    c.Prop("PwdFieldName", &Self::PwdFieldName, &Self::SetPwdFieldName)
        .As("TFieldName")
        .Stored(false);
    c.Prop("UserFieldName", &Self::UserFieldName, &Self::SetUserFieldName)
        .As("TFieldName")
        .Stored(false);
    c.Prop("PrinterMenu", &Self::PrinterMenu, &Self::SetPrinterMenu)
        .Stored(&Self::IsPrinterMenuStored);
}

TDataCard::TDataCard(TComponent *owner)
    : TProTask(owner), m_docket(std::make_unique<TCardDocket>(this)),
      m_printerMenu(std::make_unique<TTaskCollection>(this)),
      m_reportLines(std::make_unique<TStringList>())
{
    // Must agree with Default(true) in the published list: a value equal to its default is not
    // written, so a loaded task relies on the constructor for it.
    SetRunQuery(true);
}

TDataCard::~TDataCard() = default;

// Hands out a reference to one static text; a path assigned to it goes before the configured one
// in EngineFile.
QString &TDataCard::EngineOverride()
{
    static QString path;
    return path;
}

// Takes the override, else the configured path, else the place beside the program. A relative path
// counts from the program's folder, not from the current one: "tools/x" with the program in
// /opt/app gives /opt/app/tools/x. An empty result means that there is no engine to run.
QString TDataCard::EngineFile()
{
    QString path = EngineOverride();
    if (path.isEmpty() && ConfigMan)
        path = ConfigMan
                   ->ReadValue(QStringLiteral("Engine"), QStringLiteral("Main,DataCard"), QString())
                   .trimmed();
    const QString programFolder = QFileInfo(FolderEnvironment().ProgramFile).absolutePath();
    if (path.isEmpty()) {
        // Only beside the program: a folder above it is no place the user chose.
        path = programFolder + QStringLiteral("/DataCard/tobrisk");
    } else if (QFileInfo(path).isRelative()) {
        path = programFolder + QLatin1Char('/') + path;
    }
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

void TDataCard::CheckEngine()
{
    if (EngineFile().isEmpty())
        throw EDataCardEngineMissing(StaticClassInfo()->ClassName.mid(1) +
                                     QStringLiteral(" Engine Missing!"));
}

void TDataCard::SetOutputDir(const QString &value)
{
    QString folder = value.trimmed();
    // On a disc only the root is kept: /media/cd/cards on a disc mounted at /media/cd becomes
    // /media/cd.
    if (!folder.isEmpty() && IsOnCdRom(folder)) {
        const QStorageInfo disc(folder);
        if (disc.isValid()) folder = disc.rootPath();
    }
    m_outputDir = folder;
}

QString TDataCard::PrinterName() const
{
    return m_printerName.isEmpty() ? kDefaultPrinter : m_printerName;
}

void TDataCard::SetPrinterName(const QString &value)
{
    // The default's name, in any case, is stored as an empty text, which PrinterName turns back
    // into the default.
    m_printerName = value.compare(kDefaultPrinter, Qt::CaseInsensitive) == 0 ? QString() : value;
}

QString TDataCard::ProfileFat() const
{
    return m_profileFat.isEmpty() ? QStringLiteral("profile1.txt") : m_profileFat;
}

QString TDataCard::ProfileThin() const
{
    return m_profileThin.isEmpty() ? QStringLiteral("profile0.txt") : m_profileThin;
}

// FieldLabelOf and FieldNameOf are opposites for the field name properties below. Without a
// dataset or a match both return the text unchanged, so a name is not lost when its field cannot
// be found.
QString TDataCard::FieldLabelOf(const QString &name) const
{
    TDataSet *ds = GetDataSet();
    TField *field = ds && !name.isEmpty() ? ds->FindField(name) : nullptr;
    return field ? field->DisplayLabel() : name;
}

QString TDataCard::FieldNameOf(const QString &text) const
{
    TDataSet *ds = GetDataSet();
    if (!ds || text.isEmpty()) return text;
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->DisplayLabel() == text) return ds->Fields()[i]->FieldName();
    return text;
}

QString TDataCard::PwdFieldName() const
{
    return FieldLabelOf(m_pwdField);
}

void TDataCard::SetPwdFieldName(const QString &value)
{
    m_pwdField = FieldNameOf(value);
    // Outside loading the password is made again at once, which also runs the OnGetPassword task
    // when one is set.
    if (!InState(csLoading)) m_password = MakePassword();
}

QString TDataCard::UserFieldName() const
{
    return FieldLabelOf(m_userField);
}

void TDataCard::SetUserFieldName(const QString &value)
{
    m_userField = FieldNameOf(value);
    if (!InState(csLoading)) m_userName = MakeUserName();
}

void TDataCard::SetPrinterMenu(TTaskCollection *value)
{
    if (value)
        m_printerMenu->Assign(value);
    else
        m_printerMenu->Clear();
}

bool TDataCard::IsPrinterMenuStored() const
{
    return m_printerMenu->Count() > 0;
}

void TDataCard::DefineProperties(TFiler *filer)
{
    TProTask::DefineProperties(filer);
    filer->DefineProperty(
        QStringLiteral("PWDFN"), [this](TReader *reader) { m_pwdField = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_pwdField); }, !m_pwdField.isEmpty());
    filer->DefineProperty(
        QStringLiteral("USRFN"), [this](TReader *reader) { m_userField = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_userField); }, !m_userField.isEmpty());
}

// The slot is passed by reference, so this changes the member itself. The former task keeps its
// free notification, since another slot may still hold it; a link to the task itself needs none.
void TDataCard::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void TDataCard::UnlinkTask(TComponent *task)
{
    TProTask::UnlinkTask(task);
    for (TProTask **slot :
         {&m_onGetUserName, &m_onGetPassword, &m_onGetProfileName, &m_onGetProfileText})
        if (*slot && static_cast<TComponent *>(*slot) == task) *slot = nullptr;
}

void TDataCard::Notification(TComponent *component, TOperation operation)
{
    TProTask::Notification(component, operation);
    // Without this the docket would keep a pointer to a freed node, and WriteDocketRecord would
    // open it.
    if (operation == opRemove && m_docket &&
        static_cast<TComponent *>(m_docket->DataNode()) == component)
        m_docket->ForgetNode();
}

bool TDataCard::UsesNode(TComponent *component) const
{
    return component && static_cast<TComponent *>(m_docket->DataNode()) == component;
}

void TDataCard::ForgetField(TDataNode *node, const QString &fieldName)
{
    // A line of the map pairs a docket field, as its name, with a source field, as its value. Take
    // "Serial=Number": when field Serial leaves the docket node the line is found by its name, and
    // when field Number leaves another node it is found by its value. At most one line goes in a
    // call.
    TStrings *map = m_docket->FieldMap();
    if (node && node == m_docket->DataNode()) {
        for (int i = map->Count() - 1; i >= 0; --i)
            if (map->Names(i).compare(fieldName, Qt::CaseInsensitive) == 0) {
                map->Delete(i);
                return;
            }
        return;
    }
    for (int i = map->Count() - 1; i >= 0; --i)
        if (map->ValueFromIndex(i).compare(fieldName, Qt::CaseInsensitive) == 0) {
            map->Delete(i);
            return;
        }
}

// ---- Credentials ------------------------------------------------------------------------------

QString TDataCard::MakeUserName()
{
    // Tries the OnGetUserName task, then the chosen field, and at last makes a random name such as
    // "W0427", so the result is not empty.
    QString name;
    if (m_onGetUserName) name = VarToStr(RunChainedValue(m_onGetUserName));
    if (name.isEmpty() && !m_userField.isEmpty()) {
        if (TField *field = FindField(m_userField)) {
            name = field->AsString().trimmed();
            if (name.isEmpty()) name = field->DisplayText().trimmed();
        }
    }
    if (name.isEmpty()) name = QStringLiteral("W") + RandomDigits(4);
    return name;
}

QString TDataCard::MakePassword()
{
    // Same order as in MakeUserName. Only a field's text is cut to 16 characters; the task's
    // result is taken whole.
    QString password;
    if (m_onGetPassword) password = VarToStr(RunChainedValue(m_onGetPassword));
    if (password.isEmpty() && !m_pwdField.isEmpty()) {
        if (TField *field = FindField(m_pwdField)) {
            password = field->AsString().left(16).trimmed();
            if (password.isEmpty()) password = field->DisplayText().left(16).trimmed();
        }
    }
    if (password.isEmpty()) {
        QStringList groups;
        for (int i = 0; i < 4; ++i) groups << RandomDigits(4);
        // Four groups of four digits, for example "1234-0567-8901-2345", which is 19 characters
        // with the dashes.
        password = groups.join(QLatin1Char('-'));
    }
    return password;
}

// ---- Running ------------------------------------------------------------------------------

bool TDataCard::CanExecute()
{
    if (!TProTask::CanExecute() || !Bus()) return false;
    TDataNode *node = GetDataNode();
    if (!node) return true;
    // A list of nodes makes the cards of the node its current row lists.
    TProtoNode *cardNode = node;
    if (auto *list = dynamic_cast<TAgileNode *>(node)) cardNode = list->GetListedNode();
    // Without a listed node the run is refused; otherwise both the node's and the bus's permission
    // must be granted.
    return cardNode && cardNode->Permission()->DataCardRoot()->IsGranted() &&
           Bus()->Permission()->DataCard()->IsGranted();
}

void TDataCard::Execute(TObject *sender)
{
    // The bus carries the data card flag while the task runs, also after a failure.
    TDatabus *bus = Bus();
    // Remembered because runs can nest: only the run that raised the flag takes it down again.
    const bool wasSet = bus && bus->HasState(bsDataCard);
    if (bus) bus->SetState(bsDataCard, true);
    const auto clear = qScopeGuard([bus, wasSet] {
        if (bus && !wasSet) bus->SetState(bsDataCard, false);
    });
    TProTask::Execute(sender);
}

bool TDataCard::ConfirmRun()
{
    // A transient task keeps the credentials it was given; Perform makes only those that are
    // missing.
    if (Transient()) return TProTask::ConfirmRun();
    m_userName = MakeUserName();
    m_password = MakePassword();
    if (!RunQuery() || !IsInteractive) return true;
    if (!m_printerName.isEmpty()) {
        // A printer counts as known when the system lists it or a task in the printer menu bears
        // its title; an unknown one falls back to the default.
        bool known = QPrinterInfo::availablePrinterNames().contains(m_printerName);
        for (int i = 0; !known && i < m_printerMenu->Count(); ++i)
            if (auto *task = dynamic_cast<TProTask *>(m_printerMenu->GetComponent(i)))
                known = task->GetTitle().compare(m_printerName, Qt::CaseInsensitive) == 0;
        if (!known) m_printerName.clear();
    }
    bool proceed = false;
    if (Bus() && Bus()->RunTaskQuery) {
        // Set before the call, so a handler that leaves it alone agrees to the run; without a
        // handler the run is refused.
        proceed = true;
        Bus()->RunTaskQuery(this, proceed);
    }
    return proceed;
}

bool TDataCard::OutputOnDisc() const
{
    return !m_outputDir.isEmpty() && IsOnCdRom(m_outputDir);
}

void TDataCard::ResolveTarget()
{
    if (m_outputDir.isEmpty()) throw EDataCardError(MessageText({kMsgNoOutputDir}));
    const bool disc = OutputOnDisc();
    if (!disc && !QFileInfo(m_outputDir).isDir())
        throw EDataCardError(MessageText({kMsgOutputDirMissing, m_outputDir}));
    QString folder = WithoutSlash(m_outputDir);
    // Adds the folder name unless the path already ends with it: "/out" and "Card" give
    // "/out/Card", while "/out/card" stays. The root is turned into an empty text first, so the
    // result is "/Card" and not "//Card".
    if (!m_appDirName.isEmpty() &&
        QFileInfo(folder).fileName().compare(m_appDirName, Qt::CaseInsensitive) != 0)
        folder =
            (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + m_appDirName;
    if (disc && folder.size() > 3) folder = MakeUniqueFolderName(folder, false);
    m_targetFolder = folder;
}

void TDataCard::Perform()
{
    m_reportLines->Clear();
    // Checked before the script runs and before any folder is made, so a missing engine leaves
    // nothing behind.
    CheckEngine();
    const QString engine = EngineFile();
    const QString engineFolder = QFileInfo(engine).absolutePath();
    m_crc.clear();
    m_size = 0;
    m_newGUID.clear();
    m_packageName.clear();
    m_targetFolder.clear();
    // Both flags must start as false, since a flag still false further down is read as a step that
    // was broken off.
    m_filled = false;
    m_delivered = false;
    if (m_userName.isEmpty()) m_userName = MakeUserName();
    if (m_password.isEmpty()) m_password = MakePassword();
    // The script runs before the target and the profile are worked out, so its changes to the
    // properties still count.
    TProTask::Perform();

    // The work folder: "Data" for the copy bus, "out" for what the tool makes.
    const QString bare = BareClassName(this);
    m_workFolder = MakeTempSubfolder(bare);
    if (m_workFolder.isEmpty()) RaiseLastOSError(GetTempFolder() + bare);
    // Set before anything is written here, as the copy bus and the project file will lie in this
    // folder.
    QFile::setPermissions(m_workFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString work = m_workFolder;
    // Runs however Perform is left, by an exception too, and holds its own copy of the path in
    // case the member changes.
    const auto removeWork = qScopeGuard([work] { ClearFolder(work, true); });
    const QString dataFolder = work + QStringLiteral("/Data");
    const QString outFolder = work + QStringLiteral("/out");
    for (const QString &folder : {dataFolder, outFolder})
        if (!QDir().mkpath(folder)) RaiseLastOSError(folder);
    const bool disc = OutputOnDisc();
    if (!disc) {
        // A folder target is settled and made now, so a bad path fails before the copying starts.
        ResolveTarget();
        if (!ForceFolder(m_targetFolder)) RaiseLastOSError(m_targetFolder);
    }
    // The files in "manual" beside the engine join the package in "out", so that Deliver takes
    // them along; subfolders are left out.
    const QDir manual(engineFolder + QStringLiteral("/manual"));
    if (manual.exists())
        for (const QFileInfo &file : manual.entryInfoList(QDir::Files))
            CopyFileTo(file.absoluteFilePath(), outFolder + QLatin1Char('/') + file.fileName(),
                       false);
    m_packageName = bare + QDate::currentDate().toString(QStringLiteral("_dd_MM_yyyy")) +
                    QStringLiteral(".exe");
    if (disc) ResolveTarget();
    // Two cards of one day would share the name, so it is made unique in the target folder. Only
    // the bare file name is kept, as the package is first built in "out".
    if (!(disc && m_targetFolder.size() > 3))
        m_packageName =
            QFileInfo(MakeUniqueFileName(m_packageName, m_targetFolder, false, false)).fileName();

    // The copy bus with the owner node and its data.
    TDataNode *owner = GetOwnerNode();
    // May still be null; then no tree goes into the copy and FillCopy has nothing to copy.
    if (!owner) owner = GetDataNode();
    {
        std::unique_ptr<TDatabus> copy = BuildCopyBus(owner);
        if (Bus()) Bus()->NotifyUpdate();
        // A cancel left over from an earlier dialog would otherwise make FillCopy abort at its
        // check.
        WaitDialogCancelled = false;
        FillCopy(owner, copy.get());
        // Locked only after the filling, which inserts and posts rows.
        copy->SetReadOnly(true);
        for (TProtoNode *node : copy->Nodes()) node->SetReadOnly(true);
        copy->Style()->SetTrackReadOnly(true);
        if (!copy->URL()->Save())
            throw EDataCardError(QStringLiteral("The data card's bus could not be saved"));
        // Its data files are released before the tool reads them.
        copy->Close();
    }
    // The filling sets the flag as its last act, so false here means that it was broken off.
    if (!m_filled) Abort();

    // The project file, readable by its owner only: it names the work folder's files.
    const QString text = ProfileText();
    if (text.trimmed().isEmpty()) throw EDataCardError(MessageText({kMsgNoProfile}));
    const QString project = work + QLatin1Char('/') + bare + QStringLiteral(".csf");
    {
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) RaiseLastOSError(project);
        // Narrowed while the file is still empty, before the text goes in.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(ExpandProfile(text).toUtf8());
    }

    // The exit code is not looked at; what counts is whether Deliver finds the package.
    RunAndWait(engine, {project}, engineFolder);
    const QString package = outFolder + QLatin1Char('/') + m_packageName;
    if (m_actions.Contains(dcaPreviewTest) && IsInteractive && QFileInfo(package).isFile())
        RunAndWait(package, {}, outFolder);
    Deliver();
    // Nothing is recorded or reported for a package that did not arrive.
    if (!m_delivered) Abort();
    if (m_actions.Contains(dcaReadyMadeTest) && IsInteractive && !disc)
        RunAndWait(m_targetFolder + QLatin1Char('/') + m_packageName, {}, m_targetFolder);
    WriteDocketRecord(owner);
    MakeReportLines();
    Report();
}

QString TDataCard::ExpandProfile(const QString &text) const
{
    // The work folder and the package name must be settled by now. With the work folder /tmp/w,
    // "%exe%" becomes "/tmp/w/out/" plus the package name, and "%dat%" becomes "/tmp/w/Data".
    QString result = text;
    const QString work = WithoutSlash(m_workFolder);
    ReplaceMacro(result, QStringLiteral("%exe%"), work + QStringLiteral("/out/") + m_packageName,
                 false);
    ReplaceMacro(result, QStringLiteral("%ver%"), GetOwnFileVersion(), false);
    ReplaceMacro(result, QStringLiteral("%dat%"), work + QStringLiteral("/Data"), false);
    ReplaceMacro(result, QStringLiteral("%tmp%"), work, true);
    if (!m_thinApp) {
        const QString program = FolderEnvironment().ProgramFile;
        ReplaceMacro(result, QStringLiteral("%cfg%"), program + QStringLiteral(".xml"), false);
        // Tested first, so that the program is copied only for a profile that asks for it.
        if (result.contains(QStringLiteral("%app%"), Qt::CaseInsensitive)) {
            // The package carries a copy of the program, placed in the work folder.
            const QString copy = work + QLatin1Char('/') + QFileInfo(program).fileName();
            if (QFileInfo(program).isFile()) CopyFileTo(program, copy, false);
            ReplaceMacro(result, QStringLiteral("%app%"), copy, false);
        }
    }
    return result;
}

std::unique_ptr<TDatabus> TDataCard::BuildCopyBus(TDataNode *owner)
{
    TDatabus *source = Bus();
    std::unique_ptr<TDatabus> copy;
    QString templatePath = m_appTemplate;
    if (!templatePath.isEmpty() && source) templatePath = source->URL()->ExpandPath(templatePath);
    // A template that is set but missing leads to the plain bus below, without an error.
    const bool fromTemplate = !templatePath.isEmpty() && QFileInfo(templatePath).isFile();
    if (fromTemplate) {
        copy.reset(TDatabus::CreateFromFile(nullptr, true, templatePath));
        // A template may come locked; its nodes must take rows in FillCopy, after which Perform
        // locks them again.
        for (TProtoNode *node : copy->Nodes()) node->SetReadOnly(false);
        copy->SetReadOnly(false);
    } else {
        copy.reset(TDatabus::CreateNamed(nullptr));
        if (source) {
            copy->SetAbout(source->About());
            copy->SetStyle(source->Style());
        }
        copy->Style()->SetSaveQuery(false);
        copy->Style()->SetSaveOnExit(false);
        copy->Style()->HeadBar()->SetVisible(false);
        copy->Style()->TaskBar()->SetVisible(false);
        copy->Permission()->DataCard()->SetAccess({});
    }
    if (owner) copy->SetTitle(owner->GetRecordLabel());
    copy->Permission()->SetStandalone(true);
    const QString dataFolder = m_workFolder + QStringLiteral("/Data");
    // Lies in the folder that %dat% names in the profile; Perform saves the bus there once it is
    // filled.
    copy->URL()->SetFullPath(dataFolder + QStringLiteral("/main.zqm"));
    // Lower case makes the digest independent of how the user name is capitalised; the password
    // goes in as it is.
    copy->SetLoginDigest(m_userName.toLower(), m_password);
    copy->StorePassword(m_password);
    copy->Style()->DataTree()->Bookmarks()->Clear();
    // Kept past the life of the copy for the docket record and the report.
    m_newGUID = copy->GetGUID();
    // A bus with at most one node counts as empty. A template with more nodes keeps its own
    // structure, and no tree is copied into it.
    const bool empty = copy->Nodes().size() <= 1;
    if (owner && (!fromTemplate || empty)) {
        TProtoNode *copied = CopyTreeToBus(owner, copy.get(), dataFolder, m_flatApp);
        // With just two nodes in the bus, either the Reshape access is emptied or the copy starts
        // with the copied node selected. An owner without children that is not terminal, for
        // instance, takes the first way.
        if (copy->Nodes().size() == 2 && copied) {
            const bool selected = source && source->SelectedNode() == owner;
            if ((selected || m_flatApp || owner->Children().isEmpty()) && !owner->IsTerminal())
                copy->Permission()->Reshape()->SetAccess({});
            else
                copy->SelectNode(copied);
        }
    }
    return copy;
}

void TDataCard::FillCopy(TDataNode *owner, TDatabus *copy)
{
    if (!owner) {
        m_filled = true;
        return;
    }
    // The captures by reference and the test of m_filled in Perform both need this to finish
    // before FillCopy returns.
    const auto fill = [&] {
        for (TProtoNode *node : copy->Nodes())
            if (TDataNode *data = node->AsDataNode()) data->Open();
        TDatabus *source = Bus();
        // For the node selected in the source only its current record goes over, through a field
        // map, and the children then copy theirs; any other owner copies its records itself.
        const bool selected = source && source->SelectedNode() == owner;
        if (selected) {
            if (TDataNode *target = copy->FindDataNodeByName(owner->Name())) {
                TFieldmap map;
                map.Bind(owner, target);
                target->StartInsert();
                // If the transfer or the end of the edit fails, the half-made row is cancelled
                // before the exception goes on.
                TOnFailure cancel([target] { target->CancelEdits(); });
                map.Transfer();
                target->EndEdit(true);
            }
            for (TProtoNode *child : owner->Children()) child->CopyRecordsTo(copy, nullptr);
        } else {
            owner->CopyRecordsTo(copy, nullptr);
        }
        // Tested before the commit below, so a cancelled run does not get as far as committing
        // rows.
        if (WaitDialogCancelled) Abort();
        // The copies write their rows to their files.
        for (TProtoNode *node : copy->Nodes())
            if (TDataNode *data = node->AsDataNode())
                if (auto *table = dynamic_cast<TClientTable *>(data->DataSet()))
                    if (table->Active()) table->CommitChanges();
        m_filled = true;
    };
    if (IsInteractive && DialogServices().CreateWaitDialog) {
        TCallBackMonitor monitor(fill);
        monitor.SetCaption(GetMenuCaption());
        monitor.SetInfo1(owner->DisplayLabel() + QStringLiteral(" [") +
                         (Bus() ? Bus()->GetTitle() : QString()) + QLatin1Char(']'));
        monitor.SetInfo2(GetMenuCaption() + QStringLiteral(" [") + copy->GetTitle() +
                         QLatin1Char(']'));
        monitor.RunWithDialog();
    } else {
        fill();
    }
}

QString TDataCard::ProfileText()
{
    // An empty answer from the task is no refusal; the search goes on with a profile name.
    if (m_onGetProfileText) {
        const QString text = VarToStr(RunChainedValue(m_onGetProfileText));
        if (!text.isEmpty()) return text;
    }
    QString name;
    if (m_onGetProfileName) name = VarToStr(RunChainedValue(m_onGetProfileName));
    if (name.isEmpty()) name = m_thinApp ? ProfileThin() : ProfileFat();
    QString path;
    if (name.contains(QLatin1Char('/')) && QFileInfo(name).isFile()) {
        path = name;
    } else {
        // Only the tool's own folder: a name never climbs out of it.
        const QString folder = QFileInfo(EngineFile()).absolutePath();
        // Only the last part of the name is used: "old/card.txt", when not found as given, is
        // looked for as "card.txt" beside the engine.
        const QString candidate = folder + QLatin1Char('/') + QFileInfo(name).fileName();
        if (QFileInfo(candidate).isFile()) path = candidate;
    }
    return path.isEmpty() ? QString() : ReadFileText(path);
}

void TDataCard::RunAndWait(const QString &program, const QStringList &arguments,
                           const QString &folder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start sends no finished signal, and the loop would wait for ever; a
    // crash does send it, so it needs no quit here.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    process.start();
    // Catches a failure already known when start returns; quitting a loop that does not run yet
    // has no effect.
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw EOSError(
            ENOENT,
            QStringLiteral("\"%1\" could not be started: %2").arg(program, process.errorString()));
    // The program stays responsive while it waits.
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.error() == QProcess::FailedToStart)
        throw EOSError(
            ENOENT,
            QStringLiteral("\"%1\" could not be started: %2").arg(program, process.errorString()));
}

void TDataCard::Deliver()
{
    const QString outFolder = m_workFolder + QStringLiteral("/out");
    const QString package = outFolder + QLatin1Char('/') + m_packageName;
    if (!QFileInfo(package).isFile()) return;
    m_crc = FileCRC32(package);
    m_size = QFileInfo(package).size();
    if (OutputOnDisc()) {
        // The whole "out" folder is burned, manual files included; without a hook the card counts
        // as not delivered.
        m_delivered = BurnFolderHook && BurnFolderHook(outFolder, m_outputDir);
        return;
    }
    try {
        for (const QFileInfo &file : QDir(outFolder).entryInfoList(QDir::Files))
            CopyFileTo(file.absoluteFilePath(), m_targetFolder + QLatin1Char('/') + file.fileName(),
                       false);
        m_delivered = true;
    } catch (const Exception &) {
        // A failed copy is not passed on as an error; Perform sees the flag and aborts.
        m_delivered = false;
    }
}

void TDataCard::WriteDocketRecord(TDataNode *owner)
{
    TDataNode *docket = m_docket->DataNode();
    if (!docket) return;
    docket->Open();
    TDataSet *ds = docket->DataSet();
    if (!ds) return;
    TFieldmap map;
    if (owner) map.Rebuild(*m_docket->FieldMap(), owner, docket);
    ds->Insert();
    try {
        const auto put = [ds](const QString &name, const QString &value) {
            // An unset name or a field the docket lacks is skipped, so a docket may keep only some
            // of the values.
            if (name.isEmpty()) return;
            if (TField *field = ds->FindField(name)) field->SetAsString(value);
        };
        put(m_docket->CRC32Name(), m_crc);
        put(m_docket->UserNameName(), m_userName);
        put(m_docket->PasswordName(), m_password);
        put(m_docket->AppBusIDName(), m_newGUID);
        put(m_docket->SrcBusIDName(), Bus() ? Bus()->GetGUID() : QString());
        put(m_docket->SrcRootIDName(), owner ? owner->GetGUID() : QString());
        put(m_docket->FileNameName(), m_packageName);
        // Comes after the fixed values, so a field that is also mapped ends with the mapped value.
        map.Transfer();
        ds->Post();
    } catch (...) {
        // Takes the dataset out of insert mode before the error goes on; otherwise the unfinished
        // row would stay open.
        ds->Cancel();
        throw;
    }
}

void TDataCard::MakeReportLines()
{
    TStrings *lines = m_reportLines.get();
    lines->Clear();
    lines->Add(LexiconText(kLexUserName) + QStringLiteral(": ") + m_userName);
    lines->Add(LexiconText(kLexPassword) + QStringLiteral(": ") + m_password);
    lines->Add(QString());
    lines->Add(LexiconText(kLexFile) + QStringLiteral(": ") + m_packageName);
    lines->Add(LexiconText(kLexSize) + QStringLiteral(": ") + QString::number(m_size));
    lines->Add(GetDictionary()->Translate(QStringLiteral("CRC32")) + QStringLiteral(": ") + m_crc);
    lines->Add(GetDictionary()->Translate(QStringLiteral("GUID")) + QStringLiteral(": ") +
               m_newGUID);
}

void TDataCard::Report()
{
    if (!IsInteractive) return;
    if (m_actions.Contains(dcaPrint)) {
        TProTask *printer = nullptr;
        // PrinterName() gives "Default Printer" when none is set, so a menu task with that title
        // matches too; the first match is taken.
        for (int i = 0; !printer && i < m_printerMenu->Count(); ++i)
            if (auto *task = dynamic_cast<TProTask *>(m_printerMenu->GetComponent(i));
                task && task->GetTitle().compare(PrinterName(), Qt::CaseInsensitive) == 0)
                printer = task;
        if (printer && printer->CanExecute()) {
            if (TDataNode *docket = m_docket->DataNode())
                printer->Execute(docket);
            else
                RunChainedValue(printer);
        } else if (Bus()) {
            // Reached also when the menu task exists but cannot run; the clients of the bus then
            // get the event instead.
            Bus()->NotifyClients(bcDataCard, this);
        }
    }
    GetPrompter()->InformText(m_reportLines->Text());
}

void RegisterDataCardClasses()
{
    RegisterClasses({TCardDocket::StaticClassInfo(), TDataCard::StaticClassInfo()});
}
