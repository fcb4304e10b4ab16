/*
 * Makes GUID texts and hexadecimal strings, clamps numbers and works out the present value of a
 * default parameter kind. The GUID functions build on each other: a new braced GUID loses its
 * punctuation to give 32 digits, and such blocks fill longer strings.
 */
#include "lumivane/foundation/guid_util.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/net_procs.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QRandomGenerator>
#include <QUuid>

QString NewGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString StripGuidPunctuation(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return result;
}

QString NewGuidHex()
{
    return StripGuidPunctuation(NewGuidString());
}

QString RandomHexString(const QString &prefix, int length)
{
    // With prefix "AB" and length 40 the text grows from 2 to 34 to 66 characters and is then cut
    // to 40. A prefix that is already long enough gets no digits and is just cut.
    QString result = prefix;
    while (result.size() < length) result += NewGuidHex();
    // QString::left returns the whole text for a negative count, so a negative length is raised to
    // 0 and gives an empty text.
    return result.left(qMax(0, length));
}

int ClampInt(int value, int min, int max)
{
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

long double ClampFloat(long double value, long double min, long double max)
{
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

Variant DefaultParamValue(TDefaultParam kind)
{
    switch (kind) {
        case prmNow:
            return Variant::FromDateTime(Now());
        case prmDate:
            return Variant::FromDateTime(Date());
        case prmTime:
            return Variant::FromDateTime(Time());
        case prmTomorrow:
            return Variant::FromDateTime(Date() + 1);
        case prmDomain:
            return Variant(GetServerDomain(QString()));
        case prmComputer:
            return Variant(ComputerName());
        case prmUser:
            return Variant(CurrentUserName());
        case prmGUID:
            return Variant(NewGuidString());
        case prmGUID1:
            return Variant(NewGuidHex());
        case prmRandom:
            // The bound is exclusive, so the result runs from 0 to 2147483646 and fits an int.
            return Variant(int(QRandomGenerator::global()->bounded(2147483647)));
        default:
            return Variant::Unassigned();
    }
}

bool SetCurrentFolder(const QString &folder)
{
    return !folder.isEmpty() && QDir::setCurrent(folder);
}
