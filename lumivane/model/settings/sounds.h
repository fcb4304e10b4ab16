#pragma once
// Sounds of windows and dialogs: TSoundHint names a sound file that plays when a window is shown
// or activated; TFormSound holds the two hints of a window. Sounds play through a small player
// interface, one player per hint, so that stopping a hint stops only the sound it started.

#include "lumivane/model/settings/rights.h"
#include "platform/rtl/variant.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TDatabus;

/// Plays one sound file at a time.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    /// Starts the file; loop repeats it until Stop, otherwise it plays once. Without async the
    /// call returns when the sound has ended. True when playing started.
    virtual bool Play(const QString &path, bool loop, bool async) = 0;
    /// Stops what this player plays.
    virtual void Stop() = 0;
};

/// Makes the players of the sound hints: the program's own plays through Qt Multimedia; tests
/// install one that needs no audio device. An empty factory restores the program's own.
void SetSoundPlayerFactory(std::function<std::unique_ptr<ISoundPlayer>()> factory);

/// A sound file played for a window event.
class TSoundHint : public TOwnedAssignable {
    LV_CLASS(TSoundHint)
    LV_SETTING(bool, Loop, false)
    LV_SETTING(bool, Async, true)

public:
    explicit TSoundHint(TProtected *owner = nullptr);
    /// Stops the sound this hint started.
    ~TSoundHint() override;

    QString URL() const { return m_url; }
    /// Forgets the resolved path.
    void SetURL(const QString &value);
    /// The owner when it is a bus, the bus of a node or task owner; null otherwise.
    TDatabus *GetBus() const;
    /// False without URL or bus. The path is resolved once per URL through the bus location
    /// (the answer is then whether the file exists); once resolved, true.
    bool CanPlay();
    /// When CanPlay: plays the resolved file unless it is missing (no default sound).
    void Play();
    /// Stops the sound when this hint started one; other sounds go on.
    void Stop();
    /// The resolved path (empty until CanPlay resolved it).
    QString ResolvedPath() const { return m_resolved; }
    bool Started() const { return m_started; }
    /// The members scripts call (any case): "stop" stops; "play" takes the text of its
    /// optional argument as the URL, then plays. False for any other name.
    bool EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &result);

private:
    QString m_url;
    QString m_resolved;
    bool m_isResolved = false;
    bool m_started = false;
    std::unique_ptr<ISoundPlayer> m_player;
};

/// The show and activate sounds of a window.
class TFormSound : public TOwnedAssignable {
    LV_CLASS(TFormSound)

public:
    explicit TFormSound(TProtected *owner = nullptr);
    ~TFormSound() override;
    TSoundHint *OnShow() const { return m_onShow.get(); }
    void SetOnShow(TSoundHint *value) { m_onShow->Assign(value); }
    TSoundHint *OnActivate() const { return m_onActivate.get(); }
    void SetOnActivate(TSoundHint *value) { m_onActivate->Assign(value); }
    /// Stops both hints.
    void StopAll();

private:
    std::unique_ptr<TSoundHint> m_onShow;
    std::unique_ptr<TSoundHint> m_onActivate;
};

/// Registers the sound classes for streaming.
void RegisterSoundClasses();
