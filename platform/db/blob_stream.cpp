/*
 * Buffers a BLOB field's value in memory and hands it back to the field as one block. The
 * constructor checks the field and its data set, Write and SetSize mark the buffer changed, and
 * Commit, called directly or by the destructor, stores it.
 */
#include "platform/db/blob_stream.h"

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"

namespace {

// A null field gives empty bytes here, so the constructor body is reached and can raise the proper
// error.
QByteArray initialBytes(TBlobField *field, TBlobStreamMode mode)
{
    return field && mode != bmWrite ? field->AsBytes() : QByteArray();
}

} // namespace

TBlobStream::TBlobStream(TBlobField *field, TBlobStreamMode mode)
    : TMemoryStream(initialBytes(field, mode)), m_field(field), m_mode(mode)
{
    if (!m_field) DatabaseError(QStringLiteral("Missing BLOB field"));
    if (m_mode != bmRead) {
        TDataSet *ds = m_field->DataSet();
        if (!ds || (ds->State() != dsEdit && ds->State() != dsInsert))
            DatabaseError(QStringLiteral("Dataset not in edit or insert mode"),
                          ds ? ds->Name() : QString());
        if (m_field->ReadOnly())
            DatabaseError(
                QStringLiteral("Field '%1' cannot be modified").arg(m_field->DisplayName()));
    }
    m_dirty = m_mode == bmWrite; // a write stream clears the value even when nothing is written
}

TBlobStream::~TBlobStream()
{
    try {
        Commit();
    } catch (...) {
        // Destructors do not throw: a caller that needs to see a failure commits first.
    }
}

qint64 TBlobStream::Write(const void *buffer, qint64 count)
{
    if (m_mode == bmRead) throw EWriteError(QStringLiteral("Stream write error"));
    m_dirty = true;
    return TMemoryStream::Write(buffer, count);
}

void TBlobStream::SetSize(qint64 size)
{
    if (m_mode == bmRead) throw EWriteError(QStringLiteral("Stream write error"));
    m_dirty = true;
    TMemoryStream::SetSize(size);
}

void TBlobStream::Commit()
{
    if (!m_dirty) return;
    // Cleared before the store: if SetAsBytes throws, the destructor does not try the same bytes
    // again. A later Write or SetSize sets it anew.
    m_dirty = false;
    m_field->SetAsBytes(Bytes());
}
