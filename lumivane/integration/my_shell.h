#pragma once
// Starting programs and documents for scripts and tasks: "open" starts a program (waiting for it
// when asked) or hands a document or folder to the desktop's handler, "print" sends a file to
// the print spooler, "explore" shows a folder, "runas" starts a program as administrator through
// pkexec. No shell ever reads the command line.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"

#include <QString>
#include <QStringList>

#include <functional>

/// The program could not be started as the user (arguments: domain or computer, user name).
inline constexpr int kMsgRunAsUserFailed = 50004;

class TMyShell : public TComponent {
    LV_CLASS(TMyShell)

public:
    explicit TMyShell(TComponent *owner = nullptr);

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString Parameters() const { return m_parameters; }
    void SetParameters(const QString &value) { m_parameters = value; }
    /// The program's arguments as a list: when set they stand in for Parameters and reach the
    /// program one by one, as they are.
    const QStringList &Arguments() const { return m_arguments; }
    void SetArguments(const QStringList &value)
    {
        m_arguments = value;
        m_hasArguments = true;
    }
    bool HasArguments() const { return m_hasArguments; }
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &value) { m_directory = value; }
    quint32 Handle() const { return m_handle; }
    void SetHandle(quint32 value) { m_handle = value; }
    int ShowCmd() const { return m_showCmd; }
    void SetShowCmd(int value) { m_showCmd = value; }
    bool Wait() const { return m_wait; }
    void SetWait(bool value) { m_wait = value; }
    bool Verbose() const { return m_verbose; }
    void SetVerbose(bool value) { m_verbose = value; }
    bool WaitForInput() const { return m_waitForInput; }
    void SetWaitForInput(bool value) { m_waitForInput = value; }
    bool OneInstance() const { return m_oneInstance; }
    void SetOneInstance(bool value) { m_oneInstance = value; }
    bool Impersonate() const { return m_impersonate; }
    void SetImpersonate(bool value) { m_impersonate = value; }
    QString Domain() const { return m_domain; }
    void SetDomain(const QString &value) { m_domain = value; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &value) { m_userName = value; }
    QString Password() const { return m_password; }
    void SetPassword(const QString &value) { m_password = value; }
    bool Executed() const { return m_executed; }
    bool HasInstance() const { return m_hasInstance; }

    /// Called after a successful start, before any wait.
    std::function<void(TMyShell *shell)> OnStarted;

    /// Runs the verb ("open", "print", "explore", "runas"); true when started (or, with
    /// OneInstance, when an instance runs). Failures raise EOSError when Verbose, else false.
    bool Execute(const QString &verb);
    /// Every setting back to its default, the texts empty.
    void Clear();
    /// Starts the program itself again with the parameters.
    bool Spawn(const QString &parameters);
    /// Starts the program itself again as administrator; false when the user declined.
    static bool RunSelfElevated(bool wait, const QString &parameters);
    static bool RunElevated(const QString &fileName, const QString &parameters, bool wait);

private:
    bool Start(const QString &verb);
    bool StartProgram(const QString &program, const QStringList &arguments);
    bool RunAs(const QString &program, const QString &parameters);
    bool Fail(int code, const QString &context);

    QString m_fileName, m_parameters, m_directory;
    QStringList m_arguments;
    bool m_hasArguments = false;
    quint32 m_handle = 0;
    int m_showCmd = 9;
    bool m_wait = false;
    bool m_verbose = true;
    bool m_waitForInput = false;
    bool m_oneInstance = false;
    bool m_impersonate = false;
    QString m_domain, m_userName, m_password;
    bool m_executed = false;
    bool m_hasInstance = false;
};
