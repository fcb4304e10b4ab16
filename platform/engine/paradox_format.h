#pragma once
// The byte layout of Paradox table files: header offsets, field type codes and the encoding
// of fixed-size values. Numbers are stored big-endian with the sign bit flipped (negative
// doubles have every bit flipped), so that their bytes sort as the values do; all zero bytes
// are a null value.

#include <QVariant>

namespace ParadoxFormat {

// Header of ".db" and ".px" files.
inline constexpr int kRecordSize = 0x00;
inline constexpr int kHeaderSize = 0x02;
inline constexpr int kFileType = 0x04;
inline constexpr int kMaxTableSize = 0x05; // block size in KB
inline constexpr int kNumRecords = 0x06;
inline constexpr int kNextBlock = 0x0A; // blocks in use
inline constexpr int kFileBlocks = 0x0C;
inline constexpr int kFirstBlock = 0x0E;
inline constexpr int kLastBlock = 0x10;
inline constexpr int kIndexRoot = 0x1E;   // ".px": the root block
inline constexpr int kIndexLevels = 0x20; // ".px": levels below the root
inline constexpr int kNumFields = 0x21;
inline constexpr int kKeyFields = 0x23;
inline constexpr int kEncryption1 = 0x25;
inline constexpr int kSortOrder = 0x29;
inline constexpr int kFileVersion = 0x39;
inline constexpr int kMaxBlocks = 0x3A;
inline constexpr int kAutoInc = 0x49;
inline constexpr int kDosCodePage = 0x6A;
inline constexpr int kHeaderFixed = 0x58;
inline constexpr int kHeaderExtended = 0x78;
inline constexpr int kFirstExtendedVersion = 5;

inline constexpr int kTypeKeyed = 0;
inline constexpr int kTypeIndex = 1;
inline constexpr int kTypeUnkeyed = 2;

inline constexpr int kBlockHeader = 6; // next, previous, offset of the last record
inline constexpr int kMaxFields = 255;
inline constexpr int kBcdLength = 17;
inline constexpr int kBlobInfo = 10; // pointer, length, change number after the leader
inline constexpr int kBlobBlock = 4096;
inline constexpr int kBlobSingle = 2; // ".mb" block holding one blob
inline constexpr int kBlobShared = 3; // ".mb" block shared by small blobs

/// The version byte written for a level (4, 5, 7), and the level of a version byte (0: unknown).
int VersionOfLevel(int level);
int LevelOfVersion(int version);
/// Bytes the header keeps for the table name.
int TableNameLength(int version);
/// The letter of a field type code (0 for an unknown code) and back.
char TypeLetter(int code);
int TypeCode(char letter);
/// The fixed length of a type, 0 for types whose length the field gives (A, Y, blobs).
int FixedLength(char letter);

/// Decodes a fixed-size value (D S I $ N L T @ + #); an invalid QVariant for null.
QVariant DecodeFixed(char letter, const uchar *p, int decimals);
/// Encodes a non-null value; false with `error` when it cannot be stored.
bool EncodeFixed(char letter, const QVariant &value, int decimals, uchar *p, QString &error);

} // namespace ParadoxFormat
