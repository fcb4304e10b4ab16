/*
 * Gathers facts about the machine from system files, kernel calls and the registry, and writes
 * some of them as XML. The information objects cache what their Refresh reads, and a workstation
 * object passes Refresh on to its operating system and firmware parts. Their XML form is made from
 * the published properties, so publishing a property is what brings it into the output. The free
 * routines keep no state, except for the memory check, which remembers its first answer.
 */
#include "lumivane/foundation/machine_info.h"

#include "lumivane/foundation/component_helpers.h"
#include "platform/rtl/strings.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSysInfo>

#include <sys/resource.h>
#include <sys/sysinfo.h>

LV_PUBLISHED(TZqInfo, TPersistent) {}

// The properties have no setters; Refresh fills the fields behind them.
LV_PUBLISHED(TBIOS, TZqInfo)
{
    c.Prop("Name", &Self::Name, nullptr);
    c.Prop("Date", &Self::Date, nullptr);
    c.Prop("Copyright", &Self::Copyright, nullptr);
    c.Prop("ExtendedInfo", &Self::ExtendedInfo, nullptr);
}

LV_PUBLISHED(TOS, TZqInfo)
{
    c.Prop("Name", &Self::Name, nullptr);
    c.Prop("Version", &Self::Version, nullptr);
    c.Prop("BuildNumber", &Self::BuildNumber, nullptr).As("Cardinal");
    c.Prop("MajorVersion", &Self::MajorVersion, nullptr).As("Cardinal");
    c.Prop("MinorVersion", &Self::MinorVersion, nullptr).As("Cardinal");
}

LV_PUBLISHED(TWorkStation, TZqInfo)
{
    c.Prop("OS", &Self::OS, nullptr);
    c.Prop("BIOS", &Self::BIOS, nullptr);
}

namespace {

// A file that cannot be opened looks the same as an empty one. Only the first 4096 bytes are read,
// so a key searched for in the result must lie within them.
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString dmiValue(const char *name)
{
    return readSmallFile(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
}

// Working character by character keeps the ampersand of an inserted entity from being escaped
// again. Quotes pass unchanged, so the result suits element text and not attribute values.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if (ch == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (ch == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (ch == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else
            out += ch;
    }
    return out;
}

// The value of one key of /proc/meminfo in kilobytes, or -1.
qint64 memInfoValue(const QString &text, const char *key)
{
    // Multiline mode lets the anchor match at each line start, and the colon prevents a hit on a
    // longer key. The line "MemAvailable:  8000 kB" gives 8000.
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(key)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

// ---- information objects ------------------------------------------------------------------

QString TZqInfo::TagName() const
{
    // Drops the first letter of the class name, so TBIOS is written as BIOS. A new class needs a
    // one-letter prefix to get a sensible tag.
    return ClassName().mid(1);
}

// Appends to text; a caller that wants only this object must clear it first.
void TZqInfo::AsXml(QString &text) const
{
    const QString tag = TagName();
    text += QLatin1Char('<') + tag + QLatin1Char('>');
    // tkClass is in the set so that object properties, such as the OS and BIOS of a workstation,
    // are included.
    DumpPropsAsXml(this, {tkInteger, tkString, tkLString, tkWString, tkClass, tkInt64}, 0, text);
    text += QLatin1String("</") + tag + QLatin1Char('>');
}

void TBIOS::Refresh()
{
    m_name = dmiValue("bios_vendor");
    m_date = dmiValue("bios_date");
    m_copyright.clear(); // the firmware tables carry no copyright text
    m_extendedInfo = dmiValue("bios_version");
}

void TOS::Refresh()
{
    QString text = readSmallFile(QStringLiteral("/etc/os-release"));
    // The second path is tried when the first file is missing, unreadable or empty.
    if (text.isEmpty()) text = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    ParseOsRelease(text, m_name, m_version);
    if (m_name.isEmpty()) m_name = QSysInfo::kernelType();
    // A quoted blank survives parsing, because trimming happens before the quotes are removed; it
    // counts as no version.
    if (m_version == QLatin1String(" ")) m_version.clear();
    // A kernel version of the form 1.2.3-4 splits into 1, 2, 3 and 4, giving major 1, minor 2 and
    // build 3. Missing or non-numeric parts become 0.
    const QStringList parts =
        QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[.\\-+]")));
    auto part = [&](int i) { return i < parts.size() ? parts[i].toUInt() : 0u; };
    m_major = part(0);
    m_minor = part(1);
    m_build = part(2);
}

TWorkStation::TWorkStation()
{
    auto os = std::make_shared<TOS>();
    auto bios = std::make_shared<TBIOS>();
    m_os = os.get();
    m_bios = bios.get();
    // The list shares ownership of both parts, which keeps the plain pointers above valid for the
    // life of the object.
    m_parts << os << bios;
}

void TWorkStation::Refresh()
{
    for (const auto &part : m_parts) part->Refresh();
}

// ---- free routines ------------------------------------------------------------------------

void ParseOsRelease(const QString &text, QString &name, QString &version)
{
    QString pretty, plain;
    version.clear();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips blank lines, lines without an equals sign and lines with nothing before it.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // Quotes go only as a matching pair; the length check keeps a lone quote from being taken
        // for both ends. Backslash escapes inside stay as they are.
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // Whole keys are compared, so VERSION_ID is not taken for VERSION.
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            plain = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    name = pretty.isEmpty() ? plain : pretty;
}

void WriteWorkStationInfo(QString &text)
{
    TWorkStation station;
    text.clear();
    station.AsXml(text);
}

// Only the value is escaped. Tag and attributes go in as given, so the caller must pass them as
// valid XML.
void XmlElement(const QString &tag, const QVariant &value, const QString &attributes, QString &text)
{
    text += QLatin1Char('<') + tag;
    if (!attributes.isEmpty()) text += QLatin1Char(' ') + attributes;
    text +=
        QLatin1Char('>') + xmlText(value.toString()) + QLatin1String("</") + tag + QLatin1Char('>');
}

// Results are in kilobytes. An unknown kind gives 0; -1 means that the system did not deliver the
// figure.
qint64 MemoryInfo(int kind)
{
    struct sysinfo info {};
    if (kind < 1 || kind > 6) return 0;
    if (kind <= 4 && ::sysinfo(&info) != 0) return -1;
    // The counters are in units of mem_unit bytes. Multiplying before dividing by 1024 matters:
    // with a unit of 1, unit / 1024 would be 0. For 2097152 units of 4096 bytes the result is
    // 8388608.
    const qint64 unit = info.mem_unit ? info.mem_unit : 1;
    switch (kind) {
        case 1:
            return qint64(info.totalram) * unit / 1024;
        case 2: {
            // Free memory plus what the kernel can give back at once (caches).
            const qint64 available =
                memInfoValue(readSmallFile(QStringLiteral("/proc/meminfo")), "MemAvailable");
            // Plain free memory stands in when the MemAvailable line cannot be read.
            return available >= 0 ? available : qint64(info.freeram) * unit / 1024;
        }
        case 3:
            return qint64(info.totalswap) * unit / 1024;
        case 4:
            return qint64(info.freeswap) * unit / 1024;
        default: {
            // The user part of the address space (47 bits on x86-64) or the process limit.
            qint64 total = (qint64(1) << 47) / 1024;
            rlimit limit{};
            if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                total = qint64(limit.rlim_cur / 1024);
            if (kind == 5) return total;
            const qint64 used =
                memInfoValue(readSmallFile(QStringLiteral("/proc/self/status")), "VmSize");
            // The difference is held at 0, since the limit may lie below what the process already
            // has mapped.
            return used < 0 ? -1 : qMax<qint64>(0, total - used);
        }
    }
}

bool HasEnoughMemory()
{
    // Measured once per run. The threshold is in kilobytes, about 19.5 MB, and a failed query (-1)
    // counts as not enough.
    static const bool enough = MemoryInfo(1) > 20000;
    return enough;
}

QString FindOfficeAppPath(const QString &exeName, const QString &appName)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A registered folder counts only if the program file is really there, so entries left by a
    // removed installation are passed over.
    auto existing = [&](const QString &folder) -> QString {
        if (folder.isEmpty()) return {};
        const QString path = QDir(folder).filePath(exeName);
        return QFileInfo::exists(path) ? path : QString();
    };
    // This version keeps one folder for all applications under its own value name, so it is
    // handled apart from the loop.
    if (reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Microsoft\\Office\\8.0"))) {
        const QString path = existing(reg.ReadString(QStringLiteral("BinDirPath")));
        reg.CloseKey();
        if (!path.isEmpty()) return path;
    }
    // Without an application name the file name serves: "app.exe" gives "app".
    const QString app = appName.isEmpty() ? QFileInfo(exeName).completeBaseName() : appName;
    // Versions are tried in ascending order, so with several installed the oldest one found is
    // returned.
    for (int version = 9; version <= 15; ++version) {
        const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Office\\%1.0\\%2\\InstallRoot")
                                .arg(version)
                                .arg(app);
        if (!reg.OpenKeyReadOnly(key)) continue;
        const QString path = existing(reg.ReadString(QStringLiteral("Path")));
        reg.CloseKey();
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Returns the registered text without checking that the path exists; empty when the key or value
// is missing.
QString GetBdeDllPath()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Borland\\Database Engine"))) return {};
    return reg.ValueExists(QStringLiteral("DllPath")) ? reg.ReadString(QStringLiteral("DllPath"))
                                                      : QString();
}

void ListSerialPorts(TStrings *strings)
{
    if (!strings) return;
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) names << port.portName();
    // The order is by text, so ttyS10 comes before ttyS2.
    names.sort();
    // The old entries are replaced inside one update bracket, after the ports have been collected.
    strings->BeginUpdate();
    strings->Clear();
    for (const QString &name : names) strings->Add(name);
    strings->EndUpdate();
}
