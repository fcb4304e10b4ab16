/*
 * Names the desktop's keyboard layouts by language id and switches between them through the back
 * end that DesktopBackEnd() gives. LoadedKeyboardLayouts reads the groups afresh on each call,
 * gives each an id and falls back to one layout made from the locale; the queries and switches
 * start from that list. An identifier is the id written as text, so a value from CurrentLayoutName
 * can later be handed to ActivateLayoutByName. A successful switch ends in
 * NotifyKeyboardLayoutChanged, which walks the shared listener list; no lock guards that list.
 */
#include "platform/desktop/keyboard_layouts.h"

#include "platform/desktop/desktop_backend.h"

#include <QLocale>
#include <QPointer>

#include <utility>

namespace {

// Several rows may share an abbreviation (us and gb are both EN), but no two share an id, so an id
// leads back to exactly one row.
struct TLanguage {
    const char *Code;
    quint32 LangId;
    const char *Abbr;
};

// Layout codes of the XKB data and the language ids and two-letter languages they stand for.
constexpr TLanguage kLanguages[] = {
    {"us", 0x0409, "EN"}, {"gb", 0x0809, "EN"}, {"ru", 0x0419, "RU"}, {"ua", 0x0422, "UK"},
    {"by", 0x0423, "BE"}, {"de", 0x0407, "DE"}, {"at", 0x0C07, "DE"}, {"ch", 0x0807, "DE"},
    {"fr", 0x040C, "FR"}, {"be", 0x080C, "FR"}, {"es", 0x0C0A, "ES"}, {"it", 0x0410, "IT"},
    {"pt", 0x0816, "PT"}, {"br", 0x0416, "PT"}, {"nl", 0x0413, "NL"}, {"pl", 0x0415, "PL"},
    {"cz", 0x0405, "CS"}, {"sk", 0x041B, "SK"}, {"hu", 0x040E, "HU"}, {"ro", 0x0418, "RO"},
    {"bg", 0x0402, "BG"}, {"gr", 0x0408, "EL"}, {"tr", 0x041F, "TR"}, {"se", 0x041D, "SV"},
    {"fi", 0x040B, "FI"}, {"no", 0x0414, "NB"}, {"dk", 0x0406, "DA"}, {"ee", 0x0425, "ET"},
    {"lv", 0x0426, "LV"}, {"lt", 0x0427, "LT"}, {"il", 0x040D, "HE"}, {"jp", 0x0411, "JA"},
    {"kz", 0x043F, "KK"}, {"rs", 0x0C1A, "SR"}, {"hr", 0x041A, "HR"}, {"si", 0x0424, "SL"},
};

constexpr quint32 kUsEnglish = 0x0409;

const TLanguage *LanguageOfId(quint32 langId)
{
    for (const TLanguage &l : kLanguages)
        if (l.LangId == langId) return &l;
    return nullptr;
}

// The layout of the user's locale, for a desktop that does not switch layouts.
TKeyboardLayoutItem LocaleLayout()
{
    const QLocale locale = QLocale::system();
    TKeyboardLayoutItem item;
    item.Code = locale.language() == QLocale::English || locale.language() == QLocale::C
                    ? QStringLiteral("us")
                    : locale.name().section(QLatin1Char('_'), 0, 0);
    // A code the table lacks gives id 0, which finds no row, so the layout is then presented as US
    // English. For a ru_RU locale the code is "ru" and the id 0x0419.
    item.LangId =
        LanguageOfId(LanguageIdOfLayout(item.Code)) ? LanguageIdOfLayout(item.Code) : kUsEnglish;
    item.Name = item.LangId == kUsEnglish ? QStringLiteral("English (US)")
                                          : QLocale::languageToString(locale.language());
    return item;
}

struct TListener {
    // Becomes null by itself when the context object is destroyed, which marks the entry as dead
    // without any call to unregister it.
    QPointer<QObject> Context;
    std::function<void()> Call;
};

std::vector<TListener> &Listeners()
{
    // Built on the first call, so a listener can be added even while other static objects are
    // still being constructed.
    static std::vector<TListener> listeners;
    return listeners;
}

// The result points into the caller's vector and is valid only as long as that vector. When two
// groups share an id, the lower group is found.
const TKeyboardLayoutItem *FindById(const std::vector<TKeyboardLayoutItem> &layouts, quint32 langId)
{
    for (const TKeyboardLayoutItem &item : layouts)
        if (item.LangId == langId) return &item;
    return nullptr;
}

int CurrentGroup()
{
    // The back end answers a negative group when it cannot tell; the first group is assumed then.
    const int group = DesktopBackEnd().CurrentLayoutGroup();
    return group < 0 ? 0 : group;
}

} // namespace

QString TKeyboardLayoutItem::Identifier() const
{
    // 0x0419 becomes "00000419". The digits a to f come out in lower case, hence toUpper: 0xF001
    // is "0000F001".
    return QStringLiteral("%1").arg(LangId, 8, 16, QLatin1Char('0')).toUpper();
}

quint32 LanguageIdOfLayout(const QString &code)
{
    // A variant in parentheses is cut off before the comparison: "us(intl)" is looked up as "us"
    // and gives 0x0409.
    const QString plain = code.section(QLatin1Char('('), 0, 0).trimmed().toLower();
    for (const TLanguage &l : kLanguages)
        if (plain == QLatin1String(l.Code)) return l.LangId;
    return 0;
}

std::vector<TKeyboardLayoutItem> LoadedKeyboardLayouts()
{
    std::vector<TKeyboardLayoutItem> layouts;
    const QList<TDisplayLayout> groups = DesktopBackEnd().KeyboardLayouts();
    for (int g = 0; g < groups.size(); ++g) {
        TKeyboardLayoutItem item;
        item.Code = groups[g].Code;
        item.Name = groups[g].Name.isEmpty() ? groups[g].Code : groups[g].Name;
        // An unlisted code gives 0 here; in group 2 it then becomes 0xF002.
        item.LangId = LanguageIdOfLayout(item.Code);
        // A layout of an unknown language still gets an id of its own within the list.
        if (item.LangId == 0) item.LangId = 0xF000 + quint32(g);
        item.Group = g;
        layouts.push_back(item);
    }
    // The list is thus never empty, which CurrentLayoutName relies on when it calls front().
    if (layouts.empty()) layouts.push_back(LocaleLayout());
    return layouts;
}

void ListKeyboardLayouts(QStringList &names, QList<quint32> &ids, qint64 &currentId)
{
    names.clear();
    ids.clear();
    currentId = -1;
    const std::vector<TKeyboardLayoutItem> layouts = LoadedKeyboardLayouts();
    // With a single layout the back end is not asked for the group, since that layout has group 0.
    const int current = layouts.size() > 1 ? CurrentGroup() : 0;
    for (const TKeyboardLayoutItem &item : layouts) {
        names << item.Name;
        ids << item.LangId;
        if (item.Group == current) currentId = item.LangId;
    }
}

bool HasSeveralLayouts()
{
    return LoadedKeyboardLayouts().size() > 1;
}

QString CurrentLayoutName()
{
    const std::vector<TKeyboardLayoutItem> layouts = LoadedKeyboardLayouts();
    const int current = layouts.size() > 1 ? CurrentGroup() : 0;
    for (const TKeyboardLayoutItem &item : layouts)
        if (item.Group == current) return item.Identifier();
    // Reached when the reported group is not in the list, for instance if the groups changed
    // between the two queries.
    return layouts.front().Identifier();
}

bool ActivateLayoutByName(const QString &identifier)
{
    bool ok = false;
    const quint32 langId = identifier.trimmed().toUInt(&ok, 16);
    if (!ok) return false;
    const std::vector<TKeyboardLayoutItem> layouts = LoadedKeyboardLayouts();
    const TKeyboardLayoutItem *item = FindById(layouts, langId);
    if (!item) return false;
    if (layouts.size() < 2) return true; // the one layout is the current one
    // Already current: this counts as success, but the listeners are not told because nothing
    // changed.
    if (CurrentGroup() == item->Group) return true;
    const bool switched = DesktopBackEnd().LockLayoutGroup(item->Group);
    if (switched) NotifyKeyboardLayoutChanged();
    return switched;
}

bool LanguageUsesCodePage(quint32 langId, int codePage)
{
    // The default ANSI and OEM code pages of the primary languages.
    static const struct {
        quint32 Primary;
        int Ansi, Oem;
    } kCodePages[] = {
        {0x01, 1256, 720}, {0x02, 1251, 866}, {0x03, 1252, 850},  {0x04, 936, 936},
        {0x05, 1250, 852}, {0x06, 1252, 850}, {0x07, 1252, 850},  {0x08, 1253, 737},
        {0x09, 1252, 437}, {0x0A, 1252, 850}, {0x0B, 1252, 850},  {0x0C, 1252, 850},
        {0x0D, 1255, 862}, {0x0E, 1250, 852}, {0x0F, 1252, 850},  {0x10, 1252, 850},
        {0x11, 932, 932},  {0x12, 949, 949},  {0x13, 1252, 850},  {0x14, 1252, 850},
        {0x15, 1250, 852}, {0x16, 1252, 850}, {0x18, 1250, 852},  {0x19, 1251, 866},
        {0x1A, 1250, 852}, {0x1B, 1250, 852}, {0x1C, 1250, 852},  {0x1D, 1252, 850},
        {0x1E, 874, 874},  {0x1F, 1254, 857}, {0x20, 1256, 720},  {0x22, 1251, 866},
        {0x23, 1251, 866}, {0x24, 1250, 852}, {0x25, 1257, 775},  {0x26, 1257, 775},
        {0x27, 1257, 775}, {0x29, 1256, 720}, {0x2A, 1258, 1258}, {0x2D, 1252, 850},
        {0x2F, 1251, 866}, {0x3F, 1251, 866}, {0x56, 1252, 850},
    };
    // The low ten bits are the primary language and the rest is the regional variety: 0x0409 and
    // 0x0809 both give 0x09 and so the pages 1252 and 437.
    const quint32 primary = langId & 0x3FF;
    for (const auto &entry : kCodePages)
        if (entry.Primary == primary) return codePage == entry.Ansi || codePage == entry.Oem;
    return false;
}

bool ActivateLayoutForCodePage(int codePage)
{
    if (codePage <= 0) return false;
    // The first match decides the result; if its activation fails, later layouts are not tried.
    for (const TKeyboardLayoutItem &item : LoadedKeyboardLayouts())
        if (LanguageUsesCodePage(item.LangId, codePage))
            return ActivateLayoutByName(item.Identifier());
    return false;
}

QString LayoutLangAbbr(qint64 langId)
{
    quint32 id = 0;
    if (langId < 0) {
        bool ok = false;
        id = CurrentLayoutName().toUInt(&ok, 16);
    } else {
        id = quint32(langId);
    }
    if (const TLanguage *language = LanguageOfId(id)) return QLatin1String(language->Abbr);
    // An unknown language: the first two letters of its layout code.
    for (const TKeyboardLayoutItem &item : LoadedKeyboardLayouts())
        if (item.LangId == id) return item.Code.left(2).toUpper();
    // The id is neither in the table nor among the loaded layouts.
    return QString();
}

void ActivateUserLayout()
{
    const std::vector<TKeyboardLayoutItem> layouts = LoadedKeyboardLayouts();
    if (layouts.size() < 2 || CurrentGroup() == 0) return;
    if (DesktopBackEnd().LockLayoutGroup(0)) NotifyKeyboardLayoutChanged();
}

QString SwitchToEnglishInput()
{
    // Read before the switch, so that the caller can restore this layout afterwards.
    const QString previous = CurrentLayoutName();
    // The result is ignored on purpose of the flow below: without a loaded US layout the current
    // one stays, and Caps Lock is still turned off.
    ActivateLayoutByName(QStringLiteral("00000409"));
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (desktop.Available()) {
        try {
            if (desktop.LockOn(vk::Capital)) desktop.SetLockState(vk::Capital, false);
        } catch (const Exception &) {
            // A desktop without lock keys leaves Caps Lock as it is.
        }
    }
    return previous;
}

void AddLayoutChangeListener(QObject *context, std::function<void()> listener)
{
    // A null context counts as a dead one: the entry is dropped at the next change without being
    // called.
    Listeners().push_back({context, std::move(listener)});
}

void NotifyKeyboardLayoutChanged()
{
    std::vector<TListener> &listeners = Listeners();
    // Entries of destroyed contexts are removed here and nowhere else, so they may linger until
    // the next change.
    std::erase_if(listeners, [](const TListener &l) { return l.Context.isNull(); });
    // A listener may add others; those hear of the next change.
    const std::vector<TListener> now = listeners;
    // The context is tested again because a listener called earlier in this loop may have
    // destroyed it.
    for (const TListener &l : now)
        if (l.Context) l.Call();
}
