#pragma once
// The Properties and Help menus of the main window: the inspector's items (program, bus, node,
// field), the update watcher's switch and the certificate checks; the program's and the bus's
// help and web sites.

#include <QString>

class QMenu;
class TKestrom;

/// Adds the Properties menu's items; their states follow the bus whenever the menu opens.
void AddPropertiesMenu(TKestrom *window, QMenu *menu);
/// Adds the Help menu's items; their captions and states follow the bus whenever it opens.
void AddHelpMenu(TKestrom *window, QMenu *menu);

/// A lexicon caption, a blank and the text in double quotes cut to 32 characters with "...".
QString QuotedCaption(int lexicon, const QString &text);
/// An address the help items open: an http(s) address or a local help document (.htm, .html,
/// .chm, .hlp, .pdf); anything else (other schemes, programs, scripts) is refused.
bool IsSafeHelpAddress(const QString &address);
/// Opens a help document or web address when it is safe; error 50025 with the address when not.
void OpenHelpAddress(const QString &address);
