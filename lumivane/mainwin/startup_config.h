#pragma once

// What start-up needs of the program's configuration: the configuration file beside the program
// (a client data set in XML whose records nest further data sets) opened once, the profile of
// this computer and user chosen, and the message texts of the interface language given to the
// message service. Tables are addressed by comma paths ("Profile,Default"): each element selects
// by its Name column one record of one nesting level, and the rows below it form the table.

#include "platform/classes/component.h"

#include <QString>
#include <QStringList>

#include <memory>

class TClientDataSet;
class TDataSet;

class TStartupConfig : public TComponent {
    LV_CLASS(TStartupConfig)

public:
    explicit TStartupConfig(TComponent *owner);
    ~TStartupConfig() override;

    /// Opens the configuration file (AppConfigFileName), chooses the profile and loads the
    /// message texts. On any failure the message service shows "Couldn't open:" with the file's
    /// path (the error's text as detail) and the result is false.
    bool Load();
    /// Whether the file is open.
    bool Active() const;

    /// The data set whose current rows are the table at the path; null when there is none.
    TDataSet *FindTable(const QString &path);
    bool TableExists(const QString &path) { return FindTable(path) != nullptr; }
    /// "Name=Value" for every row of the table; empty when there is none.
    QStringList ReadPairs(const QString &path);
    /// The Value of the row whose Name equals the name (any case); the default otherwise.
    QString ReadValue(const QString &name, const QString &path, const QString &defaultValue);

    /// The elements of a comma path (blanks outside double quotes also separate).
    static QStringList SplitPath(const QString &path);

private:
    void ChooseProfile();
    void LoadLanguageTables();

    std::unique_ptr<TClientDataSet> m_root;
};

/// The configuration of the running program; null until start-up has loaded it.
extern TStartupConfig *StartupConfig;
