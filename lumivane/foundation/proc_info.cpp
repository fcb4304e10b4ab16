/*
 * Walks the running processes and their modules through /proc, and finds, counts, activates and
 * closes top-level windows through the desktop back end. WalkProcesses reads one process, hands it
 * to the virtual VisitProcess and then passes its modules to VisitModule; the tester and list
 * classes override these to search or collect. m_stop is the shared signal: a visit sets it, and
 * both walking loops test it after each visit. The free routines wrap one such walk or window
 * search each.
 */
#include "lumivane/foundation/proc_info.h"

#include "lumivane/foundation/folders.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <link.h>
#include <unistd.h>

namespace {

// Gives an empty text when the link can't be read, which readProcess takes as its cue to look
// elsewhere for the name.
QString readLink(const QString &path)
{
    return QFile::symLinkTarget(path);
}

bool readProcess(qint64 pid, TProcessEntry &entry)
{
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    QFile stat(base + QStringLiteral("stat"));
    if (!stat.open(QIODevice::ReadOnly)) return false; // ended meanwhile
    const QByteArray line = stat.readAll();
    entry.ProcessId = pid;
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    // Searching for the last ")" keeps names with parentheses whole: "42 (a) b) S 7 ..." gives the
    // name "a) b".
    const QString comm =
        QString::fromLocal8Bit(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
    // Skips ") ", so the parts start with the state at 0 and have the parent's id at 1; in "42
    // (sh) S 7 ..." that is 7.
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    entry.ParentProcessId = rest.size() > 1 ? rest.at(1).toLongLong() : 0;
    entry.ExePath = readLink(base + QStringLiteral("exe"));
    // The kernel adds this suffix, 10 characters long, when the file was removed or replaced while
    // the program runs, as after an update. Without the cut the file name would not match.
    if (entry.ExePath.endsWith(QLatin1String(" (deleted)"))) entry.ExePath.chop(10);
    if (!entry.ExePath.isEmpty()) {
        entry.ExeFile = QFileInfo(entry.ExePath).fileName();
    } else {
        // Another user's process: the command line still names the program.
        QFile cmdline(base + QStringLiteral("cmdline"));
        QByteArray argv0;
        // The arguments are separated by NUL bytes, and the first is the program as it was
        // started. Kernel threads have an empty command line, so they fall back to the name from
        // stat, which the kernel cuts to 15 characters.
        if (cmdline.open(QIODevice::ReadOnly)) argv0 = cmdline.readAll().split('\0').value(0);
        entry.ExeFile =
            argv0.isEmpty() ? comm : QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    return true;
}

// Callback for dl_iterate_phdr, called once per loaded object; returning 0 keeps the iteration
// going.
int collectModule(dl_phdr_info *info, size_t, void *data)
{
    auto *paths = static_cast<QStringList *>(data);
    const QString name = QString::fromLocal8Bit(info->dlpi_name);
    // The program comes first, while the list is still empty, and gets its path from
    // /proc/self/exe. A later entry without an absolute path, such as the vdso, finds the list
    // filled and is left out.
    if (name.isEmpty() || !name.startsWith(QLatin1Char('/'))) {
        // The program itself (and the kernel's vdso) have no path here.
        if (paths->isEmpty()) paths->append(readLink(QStringLiteral("/proc/self/exe")));
    } else if (!paths->contains(name)) {
        paths->append(name);
    }
    return 0;
}

QStringList modulePaths(qint64 processId)
{
    QStringList paths;
    if (processId == 0 || processId == ::getpid()) {
        dl_iterate_phdr(collectModule, &paths);
        return paths;
    }
    // Another process: the files mapped into it, in address order.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(processId));
    // Fails for processes that have ended or that this user may not inspect; they simply show no
    // modules.
    if (!maps.open(QIODevice::ReadOnly)) return paths;
    QSet<QString> seen;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path is the last field and the first one to start with "/" after a blank. Anonymous
        // memory and entries such as "[heap]" have none and are skipped.
        const qsizetype slash = line.indexOf(" /");
        if (slash < 0) continue;
        QString path = QString::fromLocal8Bit(line.mid(slash + 1)).trimmed();
        if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
        // A library is mapped in several pieces (code, data and so on), each with a line of its
        // own, so repeats are the normal case.
        if (seen.contains(path)) continue;
        seen.insert(path);
        paths.append(path);
    }
    return paths;
}

QString withoutTrailingSeparator(QString folder)
{
    // The size check leaves the root folder "/" intact; "/usr/lib//" becomes "/usr/lib".
    while (folder.size() > 1 &&
           (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

} // namespace

// ---- processes -------------------------------------------------------------------------------

void TProcessIterator::WalkProcesses()
{
    // Lets the same object walk again after an earlier walk was stopped.
    m_stop = false;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : names) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        // /proc also holds folders that are no processes, such as "sys"; only purely numeric names
        // are process ids.
        if (!isNumber) continue;
        TProcessEntry entry;
        // The list of names is a snapshot, so a process may be gone by now; it is passed over and
        // the walk goes on.
        if (!readProcess(pid, entry)) continue;
        VisitProcess(entry);
        if (m_stop) return;
        WalkModules(pid);
        if (m_stop) return;
    }
}

void TProcessIterator::WalkModules(qint64 processId)
{
    // Entries carry the real process id even when the caller passed 0 for this program.
    const qint64 pid = processId == 0 ? ::getpid() : processId;
    for (const QString &path : modulePaths(processId)) {
        TModuleEntry entry;
        entry.ProcessId = pid;
        entry.ExePath = path;
        entry.ModuleName = QFileInfo(path).fileName();
        VisitModule(entry);
        if (m_stop) return;
    }
}

void TProcessIterator::VisitModule(const TModuleEntry &entry)
{
    // Clearing the flag first means the callback has to set it only to stop. Overrides that don't
    // call this version bypass OnModule.
    m_stop = false;
    if (OnModule) OnModule(entry, m_stop);
}

void TProcessIterator::VisitProcess(const TProcessEntry &entry)
{
    m_stop = false;
    if (OnProcess) OnProcess(entry, m_stop);
}

void TProcessTester::VisitProcess(const TProcessEntry &entry)
{
    if (entry.ExeFile.compare(m_exeName, Qt::CaseInsensitive) == 0) {
        m_foundId = entry.ProcessId;
        // Ends the walk before this process's modules are read, so the id stays that of the first
        // match.
        m_stop = true;
    }
}

void TModuleTester::VisitModule(const TModuleEntry &entry)
{
    if (entry.ModuleName.compare(m_moduleName, Qt::CaseInsensitive) == 0) {
        m_found = true;
        m_folder = withoutTrailingSeparator(QFileInfo(entry.ExePath).path());
        // Ends the whole search, not just this process: WalkProcesses tests the flag again after
        // WalkModules returns.
        m_stop = true;
    }
}

void TModuleList::VisitModule(const TModuleEntry &entry)
{
    m_list->Add(
        QStringLiteral("%1 (%2)").arg(entry.ExePath, GetFileVersionText(entry.ExePath, false)));
}

qint64 FindProcessByExe(const QString &exeName)
{
    // 0 is also the answer for "not found", so it can't be taken as a process id without a check.
    if (exeName.isEmpty()) return 0;
    TProcessTester tester(exeName);
    tester.WalkProcesses();
    return tester.FoundId();
}

bool IsModuleLoadedElsewhere(const QString &moduleName, const QString &folder)
{
    if (moduleName.isEmpty()) return false;
    TModuleTester tester(moduleName);
    tester.WalkProcesses();
    // Both folders are compared without trailing separators, so "/opt/app/" and "/opt/app" count
    // as the same. Unlike the module name, the folder is compared with case.
    return tester.Found() && tester.Folder() != withoutTrailingSeparator(folder);
}

void ListProcessModules(TStrings *list)
{
    list->BeginUpdate();
    list->Clear();
    TModuleList modules(list);
    // Process id 0 takes the modules from the dynamic loader instead of the maps file, so mapped
    // data files don't appear in the list.
    modules.WalkModules(0);
    list->EndUpdate();
}

// ---- windows ---------------------------------------------------------------------------------

void TWinFinder::Enumerate()
{
    for (const TTopWindow &window : DesktopBackEnd().TopWindows()) {
        if (window.Id == m_skip) continue;
        if (window.ClassName.left(260).compare(m_className, Qt::CaseInsensitive) != 0) continue;
        // Starts as true for each match, so an override ends the enumeration only by clearing it;
        // the base version leaves it alone and thereby counts every match.
        bool proceed = true;
        WindowFound(window.Id, proceed);
        if (!proceed) return;
    }
}

void TWinFinder::WindowFound(quint64, bool &)
{
    ++m_count;
}

int CountWindowsOfClass(const QString &className)
{
    TWinFinder finder(className);
    finder.Enumerate();
    return finder.Count();
}

quint64 FindWindowByClassTitle(const QString &className, const QString &title)
{
    // An empty text matches anything, so with both empty the first window of the desktop would be
    // returned.
    if (className.isEmpty() && title.isEmpty()) return 0;
    for (const TTopWindow &window : DesktopBackEnd().TopWindows()) {
        if (!className.isEmpty() && window.ClassName.compare(className, Qt::CaseInsensitive) != 0)
            continue;
        if (!title.isEmpty() && window.Title.compare(title, Qt::CaseInsensitive) != 0) continue;
        return window.Id;
    }
    return 0;
}

bool ActivateWindow(quint64 window)
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (!desktop.WindowExists(window)) return false;
    // An already active window needs no request to the desktop and counts as success.
    if (desktop.ActiveWindow() == window) return true;
    return desktop.Activate(window);
}

bool CloseWindow(quint64 window)
{
    return DesktopBackEnd().Close(window);
}
