/*
 * Turns a text into a barcode of the chosen type and paints it. BuildPattern makes a string of
 * element codes: 0 to 3 are spaces, 5 to 8 bars and A to D short bars, each in width classes 1 to
 * 4. Draw walks this string and takes the pixel widths from m_widths, which ComputeWidths fills
 * from module and ratio. The pattern is kept until text, type or check method changes. GetPattern
 * refreshes pattern, widths and the completed text m_text together, so it must run before these
 * are used.
 */
#include "lumivane/model/data/barcode.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/rtl/scope_guard.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

LV_DEFINE_ENUM(TBarType, bc_2_5_interleaved, bc_2_5_industrial, bc_2_5_matrix, bc39, bc39Extended,
               bc128A, bc128B, bc128C, bc93, bc93Extended, bcMSI, bcPostNet, bcCodabar, bcEAN8,
               bcEAN13, bcUPC_A, bcUPC_E0, bcUPC_E1, bcUPC_Supp2, bcUPC_Supp5, bcEAN128A, bcEAN128B,
               bcEAN128C);
LV_DEFINE_ENUM(TTextPos, tpTopLeft, tpTopRight, tpTopCenter, tpBottomLeft, tpBottomRight,
               tpBottomCenter);
LV_DEFINE_ENUM(TCheckMethod, chkNone, chkModulo10);

namespace {

// ---- tables of the symbologies ------------------------------------------------------------------

// The two-of-five digits: five elements each, "1" wide (interleaved, industrial and matrix).
const char *const kTwoOfFive[10] = {"00110", "10001", "01001", "11000", "00101",
                                    "10100", "01100", "00011", "10010", "01010"};

// Code 39: its 43 characters and the start/stop character in the standard's order, each as nine
// elements (bar, space, bar ...), "w" wide.
const char kCode39Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
const char *const kCode39[44] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn",
    "nnnwnnwnw", "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw",
    "wnnnwwnnn", "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww",
    "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn",
    "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn",
    "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", "nwnwnnnwn", "nwnnnwnwn",
    "nnnwnwnwn", "nwnnwnwnn"};

// Code 128: the 107 symbols by value, as module widths of bar, space, bar, space, bar, space (the
// stop symbol has its closing bar as a seventh element).
const char *const kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// BuildPattern adds 1 for set B and 2 for set C, so the three start symbols must stay next to each
// other at 103, 104 and 105.
constexpr int kCode128StartA = 103;
constexpr int kCode128Stop = 106;
// Placed straight after the start symbol it marks the data as GS1-128, the form called EAN128
// here; it counts in the check sum like a data symbol.
constexpr int kCode128Fnc1 = 102;

// Code 93: 43 characters, then the four shift characters ($) (%) (/) (+) (values 43..46), then
// the start/stop character; module widths of bar, space, bar, space, bar, space.
const char kCode93Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
const char *const kCode93[48] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114",
    "131211", "141111", "211113", "211212", "211311", "221112", "221211", "231111",
    "112113", "112212", "112311", "122112", "132111", "111123", "111222", "111321",
    "121122", "131121", "212112", "212211", "211122", "211221", "221121", "222111",
    "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211", "111141"};
// The check characters are sums modulo 47, 0 to 46, so they can never come out as this start/stop
// value.
constexpr int kCode93Start = 47;

// The full-ASCII forms of characters 0..127 in Code 39 (and, with the shift characters in place
// of "$", "%", "/" and "+", in Code 93).
const char *const kFullAscii[128] = {
    "%U", "$A", "$B", "$C", "$D", "$E", "$F", "$G", "$H", "$I", "$J", "$K", "$L", "$M", "$N", "$O",
    "$P", "$Q", "$R", "$S", "$T", "$U", "$V", "$W", "$X", "$Y", "$Z", "%A", "%B", "%C", "%D", "%E",
    " ",  "/A", "/B", "/C", "/D", "/E", "/F", "/G", "/H", "/I", "/J", "/K", "/L", "-",  ".",  "/O",
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "/Z", "%F", "%G", "%H", "%I", "%J",
    "%V", "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",
    "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "%K", "%L", "%M", "%N", "%O",
    "%W", "+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K", "+L", "+M", "+N", "+O",
    "+P", "+Q", "+R", "+S", "+T", "+U", "+V", "+W", "+X", "+Y", "+Z", "%P", "%Q", "%R", "%S", "%T"};

// Codabar: its 20 characters, each as seven elements (bar, space ...), "1" wide.
const char kCodabarChars[] = "0123456789-$:/.+ABCD";
const char *const kCodabar[20] = {"0000011", "0000110", "0001001", "1100000", "0010010",
                                  "1000010", "0100001", "0100100", "0110000", "1001000",
                                  "0001100", "0011000", "1000101", "1010001", "1010100",
                                  "0010101", "0011010", "0101001", "0001011", "0001110"};

// POSTNET: five bars per digit, "1" a full bar, "0" a short one.
const char *const kPostNet[10] = {"11000", "00011", "00101", "00110", "01001",
                                  "01010", "01100", "10001", "10010", "10100"};

// EAN and UPC digits as seven modules ("1" dark): set A (odd parity), set B (even parity) and
// set C (right hand).
const char *const kEanA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
const char *const kEanB[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                               "0111001", "0000101", "0010001", "0001001", "0010111"};
// Set C is set A with dark and light swapped, and set B is set C read backwards: for 0 they are
// 0001101, 1110010 and 0100111. Each pattern has four runs; A and B begin light and end dark, C
// the other way round, so a digit never melts into its neighbour or a guard.
const char *const kEanC[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                               "1001110", "1010000", "1000100", "1001000", "1110100"};
// The parity of the six left digits of EAN-13 by its first digit ("A" or "B").
const char *const kEan13Parity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                      "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
// UPC-E parity of the six digits by the check digit, number system 0 ("E" even, "o" odd).
const char *const kUpcEParity[10] = {"EEEooo", "EEoEoo", "EEooEo", "EEoooE", "EoEEoo",
                                     "EooEEo", "EoooEE", "EoEoEo", "EoEooE", "EooEoE"};
// The 5-digit add-on's parity by its check value.
const char *const kSupp5Parity[10] = {"EEooo", "EoEoo", "EooEo", "EoooE", "oEEoo",
                                      "ooEEo", "oooEE", "oEoEo", "oEooE", "ooEoE"};

constexpr char kEanGuard[] = "101";
constexpr char kEanCentre[] = "01010";
constexpr char kUpcEEnd[] = "010101";
constexpr char kAddOnStart[] = "1011";
constexpr char kAddOnDelineator[] = "01";

// ---- building blocks ----------------------------------------------------------------------------

int DigitAt(const QString &text, int i)
{
    // Does no check of its own: the character must be 0 to 9, because callers use the result as a
    // table index. GetPattern sees to that with AllDigits for the digit-only types.
    return text.at(i).unicode() - '0';
}

// Accepts the ASCII digits alone, since DigitAt would turn the digits of other scripts into
// numbers outside 0 to 9. An empty text passes.
bool AllDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Only lengthens: "123" at length 5 gives "00123", but a longer text comes back whole, which is
// why BuildPattern tests the size again after padding.
QString PadLeft(const QString &text, int length)
{
    return text.size() >= length ? text : QString(length - text.size(), u'0') + text;
}

/// Runs of equal modules ("1" dark) as element codes: a run of n dark modules is the bar code
/// "5" + n - 1, a run of light ones the space code "0" + n - 1.
QString ModulesToCodes(const QString &modules)
{
    // 0001101 gives "2605": three light, two dark, one light, one dark. A run may be at most four
    // modules long; five light ones would give "4", which Draw does not know and reports as a
    // pattern error.
    QString codes;
    for (qsizetype i = 0; i < modules.size();) {
        qsizetype j = i;
        while (j < modules.size() && modules.at(j) == modules.at(i)) ++j;
        const int run = int(j - i);
        codes += QChar(char16_t((modules.at(i) == u'1' ? '5' : '0') + run - 1));
        i = j;
    }
    return codes;
}

/// Module widths of alternating bars and spaces (bar first) as element codes: bars gain 4,
/// spaces lose 1.
QString WidthsToCodes(const char *widths)
{
    // Works on the digit characters themselves: "212222" becomes "606161", the bars 2, 2, 2
    // turning into 6 and the spaces 1, 2, 2 into 0, 1, 1.
    QString codes;
    for (int i = 0; widths[i]; ++i)
        codes += QChar(char16_t(i % 2 == 0 ? widths[i] + 4 : widths[i] - 1));
    return codes;
}

/// Narrow and wide elements (bar first) as element codes; `wide` is the wide mark.
QString NarrowWideToCodes(const char *elements, char wide)
{
    QString codes;
    for (int i = 0; elements[i]; ++i) {
        const bool isWide = elements[i] == wide;
        codes += QChar(char16_t(i % 2 == 0 ? (isWide ? '6' : '5') : (isWide ? '1' : '0')));
    }
    return codes;
}

// Puts the start/stop character on both sides of the text and, when asked, the check character
// before the last one. Characters outside the set are left out of the bars, but m_text still shows
// them.
QString Code39Of(const QString &text, bool check)
{
    // The nine elements begin and end with a bar, so a narrow space has to part each character
    // from the next.
    auto symbol = [](int value) { return NarrowWideToCodes(kCode39[value], 'w') + u'0'; };
    const int star = 43;
    QString codes = symbol(star);
    int sum = 0;
    for (QChar c : text) {
        // The zero character is kept away from strchr, which would find the string's own
        // terminator and give an index past the end of the table.
        const char *at = c.unicode() < 128 && c.unicode() > 0
                             ? std::strchr(kCode39Chars, char(c.unicode()))
                             : nullptr;
        if (!at) continue; // not in the set: skipped
        const int value = int(at - kCode39Chars);
        codes += symbol(value);
        // A "*" in the text is found at index 43 and drawn like the start/stop character, but adds
        // nothing to the check sum.
        if (value < 43) sum += value;
    }
    // "AB" has the values 10 and 11, so the sum 21 adds the character "L".
    if (check) codes += symbol(sum % 43);
    codes += symbol(star);
    return codes;
}

// Rewrites the text with the characters Code 39 has: "a" becomes "+A" and "A" stays "A".
// Characters from 128 up have no form and are dropped.
QString FullAsciiOf(const QString &text)
{
    QString converted;
    for (QChar c : text)
        if (c.unicode() < 128) converted += QLatin1String(kFullAscii[c.unicode()]);
    return converted;
}

/// Code 93 values of a text; false when a character is not in the set.
bool Code93Values(const QString &text, std::vector<int> &values)
{
    // One unknown character rejects the whole text, unlike in Code 39, where it is skipped. The
    // values go behind those already in the list, which Code93ExtendedValues relies on.
    for (QChar c : text) {
        const char *at = c.unicode() < 128 && c.unicode() > 0
                             ? std::strchr(kCode93Chars, char(c.unicode()))
                             : nullptr;
        if (!at) return false;
        values.push_back(int(at - kCode93Chars));
    }
    return true;
}

/// Code 93 values of a text in full ASCII: the shift characters take the place of "$", "%",
/// "/" and "+" in the two-character forms.
bool Code93ExtendedValues(const QString &text, std::vector<int> &values)
{
    for (QChar c : text) {
        if (c.unicode() >= 128) return false;
        const char *form = kFullAscii[c.unicode()];
        // A second character means a shifted form. "a" is "+A" and gives 46 and 10; the shift must
        // be pushed as a value because "+" itself would be found as an ordinary character.
        if (form[1]) {
            const int shift = form[0] == '$' ? 43 : form[0] == '%' ? 44 : form[0] == '/' ? 45 : 46;
            values.push_back(shift);
            if (!Code93Values(QString(QLatin1Char(form[1])), values)) return false;
        } else if (!Code93Values(QString(QLatin1Char(form[0])), values)) {
            return false;
        }
    }
    return true;
}

// Frames the values with start and stop and adds the two check characters. The weights run from
// the right, 1 for the last value, and start again after 20 or 15. For the values 10 and 11 the
// first check is 11 * 1 + 10 * 2 = 31. An empty list gives no pattern.
QString Code93Of(std::vector<int> values)
{
    if (values.empty()) return QString();
    auto weighted = [&](int cycle) {
        int sum = 0;
        const int n = int(values.size());
        for (int i = n - 1; i >= 0; --i) sum += values[size_t(i)] * ((n - 1 - i) % cycle + 1);
        return sum % 47;
    };
    values.push_back(weighted(20));
    // The first check value is in the list by now and must be counted: 31 * 1 + 11 * 2 + 10 * 3 =
    // 83, modulo 47 gives 36.
    values.push_back(weighted(15));
    QString codes = WidthsToCodes(kCode93[kCode93Start]);
    for (int value : values) codes += WidthsToCodes(kCode93[value]);
    codes += WidthsToCodes(kCode93[kCode93Start]);
    codes += u'5'; // the closing bar
    return codes;
}

// Builds one symbol in a single code set, with no change of set on the way: start, the optional
// FNC1, the data, the check symbol and stop. The data must already be symbol values, 0 to 106, as
// they index the table.
QString Code128Of(int startValue, bool fnc1, const std::vector<int> &data)
{
    std::vector<int> values;
    if (fnc1) values.push_back(kCode128Fnc1);
    values.insert(values.end(), data.begin(), data.end());
    int sum = startValue;
    // The start symbol counts once and every later one by its place. "A" in set B is 104 + 33 * 1
    // = 137, so the check symbol is 137 modulo 103 = 34. With FNC1 in front the data begins at
    // place 2.
    for (size_t i = 0; i < values.size(); ++i) sum += values[i] * int(i + 1);
    QString codes = WidthsToCodes(kCode128[startValue]);
    for (int value : values) codes += WidthsToCodes(kCode128[value]);
    codes += WidthsToCodes(kCode128[sum % 103]);
    codes += WidthsToCodes(kCode128[kCode128Stop]);
    return codes;
}

std::vector<int> Code128SetValues(const QString &text, bool setA)
{
    std::vector<int> values;
    for (QChar c : text) {
        const int u = c.unicode();
        // Printable characters are their code less 32, "A" being 33 in both sets. Set A has the
        // control characters behind them, so a tab (9) becomes 73.
        if (u >= 32 && u <= (setA ? 95 : 127))
            values.push_back(u - 32);
        else if (setA && u < 32)
            values.push_back(u + 64);
        else
            values.push_back(0); // not in the set: a blank
    }
    return values;
}

std::vector<int> Code128PairValues(const QString &digits)
{
    std::vector<int> values;
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        values.push_back(DigitAt(digits, int(i)) * 10 + DigitAt(digits, int(i + 1)));
    return values;
}

// The digits at odd places from the right form a number that is doubled; the digits of the result
// and the remaining digits are added, and the check digit fills the sum up to a multiple of ten.
// For 1234 that is 24 * 2 = 48, so 4 + 8 + 1 + 3 = 16 and the check digit is 4.
int MsiCheckDigit(const QString &digits)
{
    QString odd;
    int others = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const bool oddFromRight = (digits.size() - i) % 2 == 1;
        if (oddFromRight)
            odd += digits.at(i);
        else
            others += DigitAt(digits, int(i));
    }
    // The digits of twice the number the odd-placed digits make, added up (doubled by hand:
    // the number may be longer than any integer type).
    int sum = others;
    int carry = 0;
    for (qsizetype i = odd.size() - 1; i >= 0; --i) {
        const int twice = 2 * (odd.at(i).unicode() - '0') + carry;
        sum += twice % 10;
        carry = twice / 10;
    }
    // The carry left over is the leading digit of the doubled number: 7 gives 14, so 4 was added
    // in the loop and the 1 is added here.
    sum += carry;
    const int check = 10 - sum % 10;
    return check == 10 ? 0 : check;
}

// These types use the characters as digits without looking at them again, so a new type that calls
// DigitAt in BuildPattern has to be listed here.
bool IsDigitOnly(TBarType type)
{
    switch (type) {
        case bc_2_5_interleaved:
        case bc_2_5_industrial:
        case bc_2_5_matrix:
        case bc128C:
        case bcMSI:
        case bcPostNet:
        case bcEAN8:
        case bcEAN13:
        case bcUPC_A:
        case bcUPC_E0:
        case bcUPC_E1:
        case bcUPC_Supp2:
        case bcUPC_Supp5:
        case bcEAN128C:
            return true;
        default:
            return false;
    }
}

/// A number of the check-digit routine, or -1 when the text holds none.
int CheckDigitOf(const QString &digits)
{
    // EAN128 in sets A and B may hold letters, for which no check digit can be worked out; the
    // exception becomes -1 and then an empty pattern.
    try {
        return Modulo10CheckDigit(digits);
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

// ---- TBarcode -----------------------------------------------------------------------------------

LV_PUBLISHED(TBarcode, TComponent) {}

TBarcode::TBarcode(TComponent *owner) : TComponent(owner), m_font(std::make_unique<TFont>()) {}

TBarcode::~TBarcode() = default;

void TBarcode::DoChange()
{
    if (OnChange) OnChange(this);
}

// Signals a change even for an equal text. The raw text goes into m_setText; m_text is made from
// it when the pattern is built.
void TBarcode::SetText(const QString &value)
{
    m_setText = value;
    DropPattern();
    DoChange();
}

void TBarcode::SetBarType(TBarType value)
{
    if (value == m_barType) return;
    m_barType = value;
    // The pattern belongs to the type it was made for.
    DropPattern();
    DoChange();
}

void TBarcode::SetModule(int value)
{
    // A value outside 1 to 49 is ignored without a signal. The pattern is kept, as it holds width
    // classes and not pixels; GetPattern works the widths out again on each call.
    if (value < 1 || value > 49) return;
    m_module = value;
    DoChange();
}

void TBarcode::SetRatio(double value)
{
    if (value == m_ratio) return;
    m_ratio = value;
    DoChange();
}

void TBarcode::SetCheckMethod(TCheckMethod value)
{
    if (value == m_checkMethod) return;
    m_checkMethod = value;
    // The check digit is part of the bars and, for several types, of the shown text, so both have
    // to be built anew.
    DropPattern();
    DoChange();
}

void TBarcode::SetLineSize(int value)
{
    if (value == m_lineSize) return;
    m_lineSize = value;
    DoChange();
}

void TBarcode::SetTopGap(int value)
{
    if (value == m_topGap) return;
    m_topGap = value;
    DoChange();
}

void TBarcode::SetLeftGap(int value)
{
    if (value == m_leftGap) return;
    m_leftGap = value;
    DoChange();
}

void TBarcode::SetRightGap(int value)
{
    if (value == m_rightGap) return;
    m_rightGap = value;
    DoChange();
}

void TBarcode::SetBottomGap(int value)
{
    if (value == m_bottomGap) return;
    m_bottomGap = value;
    DoChange();
}

void TBarcode::SetShowText(bool value)
{
    if (value == m_showText) return;
    m_showText = value;
    DoChange();
}

void TBarcode::SetTextPos(TTextPos value)
{
    if (value == m_textPos) return;
    m_textPos = value;
    DoChange();
}

void TBarcode::SetFont(TFont *value)
{
    // Copies the settings into the font this object owns; the caller's font object is not taken
    // over.
    m_font->Assign(value);
    DoChange();
}

// Brings the ratio into the range of the type and works out the four pixel widths. The clamp
// changes m_ratio itself, without a change signal, so a ratio of 5 becomes 3 for Code 39 and stays
// 3 when the type is switched later.
void TBarcode::ComputeWidths()
{
    switch (m_barType) {
        case bc_2_5_matrix:
            m_ratio = std::clamp(m_ratio, 2.25, 3.0);
            break;
        case bc_2_5_interleaved:
        case bc_2_5_industrial:
        case bc39:
        case bc39Extended:
        case bcCodabar:
        case bcEAN8:
        case bcEAN13:
        case bcUPC_A:
        case bcUPC_E0:
        case bcUPC_E1:
        case bcUPC_Supp2:
        case bcUPC_Supp5:
            m_ratio = std::clamp(m_ratio, 2.0, 3.0);
            break;
        default:
            break;
    }
    // Widths are kept in bytes.
    const int w2 = int(std::nearbyint(m_module * m_ratio)) & 0xFF;
    // Module 1 with ratio 2 gives 1, 2, 3 and 4, so class n is n modules wide. The third width is
    // cut down to a whole pixel: w2 = 5 gives 7.
    m_widths[0] = m_module & 0xFF;
    m_widths[1] = w2;
    m_widths[2] = (w2 * 3 / 2) & 0xFF;
    m_widths[3] = (2 * w2) & 0xFF;
}

// Counts the classes from 1, while the pattern codes and m_widths count from 0; a class outside 1
// to 4 gives 0.
int TBarcode::ElementWidth(int widthClass) const
{
    return widthClass >= 1 && widthClass <= 4 ? m_widths[widthClass - 1] : 0;
}

// Gives the pattern, building it only when none is kept, and brings the widths up to date each
// time. An empty pattern means both "not built yet" and "cannot be built", so a text that fails is
// tried again on every call.
QString TBarcode::GetPattern()
{
    ComputeWidths();
    if (m_pattern.isEmpty()) {
        // The preparation below pads, completes and trims: it starts over from the text as set.
        m_text = m_setText;
        if (IsDigitOnly(m_barType)) {
            m_text = m_text.trimmed();
            // The digit test has to come before BuildPattern, which indexes its tables with the
            // characters of these types unchecked.
            m_pattern = AllDigits(m_text) ? BuildPattern() : QString();
        } else {
            m_pattern = BuildPattern();
        }
    }
    m_patternError = m_pattern.isEmpty();
    return m_pattern;
}

// Makes the element codes for the current type from m_text and, for types that pad or add a check
// digit, writes the completed number back for PaintText. An empty result means that the text does
// not fit the type.
QString TBarcode::BuildPattern()
{
    const bool check = m_checkMethod == chkModulo10;
    switch (m_barType) {
        case bc_2_5_interleaved: {
            QString codes = QStringLiteral("5050");
            // Two digits share five bars and five spaces: the first sets the bars, the second the
            // spaces. "12" has the bars 10001 and the spaces 01001, which gives "6051505061".
            for (qsizetype i = 0; i + 1 < m_text.size(); i += 2) {
                const char *bars = kTwoOfFive[DigitAt(m_text, int(i))];
                const char *spaces = kTwoOfFive[DigitAt(m_text, int(i + 1))];
                for (int k = 0; k < 5; ++k) {
                    codes += bars[k] == '1' ? u'6' : u'5';
                    codes += spaces[k] == '1' ? u'1' : u'0';
                }
            }
            return codes + QStringLiteral("605");
        }
        case bc_2_5_industrial: {
            // The digits live in the bars alone here; each bar is followed by a narrow space that
            // carries nothing.
            QString codes = QStringLiteral("606050");
            for (qsizetype i = 0; i < m_text.size(); ++i) {
                const char *bars = kTwoOfFive[DigitAt(m_text, int(i))];
                for (int k = 0; k < 5; ++k) codes += bars[k] == '1' ? u"60" : u"50";
            }
            return codes + QStringLiteral("605060");
        }
        case bc_2_5_matrix: {
            // Bars and spaces both carry the digit. The five elements end with a bar, so a narrow
            // space is added to part the digits.
            QString codes = QStringLiteral("705050");
            for (qsizetype i = 0; i < m_text.size(); ++i)
                codes += NarrowWideToCodes(kTwoOfFive[DigitAt(m_text, int(i))], '1') + u'0';
            return codes + QStringLiteral("70505");
        }
        case bc39:
            return Code39Of(m_text, check);
        case bc39Extended:
            return Code39Of(FullAsciiOf(m_text), check);
        case bc128A:
        case bc128B:
        case bcEAN128A:
        case bcEAN128B: {
            const bool ean = m_barType == bcEAN128A || m_barType == bcEAN128B;
            if (ean && check) {
                const int digit = CheckDigitOf(m_text);
                if (digit < 0) return QString();
                m_text += QString::number(digit);
            }
            const bool setA = m_barType == bc128A || m_barType == bcEAN128A;
            return Code128Of(kCode128StartA + (setA ? 0 : 1), ean, Code128SetValues(m_text, setA));
        }
        case bc128C:
        case bcEAN128C: {
            const bool ean = m_barType == bcEAN128C;
            if (ean && check) {
                const int digit = CheckDigitOf(m_text);
                if (digit < 0) return QString();
                m_text += QString::number(digit);
            }
            // Set C codes digits in pairs, so an odd count gets a zero in front: "123" becomes
            // "0123", the values 1 and 23. This comes after the check digit is added, so that the
            // digit stays last.
            if (m_text.size() % 2 == 1) m_text.prepend(u'0');
            return Code128Of(kCode128StartA + 2, ean, Code128PairValues(m_text));
        }
        case bc93:
        case bc93Extended: {
            std::vector<int> values;
            const bool ok = m_barType == bc93 ? Code93Values(m_text, values)
                                              : Code93ExtendedValues(m_text, values);
            // A character outside the set or an empty text ends in an empty pattern and so in the
            // error text.
            return ok ? Code93Of(std::move(values)) : QString();
        }
        case bcMSI: {
            if (m_text.isEmpty()) return QString();
            QString codes = QStringLiteral("60");
            // The check digit is in the bars whatever the check method says, but m_text is left
            // alone, so it is not shown below them.
            const QString digits = m_text + QString::number(MsiCheckDigit(m_text));
            for (QChar c : digits) {
                const int d = c.unicode() - '0';
                // Four bits per digit, highest first: a 1 is a wide bar and narrow space, a 0 the
                // reverse. 5 (0101) becomes "51605160".
                for (int bit = 3; bit >= 0; --bit) codes += (d >> bit) & 1 ? u"60" : u"51";
            }
            return codes + QStringLiteral("515");
        }
        case bcPostNet: {
            QString codes = QStringLiteral("51");
            for (QChar c : m_text)
                for (const char *bar = kPostNet[c.unicode() - '0']; *bar; ++bar)
                    codes += *bar == '1' ? u"51" : u"A1";
            return codes + u'5';
        }
        case bcCodabar: {
            auto symbol = [](int value) { return NarrowWideToCodes(kCodabar[value], '1') + u'0'; };
            // The start A and stop B are put around the text whatever it holds.
            QString codes = symbol(16); // A
            for (QChar c : m_text) {
                const char *at = c.unicode() < 128 && c.unicode() > 0
                                     ? std::strchr(kCodabarChars, char(c.unicode()))
                                     : nullptr;
                if (at) codes += symbol(int(at - kCodabarChars)); // others are left out
            }
            return codes + symbol(17); // B
        }
        case bcEAN8:
        case bcEAN13: {
            const int length = m_barType == bcEAN8 ? 8 : 13;
            // With the check on, the text is taken as lacking its last digit: for EAN-8 "123" is
            // padded to "0000123" and the check digit follows as the eighth. Without it the last
            // digit is drawn as given. Longer texts are refused.
            QString digits = PadLeft(m_text, check ? length - 1 : length);
            if (digits.size() != (check ? length - 1 : length)) return QString();
            if (check) digits += QString::number(Modulo10CheckDigit(digits));
            m_text = digits;
            QString modules = QLatin1String(kEanGuard);
            const int half = m_barType == bcEAN8 ? 4 : 6;
            const int first = m_barType == bcEAN8 ? 0 : 1;
            // The first digit of EAN-13 has no bars of its own: it only chooses between sets A and
            // B for the six digits after it. A leading 0 gives AAAAAA, the bars of a UPC-A code.
            const char *parity = m_barType == bcEAN8 ? "AAAA" : kEan13Parity[DigitAt(digits, 0)];
            for (int i = 0; i < half; ++i) {
                const int d = DigitAt(digits, first + i);
                modules += QLatin1String(parity[i] == 'A' ? kEanA[d] : kEanB[d]);
            }
            modules += QLatin1String(kEanCentre);
            for (int i = 0; i < half; ++i)
                modules += QLatin1String(kEanC[DigitAt(digits, first + half + i)]);
            modules += QLatin1String(kEanGuard);
            return ModulesToCodes(modules);
        }
        case bcUPC_A: {
            QString digits = PadLeft(m_text, 12);
            if (digits.size() != 12) return QString();
            // The check digit replaces the twelfth digit here and is not added behind the text, so
            // the caller gives all twelve: of 012345678900 the first eleven are kept.
            if (check)
                digits = digits.left(11) + QString::number(Modulo10CheckDigit(digits.left(11)));
            m_text = digits;
            QString modules = QLatin1String(kEanGuard);
            for (int i = 0; i < 6; ++i) modules += QLatin1String(kEanA[DigitAt(digits, i)]);
            modules += QLatin1String(kEanCentre);
            for (int i = 6; i < 12; ++i) modules += QLatin1String(kEanC[DigitAt(digits, i)]);
            modules += QLatin1String(kEanGuard);
            return ModulesToCodes(modules);
        }
        case bcUPC_E0:
        case bcUPC_E1: {
            QString digits = PadLeft(m_text, 7);
            if (digits.size() != 7) return QString();
            if (check)
                digits = digits.left(6) + QString::number(Modulo10CheckDigit(digits.left(6)));
            m_text = digits;
            // The seventh digit is drawn only through the parity of the other six. For 0 it is
            // EEEooo: three digits from set B, then three from set A. UPC-E1 swaps the two sets.
            const char *parity = kUpcEParity[DigitAt(digits, 6)];
            QString modules = QLatin1String(kEanGuard);
            for (int i = 0; i < 6; ++i) {
                bool even = parity[i] == 'E';
                if (m_barType == bcUPC_E1) even = !even;
                const int d = DigitAt(digits, i);
                modules += QLatin1String(even ? kEanB[d] : kEanA[d]);
            }
            modules += QLatin1String(kUpcEEnd);
            return ModulesToCodes(modules);
        }
        case bcUPC_Supp5: {
            const QString digits = PadLeft(m_text, 5);
            if (digits.size() != 5) return QString();
            // For 12345 this is 3 * (1 + 3 + 5) + 9 * (2 + 4) = 81, so the value is 1 and the
            // parity "EoEoo". The value has no bars of its own; with the check on it only joins
            // the shown text.
            const int value = (3 * (DigitAt(digits, 0) + DigitAt(digits, 2) + DigitAt(digits, 4)) +
                               9 * (DigitAt(digits, 1) + DigitAt(digits, 3))) %
                              10;
            const char *parity = kSupp5Parity[value];
            QString modules = QLatin1String(kAddOnStart);
            for (int i = 0; i < 5; ++i) {
                if (i > 0) modules += QLatin1String(kAddOnDelineator);
                const int d = DigitAt(digits, i);
                modules += QLatin1String(parity[i] == 'E' ? kEanB[d] : kEanA[d]);
            }
            m_text = check ? digits + QString::number(value) : digits;
            return ModulesToCodes(modules);
        }
        case bcUPC_Supp2: {
            const QString digits = PadLeft(m_text, 2);
            if (digits.size() != 2) return QString();
            const int number = digits.toInt();
            // The number modulo 4 chooses the parity: 23 leaves 3, so both digits come from set B.
            const char *const parities[4] = {"oo", "oE", "Eo", "EE"};
            const char *parity = parities[number % 4];
            QString modules = QLatin1String(kAddOnStart);
            for (int i = 0; i < 2; ++i) {
                if (i > 0) modules += QLatin1String(kAddOnDelineator);
                const int d = DigitAt(digits, i);
                modules += QLatin1String(parity[i] == 'E' ? kEanB[d] : kEanA[d]);
            }
            // This digit is for the shown text only and never changes the bars; 23 gives 9 * 2 + 3
            // * 3 = 27, so 7.
            const int digit = (9 * DigitAt(digits, 0) + 3 * DigitAt(digits, 1)) % 10;
            m_text = check ? digits + QString::number(digit) : digits;
            return ModulesToCodes(modules);
        }
    }
    return QString();
}

int TBarcode::GetTotalWidth()
{
    const QString pattern = GetPattern();
    // A failed pattern still has a width, so GetBitmap has an image in which the error text can be
    // painted.
    if (pattern.isEmpty()) return 45;
    int width = 0;
    for (QChar c : pattern) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'3')
            width += m_widths[u - u'0'];
        else if (u >= u'5' && u <= u'8')
            width += m_widths[u - u'5'];
        else if (u >= u'A' && u <= u'D')
            width += m_widths[u - u'A'];
    }
    return width;
}

// Paints bars and spaces from left to right, then the text over them, or the error text when no
// pattern can be made. GetBitmap and DrawInRect set m_errorRect beforehand, as PaintErrorText
// paints nothing without it.
void TBarcode::Draw(QPainter &canvas)
{
    if (m_text.isEmpty()) return;
    m_patternError = false;
    canvas.save();
    // Runs on every way out, so the painter gets its state back and the error rectangle of one
    // picture is not used for the next.
    auto restore = qScopeGuard([&] {
        canvas.restore();
        m_errorRect = QRect();
    });
    try {
        const QString pattern = GetPattern();
        if (pattern.isEmpty()) {
            PaintErrorText(canvas);
            return;
        }
        const QColor bar = ColorToQColor(m_lineColor);
        const QColor space = ColorToQColor(m_color);
        int x = 0;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const char16_t u = pattern.at(i).unicode();
            int widthClass = 0;
            int height = m_lineSize;
            bool isBar = true;
            if (u >= u'0' && u <= u'3') {
                widthClass = u - u'0';
                isBar = false;
            } else if (u >= u'5' && u <= u'8') {
                widthClass = u - u'5';
            } else if (u >= u'A' && u <= u'D') {
                widthClass = u - u'A';
                // Short bars stand on the same bottom line as full ones: with a line size of 50
                // they are 20 high and start 30 lower.
                height = m_lineSize * 2 / 5;
            } else {
                m_patternError = true;
                break;
            }
            const int w = m_widths[widthClass];
            const int top = m_topGap + (m_lineSize - height);
            if (w > 0 && height > 0)
                canvas.fillRect(QRect(m_leftGap + x, top, w, height), isBar ? bar : space);
            x += w;
            // The EAN text is laid out around the centre guard.
            if ((m_barType == bcEAN8 && i + 1 == 20) || (m_barType == bcEAN13 && i + 1 == 28))
                m_centreGuard = x;
        }
        if (m_patternError)
            PaintErrorText(canvas);
        else if (m_showText)
            PaintText(canvas);
    } catch (const std::exception &) {
        // An exception from building or painting ends here as the error text and does not reach
        // the caller.
        PaintErrorText(canvas);
    }
}

void TBarcode::PaintErrorText(QPainter &canvas)
{
    // The flag stops the method from entering itself again while it paints.
    if (m_paintingError || m_errorRect.isEmpty()) return;
    TRestore<bool> guard(m_paintingError, true);
    canvas.save();
    canvas.setFont(m_font->ToQFont());
    canvas.setPen(ColorToQColor(clRed));
    const QString shown =
        canvas.fontMetrics().elidedText(kBarcodeErrorText, Qt::ElideRight, m_errorRect.width());
    canvas.drawText(m_errorRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    canvas.restore();
}

void TBarcode::PaintText(QPainter &canvas)
{
    canvas.setFont(m_font->ToQFont());
    canvas.setPen(ColorToQColor(m_font->Color()));
    canvas.setBackground(ColorToQColor(m_color));
    // The text overlaps the bars, so it brings its own background to stay readable.
    canvas.setBackgroundMode(Qt::OpaqueMode);
    if ((m_barType == bcEAN8 || m_barType == bcEAN13) && m_textPos == tpBottomCenter) {
        PaintEanText(canvas);
        return;
    }
    const QFontMetrics metrics = canvas.fontMetrics();
    const int textWidth = metrics.horizontalAdvance(m_text);
    const int total = GetTotalWidth();
    int x = m_leftGap;
    switch (m_textPos) {
        case tpTopRight:
        case tpBottomRight:
            x = m_leftGap + total - textWidth;
            break;
        case tpTopCenter:
        case tpBottomCenter:
            x = m_leftGap + (total - textWidth) / 2;
            break;
        default:
            break;
    }
    const bool top = m_textPos == tpTopLeft || m_textPos == tpTopRight || m_textPos == tpTopCenter;
    // Below, the upper half of the text covers the foot of the bars: with a line size of 50 and a
    // text height of 14 it starts at 43. drawText wants the baseline, hence the ascent added
    // below.
    const int y = top ? m_topGap : m_topGap + m_lineSize - metrics.height() / 2;
    canvas.drawText(QPoint(x, y + metrics.ascent()), m_text);
}

// Sets the digits of EAN codes in two groups between the guard bars. Draw must have run through
// the bars first, as it notes m_centreGuard after the first space of the centre guard: that is
// code 3 + 4 * 4 + 1 = 20 for EAN-8 and 3 + 6 * 4 + 1 = 28 for EAN-13.
void TBarcode::PaintEanText(QPainter &canvas)
{
    const QFontMetrics metrics = canvas.fontMetrics();
    const int y = m_topGap + m_lineSize - metrics.height() / 2;
    const int total = GetTotalWidth();
    auto group = [&](const QString &chars, int left, int right) {
        const QString shown = chars.isEmpty() ? QStringLiteral(" ") : chars;
        // Each digit gets an equal share of the group: 42 pixels for six digits make steps of 7.
        // At least 1 keeps the digits moving in a very narrow code.
        const int step = std::max(1, (right - left) / int(shown.size()));
        canvas.save();
        // The clip and the fill stay between the guards, so the guard bars run down past the
        // digits.
        canvas.setClipRect(QRect(left, y, std::max(0, right - left), metrics.height()));
        canvas.fillRect(QRect(left, y, std::max(0, right - left), metrics.height()),
                        ColorToQColor(m_color));
        int x = left + step / 4;
        for (QChar c : shown) {
            canvas.drawText(QPoint(x, y + metrics.ascent()), QString(c));
            x += step;
        }
        canvas.restore();
    };
    QString left;
    QString right;
    if (m_barType == bcEAN13) {
        const QString first = m_text.left(1);
        // The first digit of EAN-13 stands to the left of the bars, one and a half digit widths
        // out, so the left gap must be that wide for it to show.
        const int box = int(metrics.horizontalAdvance(first) * 1.5);
        canvas.drawText(QPoint(m_leftGap - box, y + metrics.ascent()), first);
        left = m_text.mid(1, 6);
        right = m_text.mid(7, 6);
    } else {
        left = m_text.left(4);
        right = m_text.mid(4, 4);
    }
    // Each outer guard is three modules wide and is left free, as are the three modules from the
    // first centre bar to the second.
    group(left, m_leftGap + 3 * m_module, m_leftGap + m_centreGuard);
    group(right, m_leftGap + m_centreGuard + 3 * m_module, m_leftGap + total - 3 * m_module);
}

const QImage &TBarcode::GetBitmap()
{
    // Measuring comes first because GetTotalWidth builds the pattern, and with it m_text, without
    // which Draw returns at once.
    const int width = GetTotalWidth() + m_leftGap + m_rightGap;
    const int height = m_lineSize + m_topGap + m_bottomGap;
    // The caller gets a reference to this member, so the picture lasts only until the next
    // GetBitmap or DrawInRect.
    m_bitmap = QImage(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
    m_errorRect = m_bitmap.rect();
    if (width > 0 && height > 0) {
        m_bitmap.fill(ColorToQColor(m_color));
        QPainter painter(&m_bitmap);
        Draw(painter);
    }
    m_errorRect = QRect();
    return m_bitmap;
}

void TBarcode::DrawInRect(QPainter &canvas, const QRect &rect)
{
    // The cell form: the five settings are replaced while painting and restored afterwards,
    // without a change signal.
    const int module = m_module, leftGap = m_leftGap, topGap = m_topGap, lineSize = m_lineSize;
    const bool showText = m_showText;
    auto restore = qScopeGuard([&] {
        m_module = module;
        m_leftGap = leftGap;
        m_topGap = topGap;
        m_lineSize = lineSize;
        m_showText = showText;
    });
    m_module = 1;
    m_leftGap = 3;
    m_topGap = 2;
    // The top gap of 2 leaves 3 pixels free below the bars; a cell 20 high gets bars of 15.
    m_lineSize = rect.height() - 5;
    m_showText = false;
    const QColor background = canvas.brush().style() == Qt::NoBrush ? canvas.background().color()
                                                                    : canvas.brush().color();
    // Painting goes into an image of the cell's size, so a code wider than the cell is cut off at
    // its edge and cannot run into the next cell.
    m_bitmap = QImage(std::max(0, rect.width()), std::max(0, rect.height()), QImage::Format_RGB32);
    m_bitmap.fill(background);
    m_errorRect = m_bitmap.rect();
    if (rect.width() > 0 && rect.height() > 0) {
        QPainter painter(&m_bitmap);
        Draw(painter);
    }
    m_errorRect = QRect();
    canvas.drawImage(rect.topLeft(), m_bitmap);
}

void RegisterBarcodeClasses()
{
    RegisterClasses({TBarcode::StaticClassInfo()});
}
