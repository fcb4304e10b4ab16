#pragma once
// Short messages: the GSM 03.38 codings as hexadecimal text (7-bit default alphabet with its
// extension table, packed septets, 8-bit octets, UCS-2) and TSMS, an outgoing message that cuts
// its body into concatenated parts and encodes each part for each recipient as an SMS-SUBMIT
// PDU for the modem's "+CMGS" command.

#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

enum TGSMCodingScheme : int { gcsUnknown, gcsDefault7Bit, gcs8BitOctets, gcs16bitUcs2 };
LV_DECLARE_ENUM(TGSMCodingScheme);

// ---- Codings ----------------------------------------------------------------------------------

/// Position of the character in the 128-entry default alphabet, or -1.
int GsmIndex(QChar c);
/// In the default alphabet or in its extension table.
bool IsGsmChar(QChar c);
/// One septet per default-alphabet character; an extension character is the escape septet and
/// its code; any other character is escape and '?'.
QList<int> ToSeptets(const QString &text);
int SeptetCount(const QString &text);
/// Packs 7-bit values into octets, least significant bits first; upper-case hex.
QString PackSeptets(const QList<int> &septets);
QString Encode7Bit(const QString &text);
/// Unpacks hex octets into septets; stops at the first pair that is not hex.
QList<int> UnpackSeptets(const QString &hex);
/// Unpacks and maps through the default alphabet and its extension table; never raises.
QString Decode7Bit(const QString &hex);
/// Each character as two hex digits; raises "Unable to use 8bit encoding!" above 255.
QString Encode8Bit(const QString &text);
/// Each UTF-16 unit as four hex digits.
QString EncodeUcs2(const QString &text);
/// Groups of four hex digits as UTF-16 units; a text that is not such hex is returned as it is.
QString DecodeUcs2(const QString &text);
/// 7-bit when every character is a GSM character, else UCS-2 when any is above 255, else 8-bit.
TGSMCodingScheme ChooseCoding(const QString &text);
/// Digit count, type ("91" international with a leading '+', else "81") and the swapped
/// semi-octets, padded with 'F'.
QString EncodeNumber(const QString &number);
/// The date and time of a modem text such as "24/03/05,12:30:00+12" (local time of the modem).
TDateTime ParseModemTime(const QString &text);
/// The zone of a modem time in whole hours (its quarter hours divided by 4), 0 without one.
int ParseZone(const QString &text);
/// A zone in quarter hours for "+CCLK": the sign and at least two digits ("+12", "-04").
QString FormatModemZone(int offsetMinutes);

// ---- Messages ---------------------------------------------------------------------------------

/// The base of a message; it adds nothing of its own.
class TSMSDecoder : public TPersistent {
    LV_CLASS(TSMSDecoder)
};

/// One part of a message: its user-data header (hex, empty for a single part) and its text.
struct TSMSPart {
    QString Header;
    QString Text;
};

/// An outgoing short message.
class TSMS : public TSMSDecoder {
    LV_CLASS(TSMS)

public:
    TSMS();
    ~TSMS() override;

    TStrings *Body() const { return m_body.get(); }
    void SetBody(TStrings *value);
    bool PropStored() const { return m_propStored; }
    void SetPropStored(bool value) { m_propStored = value; }
    bool Flash() const { return m_flash; }
    void SetFlash(bool value) { m_flash = value; }
    QString ToAddress() const { return m_recipients.join(QLatin1Char(';')); }
    /// Splits at CR, LF, ',' and ';'; empty pieces are dropped.
    void SetToAddress(const QString &value);
    TGSMCodingScheme Encoding() const { return m_encoding; }
    /// The parts are cut again for the new coding.
    void SetEncoding(TGSMCodingScheme value);
    void Assign(TPersistent *source) override;

    const QStringList &Recipients() const { return m_recipients; }
    const QList<TSMSPart> &Parts() const { return m_parts; }
    QString Destination() const { return m_destination; }
    void SetDestination(const QString &value) { m_destination = value; }
    QString MessageRef() const { return m_messageRef; }
    void SetMessageRef(const QString &value) { m_messageRef = value; }
    bool StatusReport() const { return m_statusReport; }
    void SetStatusReport(bool value) { m_statusReport = value; }
    bool ReplyPath() const { return m_replyPath; }
    void SetReplyPath(bool value) { m_replyPath = value; }
    /// Octets of the last PDU without its service-centre octet.
    int PduLength() const { return m_pduLength; }

    void ResetParts() { m_partIndex = -1; }
    /// Makes the next part current; false (and reset) after the last one.
    bool NextPart();
    QString PartText() const { return m_partText; }
    QString PartHeader() const { return m_partHeader; }
    /// The current part for the current destination as hex, behind "00" (the phone's service
    /// centre); raises "Error encoding PDU: ..." on failure.
    QString BuildPdu();
    /// A concatenation reference from 1 to 252 as two hex digits.
    static QString RandomRef();

private:
    bool IsStored() const { return m_propStored; }
    void SplitParts();

    std::unique_ptr<TStringList> m_body;
    QStringList m_recipients;
    QList<TSMSPart> m_parts;
    QString m_destination;
    QString m_partText;
    QString m_partHeader;
    QString m_messageRef;
    TGSMCodingScheme m_encoding = gcsUnknown;
    int m_partIndex = -1;
    int m_pduLength = 0;
    bool m_propStored = false;
    bool m_flash = false;
    bool m_statusReport = false;
    bool m_replyPath = false;
};

/// Registers the message class for streaming.
void RegisterSMSClasses();
