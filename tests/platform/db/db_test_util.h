#pragma once
// Small tables shared by the data set tests.

#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"

#include <QStringList>
#include <memory>

// ID integer (required), NAME string(20), AGE integer, CITY string(20); rows in the given order.
struct PersonRow {
    int id;
    const char *name;
    QVariant age;
    const char *city;
};

inline std::unique_ptr<TClientDataSet> makePeople(std::initializer_list<PersonRow> rows)
{
    auto ds = std::make_unique<TClientDataSet>();
    ds->SetName("People");
    ds->FieldDefs().Add("ID", ftInteger, 0, true);
    ds->FieldDefs().Add("NAME", ftString, 20);
    ds->FieldDefs().Add("AGE", ftInteger);
    ds->FieldDefs().Add("CITY", ftString, 20);
    ds->CreateDataSet();
    ds->SetLogChanges(false);
    for (const PersonRow &r : rows)
        ds->AppendRecord({r.id, r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant(), r.age,
                          r.city ? QVariant(QString::fromUtf8(r.city)) : QVariant()});
    ds->SetLogChanges(true);
    ds->First();
    return ds;
}

inline std::unique_ptr<TClientDataSet> makeFivePeople()
{
    return makePeople({{1, "Ann", 30, "Oslo"},
                       {2, "bob", 25, "Rome"},
                       {3, "Cid", QVariant(), "Oslo"},
                       {4, "Dan", 41, nullptr},
                       {5, "eve", 25, "Rome"}});
}

// The values of one field over the data set's rows, in view order (position restored).
inline QStringList column(TDataSet &ds, const QString &field)
{
    QStringList out;
    const TBookmark bm = ds.GetBookmark();
    ds.DisableControls();
    ds.First();
    while (!ds.Eof()) {
        out << ds.FieldByName(field)->AsString();
        ds.Next();
    }
    if (ds.BookmarkValid(bm)) ds.GotoBookmark(bm);
    ds.EnableControls();
    return out;
}
