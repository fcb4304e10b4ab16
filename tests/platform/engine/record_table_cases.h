/*
 * Builds the table of cases that drives one test over two file formats at several levels.
 * recordTableCases lists the values, and dbaseCase and paradoxCase add what is fixed for a format:
 * its extension, field prefix, tolerances, behaviour flags and the two functions that create and
 * open a file. Those functions return the common base class, so a test needs no knowledge of the
 * format. recordTableDefs then derives the field definitions from the same list of values, which
 * keeps definition i and value i in step.
 */
#pragma once
// The record table files (dBase and Paradox) as cases of one behaviour table: for each format
// and level, a value of every field type the level keeps, and how the format differs.

#include "platform/engine/dbase_table.h"
#include "platform/engine/paradox_table.h"
#include "platform/engine/table_file.h"

#include <QDate>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

inline double dayNumber(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

inline QByteArray bigBlob()
{
    QByteArray b;
    // The product is cut down to one byte. Since 7 is odd, all 256 byte values occur before the
    // pattern repeats, zero among them: i = 36 gives 252 and i = 37 gives 259 - 256 = 3.
    for (int i = 0; i < 9000; ++i) b.append(char(i * 7));
    return b;
}

using TOpenTable = std::function<std::unique_ptr<TRecordTableFile>(const QString &)>;
using TCreateTable = std::function<std::unique_ptr<TRecordTableFile>(
    const QString &, const TFieldDefs &, const TTableCreateOptions &)>;

// The helpers below fill this struct by position, so a member added or moved here must be added or
// moved in both of them.
struct RecordTableCase {
    const char *Format;
    int Level;
    // The position in this list is also the field's number in the file. An invalid QVariant means
    // that no value is given and that the general comparison skips the field, as for ftAutoInc.
    std::vector<std::pair<TFieldType, QVariant>> Values; // one field per entry
    const char *Extension;
    // "F" gives F0, F1 and so on, while "Field " gives names with a space in them, such as Field
    // 0.
    const char *FieldPrefix; // field names are the prefix and the field's number
    TCreateTable Create;
    TOpenTable Open;
    bool KeepsTypes;     // the reopened table gives each field the type it was made with
    bool NullCurrency;   // an empty currency field reads back null (else as 0)
    bool PackToRemove;   // a deleted record leaves the file at Pack (else when the table closes)
    // The two limits are added up: 1e300 at a relative 1e-12 may be off by 1e288, while near zero
    // only the absolute part counts.
    double AbsTolerance; // how far a number read back may be from the one written,
    double RelTolerance; // absolutely and in proportion to it
};

// GoogleTest finds this overload by the argument's type and uses it to name the case in a failure
// instead of dumping its bytes.
inline void PrintTo(const RecordTableCase &c, std::ostream *os)
{
    *os << c.Format << " level " << c.Level;
}

// The closing values are positional: types are not compared after reopening, an empty currency
// field is not expected to be null, deleted records go at Pack, and numbers may differ by 1e-6
// whatever their size.
inline RecordTableCase dbaseCase(int level, std::vector<std::pair<TFieldType, QVariant>> values)
{
    return {"DBase",
            level,
            std::move(values),
            ".dbf",
            "F",
            [](const QString &path, const TFieldDefs &defs, const TTableCreateOptions &opt) {
                return std::unique_ptr<TRecordTableFile>(TDbfTable::Create(path, defs, opt));
            },
            [](const QString &path) {
                return std::unique_ptr<TRecordTableFile>(TDbfTable::Open(path));
            },
            false,
            false,
            true,
            1e-6,
            0};
}

// Here the reopened types are compared, an empty currency field must be null, and a deleted record
// goes when the table closes, so the test makes no call to Pack.
inline RecordTableCase paradoxCase(int level, std::vector<std::pair<TFieldType, QVariant>> values)
{
    return {"Paradox",
            level,
            std::move(values),
            ".db",
            "Field ",
            [](const QString &path, const TFieldDefs &defs, const TTableCreateOptions &opt) {
                return std::unique_ptr<TRecordTableFile>(TParadoxTable::Create(path, defs, opt));
            },
            [](const QString &path) {
                return std::unique_ptr<TRecordTableFile>(TParadoxTable::Open(path));
            },
            true,
            true,
            false,
            1e-9,
            1e-12};
}

inline std::vector<RecordTableCase> recordTableCases()
{
    const QVariant text = QStringLiteral("Hello, world");
    const QVariant dbfMemo =
        QStringLiteral("A long text\r\nwith two lines and more than sixty characters ......");
    // The length is given because a QByteArray made from a plain C string would end at the first
    // zero byte, which is the very first one here.
    const QVariant dbfBlob = QByteArray("\x00\x01\xFF\x1A\x1A binary", 12);
    const QVariant pxMemo =
        QStringLiteral("A long text\r\nwith two lines and more than its leader ......");
    const QVariant pxBlob = QByteArray("\x00\x01\xFF\x1A binary", 12);
    // The test relies on the shape of each list: the first field is a text, because it overwrites
    // field 0 with one, and there is an ftMemo field, because it edits that as well. Keep both
    // when adding a level.
    return {
        dbaseCase(3, {{ftString, text},
                      {ftInteger, 42},
                      {ftLargeint, qint64(12345678901LL)},
                      {ftFloat, 3.25},
                      {ftDate, dayNumber(2024, 2, 29)},
                      {ftBoolean, true},
                      {ftMemo, dbfMemo},
                      {ftCurrency, 19.99}}),
        dbaseCase(4, {{ftString, text},
                      {ftInteger, -7},
                      {ftFloat, -0.5},
                      {ftDate, dayNumber(1999, 12, 31)},
                      {ftBoolean, false},
                      {ftMemo, dbfMemo},
                      {ftBlob, dbfBlob},
                      {ftDBaseOle, dbfBlob}}),
        dbaseCase(7, {{ftString, text},
                      {ftInteger, -123456},
                      {ftAutoInc, QVariant()},
                      {ftFloat, -1234.5678},
                      {ftDate, dayNumber(2001, 1, 1)},
                      {ftBoolean, true},
                      {ftMemo, dbfMemo},
                      {ftBlob, dbfBlob},
                      {ftDateTime, dayNumber(2020, 5, 17) + 0.75},
                      {ftCurrency, 1234.5678},
                      {ftDBaseOle, dbfBlob}}),
        paradoxCase(4, {{ftString, text},
                        {ftFloat, -2.5},
                        {ftCurrency, 19.99},
                        {ftDate, dayNumber(1999, 12, 31)},
                        {ftSmallint, -1234},
                        {ftMemo, pxMemo},
                        {ftBlob, pxBlob},
                        {ftFmtMemo, pxMemo},
                        {ftParadoxOle, pxBlob},
                        {ftGraphic, bigBlob()}}),
        paradoxCase(5, {{ftString, text},
                        {ftInteger, -123456},
                        {ftBoolean, false},
                        {ftTime, 0.5 + 1.0 / 86400.0},
                        {ftDateTime, dayNumber(2020, 5, 17) + 0.75},
                        {ftAutoInc, QVariant()},
                        {ftBCD, 12345.67},
                        {ftBytes, QByteArray("\x01\x02\x00\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"
                                             "\x0D\x0E\x0F\x10",
                                             16)},
                        {ftMemo, pxMemo}}),
        paradoxCase(7, {{ftString, text},
                        {ftSmallint, 32767},
                        {ftInteger, 2147483647},
                        {ftCurrency, -0.01},
                        {ftFloat, 1e300},
                        {ftBoolean, true},
                        {ftDate, dayNumber(1, 1, 1)},
                        {ftTime, 0.0},
                        {ftDateTime, dayNumber(1899, 12, 30)},
                        {ftAutoInc, QVariant()},
                        {ftBCD, -987.125},
                        {ftBytes, QByteArray(16, '\xFF')},
                        {ftMemo, pxMemo},
                        {ftFmtMemo, QStringLiteral("short")},
                        {ftBlob, bigBlob()},
                        {ftParadoxOle, pxBlob},
                        {ftGraphic, pxBlob}}),
    };
}

/// The field definitions of a case: one field a value, named by the format's prefix and its
/// number.
inline TFieldDefs recordTableDefs(const RecordTableCase &c)
{
    TFieldDefs defs;
    for (size_t i = 0; i < c.Values.size(); ++i) {
        const TFieldType t = c.Values[i].first;
        // The sizes must hold the values used: the 12 characters of the text fit into 30, and both
        // ftBytes values are 16 bytes long. Types without a size of their own get 0.
        const int size = t == ftString ? 30 : t == ftBCD ? 3 : t == ftBytes ? 16 : 0;
        defs.Add(QString::fromLatin1(c.FieldPrefix) + QString::number(i), t, size);
    }
    return defs;
}
