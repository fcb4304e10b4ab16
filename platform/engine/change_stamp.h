#pragma once
// Connections that can tell cheaply whether the rows of their database may have changed: a
// cursor then keeps what it counted (its rows, where its rows stand) across a re-read that
// finds the database as it was, instead of counting every row again.

#include <QtGlobal>

/// What a connection answers for the state of its database's rows; equal stamps mean that no
/// row changed in between. An invalid stamp equals none.
struct TChangeStamp {
    qint64 Committed = -1; // commits of other connections
    qint64 Local = -1;     // commits of this connection
    qint64 Written = -1;   // rows this connection wrote, committed or not
    bool IsValid() const { return Committed >= 0; }
    bool operator==(const TChangeStamp &o) const
    {
        return IsValid() && Committed == o.Committed && Local == o.Local && Written == o.Written;
    }
};

/// Implemented by connections (besides TSqlConnection) whose database reports changes.
class TChangeStamped {
public:
    virtual ~TChangeStamped();
    /// The stamp now; invalid when the database cannot tell.
    virtual TChangeStamp ChangeStamp() = 0;
};
