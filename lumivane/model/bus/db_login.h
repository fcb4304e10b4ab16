#pragma once
// The program's database login procedures. The engine asks them whenever a server database
// needs a user name and password; they try, in this order, the opening bus's OnLogin task, the
// remembered logins and the login dialog, remember what the user entered, and tell the bus's
// OnLoginData task the login used. A worker thread's login is handed to the main window and
// waits for its answer. Cancel sets BreakRequested, which makes the open give up silently.

#include <QString>

class TDatabus;
class TDbLoginData;

/// Installs the login procedures in the engine's login slot (the database layer calls them on
/// the thread that opens the database).
void InstallLoginProcedures();

/// On the main thread LoginDialogEx; on another thread the request goes to the main window
/// (MainWindowLoginRequest) and its answer is taken over; without a main window false.
bool LoginFromAnyThread(const QString &databaseName, QString &userName, QString &password,
                        bool userNameReadOnly);
/// The login proper (main thread): on the first prompt of an open the opening bus's OnLogin
/// task and then the remembered logins are tried; otherwise the dialog. Entered or remembered
/// logins are remembered and told to the bus's OnLoginData task. Sets LoginTookPlace, raises
/// LoginPromptCount; BreakRequested tells whether no login was obtained.
bool LoginDialogEx(const QString &databaseName, QString &userName, QString &password,
                   bool userNameReadOnly);
/// The main window's side of a worker's request: LoginFromAnyThread with the request's values,
/// the answer written back into it.
void AnswerLoginRequest(TDbLoginData &data);

/// The opening bus's OnLogin task supplies a login; its OnLoginData task learns one.
bool AskLoginTask(const QString &databaseName, QString &userName, QString &password);
void TellLoginTask(const QString &databaseName, const QString &userName, const QString &password);
/// The last user name of the key is kept; unless the program runs from a temporary folder the
/// login is remembered.
void RememberEnteredLogin(const QString &databaseName, const QString &userName,
                          const QString &password);

/// The entry login of a bus succeeded or failed with these texts: true when they match the
/// bus's digest; then the password is stored in the bus and the login remembered under the
/// bus's file path.
bool AcceptBusLogin(TDatabus *bus, const QString &userName, const QString &password);
