#pragma once
// Pictures the tests take of windows, saved under the build folder's "screenshots" for people
// to look at.

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QString>

/// Saves the picture as build/screenshots/<name>; false when it cannot be written.
inline bool SaveScreenshot(const QImage &picture, const QString &name)
{
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    return QDir().mkpath(folder) && picture.save(folder + QLatin1Char('/') + name);
}

inline bool SaveScreenshot(const QPixmap &picture, const QString &name)
{
    return SaveScreenshot(picture.toImage(), name);
}

/// How many colours a sample of the picture's pixels holds (in the area, or all of it): a
/// blank area has one or two.
inline int SampledColours(const QImage &picture, int step = 3, QRect area = QRect())
{
    if (area.isNull()) area = picture.rect();
    QSet<QRgb> colours;
    for (int y = area.top(); y < area.bottom(); y += step)
        for (int x = area.left(); x < area.right(); x += step) colours.insert(picture.pixel(x, y));
    return int(colours.size());
}
