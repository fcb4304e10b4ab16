#pragma once
// Text and list functions shared by the whole program: word-aware search and replace, trimming
// and character filters, case rules, quoting, splitting and joining, name=value lists, path and
// URL pieces, RTF to plain text, hexadecimal and byte texts, and validity tests.
//
// Positions that callers see are 1-based. "Without regard to case" is the locale-aware
// comparison (Cyrillic included). Byte texts use the program's 8-bit code page (1251). A
// character set is given as a text holding its characters. List functions change the list
// they are given; all others are pure.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TPersistent;
class TStream;
class Variant;
class TStrings;
class TStringList;

// ---- Words and case --------------------------------------------------------------------------

/// True for a character of the word-delimiter set: codes 1 to 31, blank and
/// ! " ' ( ) , . / : ; < > ? [ \ ] { }. Everything else (letters of any script, digits,
/// # $ % & * + - = ^ _ ` | ~ @, codes 0 and 127) belongs to words.
bool IsWordDelimiter(QChar c);
/// Position (1-based) of the first occurrence of the word that stands between delimiters or the
/// text's ends; 0 when none (also for an empty word).
int WholeWordPos(const QString &word, const QString &text);
/// Flag bits of ReplaceWord.
inline constexpr int rwAll = 1;        // every occurrence, else only the first
inline constexpr int rwIgnoreCase = 2; // find without regard to case
/// Replaces whole-word occurrences of the word.
QString ReplaceWord(const QString &text, const QString &word, const QString &replacement,
                    int flags);
/// Lower case, then the first character outside the delimiter set upper case.
QString FirstUpper(const QString &text);
/// Lower case, then the first character of each run of non-delimiters upper case.
QString EachFirstUpper(const QString &text);
/// EachFirstUpper without blanks ("order line" -> "OrderLine").
QString ToCapitalizedIdentifier(const QString &text);
/// ShrinkSpaces with "_" for each blank.
QString ToUnderscoreIdentifier(const QString &text);
/// The word around a 1-based position: the non-delimiters ending at the position going left,
/// followed by those starting right after it (only the latter when the position holds a
/// delimiter). `start` gets the word's 0-based offset.
QString WordAtPos(const QString &text, int position, int *start = nullptr);

// ---- Character classes and trimming ----------------------------------------------------------

void DeleteChars(QString &text, const QString &set);
void TrimLeftChars(QString &text, const QString &set);
void TrimRightChars(QString &text, const QString &set);
/// Trailing, then leading characters of the set.
void TrimChars(QString &text, const QString &set);
/// Every blank removed.
QString SweepSpaces(const QString &text);
/// Each run of blanks made one blank.
QString ShrinkSpaces(const QString &text);
/// A blank after "." when an upper-case letter follows it, and after "," when a letter does.
QString SpaceAfterPunctuation(const QString &text);
QString DigitsOnly(const QString &text);
/// DigitsOnly, keeping a leading "+".
QString PhoneDigits(const QString &text);
/// Trailing blanks, brackets, digits and "_" removed ("Copy (2)" -> "Copy").
QString StripNumberSuffix(const QString &text);
/// StripNumberSuffix when the text ends with ")", else the text.
QString StripBracketSuffix(const QString &text);
/// For a text starting with "&": leading "&", blanks and digits removed ("&1 data.zqm").
QString StripMenuNumber(const QString &text);
/// Adds one to the counter and gives StripNumberSuffix(base) followed by it.
QString NextNumberedName(const QString &base, int &counter);
/// Whichever of "." and "," is not the locale's decimal separator becomes it, everywhere.
QString FixDecimalSeparator(const QString &text);
/// Line breaks normalised, trimmed, each break made a blank, cut to `maximum` (0: no limit).
QString OneLineText(const QString &text, int maximum);
/// The text up to its first CR, then up to its first LF.
QString FirstLine(const QString &text);
int CountTrailingBlanks(const QString &text);
/// Alignment modes of AlignText.
inline constexpr int atLeft = 0;   // padding on the right
inline constexpr int atRight = 1;  // padding on the left
inline constexpr int atCenter = 2; // both sides, the left getting the smaller half
/// The text cut or padded with blanks to `width` (at most 255).
QString AlignText(const QString &text, int mode, int width);
/// Trimmed; when longer than `limit`, its first limit - 3 characters and "...".
QString EllipsizeText(const QString &text, int limit);
/// The text followed by characters of code 0 up to `length`.
QString ZeroPad(const QString &text, int length);
/// The list filled with the text's pieces of `pieceLength`, the last ZeroPad-ded; empty for an
/// empty text or a length of 0 or less.
void ChopText(TStrings &list, const QString &text, int pieceLength);
/// The caption without accelerator ampersands ("&&" stands for one "&"), and without its
/// trailing dots when it ends with two dots ("Save As..." -> "Save As").
QString PlainCaption(const QString &caption);
/// PlainCaption + " - " + lexicon caption 128 ("New") or 257 ("Editing").
QString MakeEditCaption(const QString &caption, bool isNew);
/// "caption (shortcut)" from PlainCaption; with only one of them given, that one.
QString CaptionWithShortCut(const QString &caption, const QString &shortcut);
QString CaptionWithAltF4(const QString &caption);
/// The name without its first character; "Unknown" for a name of fewer than two characters.
QString NameWithoutPrefix(const QString &name);
/// NameWithoutPrefix of the object's class name ("TDataNode" -> "DataNode"); "Unknown" for null.
QString ClassNameWithoutT(const TPersistent *object);

// ---- Quoting and joining ---------------------------------------------------------------------

QString EncloseInQuotes(const QString &text);
QString EncloseInBrackets(const QString &text);
QString EncloseInBlanks(const QString &text);
QString EncloseInParens(const QString &text);
/// In double quotes unless empty or already starting with one.
QString QuoteIfUnquoted(const QString &text);
/// Quoted with inner quotes doubled when it holds a blank and does not start with a quote.
QString QuoteIfBlanks(const QString &text);
/// Double and single quotes removed at both ends.
QString TrimQuotes(const QString &text);
void TrimQuotesInPlace(QString &text);
/// When the text holds the quote character: the quoted string at its start with doubled quotes
/// made single ("" unless the text starts with the quote); else the text unchanged.
QString DequoteStr(const QString &text, QChar quote = QLatin1Char('"'));
/// text = part when text is empty; text + separator + part when part is not empty.
void AppendWithSep(QString &text, const QString &part, const QString &separator);
/// text = part when text is empty; part + separator + text when part is not empty.
void PrependWithSep(QString &text, const QString &part, const QString &separator);
void AppendAnd(QString &text, const QString &part);
void AppendOr(QString &text, const QString &part);
/// 0 for "AND", 1 for "OR" (any case), -1 otherwise.
int LogicalOpIndex(const QString &text);
/// The texts joined with ",".
QString JoinStrings(const QStringList &texts);
/// The non-empty lines joined with the separator.
QString JoinLines(const TStrings &list, const QString &separator);
/// Each list piece as "<piece>", joined with "," CR LF TAB.
QString AngleAddressList(const QString &text);
/// True when the first character is one of lexicon caption 319 ("1TtYy").
bool TextMeansTrue(const QString &text);
/// Writes the text (code page 1251) and CR LF; nothing for an empty text.
void WriteStreamLine(TStream &stream, const QString &text);

// ---- Splitting (pieces are never empty) ------------------------------------------------------

/// The list cleared and filled with the pieces between characters of the set.
void SplitByCharSet(TStrings &list, const QString &text, const QString &set);
std::unique_ptr<TStringList> NewSplitByCharSet(const QString &text, const QString &set);
void SplitByCharString(TStrings &list, const QString &text, const QString &characters);
/// Pieces between CR, LF, "," and ";".
void SplitListText(TStrings &list, const QString &text);
QStringList SplitListItems(const QString &text);
std::unique_ptr<TStringList> NewSplitListText(const QString &text);
/// Pieces between blank + , - . / : \ and the locale's date, time and decimal separators.
std::unique_ptr<TStringList> SplitDateTimeText(const QString &text);
void SplitAtPlus(TStrings &list, const QString &text);
std::unique_ptr<TStringList> SplitAtDots(const QString &text);
std::unique_ptr<TStringList> SplitAtBars(const QString &text);
/// The list filled from zero-terminated texts ended by an empty one (code page 1251).
void MultiSzToStrings(TStrings &list, const QByteArray &buffer);
/// The trimmed text split at the first delimiter (left trimmed on the right, right on the
/// left); found only when the delimiter stands after position 1, else all of it is `left`.
bool SplitAtDelimiter(const QString &text, const QString &delimiter, QString &left, QString &right);
/// SplitAtDelimiter without trimming.
bool SplitAtFirstDelimiter(const QString &text, const QString &delimiter, QString &left,
                           QString &right);
QString LeftOfDelimiter(const QString &text, const QString &delimiter);
QString RightOfDelimiter(const QString &text, const QString &delimiter);
/// Every entry of `text` (a list text) removed once from `listText` (first match, without
/// regard to case); the rest joined with ";".
void SubtractListText(const QString &text, QString &listText);
/// The ";"-list without the items equal to `item` (whole items, without regard to case), blanks
/// and ";" trimmed at both ends.
QString RemoveListItem(const QString &listText, const QString &item);

// ---- Lists of lines and name=value lists (names without regard to case) --------------------

/// The text after the first "="; "" without one.
QString ValueOfPair(const QString &line);
void ListNames(const TStrings &list, TStrings &target);
void ListValues(const TStrings &list, TStrings &target);
void SplitNamesValues(const TStrings &list, TStrings &names, TStrings &values);
bool FindValueByName(const TStrings &list, const QString &name, QString &value);
bool FindNameByValue(const TStrings &list, const QString &value, QString &name);
/// The value of the first name that occurs in the upper-cased text; "".
QString FindValueByContainedKey(const TStrings &list, const QString &text);
bool DeleteString(TStrings &list, const QString &line);
bool DeleteName(TStrings &list, const QString &name);
void DeleteLastValue(TStrings &list, const QString &value);
void DeleteEmptyLines(TStrings &list);
void TrimEmptyLines(TStrings &list);
std::unique_ptr<TStringList> NewTrimmedList(const TStrings &list);
int LastNonBlankIndex(const TStrings &list);
/// Deletes the lines whose objects occur among the other list's objects.
void DeleteByObjects(TStrings &list, const TStrings &other);
int CommonPrefixCount(const TStrings &list, const TStrings &other);
/// Each line as its 1-based number right-aligned in 5 columns, the separator, a blank, the line.
void NumberLines(TStrings &list, const QString &separator);
/// Each occurrence of the separator (any case) starts a new line; line n is indented 3n blanks.
void SplitToIndentedLines(TStrings &list, const QString &text, const QString &separator);
/// The first line from `start` (0-based) that contains the text: its index and the 1-based
/// position in it; -1 and -1 when none.
bool FindTextInList(const TStrings &list, const QString &text, bool ignoreCase, int start,
                    int &index, int &position);
/// Index of the item, appended when absent; -1 for null.
int ListAddOnce(QList<const void *> &list, const void *item);
/// Callback of ForEachIniSection: section index and name, its name=value lines; set `stop`.
using TIniSectionCallback =
    std::function<void(int index, const QString &name, const TStrings &lines, bool &stop)>;
/// Reads the list as INI text and calls back for each section in order until stopped; returns
/// the last index visited (-1 for none).
int ForEachIniSection(const TStrings &list, const TIniSectionCallback &callback);
/// The section's name=value lines as text; "" when the file does not exist.
QString ReadIniSection(const QString &fileName, const QString &section);
/// Replaces the section's lines by the text (creating the section), or erases the section for
/// an empty text, and saves the file.
void WriteIniSection(const QString &fileName, const QString &section, const QString &text);
/// The extension (without dot) of the n-th (1-based) entry of a "description|pattern|..." file
/// filter; the first entry's when n is out of range; "" without a pattern or for "*.*".
QString FilterIndexExtension(const QString &filter, int n);

// ---- Paths, URLs and kinds of text -----------------------------------------------------------

bool IsFolderName(const QString &text);
bool IsDriveRoot(const QString &text);
bool SameFolderName(const QString &a, const QString &b);
/// folder + "/" + name without leading separators; the name alone for an empty folder.
QString FullFileName(const QString &folder, const QString &name);
QString JoinUrlPath(const QString &first, const QString &second);
bool IsBlobUrl(const QString &text);
/// Parts of a "blob://Path|NameField|BlobField" link; false when the path has fewer than three
/// parts. The fields default to "Name" and "Blob".
bool ParseBlobUrl(const QString &text, QString &tablePath, QString &recordName, QString &blobField,
                  QString &nameField);
bool IsHttpUrl(const QString &text);
void SplitUrl(const QString &url, QString &host, QString &path, QString &fileName);
QString UrlOrPathFileName(const QString &text);
bool IsRtfText(const QString &text);
bool IsEMailAddress(const QString &text);
bool IsCellPhone(const QString &text);
bool IsNotCommentLine(const QString &line);
/// The class library's floating-point conversion succeeds.
bool IsNumberText(const QString &text);
/// The class library's date-time conversion succeeds.
bool IsDateTimeText(const QString &text);
/// 1..12 for a number text of that range or a long month name of the locale (any case); -1.
int MonthFromText(const QString &text);

// ---- Bytes and hexadecimal -------------------------------------------------------------------

/// Each byte as two upper-case hexadecimal digits.
QString StrToHex(const QString &text);
/// Each pair of characters as one byte; an odd last character ignored; a pair that is not
/// hexadecimal throws EConvertError.
QString HexToStr(const QString &text);
QString BytesToHex(const QByteArray &bytes);
/// The byte at a 1-based position (0 outside the text).
int StrByteAt(const QString &text, int position);
/// A 2-byte text, most significant byte first.
QString WordToBytes(quint16 value);
/// A 4-byte text, most significant byte first.
QString IntToBytes(quint32 value);
QString DWordToBytes(quint32 value);
/// The bytes as a big-endian unsigned number (the last 8 bytes count).
quint64 BytesToInt64(const QString &text);
/// GS1 check digit of a digit string; a non-digit throws EConvertError.
int Modulo10CheckDigit(const QString &digits);

/// A null value leaves the text; an array's items replace the next occurrences of the
/// placeholder one by one; any other value replaces all of them. Integers are written as
/// hexadecimal with at least two digits, other values as their text.
QString SubstituteVariantValues(const QString &text, const QString &placeholder,
                                const Variant &value);

// ---- RTF -------------------------------------------------------------------------------------

/// The plain text of RTF, from its first "\par" on; stops after `maximum` characters when
/// positive.
QString RtfToPlainText(const QString &rtf, int maximum = 0);
/// RtfToPlainText without limit for RTF, else the text.
QString PlainTextOf(const QString &text);
/// A short one-line form of a memo for display.
QString MemoDisplayText(const QString &text, int length, bool isRtf, const QString &suffix,
                        bool lineFeedsToBlanks);
