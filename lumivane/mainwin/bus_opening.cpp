/*
 * Checks a loaded bus before it is shown and rewrites its database names. The login dialog and the
 * digest check are reached through two global hooks that stay empty until InstallLoginServices
 * fills them, so that call has to precede LoginToBus on a bus with a login digest.
 * ApplyAliasSwitch parses the switch text and hands each pair to ReplaceDatabaseName, which
 * forwards to the bus.
 */
#include "lumivane/mainwin/bus_opening.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation_gui/login_dialog.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/db_login.h"
#include "platform/gui/forms.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

std::function<bool(const QString &, QString &, QString &)> BusLoginDialogHook;
std::function<bool(TDatabus *, const QString &, const QString &)> BusLoginCheckHook;

namespace {
constexpr int kMsgLoginRetry = 50079;
constexpr int kLoginAttempts = 3;
} // namespace

bool BusVersionSupported(const QString &fileVersion, const QString &programVersion)
{
    return fileVersion.trimmed().isEmpty() ||
           CompareVersionText(fileVersion, programVersion, 3) <= 0;
}

bool LoginToBus(TDatabus *bus)
{
    if (!bus || bus->LoginDigest().isEmpty()) return true;
    // A login that nobody can ask for or check is refused, never waved through.
    if (!BusLoginDialogHook || !BusLoginCheckHook) return false;
    bool accepted = false;
    for (int attempt = 1;; ++attempt) {
        // Declared inside the loop, so each attempt hands the dialog hook blank strings and not
        // the input just rejected.
        QString user;
        QString password;
        if (!BusLoginDialogHook(bus->GetShortTitle(), user, password)) return false;
        accepted = BusLoginCheckHook(bus, user, password);
        if (accepted || attempt >= kLoginAttempts || BreakRequested || !IsInteractive) break;
        if (!GetPrompter()->Confirm({kMsgLoginRetry})) return false;
    }
    return accepted;
}

void InstallLoginServices()
{
    InstallLoginProcedures();
    InstallLoginDialog();
    BusLoginDialogHook = [](const QString &title, QString &user, QString &password) {
        if (!LoginDialogService) return false;
        TDbLoginData data;
        data.DatabaseName = title;
        // The caller's user name goes in as a preset; both strings are written back only after the
        // dialog succeeds.
        data.UserName = user;
        if (!LoginDialogService(data, false)) return false;
        user = data.UserName;
        password = data.Password;
        return true;
    };
    BusLoginCheckHook = AcceptBusLogin;
    MainWindowLoginRequest = [](TDbLoginData &data) {
        QObject *mainForm = Screen().MainForm();
        if (!mainForm) return false;
        // The message carries a pointer to the caller's record, not a copy, so the record has to
        // live until the send returns. An answer other than 1 counts as refused.
        TWindowMessageEvent message(wmWorkerLogin, 0, 0);
        message.Subject = &data;
        return SendWindowMessage(mainForm, message) == 1;
    };
}

int ReplaceDatabaseName(TDatabus *bus, const QString &oldName, const QString &newName)
{
    return bus ? bus->ReplaceDatabaseName(nullptr, oldName, newName) : 0;
}

QList<QPair<QString, QString>> ApplyAliasSwitch(TDatabus *bus, const QString &value)
{
    QList<QPair<QString, QString>> applied;
    if (value.isEmpty()) return applied;
    std::unique_ptr<TStringList> parts = NewSplitListText(value);
    for (int i = 0; i < parts->Count(); ++i) {
        const QString part = parts->Strings(i);
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString oldName = part.left(eq).trimmed();
        // The split is at the first "=", so "a=b=c" replaces a by "b=c". An empty right side is
        // passed on as an empty new name.
        const QString newName = part.mid(eq + 1).trimmed();
        if (oldName.isEmpty()) continue;
        // Each pair works on the result of the one before: "A=B;B=C" turns A into C.
        ReplaceDatabaseName(bus, oldName, newName);
        applied.append({oldName, newName});
        if (oldName == QLatin1String("*")) break;
    }
    return applied;
}
