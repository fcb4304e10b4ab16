#pragma once
// What a bus needs of its location: where it lives, reading and writing it there, the file
// stamp for change tracking and the questions asked around a load. The bus location class
// (TBusURL) implements this interface.

#include "platform/classes/filer.h"

#include <QString>

class TDatabus;

class IBusLocation {
public:
    virtual ~IBusLocation() = default;

    virtual QString FullPath() const = 0;
    virtual void SetFullPath(const QString &path) = 0;
    /// Reads the bus from its location into the (emptied) bus. A failure is kept as the bus's
    /// last error; the answer is whether the bus was read.
    virtual bool Load() = 0;
    /// The handler of recoverable read errors while the bus is read from a stream.
    virtual void HandleReadError(TReader *reader, const QString &message, bool &handled) = 0;
    /// The bus may be written where it lives (or, without a path, under a new name).
    virtual bool CanSave() const = 0;
    /// The bus may be saved over the file it was read from.
    virtual bool CanSaveInPlace() const = 0;
    /// Writes the bus; false (and the bus's last error) on failure.
    virtual bool Save() = 0;
    /// Remembers the file's time and size, for FileChanged.
    virtual void StampFile() = 0;
    /// The file changed on disk since the stamp.
    virtual bool FileChanged() const = 0;
    /// Outside changes of the file are to be reported.
    virtual bool FileTrack() const = 0;
    /// The question before a bus that lies in a temporary folder is used; it may end the
    /// program.
    virtual void ConfirmTempOpen() {}
    /// Reads the reserve-database switch of the command line.
    virtual void ReadReserveSwitch() {}
    /// The bus came from outside the user's own files (a web address, a mail attachment, a
    /// field of another database): its start-up tasks run only when the user agrees.
    virtual bool IsFromOutside() const = 0;
};
