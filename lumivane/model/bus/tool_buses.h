#pragma once
// The bus files of the program's own tools that are written on first use: the text heap, a
// class browser (the task and field editors) and the format editor. The buses that point
// themselves at a tool file (mail book, check log, test file) are TDatabus members.

#include <QString>

/// Writes the user's "TextHeap.xml" and the text heap bus file (titled with lexicon text 363)
/// when they are missing. Raises when the bus cannot be built or saved.
void MakeTextHeap();
/// Writes a class browser bus at path: a class node labelled className with an object node
/// (lexicon text 347) as its detail, titled title, not standalone, restoring its tree position.
void MakeClassBrowserBus(const QString &path, const QString &title, const QString &className);
/// Writes a format editor bus at path: one format node labelled with lexicon text 41 shown as
/// a simple grid, titled title, not standalone.
void MakeFormatBus(const QString &path, const QString &title);
/// Examines every bus file of the folder into the check log of the front bus: each file is
/// loaded and its closed data nodes are opened, in a file walk the user can break. False when
/// the user broke it; nothing (true) for an empty folder name.
bool ExamineBusFolder(const QString &folder);
