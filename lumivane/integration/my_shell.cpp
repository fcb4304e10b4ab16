/*
 * Runs one start request from its settings to its result flags. Execute clears the flags, turns
 * down impersonation, changes the keyboard layout for the length of the call and passes the verb
 * to RunAs or Start. Start decides between a program of its own, which goes to StartProgram, and a
 * document, which goes to ShellDoVerb or the document converter. Fail and the handler in Start
 * apply the Verbose rule, an EOSError or a plain false. The settings stay as they are between
 * calls until Clear resets them.
 */
#include "lumivane/integration/my_shell.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/proc_info.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/sync_util.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <memory>

namespace {

// pkexec's exit code when the user dismissed the authentication dialog.
constexpr int kPkexecDismissed = 126;

// The executable a name stands for: the file itself, or the name looked up in PATH; empty for
// anything that is not an executable file.
QString ExecutableOf(const QString &name)
{
    // A bare name that exists in the current folder is taken before PATH is searched. The path
    // comes back absolute, so a different working folder for the child does not change which file
    // runs. For "report.pdf" without execute permission, or for a folder, the result is empty, and
    // Start then hands the file to the desktop.
    QString program = name;
    if (!program.contains(QLatin1Char('/')) && !QFileInfo::exists(program))
        program = QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    return !program.isEmpty() && info.isFile() && info.isExecutable() ? info.absoluteFilePath()
                                                                      : QString();
}

// Documents the print spooler cannot take as they are.
bool NeedsDocumentConverter(const QString &fileName)
{
    // The entries are lower case because the suffix is lowered before the lookup. Only the part
    // after the last dot counts: "Plan.v2.DOCX" is looked up as "docx".
    static const QStringList suffixes = {
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("dot"),
        QStringLiteral("dotx"), QStringLiteral("xls"),  QStringLiteral("xlsx"),
        QStringLiteral("xlt"),  QStringLiteral("xltx"), QStringLiteral("rtf"),
        QStringLiteral("htm"),  QStringLiteral("html"), QStringLiteral("mht")};
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

} // namespace

LV_PUBLISHED(TMyShell, TComponent)
{
    // The defaults given here equal the field initialisers in the class and the values set by
    // Clear, so the three places must change together. The list from SetArguments has no entry
    // here.
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("Parameters", &Self::Parameters, &Self::SetParameters);
    c.Prop("Directory", &Self::Directory, &Self::SetDirectory);
    c.Prop("Handle", &Self::Handle, &Self::SetHandle).Default(0);
    c.Prop("ShowCmd", &Self::ShowCmd, &Self::SetShowCmd).Default(9);
    c.Prop("Wait", &Self::Wait, &Self::SetWait).Default(false);
    c.Prop("Verbose", &Self::Verbose, &Self::SetVerbose).Default(true);
    c.Prop("WaitForInput", &Self::WaitForInput, &Self::SetWaitForInput).Default(false);
    c.Prop("OneInstance", &Self::OneInstance, &Self::SetOneInstance).Default(false);
    c.Prop("Impersonate", &Self::Impersonate, &Self::SetImpersonate).Default(false);
    c.Prop("Domain", &Self::Domain, &Self::SetDomain);
    c.Prop("UserName", &Self::UserName, &Self::SetUserName);
    // The password is never streamed.
    c.Prop("Password", &Self::Password, &Self::SetPassword).Stored(false);
    c.Prop("Executed", &Self::Executed, nullptr).Stored(false);
    c.Prop("HasInstance", &Self::HasInstance, nullptr).Stored(false);
}

TMyShell::TMyShell(TComponent *owner) : TComponent(owner) {}

void TMyShell::Clear()
{
    // The OnStarted handler is not touched and survives a Clear.
    m_fileName.clear();
    m_parameters.clear();
    m_arguments.clear();
    // The flag is separate from the list because an empty list that was set on purpose also
    // replaces Parameters.
    m_hasArguments = false;
    m_directory.clear();
    m_handle = 0;
    m_showCmd = 9;
    m_wait = false;
    m_verbose = true;
    m_waitForInput = false;
    m_oneInstance = false;
    m_impersonate = false;
    m_domain.clear();
    m_userName.clear();
    m_password.clear();
    m_executed = false;
    m_hasInstance = false;
}

// The false result lets callers write "return Fail(...)" for both modes. When called inside the
// try block of Start, the exception passes through the handler there, which throws it on since
// Verbose is set.
bool TMyShell::Fail(int code, const QString &context)
{
    if (m_verbose) throw EOSError(code, SysErrorMessage(code) + QStringLiteral(": ") + context);
    return false;
}

bool TMyShell::Execute(const QString &verb)
{
    // Reset before any exit, so that after a failed call the flags do not still tell of an earlier
    // start.
    m_executed = false;
    m_hasInstance = false;
    if (m_impersonate) {
        // Starting a program as another user needs root here; the program never asks for
        // another user's password.
        const QString where = m_domain.isEmpty() ? QHostInfo::localHostName() : m_domain;
        GetPrompter()->Error({kMsgRunAsUserFailed, where, m_userName},
                             QStringLiteral("not supported"));
        return false;
    }
    // An empty name means there is no layout to bring back. The guard restores it on each way out,
    // exceptions included; with Wait set that is only after the started program has ended.
    const QString previous = SwitchToEnglishInput();
    const auto restore = qScopeGuard([&previous] {
        if (!previous.isEmpty()) ActivateLayoutByName(previous);
    });
    const QString v = verb.trimmed().toLower();
    if (v == QLatin1String("runas")) {
        QString file = m_fileName;
        QString parameters = m_parameters;
        // Without a file name the parameters take its place: FileName "" and Parameters "xterm"
        // run "xterm" with no parameters. Start does the same swap.
        if (file.isEmpty()) std::swap(file, parameters);
        return RunAs(file, parameters);
    }
    return Start(v);
}

bool TMyShell::Start(const QString &verb)
{
    QString file = m_fileName;
    QString parameters = m_parameters;
    if (file.isEmpty()) std::swap(file, parameters);
    if (file.isEmpty()) return Fail(ENOENT, QStringLiteral("no file to start"));
    // The check needs FileName itself, not a name taken over from Parameters, and looks for the
    // bare file name without its folder. A hit returns true while Executed stays false and
    // OnStarted is not called, so callers tell the two cases apart by HasInstance.
    if (!m_fileName.isEmpty() && m_oneInstance &&
        FindProcessByExe(QFileInfo(file).fileName()) != 0) {
        m_hasInstance = true;
        return true;
    }
    // Only EOSError follows the Verbose rule below; an exception of another type leaves this
    // method even when Verbose is off.
    try {
        if (verb.isEmpty() || verb == QLatin1String("open")) {
            // A file that can be executed is run, and anything else goes to the desktop's handler.
            // StartProgram sets Executed and calls OnStarted itself, hence the direct return past
            // the end of this method. The argument list belongs to FileName, so it is not used
            // after the swap; otherwise the text is split at blanks outside double quotes, and -t
            // "a b" gives two arguments.
            const QString program = ExecutableOf(file);
            if (!program.isEmpty())
                return StartProgram(program, m_hasArguments && !m_fileName.isEmpty()
                                                 ? m_arguments
                                                 : QProcess::splitCommand(parameters));
            ShellDoVerb(file, QStringLiteral("open"));
        } else if (verb == QLatin1String("print")) {
            if (NeedsDocumentConverter(file)) {
                // The converter is a replaceable function and may be unset, which is checked
                // before the call.
                const auto &print = IntegrationServices().PrintDocumentFile;
                if (!print)
                    throw EOSError(ENOSYS, QStringLiteral("Printing \"%1\" needs the document "
                                                          "converter, which is not available")
                                               .arg(file));
                try {
                    print(file);
                } catch (const EOSError &) {
                    // Keeps the converter's own error code, while the handler after it turns other
                    // exceptions into EIO so that the Verbose rule covers them too.
                    throw;
                } catch (const Exception &e) {
                    throw EOSError(EIO, e.Message());
                }
            } else {
                ShellDoVerb(file, QStringLiteral("print"));
            }
        } else if (verb == QLatin1String("explore")) {
            ShellDoVerb(file, QStringLiteral("explore"));
        } else {
            return Fail(ENOSYS, verb);
        }
    } catch (const EOSError &) {
        if (m_verbose) throw;
        return false;
    }
    m_executed = true;
    if (OnStarted) OnStarted(this);
    return true;
}

bool TMyShell::StartProgram(const QString &program, const QStringList &arguments)
{
    // Without a Directory the program starts in its own folder, not in the caller's current one.
    const QString folder = m_directory.isEmpty() ? QFileInfo(program).absolutePath() : m_directory;
    // With no wait asked for, the process is detached and outlives this program.
    if (!m_wait && !m_waitForInput) {
        if (!QProcess::startDetached(program, arguments, folder)) return Fail(ENOENT, program);
        m_executed = true;
        if (OnStarted) OnStarted(this);
        return true;
    }
    // A process waited for only until it runs goes on after this call; it frees itself when
    // it ends.
    auto *process = new QProcess(m_wait ? nullptr : QCoreApplication::instance());
    // There is one owner in each case: this pointer when waiting for the end, otherwise the
    // application object as parent, with deleteLater on finish.
    std::unique_ptr<QProcess> owned(m_wait ? process : nullptr);
    if (!m_wait) QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    // A process that failed to start never emits finished, so the connection above would not free
    // it; hence the deleteLater here.
    if (!WaitForProcessIdle(*process, m_verbose)) {
        if (!m_wait) process->deleteLater();
        return false;
    }
    m_executed = true;
    if (OnStarted) OnStarted(this);
    // The program's exit code is not looked at, so true means started, not succeeded.
    if (m_wait) WaitForObjectPumping(*process, m_verbose);
    return true;
}

bool TMyShell::RunAs(const QString &program, const QString &parameters)
{
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) return Fail(ENOENT, QStringLiteral("pkexec"));
    // Resolved with the user's own PATH, so that pkexec receives an absolute path.
    const QString target = ExecutableOf(program);
    if (target.isEmpty()) return Fail(ENOENT, program);
    QProcess process;
    process.setProgram(pkexec);
    process.setArguments(QStringList{target} + QProcess::splitCommand(parameters));
    process.setWorkingDirectory(m_directory.isEmpty() ? QFileInfo(target).absolutePath()
                                                      : m_directory);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!m_wait) {
        // The authentication runs on; a dismissal shows in pkexec's own dialog.
        qint64 pid = 0;
        // Success means that pkexec itself started; whether the user authenticated is not known at
        // this point.
        if (!process.startDetached(&pid)) return Fail(ENOENT, pkexec);
        m_executed = true;
        if (OnStarted) OnStarted(this);
        return true;
    }
    process.start();
    if (!WaitForProcessIdle(process, m_verbose)) return false;
    WaitForObjectPumping(process, m_verbose);
    // A dismissal can only be read from the exit code, so on this path Executed and OnStarted come
    // after the program has ended. Other exit codes count as executed.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == kPkexecDismissed)
        return false; // the user declined
    m_executed = true;
    if (OnStarted) OnStarted(this);
    return true;
}

bool TMyShell::Spawn(const QString &parameters)
{
    // Drops all earlier settings, Wait and OneInstance among them, so the new copy runs detached
    // and, with Verbose back on, a failure raises EOSError.
    Clear();
    m_fileName = QCoreApplication::applicationFilePath();
    m_parameters = parameters;
    return Execute(QStringLiteral("open"));
}

bool TMyShell::RunElevated(const QString &fileName, const QString &parameters, bool wait)
{
    // The temporary object keeps Verbose on, so failures raise EOSError. Without a wait the
    // process is detached and needs nothing from this object once it is gone.
    TMyShell shell;
    shell.SetFileName(fileName);
    shell.SetParameters(parameters);
    shell.SetWait(wait);
    return shell.Execute(QStringLiteral("runas"));
}

// Note the order of the arguments: wait comes first here but last in RunElevated.
bool TMyShell::RunSelfElevated(bool wait, const QString &parameters)
{
    return RunElevated(QCoreApplication::applicationFilePath(), parameters, wait);
}
