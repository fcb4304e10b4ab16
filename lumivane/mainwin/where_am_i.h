#pragma once
// TWhereAmI: where the user stands, for the Properties menu's "Where Am I?" item: the
// computer, its domain and desktop, and the bus's title chain, the data tree's current row and
// the selected node's place in the tree as indented lists.

#include "platform/classes/component.h"

#include <QString>
#include <memory>

class TDatabus;
class TDataTree;
class TStringList;
class TStrings;
class TKestrom;

class TWhereAmI : public TComponent {
    LV_CLASS(TWhereAmI)

public:
    /// The bus and the data tree it reports on (either may be null).
    TWhereAmI(TDatabus *bus, TDataTree *tree);
    ~TWhereAmI() override;

    /// The computer's DNS domain; "N/A" when it has none.
    QString Domain() const;
    /// The desktop the program's windows are on; "N/A" when it cannot be told.
    QString Desktop() const;
    QString Computer() const;
    /// The bus's title chain, one title a line, each indented one step further.
    TStrings *TraceApp() const;
    /// The data tree's current row path, one caption a line, indented.
    TStrings *TraceData() const;
    /// The selected node's tree path, one label a line, indented; empty without a node.
    TStrings *TraceFolder() const;

private:
    TDatabus *m_bus;
    TDataTree *m_tree;
    std::unique_ptr<TStringList> m_app;
    std::unique_ptr<TStringList> m_data;
    std::unique_ptr<TStringList> m_folder;
};

/// The "Where Am I?" item: the window's TWhereAmI, read-only in the property dialog.
void ShowWhereAmI(TKestrom *window);
