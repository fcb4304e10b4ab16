#pragma once
// Calling a stored procedure: its parameters read from the database, inputs bound, outputs
// taken back, or its rows read as a result set.

#include "platform/engine/params.h"
#include "platform/engine/sql_cursor.h"
#include "platform/engine/sql_driver.h"

/// One stored procedure of a connection. The connection must outlive the call.
class TProcedureCall : public TObject {
public:
    TProcedureCall(TSqlConnection *connection, const QString &procName);

    /// Reads the procedure's parameters into Params (inputs first, then outputs); raises
    /// EDBEngineError when the database has no such procedure or no procedures at all.
    void Prepare();
    bool Prepared() const { return m_prepared; }
    void UnPrepare() { m_prepared = false; }
    TParams &Params() { return m_params; }

    /// Runs the procedure with the input values; output parameters receive the results.
    void ExecProc();
    /// The procedure's rows as a query source (a selectable procedure).
    TSqlCursorSource SelectSource() const;

private:
    QString callText(bool select) const;
    QVariantList inputValues() const;

    TSqlConnection *m_conn;
    QString m_name;
    TParams m_params;
    bool m_prepared = false;
};
