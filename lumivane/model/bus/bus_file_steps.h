#pragma once
// Work on whole bus files, for worker threads that walk a folder of them and for the designer:
// each file is read into a private bus, changed by a step, stamped with the time and written
// back. Every bus these functions make is made, used and freed by the calling thread.

#include <QString>
#include <functional>

class TDatabus;
class TIterThread;

/// A change made to the private bus of one file; thread is the worker that walks the files
/// (null when called outside one).
using TBusFileStep = std::function<void(TDatabus *bus, TIterThread *thread)>;

/// Reads the bus file at path into a private bus, runs step on it, sets About.Modified to now
/// and saves it back. A file that cannot be read as a bus is left untouched and the failure
/// raised; so is a failed save.
void UpdateBusFile(const QString &path, TIterThread *thread, const TBusFileStep &step);
/// Rewrites the file with the present program version and a new modification date.
void TouchBusFile(const QString &path);
/// The location version stored in the bus file; empty when the file does not exist.
QString GetBusFileVersion(const QString &path);
/// The updater's step for one reference file: the file of the same path relative to
/// referenceFolder under targetFolder, when it exists, merges the reference bus. Answers whether
/// a target file was updated.
bool MergeUpdateStep(const QString &referenceFile, const QString &referenceFolder,
                     const QString &targetFolder);
/// The dealer's step that lets every data node of the bus file bring its persistent fields in
/// line with its table, in an engine session of the calling thread's own.
void CorrectStructuresStep(const QString &path);
/// The dealer's step that replaces the database name oldName ("*": every name) by newName in
/// the bus file.
void ReplaceDatabaseNameStep(const QString &path, const QString &oldName, const QString &newName);
