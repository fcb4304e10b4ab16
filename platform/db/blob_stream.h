#pragma once
// TBlobStream: a BLOB field's value as a stream. Reading streams hand out the value as it is;
// writing streams start empty (bmWrite) or with the value (bmReadWrite) and store what was
// written into the field when they are freed (the data set must be editing then).

#include "platform/rtl/streams.h"

class TBlobField;

enum TBlobStreamMode : int { bmRead, bmWrite, bmReadWrite };

class TBlobStream : public TMemoryStream {
public:
    /// Raises EDatabaseError "Dataset not in edit or insert mode" for a writing mode when the
    /// field's data set is not editing.
    TBlobStream(TBlobField *field, TBlobStreamMode mode);
    /// Stores the written bytes into the field; errors at this point are dropped (destructors
    /// never throw), so callers that must know call Commit() first.
    ~TBlobStream() override;
    qint64 Write(const void *buffer, qint64 count) override;
    void SetSize(qint64 size) override;
    /// Stores the written bytes into the field now; raises on failure.
    void Commit();

private:
    TBlobField *m_field;
    TBlobStreamMode m_mode;
    bool m_dirty = false;
};
