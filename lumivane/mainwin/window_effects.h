#pragma once
// Window effects: after a save a shrunken picture of the window flies to the bottom-right corner
// of the screen, and a window hiding to the tray shrinks as an outline towards the tray area.
// The frame arithmetic is kept apart from the drawing, in pure functions; the drawing uses a
// frameless top-level widget of its own and never touches the screen's other windows.

#include <QList>
#include <QSize>

class QWidget;

/// A screen rectangle by its edges (right and bottom exclusive).
struct TScreenRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TScreenRect &) const = default;
};

/// The flight of the save effect: the start point (the window's left and top, each at least
/// 0), the distance moved per step, the pause per step in milliseconds and the size of the
/// picture (3/10 of the window's).
struct TThumbnailFlight {
    int StartX = 0;
    int StartY = 0;
    int StepX = 0;
    int StepY = 0;
    int PauseMs = 0;
    QSize PictureSize;
};

/// The flight for a window rectangle on a screen; steps must be at least 1.
TThumbnailFlight PlanThumbnailFlight(const TScreenRect &window, const QSize &screen, int steps);
/// The outlines of the morph effect: steps + 1 rectangles, the first on `from`, the last on
/// `to`, each edge truncated towards zero; none for steps below 1.
QList<TScreenRect> MorphFrames(const TScreenRect &from, const TScreenRect &to, int steps);
/// The hide effect's start (at the window's left and top, each at least 0, half its size) and
/// target (a tenth of the window's size in the screen's bottom-right corner).
void TrayShrinkRects(const TScreenRect &window, const QSize &screen, TScreenRect &from,
                     TScreenRect &to);

/// Plays the save effect of the window.
void FlyThumbnail(QWidget *window, int steps);
/// Draws the outline frames between two rectangles, each for `delayMs`.
void MorphRectangle(const TScreenRect &from, const TScreenRect &to, int steps, int delayMs);
/// Plays the hide-to-tray effect of the window.
void ShrinkToTray(QWidget *window, int steps, int delayMs);
/// Plays the reload effect: an outline shrinks from the whole screen onto the window.
void ShrinkScreenToWindow(QWidget *window, int steps, int delayMs);
