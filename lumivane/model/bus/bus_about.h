#pragma once
// TAbout: the descriptive block of a bus (its About property): update count, icon and emblem,
// dates, description, web address, seal and sign, alias, version, copyright and names.

#include "lumivane/model/settings/rights.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/datetime.h"

#include <QString>
#include <functional>
#include <memory>

class TStringList;
class TStrings;

/// Makes a picture the application's icon (an empty picture restores the program's own); the
/// main window fills the slot.
extern std::function<void(TPicture *icon)> ApplicationIconHook;

class TAbout : public TOwnedAssignable {
    LV_CLASS(TAbout)
    LV_SETTING(TDateTime, Created, 0)
    LV_SETTING(TDateTime, Modified, 0)
    LV_SETTING(QString, WWW, QString())
    LV_SETTING(QString, Seal, QString())
    LV_SETTING(QString, Sign, QString())
    LV_SETTING(QString, Alias, QString())
    LV_SETTING(QString, Version, QString())
    LV_SETTING(QString, Copyright, QString())
    LV_SETTING(QString, ProjectName, QString())
    LV_SETTING(QString, ProductName, QString())

public:
    explicit TAbout(TProtected *owner = nullptr);
    ~TAbout() override;

    quint32 Update() const { return m_update; }
    /// Stored only while the bus is streaming; outside loading it changes through IncUpdate.
    void SetUpdate(quint32 value);
    /// Counts one more merged update of the bus.
    void IncUpdate() { ++m_update; }
    TPicture *Icon() const { return m_icon.get(); }
    /// Outside streaming the picture also becomes the application's icon.
    void SetIcon(TPicture *value);
    TPicture *Emblem() const { return m_emblem.get(); }
    void SetEmblem(TPicture *value) { m_emblem->Assign(value); }
    TStrings *Description() const;
    void SetDescription(TStrings *value);

private:
    bool IsOwnerStreaming() const;
    quint32 m_update = 0;
    std::unique_ptr<TPicture> m_icon = std::make_unique<TPicture>();
    std::unique_ptr<TPicture> m_emblem = std::make_unique<TPicture>();
    std::unique_ptr<TStringList> m_description;
};

/// Registers TAbout for streaming.
void RegisterAboutClasses();
