// The record table files (dBase and Paradox) on real files, one behaviour table for both
// formats and all their levels: every field type a level keeps survives being written, read
// back after reopening, edited and deleted around.

#include "record_table_cases.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Takes its cases from recordTableCases, so a level added there is tested without a change here.
class RecordTableTest : public ::testing::TestWithParam<RecordTableCase> {
protected:
    void expectSame(const QVariant &expected, const QVariant &actual, const QString &what) const
    {
        // An invalid expected value comes from a field the file numbers itself; the test checks
        // those separately.
        if (!expected.isValid()) return;
        const RecordTableCase &c = GetParam();
        // Numbers may be rounded by the way a format stores them, so they are compared within the
        // case's tolerance; other values must be equal as variants.
        if (expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(expected.toDouble(), actual.toDouble(),
                        std::fabs(expected.toDouble()) * c.RelTolerance + c.AbsTolerance)
                << what.toStdString();
        else
            EXPECT_EQ(expected, actual) << what.toStdString();
    }
};

TEST_P(RecordTableTest, EveryFieldTypeSurvivesReopenEditAndDelete)
{
    const RecordTableCase &c = GetParam();
    // Declared before the tables so that it is destroyed after them, when the files in it are
    // closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t") + QLatin1String(c.Extension));
    TTableCreateOptions opt;
    opt.Level = c.Level;
    TRowValues row;
    for (const auto &v : c.Values) row.append(v.second);
    {
        // This table lives only to the end of the block. It is closed there, so the checks that
        // follow read what reached the file.
        auto t = c.Create(path, recordTableDefs(c), opt);
        EXPECT_EQ(c.Level, t->Level());
        // The records are appended from copies, which leaves row as the reference for the
        // comparisons. The third record has as many values, all invalid.
        TRowValues r1 = row, r2 = row, nulls(row.size());
        t->AppendRecord(r1);
        t->AppendRecord(r2);
        t->AppendRecord(nulls);
    }
    auto t = c.Open(path);
    ASSERT_EQ(3, t->SlotCount());
    EXPECT_EQ(c.Level, t->Level());
    ASSERT_EQ(int(c.Values.size()), t->FieldDefs().Count());
    if (c.KeepsTypes) {
        for (size_t i = 0; i < c.Values.size(); ++i)
            EXPECT_EQ(c.Values[i].first, t->FieldDefs()[int(i)].DataType) << "field " << i;
    }
    TRowValues back;
    ASSERT_TRUE(t->ReadRecord(0, back));
    for (size_t i = 0; i < c.Values.size(); ++i) {
        // No number was supplied for this field, so the file counts by itself: 1 for the first
        // record and 2 for the second.
        if (c.Values[i].first == ftAutoInc)
            EXPECT_EQ(1, back[int(i)].toInt());
        else
            expectSame(c.Values[i].second, back[int(i)], QStringLiteral("field %1").arg(i));
    }
    ASSERT_TRUE(t->ReadRecord(1, back));
    for (size_t i = 0; i < c.Values.size(); ++i) {
        if (c.Values[i].first == ftAutoInc) {
            EXPECT_EQ(2, back[int(i)].toInt());
        }
    }
    ASSERT_TRUE(t->ReadRecord(2, back));
    for (size_t i = 0; i < c.Values.size(); ++i) {
        const TFieldType type = c.Values[i].first;
        // Currency is left out for a format that cannot tell an empty amount from zero.
        if (type != ftAutoInc && (c.NullCurrency || type != ftCurrency)) {
            EXPECT_FALSE(back[int(i)].isValid()) << "field " << i << " of an empty record";
        }
    }

    // Edit the first record's text and memo, delete the second.
    TRowValues edited = row;
    edited[0] = QStringLiteral("changed");
    int memoField = -1;
    for (size_t i = 0; i < c.Values.size(); ++i)
        if (c.Values[i].first == ftMemo) memoField = int(i);
    ASSERT_GE(memoField, 0);
    edited[memoField] = QStringLiteral("new memo that is longer than the leader of ten");
    t->WriteRecord(0, edited);
    t->DeleteRecord(1);
    // A deleted record keeps its slot for now, but it can no longer be read.
    EXPECT_FALSE(t->ReadRecord(1, back));
    if (c.PackToRemove) {
        t->Pack();
        EXPECT_EQ(2, t->SlotCount());
    }
    // The old table must close before the file is opened again. A plain assignment would call Open
    // first, while a format that removes deleted records at closing still had all three slots.
    t.reset();
    t = c.Open(path);
    ASSERT_EQ(2, t->SlotCount()) << "the deleted record left the file";
    ASSERT_TRUE(t->ReadRecord(0, back));
    EXPECT_EQ(QStringLiteral("changed"), back[0].toString());
    EXPECT_EQ(edited[memoField].toString(), back[memoField].toString());
    // Starts at 1 because field 0 was changed. The other fields must come through the rewriting of
    // the record and the removal of its neighbour.
    for (size_t i = 1; i < c.Values.size(); ++i)
        if (int(i) != memoField && c.Values[i].first != ftAutoInc)
            expectSame(c.Values[i].second, back[int(i)],
                       QStringLiteral("after edit, field %1").arg(i));
    // The empty record was in slot 2 and has moved up to slot 1.
    ASSERT_TRUE(t->ReadRecord(1, back));
    EXPECT_FALSE(back[0].isValid()) << "the empty record follows";
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordTableTest, ::testing::ValuesIn(recordTableCases()),
                         [](const auto &info) {
                             // Gives names such as DBaseLevel3; GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::string(info.param.Format) + "Level" +
                                    std::to_string(info.param.Level);
                         });

} // namespace
