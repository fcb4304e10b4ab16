#pragma once
// Word dictionary: translates English words and phrases used as keys (class names of
// exceptions, "Untitled") through a table of the configuration.

#include "platform/rtl/object.h"

#include <QHash>
#include <QString>

class TStrings;

/// Name=value table of English keys and their translations; names compare without regard to
/// case. Empty until the configuration fills it; an empty dictionary answers every key itself.
class TDictionary : public TObject {
public:
    /// Replaces the table with the name=value lines of `lines` (the first line of a name wins).
    void Assign(const TStrings &lines);
    /// Adds one entry unless the name is already present.
    void Add(const QString &name, const QString &value);
    void Clear();
    int Count() const { return static_cast<int>(m_table.size()); }

    /// "" for "", the key itself when it holds a CR LF pair, else the stored translation, and
    /// the key when there is none or it is empty.
    QString Translate(const QString &key) const;
    /// Translate("Untitled").
    QString UntitledText() const;

private:
    QHash<QString, QString> m_table; // case-folded name -> value
};

/// The program's dictionary, created on first use.
TDictionary *GetDictionary();
/// Frees the program's dictionary (program end; tests use it to start afresh).
void FreeDictionary();
