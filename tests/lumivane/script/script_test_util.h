#pragma once
// Helpers shared by the script language tests.

#include "lumivane/script/glue.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/script/script_environment.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

/// Runs a script text in a fresh context and gives its outcome text; errors give
/// "error: <error list>".
inline QString RunText(const QString &text, TGlue *glue = nullptr)
{
    TGlue local;
    TGlue &g = glue ? *glue : local;
    g.SetText(text);
    try {
        if (!g.Run()) return QStringLiteral("not run: ") + g.Errors().join(QLatin1Char('|'));
    } catch (const EAbort &) {
        return QStringLiteral("abort");
    } catch (const std::exception &) {
        return QStringLiteral("error: ") + g.Errors().join(QLatin1Char('|'));
    }
    return g.OutcomeText();
}

/// Installs the message service's test double; "Shown()" lists each message as
/// "error <number>:<arguments>", "info:<text>" or "ask:<text>".
struct MessageRecorder {
    TPrompterDouble *prompts;
    MessageRecorder() : prompts(TPrompterDouble::Install()) {}
    ~MessageRecorder() { TPrompterDouble::Uninstall(); }
    void Answer(bool yes)
    {
        TPromptAnswer answer;
        answer.ModalResult = yes ? kPromptYes : kPromptNo;
        prompts->DefaultAnswerScript = answer;
    }
    QStringList Shown() const
    {
        QStringList out;
        for (const TPromptRecord &r : prompts->Records)
            if (r.Kind == pkError)
                out << QStringLiteral("error %1:%2")
                           .arg(r.Number)
                           .arg(r.Arguments.join(QLatin1Char(',')));
            else if (r.Kind == pkConfirm)
                out << QStringLiteral("ask:") + r.Text;
            else
                out << QStringLiteral("info:") + r.Text;
        return out;
    }
};
