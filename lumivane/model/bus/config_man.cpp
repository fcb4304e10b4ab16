/*
 * Reads the program's settings from nested tables in one configuration file and hands them to
 * global variables, the lexicon, the prompter, the dictionary and the process environment. Load
 * fixes the order: build the chain of nodes, open it, choose the profile, read settings and texts,
 * and then publish the instance with its memo hooks. Table lookups go through FindTable, which
 * moves the cursors of the one shared chain, so a table found earlier holds the expected rows only
 * until another path is looked up. The service lines are collected from the same tables once a
 * profile is chosen.
 */
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/data/error_qualifier.h"

#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/serial_paths.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/winver_time.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <QFileInfo>
#include <QRegularExpression>

TConfigMan *ConfigMan = nullptr;

LV_PUBLISHED(TConfigMan, TDatabus) {}

namespace {

const QString kName = QStringLiteral("Name");
const QString kValue = QStringLiteral("Value");
const QString kHint = QStringLiteral("Hint");
const QString kStatus = QStringLiteral("Status");
const QString kMemo = QStringLiteral("Memo");
const QString kDefaultProfile = QStringLiteral("Profile,Default");

// A column the table lacks reads as an empty string, so tables without a Hint or Memo column need
// no special case.
QString FieldText(TDataSet *table, const QString &column)
{
    TField *field = table->FindField(column);
    return field ? field->AsString() : QString();
}

// A services-file field that keeps the file's layout: no blanks, no "#", no control characters.
bool IsPlainServiceWord(const QString &text)
{
    // The first character must be a letter or digit: "my-svc" passes, while "-svc", "#svc" and an
    // empty text do not. The expression is static, so it is compiled once.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*$"));
    return word.match(text).hasMatch();
}

// The line and paragraph separators belong to Unicode categories of their own and are tested by
// name. A tab is a control character and counts here.
bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    return false;
}

} // namespace

TConfigMan::TConfigMan(TComponent *owner) : TDatabus(owner)
{
    SetState(bsConfigBus, true);
    SetTitle(QStringLiteral("TConfigMan"));
}

TConfigMan::~TConfigMan()
{
    try {
        if (IsOpened()) Close();
    } catch (...) {
        // Destructors never throw.
    }
    // Only the published instance withdraws the hooks. They capture this and would otherwise call
    // into a freed object; another TConfigMan that goes leaves them in place.
    if (ConfigMan == this) {
        ConfigMan = nullptr;
        ConfigMemoHook = nullptr;
        HelpTextHook = nullptr;
    }
}

// A comma ends an element even when it is empty, while a run of blanks ends one only if something
// has started. So "a, b" gives a and b, and "a,,b" gives a, an empty element and b.
QStringList TConfigMan::SplitPath(const QString &path)
{
    QStringList parts;
    QString current;
    bool quoted = false, started = false;
    for (const QChar c : path) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote starts an element by itself, so a pair of quotes with nothing between them
            // yields an empty element.
            started = true;
        } else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(' '))) {
            if (started || c == QLatin1Char(',')) parts << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // A comma at the very end leaves an empty last element: "a," gives two elements, "a" followed
    // by a blank gives one.
    if (started || !current.isEmpty() || path.endsWith(QLatin1Char(','))) parts << current;
    return parts;
}

// SplitPath knows no escape for a quote, so quotes inside the name are dropped before it is
// wrapped: a"b c becomes "ab c", which splits back into the one element ab c.
QString TConfigMan::PathElement(const QString &name)
{
    if (!name.contains(QLatin1Char(' ')) && !name.contains(QLatin1Char(',')) &&
        !name.contains(QLatin1Char('"')))
        return name;
    QString quoted = name;
    quoted.remove(QLatin1Char('"'));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Replaces the choice TDatabus makes, which leaves nodes marked for opening on demand closed. It
// also sends the clients no bcNodeOffered.
void TConfigMan::OpenNode(TProtoNode *node)
{
    if (IsAlive() && node) node->Open();
}

void TConfigMan::BuildFromFile()
{
    // The configuration table of the file: one client table node per nesting level, the file's
    // top table first, then the table held by each level's (hidden) nested data set field.
    const QString file = AppConfigFileName();
    if (!QFileInfo(file).isFile())
        throw EInOutError(QStringLiteral("File not found: %1").arg(file));
    TDataNode *node = AddConfigTable(QFileInfo(file).fileName(), file, nullptr, nullptr, QString());
    for (int level = 1; node; ++level) {
        node->SetName(QStringLiteral("Level%1").arg(level));
        node->SetOpenOnDemand(false);
        // The cast is unchecked: it relies on AddConfigTable giving every level a TClientTable.
        auto *table = static_cast<TClientTable *>(node->DataSet());
        table->SetLogChanges(false);
        table->Open();
        // The first child that is a data node becomes the next level. A level without such a child
        // is the last and ends the loop.
        TDataNode *next = nullptr;
        for (TProtoNode *child : node->Children())
            if ((next = child->AsDataNode())) break;
        node = next;
    }
}

bool TConfigMan::Load()
{
    const QString file = AppConfigFileName();
    // Remembered and put back on both ways out, so a load that starts while the bit is already set
    // does not clear it for the outer caller.
    const bool loading = HasState(bsLoading);
    SetState(bsLoading, true);
    try {
        // A bus that has nodes but is closed is emptied and built anew from the file; one that is
        // open keeps its nodes.
        if (!IsOpened() && !IsEmpty()) ClearContents();
        if (IsEmpty()) BuildFromFile();
        Open();
        // The profile tables can be looked up only in the opened chain, and ReadSettings needs
        // ProfilePath, so the choice stands between the two.
        ChooseProfile();
        ReadSettings();
        LoadLanguageTables();
        LoadMonthNames();
        // Published after all reading steps, so a load that fails leaves the earlier instance and
        // hooks as they were. Values already copied to the globals are not taken back.
        ConfigMan = this;
        ConfigMemoHook = [this](const QString &key, const QString &path) {
            return ReadMemo(key, path);
        };
        HelpTextHook = ConfigMemoHook;
        SetState(bsLoading, loading);
        return true;
    } catch (const std::exception &error) {
        SetState(bsLoading, loading);
        // The platform's Exception carries its message as a QString; other exceptions give plain
        // bytes, taken to be in the local encoding.
        const auto *e = dynamic_cast<const Exception *>(&error);
        GetPrompter()->Error({kMsgPassThrough, QStringLiteral("Couldn't open:\r\n") + file},
                             e ? e->Message() : QString::fromLocal8Bit(error.what()));
        return false;
    }
}

// Each path element places the cursor of one level, and the next level then shows the rows nested
// in that record. For "Profile,Default" level 0 is placed on Profile and level 1 on Default, and
// level 2 is returned. The caller gets a shared node, not a copy.
TDataNode *TConfigMan::FindTable(const QString &path)
{
    if (path.isEmpty() || !RootFolder()) return nullptr;
    const QStringList elements = SplitPath(path);
    TDataNode *located = nullptr;
    TProtoNode *parent = RootFolder();
    for (int i = 0;; ++i) {
        TDataNode *level = nullptr;
        for (TProtoNode *child : parent->Children())
            if ((level = child->AsDataNode())) break;
        // The chain ended before the path did or just at its end: the answer is the last level on
        // which a row was located, with its cursor on that row, or null if there was none.
        if (!level) return located;
        // Opened after the parent's cursor has been placed, and checked, since Locate needs an
        // open table.
        level->Open();
        if (!level->IsOpen()) return nullptr;
        if (i >= elements.size()) return level;
        if (!level->DataSet()->Locate(kName, elements[i], {loCaseInsensitive})) return nullptr;
        located = level;
        parent = level;
    }
}

void TConfigMan::ApplyFieldLabels(const QString &language, TDataNode *node)
{
    if (!node || !node->DataSet()) return;
    TDataSet *data = node->DataSet();
    const QString path = QStringLiteral("Strings,FieldLabels,") + PathElement(language);
    ForEachRecord(
        path, nullptr,
        [data](const QString &name, const QString &value, const QString &, int, TObject *) {
            // An exact field name wins. Otherwise underscores are ignored: a row named
            // CustomerName finds the field CUSTOMER_NAME, compared as CUSTOMERNAME in any case.
            // The loop stops at the first match.
            TField *field = data->FindField(name);
            for (int i = 0; !field && i < data->FieldCount(); ++i) {
                TField *each = data->Fields()[i];
                QString bare = each->FieldName();
                bare.remove(QLatin1Char('_'));
                if (bare.compare(name, Qt::CaseInsensitive) == 0) field = each;
            }
            // A label that differs from the field name was set by someone and is kept.
            if (field && field->DisplayLabel() == field->FieldName()) field->SetDisplayLabel(value);
        });
}

// The walk uses the cursor of the shared table. A proc that looks up another path moves the parent
// rows under it, and the loop would go on over different rows, so collect first and look up
// afterwards. A missing table means no calls.
void TConfigMan::ForEachRecord(const QString &path, TObject *object, const TRecordProc &proc)
{
    TDataNode *node = FindTable(path);
    if (!node) return;
    TDataSet *table = node->DataSet();
    for (table->First(); !table->Eof(); table->Next()) {
        TField *status = table->FindField(kStatus);
        proc(FieldText(table, kName), FieldText(table, kValue), FieldText(table, kHint),
             status && !status->IsNull() ? status->AsInteger() : 0, object);
    }
}

// The strings are cleared before the lookup, so a missing table leaves them empty rather than with
// old contents.
void TConfigMan::ReadColumn(const QString &column, const QString &path, TStrings &strings)
{
    strings.Clear();
    TDataNode *node = FindTable(path);
    if (!node) return;
    TDataSet *table = node->DataSet();
    strings.BeginUpdate();
    for (table->First(); !table->Eof(); table->Next()) strings.Add(FieldText(table, column));
    strings.EndUpdate();
}

// An empty path returns before ReadColumn and leaves the strings as they were, whereas a path to a
// missing table empties them. ReadValues does the same.
void TConfigMan::ReadNames(const QString &path, TStrings &strings)
{
    if (path.isEmpty()) return;
    ReadColumn(kName, path, strings);
}

void TConfigMan::ReadValues(const QString &path, TStrings &strings)
{
    if (path.isEmpty()) return;
    ReadColumn(kValue, path, strings);
}

// Unlike ReadNames, it clears the strings for an empty path too. A value may itself contain "=",
// as LoadLanguageTables takes the name up to the first one.
void TConfigMan::ReadPairs(const QString &path, TStrings &strings)
{
    strings.Clear();
    TDataNode *node = FindTable(path);
    if (!node) return;
    TDataSet *table = node->DataSet();
    for (table->First(); !table->Eof(); table->Next())
        strings.Add(FieldText(table, kName) + QLatin1Char('=') + FieldText(table, kValue));
}

// The default stands in for a missing table or row, not for an empty Value: a row found with
// nothing in it returns an empty string.
QString TConfigMan::ReadValue(const QString &name, const QString &path, const QString &defaultValue)
{
    TDataNode *node = FindTable(path);
    if (!node || !node->DataSet()->Locate(kName, name, {loCaseInsensitive})) return defaultValue;
    return FieldText(node->DataSet(), kValue);
}

// Locate is given no options here, so the case must match, unlike in the lookups by Name.
QString TConfigMan::ReadNameOfValue(const QString &value, const QString &path)
{
    TDataNode *node = FindTable(path);
    if (!node || !node->DataSet()->Locate(kValue, value, {})) return QString();
    return FieldText(node->DataSet(), kName);
}

QString TConfigMan::ReadMemo(const QString &key, const QString &path)
{
    TDataNode *node = FindTable(path);
    if (!node || !node->DataSet()->Locate(kName, key, {loCaseInsensitive})) return QString();
    return FieldText(node->DataSet(), kMemo);
}

// Goes from the most specific table to the least: computer and user, user alone, then the default,
// which is taken without a check. For computer PC1 and user "ann lee" the first path is
// Profile,"PC1.ann lee", where the quotes keep the blank from splitting the element.
void TConfigMan::ChooseProfile()
{
    // Names are taken as written: a computer or user name with a blank is one path element.
    const QString personal = QStringLiteral("Profile,") +
                             PathElement(ComputerName() + QLatin1Char('.') + CurrentUserName());
    const QString user = QStringLiteral("Profile,") + PathElement(CurrentUserName());
    if (TableExists(personal))
        ProfilePath = personal;
    else if (TableExists(user))
        ProfilePath = user;
    else
        ProfilePath = kDefaultProfile;
}

// Copies rows into program-wide variables. A variable whose row is missing keeps the value it had,
// since only rows that exist reach the callbacks.
void TConfigMan::ReadSettings()
{
    TErrorQualifier *qualifier = GetErrorQualifier();
    // Every error list is replaced, and one whose table is missing becomes empty.
    for (int list = 0; list < elCount; ++list) {
        TStringList texts;
        ReadValues(TErrorQualifier::ListPath(TErrorList(list)), texts);
        qualifier->SetList(TErrorList(list), texts.ToStringList());
    }
    ForEachRecord(QStringLiteral("Main,Locale"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      if (name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
                          DefaultUILanguage = value;
                      else if (name.compare(QLatin1String("Supported"), Qt::CaseInsensitive) == 0)
                          SupportedUILanguages = value;
                  });
    ForEachRecord(QStringLiteral("Exchange"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      const auto is = [&name](const char *key) {
                          return name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
                      };
                      bool ok = false;
                      if (is("SMTPHost")) {
                          SMTPHost = value;
                      } else if (is("POP3Host")) {
                          POP3Host = value;
                      } else if (is("SMTPPlainLoginHosts")) {
                          SMTPPlainLoginHosts = value;
                      } else if (is("SMTPPort")) {
                          const int port = value.trimmed().toInt(&ok);
                          // Text that is no number falls back to port 25, and for POP3 below to
                          // 110.
                          SMTPPort = ok ? port : 25;
                      } else if (is("POP3Port")) {
                          const int port = value.trimmed().toInt(&ok);
                          POP3Port = ok ? port : 110;
                      } else if (is("MailslotPort")) {
                          const int port = value.trimmed().toInt(&ok);
                          // The range is checked as well here: "0", "70000" and "abc" all give
                          // 45300.
                          MailslotPort = ok && port > 0 && port < 65536 ? port : 45300;
                      } else if (is("MailslotKeyFile")) {
                          MailslotKeyFile = value.trimmed();
                      }
                  });
    // "COMn = path" names the device of port n.
    ForEachRecord(QStringLiteral("Exchange,SerialPorts"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return;
                      bool ok = false;
                      // "COM3" leaves "3" and so port 3; "COM" and "COMx" leave no number and are
                      // passed over, as is a port above MaxSerialPort.
                      const int port = name.mid(3).toInt(&ok);
                      if (ok && port >= 1 && port <= MaxSerialPort())
                          SetSerialPortPath(port, value);
                  });
    ForEachRecord(AppendUILanguage(QStringLiteral("Exchange,URL")), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      const auto is = [&name](const char *key) {
                          return name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
                      };
                      if (is("HelpDesk"))
                          HelpDeskURL = value;
                      else if (is("SupportMail"))
                          SupportMail = value;
                      else if (is("UpdateURLBase"))
                          UpdateURLBase = value;
                      else if (is("UpdateKey"))
                          UpdateKey = value;
                  });
    ForEachRecord(QStringLiteral("Main,Security"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      if (name.compare(QLatin1String("PasswordKey"), Qt::CaseInsensitive) == 0)
                          PasswordKey = value;
                  });
    // The default profile is read first and the chosen one over it, so a personal profile needs to
    // hold only the rows that differ. When both are the same table it is read once.
    ReadProfileSettings(kDefaultProfile);
    if (ProfilePath.compare(kDefaultProfile, Qt::CaseInsensitive) != 0)
        ReadProfileSettings(ProfilePath);
}

void TConfigMan::ReadProfileSettings(const QString &profile)
{
    ForEachRecord(profile + QStringLiteral(",DynamicBDE"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      const auto is = [&name](const char *key) {
                          return name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
                      };
                      if (is("Enabled")) {
                          DynamicBDEEnabled = TextMeansTrue(value);
                      } else if (is("CollisionFree")) {
                          DynamicBDECollisionFree = TextMeansTrue(value);
                      } else if (is("Path")) {
                          DynamicBDEPath = value;
                      } else if (is("ConfigFile")) {
                          // The file is looked for under the expanded path, but the value is kept
                          // as written. A row naming a file that does not exist stores an empty
                          // string, which also removes a file the default profile had set.
                          const QString expanded = ExpandPathToUNC(value);
                          DynamicBDEConfigFile =
                              !value.isEmpty() && QFileInfo(expanded).isFile() ? value : QString();
                      }
                  });
    ForEachRecord(profile + QStringLiteral(",Environment"), nullptr,
                  [](const QString &name, const QString &value, const QString &, int, TObject *) {
                      if (name.isEmpty()) return;
                      const QString part =
                          name.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0
                              ? ExpandPathMacros(value)
                              : value;
                      const QByteArray key = name.toLocal8Bit();
                      const QString old = qEnvironmentVariable(key.constData());
                      // A value the variable already contains is not added again, so reading the
                      // settings twice does not lengthen it.
                      if (!part.isEmpty() && old.contains(part)) return;
                      // The new part goes in front, where a search path is looked at first: with
                      // Path at C:\bin, a row of C:\tools gives C:\tools;C:\bin. A variable not
                      // yet set takes the value alone.
                      const QString now = old.isEmpty() ? part : part + QLatin1Char(';') + old;
                      qputenv(key.constData(), now.toLocal8Bit());
                  });
}

void TConfigMan::LoadLanguageTables()
{
    TStringList pairs;
    // For English the lexicon stays in its built-in mode. The test on the key below catches a path
    // that still ends up in an English table.
    if (!IsEnglishLocale()) {
        const QString key = AppendUILanguage(QStringLiteral("Main,Strings"));
        if (!key.toUpper().contains(QLatin1String(",EN"))) {
            ReadPairs(key, pairs);
            TLexicon *lexicon = GetLexicon();
            // The table is filled before the built-in mode is switched off.
            lexicon->LanguageTable().Assign(pairs);
            lexicon->SetBuiltinMode(false);
        }
    }
    ReadPairs(AppendUILanguage(QStringLiteral("Prompt")), pairs);
    TStringList &catalogue = GetPrompter()->Catalogue();
    for (int i = 0; i < pairs.Count(); ++i) {
        const QString line = pairs.Strings(i);
        // Lines are merged by the name before the first "=": an existing entry is deleted and the
        // new one added at the end, while catalogue entries without a row here stay.
        const int at = catalogue.IndexOfName(line.section(QLatin1Char('='), 0, 0));
        if (at >= 0) catalogue.Delete(at);
        catalogue.Add(line);
    }
    const QString dictionary = AppendUILanguage(QStringLiteral("Dictionary"));
    // Checked first, because assigning the pairs of a missing table would empty the dictionary.
    if (TableExists(dictionary)) {
        ReadPairs(dictionary, pairs);
        GetDictionary()->Assign(pairs);
    }
}

void TConfigMan::LoadMonthNames()
{
    TFormatSettings &format = FormatSettings();
    // Keeps the month names as they stood before the rows below replace them in the format
    // settings.
    MonthNames.clear();
    for (const QString &name : format.LongMonthNames) MonthNames << name;
    // Rows whose Status is no month number are left out.
    ForEachRecord(
        AppendUILanguage(QStringLiteral("Strings,DateTime,LongMonthNames")), nullptr,
        [&format](const QString &, const QString &value, const QString &, int status, TObject *) {
            // Status counts from 1 and the array from 0, so a row with Status 3 sets element 2.
            if (status >= 1 && status <= 12) format.LongMonthNames[size_t(status - 1)] = value;
        });
}

// Starts both lists afresh, so it can be called again. Each row ends in one of three ways:
// refused, left out as already registered, or turned into a line. The result says only whether
// there are lines; refused rows are found in RefusedServices.
bool TConfigMan::CollectServiceLines()
{
    m_serviceLines.clear();
    m_refusedServices.clear();
    const auto collect = [this](const QString &name, const QString &value, const QString &hint, int,
                                TObject *) {
        // "port/protocol", then aliases; a row that could change the file's layout (one
        // service per line, its words in place) is refused.
        const QStringList words =
            value.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
        const QString first = words.value(0);
        const int slash = first.indexOf(QLatin1Char('/'));
        // Without a slash indexOf gives -1, and left(-1) is the whole word. The test slash > 0
        // below refuses that row, and also one such as "/tcp" with no port.
        const QString port = first.left(slash);
        const QString protocol = slash > 0 ? first.mid(slash + 1) : QString();
        bool numeric = false;
        const int number = port.toInt(&numeric);
        // Ports 0 and 65536 are out of range. A tab in the value makes the row unsound even though
        // the split above would accept it as a separator.
        bool sound = slash > 0 && IsPlainServiceWord(name) && numeric && number >= 1 &&
                     number <= 65535 && IsPlainServiceWord(protocol) &&
                     !HasControlCharacter(hint) && !HasControlCharacter(value);
        for (const QString &alias : words.mid(1)) sound = sound && IsPlainServiceWord(alias);
        if (!sound) {
            // Named as written, on one line.
            QString row = (name + QLatin1Char(' ') + value).simplified();
            if (!m_refusedServices.contains(row)) m_refusedServices << row;
            return;
        }
        // A service the system already knows under this name and protocol gives no line and is no
        // refusal either.
        if (IsServiceRegistered(name, protocol)) return;
        QString entry = port + QLatin1Char('/') + protocol;
        for (const QString &alias : words.mid(1)) entry += QLatin1Char(' ') + alias;
        // Name lumi, value "4530/tcp lum" and hint Main give lumi padded to 17 characters,
        // "4530/tcp lum" padded to 35, and then #Main. The final trim takes off what follows an
        // empty hint's "#" or a hint's trailing blanks.
        const QString line = (name.leftJustified(17, QLatin1Char(' ')) +
                              entry.leftJustified(35, QLatin1Char(' ')) + QLatin1Char('#') + hint)
                                 .trimmed();
        // The same row in both profiles gives one line.
        if (!m_serviceLines.contains(line)) m_serviceLines << line;
    };
    ForEachRecord(QStringLiteral("Profile,Default,Services"), nullptr, collect);
    // A personal profile adds its services to those of the default profile; it does not replace
    // them.
    if (ProfilePath.compare(kDefaultProfile, Qt::CaseInsensitive) != 0)
        ForEachRecord(ProfilePath + QStringLiteral(",Services"), nullptr, collect);
    return !m_serviceLines.isEmpty();
}

// An empty list can mean that nothing was collected yet or that nothing is wanted, so it is
// collected again in both cases. The lines stay listed afterwards; CollectServiceLines is what
// drops those registered since.
void TConfigMan::InstallServices()
{
    if (m_serviceLines.isEmpty()) CollectServiceLines();
    for (const QString &line : m_serviceLines) AddServicesLine(line);
}
