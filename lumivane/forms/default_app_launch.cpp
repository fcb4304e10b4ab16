/*
 * Starts a file's handler through GIO and hands back its pid, which ProcessEnded then polls
 * without blocking. The two belong together: the child is launched unreaped, so the polling is
 * what clears it away.
 */
#include "lumivane/forms/default_app_launch.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <sys/wait.h>

namespace {

void TakePid(GDesktopAppInfo *, GPid pid, gpointer data)
{
    *static_cast<pid_t *>(data) = pid;
}

} // namespace

TLaunchResult LaunchDefaultApp(const std::string &path, const std::string &mimeType)
{
    TLaunchResult result;
    GFile *file = g_file_new_for_path(path.c_str());
    GError *error = nullptr;
    GAppInfo *app = nullptr;
    if (!mimeType.empty()) {
        gchar *type = g_content_type_from_mime_type(mimeType.c_str());
        if (type) app = g_app_info_get_default_for_type(type, FALSE);
        g_free(type);
    }
    // Reached with an empty MIME type as well as with a type that has no handler; the file itself
    // then decides.
    if (!app) app = g_file_query_default_handler(file, nullptr, &error);
    if (!app) {
        result.Error = error ? error->message : "No application is known for this type";
        if (error) g_error_free(error);
        g_object_unref(file);
        return result;
    }
    result.AppName = g_app_info_get_name(app);
    gchar *uri = g_file_get_uri(file);
    GList *uris = g_list_append(nullptr, uri);
    pid_t pid = 0;
    gboolean started = FALSE;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        started = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(app), uris, nullptr,
            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, TakePid,
            &pid, &error);
    } else {
        // This route yields no pid, so Pid stays 0 and ProcessEnded answers true at once.
        started = g_app_info_launch_uris(app, uris, nullptr, &error);
    }
    if (!started) result.Error = error ? error->message : "The application did not start";
    if (error) g_error_free(error);
    result.Pid = started ? pid : 0;
    g_list_free(uris);
    g_free(uri);
    g_object_unref(app);
    g_object_unref(file);
    return result;
}

bool ProcessEnded(pid_t pid)
{
    if (pid <= 0) return true;
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 while the child still runs; ECHILD means there is no such child left to wait
    // for.
    return done == pid || (done < 0 && errno == ECHILD);
}
