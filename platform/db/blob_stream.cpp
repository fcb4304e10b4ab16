#include "platform/db/blob_stream.h"

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"

namespace {

QByteArray initialBytes(TBlobField *field, TBlobStreamMode mode)
{
    return field && mode != bmWrite ? field->AsBytes() : QByteArray();
}

} // namespace

TBlobStream::TBlobStream(TBlobField *field, TBlobStreamMode mode)
    : TMemoryStream(initialBytes(field, mode)), field_(field), mode_(mode)
{
    if (!field_) DatabaseError(QStringLiteral("Missing BLOB field"));
    if (mode_ != bmRead) {
        TDataSet *ds = field_->DataSet();
        if (!ds || (ds->State() != dsEdit && ds->State() != dsInsert))
            DatabaseError(QStringLiteral("Dataset not in edit or insert mode"),
                          ds ? ds->Name() : QString());
        if (field_->ReadOnly())
            DatabaseError(
                QStringLiteral("Field '%1' cannot be modified").arg(field_->DisplayName()));
    }
    dirty_ = mode_ == bmWrite; // a write stream clears the value even when nothing is written
}

TBlobStream::~TBlobStream()
{
    try {
        Commit();
    } catch (...) {}
}

qint64 TBlobStream::Write(const void *buffer, qint64 count)
{
    if (mode_ == bmRead) throw EWriteError(QStringLiteral("Stream write error"));
    dirty_ = true;
    return TMemoryStream::Write(buffer, count);
}

void TBlobStream::SetSize(qint64 size)
{
    if (mode_ == bmRead) throw EWriteError(QStringLiteral("Stream write error"));
    dirty_ = true;
    TMemoryStream::SetSize(size);
}

void TBlobStream::Commit()
{
    if (!dirty_) return;
    dirty_ = false;
    field_->SetAsBytes(Bytes());
}
