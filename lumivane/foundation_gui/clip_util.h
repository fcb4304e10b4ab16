#pragma once
// Text and pictures to and from the clipboard, with the program's rules for text that carries
// line breaks (multi-line and table-shaped text, one-line editors).

#include "platform/rtl/exceptions.h"

#include <QString>

class TPicture;

// Pasting text with inner line breaks into a one-line editor.
LV_DECLARE_EXCEPTION(EClipMultiText, Exception);

void CopyTextToClipboard(const QString &text);
// Puts the text with its terminating 0 (UTF-8) on the clipboard under the given format.
void CopyBufferToClipboard(const QString &format, const QString &text);
// Nothing for an empty picture; an icon goes as a bitmap of its size drawn over white.
void CopyPictureToClipboard(TPicture *picture);
// Copies a non-empty picture and clears it.
void CutPictureToClipboard(TPicture *picture);
// A picture on the clipboard into the picture's bitmap; false when there is none.
bool PastePictureFromClipboard(TPicture *picture);
bool ClipboardHasPicture();
bool ClipboardHasMultilineText();

// Where a text's first line break stands: 0 none, 2 it is the last character, 3 inside. The
// first line feed counts, or when there is none the first carriage return.
int LineBreakState(const QString &text);
// 0 no text on the clipboard, 1 text listed but none to be had, else LineBreakState of it.
int ClipboardLineBreakState();
// Control characters (1 to 31) in two separate runs, or in one run followed by more text.
bool IsTableText(const QString &text);
bool ClipboardHasTableText();
// Before pasting into a one-line editor: inner line breaks raise EClipMultiText showing the
// text; true when the only line break is the last character (for the caller to drop).
bool CheckSingleLinePaste();
// The EClipMultiText check on a given text.
bool CheckSingleLineText(const QString &text);
