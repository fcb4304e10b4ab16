#pragma once
// Data packets: a client data set's structure, indexes and rows with their change state, in
// the XML form (<DATAPACKET Version="2.0">) and the binary form of ".cds" files.
//
// Both readers treat their input as untrusted: every length and count is checked against the
// bytes present, nesting is limited, and a damaged packet raises EDatabaseError without
// returning a partly read table.

#include "platform/db/field_defs.h"
#include "platform/db/record_store.h"

#include <QByteArray>

struct TDataPacket {
    TRecordStorePtr Store; ///< rows, statuses and field definitions (Store->Defs)
    TIndexDefs Indexes;
};

/// Writes the XML form: METADATA with FIELDS and PARAMS, ROWDATA with RowState for changed
/// rows (4 inserted, 2 deleted, 1 original and 8 changed values of a modified row) and nested
/// tables inside their parent rows. UTF-8.
QByteArray WriteXmlPacket(const TRecordStore &store, const TIndexDefs &indexes);
/// Reads the XML form; raises EDatabaseError ("Invalid data packet: ...") on any damage.
TDataPacket ReadXmlPacket(const QByteArray &xml);

/// Writes the binary form (magic "LVCDS", version, structure, rows, CRC-32 of the content).
QByteArray WriteBinaryPacket(const TRecordStore &store, const TIndexDefs &indexes);
/// Reads the binary form; raises EDatabaseError ("Invalid data packet: ...") on any damage.
TDataPacket ReadBinaryPacket(const QByteArray &bytes);

/// True when the bytes look like an XML packet (first non-blank character "<").
bool IsXmlPacket(const QByteArray &bytes);
