// Every message number the program's code raises has a text in the configuration the program
// ships, read through the real start-up.
#include "program_fixture.h"

#include "lumivane/foundation/prompter.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// Numbers in the code that are not message numbers.
const std::set<int> kNotMessages = {
    60000, // a minute in milliseconds
};

// The message numbers (50001 to 64999) in the code of the program, comments and texts left out;
// each with the first file that uses it.
std::map<int, QString> MessageNumbersInCode()
{
    static const QRegularExpression skipped(
        QStringLiteral(R"re(//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression number(
        QStringLiteral(R"((?<![\w.])(5\d{4}|6[0-4]\d{3})(?![\w.]))"));
    std::map<int, QString> numbers;
    const QString root = QStringLiteral(LV_TEST_DATA_DIR "/../../lumivane");
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/testing/"))) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString code = QString::fromUtf8(file.readAll());
        code.replace(skipped, QStringLiteral(" "));
        for (const QRegularExpressionMatch &m : number.globalMatch(code)) {
            const int n = m.captured(1).toInt();
            if (n > 50001 && !kNotMessages.count(n))
                numbers.emplace(n, QDir(root).relativeFilePath(path));
        }
    }
    return numbers;
}

using MessageTextsTest = RealProgramTest;

TEST_F(MessageTextsTest, EveryNumberTheCodeRaisesHasAText)
{
    const std::map<int, QString> numbers = MessageNumbersInCode();
    // The scan finds the messages it must: the delete question and the save question.
    ASSERT_GT(numbers.size(), 100u);
    ASSERT_TRUE(numbers.count(50097));
    ASSERT_TRUE(numbers.count(50136));

    QStringList missing;
    host.RunMessageLoop = [&] {
        for (const auto &[n, file] : numbers)
            if (GetPrompter()->CatalogueText(QString::number(n)).isEmpty())
                missing << QStringLiteral("%1 (%2)").arg(n).arg(file);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(missing.isEmpty())
        << "no text: " << missing.join(QLatin1String(", ")).toStdString();
}

// The texts take the arguments their callers give: formatting them does not fail and leaves no
// format mark behind.
TEST_F(MessageTextsTest, TextsFormatWithTheirArguments)
{
    struct TCase {
        TMessageArgs Args;
        const char *Expected;
    };
    std::vector<TCase> cases;
    cases.push_back({{50097, QStringLiteral("Customers")}, "Delete Customers?"});
    cases.push_back({{50074, 3}, "Paste 3 records?"});
    cases.push_back({{50091, 2, 1.5, QStringLiteral("City"), QStringLiteral("Oulu")},
                     "2 records (counted in 1.500 ms) have City equal to \"Oulu\"."});
    cases.push_back(
        {{50401, QStringLiteral("/a/b.zqx"), QStringLiteral("Lumivane"), QStringLiteral("9.0")},
         "/a/b.zqx was written by a newer version of Lumivane (9.0)."});
    cases.push_back({{50180, QStringLiteral("Company")}, "Company must be filled in."});
    host.RunMessageLoop = [&] {
        for (const TCase &c : cases)
            EXPECT_EQ(GetPrompter()->FormatMessage(c.Args), QString::fromUtf8(c.Expected));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
}

} // namespace
