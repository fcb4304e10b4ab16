// The smart-card reader against a real PC/SC daemon with vsmartcard's virtual reader and card
// (see scripts/services/pcsc.sh), and its helpers without a card.

#include "virtual_card.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/integration/devices/card_reader.h"

#include <gtest/gtest.h>

namespace {

// Each row is parsed to bytes and traced back as upper-case hex. For instructions 20, 24 and 2C
// the five header bytes stay readable and everything after them becomes four asterisks, whatever
// its length: one row has eight data bytes, another two. A select (A4) is shown whole, and a 20
// command with nothing after its header gets no asterisks.
TEST(CardReaderHelpers, PinCommandsAreMaskedInTheTrace)
{
    struct Case {
        const char *apdu;
        const char *trace;
    };
    const Case cases[] = {
        {"0020008108 3132333435363738", "0020008108****"},
        {"0024000110 31323334", "0024000110****"},
        {"002C000108 3132", "002C000108****"},
        {"00A4000C02 3F00", "00A4000C023F00"},
        {"0020008100", "0020008100"},
    };
    for (const Case &each : cases)
        EXPECT_EQ(MaskedApduText(HexToBytes(QString::fromLatin1(each.apdu))),
                  QString::fromLatin1(each.trace));
}

TEST(CardReaderHelpers, HexAndPlaceholders)
{
    // Spaces and lower-case digits are accepted. A non-hex character or an odd number of digits
    // gives an empty array, not the part that could be read.
    EXPECT_EQ(HexToBytes(QStringLiteral("00 a4 0C")), QByteArray::fromHex("00A40C"));
    EXPECT_TRUE(HexToBytes(QStringLiteral("0G")).isEmpty());
    EXPECT_TRUE(HexToBytes(QStringLiteral("123")).isEmpty());
    // A list is used up in order: the first placeholder takes 02, the second 3F00.
    EXPECT_EQ(SubstituteArguments(QStringLiteral("00A4000C??"), QStringLiteral("?"),
                                  Variant(std::vector<Variant>{Variant("02"), Variant("3F00")})),
              QStringLiteral("00A4000C023F00"));
    // A single value is reused for both placeholders, while the empty Variant below leaves the
    // text as it was.
    EXPECT_EQ(SubstituteArguments(QStringLiteral("?00?"), QStringLiteral("?"), Variant("AB")),
              QStringLiteral("AB00AB"));
    EXPECT_EQ(SubstituteArguments(QStringLiteral("00?"), QStringLiteral("?"), Variant()),
              QStringLiteral("00?"));
}

TEST(CardReaderHelpers, ErrorTextsComeFromTheCatalogue)
{
    // The catalogue is held by reference and belongs to the shared prompter, so the entry added
    // here would outlast the test. The count taken first lets the last line trim the list back to
    // its former length.
    TStringList &catalogue = GetPrompter()->Catalogue();
    const int before = catalogue.Count();
    // Without an entry the text falls back to the code as eight hex digits. The lookup key is "sc"
    // followed by those same digits, as the next line shows.
    EXPECT_EQ(CardErrorText(0x8010000C), QStringLiteral("Unknown Error: 8010000C"));
    catalogue.Add(QStringLiteral("sc8010000C=No card in the reader."));
    EXPECT_EQ(CardErrorText(0x8010000C), QStringLiteral("No card in the reader."));
    try {
        TCardReader::CheckResult(0x8010000C);
        FAIL() << "no error";
    } catch (const ECardReaderError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("No card in the reader."));
    }
    // Zero is the success code of PC/SC, so nothing is thrown.
    EXPECT_NO_THROW(TCardReader::CheckResult(0));
    while (catalogue.Count() > before) catalogue.Delete(catalogue.Count() - 1);
}

// Feeds state transitions straight into the reader, old flags first and new flags second, so no
// daemon is needed. In PC/SC flags 0x10 is empty, 0x20 present, 0x200 mute and 0x02 changed: empty
// to mute reports 5, mute to empty reports 6, and present to empty (0x22 to 0x12) reports 6 alone.
TEST(CardReaderHelpers, StateChangesNotifyMuteAndEmpty)
{
    TCardReader reader(nullptr);
    QList<int> codes;
    TCardClient client([&codes](TCardReader *, int code, TCardItem *) { codes << code; });
    reader.AddClient(&client);
    // Registering the same client again must not double its notifications: the three transitions
    // below give three codes, not six.
    reader.AddClient(&client);
    reader.StateChanged(QStringLiteral("R"), {}, 0x10, 0x200);
    reader.StateChanged(QStringLiteral("R"), {}, 0x200, 0x10);
    // A card taken out of a reader with no connection: no "card out".
    reader.StateChanged(QStringLiteral("R"), {}, 0x22, 0x12);
    EXPECT_EQ(codes, (QList<int>{5, 6, 6}));
    reader.RemoveClient(&client);
    reader.StateChanged(QStringLiteral("R"), {}, 0x10, 0x200);
    EXPECT_EQ(codes.size(), 3);
    // Removal also clears the client's link back to the reader.
    EXPECT_EQ(client.Reader(), nullptr);
}

// Gives each test a reader, a virtual card and a client that records what it hears. The client is
// declared last and so destroyed first, before the lists its callback writes to and before the
// reader.
class CardReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but GoogleTest still calls TearDown,
        // which then meets a card that was not inserted and a reader that was not opened.
        if (!TVirtualCard::Available()) GTEST_SKIP() << "no PC/SC daemon with a virtual card";
        // Code and slot are appended together, so the last entry of Slots belongs to the newest
        // code. Tests that clear Codes leave Slots alone, so compare last entries, not indexes.
        m_client = std::make_unique<TCardClient>([this](TCardReader *, int code, TCardItem *card) {
            Codes << code;
            Slots << card;
        });
        Reader.AddClient(m_client.get());
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT as well, so no card stays in the virtual reader for the next
        // test.
        Card.Remove();
        Reader.ForceClose();
    }
    // The codes about cards (without the readers' mute and empty news).
    QList<int> CardCodes() const
    {
        QList<int> result;
        for (int code : Codes)
            if (code != cnMute && code != cnEmpty) result << code;
        return result;
    }
    // Looks through everything recorded so far, so a code from an earlier step satisfies it at
    // once. Clear Codes before waiting for a second occurrence.
    bool Heard(int code)
    {
        return TVirtualCard::WaitFor([this, code] { return Codes.contains(code); });
    }
    // Opens the reader and puts the card in; the first slot afterwards.
    TCardItem *InsertCard()
    {
        // The reader is opened before the card goes in, so the insertion arrives as a state
        // change. EXPECT is used throughout because ASSERT cannot return from a function with a
        // result; callers check the returned slot for null instead.
        Reader.Open();
        EXPECT_TRUE(Reader.Readers()->ToStringList().contains(TVirtualCard::ReaderName()));
        EXPECT_TRUE(Card.Insert());
        EXPECT_TRUE(Heard(cnCardIn));
        return Reader.FirstConnectedCard();
    }

    TCardReader Reader{nullptr};
    TVirtualCard Card;
    QList<int> Codes;
    QList<TCardItem *> Slots;

private:
    std::unique_ptr<TCardClient> m_client;
};

TEST_F(CardReaderTest, ACardInConnectsLogsAndNotifies)
{
    TCardItem *card = InsertCard();
    ASSERT_NE(card, nullptr);
    // The connection is made before the card is announced, so a client hearing cnCardIn can
    // already use the slot.
    EXPECT_EQ(CardCodes(), (QList<int>{cnConnected, cnCardIn}));
    EXPECT_EQ(Slots.last(), card);
    EXPECT_EQ(card->ReaderName(), TVirtualCard::ReaderName());
    // 3B is the first ATR byte of a card using the direct convention.
    EXPECT_TRUE(card->ATR().startsWith(QStringLiteral("3B"))) << card->ATR().toStdString();
    EXPECT_NE(card->Handle(), 0);
    // PC/SC numbers the protocols as flags: 1 is T=0 and 2 is T=1.
    EXPECT_TRUE(card->Protocol() == 1 || card->Protocol() == 2);
    const QStringList log = Reader.Log()->ToStringList();
    // Guards the indexing below. One insertion writes a blank separator line followed by six
    // labelled lines in fixed order.
    ASSERT_GE(log.size(), 7);
    EXPECT_EQ(log[0], QString());
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("In: ")));
    EXPECT_EQ(log[2], QStringLiteral("Reader: ") + TVirtualCard::ReaderName());
    EXPECT_EQ(log[3], QStringLiteral("ATR: ") + card->ATR());
    EXPECT_TRUE(log[4].startsWith(QStringLiteral("Vendor: ")));
    EXPECT_TRUE(log[5].startsWith(QStringLiteral("ICCType: ")));
    EXPECT_TRUE(log[6].startsWith(QStringLiteral("Serial: ")));

    // Card out: disconnected, logged, told.
    Codes.clear();
    Card.Remove();
    ASSERT_TRUE(Heard(cnCardOut));
    // The reader is empty afterwards.
    ASSERT_TRUE(Heard(cnEmpty));
    // The exact order matters: the connection is dropped first, then the card is reported out,
    // then the reader is reported empty.
    EXPECT_EQ(Codes, (QList<int>{cnDisconnected, cnCardOut, cnEmpty}));
    EXPECT_EQ(Reader.FirstConnectedCard(), nullptr);
    EXPECT_TRUE(Reader.Log()->ToStringList().last().startsWith(QStringLiteral("Out: ")));
    EXPECT_TRUE(Reader.Log()->ToStringList().last().endsWith(TVirtualCard::ReaderName()));
    try {
        // The slot object is still used after its card has gone; it must answer with the "no
        // smartcard" error and not with stale connection data.
        card->CheckConnected();
        FAIL() << "a card that went out still counts as connected";
    } catch (const ECardReaderError &error) {
        EXPECT_EQ(error.Message(), CardErrorText(kScardNoSmartcard));
    }

    // Closing announces itself last, empties the list of readers and gives up the PC/SC context.
    Reader.Close();
    EXPECT_EQ(Codes.last(), int(cnReaderClosed));
    EXPECT_TRUE(Reader.Readers()->ToStringList().isEmpty());
    EXPECT_FALSE(Reader.HasContext());
}

TEST_F(CardReaderTest, CommandsAndStatusWords)
{
    TCardItem *card = InsertCard();
    ASSERT_NE(card, nullptr);
    Variant result;
    // With cfoSW the result is the status word as hex text; spaces in the command are ignored.
    card->Execute(QStringLiteral("00 A4 00 0C 02 3F 00"), Variant(), result, cfoSW, cfiNull,
                  Variant());
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));
    EXPECT_EQ(card->SW_12(), QStringLiteral("9000"));
    EXPECT_EQ(card->SW1(), 0x90);

    // A missing file: the ErrorList text of its status word, else the unexpected-result text.
    card->ErrorList()->Add(QStringLiteral("6A82=File not found"));
    try {
        card->Execute(QStringLiteral("00A4000C021234"), Variant(), result, cfoSW, cfiNull,
                      Variant());
        FAIL() << "a missing file passed";
    } catch (const ECardReaderError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("File not found"));
    }
    // The status word is stored before the exception leaves Execute, so callers can still read it
    // afterwards.
    EXPECT_EQ(card->SW_12(), QStringLiteral("6A82"));
    card->ErrorList()->Clear();
    try {
        // Judges the stored 6A82 again without sending anything; with the list now empty it falls
        // back to the general text.
        card->Check9000();
        FAIL();
    } catch (const ECardReaderError &error) {
        EXPECT_EQ(error.Message(), CardErrorText(kScardUnexpected));
    }
    // Without the automatic check the same failing select returns normally, leaving the caller to
    // look at the status word.
    card->SetAutoCheck(false);
    EXPECT_NO_THROW(card->Execute(QStringLiteral("00A4000C021234"), Variant(), result, cfoSW,
                                  cfiNull, Variant()));
    card->SetAutoCheck(true);

    // Placeholders: one value fills every one, a list fills them in turn.
    card->Execute(QStringLiteral("00 A4 00 0C ?"), Variant(), result, cfoSW, cfiNull,
                  Variant("023F00"));
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));
    // 02 and 3F00 go into the two placeholders, giving 00A4000C023F00, the same command as the
    // single value above.
    card->Execute(QStringLiteral("00A4000C??"), Variant(), result, cfoSW, cfiNull,
                  Variant(std::vector<Variant>{Variant("02"), Variant("3F00")}));
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));

    // Appended arguments: a word is two big-endian bytes, a double word four.
    card->Transmit(HexToBytes(QStringLiteral("00A4000C02")), Variant(0x3F00), result, cfoSW,
                   cfiWord);
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));
    // Sent commands are logged with a leading "< ", here showing 0x3F00 appended as the bytes 3F
    // 00.
    EXPECT_TRUE(Reader.Log()->ToStringList().contains(QStringLiteral("< 00A4000C023F00")));
    card->Transmit(HexToBytes(QStringLiteral("00A4000C02")), Variant(0x3F00), result, cfoSW,
                   cfiDWord);
    // Just the logged bytes are checked: the header announces two data bytes, but the double word
    // appends four, 00 00 3F 00.
    EXPECT_TRUE(Reader.Log()->ToStringList().contains(QStringLiteral("< 00A4000C0200003F00")));
    // The hex text is turned into three bytes, the first being the length byte that the header
    // here lacks.
    card->Transmit(HexToBytes(QStringLiteral("00A4000C")), Variant("023F00"), result, cfoSW,
                   cfiByteStr);
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));

    // Validation before anything is sent.
    EXPECT_THROW(card->Transmit(QByteArray(), Variant(), result, cfoSW, cfiNull), ECardReaderError);
    // Both an empty command and one of 263 bytes are refused with an exception.
    EXPECT_THROW(card->Transmit(QByteArray(263, '\0'), Variant(), result, cfoSW, cfiNull),
                 ECardReaderError);
}

TEST_F(CardReaderTest, LibraryFunctionsAreCardVerbs)
{
    // An entry of the library describes one card type and holds its functions. Add returns the
    // general item type, hence the casts.
    auto *entry = static_cast<TSCLItem *>(Reader.Lib()->Add());
    auto *select = static_cast<TSCUDF *>(entry->UDFList()->Add());
    select->SetName(QStringLiteral("SelectFile"));
    select->SetAPDU(QStringLiteral("00A4000C02"));
    select->SetInFmt(cfiWord);
    select->SetOutFmt(cfoSW);
    TCardItem *card = nullptr;
    Reader.Open();
    ASSERT_TRUE(Card.Insert());
    ASSERT_TRUE(Heard(cnCardIn));
    card = Reader.FirstConnectedCard();
    ASSERT_NE(card, nullptr);
    Variant result;
    // The function belongs to the card type of its ATR only.
    EXPECT_FALSE(card->CallFunction(QStringLiteral("selectfile"), {Variant(0x3F00)}, result));
    // The lower-case ATR and the lower-case function name both still match, so neither comparison
    // depends on case. The word argument completes the stored command to 00A4000C023F00.
    entry->SetATR(card->ATR().toLower());
    ASSERT_TRUE(card->CallFunction(QStringLiteral("selectfile"), {Variant(0x3F00)}, result));
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));

    // The same through the script verbs of the card and the reader.
    ASSERT_TRUE(card->EvalScriptVerb(QStringLiteral("SelectFile"), {Variant(0x3F00)}, result));
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));
    // The verb takes its arguments in another order than Execute: command, data, placeholder
    // values, input format, output format.
    ASSERT_TRUE(card->EvalScriptVerb(QStringLiteral("execute"),
                                     {Variant("00A4000C?"), Variant(), Variant("023F00"),
                                      Variant(int(cfiNull)), Variant(int(cfoSW))},
                                     result));
    EXPECT_EQ(result.AsString(), QStringLiteral("9000"));
    // Checks the 9000 left by the execute verb just before it.
    ASSERT_TRUE(card->EvalScriptVerb(QStringLiteral("check9000"), {}, result));
    EXPECT_TRUE(result.AsBoolean());
    ASSERT_TRUE(card->EvalScriptVerb(QStringLiteral("handle"), {}, result));
    EXPECT_EQ(result.AsInt64(), qint64(card->Handle()));
    // The card accepts an unknown verb and leaves a result that reads as true, whereas the reader
    // below reports an unknown verb as false.
    ASSERT_TRUE(card->EvalScriptVerb(QStringLiteral("nosuchfunction"), {}, result));
    EXPECT_TRUE(result.AsBoolean());
    ASSERT_TRUE(Reader.EvalScriptVerb(QStringLiteral("Card"), {}, result));
    EXPECT_EQ(result.AsInteger(), card->ID());
    ASSERT_TRUE(Reader.EvalScriptVerb(QStringLiteral("checkcard"), {}, result));
    EXPECT_FALSE(Reader.EvalScriptVerb(QStringLiteral("nosuchverb"), {}, result));
}

TEST_F(CardReaderTest, FiltersAndAutoConnect)
{
    // Names in this filter are excluded, and the upper-case spelling shows that case does not
    // matter.
    Reader.DevFilter()->Add(TVirtualCard::ReaderName().toUpper());
    Reader.Open();
    ASSERT_TRUE(Card.Insert());
    // The card is there, but a filtered reader's cards are ignored.
    TVirtualCard::WaitFor([] { return false; });
    // The condition above is false on purpose, so the wait runs its full time before the absence
    // of news is judged.
    EXPECT_TRUE(CardCodes().isEmpty());
    EXPECT_EQ(Reader.Log()->Count(), 0);
    Card.Remove();
    Reader.Close();

    // Closing adds cnReaderClosed, which CardCodes does not filter out, so the list is cleared
    // after each Close.
    Codes.clear();
    Reader.DevFilter()->Clear();
    // Without automatic connection the card is still announced and logged, but no cnConnected
    // comes and the client gets a null slot.
    Reader.SetAutoConnect(false);
    Reader.Open();
    ASSERT_TRUE(Card.Insert());
    ASSERT_TRUE(Heard(cnCardIn));
    EXPECT_EQ(CardCodes(), QList<int>{cnCardIn});
    EXPECT_EQ(Slots.last(), nullptr);
    EXPECT_EQ(Reader.FirstConnectedCard(), nullptr);
    // There is no slot to ask, so the ATR is read from the log: index 3 is the "ATR: " line, and
    // mid(5) drops that five-character label. The index holds because the filtered round wrote
    // nothing.
    const QString atr = Reader.Log()->ToStringList().at(3).mid(5);
    Card.Remove();
    Reader.Close();

    Codes.clear();
    // The previous round logged its card, so the log must be emptied for the zero count below to
    // mean anything.
    Reader.Log()->Clear();
    Reader.ATRFilter()->Add(atr.toLower());
    Reader.Open();
    ASSERT_TRUE(Card.Insert());
    TVirtualCard::WaitFor([] { return false; });
    EXPECT_TRUE(CardCodes().isEmpty());
    EXPECT_EQ(Reader.Log()->Count(), 0);
}

} // namespace
