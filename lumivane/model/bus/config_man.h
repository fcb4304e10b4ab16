#pragma once
// The program's configuration, itself a bus. TConfigMan is filled from the configuration file
// beside the program (AppConfigFileName): a client data set in XML whose records nest further
// data sets, one data node per nesting level. Tables are addressed by comma paths
// ("Profile,Default", "Main,DBESS,KeyViol"): each element selects, by its Name column, one record
// of one level, and the rows below it form a table of Name, Value, Hint, Status and Memo.

#include "lumivane/model/bus/databus.h"

#include <QString>
#include <QStringList>

#include <functional>

class TDataNode;
class TStrings;

class TConfigMan : public TDatabus {
    LV_CLASS(TConfigMan)

public:
    using TRecordProc = std::function<void(const QString &name, const QString &value,
                                           const QString &hint, int status, TObject *object)>;

    explicit TConfigMan(TComponent *owner);
    /// Closes the bus and withdraws the program-wide instance and memo hook.
    ~TConfigMan() override;

    /// Builds the node chain from the file (once), opens it, chooses the profile and reads the
    /// settings and language tables; then becomes the program-wide instance. On any failure the
    /// message service shows "Couldn't open:" with the file's path (message 50001, the error's
    /// text as detail) and the result is false.
    bool Load();

    /// The data node whose current rows are the table at the comma path; null when there is none.
    TDataNode *FindTable(const QString &path);
    bool TableExists(const QString &path) { return FindTable(path) != nullptr; }
    void ForEachRecord(const QString &path, TObject *object, const TRecordProc &proc);
    /// The text of the column of every row (the strings are cleared first).
    void ReadColumn(const QString &column, const QString &path, TStrings &strings);
    /// ReadColumn of Name; nothing at all for an empty path.
    void ReadNames(const QString &path, TStrings &strings);
    void ReadValues(const QString &path, TStrings &strings);
    /// "Name=Value" for every row.
    void ReadPairs(const QString &path, TStrings &strings);
    /// The Value of the row whose Name equals the name (any case); the default otherwise.
    QString ReadValue(const QString &name, const QString &path, const QString &defaultValue);
    /// The Name of the first row whose Value equals the value exactly; empty when none.
    QString ReadNameOfValue(const QString &value, const QString &path);
    /// The Memo of the row whose Name equals the key (any case); empty when none.
    QString ReadMemo(const QString &key, const QString &path);

    /// For every row of "Strings,FieldLabels" and the language: the node's field of that Name
    /// (else the field whose name without underscores equals it, any case) is labelled with the
    /// row's Value while its label is still its field name.
    void ApplyFieldLabels(const QString &language, TDataNode *node);

    void ReadSettings();
    void ReadProfileSettings(const QString &profile);
    void LoadLanguageTables();
    void LoadMonthNames();
    /// The services-file lines the profiles ask for that the system does not know yet; true when
    /// there are any. Rows whose fields could change the file's layout give no line.
    bool CollectServiceLines();
    const QStringList &ServiceLines() const { return m_serviceLines; }
    /// The rows CollectServiceLines refused, each as its name and value on one line.
    const QStringList &RefusedServices() const { return m_refusedServices; }
    /// Appends the collected lines (collected first when there are none) to the services file.
    void InstallServices();

    /// The elements of a comma path: commas separate, and so do blanks outside double quotes.
    static QStringList SplitPath(const QString &path);
    /// The path element for a name taken as written (quoted when it holds a blank, comma or
    /// quote).
    static QString PathElement(const QString &name);

    /// Opens every node it is offered.
    void OpenNode(TProtoNode *node) override;

private:
    void BuildFromFile();
    void ChooseProfile();

    QStringList m_serviceLines;
    QStringList m_refusedServices;
};

/// The configuration of the running program; null until it has loaded.
extern TConfigMan *ConfigMan;
