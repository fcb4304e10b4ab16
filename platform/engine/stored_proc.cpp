/*
 * Runs a stored procedure over a connection: Prepare reads the parameter list from the database,
 * the caller fills in the inputs, and then either ExecProc makes the call and stores the outputs
 * or SelectSource hands back a query for the rows. Both take the SQL text and the input values
 * from m_params with the same test for inputs, so marks and values agree in number and order.
 */
#include "platform/engine/stored_proc.h"

#include "platform/engine/engine_errors.h"

TProcedureCall::TProcedureCall(TSqlConnection *connection, const QString &procName)
    : m_conn(connection), m_name(procName)
{}

void TProcedureCall::Prepare()
{
    if (!m_conn->Capabilities().StoredProcedures)
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("This database has no stored procedures"));
    const QString stored = m_conn->NormalizeName(m_name);
    // Checked before m_params is touched, so an unknown name leaves the parameters as they were.
    if (!m_conn->StoredProcNames().contains(stored, Qt::CaseInsensitive))
        throw EDBEngineError(ecRecordNotFound,
                             QStringLiteral("Stored procedure not found: %1").arg(m_name));
    // Values already given survive preparing again.
    TParams old;
    for (int i = 0; i < m_params.Count(); ++i) {
        TParam &p =
            old.CreateParam(m_params[i].DataType(), m_params[i].Name(), m_params[i].ParamType());
        if (m_params[i].Bound()) p.SetValue(m_params[i].Value());
    }
    m_params.Clear();
    for (const TSqlProcParam &p : m_conn->ProcParams(stored))
        m_params.CreateParam(p.DataType, p.Name, p.Output ? ptOutput : ptInput);
    for (int i = 0; i < m_params.Count(); ++i) {
        // Only input values are carried over, matched by name; outputs wait for the next run.
        if (m_params[i].ParamType() != ptInput) continue;
        const TParam *o = old.FindParam(m_params[i].Name());
        if (o && o->Bound()) m_params[i].SetValue(o->Value());
    }
    m_prepared = true;
}

QVariantList TProcedureCall::inputValues() const
{
    QVariantList out;
    for (int i = 0; i < m_params.Count(); ++i) {
        if (m_params[i].ParamType() == ptInput || m_params[i].ParamType() == ptInputOutput)
            out << m_params[i].Value();
    }
    return out;
}

QString TProcedureCall::callText(bool select) const
{
    QStringList marks;
    for (int i = 0; i < m_params.Count(); ++i) {
        if (m_params[i].ParamType() == ptInput || m_params[i].ParamType() == ptInputOutput)
            marks << QStringLiteral("?");
    }
    const QString name = m_conn->Dialect().Quote(m_conn->NormalizeName(m_name));
    // Without inputs the parentheses are left out as well; two inputs give "(?, ?)".
    const QString args =
        marks.isEmpty() ? QString()
                        : QStringLiteral("(") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    return select ? QStringLiteral("SELECT * FROM ") + name + args
                  : QStringLiteral("EXECUTE PROCEDURE ") + name + args;
}

void TProcedureCall::ExecProc()
{
    if (!m_prepared) Prepare();
    auto st = m_conn->Prepare(callText(false));
    const QVariantList in = inputValues();
    for (int i = 0; i < in.size(); ++i) st->SetParam(i, in[i]);
    st->Execute();
    // Only the first row is read, and its columns fill the output parameters by position. With no
    // row the outputs keep what they held.
    if (st->Fetch()) {
        int column = 0;
        for (int i = 0; i < m_params.Count() && column < st->ColumnCount(); ++i) {
            if (m_params[i].ParamType() == ptOutput || m_params[i].ParamType() == ptInputOutput ||
                m_params[i].ParamType() == ptResult)
                m_params[i].SetValue(st->Value(column++));
        }
    }
    st->Close();
}

// Does not prepare by itself: the parameters must already be there, or the call goes out without
// arguments.
TSqlCursorSource TProcedureCall::SelectSource() const
{
    TSqlCursorSource s;
    s.Sql = callText(true);
    s.Params = inputValues();
    s.ReadOnly = true;
    return s;
}
