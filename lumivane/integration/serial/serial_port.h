#pragma once
// TSerialPort: a component that talks to a device on a COM port (QSerialPort on the device
// SerialPortPath names). It keeps the line settings, flow control and time-outs, opens and
// closes counted, and hands received data to its owner a line at a time. The port object lives
// on the main thread; Qt's notifier stands for the reader: with Async each arrival runs the
// event handler on the main thread, and the port joins the program-wide port list, which hands
// its received texts to the active data bus.

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/settings/unique.h"
#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSerialPort;
class TStringFile;
class TSerialPort;

enum TStopBits : int { sbOne, sbOne_5, sbTwo };
enum TParity : int { ptNone, ptOdd, ptEven, ptMark, ptSpace };
enum TDtrControl : int { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsControl : int { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
LV_DECLARE_ENUM(TStopBits);
LV_DECLARE_ENUM(TParity);
LV_DECLARE_ENUM(TDtrControl);
LV_DECLARE_ENUM(TRtsControl);

LV_DECLARE_EXCEPTION(ESerialPortError, Exception);

/// Flow control of a port, kept as the device-control flag word (binary 0x1 always set).
class TFlowCtrl : public TPersistent {
    LV_CLASS(TFlowCtrl)

public:
    explicit TFlowCtrl(TSerialPort *port = nullptr) : m_port(port) {}

    TDtrControl RxDtrControl() const { return m_rxDtr; }
    void SetRxDtrControl(TDtrControl value);
    TRtsControl RxRtsControl() const { return m_rxRts; }
    void SetRxRtsControl(TRtsControl value);
    bool XonXoff() const { return m_xonXoff; }
    void SetXonXoff(bool value);
    bool TxCtsFlow() const { return m_txCts; }
    void SetTxCtsFlow(bool value);
    bool TxDsrFlow() const { return m_txDsr; }
    void SetTxDsrFlow(bool value);
    bool RxDsrSensivity() const { return m_rxDsrSense; }
    void SetRxDsrSensivity(bool value);
    bool TxContinueXoff() const { return m_txContinue; }
    void SetTxContinueXoff(bool value);
    void Assign(TPersistent *source) override;

    quint32 Flags() const { return m_flags; }

private:
    void SetBits(quint32 mask, quint32 bits);

    TSerialPort *m_port;
    quint32 m_flags = 0x1011;
    TDtrControl m_rxDtr = dtrEnable;
    TRtsControl m_rxRts = rtsEnable;
    bool m_xonXoff = false;
    bool m_txCts = false;
    bool m_txDsr = false;
    bool m_rxDsrSense = false;
    bool m_txContinue = false;
};

/// Time-outs in milliseconds, each raised to its floor (2000, 2000, 3000).
class TPortTimeout : public TPersistent {
    LV_CLASS(TPortTimeout)

public:
    enum TIndex { tiATCheck, tiResponse, tiIOPending };

    quint32 ATCheck() const { return m_values[tiATCheck]; }
    void SetATCheck(quint32 value) { SetValue(tiATCheck, value); }
    quint32 Response() const { return m_values[tiResponse]; }
    void SetResponse(quint32 value) { SetValue(tiResponse, value); }
    quint32 IOPending() const { return m_values[tiIOPending]; }
    void SetIOPending(quint32 value) { SetValue(tiIOPending, value); }
    void SetValue(TIndex index, quint32 value);
    void Assign(TPersistent *source) override;
    /// Response takes the ATCheck time until EndATCheck.
    void BeginATCheck();
    void EndATCheck();

private:
    quint32 m_values[3] = {3000, 30000, 20000};
    quint32 m_savedResponse = 30000;
};

class TSerialPort : public TProtected, public ISerialPortControl {
    LV_CLASS(TSerialPort)

public:
    explicit TSerialPort(TComponent *owner);
    ~TSerialPort() override;

    // ---- Properties ----
    QString ErrorText() const { return m_errorText; }
    QString PropURL() const { return m_propURL; }
    void SetPropURL(const QString &value) { m_propURL = value; }
    QString LineEnd() const { return m_lineEnd; }
    /// Decimal character codes split at '#' and ';'; a piece that is not a number raises.
    void SetLineEnd(const QString &value);
    TPortTimeout *Timeout() const { return m_timeout.get(); }
    void SetTimeout(TPortTimeout *value);
    bool Async() const { return m_async; }
    void SetAsync(bool value) { m_async = value; }
    quint16 PortNo() const { return m_portNo; }
    void SetPortNo(quint16 value) { m_portNo = value; }
    quint8 ByteSize() const { return m_byteSize; }
    void SetByteSize(quint8 value) { m_byteSize = value; }
    bool Binary() const { return m_binary; }
    void SetBinary(bool value) { m_binary = value; }
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }
    bool Active() const;
    void SetActive(bool value);
    TStringFile *InitScript() const { return m_initScript.get(); }
    void SetInitScript(TStringFile *value);
    quint32 TxBuffer() const { return m_txBuffer; }
    void SetTxBuffer(quint32 value) { m_txBuffer = value; }
    int Baudrate() const { return m_baudrate; }
    void SetBaudrate(int value);
    TFlowCtrl *FlowCtrl() const { return m_flowCtrl.get(); }
    void SetFlowCtrl(TFlowCtrl *value);
    bool LineMode() const { return m_lineMode; }
    void SetLineMode(bool value);
    TParity Parity() const { return m_parity; }
    void SetParity(TParity value);
    quint32 RxBuffer() const { return m_rxBuffer; }
    /// Also sets the input flow-control limits: XON at half, XOFF at three quarters.
    void SetRxBuffer(quint32 value);
    TStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TStopBits value);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }

    TNotifyEvent OnDataSent;
    TNotifyEvent OnReceiveData;

    /// The text of the last delivery.
    QString Data() const { return m_data; }
    quint32 XonLimit() const { return m_xonLimit; }
    quint32 XoffLimit() const { return m_xoffLimit; }
    QByteArray Terminator() const { return m_terminator; }
    int UseCount() const { return m_useCount; }
    /// The device path of the open port ("" when closed).
    QString DevicePath() const;

    // ---- ISerialPortControl ----
    bool Open() override;
    bool Close() override;
    int Port() const override { return m_portNo; }
    void SetPort(int port) override { m_portNo = quint16(port); }

    // ---- Input and output ----
    qint64 Read(char *buffer, qint64 count);
    qint64 Write(const char *buffer, qint64 count);
    /// Writes the text unless ReadOnly.
    void SendText(const QString &text);
    /// Bytes waiting to be read.
    qint64 InQueue() const;
    /// Drops what waits in both directions.
    void Purge();
    /// Data := the waiting bytes as text, trimmed unless Binary.
    void ReadData();
    /// Sets ErrorText; raises ESerialPortError unless Silent.
    void RaiseError(const QString &text);

protected:
    /// ReadData, then OnReceiveData and the port list's hand-over (OnReceiveText); what they
    /// raise is swallowed.
    virtual void DoReceiveData();
    /// Runs after every successful open.
    virtual bool AfterOpen() { return true; }
    /// Keeps the main thread's events flowing for up to ms milliseconds, or until bytes arrive.
    void WaitForInput(int ms);
    void SetErrorText(const QString &text) { m_errorText = text; }

private:
    void LoadSettings();
    QString ResolveName(const QString &name) const;
    void Configure();
    void ApplyFlowControl();
    void OnReadyRead();
    void OnBytesWritten();
    void AssembleLines();
    void ResetBuffer();
    void OpenError(const QString &systemText);
    bool IsPortStored() const;

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<TPortTimeout> m_timeout;
    std::unique_ptr<TFlowCtrl> m_flowCtrl;
    std::unique_ptr<TStringFile> m_initScript;
    std::shared_ptr<bool> m_alive;
    QString m_errorText;
    QString m_propURL;
    QString m_lineEnd = QStringLiteral("#13#10");
    QString m_data;
    QString m_devicePath;
    QByteArray m_terminator = QByteArrayLiteral("\r\n");
    QByteArray m_buffer;
    qint64 m_readPos = 0;
    qint64 m_scanPos = 0;
    qint64 m_pending = 0;
    quint32 m_txBuffer = 8192;
    quint32 m_rxBuffer = 8192;
    quint32 m_xonLimit = 6144;
    quint32 m_xoffLimit = 4096;
    int m_baudrate = 9600;
    int m_useCount = 0;
    TParity m_parity = ptNone;
    TStopBits m_stopBits = sbOne;
    quint16 m_portNo = 0;
    quint8 m_byteSize = 8;
    bool m_async = true;
    bool m_binary = false;
    bool m_silent = false;
    bool m_lineMode = true;
    bool m_readOnly = true;
    bool m_listed = false;

    friend class TFlowCtrl;
};

/// Registers the port classes for streaming and as the program's "TSerialPort".
void RegisterSerialPortClasses();
