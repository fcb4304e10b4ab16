#include "lumivane/mainwin/personal_config.h"

#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/model/bus_container.h"

#include <memory>

LV_PUBLISHED(TAntiLoggerInfo, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled);
}

LV_PUBLISHED(TConFile, TComponent)
{
    c.Prop("Version", &Self::Version, &Self::SetVersion).Default(0);
    c.Prop("Turbo", &Self::Turbo, &Self::SetTurbo).Default(false);
    c.Prop("AntiLogger", &Self::AntiLogger, &Self::SetAntiLogger);
}

std::function<void()> ConFileSavedHook;

namespace {

std::unique_ptr<TConFile> &Instance()
{
    static std::unique_ptr<TConFile> instance;
    return instance;
}

} // namespace

void TConFile::Load()
{
    const QString file = GetUserCfgFile();
    if (file.isEmpty()) return;
    ReadComponentFile(file, this, QString(),
                      [](TReader *, const QString &, bool &handled) { handled = true; });
}

void TConFile::Save()
{
    const QString file = GetUserCfgFile();
    if (file.isEmpty()) return;
    m_version = 3;
    WriteComponentFile(file, this, QString());
    if (ConFileSavedHook) ConFileSavedHook();
}

TConFile *GetConFile()
{
    if (!Instance()) {
        auto conFile = std::make_unique<TConFile>();
        conFile->Load();
        Instance() = std::move(conFile);
    }
    return Instance().get();
}

void FreeConFile()
{
    Instance().reset();
}

void ConnectAntiLoggerToConFile()
{
    TAntiLogger::ConfiguredEnabledHook = [] { return GetConFile()->AntiLogger()->Enabled(); };
    TAntiLogger::StoreEnabledHook = [](bool value) {
        TConFile *config = GetConFile();
        if (config->AntiLogger()->Enabled() == value) return;
        config->AntiLogger()->SetEnabled(value);
        config->Save();
    };
}
