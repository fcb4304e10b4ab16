#pragma once

// The program's built-in pictures, drawn in code: the images of the shared image lists, the
// edit-button glyphs and the emblem. Each picture is known by a resource name ("AI24_0",
// "MI_12", "btnStar", ...) and comes on a fuchsia background, which the image lists make
// transparent.

#include "platform/rtl/exceptions.h"

#include <QColor>
#include <QImage>
#include <QString>

// A picture name that the program does not carry.
LV_DECLARE_EXCEPTION(EResNotFound, Exception);

// The transparent colour of the built-in pictures.
inline const QColor ArtMaskColor = QColor(0xFF, 0x00, 0xFF);

// The picture of that name; raises EResNotFound "Resource <name> not found" for a name the
// program does not carry. "DI.." pictures are the grey, disabled forms of the "AI.." ones.
QImage LoadArtResource(const QString &name);

// The grey, disabled form of a picture (fuchsia stays fuchsia).
QImage DisabledArt(const QImage &image);
