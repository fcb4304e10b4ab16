/*
 * Obtains user names and passwords for databases and buses, and records the ones that were used.
 * The engine's request enters through the installed hook and passes LoginFromAnyThread, which
 * either runs the login directly or sends it through the main window. Results travel back through
 * reference parameters, which the thread hand-over changes only on success. BreakRequested,
 * LoginTookPlace, LoginPromptCount and LoginDialogMs are shared with the code that opens the
 * database.
 */
#include "lumivane/model/bus/db_login.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "platform/engine/database.h"
#include "platform/rtl/strings.h"

#include <QElapsedTimer>

namespace {

const QString kUserNameKey = QStringLiteral("USER NAME");
const QString kPasswordKey = QStringLiteral("PASSWORD");

// The engine's login slot: the parameters carry the user name in and the login out.
bool engineLogin(const QString &databaseName, TStrings *loginParams)
{
    QString user = loginParams->Values(kUserNameKey);
    QString password;
    // The false leaves the user name editable. On failure the engine's parameters stay as they
    // came.
    if (!LoginFromAnyThread(databaseName, user, password, false)) return false;
    loginParams->SetValues(kUserNameKey, user);
    loginParams->SetValues(kPasswordKey, password);
    return true;
}

// The dialog, its time added to the login time that open durations leave out.
bool showDialog(TDbLoginData &data)
{
    if (!LoginDialogService) return false;
    QElapsedTimer clock;
    clock.start();
    const bool ok = LoginDialogService(data, false);
    // The time counts for a cancelled dialog as well, since the user was waited for either way.
    LoginDialogMs += int(clock.elapsed());
    return ok;
}

} // namespace

void InstallLoginProcedures()
{
    SetLoginDialogHookForAnyThread(engineLogin);
}

bool LoginFromAnyThread(const QString &databaseName, QString &userName, QString &password,
                        bool userNameReadOnly)
{
    if (InMainThread()) return LoginDialogEx(databaseName, userName, password, userNameReadOnly);
    if (!MainWindowLoginRequest) return false;
    TDbLoginData data;
    data.DatabaseName = databaseName;
    data.UserName = userName;
    data.Password = password;
    data.UserNameReadOnly = userNameReadOnly;
    // Two things can fail here: the request may not get through, or it may be answered without a
    // login. In both cases the caller's strings are untouched.
    if (!MainWindowLoginRequest(data) || !data.Result) return false;
    userName = data.UserName;
    password = data.Password;
    return true;
}

void AnswerLoginRequest(TDbLoginData &data)
{
    // Copies are passed on, so a failed login leaves the request's own name and password
    // unchanged.
    QString user = data.UserName;
    QString password = data.Password;
    data.Result = LoginFromAnyThread(data.DatabaseName, user, password, data.UserNameReadOnly);
    if (data.Result) {
        data.UserName = user;
        data.Password = password;
    }
}

bool LoginDialogEx(const QString &databaseName, QString &userName, QString &password,
                   bool userNameReadOnly)
{
    BreakRequested = false;
    LoginTookPlace = true;
    // The count has to be read before it is raised. At 0 the task and the remembered logins get
    // their turn; at 1 or more both are skipped and the dialog comes up directly.
    const bool firstAttempt = LoginPromptCount == 0;
    ++LoginPromptCount;

    if (firstAttempt) {
        // The task works on copies, so one that declines after changing them does not alter the
        // caller's name. A login it supplies returns early and is neither remembered nor told back
        // to the bus.
        QString user = userName;
        QString pass;
        if (AskLoginTask(databaseName, user, pass)) {
            userName = user;
            password = pass;
            BreakRequested = false;
            return true;
        }
    }

    bool obtained = false;
    TDbLoginData data;
    data.DatabaseName = databaseName;
    data.UserNameReadOnly = userNameReadOnly;
    if (firstAttempt && GetLoginMemory().FindLogin(databaseName, data.UserName, data.Password)) {
        obtained = true;
    } else {
        if (!RunFromTempFolder) {
            // The suggested name is the caller's, else the last one used for this database, else
            // the one saved for the program. Run from a temporary folder, the dialog starts
            // without a suggestion.
            data.UserName = userName;
            if (data.UserName.isEmpty()) data.UserName = GetLoginMemory().GetLastUser(databaseName);
            if (data.UserName.isEmpty()) data.UserName = GetSavedUserName();
        }
        obtained = showDialog(data);
    }
    if (obtained) {
        userName = data.UserName;
        password = data.Password;
        RememberEnteredLogin(databaseName, userName, password);
        TellLoginTask(databaseName, userName, password);
    }
    BreakRequested = !obtained;
    return obtained;
}

bool AskLoginTask(const QString &databaseName, QString &userName, QString &password)
{
    TDatabusList *list = GetDatabusList();
    return list && list->LoginHook(databaseName, userName, true, password);
}

void TellLoginTask(const QString &databaseName, const QString &userName, const QString &password)
{
    TDatabusList *list = GetDatabusList();
    if (!list) return;
    // LoginHook takes both texts by reference in either direction; whatever it does to these
    // copies is dropped.
    QString user = userName;
    QString pass = password;
    list->LoginHook(databaseName, user, false, pass);
}

void RememberEnteredLogin(const QString &databaseName, const QString &userName,
                          const QString &password)
{
    TLoginMemory &memory = GetLoginMemory();
    memory.SetLastUser(databaseName, userName);
    if (RunFromTempFolder) return;
    memory.RememberLogin(databaseName, userName, password);
    // An empty name is not saved, so the name saved earlier survives.
    if (!userName.isEmpty()) SaveUserName(userName);
}

bool AcceptBusLogin(TDatabus *bus, const QString &userName, const QString &password)
{
    // Nothing is stored or remembered until the digest has matched.
    if (!bus || !bus->CheckLoginDigest(userName, password)) return false;
    bus->StorePassword(password);
    RememberEnteredLogin(bus->URL()->FullPath(), userName, password);
    return true;
}
