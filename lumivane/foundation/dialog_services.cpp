/*
 * Forwards each request to a std::function slot in one shared struct and decides what an empty
 * slot means: factories answer null, questions answer false, notifications do nothing and shortcut
 * requests throw. The struct is created on first access, so slots can be filled from early
 * start-up code. Code that asks a factory for a dialog has to test for null before driving it.
 */
#include "lumivane/foundation/dialog_services.h"

#include "lumivane/foundation/lexicon.h"
#include "platform/rtl/exceptions.h"

bool WaitDialogCancelled = false;

namespace {

// Lexicon caption of the password prompt.
constexpr int kCaptionEnterPassword = 20;

} // namespace

TDialogServiceSlots &DialogServices()
{
    static TDialogServiceSlots services;
    return services;
}

std::unique_ptr<IPromptDialog> CreatePromptDialog()
{
    if (auto &make = DialogServices().CreatePromptDialog) return make();
    return nullptr;
}

std::unique_ptr<IWaitDialog> CreateWaitDialog(QWidget *owner)
{
    if (auto &make = DialogServices().CreateWaitDialog) return make(owner);
    return nullptr;
}

void CloseAllWaitDialogs()
{
    if (auto &close = DialogServices().CloseAllWaitDialogs) close();
}

bool IsWaitDialogShown()
{
    auto &shown = DialogServices().IsWaitDialogShown;
    return shown ? shown() : false;
}

void CreateDesktopShortcut(const QString &target, const QString &arguments, const QString &name)
{
    auto &create = DialogServices().CreateDesktopShortcut;
    // Raised as an error because the function returns nothing by which a caller could learn that
    // no shortcut was made.
    if (!create)
        throw Exception(
            QStringLiteral("Cannot create the shortcut \"%1\": no shortcut service").arg(name));
    create(target, arguments, name);
}

void CreateStartMenuShortcut(const QString &target, const QString &arguments, const QString &name)
{
    auto &create = DialogServices().CreateStartMenuShortcut;
    if (!create)
        throw Exception(
            QStringLiteral("Cannot create the shortcut \"%1\": no shortcut service").arg(name));
    create(target, arguments, name);
}

void HideSplash()
{
    if (auto &hide = DialogServices().HideSplash) hide();
}

void ShowSplash()
{
    if (auto &show = DialogServices().ShowSplash) show();
}

bool InputPassword(QString &text, const QString &caption)
{
    auto &input = DialogServices().InputPassword;
    // With no slot the answer equals a cancelled prompt, and text keeps what the caller put in.
    if (!input) return false;
    return input(text, caption.isEmpty() ? LexiconText(kCaptionEnterPassword) : caption);
}
