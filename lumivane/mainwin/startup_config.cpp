/*
 * Reads the configuration file into one client data set and answers questions about its nested
 * tables by path. Load opens the file, picks the profile and overlays the message texts, and only
 * then publishes the object through StartupConfig. ReadPairs, ReadValue and TableExists go through
 * FindTable, which moves the current record on each level it passes. They all share that one
 * cursor per level, so a table obtained for one path must be used before the next lookup.
 */
#include "lumivane/mainwin/startup_config.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"

TStartupConfig *StartupConfig = nullptr;

LV_PUBLISHED(TStartupConfig, TComponent) {}

TStartupConfig::TStartupConfig(TComponent *owner) : TComponent(owner) {}

TStartupConfig::~TStartupConfig()
{
    // Only the published object clears the pointer; destroying another instance leaves it alone.
    if (StartupConfig == this) StartupConfig = nullptr;
}

bool TStartupConfig::Active() const
{
    // m_root is null until the first Load, which this must allow for.
    return m_root && m_root->Active();
}

QStringList TStartupConfig::SplitPath(const QString &path)
{
    QStringList parts;
    QString current;
    // started tells an empty element from no element: a pair of quotes with nothing between them
    // gives an empty element, while a run of blanks gives none. For example, Profile,"My PC" x
    // splits into Profile, My PC and x, and "a, b" into just a and b.
    bool quoted = false, started = false;
    for (const QChar c : path) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            started = true;
        } else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(' '))) {
            if (started || c == QLatin1Char(',')) parts << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // A comma at the very end stands for one more, empty element: "a," gives a and an empty text.
    if (started || !current.isEmpty() || path.endsWith(QLatin1Char(','))) parts << current;
    return parts;
}

namespace {

// The nested data set below the current record of a level, null at the last level.
TDataSet *NextLevel(TDataSet *level)
{
    // The first data set column in field order decides the way down; the search stops there.
    for (int i = 0; i < level->FieldCount(); ++i)
        if (auto *nested = dynamic_cast<TDataSetField *>(level->Fields().Fields(i)))
            return nested->NestedDataSet();
    return nullptr;
}

} // namespace

TDataSet *TStartupConfig::FindTable(const QString &path)
{
    if (path.isEmpty() || !Active()) return nullptr;
    const QStringList elements = SplitPath(path);
    TDataSet *level = m_root.get();
    TDataSet *located = nullptr;
    for (int i = 0; level; ++i) {
        if (!level->Active()) level->Open();
        // All elements are used up, so this level is the table. For "Profile,Default" the root is
        // searched for Profile, the level below it for Default, and the level below that is
        // returned on the third pass.
        if (i >= elements.size()) return level;
        if (!level->Locate(QStringLiteral("Name"), elements[i], {loCaseInsensitive}))
            return nullptr;
        located = level;
        level = NextLevel(level);
    }
    // Reached when the record found last has no data set below it; the level holding that record
    // is returned, positioned on it.
    return located;
}

QStringList TStartupConfig::ReadPairs(const QString &path)
{
    QStringList pairs;
    TDataSet *table = FindTable(path);
    if (!table) return pairs;
    TField *name = table->FindField(QStringLiteral("Name"));
    TField *value = table->FindField(QStringLiteral("Value"));
    // Without a Name column there are no pairs; without a Value column each row still gives
    // "Name=".
    if (!name) return pairs;
    for (table->First(); !table->Eof(); table->Next())
        pairs << name->AsString() + QLatin1Char('=') + (value ? value->AsString() : QString());
    return pairs;
}

QString TStartupConfig::ReadValue(const QString &name, const QString &path,
                                  const QString &defaultValue)
{
    TDataSet *table = FindTable(path);
    if (!table || !table->Locate(QStringLiteral("Name"), name, {loCaseInsensitive}))
        return defaultValue;
    TField *value = table->FindField(QStringLiteral("Value"));
    // The default stands in for a missing table, row or column, but a Value that is present and
    // empty is returned as it is.
    return value ? value->AsString() : defaultValue;
}

void TStartupConfig::ChooseProfile()
{
    const QString personal =
        QStringLiteral("Profile,") + ComputerName() + QLatin1Char('.') + CurrentUserName();
    const QString user = QStringLiteral("Profile,") + CurrentUserName();
    // From the most specific to the most general: on computer OFFICE, user guest gets
    // "OFFICE.guest" if there is such a table, else "guest", else Default, which is taken without
    // a test.
    if (TableExists(personal))
        ProfilePath = personal;
    else if (TableExists(user))
        ProfilePath = user;
    else
        ProfilePath = QStringLiteral("Profile,Default");
}

void TStartupConfig::LoadLanguageTables()
{
    const QStringList prompts = ReadPairs(AppendUILanguage(QStringLiteral("Prompt")));
    TStringList &catalogue = GetPrompter()->Catalogue();
    for (const QString &line : prompts) {
        // The name is the part before the first "=", so the message text may contain that sign
        // itself. The old entry is deleted first, so the file's text replaces it, and of two rows
        // with one name the later wins.
        const int at = catalogue.IndexOfName(line.section(QLatin1Char('='), 0, 0));
        if (at >= 0) catalogue.Delete(at);
        catalogue.Add(line);
    }
}

bool TStartupConfig::Load()
{
    const QString file = AppConfigFileName();
    try {
        if (!m_root) m_root = std::make_unique<TClientDataSet>();
        // A repeated Load reuses the data set, which is closed before the file is read again.
        m_root->Close();
        m_root->LoadFromFile(file);
        if (!m_root->Active()) m_root->Open();
        ChooseProfile();
        LoadLanguageTables();
        // Set last, so an object whose loading failed is not published by that call.
        StartupConfig = this;
        return true;
    } catch (const std::exception &error) {
        const auto *e = dynamic_cast<const Exception *>(&error);
        GetPrompter()->Error({kMsgPassThrough, QStringLiteral("Couldn't open:\r\n") + file},
                             e ? e->Message() : QString::fromLocal8Bit(error.what()));
        return false;
    }
}
