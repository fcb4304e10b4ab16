#pragma once
// The running processes and their loaded modules (read from /proc, the program's own modules
// from the dynamic loader), and other programs' top-level windows found, counted and activated
// by window class (through the desktop back end).

#include "platform/rtl/object.h"

#include <QString>

#include <functional>

class TStrings;

/// One running process.
struct TProcessEntry {
    qint64 ProcessId = 0;
    qint64 ParentProcessId = 0;
    QString ExeFile; // the executable's file name
    QString ExePath; // its full path; empty where the system does not tell
};

/// One module (the executable or a shared library) loaded in a process.
struct TModuleEntry {
    qint64 ProcessId = 0;
    QString ModuleName; // file name
    QString ExePath;    // full path
};

/// Walks the processes and their modules. The callbacks receive the entry and the stop flag.
class TProcessIterator : public TObject {
public:
    std::function<void(const TModuleEntry &, bool &stop)> OnModule;
    std::function<void(const TProcessEntry &, bool &stop)> OnProcess;

    /// For each process: VisitProcess, then, unless stopped, WalkModules of it; ends when stopped.
    void WalkProcesses();
    /// VisitModule for each module of the process (0: this program) until stopped.
    void WalkModules(qint64 processId);
    bool Stopped() const { return m_stop; }

    /// The base versions clear the stop flag and call the callback when set.
    virtual void VisitModule(const TModuleEntry &entry);
    virtual void VisitProcess(const TProcessEntry &entry);

protected:
    bool m_stop = false;
};

/// Finds the first process whose executable has the wanted file name (ignoring case).
class TProcessTester : public TProcessIterator {
public:
    explicit TProcessTester(const QString &exeName) : m_exeName(exeName) {}
    void VisitProcess(const TProcessEntry &entry) override;
    void VisitModule(const TModuleEntry &) override {}
    qint64 FoundId() const { return m_foundId; }

private:
    QString m_exeName;
    qint64 m_foundId = 0;
};

/// Finds the first module of the wanted name (ignoring case) in any process.
class TModuleTester : public TProcessIterator {
public:
    explicit TModuleTester(const QString &moduleName) : m_moduleName(moduleName) {}
    void VisitModule(const TModuleEntry &entry) override;
    bool Found() const { return m_found; }
    /// The folder the module was found in, without trailing separator.
    QString Folder() const { return m_folder; }

private:
    QString m_moduleName;
    QString m_folder;
    bool m_found = false;
};

/// Fills a list with "<module path> (<version>)" lines.
class TModuleList : public TProcessIterator {
public:
    explicit TModuleList(TStrings *list) : m_list(list) {}
    void VisitModule(const TModuleEntry &entry) override;

private:
    TStrings *m_list;
};

/// Id of the first process whose executable file name is `exeName` (ignoring case); 0 for an
/// empty name or none.
qint64 FindProcessByExe(const QString &exeName);
/// True when a module of that name is loaded in some process from a folder other than `folder`.
bool IsModuleLoadedElsewhere(const QString &moduleName, const QString &folder);
/// Clears the list and fills it with the modules of this program, one "<path> (<version>)" each.
void ListProcessModules(TStrings *list);

/// Walks the top-level windows whose class name equals the wanted one (ignoring case).
class TWinFinder : public TObject {
public:
    explicit TWinFinder(const QString &className, quint64 skip = 0)
        : m_className(className), m_skip(skip)
    {}
    /// Enumerates the windows; each match calls WindowFound until it clears `proceed`.
    void Enumerate();
    /// The base counts the window.
    virtual void WindowFound(quint64 window, bool &proceed);
    int Count() const { return m_count; }

protected:
    int m_count = 0;

private:
    QString m_className;
    quint64 m_skip;
};

int CountWindowsOfClass(const QString &className);
/// The first top-level window with the class and the title (each compared ignoring case, an
/// empty text matching any); 0 when both are empty or none matches.
quint64 FindWindowByClassTitle(const QString &className, const QString &title);
/// False when it is no window; true when it is the active window already; otherwise restores
/// and raises it and gives it the focus, true when that worked.
bool ActivateWindow(quint64 window);
/// Asks the window to close as its close button would; false when there is no such window.
bool CloseWindow(quint64 window);
