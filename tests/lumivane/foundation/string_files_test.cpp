/*
 * Covers a string file, which holds lines and an optional URL, and a string log, which holds a
 * list of lines with a size limit. The streaming tests give a holder component a name, change its
 * two sub-objects and turn it into bytes. The bytes then become text, to see which properties were
 * written, or fill a second holder, to see what survives. The trimming tests use a log by itself,
 * with no holder and no class registration.
 */
#include "lumivane/foundation/string_files.h"

#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A component that publishes one of each, as device components do.
class TLogHolder : public TComponent {
    LV_CLASS(TLogHolder)
public:
    explicit TLogHolder(TComponent *owner) : TComponent(owner) {}
    TStringFile *Script() const { return m_script.get(); }
    // Both setters copy the contents into the object the holder already owns, so the caller keeps
    // its own value. SetLog dereferences its argument and so must not be given null.
    void SetScript(TStringFile *value) { m_script->Assign(value); }
    TStringLog *Log() const { return m_log.get(); }
    void SetLog(TStringLog *value) { m_log->Assign(*value); }

private:
    std::unique_ptr<TStringFile> m_script = std::make_unique<TStringFile>();
    std::unique_ptr<TStringLog> m_log = std::make_unique<TStringLog>();
};

// The names given here become the prefixes in the text form, as in Script.URL and Log.Size, which
// the tests search for.
LV_PUBLISHED(TLogHolder, TComponent)
{
    c.Prop("Script", &Self::Script, &Self::SetScript);
    c.Prop("Log", &Self::Log, &Self::SetLog);
}

// Appends to the list without clearing it. The texts are read as Latin-1, so other characters
// would come out wrong.
void Lines(TStringList &list, std::initializer_list<const char *> texts)
{
    for (const char *t : texts) list.Add(QString::fromLatin1(t));
}

QString AsText(TComponent *component)
{
    return BinaryToText(ComponentToBytes(component));
}

std::unique_ptr<TLogHolder> ReadBack(TComponent *component)
{
    // The copy has no owning component, so the returned pointer alone is responsible for deleting
    // it.
    auto copy = std::make_unique<TLogHolder>(nullptr);
    TMemoryStream stream(ComponentToBytes(component));
    ReadComponentFromStream(&stream, copy.get());
    return copy;
}

} // namespace

TEST(StringFile, AUrlStreamsAloneAndCountsAsContent)
{
    RegisterStringFileClasses();
    TLogHolder holder(nullptr);
    holder.SetName(QStringLiteral("Holder"));
    EXPECT_FALSE(holder.Script()->HasContent());

    TStringList lines;
    Lines(lines, {"ATZ", "AT+CMGF=1"});
    holder.Script()->SetText(&lines);
    EXPECT_TRUE(holder.Script()->HasContent());
    std::unique_ptr<TLogHolder> inlineCopy = ReadBack(&holder);
    EXPECT_EQ(inlineCopy->Script()->Text()->Text(), lines.Text());

    // Once a URL is set, the lines stay in memory but are no longer streamed: the text form has
    // the URL and no ATZ. The assigned copy further down still gets both lines.
    holder.Script()->SetURL(QStringLiteral("modem.txt"));
    const QString text = AsText(&holder);
    EXPECT_TRUE(text.contains(QStringLiteral("Script.URL = 'modem.txt'"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ATZ"))) << text.toStdString();

    TStringFile onlyUrl;
    onlyUrl.SetURL(QStringLiteral("list.txt"));
    EXPECT_TRUE(onlyUrl.HasContent()) << "a URL without lines";

    TStringFile copy;
    copy.Assign(holder.Script());
    EXPECT_EQ(copy.URL(), QStringLiteral("modem.txt"));
    EXPECT_EQ(copy.Text()->Count(), 2);
}

TEST(StringLog, KeepsItsNewestLinesWithASlack)
{
    // A limit of 10 tolerates 11 lines and 1000 tolerates 1100; one more line cuts the log back to
    // the limit itself. A size of zero or less means no limit.
    struct {
        int size;
        int added;
        int kept;
    } cases[] = {
        {10, 11, 11},                    // the slack of one line
        {10, 12, 10},                    // the twelfth line trims back to ten
        {1000, 1100, 1100},              // a tenth of slack above 256 lines
        {1000, 1101, 1000}, {0, 50, 50}, // keeps everything
        {-1, 5, 5},
    };
    for (const auto &c : cases) {
        TStringLog log;
        log.SetSize(c.size);
        // The log is not enabled here, yet Add stores every line. The enabled flag holds back
        // AddLines only, as the next test shows.
        for (int i = 1; i <= c.added; ++i) log.Add(QString::number(i));
        ASSERT_EQ(log.Count(), c.kept) << c.size << " " << c.added;
        EXPECT_EQ(log.Strings(log.Count() - 1), QString::number(c.added)) << "newest kept";
        // Lines are numbered from 1, so with 12 added and 10 kept the first one left is 12 - 10 +
        // 1 = 3.
        EXPECT_EQ(log.Strings(0), QString::number(c.added - c.kept + 1)) << "oldest dropped";
    }
}

TEST(StringLog, AddsLinesOnlyWhileEnabledAndTrimsAfterTheUpdate)
{
    TStringLog log;
    log.SetSize(3);
    TStringList five;
    Lines(five, {"a", "b", "c", "d", "e"});
    log.AddLines(five);
    EXPECT_EQ(log.Count(), 0) << "disabled";
    log.SetEnabled(true);
    // Five lines exceed the limit of 3 and its slack of one, so the log drops to c, d and e.
    log.AddLines(five);
    ASSERT_EQ(log.Count(), 3);
    EXPECT_EQ(log.Strings(0), QStringLiteral("c"));

    // Shrinking the size trims at once; then the slack of one line applies again.
    log.SetSize(1);
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Strings(0), QStringLiteral("e"));
    // With a limit of 1, f makes two lines, which the slack allows. Then g makes three, and the
    // log is cut to g alone.
    log.Add(QStringLiteral("f"));
    EXPECT_EQ(log.Count(), 2);
    log.Add(QStringLiteral("g"));
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Strings(0), QStringLiteral("g"));
}

TEST(StringLog, StreamsItsSettingsAndLines)
{
    RegisterStringFileClasses();
    TLogHolder holder(nullptr);
    holder.SetName(QStringLiteral("Holder"));
    holder.Log()->SetSize(20);
    holder.Log()->SetEnabled(true);
    holder.Log()->Add(QStringLiteral("port opened"));
    const QString text = AsText(&holder);
    EXPECT_TRUE(text.contains(QStringLiteral("Log.Size = 20"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Log.Enabled = True"))) << text.toStdString();

    std::unique_ptr<TLogHolder> copy = ReadBack(&holder);
    EXPECT_EQ(copy->Log()->Size(), 20);
    EXPECT_TRUE(copy->Log()->Enabled());
    // A count of exactly one shows that reading back neither loses the line nor adds it twice.
    ASSERT_EQ(copy->Log()->Count(), 1);
    EXPECT_EQ(copy->Log()->Strings(0), QStringLiteral("port opened"));
}
