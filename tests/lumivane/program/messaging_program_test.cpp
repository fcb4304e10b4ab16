// The messaging tasks in the running program: a bus stream names them by class, and the
// classes the program registers at start-up read them.
#include "program_fixture.h"

#include "lumivane/messaging/messengers.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"

#include <memory>

namespace {

using MessagingProgramTest = RealProgramTest;

} // namespace

// The stream is given in text form, turned to binary, and read back while the program runs, when
// its classes are registered. What was read goes into variables declared outside the loop and is
// checked once RunStartupSteps has returned.
TEST_F(MessagingProgramTest, TheProgramReadsMessagingTasksFromABusStream)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QString answerClass, broadcasterClass, sep, commands;
    bool hidden = false;
    host.RunMessageLoop = [&] {
        // TextToBinary turns the object text into the binary form that the reader takes from the
        // stream. In that text '%' is a quoted string, so ArgSep must come back as the bare
        // character %.
        TMemoryStream in(TextToBinary(QStringLiteral("object Answer: TAutoAnswer\r\n"
                                                     "  ArgSep = '%'\r\n"
                                                     "  Commands.Strings = (\r\n"
                                                     "    'STATUS')\r\n"
                                                     "end\r\n")));
        std::unique_ptr<TComponent> read(ReadComponentFromStream(&in, nullptr));
        // Another class, or no object at all, gives null here. The strings then stay empty and
        // hidden stays false, so the checks after the run report it without a null pointer being
        // used.
        if (auto *answer = dynamic_cast<TAutoAnswer *>(read.get())) {
            answerClass = answer->ClassName();
            sep = answer->ArgSep();
            // Trimmed, so that a line break after the only entry does not spoil the comparison
            // with STATUS.
            commands = answer->Commands()->Text().trimmed();
            hidden = answer->IsHidden();
        }
        TMemoryStream other(TextToBinary(QStringLiteral("object News: TBroadcaster\r\n"
                                                        "  Subject = 'Hi'\r\n"
                                                        "end\r\n")));
        std::unique_ptr<TComponent> news(ReadComponentFromStream(&other, nullptr));
        if (news) broadcasterClass = news->ClassName();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(answerClass, QStringLiteral("TAutoAnswer"));
    EXPECT_EQ(sep, QStringLiteral("%"));
    EXPECT_EQ(commands, QStringLiteral("STATUS"));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(broadcasterClass, QStringLiteral("TBroadcaster"));
}
