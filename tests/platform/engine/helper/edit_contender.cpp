// The other program of the engine's two-process edit tests. Usage:
//   edit_contender <driver> <database> <table>
// <driver> is SQLITE with the database's path, INTRBASE with the server's database name (the
// login comes from LV_FB_USER and the file LV_FB_PASSWORD_FILE names), or FOLDER with the
// folder of a table file. It opens the table, says "ready", then reads commands from its
// standard input, one a line, and answers each with "ok" or "error <code>":
//   go <id>            make the row whose ID is <id> current
//   edit               start editing it
//   set <field> <text> give a field a value
//   post | cancel      end the edit
//   get <field>        answers "ok <text>"
// It ends when its input ends.

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"

#include <QCoreApplication>
#include <QFile>
#include <QVariant>

#include <iostream>
#include <string>

namespace {

void Say(const QString &text)
{
    std::cout << text.toStdString() << std::endl;
}

int Run(int argc, char **argv)
{
    if (argc < 4) return 2;
    const QString driver = QString::fromLocal8Bit(argv[1]);
    const QString database = QString::fromLocal8Bit(argv[2]);
    StartEngine(QString());
    TTable table;
    if (driver == QLatin1String("FOLDER")) {
        table.SetDatabaseName(database);
    } else if (driver == QLatin1String("INTRBASE")) {
        QFile pw(qEnvironmentVariable("LV_FB_PASSWORD_FILE"));
        if (!pw.open(QIODevice::ReadOnly)) return 3;
        EngineConfig().AddAlias(
            QStringLiteral("CONTENDED"), driver,
            {QStringLiteral("SERVER NAME=") + database,
             QStringLiteral("USER NAME=") + qEnvironmentVariable("LV_FB_USER"),
             QStringLiteral("PASSWORD=") + QString::fromUtf8(pw.readAll()).trimmed(),
             QStringLiteral("LOCK TIMEOUT=1")});
        table.SetDatabaseName(QStringLiteral("CONTENDED"));
    } else {
        EngineConfig().AddAlias(QStringLiteral("CONTENDED"), driver,
                                {QStringLiteral("PATH=") + database,
                                 QStringLiteral("LOCK TIMEOUT=1"),
                                 QStringLiteral("BUSY TIMEOUT=50")});
        table.SetDatabaseName(QStringLiteral("CONTENDED"));
    }
    table.SetTableName(QString::fromLocal8Bit(argv[3]));
    table.Open();
    Say(QStringLiteral("ready"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line).trimmed();
        const QString word = text.section(QLatin1Char(' '), 0, 0);
        const QString first = text.section(QLatin1Char(' '), 1, 1);
        const QString rest = text.section(QLatin1Char(' '), 2);
        try {
            QString answer = QStringLiteral("ok");
            if (word == QLatin1String("go")) {
                if (!table.Locate(QStringLiteral("ID"), first.toInt(), {}))
                    throw EDatabaseError(QStringLiteral("no such row"));
            } else if (word == QLatin1String("edit")) {
                table.Edit();
            } else if (word == QLatin1String("set")) {
                table.FieldByName(first)->SetAsString(rest);
            } else if (word == QLatin1String("post")) {
                table.Post();
            } else if (word == QLatin1String("cancel")) {
                table.Cancel();
            } else if (word == QLatin1String("get")) {
                answer += QLatin1Char(' ') + table.FieldByName(first)->AsString();
            }
            Say(answer);
        } catch (const EDBEngineError &e) {
            Say(QStringLiteral("error %1").arg(e.FirstCode()));
        } catch (const EDatabaseError &) {
            Say(QStringLiteral("error -1"));
        }
    }
    table.Close();
    ShutdownEngine();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return Run(argc, argv);
}
