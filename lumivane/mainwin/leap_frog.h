#pragma once
// The leap-frog walker of the Debug menu: it works the main window at random (bounds, tabs,
// tree rows, record dialogs, closing and opening the bus) until the user breaks it with Escape
// or the window goes away. The bus file is kept as it was before the walk: a copy is taken at
// the start and put back at the end, however the walk ends.

#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRect>
#include <QString>

#include <optional>

class TKestrom;

class TLeapFrog {
public:
    /// Takes the copy of the bus file; `seed` drives the random steps.
    TLeapFrog(TKestrom *window, quint32 seed);
    /// Puts the bus file back. Unless the window went away: the saved bounds come back and the
    /// bus reloads once from the restored file.
    ~TLeapFrog();
    TLeapFrog(const TLeapFrog &) = delete;
    TLeapFrog &operator=(const TLeapFrog &) = delete;

    /// Walks until a break or the stop condition; true when it was stopped.
    bool Run();

    /// The seed of the next walk; empty takes it from the clock (tests fix it).
    static std::optional<quint32> &NextSeed();

private:
    bool StopCondition() const;
    /// A break-wait that also checks the stop condition; true ends the walk.
    bool Pause(int ms);
    void PlainDataState();
    bool RecordWalk();
    void QueueDismissDialogs();
    void DismissDialogs();
    void RestoreBusFile();

    QPointer<TKestrom> m_window;
    QRandomGenerator m_random;
    QRect m_bounds;
    quint32 m_step = 0;
    int m_masterPeriod = 3;
    int m_detailPeriod = 5;
    bool m_treeWalkDone = false;
    bool m_broken = false;
    QString m_busFile;
    QString m_copy;
    /// Owner of the queued calls: they go with the walker.
    QObject m_calls;
};

/// The window's leap-frog message: one walk, then the walker is gone.
void RunLeapFrog(TKestrom *window);
