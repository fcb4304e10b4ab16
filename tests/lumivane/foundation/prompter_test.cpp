/*
 * Checks a message service through a double that keeps a record of each shown message and answers
 * from a scripted list, so that no dialog opens. The fixture gives the double a small catalogue of
 * numbered texts. A test then asks for a message by number and arguments, and compares the answer,
 * the record and the service's own log. Two tests build the real service instead and replace the
 * dialog factory or switch the desktop off. The dictionary, the call queue, the dialog slots,
 * HelpDeskURL and the command line are shared by the whole process, so they are reset around the
 * tests.
 */
#include "lumivane/foundation/prompter.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

// An exception class of a later layer, at namespace scope so that its name is plain.
LV_DECLARE_EXCEPTION(EPrompterTestError, EStreamError);

namespace {

class PrompterTest : public ::testing::Test {
protected:
    // Clears the shared queue and dictionary before installing the double, so that a test starts
    // without entries left by code that ran earlier in the process.
    void SetUp() override
    {
        FreeProcQueue();
        FreeDictionary();
        HelpDeskURL.clear();
        prompts = TPrompterDouble::Install();
        // An entry is "number=text". 50142 is the fallback for a number that is not found, 50013
        // the text for an unknown exception and 50217 the pattern for a pair. Number 50001 is left
        // out on purpose: it passes its argument through as the text.
        auto &catalogue = prompts->Catalogue();
        catalogue.Add("50047=File %s is missing");
        catalogue.Add("50013=Unknown error");
        catalogue.Add("50117=Choose one");
        catalogue.Add("50142=Message %d is not in the catalogue");
        catalogue.Add("50217=%s: %s");
        catalogue.Add("50300=Value %s of %d");
        catalogue.Add("50301=Hundred %s percent");
        catalogue.Add("50302=Ask %HelpDeskURL% or %HelpDeskURL%\\nthanks");
        catalogue.Add("50303=Save changes...");
        catalogue.Add("50304=Saved.");
        catalogue.Add("50305=Number %d");
    }
    // Also undoes what single tests change: the dialog slots, the interactive flag and the command
    // line. Some tests uninstall the double themselves, so Uninstall has to accept a second call.
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        FreeProcQueue();
        FreeDictionary();
        HelpDeskURL.clear();
        DialogServices() = TDialogServiceSlots{};
        IsInteractive = false;
        SetCommandLine(QStringList());
    }

    // Set by SetUp. A test that calls Uninstall must not use this pointer afterwards.
    TPrompterDouble *prompts = nullptr;
};

// One row for FormatMessage. The first element of Args is the message number and the rest are its
// arguments; Expected is UTF-8.
struct TFormatCase {
    const char *Name;
    TMessageArgs Args;
    const char *Expected;
};

// A number without arguments is not formatted, which is why "%s" survives in 50301. The two
// characters backslash and n become CR LF, also when they came in with an argument: "a\nb" for
// 50300 ends as "Value a", a line break and "b of 1".
TEST_F(PrompterTest, FormatMessage)
{
    HelpDeskURL = "https://help.example";
    const TFormatCase cases[] = {
        {"no arguments", {}, "MsgId is missing!"},
        {"pass-through", {50001, "plain"}, "plain"},
        {"line break in pass-through", {50001, "first\\nsecond"}, "first\r\nsecond"},
        {"formatted", {50300, "x", 7}, "Value x of 7"},
        {"unformatted keeps %s", {50301}, "Hundred %s percent"},
        {"missing number", {51999}, "Message 51999 is not in the catalogue"},
        {"help desk and line break",
         {50302},
         "Ask https://help.example or https://help.example\r\nthanks"},
        {"line break inside an argument", {50300, "a\\nb", 1}, "Value a\r\nb of 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prompts->FormatMessage(c.Args), QString::fromUtf8(c.Expected)) << c.Name;
}

// The number is cut to its low 16 bits: 65536 + 50305 is 115841, which is looked up and recorded
// as 50305.
TEST_F(PrompterTest, FormatMessageRecordsTheNumberAsUnsigned16Bits)
{
    prompts->FormatMessage({50300, "x", 1});
    EXPECT_EQ(prompts->MsgId(), 50300);
    prompts->FormatMessage({65536 + 50305, 4});
    EXPECT_EQ(prompts->MsgId(), 50305);
}

TEST_F(PrompterTest, MissingNumberWithoutFallbackTextIsEmpty)
{
    // This removes 50142 as well, so there is no text left to report the missing number with.
    prompts->Catalogue().Clear();
    EXPECT_EQ(prompts->FormatMessage({50300, "x", 1}), "");
}

// "%d" gets a text, so formatting raises. That has to happen before the message is recorded or
// logged, or a failed message would leave a trace.
TEST_F(PrompterTest, FormatErrorRaisesAndShowsNothing)
{
    EXPECT_ANY_THROW(prompts->Inform({50305, "not a number"}));
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(prompts->Log().Count(), 0);
}

TEST_F(PrompterTest, InformRecordsKindNumberArgumentsAndDetail)
{
    // The detail gets the same line break conversion as the message text.
    prompts->Inform({50047, "/tmp/a.zqm"}, "more\\ndetail");
    ASSERT_EQ(prompts->Records.size(), 1u);
    const TPromptRecord &r = prompts->Records[0];
    EXPECT_EQ(r.Kind, pkInformation);
    EXPECT_EQ(r.Number, 50047);
    EXPECT_EQ(r.Arguments, QStringList({"/tmp/a.zqm"}));
    EXPECT_EQ(r.Text, "File /tmp/a.zqm is missing");
    EXPECT_EQ(r.Detail, "more\r\ndetail");
    // Caption, text and detail are consumed by the message.
    EXPECT_TRUE(prompts->Text().isEmpty());
    EXPECT_TRUE(prompts->Detail().isEmpty());
    EXPECT_TRUE(prompts->Caption().isEmpty());
}

TEST_F(PrompterTest, EmptyCaptionBecomesTheProgramName)
{
    // The caption comes from the last part of the program path, with the first letter in upper
    // case and the rest in lower case: "DATA" gives "Data".
    SetCommandLine({"/usr/lib/DATA"});
    prompts->InformText("hello");
    EXPECT_EQ(prompts->Records.at(0).Caption, "Data");
}

// The three dots of a menu caption are removed, but the single full stop that ends a sentence
// stays.
TEST_F(PrompterTest, ShownTextDropsAccelerators)
{
    prompts->Inform({50303});
    prompts->Inform({50304});
    ASSERT_EQ(prompts->Records.size(), 2u);
    EXPECT_EQ(prompts->Records[0].Text, "Save changes");
    EXPECT_EQ(prompts->Records[1].Text, "Saved.");
}

TEST_F(PrompterTest, ConfirmAnswers)
{
    // Answers are used up in order, one for each message. Button 0 stands for a dialog closed
    // without a button, which Confirm treats as No.
    prompts->Answers = {{kPromptYes}, {kPromptNo}, {0}};
    EXPECT_TRUE(prompts->Confirm({50301}));
    EXPECT_FALSE(prompts->Confirm({50301}));
    EXPECT_FALSE(prompts->ConfirmText("closed without a button"));
    EXPECT_EQ(prompts->Records.at(2).Kind, pkConfirm);
}

TEST_F(PrompterTest, WithoutShowDialogOptionConfirmGivesTheDefaultAnswer)
{
    // Clears kPromptShowDialog. Confirm then returns the default answer, which starts as true,
    // while AskYesNoCancel returns 0, a value that matches none of its buttons.
    prompts->SetOptions(0);
    EXPECT_TRUE(prompts->Confirm({50301}));
    prompts->SetDefaultAnswer(false);
    EXPECT_FALSE(prompts->Confirm({50301}));
    EXPECT_EQ(prompts->AskYesNoCancel({50301}), 0);
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(prompts->Log().Count(), 0);
}

TEST_F(PrompterTest, WithoutDesktopTheRealServiceShowsNothing)
{
    IsInteractive = false;
    int created = 0;
    // Counts its calls before returning null, so even an attempt to create a dialog would show up
    // in the test.
    DialogServices().CreatePromptDialog = [&]() -> std::unique_ptr<IPromptDialog> {
        ++created;
        return nullptr;
    };
    // The double would bypass the check for a desktop, so this test needs a real service.
    TPrompter real;
    EXPECT_TRUE(real.Confirm({50001, "x"}));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(real.Log().Count(), 0);
}

// Literal numbers pin the values of the button constants: 6 for Yes, 7 for No and 2 for the third
// button.
TEST_F(PrompterTest, AskYesNoCancelReturnsTheButton)
{
    prompts->Answers = {{kPromptYes}, {kPromptNo}, {kPromptThird}};
    EXPECT_EQ(prompts->AskYesNoCancel({50301}), 6);
    EXPECT_EQ(prompts->AskYesNoCancel({50301}), 7);
    EXPECT_EQ(prompts->AskYesNoCancel({50301}), 2);
    EXPECT_EQ(prompts->Records.at(0).Kind, pkYesNoCancel);
}

// One row for ConfirmSuppressible: the scripted button and check box, the caller's suppress state
// before and after the call, and the returned answer.
struct TSuppressCase {
    int Button;
    bool BoxTicked;
    bool Before;
    bool Answer;
    bool After;
};

// Only Yes copies the box into the caller's state, and it does so in both directions: an unticked
// box turns true into false. No and a closed dialog set the state to false whatever it was before.
TEST_F(PrompterTest, ConfirmSuppressible)
{
    const TSuppressCase cases[] = {
        {kPromptYes, true, false, true, true},  {kPromptYes, false, true, true, false},
        {kPromptNo, true, false, false, false}, // No never suppresses, even with the box ticked
        {kPromptNo, false, true, false, false}, {0, true, true, false, false},
    };
    for (const auto &c : cases) {
        // The middle value is the chosen list index, which a plain question does not use.
        prompts->Answers = {{c.Button, -1, c.BoxTicked}};
        bool suppress = c.Before;
        EXPECT_EQ(prompts->ConfirmSuppressible({50301}, suppress), c.Answer);
        EXPECT_EQ(suppress, c.After);
    }
    EXPECT_EQ(prompts->Records.at(0).Kind, pkConfirmSuppressible);
}

// With no dialog there is no check box to read, so the caller's true must survive together with
// the default answer.
TEST_F(PrompterTest, ConfirmSuppressibleWithoutDialogKeepsTheState)
{
    prompts->SetOptions(0);
    bool suppress = true;
    EXPECT_TRUE(prompts->ConfirmSuppressible({50301}, suppress));
    EXPECT_TRUE(suppress);
}

TEST_F(PrompterTest, ChooseItem)
{
    // The second answer carries index 0 and a ticked box next to No, so the test notices if either
    // is taken over without a confirmation.
    prompts->Answers = {{kPromptYes, 2, true}, {kPromptNo, 0, true}};
    bool suppress = false;
    EXPECT_EQ(prompts->ChooseItem("Pick", "one\r\ntwo\r\nthree", 1, suppress), 2);
    EXPECT_TRUE(suppress);
    const TPromptRecord &r = prompts->Records.at(0);
    EXPECT_EQ(r.Kind, pkChoice);
    EXPECT_EQ(r.Caption, "Pick");
    EXPECT_EQ(r.Items, QStringList({"one", "two", "three"}));
    // Not confirmed: the index passed in comes back and the suppress state stays.
    suppress = false;
    EXPECT_EQ(prompts->ChooseItem("Pick", "one\r\ntwo", 1, suppress), 1);
    EXPECT_FALSE(suppress);
}

// EAbort stops the caller's work without a second message, because the error has already been
// shown. Hence exactly one record.
TEST_F(PrompterTest, FailShowsTheErrorThenAbortsSilently)
{
    EXPECT_THROW(prompts->Fail({50047, "x.zqm"}), EAbort);
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Kind, pkError);
    EXPECT_EQ(prompts->Records[0].Number, 50047);
}

TEST_F(PrompterTest, RequireFile)
{
    QTemporaryDir dir;
    const QString present = dir.filePath("present.txt");
    // Opening for writing creates the file. It stays empty, since only its existence matters here.
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NO_THROW(prompts->RequireFile(present));
    EXPECT_TRUE(prompts->Records.empty());
    const QString absent = dir.filePath("absent.txt");
    EXPECT_THROW(prompts->RequireFile(absent), EAbort);
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList({absent}));
    EXPECT_EQ(prompts->Records[0].Text, "File " + absent + " is missing");
}

// The lookup starts at the exception's own class name and goes up through its parents until the
// dictionary has a translation. A text given by the caller takes precedence, and without a
// platform exception the text of 50013 is used. Each result is shown as pass-through message
// 50001, so that is the recorded number.
TEST_F(PrompterTest, ShowExceptionTranslatesTheClassOrAParent)
{
    TStringList table;
    table.Add("EStreamError=Stream trouble");
    table.Add(
        "EConvertError=econverterror"); // same as the class name apart from case: no translation
    table.Add("Exception=General failure");
    GetDictionary()->Assign(table);

    prompts->ShowException(nullptr, "given text");
    EFOpenError open("cannot open");
    prompts->ShowException(&open);
    EConvertError convert("bad");
    prompts->ShowException(&convert);
    std::runtime_error foreign("foreign");
    prompts->ShowException(&foreign);
    prompts->ShowException(nullptr);

    ASSERT_EQ(prompts->Records.size(), 5u);
    EXPECT_EQ(prompts->Records[0].Text, "given text");
    EXPECT_EQ(prompts->Records[1].Text, "Stream trouble");  // EFOpenError -> EStreamError
    EXPECT_EQ(prompts->Records[2].Text, "General failure"); // EConvertError -> Exception
    EXPECT_EQ(prompts->Records[3].Text, "Unknown error");   // not a platform exception
    EXPECT_EQ(prompts->Records[4].Text, "Unknown error");
    for (const auto &r : prompts->Records) {
        EXPECT_EQ(r.Kind, pkError);
        EXPECT_EQ(r.Number, 50001);
    }
}

// The dictionary has no entry for EPrompterTestError itself. The first message must come before
// the registration, because it shows the result for a class whose parent is still unknown.
TEST_F(PrompterTest, ShowExceptionWalksRegisteredParents)
{
    GetDictionary()->Add("EStreamError", "Stream trouble");
    GetDictionary()->Add("Exception", "General failure");
    EPrompterTestError error("x");
    prompts->ShowException(&error); // unknown class: walked as a platform Exception
    RegisterExceptionClassParent("EPrompterTestError", "EStreamError");
    prompts->ShowException(&error);
    ASSERT_EQ(prompts->Records.size(), 2u);
    EXPECT_EQ(prompts->Records[0].Text, "General failure");
    EXPECT_EQ(prompts->Records[1].Text, "Stream trouble");
}

TEST_F(PrompterTest, FormatPairTextShowsNothing)
{
    EXPECT_EQ(prompts->FormatPairText("Node", "Table"), "Node: Table");
    EXPECT_TRUE(prompts->Records.empty());
}

// An entry is seven lines: an opening tag, caption, "t" line, text, detail, button and a closing
// tag. The tests on the log limit rely on this count.
TEST_F(PrompterTest, LogEntryRecordsTheAnswer)
{
    prompts->Answers = {{kPromptNo}};
    // The caption has to be set before the question, since showing a message uses it up.
    prompts->SetCaption("Question");
    prompts->ConfirmDetail({50300, "a", 1}, "why");
    const TStringList &log = prompts->Log();
    ASSERT_EQ(log.Count(), 7);
    EXPECT_EQ(log[0], "<msg>");
    EXPECT_EQ(log[1], "<h>Question</h>");
    // The two tags take 3 + 4 = 7 characters, so a size above 7 means there is something between
    // them.
    EXPECT_TRUE(log[2].startsWith("<t>") && log[2].endsWith("</t>") && log[2].size() > 7)
        << log[2].toStdString();
    EXPECT_EQ(log[3], "<s1>Value a of 1</s1>");
    EXPECT_EQ(log[4], "<s2>why</s2>");
    EXPECT_EQ(log[5], "<mr>7</mr>");
    EXPECT_EQ(log[6], "</msg>");
}

// A text with a line break must stay one item of the log. Split in two it would make eight lines
// and upset the count by which old entries are dropped.
TEST_F(PrompterTest, LogKeepsMultiLineTextsAsOneLine)
{
    prompts->Inform({50001, "one\\ntwo"});
    ASSERT_EQ(prompts->Log().Count(), 7);
    EXPECT_EQ(prompts->Log()[3], "<s1>one\r\ntwo</s1>");
}

// 37 entries of seven lines make 259. The 38th would make 266, so the oldest seven lines go and
// the count is 259 again. The last entry then covers indexes 252 to 258, with its text at 258 - 3
// = 255.
TEST_F(PrompterTest, LogDropsTheOldestEntryPastTheLimit)
{
    for (int i = 0; i < 37; ++i) prompts->Inform({50001, QString("message %1").arg(i)});
    ASSERT_EQ(prompts->Log().Count(), 259);
    EXPECT_EQ(prompts->Log()[3], "<s1>message 0</s1>");
    prompts->Inform({50001, "message 37"});
    EXPECT_EQ(prompts->Log().Count(), 259);
    EXPECT_EQ(prompts->Log()[3], "<s1>message 1</s1>");
    EXPECT_EQ(prompts->Log()[258 - 3], "<s1>message 37</s1>");
    for (int i = 38; i < 100; ++i) {
        prompts->Inform({50001, QString("message %1").arg(i)});
        // 263 is less than 38 entries need, so at most 37 whole entries can remain after each
        // message.
        EXPECT_LE(prompts->Log().Count(), 263);
    }
}

// Ending a drag is queued, not done at once. Two messages before the queue runs share one queued
// call, so EndDrag runs once.
TEST_F(PrompterTest, MessageEndsAnyDragOnceThroughTheQueue)
{
    int ended = 0;
    DialogServices().EndDrag = [&] { ++ended; };
    prompts->InformText("one");
    prompts->InformText("two");
    ASSERT_EQ(GetProcQueue()->Count(), 1);
    // The queued call is bound to its prompter, which lets it be removed when that prompter goes
    // away, as the next test checks.
    EXPECT_EQ(GetProcQueue()->Items(0).Bound(), prompts);
    GetProcQueue()->RunQueued();
    EXPECT_EQ(ended, 1);
}

TEST_F(PrompterTest, FreedPrompterLeavesNoQueuedCall)
{
    prompts->InformText("one");
    ASSERT_EQ(GetProcQueue()->Count(), 1);
    TPrompterDouble::Uninstall();
    EXPECT_TRUE(GetProcQueue()->IsEmpty());
}

// The dialog raises while it is shown. The caption, text and detail must still be cleared, or they
// would turn up in the next message, and neither a log entry nor a queued call may remain.
TEST_F(PrompterTest, RealServiceUsesTheInstalledDialogAndClearsTextsOnError)
{
    IsInteractive = true;
    // The setters do nothing, so the service gets through its preparation and fails only in
    // ShowModal.
    struct TThrowingDialog : IPromptDialog {
        void SetCaption(const QString &) override {}
        void SetRemark(const QString &) override {}
        void SetDetail(const QString &) override {}
        void SetListCaption(const QString &) override {}
        void SetListItems(const QStringList &) override {}
        void SetListItemIndex(int) override {}
        int ListItemIndex() const override { return 0; }
        void SetSuppressCaption(const QString &) override {}
        void SetSuppressChecked(bool) override {}
        bool SuppressChecked() const override { return false; }
        void SetHelpContext(int) override {}
        void SetKind(int) override {}
        int ShowModal() override { throw std::runtime_error("dialog failed"); }
    };
    DialogServices().CreatePromptDialog = [] { return std::make_unique<TThrowingDialog>(); };
    TPrompter real;
    real.SetCaption("c");
    EXPECT_THROW(real.ConfirmDetail({50001, "text"}, "detail"), std::runtime_error);
    EXPECT_TRUE(real.Caption().isEmpty());
    EXPECT_TRUE(real.Text().isEmpty());
    EXPECT_TRUE(real.Detail().isEmpty());
    EXPECT_EQ(real.Log().Count(), 0);
    // No queue and an empty queue are equally good here.
    EXPECT_FALSE(ProcQueueExists() && GetProcQueue()->Count() > 0); // no drag-ending call
}

TEST_F(PrompterTest, GetPrompterMakesOneServiceWithTheSuppressCaption)
{
    // With the double gone, GetPrompter has to supply a service of its own, and the second call
    // must return the same one.
    TPrompterDouble::Uninstall();
    TPrompter *first = GetPrompter();
    EXPECT_EQ(first, GetPrompter());
    EXPECT_EQ(first->SuppressCaption(), "Don't Ask Again");
    EXPECT_EQ(first->Options(), kPromptShowDialog);
    EXPECT_TRUE(first->DefaultAnswer());
}

} // namespace
