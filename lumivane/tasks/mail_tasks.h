#pragma once
// Tasks that mail: TMailAgent prepares a message to its address list, TTableMail mails the data
// of its node as a file of a chosen format, and TWorkFlow sends its node (or the whole bus) as
// a bus file from one address of its list to the next, each receiver going on with the flow.

#include "lumivane/tasks/pro_task.h"

#include <QString>
#include <QStringList>
#include <memory>

class TMailer;

/// Messages of the mail tasks.
inline constexpr int kMsgTaskMailFailed = 50051;
inline constexpr int kMsgFlowHasNoAddress = 50138;

/// Prepares a message to its addresses; the kinds send it.
class TMailAgent : public TProTask {
    LV_CLASS(TMailAgent)

public:
    explicit TMailAgent(TComponent *owner);
    ~TMailAgent() override;

    TStrings *Body() const { return m_body.get(); }
    void SetBody(TStrings *value) { m_body->Assign(*value); }
    /// One address per line.
    TStrings *ToAddress() const { return m_toAddress.get(); }
    void SetToAddress(TStrings *value) { m_toAddress->Assign(*value); }
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &value) { m_subject = value; }

    /// Whom the message goes to: the non-empty lines of ToAddress joined by ";".
    virtual QString RecipientText() const;
    /// The task's own mailer (made on first use).
    TMailer *Mailer();

protected:
    /// The mailer's message starts anew with recipient, subject and body.
    void PrepareNode() override;
    /// Sends the prepared message; a failure raises EMailError with the sender's text.
    void SendMessage();

private:
    std::unique_ptr<TStringList> m_body;
    std::unique_ptr<TStringList> m_toAddress;
    QString m_subject;
    std::unique_ptr<TMailer> m_mailer;
};

enum TDataFileType : int { dftXLS, dftXML, dftCDS, dftTXT, dftDB, dftDBF, dftHTML };
LV_DECLARE_ENUM(TDataFileType);

/// Mails the rows of its node as a file.
class TTableMail : public TMailAgent {
    LV_CLASS(TTableMail)

public:
    explicit TTableMail(TComponent *owner) : TMailAgent(owner) {}

    TDataFileType FileType() const { return m_fileType; }
    void SetFileType(TDataFileType value) { m_fileType = value; }

    /// The name of the attached file: the node's table name (its data set's name without one)
    /// with the file type's extension.
    QString AttachmentName(TDataNode *node) const;
    /// The files attached to the last mail, joined by ";".
    QString Attachments() const { return m_attachments; }

protected:
    /// The script runs, then the node's rows are exported into a temporary file; the mail
    /// goes when the export is done.
    void Perform() override;
    void Finish() override;

private:
    /// The export is over (success: its worker succeeded): the file is mailed.
    void ExportDone(const QString &path, bool success);

    TDataFileType m_fileType = dftXML;
    QString m_attachments;
    // Goes with the task: an export that ends later finds out whether the task is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Passes a node, or the whole bus, by mail from one address to the next.
class TWorkFlow : public TMailAgent {
    LV_CLASS(TWorkFlow)

public:
    explicit TWorkFlow(TComponent *owner) : TMailAgent(owner) {}

    QString Seal() const { return m_seal; }
    void SetSeal(const QString &value) { m_seal = value; }
    QString Sign() const { return m_sign; }
    void SetSign(const QString &value) { m_sign = value; }
    QString SenderName() const { return m_senderName; }
    void SetSenderName(const QString &value) { m_senderName = value; }
    /// The index of the next address in ToAddress.
    qint32 Position() const { return m_position; }
    void SetPosition(qint32 value) { m_position = value; }
    QString ReturnAddress() const { return m_returnAddress; }
    void SetReturnAddress(const QString &value) { m_returnAddress = value; }
    /// The actions of the receiving bus reported through its work-flow notification.
    TWorkFlowEvents Acknowledges() const { return m_acknowledges; }
    void SetAcknowledges(TWorkFlowEvents value) { m_acknowledges = value; }
    TExchangeStyle Style() const { return m_style; }
    void SetStyle(TExchangeStyle value) { m_style = value; }

    /// The address at Position (empty when Position lies outside ToAddress).
    QString RecipientText() const override;
    /// The task is its bus's exchange task: the flow arrived in this bus.
    bool IsExchangeTask() const;
    /// The bus file the last run attached.
    QString Attachment() const { return m_attachment; }

protected:
    void Perform() override;
    void Finish() override;

private:
    /// The file to attach: the bus's own file for the exchange task, else a new flow bus.
    QString PrepareAttachment();
    /// Saves a flow bus of the node (of the whole bus without one) into a temporary file.
    QString MakeFlowBus(TDataNode *node);
    void Send();

    QString m_seal, m_sign, m_senderName, m_returnAddress, m_attachment;
    qint32 m_position = 0;
    TWorkFlowEvents m_acknowledges{wfeForward};
    TExchangeStyle m_style = exsForm;
};

/// Registers the mail task classes for streaming.
void RegisterMailTaskClasses();
