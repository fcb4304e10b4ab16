// Data packets read and written directly: values that must survive unchanged, damaged and
// hostile input, and what readers of the format expect to find beside the rows.

#include "db_test_util.h"

#include "platform/db/data_packet.h"
#include "platform/db/db_error.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Splices the two fragments verbatim into a minimal version 2.0 packet, so callers must pass
// balanced, already escaped XML. An empty rows argument gives a ROWDATA element without rows,
// enough for tests that only look at the field definitions.
QByteArray packetWith(const char *fields, const char *rows)
{
    return QByteArray(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0">)") +
           "<METADATA><FIELDS>" + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows +
           "</ROWDATA></DATAPACKET>";
}

// Passes only if ReadXmlPacket throws EDatabaseError with the expected message prefix. ADD_FAILURE
// and EXPECT_TRUE do not stop the test, so a loop over cases still reports its later ones; the
// label in what tells them apart.
void expectInvalidPacket(const QByteArray &xml, const char *what)
{
    try {
        ReadXmlPacket(xml);
        ADD_FAILURE() << what << ": read without an error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().startsWith("Invalid data packet"))
            << what << ": " << e.Message().toStdString();
    }
}

// Searches the raw text instead of parsing it: [^>]* keeps the match inside one tag, and entities
// in the value stay undecoded. Only the attribute name is escaped; the element name is used as a
// pattern. A missing attribute gives a null string, which compares equal to an empty one.
QString attributeOf(const QByteArray &xml, const QString &element, const QString &name)
{
    const QRegularExpression re(QStringLiteral("<%1 [^>]*\\b%2=\"([^\"]*)\"")
                                    .arg(element, QRegularExpression::escape(name)));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST(XmlPacketText, MemosRoundTripWhateverTheirFirstLetter)
{
    // Base64 of text starting with X, Y, Z or "[" starts with "W"; the code page cannot hold
    // the last text of WIDE, so that field goes as UTF-16.
    const QStringList narrow = {"Zebra", "Xylophone", "Yes", "[bracket]", "plain"};
    // Must be as long as narrow, because both lists are read by the same index. The third text
    // decides the subtype of the whole column, so the plain texts around it go through the wide
    // encoding as well.
    const QStringList wide = {"Zoo", "Xenon", "Жук 日本 😀", "", "[x]"};
    TClientDataSet ds;
    ds.FieldDefs().Add("NARROW", ftMemo);
    ds.FieldDefs().Add("WIDE", ftMemo);
    ds.CreateDataSet();
    for (int i = 0; i < narrow.size(); ++i) ds.AppendRecord({narrow[i], wide[i]});
    const QByteArray xml = ds.XMLData().toUtf8();
    EXPECT_TRUE(xml.contains(R"(attrname="NARROW" fieldtype="bin.hex" SUBTYPE="Text")"))
        << xml.constData();
    EXPECT_TRUE(xml.contains(R"(attrname="WIDE" fieldtype="bin.hex" SUBTYPE="WideText")"))
        << xml.constData();

    const TDataPacket p = ReadXmlPacket(xml);
    ASSERT_EQ(p.Store->Records.size(), size_t(narrow.size()));
    for (int i = 0; i < narrow.size(); ++i) {
        EXPECT_EQ(p.Store->Records[i]->Values[0].toString(), narrow[i]) << i;
        EXPECT_EQ(p.Store->Records[i]->Values[1].toString(), wide[i]) << i;
    }
    // WideText is only a way of writing: the field comes back as the same ftMemo it was declared
    // as, not as a separate wide type.
    EXPECT_EQ(p.Store->Defs[1].DataType, ftMemo);
    // Read back and written again, the packet is the same.
    TClientDataSet copy;
    // The comparison that follows is byte for byte, so the writer has to choose Text or WideText
    // again from the values alone and arrive at the same choice.
    copy.SetXMLData(QString::fromUtf8(xml));
    EXPECT_EQ(copy.XMLData().toUtf8(), xml);
}

TEST(XmlPacketText, WideTextOfOtherWritersIsUtf16)
{
    const QString text = QStringLiteral("Жук [Zz]");
    // QString::size() counts 16-bit units, hence the doubling: the 8 units of this text become 16
    // bytes. They are in the host's byte order with no byte order mark in front.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QByteArray xml =
        packetWith(R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="WideText"/>)",
                   QByteArray("<ROW M=\"" + utf16.toBase64() + "\"/>").constData());
    const TDataPacket p = ReadXmlPacket(xml);
    ASSERT_EQ(p.Store->Records.size(), 1u);
    EXPECT_EQ(p.Store->Records[0]->Values[0].toString(), text);
}

TEST(XmlPacketText, ValuesThatAreNotBase64AreRefused)
{
    struct Case {
        const char *what;
        const char *field;
        const char *value;
    };
    // A decoder that skips characters outside the alphabet would accept some of these: "aGVs bG8="
    // would turn into "hello". "QUJD" is well-formed Base64, but its 3 bytes "ABC" cannot be split
    // into 16-bit units.
    const Case cases[] = {
        {"memo", R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="Text"/>)", "!!!!"},
        {"memo with a space", R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="Text"/>)",
         "aGVs bG8="},
        {"blob", R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="Binary"/>)", "ab$c"},
        {"bytes", R"(<FIELD attrname="V" fieldtype="bytes" WIDTH="4"/>)", "AAE*"},
        {"wide text of an odd length",
         R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="WideText"/>)", "QUJD"},
        {"variant bytes", R"(<FIELD attrname="V" fieldtype="variant"/>)", "X:#"},
    };
    for (const Case &c : cases)
        expectInvalidPacket(
            packetWith(c.field, QByteArray("<ROW V=\"" + QByteArray(c.value) + "\"/>").constData()),
            c.what);
    // The same fields read well-formed values.
    const TDataPacket p = ReadXmlPacket(packetWith(
        R"(<FIELD attrname="V" fieldtype="bin.hex" SUBTYPE="Binary"/>)", R"(<ROW V="AAH+/w=="/>)"));
    // The length is given because the first byte is zero, where a plain C string would end. The
    // encoded text contains both + and /, so the two non-alphanumeric digits of Base64 are covered
    // too.
    EXPECT_EQ(p.Store->Records[0]->Values[0].toByteArray(), QByteArray("\x00\x01\xFE\xFF", 4));
}

TEST(XmlPacketChanges, RowStatesComeWithTheChangeLog)
{
    auto ds = makeFivePeople();
    // Before the first change there is no log, so the attribute is absent or empty.
    EXPECT_EQ(attributeOf(ds->XMLData().toUtf8(), "PARAMS", "CHANGE_LOG"), QString());
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Anna");
    ds->Post(); // rows 1 (original) and 2 (changed)
    // Record numbers count visible rows, while the packet also stores the original of a changed
    // row. Record 2 is therefore row 3 of the packet.
    ds->SetRecNo(2);
    ds->Delete();                 // row 3
    ds->AppendRecord({6, "Fay"}); // row 7 after Cid, Dan and eve
    const QByteArray xml = ds->XMLData().toUtf8();
    // The log is a list of triples: row, the row it was changed from or 0, and state. "2 1 8" says
    // row 2 is the changed form of row 1, "3 0 2" that row 3 was deleted, and "7 0 4" that row 7
    // was inserted.
    EXPECT_EQ(attributeOf(xml, "PARAMS", "CHANGE_LOG"), "2 1 8 3 0 2 7 0 4") << xml.constData();
    // Each entry names a row carrying that state.
    const QStringList states = [&] {
        QStringList out;
        // The word boundary keeps ROWDATA from matching. The state group is optional, so a row
        // without RowState still adds an empty entry and positions in the list stay equal to row
        // positions.
        const QRegularExpression row(QStringLiteral("<ROW\\b( RowState=\"(\\d+)\")?"));
        for (auto it = row.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
            out << it.next().captured(2);
        return out;
    }();
    EXPECT_EQ(states, QStringList({"1", "8", "2", "", "", "", "4"}));
    TClientDataSet copy;
    copy.SetXMLData(QString::fromUtf8(xml));
    // Four rows carry a state but only three changes count, since the original in row 1 and its
    // successor in row 2 belong to one edit.
    EXPECT_EQ(copy.ChangeCount(), 3);
}

TEST(PacketStructure, NestedTablesShareTheirFieldDefinitions)
{
    TClientDataSet book;
    book.FieldDefs().Add("Name", ftString, 31);
    TFieldDef &link = book.FieldDefs().Add("Link", ftDataSet);
    // Twenty child fields are defined but the rows fill only C0 and C1, so the later checks on the
    // definitions cannot be met by counting values.
    for (int i = 0; i < 20; ++i) link.ChildDefs().Add(QStringLiteral("C%1").arg(i), ftInteger);
    book.CreateDataSet();
    // Both casts are unchecked and rely on an ftDataSet field being a TDataSetField whose nested
    // set is a TClientDataSet.
    auto *contacts = static_cast<TClientDataSet *>(
        static_cast<TDataSetField *>(book.FieldByName("Link"))->NestedDataSet());
    for (int r = 0; r < 4; ++r) {
        book.AppendRecord({QStringLiteral("P%1").arg(r)});
        contacts->Open();
        if (r == 2) continue; // row 2 keeps an empty nested table
        contacts->AppendRecord({r, r + 1});
        book.Post();
    }
    // The same expectations run over the XML and the binary form; the flag is printed with a
    // failure to show which one broke.
    for (bool xml : {true, false}) {
        const TDataPacket p =
            xml ? ReadXmlPacket(book.XMLData().toUtf8()) : ReadBinaryPacket(book.Data());
        ASSERT_EQ(p.Store->Records.size(), 4u);
        const TFieldDefs *shared = nullptr;
        for (const auto &rec : p.Store->Records) {
            TRecordStorePtr nested = NestedStoreOf(rec->Values[1]);
            ASSERT_TRUE(nested) << xml;
            // Compares addresses, not contents: equal but separate definition sets would fail. The
            // empty nested table of row 2 must point to the shared set as well.
            const TFieldDefs *defs = nested->Defs.Shared().get();
            ASSERT_EQ(defs->Count(), 20) << xml;
            if (!shared) shared = defs;
            EXPECT_EQ(defs, shared) << "one set for every nested table " << xml;
        }
        EXPECT_EQ(NestedStoreOf(p.Store->Records[3]->Values[1])->Records[0]->Values[1].toInt(), 4);
        // A store that changes its structure gets its own copy; the others keep theirs.
        TRecordStorePtr first = NestedStoreOf(p.Store->Records[0]->Values[1]);
        // Edit() must detach this store before changing anything. If it altered the shared set in
        // place, the store of record 1 would also report 21 fields while its rows still hold
        // values for 20.
        first->Defs.Edit().Add("Extra", ftInteger);
        EXPECT_EQ(first->Defs.Count(), 21);
        EXPECT_EQ(NestedStoreOf(p.Store->Records[1]->Values[1])->Defs.Count(), 20);
    }
}

TEST(PacketStructure, DuplicateFieldNamesAreRefusedAtEveryLevel)
{
    // Names are compared without regard to case, so "Name" and "NAME" collide although XML itself
    // treats them as different texts.
    expectInvalidPacket(packetWith(R"(<FIELD attrname="Name" fieldtype="i4"/>)"
                                   R"(<FIELD attrname="NAME" fieldtype="i4"/>)",
                                   ""),
                        "top level, other case");
    expectInvalidPacket(
        packetWith(R"(<FIELD attrname="N" fieldtype="nested"><FIELDS>)"
                   R"(<FIELD attrname="a" fieldtype="i4"/><FIELD attrname="A" fieldtype="i4"/>)"
                   R"(</FIELDS><PARAMS/></FIELD>)",
                   ""),
        "nested level");
    // The same name at two levels is no duplicate.
    const TDataPacket p = ReadXmlPacket(
        packetWith(R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="N" fieldtype="nested">)"
                   R"(<FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS><PARAMS/></FIELD>)",
                   R"(<ROW A="1"><N><ROWN A="2"/></N></ROW>)"));
    // The two fields named A stay apart by level: the outer one holds 1, the nested one 2, and a
    // lookup that mixed the levels would show here.
    EXPECT_EQ(NestedStoreOf(p.Store->Records[0]->Values[1])->Records[0]->Values[0].toInt(), 2);
}

TEST(PacketStructure, ManyFieldsAreNumberedInOrder)
{
    constexpr int kFields = 50000;
    QByteArray fields, row = "<ROW";
    for (int i = 0; i < kFields; ++i)
        fields += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    // Every 7th field set, in reverse order: a reader may not rely on their order.
    for (int i = kFields - 1; i >= 0; i -= 7)
        row += " F" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    // Attributes run from F49999 down to F5 in steps of 7, so a value has to be placed by its name
    // and not by its position in the row.
    const TDataPacket p = ReadXmlPacket(packetWith(fields.constData(), (row + "/>").constData()));
    ASSERT_EQ(p.Store->Defs.Count(), kFields);
    // FieldNo counts from 1 while Defs is indexed from 0, so index 49999 has number 50000.
    EXPECT_EQ(p.Store->Defs[kFields - 1].FieldNo, kFields);
    EXPECT_EQ(p.Store->Defs[kFields - 1].Name, QStringLiteral("F%1").arg(kFields - 1));
    const TRowValues &values = p.Store->Records[0]->Values;
    EXPECT_EQ(values[kFields - 1].toInt(), kFields - 1);
    EXPECT_EQ(values[kFields - 1 - 7 * 1000].toInt(), kFields - 1 - 7 * 1000);
    // F49998 lies between two attributes that were written. An absent attribute must leave an
    // invalid variant, not 0.
    EXPECT_FALSE(values[kFields - 2].isValid());
}

TEST(XmlPacketDates, ValuesOutsideTheWritableRangeAreRefused)
{
    TFieldDefs defs;
    defs.Add("D", ftDate);
    defs.Add("DT", ftDateTime);
    // 9.3e18 lies just beyond a signed 64-bit integer, so the range has to be checked before any
    // such conversion. NaN fails every ordered comparison and slips through a test written only as
    // "below minimum or above maximum".
    const double cases[] = {1e300,
                            -1e300,
                            9.3e18,
                            -9.3e18,
                            std::numeric_limits<double>::infinity(),
                            std::nan(""),
                            1e7 /* after the year 9999 */,
                            -700000 /* before the year 1 */};
    for (double v : cases) {
        for (int column = 0; column < 2; ++column) {
            TRecordStore store;
            store.Defs = defs;
            TRowValues row(2);
            // The other column stays unset, so an exception can only come from the value under
            // test in this column.
            row[column] = v;
            store.Add(row);
            EXPECT_THROW(WriteXmlPacket(store, {}), EDatabaseError) << v << " " << column;
        }
    }
    TRecordStore store;
    store.Defs = defs;
    // The two ends of the range must still be written. The upper one carries half a day, so the
    // limit may not be compared with the bare day number of the last date.
    store.Add({-693593.0 /* 0001-01-01 */, 2958465.5 /* 9999-12-31 12:00 */});
    const TDataPacket back = ReadXmlPacket(WriteXmlPacket(store, {}));
    EXPECT_DOUBLE_EQ(back.Store->Records[0]->Values[0].toDouble(), -693593.0);
    EXPECT_DOUBLE_EQ(back.Store->Records[0]->Values[1].toDouble(), 2958465.5);
}

TEST(XmlPacketDates, TextFormsAreReadOrRefused)
{
    struct Case {
        const char *type;
        const char *text;
        double expected; // NaN: refused
    };
    const double no = std::nan("");
    const double leap = 45351.0; // 2024-02-29
    const double t = (13 * 3600 + 45 * 60 + 30) / 86400.0;
    // Dates count days from 1899-12-30. Three digits straight after the seconds are milliseconds,
    // so "13:45:30500" is half a second past 13:45:30. Before day 0 the time is added away from
    // zero: 06:00 on day -1 is -1.25, not -0.75.
    const Case cases[] = {
        {"date", "20240229", leap},
        {"date", "2024-02-29", leap},
        {"date", "18991230", 0.0},
        {"date", "18991229", -1.0},
        {"date", "20240230", no},
        {"date", "2024022", no},
        {"date", "2024-2-29", no},
        {"date", "2024+0229", no},
        {"date", "", no},
        {"time", "13:45:30", t},
        {"time", "13:45:30500", t + 0.5 / 86400},
        {"time", "13:45:30.250", t + 0.25 / 86400},
        {"time", "00:00:00", 0.0},
        {"time", "24:00:00", no},
        {"time", "13:60:00", no},
        {"time", "13:45", no},
        {"time", "1:45:30", no},
        {"datetime", "20240229T13:45:30", leap + t},
        {"datetime", "20240229T13:45:30007", leap + t + 0.007 / 86400},
        {"datetime", "2024-02-29T13:45:30.007", leap + t + 0.007 / 86400},
        {"datetime", "18991229T06:00:00", -1.25},
        {"datetime", "20240229", leap},
        {"datetime", "20240229T", no},
        {"datetime", "20240229T99:00:00", no},
    };
    for (const Case &c : cases) {
        const QByteArray xml =
            packetWith(QByteArray("<FIELD attrname=\"V\" fieldtype=\"") + c.type + "\"/>",
                       QByteArray("<ROW V=\"") + c.text + "\"/>");
        // NaN is unequal even to itself, so the marker for refused texts can only be recognised
        // with isnan.
        if (std::isnan(c.expected)) {
            expectInvalidPacket(xml, c.text);
            continue;
        }
        try {
            const TDataPacket p = ReadXmlPacket(xml);
            // The tolerance of 1e-9 day is about 0.09 ms, so losing the 7 ms in "13:45:30.007"
            // would fail.
            EXPECT_NEAR(p.Store->Records[0]->Values[0].toDouble(), c.expected, 1e-9) << c.text;
        } catch (const EDatabaseError &e) {
            ADD_FAILURE() << c.text << ": " << e.Message().toStdString();
        }
    }
}

TEST(BinaryPacket, TrailerIsTheCrc32OfTheBody)
{
    auto ds = makeFivePeople();
    const QByteArray bytes = ds->Data();
    // The standard CRC-32 (reflected 0xEDB88320), computed bit by bit.
    quint32 crc = 0xFFFFFFFFu;
    // The checksum leaves out the first 8 bytes and its own 4 bytes at the end.
    for (qsizetype i = 8; i < bytes.size() - 4; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits.
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    quint32 stored = 0;
    // The trailer is stored lowest byte first, so byte k is shifted by 8 * k whatever the byte
    // order of the host.
    for (int k = 0; k < 4; ++k) stored |= quint32(quint8(bytes[bytes.size() - 4 + k])) << (8 * k);
    EXPECT_EQ(stored, crc);
}

} // namespace
