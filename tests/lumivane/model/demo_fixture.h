#pragma once
// The demo the build makes in build/samples, and copies of it for tests that change its data.

#include "lumivane/model/data_node.h"
#include "lumivane/model/databus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

/// A demo of its own in the folder: the build's demo data copied there and the bus made over the
/// copy. Gives the bus file, or an empty text when a step fails.
inline QString MakeDemoCopy(const QString &folder)
{
    const QString samples = QStringLiteral(LV_BUILD_DIR "/samples/");
    QDir().mkpath(folder);
    for (const char *file : {"business.sqlite", "countries.xml"})
        if (!QFile::copy(samples + QLatin1String(file), folder + QLatin1Char('/') + file))
            return {};
    if (QProcess::execute(QStringLiteral(LV_BUILD_DIR "/lumivane/make_demo_bus"), {folder}) != 0)
        return {};
    return folder + QStringLiteral("/demo.zqx");
}

/// The bus's data node of that name, opened; null when there is none or it does not open.
inline TDataNode *OpenDataNode(TDatabus *bus, const char *name)
{
    TDataNode *node = bus->FindDataNodeByName(QString::fromLatin1(name));
    if (!node) return nullptr;
    node->Open();
    return node->IsOpen() ? node : nullptr;
}
