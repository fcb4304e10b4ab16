/*
 * Supplies the property pages that describe the program, a databus, a folder, a data node or a
 * field, plus an editable page for the look of a tree node. ShowInfo tests the runtime class of
 * the object it gets, points a temporary adapter at that object and passes the adapter to the
 * dialog, whose rows come from the published getters. The getters query the live object when they
 * are called and fall back to a neutral value when their object pointer is null. List getters
 * refill a string list held by the adapter, so a returned list has to be used before the next list
 * of that adapter is read. InstallPropInspector connects the inspector and the node editor to the
 * rest of the program through two hooks, and AppendEngineInfo reuses the program adapter for plain
 * text without a dialog.
 */
#include "lumivane/designer/prop_inspector.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/color_prop.h"
#include "lumivane/views/structure_hook.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/gui/forms.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>

#include <link.h>

#include <set>

namespace {

// One fixed text stands for every hidden value, so the output does not even show how long the
// value was.
constexpr const char *kMask = "*****";

/// Lines numbered "1 text", "2 text", ... with the separator after the number.
QStringList Numbered(const QStringList &lines, const QString &separator)
{
    QStringList result;
    for (int i = 0; i < lines.size(); ++i)
        result << QString::number(i + 1) + separator + lines.at(i);
    return result;
}

/// The version a library's real file name carries ("libfoo.so.1.2.3" gives "1.2.3").
QString VersionOfLibrary(const QString &path)
{
    // The canonical path follows symbolic links, because the link "libfoo.so.1" carries less of
    // the version than the file it points to. It is empty for a name with no file behind it, such
    // as the kernel's virtual library, and then the name as given is used.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? path : real).fileName();
    const int so = name.indexOf(QLatin1String(".so."));
    // The 4 is the length of ".so.". A plain "libfoo.so" has no such part and gives an empty
    // version.
    return so < 0 ? QString() : name.mid(so + 4);
}

// Callback of dl_iterate_phdr, called once per loaded object; data is the caller's string list.
// The main program is reported with an empty name, so it is skipped here and LoadedModules puts
// its path in front itself. Returning 0 keeps the iteration going; any other value would end it.
int CollectModule(struct dl_phdr_info *info, size_t, void *data)
{
    auto *modules = static_cast<QStringList *>(data);
    const QString name = QString::fromLocal8Bit(info->dlpi_name);
    if (!name.isEmpty()) modules->append(name);
    return 0;
}

/// The files of every module loaded into the process, the program first.
QStringList LoadedModules()
{
    QStringList modules{QCoreApplication::applicationFilePath()};
    dl_iterate_phdr(CollectModule, &modules);
    return modules;
}

/// The loaded database engine client library, empty when none is loaded.
QString EngineLibrary()
{
    // The stem is the outer loop, so its order decides and not the load order: with both libraries
    // loaded, the Firebird client is returned even if SQLite was loaded first.
    for (const char *stem : {"libfbclient", "libsqlite3"})
        for (const QString &module : LoadedModules())
            if (QFileInfo(module).fileName().startsWith(QLatin1String(stem))) return module;
    return {};
}

// Takes the kernel release from the proc file system, with QSysInfo as the fallback when the file
// cannot be opened. The file ends with a line break, hence the trimming.
QString ReadOsRelease()
{
    QFile file(QStringLiteral("/proc/sys/kernel/osrelease"));
    if (!file.open(QIODevice::ReadOnly)) return QSysInfo::kernelVersion();
    return QString::fromLatin1(file.readAll()).trimmed();
}

// Collects the data nodes below the root folder of a bus. A null bus or one without a root folder
// gives an empty list, so callers can loop over the result without a test.
QList<TDataNode *> DataNodesOf(const TDatabus *bus)
{
    QList<TDataNode *> nodes;
    if (bus && bus->RootFolder()) bus->RootFolder()->GetDataNodes(nodes);
    return nodes;
}

QString DateTimeText(const QDateTime &stamp)
{
    return QLocale().toString(stamp, QLocale::ShortFormat);
}

} // namespace

// ---- masking ----------------------------------------------------------------------------------

QString MaskCommandLine(const QStringList &arguments)
{
    QStringList shown;
    // Carries the state from one argument to the next: a bare "-pw" has its value in the following
    // argument, so that one is replaced whatever it looks like, even if it starts with a dash.
    bool maskNext = false;
    for (const QString &arg : arguments) {
        if (maskNext) {
            shown << QString::fromLatin1(kMask);
            maskNext = false;
            continue;
        }
        const bool isSwitch = arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/'));
        const QString body = isSwitch ? arg.mid(1) : QString();
        // Covers the form with a separate value: "-pw abc" becomes "-pw *****". The comparison
        // ignores case, so "/PW" is treated alike.
        if (body.compare(QLatin1String("pw"), Qt::CaseInsensitive) == 0) {
            shown << arg;
            maskNext = true;
        } else if (isSwitch && body.size() > 2 &&
                   body.left(2).compare(QLatin1String("pw"), Qt::CaseInsensitive) == 0 &&
                   (body.at(2) == QLatin1Char('=') || body.at(2) == QLatin1Char(':'))) {
            // The four characters kept are the switch sign, the two letters and the separator:
            // "-pw=abc" becomes "-pw=*****" and "/PW:abc" becomes "/PW:*****".
            shown << arg.left(4) + QString::fromLatin1(kMask);
        } else {
            shown << arg;
        }
    }
    return shown.join(QLatin1Char(' '));
}

// Judges a variable by its name alone, looking for the words anywhere in it and ignoring case.
// That is deliberately broad: "DB_PASSWORD" matches through PASS, but "KEYBOARD" also matches
// through KEY and gets masked.
bool IsSecretName(const QString &name)
{
    const QString upper = name.toUpper();
    for (const char *word : {"PASS", "PWD", "SECRET", "TOKEN", "KEY"})
        if (upper.contains(QLatin1String(word))) return true;
    return false;
}

// ---- TAppProps --------------------------------------------------------------------------------

LV_PUBLISHED(TAppProps, TComponent)
{
    // The third argument is the setter. It is null for all properties of this class, so the page
    // can show the values but has no way to write them.
    c.Prop("CfgFileApp", &Self::CfgFileApp, nullptr);
    c.Prop("CfgFileDB", &Self::CfgFileDB, nullptr);
    c.Prop("CommandLine", &Self::CommandLine, nullptr);
    c.Prop("LibCollision", &Self::LibCollision, nullptr);
    c.Prop("PathCommon", &Self::PathCommon, nullptr);
    c.Prop("PathCurrent", &Self::PathCurrent, nullptr);
    c.Prop("PathPrivate", &Self::PathPrivate, nullptr);
    c.Prop("PathSO", &Self::PathSO, nullptr);
    c.Prop("Environment", &Self::Environment, nullptr);
    c.Prop("ListFiles", &Self::ListFiles, nullptr);
    c.Prop("ListForms", &Self::ListForms, nullptr);
    c.Prop("ListDbs", &Self::ListDbs, nullptr);
    c.Prop("User", &Self::User, nullptr);
    c.Prop("Locale", &Self::Locale, nullptr);
    c.Prop("OsCompat", &Self::OsCompat, nullptr);
    c.Prop("OsVer", &Self::OsVer, nullptr);
}

TAppProps::TAppProps(TComponent *owner, bool numbered) : TComponent(owner), m_numbered(numbered) {}

// Looks for the database among the remembered logins, ignoring case, and returns the deciphered
// user name of the first match. An empty result means no login is remembered; DatabaseLines relies
// on this to leave out the user part.
QString TAppProps::RememberedUser(const QString &databaseName)
{
    for (const TLoginEntry &entry : GetLoginMemory().Remembered())
        if (entry.Key.compare(databaseName, Qt::CaseInsensitive) == 0)
            return DecipherLoginText(entry.User);
    return QString();
}

// Replaces the content of the one list that all list properties of this adapter share and returns
// it. The adapter keeps ownership. Reading ListFiles and then ListDbs leaves both returned
// pointers on the database lines, so a caller that needs both has to copy the first.
TStrings *TAppProps::Fill(const QStringList &lines) const
{
    m_list->Clear();
    for (const QString &line : lines) m_list->Add(line);
    return m_list.get();
}

QString TAppProps::CfgFileApp() const
{
    return AppConfigFileName();
}

QString TAppProps::CfgFileDB() const
{
    TSession *session = Session();
    // The file name is given only for an active session; without a session, or with a closed one,
    // the row stays empty.
    return session && session->Active() ? session->ConfigFile() : QString();
}

QString TAppProps::CommandLine() const
{
    return MaskCommandLine(CommandLineArguments());
}

bool TAppProps::LibCollision() const
{
    // One engine library serves every session: no second copy can collide with it.
    return false;
}

QString TAppProps::PathCommon() const
{
    TSession *session = Session();
    return session ? session->NetFileDir() : QString();
}

QString TAppProps::PathCurrent() const
{
    return QDir::currentPath();
}

QString TAppProps::PathPrivate() const
{
    TSession *session = Session();
    return session ? session->PrivateDir() : QString();
}

QString TAppProps::PathSO() const
{
    const QString library = EngineLibrary();
    return library.isEmpty() ? QString() : QFileInfo(library).absolutePath();
}

TStrings *TAppProps::Environment() const
{
    QStringList lines;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A variable whose name IsSecretName accepts keeps its row but loses its value, for example
    // "API_TOKEN=*****". The reader still sees that it is set.
    for (const QString &name : env.keys())
        lines << name + QLatin1Char('=') +
                     (IsSecretName(name) ? QString::fromLatin1(kMask) : env.value(name));
    return Fill(lines);
}

TStrings *TAppProps::ListFiles() const
{
    QStringList lines;
    for (const QString &module : LoadedModules())
        lines << module + QStringLiteral(" (") + VersionOfLibrary(module) + QLatin1Char(')');
    return Fill(Numbered(lines, QStringLiteral(" ")));
}

TStrings *TAppProps::ListForms() const
{
    QStringList lines;
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TForm *form = Screen().Forms(i);
        // Only floating forms are listed, but the number below comes from the position among all
        // forms of the screen. If form 0 is docked and form 1 floats, the first line starts with
        // 2, so gaps in the numbering are normal.
        if (!form->Floating()) continue;
        QString caption = form->Caption();
        if (caption.isEmpty()) caption = GetDictionary()->UntitledText();
        QString line = QString::number(i + 1) + QLatin1Char(' ') + QLatin1Char('"') + caption +
                       QStringLiteral("\" - ") + form->ClassType()->ClassName.mid(1);
        // A form that exists but is not visible is marked as cached. Property dialogs are exempt
        // from the mark.
        if (!form->isVisible() && !dynamic_cast<TPropDialog *>(form))
            line += QStringLiteral(" (cache)");
        lines << line;
    }
    return Fill(lines);
}

// Builds one line per named database of each active session, then one per loaded databus. With
// m_numbered the lines are meant for display and carry a number, a {*} mark when connected, and
// the session name; without it they stay bare for AppendEngineInfo. Returning a plain string list
// lets that caller avoid the shared list of Fill.
QStringList TAppProps::DatabaseLines() const
{
    QStringList lines;
    int counter = 0;
    // A numbered example: the connected alias SALES in session Main, with remembered user anna,
    // gives "1 {*}(Main) SALES (anna)=srv:/db/sales.fdb". The same entry without numbering is
    // "SALES (anna)=srv:/db/sales.fdb".
    const auto add = [&](const QString &text, bool connected) {
        lines << (m_numbered ? QString::number(++counter) + QLatin1Char(' ') +
                                   (connected ? QStringLiteral("{*}") : QString()) + text
                             : text);
    };
    TSessionList &sessions = Sessions();
    for (int s = 0; s < sessions.Count(); ++s) {
        TSession *session = sessions.Sessions(s);
        if (!session || !session->Active()) continue;
        for (int d = 0; d < session->DatabaseCount(); ++d) {
            TDatabase *db = session->Databases(d);
            const QString dbName =
                db->DatabaseName().isEmpty() ? db->AliasName() : db->DatabaseName();
            // A database with neither a name nor an alias has nothing to show and is left out; it
            // does not use up a number either.
            if (dbName.isEmpty()) continue;
            QString name = dbName;
            if (const QString user = RememberedUser(name); !user.isEmpty())
                name += QStringLiteral(" (") + user + QLatin1Char(')');
            // Both texts go into one arg call, which fills the two places in a single pass.
            // Chained calls would also replace a %2 that happens to stand in the session name.
            if (m_numbered) name = QStringLiteral("(%1) %2").arg(session->SessionName(), name);
            // An alias names the server (or file) it stands for.
            if (const QString server = ResolveAliasPath(dbName); server != dbName)
                name += QLatin1Char('=') + server;
            add(name, db->Connected());
        }
    }
    // The databuses continue the numbering of the databases and are passed as not connected, so
    // they do not get the {*} mark.
    if (TDatabusList *buses = GetDatabusList())
        for (TDatabus *bus : buses->Snapshot())
            add(bus->GetTitle() + QStringLiteral(" - ") + bus->URL()->FullPath(), false);
    return lines;
}

TStrings *TAppProps::ListDbs() const
{
    return Fill(DatabaseLines());
}

QString TAppProps::User() const
{
    return ComputerName() + QLatin1Char('\\') + CurrentUserName();
}

QString TAppProps::Locale() const
{
    const QLocale locale;
    return QLocale::languageToString(locale.language()) + QStringLiteral(" (") +
           QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
}

QString TAppProps::OsCompat() const
{
    return QSysInfo::prettyProductName();
}

QString TAppProps::OsVer() const
{
    // Being static, the text is read once, on the first call, and reused for the rest of the
    // process; the kernel release does not change while the program runs.
    static const QString version = QStringLiteral("Linux ") + ReadOsRelease();
    return version;
}

// ---- TDataBusProps ----------------------------------------------------------------------------

LV_PUBLISHED(TDataBusProps, TComponent)
{
    c.Prop("FileVersion", &Self::FileVersion, nullptr);
    c.Prop("FullPath", &Self::FullPath, nullptr);
    c.Prop("FileSize", &Self::FileSize, nullptr);
    c.Prop("Accessed", &Self::Accessed, nullptr);
    c.Prop("Created", &Self::Created, nullptr).As("TDateTime");
    c.Prop("Modified", &Self::Modified, nullptr).As("TDateTime");
    c.Prop("Version", &Self::Version, nullptr);
    c.Prop("Copyright", &Self::Copyright, nullptr);
    c.Prop("ProductName", &Self::ProductName, nullptr);
    c.Prop("ObjectCount", &Self::ObjectCount, nullptr);
    c.Prop("OpenTableCount", &Self::OpenTableCount, nullptr);
    c.Prop("FamilyList", &Self::FamilyList, nullptr);
    c.Prop("TableList", &Self::TableList, nullptr);
    c.Prop("TableList2", &Self::TableList2, nullptr);
    c.Prop("Locale", &Self::Locale, nullptr);
    c.Prop("GUID", &Self::GUID, nullptr);
    c.Prop("LoadDuration", &Self::LoadDuration, nullptr);
}

// Like the Fill of TAppProps, this refills a single list shared by the list properties. Numbers
// are added only from two lines on: one table shows as "orders", two show as "1.customers" and
// "2.orders" when the separator is a dot.
TStrings *TDataBusProps::Fill(const QStringList &lines, const QString &separator) const
{
    m_list->Clear();
    const QStringList shown = lines.size() > 1 ? Numbered(lines, separator) : lines;
    for (const QString &line : shown) m_list->Add(line);
    return m_list.get();
}

QString TDataBusProps::FileVersion() const
{
    return Bus ? Bus->URL()->Version() : QString();
}

QString TDataBusProps::FullPath() const
{
    return Bus ? Bus->URL()->FullPath() : QString();
}

qint32 TDataBusProps::FileSize() const
{
    const QFileInfo info(FullPath());
    // The property is a 32-bit integer, so larger sizes are capped: a file of 3221225472 bytes
    // shows as 2147483647. A missing file, a directory or a null Bus (whose path is empty) gives
    // -1, which keeps them apart from an existing file of 0 bytes.
    return info.exists() && info.isFile() ? qint32(std::min<qint64>(info.size(), INT32_MAX)) : -1;
}

QString TDataBusProps::Accessed() const
{
    const QFileInfo info(FullPath());
    return info.exists() ? DateTimeText(info.lastModified()) : QString();
}

TDateTime TDataBusProps::Created() const
{
    return Bus ? Bus->About()->Created() : TDateTime();
}

TDateTime TDataBusProps::Modified() const
{
    return Bus ? Bus->About()->Modified() : TDateTime();
}

QString TDataBusProps::Version() const
{
    return Bus ? Bus->About()->Version() : QString();
}

QString TDataBusProps::Copyright() const
{
    return Bus ? Bus->About()->Copyright() : QString();
}

QString TDataBusProps::ProductName() const
{
    return Bus ? Bus->About()->ProductName() : QString();
}

qint32 TDataBusProps::ObjectCount() const
{
    // Counts the owned components at every depth without the bus itself: a bus that owns two
    // components, one of which owns three more, gives 5. The lambda is held in a std::function
    // captured by reference because it has to call itself.
    std::function<int(const TComponent *)> count = [&](const TComponent *c) {
        int n = 0;
        for (int i = 0; i < c->ComponentCount(); ++i) n += 1 + count(c->Components(i));
        return n;
    };
    return Bus ? count(Bus) : 0;
}

qint32 TDataBusProps::OpenTableCount() const
{
    if (!Bus) return 0;
    int open = 0;
    for (TDataNode *node : DataNodesOf(Bus))
        if (node->DataSet() && node->DataSet()->Active()) ++open;
    return open;
}

TStrings *TDataBusProps::FamilyList() const
{
    // The set drops duplicates and sorts, so a help file with the same path as the bus appears
    // once.
    std::set<QString> files;
    if (Bus) {
        if (!FullPath().isEmpty()) files.insert(FullPath());
        if (const QString help = Bus->GetHelpFile(); !help.isEmpty()) files.insert(help);
    }
    return Fill(QStringList(files.begin(), files.end()), QStringLiteral("."));
}

// Lists the distinct table paths of all data nodes, open or not. Several nodes over the same table
// give one line, and nodes without a path are left out.
TStrings *TDataBusProps::TableList() const
{
    std::set<QString> tables;
    if (Bus)
        for (TDataNode *node : DataNodesOf(Bus))
            if (const QString path = node->GetTablePath(); !path.isEmpty()) tables.insert(path);
    return Fill(QStringList(tables.begin(), tables.end()), QStringLiteral("."));
}

// The same list as TableList, limited to nodes whose dataset is active. Since paths are merged
// here but OpenTableCount counts nodes, that count can be higher than the number of lines: two
// open nodes over one table count 2 and list 1.
TStrings *TDataBusProps::TableList2() const
{
    std::set<QString> tables;
    if (Bus)
        for (TDataNode *node : DataNodesOf(Bus))
            if (node->DataSet() && node->DataSet()->Active())
                if (const QString path = node->GetTablePath(); !path.isEmpty()) tables.insert(path);
    return Fill(QStringList(tables.begin(), tables.end()), QStringLiteral("."));
}

QString TDataBusProps::Locale() const
{
    // Zero stands for a bus bound to no particular locale, and a null Bus is shown the same way;
    // any other value appears as its number.
    if (!Bus || Bus->Locale() == 0) return QStringLiteral("{Neutral}");
    return QString::number(Bus->Locale());
}

QString TDataBusProps::GUID() const
{
    return Bus ? Bus->GetGUID() : QString();
}

double TDataBusProps::LoadDuration() const
{
    return Bus ? Bus->LoadTime() : 0;
}

// ---- TFolderProps -----------------------------------------------------------------------------

LV_PUBLISHED(TFolderProps, TComponent)
{
    c.Prop("Level", &Self::Level, nullptr);
    c.Prop("FolderSysName", &Self::FolderSysName, nullptr);
}

qint32 TFolderProps::Level() const
{
    return Node ? Node->Level() : 0;
}

QString TFolderProps::FolderSysName() const
{
    return Node ? Node->Name() : QString();
}

// ---- TDataSetProps ----------------------------------------------------------------------------

LV_PUBLISHED(TDataSetProps, TComponent)
{
    c.Prop("OpenDuration", &Self::OpenDuration, nullptr);
    c.Prop("ServerName", &Self::ServerName, nullptr);
    c.Prop("FieldCount", &Self::FieldCount, nullptr);
    c.Prop("LangDriver", &Self::LangDriver, nullptr);
    c.Prop("RecordSize", &Self::RecordSize, nullptr);
    c.Prop("RecordCount", &Self::RecordCount, nullptr);
    c.Prop("CodePage", &Self::CodePage, nullptr);
    c.Prop("Level", &Self::Level, nullptr);
    c.Prop("DataBaseName", &Self::DataBaseName, nullptr);
    c.Prop("TableName", &Self::TableName, nullptr);
    c.Prop("TableSysName", &Self::TableSysName, nullptr);
    c.Prop("FolderSysName", &Self::FolderSysName, nullptr);
    c.Prop("IndexFieldNames", &Self::IndexFieldNames, nullptr);
    c.Prop("ReadOnly", &Self::ReadOnly, nullptr);
    c.Prop("Cacheable", &Self::Cacheable, nullptr);
    c.Prop("Filter", &Self::Filter, nullptr);
    c.Prop("Filtered", &Self::Filtered, nullptr);
    c.Prop("Columns", &Self::Columns, nullptr);
    c.Prop("GUID", &Self::GUID, nullptr);
}

double TDataSetProps::OpenDuration() const
{
    return Node ? Node->OpenDuration() : 0;
}

QString TDataSetProps::ServerName() const
{
    return Node ? ResolveAliasPath(Node->GetDatabaseName()) : QString();
}

QString TDataSetProps::LangDriver() const
{
    TDataSet *data = Node ? Node->DataSet() : nullptr;
    const QString driver = data ? GetTableLanguageDriver(data) : QString();
    return driver.isEmpty() ? QStringLiteral("system") : driver;
}

qint32 TDataSetProps::RecordSize() const
{
    TDataSet *data = Node ? Node->DataSet() : nullptr;
    if (!data) return 0;
    // The bytes of a record buffer: the stored fields' values side by side.
    qint32 size = 0;
    // Fields of another kind, such as calculated ones, are passed over: data fields of 4 and 20
    // bytes plus a calculated field of 8 give 24.
    for (int i = 0; i < data->FieldCount(); ++i)
        if (TField *field = data->Fields().Fields(i); field->FieldKind() == fkData)
            size += field->DataSize();
    return size;
}

qint32 TDataSetProps::CodePage() const
{
    TDataSet *data = Node ? Node->DataSet() : nullptr;
    return data ? GetDataSetCodePage(data) : 0;
}

qint32 TDataSetProps::FieldCount() const
{
    return Node && Node->DataSet() ? Node->DataSet()->FieldCount() : 0;
}

qint32 TDataSetProps::RecordCount() const
{
    // Holding Ctrl while the page reads its values skips the count: the dataset is not asked at
    // all and -1 is shown. This test has to stay ahead of the RecordCount call to have that
    // effect.
    if (IsCtrlDown()) return -1;
    TDataSet *data = Node ? Node->DataSet() : nullptr;
    return data && data->Active() ? data->RecordCount() : 0;
}

qint32 TDataSetProps::Level() const
{
    return Node ? Node->Level() : 0;
}

QString TDataSetProps::DataBaseName() const
{
    return Node ? Node->GetDatabaseName() : QString();
}

QString TDataSetProps::TableName() const
{
    return Node ? Node->GetTableName() : QString();
}

QString TDataSetProps::TableSysName() const
{
    return Node && Node->DataSet() ? Node->DataSet()->Name() : QString();
}

QString TDataSetProps::FolderSysName() const
{
    return Node ? Node->Name() : QString();
}

QString TDataSetProps::IndexFieldNames() const
{
    return Node && Node->DataSet() ? Node->DataSet()->IndexFieldNames() : QString();
}

bool TDataSetProps::ReadOnly() const
{
    return Node && Node->DataSet() && !Node->DataSet()->CanModify();
}

bool TDataSetProps::Cacheable() const
{
    return Node && Node->GetCachedUpdates();
}

QString TDataSetProps::Filter() const
{
    // The dataset is used without its own null test, so this line depends on a ready node having
    // one. The neighbouring getters test DataSet() themselves.
    return Node && Node->IsReady() ? Node->DataSet()->Filter() : QString();
}

bool TDataSetProps::Filtered() const
{
    return Node && Node->DataSet() && Node->DataSet()->Filtered();
}

// Refills a list that belongs to the adapter with the field labels of the node. The caller must
// not delete it, and the next read replaces its content.
TStrings *TDataSetProps::Columns() const
{
    m_columns->Clear();
    if (Node)
        for (const QString &line : Node->GetFieldLabels()) m_columns->Add(line);
    return m_columns.get();
}

QString TDataSetProps::GUID() const
{
    return Node ? Node->GetGUID() : QString();
}

// ---- TFieldProps ------------------------------------------------------------------------------

LV_PUBLISHED(TFieldProps, TComponent)
{
    c.Prop("DataType", &Self::DataType, nullptr);
    c.Prop("FieldKind", &Self::FieldKind, nullptr);
    c.Prop("AutoGenVal", &Self::AutoGenVal, nullptr);
    c.Prop("Indexed", &Self::Indexed, nullptr);
    c.Prop("IsUnique", &Self::IsUnique, nullptr);
    c.Prop("Auxiliary", &Self::Auxiliary, nullptr);
    c.Prop("Hint", &Self::Hint, nullptr);
    c.Prop("FieldName", &Self::FieldName, nullptr);
    c.Prop("ReadOnly", &Self::ReadOnly, nullptr);
    c.Prop("Required", &Self::Required, nullptr);
}

QString TFieldProps::DataType() const
{
    return Ext ? Ext->GetTypeDescription() : QStringLiteral("?");
}

TFieldKind TFieldProps::FieldKind() const
{
    return Field ? Field->FieldKind() : fkData;
}

// Order decides when several cases apply: an extension that is an auto value and also has a
// default reports arAutoInc. Only without an extension is the field's own setting used, and with
// neither object the result is arNone.
TAutoRefreshFlag TFieldProps::AutoGenVal() const
{
    if (!Ext) return Field ? Field->AutoGenerateValue() : arNone;
    if (Ext->IsAutoValue()) return arAutoInc;
    if (Ext->AutoGenMode() == agDefault || Ext->IsDefaultAvailable()) return arDefault;
    return arNone;
}

// True when the field takes part in an index at any position, not just the first. The names of an
// index come as one text split at semicolons, and blanks and case are ignored: "Region; CustNo"
// matches the field CUSTNO.
bool TFieldProps::Indexed() const
{
    if (!Field || !Field->DataSet()) return false;
    const TIndexDefs &defs = Field->DataSet()->IndexDefs();
    for (int i = 0; i < defs.Count(); ++i)
        for (const QString &name : defs[i].Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (name.trimmed().compare(Field->FieldName(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TFieldProps::IsUnique() const
{
    return Ext && Ext->IsUniqueField();
}

bool TFieldProps::Auxiliary() const
{
    return Ext && Ext->Aux();
}

QString TFieldProps::Hint() const
{
    return Ext ? Ext->Hint() : QString();
}

QString TFieldProps::FieldName() const
{
    return Field ? Field->FieldName() : QString();
}

bool TFieldProps::ReadOnly() const
{
    return Field && Field->ReadOnly();
}

bool TFieldProps::Required() const
{
    return Field && Field->Required();
}

LV_PUBLISHED(TStrFieldProps, TFieldProps)
{
    c.Prop("TransLiterate", &Self::TransLiterate, nullptr);
}

LV_PUBLISHED(TNumFieldProps, TFieldProps)
{
    c.Prop("MinValue", &Self::MinValue, nullptr);
    c.Prop("MaxValue", &Self::MaxValue, nullptr);
}

namespace {
// Reads a property by name from an object whose class may not publish it. The check through
// GetPropInfo comes first, so a numeric field class without limits gives an empty text and no
// value is requested for an unknown property.
QString PublishedText(const TObject *object, const QString &name)
{
    if (!object || !GetPropInfo(object, name)) return QString();
    return GetPropValueText(object, name);
}
} // namespace

bool TStrFieldProps::TransLiterate() const
{
    // Only the field classes that convert between code pages publish the switch.
    const TPropInfo *prop = Field ? GetPropInfo(Field, QStringLiteral("Transliterate")) : nullptr;
    return prop && GetOrdProp(Field, prop) != 0;
}

QString TNumFieldProps::MinValue() const
{
    return PublishedText(Field, QStringLiteral("MinValue"));
}

QString TNumFieldProps::MaxValue() const
{
    return PublishedText(Field, QStringLiteral("MaxValue"));
}

// ---- TPropInspector ---------------------------------------------------------------------------

std::function<void(const QString &, TObject *)> &TPropInspector::ShowPageHook()
{
    static std::function<void(const QString &, TObject *)> hook = [](const QString &caption,
                                                                     TObject *info) {
        ShowPropertyDialog(caption, info, true, true, Screen().ActiveForm(), false, nullptr);
    };
    return hook;
}

void TPropInspector::ShowInfo(TObject *object)
{
    // Override cursors are stacked, so each one set needs one restore. The local object below does
    // that in its destructor, which covers all the early returns of this method as well as
    // exceptions.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    m_object = object;
    // Takes ownership of the adapter and deletes it once the page hook returns, also when the hook
    // throws. It must therefore be given only objects created here, not the inspected object
    // itself.
    const auto show = [](const QString &caption, TObject *info) {
        std::unique_ptr<TObject> owned(info);
        ShowPageHook()(caption, info);
    };
    TField *field = dynamic_cast<TField *>(object);
    TFieldExt *ext = dynamic_cast<TFieldExt *>(object);
    // Either half of a field pair may be passed in, and the other is looked up: an extension knows
    // its field, while a field finds its extension through the data node that owns its dataset.
    // One of the two can remain null, for example when the dataset has no data node as owner.
    if (field || ext) {
        if (ext && !field) field = ext->Field();
        if (field && !ext)
            if (auto *node = dynamic_cast<TDataNode *>(field->DataSet() ? field->DataSet()->Owner()
                                                                        : nullptr))
                ext = node->FindFieldExt(field);
        // Custom fields have their own editor in the field factory, so no adapter is built for
        // them. The Node entry stays null when no extension was found.
        if (field && IsCustomField(field)) {
            TFieldData data;
            data.Node = ext ? dynamic_cast<TDataNode *>(ext->Owner()) : nullptr;
            data.Ext = ext;
            data.Field = field;
            data.Caption = field->DisplayLabel();
            GetFieldFactory()->EditField(data);
            return;
        }
        // The adapter class decides which extra rows appear: string fields add the transliteration
        // switch and numeric fields add the limits. Other types, and an extension without a field,
        // get the common rows only.
        TFieldProps *info = nullptr;
        if (field && (field->DataType() == ftString || field->DataType() == ftWideString))
            info = new TStrFieldProps;
        else if (field && IsNumericFieldType(field->DataType()))
            info = new TNumFieldProps;
        else
            info = new TFieldProps;
        info->Field = field;
        info->Ext = ext;
        // At least one of the two is set in this branch, so when the field is missing the
        // extension can be used for the title without a test.
        show(field ? field->DisplayLabel() : ext->Name(), info);
        return;
    }
    if (auto *node = dynamic_cast<TDataNode *>(object)) {
        // The node is opened before its page is built because several getters depend on the
        // dataset; RecordCount, for one, gives 0 while it is not active.
        node->Open();
        auto *info = new TDataSetProps;
        info->Node = node;
        show(node->DisplayLabel(), info);
        return;
    }
    if (auto *folder = dynamic_cast<TFolder *>(object)) {
        auto *info = new TFolderProps;
        info->Node = folder;
        show(folder->DisplayLabel(), info);
        return;
    }
    if (auto *bus = dynamic_cast<TDatabus *>(object)) {
        auto *info = new TDataBusProps;
        info->Bus = bus;
        show(bus->GetTitle(), info);
        return;
    }
    if (auto *task = dynamic_cast<TProTask *>(object)) {
        const QString name = task->GetClassCaption();
        // A task publishes its own properties and is shown directly. Sending it through show would
        // delete the task when the page closes.
        ShowPropertyDialog(name, task, true, true, Screen().ActiveForm(), false, nullptr);
        return;
    }
    // Reached for any other class and also for a null object, since every cast above then yields
    // null. The page then describes the program itself.
    show(ProgramName(), new TAppProps);
}

namespace {
std::unique_ptr<TPropInspector> &InspectorSingleton()
{
    static std::unique_ptr<TPropInspector> inspector;
    return inspector;
}
} // namespace

// ---- TNodeAdapter -----------------------------------------------------------------------------

LV_PUBLISHED(TNodeAdapter, TComponent)
{
    // In contrast to the info pages, these properties have setters, and apart from FoliageView
    // they write straight through to the node or its style. The defaults given for the two colours
    // equal what their getters return when there is no node.
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Glyph32", &Self::Glyph32, &Self::SetGlyph32);
    c.Prop("Glyph16", &Self::Glyph16, &Self::SetGlyph16);
    c.Prop("GlyphLeaf", &Self::GlyphLeaf, &Self::SetGlyphLeaf);
    c.Prop("GlyphOpen", &Self::GlyphOpen, &Self::SetGlyphOpen);
    c.Prop("FoliageView", &Self::FoliageView, &Self::SetFoliageView);
    ColorProp(c, "FontColor", &Self::FontColor, &Self::SetFontColor, TColor(0));
    c.Prop("TreeFetch", &Self::TreeFetch, &Self::SetTreeFetch);
    c.Prop("HeadBarShow", &Self::HeadBarShow, &Self::SetHeadBarShow);
    c.Prop("PaintAllRow", &Self::PaintAllRow, &Self::SetPaintAllRow);
    c.Prop("UseNodeColor", &Self::UseNodeColor, &Self::SetUseNodeColor);
    ColorProp(c, "BackgroundColor", &Self::BackgroundColor, &Self::SetBackgroundColor, clWhite);
    c.Prop("ExpandInNewWindow", &Self::ExpandInNewWindow, &Self::SetExpandInNewWindow);
}

void TNodeAdapter::Repaint()
{
    if (Form) Form->update();
}

QString TNodeAdapter::Caption() const
{
    return Node ? Node->DisplayLabel() : QString();
}

void TNodeAdapter::SetCaption(const QString &value)
{
    // An empty text or an unchanged one is ignored, so the label of a node cannot be cleared here
    // and no needless repaint is requested.
    if (!Node || value.isEmpty() || value == Node->DisplayLabel()) return;
    Node->SetDisplayLabel(value);
    Repaint();
}

TBitmap *TNodeAdapter::Glyph32() const
{
    return Node ? Node->Style()->Glyph32() : nullptr;
}

void TNodeAdapter::SetGlyph32(TBitmap *value)
{
    if (!Node) return;
    Node->Style()->SetGlyph32(value);
    Repaint();
}

TBitmap *TNodeAdapter::Glyph16() const
{
    return Node ? Node->Style()->Glyph() : nullptr;
}

void TNodeAdapter::SetGlyph16(TBitmap *value)
{
    if (!Node) return;
    Node->Style()->SetGlyph(value);
    Repaint();
}

TBitmap *TNodeAdapter::GlyphLeaf() const
{
    return Node ? Node->Style()->GlyphLeaf() : nullptr;
}

void TNodeAdapter::SetGlyphLeaf(TBitmap *value)
{
    if (!Node) return;
    Node->Style()->SetGlyphLeaf(value);
    Repaint();
}

TBitmap *TNodeAdapter::GlyphOpen() const
{
    return Node ? Node->Style()->GlyphOpen() : nullptr;
}

void TNodeAdapter::SetGlyphOpen(TBitmap *value)
{
    if (!Node) return;
    Node->Style()->SetGlyphOpen(value);
    Repaint();
}

// This value belongs to the view and not to the node, so it is held in the adapter and works
// without a node. EditNodeAdapter puts the current state in before the dialog and copies it back
// afterwards.
void TNodeAdapter::SetFoliageView(bool value)
{
    m_foliageView = value;
    Repaint();
}

TColor TNodeAdapter::FontColor() const
{
    return Node ? Node->Style()->Tree()->FontColor() : TColor(0);
}

void TNodeAdapter::SetFontColor(TColor value)
{
    if (!Node) return;
    Node->Style()->Tree()->SetFontColor(value);
    Repaint();
}

TTreeFetch TNodeAdapter::TreeFetch() const
{
    return Node ? Node->Style()->Tree()->Fetch() : fchAll;
}

void TNodeAdapter::SetTreeFetch(TTreeFetch value)
{
    if (Node) Node->Style()->Tree()->SetFetch(value);
}

bool TNodeAdapter::HeadBarShow() const
{
    return Node && Node->Style()->HeadBar()->Enabled();
}

void TNodeAdapter::SetHeadBarShow(bool value)
{
    if (Node) Node->Style()->HeadBar()->SetEnabled(value);
}

bool TNodeAdapter::PaintAllRow() const
{
    return Node && Node->Style()->Tree()->AllRow();
}

void TNodeAdapter::SetPaintAllRow(bool value)
{
    if (!Node) return;
    Node->Style()->Tree()->SetAllRow(value);
    Repaint();
}

bool TNodeAdapter::UseNodeColor() const
{
    return Node && Node->Style()->Tree()->UseColor();
}

void TNodeAdapter::SetUseNodeColor(bool value)
{
    if (!Node) return;
    Node->Style()->Tree()->SetUseColor(value);
    Repaint();
}

TColor TNodeAdapter::BackgroundColor() const
{
    return Node ? Node->Style()->Tree()->RowColor() : clWhite;
}

void TNodeAdapter::SetBackgroundColor(TColor value)
{
    if (!Node) return;
    Node->Style()->Tree()->SetRowColor(value);
    Repaint();
}

bool TNodeAdapter::ExpandInNewWindow() const
{
    return Node && Node->Style()->ExpandInNewWindow();
}

void TNodeAdapter::SetExpandInNewWindow(bool value)
{
    if (!Node) return;
    // The old state has to be read before the setter overwrites it. The separate browser is
    // dropped only on the change from true to false; setting false again, or setting true, leaves
    // it alone.
    const bool was = Node->Style()->ExpandInNewWindow();
    Node->Style()->SetExpandInNewWindow(value);
    if (was && !value) Node->DropExpandBrowser();
    Repaint();
}

// Edits the look of a node through an adapter that lives only for this call. foliageView is both
// input and output and is written back only when EditNodeLook returns true. The result is false
// for a null node or when that dialog reports false.
bool EditNodeAdapter(TProtoNode *node, QWidget *form, bool foliage, bool &foliageView)
{
    if (!node) return false;
    TNodeAdapter adapter;
    adapter.Node = node;
    adapter.Form = form;
    adapter.SetFoliageView(foliageView);
    if (!EditNodeLook(node->DisplayLabel(), &adapter, foliage, false)) return false;
    foliageView = adapter.FoliageView();
    return true;
}

// Creates the inspector on first use and keeps it until FreePropInspector. A call after that
// creates a new one, so callers should fetch the pointer each time and not store it.
TPropInspector *GetPropInspector()
{
    auto &inspector = InspectorSingleton();
    if (!inspector) inspector = std::make_unique<TPropInspector>();
    return inspector.get();
}

void FreePropInspector()
{
    InspectorSingleton().reset();
}

// Appends a [Lib] and a [DB] section to the caller's list without clearing it. Numbering is off,
// so a database line reads like "SALES=srv:/db/sales.fdb" and not like a row of the dialog. DbLib
// stays empty when no engine library is loaded.
void AppendEngineInfo(TStrings &list)
{
    TAppProps props(nullptr, false);
    list.Add(QStringLiteral("[Lib]"));
    list.Add(QStringLiteral("DbLib=") + props.PathSO());
    list.Add(QStringLiteral("[DB]"));
    for (const QString &line : props.DatabaseLines()) list.Add(line);
}

void InstallPropInspector()
{
    // The inspector is fetched inside the lambda, at the time of the call. Installing the hook
    // thus creates nothing, and the hook still works after FreePropInspector.
    PropInspectorHook = [](TObject *sender) { GetPropInspector()->ShowInfo(sender); };
    EditNodeAdapterHook = EditNodeAdapter;
}
