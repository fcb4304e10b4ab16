/*
 * GoogleTest finds these overloads by argument-dependent lookup, so failures show strings in
 * quotes, lists in braces built from the string overload, and bytes as spaced hex.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure output for Qt values in GoogleTest.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(l.at(i), os);
    }
    *os << '}';
}

inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "bytes " << b.toHex(' ').toStdString();
}
