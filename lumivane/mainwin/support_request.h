#pragma once
// The support request: a two-page wizard lets the user pick open windows to attach as pictures
// and describe the problem; the support address then gets an XML report (the description, the
// message log, this computer's description) and one JPEG picture per chosen window. Every
// temporary file is deleted when the request ends, sent or not.

#include "platform/rtl/object.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QListWidget;
class QPlainTextEdit;
class QWidget;
class TPropertyList;
class TWizardDlg;
class TWorkStation;

class TFeedback : public TObject {
public:
    TFeedback();
    ~TFeedback() override;

    /// Shows the wizard; on Do It sends the request. True when it was sent.
    bool Run();
    /// Writes the report and the pictures of the windows and mails them to the support
    /// address; the temporary files go in any case. True when the mail went.
    bool Send(const QString &memo, const QList<QWidget *> &windows);
    /// The report's XML text for the description.
    QString ReportText(const QString &memo) const;

    /// The wizard while Run shows it (tests drive it).
    TWizardDlg *Wizard() const;
    /// The attachment list of the last Send, separated by ",".
    QString Attachments() const { return m_attachments; }
    /// Told with the wizard once it is built and before it shows (tests drive it).
    static std::function<void(TFeedback *feedback)> &OnWizardShown();

private:
    std::unique_ptr<TWorkStation> m_station;
    std::unique_ptr<TPropertyList> m_properties;
    QPointer<TWizardDlg> m_wizard;
    QString m_attachments;
};

/// The subject of a support request: "[" + the program name + ".HelpDesk]".
QString SupportSubject();
/// Without a support mail address message 50076; otherwise, once the mail settings are
/// complete, the support request runs.
void SendSupportRequest(TObject *sender);
/// Fills the feedback hook and the mail settings page the request may ask for.
void InstallSupportRequest();
