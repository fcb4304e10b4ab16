#pragma once
// The keyboard layouts of the desktop as the program names them: each loaded layout has its
// language name, a language id (0x0409 for US English) and the identifier of that id written
// as 8 hexadecimal digits ("00000409"). On X11 the layouts are the groups of the XKB keyboard
// (the first group is the user's own) and a group lock switches between them; without XKB
// (Wayland, no display) there is one layout, the one of the user's locale, and nothing to
// switch. Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

/// One loaded layout.
struct TKeyboardLayoutItem {
    QString Name;       // language name ("Russian")
    QString Code;       // the layout's code ("ru")
    quint32 LangId = 0; // 0x0419
    int Group = 0;      // the XKB group; 0 for the single layout
    /// The language id as 8 hexadecimal digits.
    QString Identifier() const;
};

/// The loaded layouts in group order; one when the desktop does not switch layouts.
std::vector<TKeyboardLayoutItem> LoadedKeyboardLayouts();
/// Fills the names of the loaded layouts and their language ids, and gives the language id of
/// the current layout (-1 when it is not found).
void ListKeyboardLayouts(QStringList &names, QList<quint32> &ids, qint64 &currentId);
/// More than one layout is loaded.
bool HasSeveralLayouts();
/// The identifier of the current layout ("00000409").
QString CurrentLayoutName();
/// Activates the loaded layout of the identifier (8 hexadecimal digits of its language id);
/// true when it is the current one afterwards. The listeners hear of a change.
bool ActivateLayoutByName(const QString &identifier);
/// The upper-case two-letter language of a language id (-1: the current layout).
QString LayoutLangAbbr(qint64 langId = -1);
/// The language uses the code page as its default ANSI or OEM code page (1251 and 866 for
/// Russian).
bool LanguageUsesCodePage(quint32 langId, int codePage);
/// Activates the first loaded layout whose language uses the code page; false when none does
/// (the current layout stays).
bool ActivateLayoutForCodePage(int codePage);
/// Activates the user's own layout (the keyboard's first group).
void ActivateUserLayout();
/// Activates US English with Caps Lock off and answers the identifier of the layout that was
/// current before.
QString SwitchToEnglishInput();
/// The language id of a layout code ("us" 0x0409, "ru" 0x0419); 0 for an unknown code.
quint32 LanguageIdOfLayout(const QString &code);

/// Calls the listener on every change of the current layout (by the program or the user) while
/// the context object lives.
void AddLayoutChangeListener(QObject *context, std::function<void()> listener);
/// Tells the listeners that the current layout changed (the desktop back end calls it).
void NotifyKeyboardLayoutChanged();
