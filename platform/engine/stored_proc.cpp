#include "platform/engine/stored_proc.h"

#include "platform/engine/engine_errors.h"

TProcedureCall::TProcedureCall(TSqlConnection *connection, const QString &procName)
    : conn_(connection), name_(procName)
{}

void TProcedureCall::Prepare()
{
    if (!conn_->Capabilities().StoredProcedures)
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("This database has no stored procedures"));
    const QString stored = conn_->NormalizeName(name_);
    if (!conn_->StoredProcNames().contains(stored, Qt::CaseInsensitive))
        throw EDBEngineError(ecRecordNotFound,
                             QStringLiteral("Stored procedure not found: %1").arg(name_));
    // Values already given survive preparing again.
    TParams old;
    for (int i = 0; i < params_.Count(); ++i) {
        TParam &p =
            old.CreateParam(params_[i].DataType(), params_[i].Name(), params_[i].ParamType());
        if (params_[i].Bound()) p.SetValue(params_[i].Value());
    }
    params_.Clear();
    for (const TSqlProcParam &p : conn_->ProcParams(stored))
        params_.CreateParam(p.DataType, p.Name, p.Output ? ptOutput : ptInput);
    for (int i = 0; i < params_.Count(); ++i) {
        if (params_[i].ParamType() != ptInput) continue;
        const TParam *o = old.FindParam(params_[i].Name());
        if (o && o->Bound()) params_[i].SetValue(o->Value());
    }
    prepared_ = true;
}

QVariantList TProcedureCall::inputValues() const
{
    QVariantList out;
    for (int i = 0; i < params_.Count(); ++i) {
        if (params_[i].ParamType() == ptInput || params_[i].ParamType() == ptInputOutput)
            out << params_[i].Value();
    }
    return out;
}

QString TProcedureCall::callText(bool select) const
{
    QStringList marks;
    for (int i = 0; i < params_.Count(); ++i) {
        if (params_[i].ParamType() == ptInput || params_[i].ParamType() == ptInputOutput)
            marks << QStringLiteral("?");
    }
    const QString name = conn_->Dialect().Quote(conn_->NormalizeName(name_));
    const QString args =
        marks.isEmpty() ? QString()
                        : QStringLiteral("(") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    return select ? QStringLiteral("SELECT * FROM ") + name + args
                  : QStringLiteral("EXECUTE PROCEDURE ") + name + args;
}

void TProcedureCall::ExecProc()
{
    if (!prepared_) Prepare();
    auto st = conn_->Prepare(callText(false));
    const QVariantList in = inputValues();
    for (int i = 0; i < in.size(); ++i) st->SetParam(i, in[i]);
    st->Execute();
    if (st->Fetch()) {
        int column = 0;
        for (int i = 0; i < params_.Count() && column < st->ColumnCount(); ++i) {
            if (params_[i].ParamType() == ptOutput || params_[i].ParamType() == ptInputOutput ||
                params_[i].ParamType() == ptResult)
                params_[i].SetValue(st->Value(column++));
        }
    }
    st->Close();
}

TSqlCursorSource TProcedureCall::SelectSource() const
{
    TSqlCursorSource s;
    s.Sql = callText(true);
    s.Params = inputValues();
    s.ReadOnly = true;
    return s;
}
