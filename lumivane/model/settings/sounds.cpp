/*
 * Resolves a hint's URL to a local file through the bus and plays it with a player that the hint
 * makes when it first needs one. Play asks CanPlay, which finds the bus from the owner and keeps
 * the expanded path until SetURL clears it. The player's answer becomes the started flag, and Stop
 * and the destructor go by that flag. Players come from one factory shared by the whole program,
 * or are Qt players while no factory is installed.
 */
#include "lumivane/model/settings/sounds.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/nodes/node_tree.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

// Plays through Qt Multimedia. A waiting play ends at the latest after a minute.
class TQtSoundPlayer : public ISoundPlayer {
public:
    // One effect is reused, so a new play cuts off the one before it. Only a sound that ends can
    // be waited for: with loop set the call returns at once, even when async is false.
    bool Play(const QString &path, bool loop, bool async) override
    {
        if (!m_effect) m_effect = std::make_unique<QSoundEffect>();
        m_effect->stop();
        m_effect->setSource(QUrl::fromLocalFile(path));
        m_effect->setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
        m_effect->play();
        if (!async && !loop) {
            // The nested loop keeps handling the program's events during the wait. It is also the
            // context of both connections and of the timer, so they go away with it and the
            // lambdas never run on dead references.
            QEventLoop wait;
            QObject::connect(m_effect.get(), &QSoundEffect::playingChanged, &wait, [&] {
                if (!m_effect->isPlaying()) wait.quit();
            });
            QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, &wait, [&] {
                if (m_effect->status() == QSoundEffect::Error) wait.quit();
            });
            QTimer::singleShot(60000, &wait, &QEventLoop::quit);
            // An error reported before the connections were made sends no further signal, and the
            // wait would then last until the timer.
            if (m_effect->status() != QSoundEffect::Error) wait.exec();
        }
        return m_effect->status() != QSoundEffect::Error;
    }
    void Stop() override
    {
        if (m_effect) m_effect->stop();
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

std::function<std::unique_ptr<ISoundPlayer>()> &PlayerFactory()
{
    static std::function<std::unique_ptr<ISoundPlayer>()> factory;
    return factory;
}

std::unique_ptr<ISoundPlayer> MakePlayer()
{
    if (PlayerFactory()) return PlayerFactory()();
    return std::make_unique<TQtSoundPlayer>();
}

} // namespace

// A hint that already has a player keeps it; a new factory reaches only hints that make their
// player later.
void SetSoundPlayerFactory(std::function<std::unique_ptr<ISoundPlayer>()> factory)
{
    PlayerFactory() = std::move(factory);
}

// ---- TSoundHint ------------------------------------------------------------------------------

LV_PUBLISHED(TSoundHint, TOwnedAssignable)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
    c.Prop("Loop", &Self::Loop, &Self::SetLoop).Default(false);
    c.Prop("Async", &Self::Async, &Self::SetAsync).Default(true);
}

TSoundHint::TSoundHint(TProtected *owner) : TOwnedAssignable(owner) {}

TSoundHint::~TSoundHint()
{
    try {
        Stop();
    } catch (...) {
        // Destructors do not throw: a sound that cannot be stopped ends by itself.
    }
}

void TSoundHint::SetURL(const QString &value)
{
    m_url = value;
    m_resolved.clear();
    m_isResolved = false;
}

TDatabus *TSoundHint::GetBus() const
{
    TProtected *owner = Owner();
    if (auto *bus = dynamic_cast<TDatabus *>(owner)) return bus;
    if (dynamic_cast<TProtoNode *>(owner) || dynamic_cast<TProTask *>(owner))
        return BusOfComponent(owner);
    return nullptr;
}

bool TSoundHint::CanPlay()
{
    if (m_url.isEmpty()) return false;
    TDatabus *bus = GetBus();
    if (!bus) return false;
    if (m_isResolved) return true;
    m_resolved = bus->URL()->ExpandPath(m_url);
    m_isResolved = true;
    return QFileInfo::exists(m_resolved);
}

void TSoundHint::Play()
{
    // CanPlay tests the file only while resolving the path and answers true from the kept path
    // afterwards, so the file is looked up again below.
    if (!CanPlay()) return;
    // A missing file plays nothing: no default sound stands in for it. What the hint played
    // before ends, as it would for a file that plays.
    if (!QFileInfo(m_resolved).isFile()) {
        Stop();
        return;
    }
    if (!m_player) m_player = MakePlayer();
    // The flag stays set when a sound ends by itself; a later Stop then merely reaches an idle
    // player.
    m_started = m_player->Play(m_resolved, Loop(), Async());
}

void TSoundHint::Stop()
{
    if (!m_started) return;
    m_started = false;
    if (m_player) m_player->Stop();
}

bool TSoundHint::EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &)
{
    if (name.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0) {
        Stop();
        return true;
    }
    if (name.compare(QLatin1String("play"), Qt::CaseInsensitive) == 0) {
        // The argument replaces the URL for good: a later "play" without an argument uses it too.
        if (!args.isEmpty()) SetURL(args.first().AsString());
        Play();
        return true;
    }
    return false;
}

// ---- TFormSound ------------------------------------------------------------------------------

LV_PUBLISHED(TFormSound, TOwnedAssignable)
{
    c.Prop("OnShow", &Self::OnShow, &Self::SetOnShow);
    c.Prop("OnActivate", &Self::OnActivate, &Self::SetOnActivate);
}

// Both hints get the owner itself, since GetBus finds the bus by the type of a hint's owner.
TFormSound::TFormSound(TProtected *owner)
    : TOwnedAssignable(owner), m_onShow(std::make_unique<TSoundHint>(owner)),
      m_onActivate(std::make_unique<TSoundHint>(owner))
{}

TFormSound::~TFormSound() = default;

void TFormSound::StopAll()
{
    m_onShow->Stop();
    m_onActivate->Stop();
}

void RegisterSoundClasses()
{
    RegisterClasses({TSoundHint::StaticClassInfo(), TFormSound::StaticClassInfo()});
}
