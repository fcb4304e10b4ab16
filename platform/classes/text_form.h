#pragma once

// The text form of component streams ("object Name: TClass" ... "end") and its conversion to and
// from the binary form, with the class library's layout: two blanks per level, strings quoted
// with '' doubled and #nnn for control characters and characters outside code page 1251, long
// strings split into 64-character pieces joined by "+", binary data as hex lines in braces,
// collections as "< item ... end >", sets as "[a, b]", lists in parentheses. Text is stored as
// 8-bit code page 1251 with CR LF line breaks.

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QByteArray>
#include <QString>

// Converts the binary stream at input's position (from "TPF0") to text at output's position.
// Throws EReadError for a damaged binary stream.
void ObjectBinaryToText(TStream *input, TStream *output);
// Converts text (from input's position to its end) to a binary stream at output's position.
// Throws EParserError for text that does not parse.
void ObjectTextToBinary(TStream *input, TStream *output);
// The same for the resource form (the prefix WriteComponentRes writes).
void ObjectResourceToText(TStream *input, TStream *output);
void ObjectTextToResource(TStream *input, TStream *output);

// Conveniences over whole byte arrays / strings.
QString BinaryToText(const QByteArray &binary);
QByteArray TextToBinary(const QString &text);

enum TStreamOriginalFormat { sofUnknown, sofBinary, sofText };
// What the bytes at the stream's position look like: a binary stream (with or without the
// resource prefix), a text form, or neither. The position is left unchanged.
TStreamOriginalFormat TestStreamFormat(TStream *stream);
