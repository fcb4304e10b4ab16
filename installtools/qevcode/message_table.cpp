/*
 * Overlays a built-in list of texts with the lines of an optional language file, and looks for
 * slash switches among command-line arguments.
 */
#include "installtools/qevcode/message_table.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QFileInfo>

QStringList LoadMessageTable(const QString &fileName, const QStringList &builtIn)
{
    QStringList table = builtIn;
    if (!QFileInfo(fileName).isFile()) return table;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = CodePageDecode(bytes, 1251);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece that would blank a row: "A\nB\n" splits into
    // three pieces but replaces rows 0 and 1 only.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // Lines beyond the built-in rows are ignored, so the table keeps its size; an empty line in
    // between does blank its row.
    for (int i = 0; i < lines.size() && i < table.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        table[i] = line;
    }
    return table;
}

bool SlashSwitchGiven(const QStringList &arguments, const QString &switchName)
{
    for (const QString &arg : arguments) {
        if (arg.size() == switchName.size() + 1 && arg.startsWith(QLatin1Char('/')) &&
            QStringView(arg).mid(1).compare(switchName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
