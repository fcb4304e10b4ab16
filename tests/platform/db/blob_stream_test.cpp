/*
 * Writes blob fields of an in-memory table through TBlobStream while the record is being inserted
 * or edited, posts it, and checks what the fields and a reading stream then give back.
 */
#include "platform/db/blob_stream.h"
#include "platform/db/client_dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

namespace {

TEST(BlobStream, ReadWriteAndModes)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("PIC", ftGraphic);
    ds.FieldDefs().Add("NOTE", ftMemo);
    ds.CreateDataSet();
    auto *pic = static_cast<TBlobField *>(ds.FieldByName("PIC"));
    auto *note = static_cast<TBlobField *>(ds.FieldByName("NOTE"));
    ds.Append();
    {
        // The block destroys the stream before Post, so its data is in the field when the record
        // is stored.
        TBlobStream w(pic, bmWrite);
        // The length is explicit because the data holds a zero byte: 1 + 3 + 2 = 6.
        w.WriteBuffer("\x89PNG\0\1", 6);
    }
    {
        TBlobStream w(note, bmWrite);
        const QByteArray text = QStringLiteral("Привет").toUtf8();
        w.WriteBuffer(text.constData(), text.size());
    }
    ds.Post();
    EXPECT_EQ(pic->AsBytes(), QByteArray("\x89PNG\0\1", 6));
    EXPECT_EQ(note->AsString(), QStringLiteral("Привет"));
    EXPECT_EQ(pic->BlobSize(), 6);

    TBlobStream r(pic, bmRead);
    char head[4];
    r.ReadBuffer(head, 4);
    EXPECT_EQ(QByteArray(head, 4), QByteArray("\x89PNG"));
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
    EXPECT_THROW(TBlobStream(pic, bmWrite), EDatabaseError); // not editing

    ds.Edit();
    {
        TBlobStream rw(pic, bmReadWrite);
        // bmReadWrite keeps the old 6 bytes, so one more at the end makes 7.
        rw.Seek(0, soEnd);
        rw.WriteBuffer("!", 1);
    }
    ds.Post();
    EXPECT_EQ(pic->BlobSize(), 7);
    ds.Edit();
    {
        // Opening with bmWrite and writing nothing leaves the field empty.
        TBlobStream clear(pic, bmWrite);
    }
    ds.Post();
    EXPECT_EQ(pic->BlobSize(), 0);
}

} // namespace
