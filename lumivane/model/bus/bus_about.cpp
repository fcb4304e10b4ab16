/*
 * Publishes the descriptive block of a bus and keeps its own pictures and text lines. The property
 * table ties each name to a getter and a setter, and two setters ask whether the owner is
 * streaming: the update count is taken over only then, while a new icon reaches the application
 * hook only outside it. RegisterAboutClasses makes the class known to the streaming system.
 */
#include "lumivane/model/bus/bus_about.h"

#include "platform/rtl/strings.h"

std::function<void(TPicture *icon)> ApplicationIconHook;

LV_PUBLISHED(TAbout, TOwnedAssignable)
{
    c.Prop("Update", &Self::Update, &Self::SetUpdate).Default(quint32(0));
    c.Prop("Icon", &Self::Icon, &Self::SetIcon);
    c.Prop("Emblem", &Self::Emblem, &Self::SetEmblem);
    c.Prop("Created", &Self::Created, &Self::SetCreated).As("TDateTime");
    c.Prop("Modified", &Self::Modified, &Self::SetModified).As("TDateTime");
    c.Prop("Description", &Self::Description, &Self::SetDescription);
    c.Prop("WWW", &Self::WWW, &Self::SetWWW);
    c.Prop("Seal", &Self::Seal, &Self::SetSeal);
    c.Prop("Sign", &Self::Sign, &Self::SetSign);
    c.Prop("Alias", &Self::Alias, &Self::SetAlias);
    c.Prop("Version", &Self::Version, &Self::SetVersion);
    c.Prop("Copyright", &Self::Copyright, &Self::SetCopyright);
    c.Prop("ProjectName", &Self::ProjectName, &Self::SetProjectName);
    c.Prop("ProductName", &Self::ProductName, &Self::SetProductName);
}

TAbout::TAbout(TProtected *owner)
    : TOwnedAssignable(owner), m_description(std::make_unique<TStringList>())
{}

TAbout::~TAbout() = default;

// Without an owner the answer is false: such a block ignores SetUpdate and hands its icon to the
// hook.
bool TAbout::IsOwnerStreaming() const
{
    return Owner() && Owner()->IsStreaming();
}

void TAbout::SetUpdate(quint32 value)
{
    // The update count belongs to the file: scripts and the inspector cannot change it.
    if (IsOwnerStreaming()) m_update = value;
}

void TAbout::SetIcon(TPicture *value)
{
    m_icon->Assign(value);
    if (!IsOwnerStreaming() && ApplicationIconHook) ApplicationIconHook(m_icon.get());
}

TStrings *TAbout::Description() const
{
    return m_description.get();
}

void TAbout::SetDescription(TStrings *value)
{
    // Null empties the list; the list object itself stays, so pointers from Description() remain
    // valid.
    if (value)
        m_description->Assign(*value);
    else
        m_description->Clear();
}

void RegisterAboutClasses()
{
    RegisterClasses({TAbout::StaticClassInfo()});
}
