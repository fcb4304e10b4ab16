#pragma once
// The message service: every message the program shows its user goes through one TPrompter.
// Callers name a message by number and pass arguments; the service looks the text up in the
// message catalogue, formats it, shows it in the message dialog and keeps a log of what was
// shown and answered.

#include "platform/rtl/format.h"
#include "platform/rtl/object.h"
#include "platform/rtl/strings.h"

#include <QString>

#include <exception>
#include <memory>
#include <vector>

class IPromptDialog;

/// Message arguments: the message number first, then the format arguments.
using TMessageArgs = std::vector<TVarRec>;

/// Message kinds (how the dialog shows a message).
enum TPromptKind : int {
    pkInformation = 0,
    pkConfirm = 1,
    pkError = 2,
    pkInformationSuppressible = 3,
    pkChoice = 4,
    pkErrorPlain = 5,
    pkConfirmSuppressible = 6,
    pkYesNoCancel = 7,
};

/// Message numbers the service uses itself.
inline constexpr int kMsgPassThrough = 50001; // text "%s", never looked up
inline constexpr int kMsgRequireWin2000 = 50006;
inline constexpr int kMsgUnknownError = 50013; // exception without a translated class name
inline constexpr int kMsgMissingFile = 50047;  // argument: file name
inline constexpr int kMsgChoiceCaption = 50117;
inline constexpr int kMsgMissingNumber = 50142; // argument: the number the catalogue lacks
inline constexpr int kMsgPairText = 50217;      // two string arguments

/// Option bits.
inline constexpr unsigned kPromptBeep = 1;
inline constexpr unsigned kPromptShowDialog = 4;

/// The message service. Main thread only. Caption, text and detail are set by one operation
/// and cleared by the message that consumes them.
class TPrompter : public TObject {
public:
    TPrompter();
    ~TPrompter() override;

    /// The text of a message: "MsgId is missing!" for no arguments; 50001 gives "%s"; other
    /// numbers their catalogue text, formatted with the remaining arguments when there are any
    /// (unformatted otherwise, so a "%" stays); a number the catalogue lacks gives the text of
    /// 50142 formatted with the number. Then every "\n" pair becomes CR LF and every
    /// "%HelpDeskURL%" the help-desk address. Records the message number. Throws the format
    /// error when the text's specifiers do not fit the arguments.
    virtual QString FormatMessage(const TMessageArgs &args);
    /// The raw catalogue text stored under a name, "" when absent.
    QString CatalogueText(const QString &name) const;
    /// The detail of the next message: FormatMessage of [50001, text].
    void SetDetail(const QString &text);

    void Inform(const TMessageArgs &args, const QString &detail = QString());
    void InformText(const QString &text);
    /// True when the user answered Yes.
    bool Confirm(const TMessageArgs &args);
    bool ConfirmDetail(const TMessageArgs &args, const QString &detail);
    bool ConfirmText(const QString &text);
    void Error(const TMessageArgs &args, const QString &detail = QString());
    /// Error, then the silent abort (EAbort).
    [[noreturn]] void Fail(const TMessageArgs &args, const QString &detail = QString());
    /// 6 Yes, 7 No, 2 the third button, 0 when no dialog was shown.
    int AskYesNoCancel(const TMessageArgs &args, const QString &detail = QString());
    /// A choice from `items` (one per line). Returns the chosen index when confirmed with Yes,
    /// else `itemIndex`; `suppress` changes only when confirmed.
    int ChooseItem(const QString &caption, const QString &items, int itemIndex, bool &suppress);
    /// A question with the "do not ask again" box. `suppress` becomes true only for Yes with the
    /// box ticked, false after any other answer; without a dialog it stays and the default
    /// answer is returned.
    bool ConfirmSuppressible(const TMessageArgs &args, bool &suppress);
    /// An error message for an exception: the text, else the dictionary's translation of the
    /// exception's class name or of one of its parents, else message 50013.
    void ShowException(const std::exception *error, const QString &text = QString(),
                       const QString &detail = QString());
    /// FormatMessage of [50217, first, second]; shows nothing.
    QString FormatPairText(const QString &first, const QString &second);
    /// Nothing to check on this system: the program only runs where the requirement holds.
    void RequireWin2000();
    /// Fails with [50047, file name] unless the file exists.
    void RequireFile(const QString &fileName);

    /// Shows the pending caption, text and detail as a message of the given kind and returns
    /// the answer (see the operations above).
    bool Execute(int kind);

    unsigned Options() const { return m_options; }
    void SetOptions(unsigned options) { m_options = options; }
    bool DefaultAnswer() const { return m_defaultAnswer; }
    void SetDefaultAnswer(bool value) { m_defaultAnswer = value; }
    quint16 MsgId() const { return m_msgId; }
    int Result() const { return m_result; }
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index) { m_itemIndex = index; }
    bool SuppressState() const { return m_suppressState; }
    void SetSuppressState(bool value) { m_suppressState = value; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption) { m_caption = caption; }
    QString Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text; }
    QString Detail() const { return m_detail; }
    QString SuppressCaption() const { return m_suppressCaption; }

    /// The message log: seven lines per message shown, oldest first.
    TStringList &Log() { return m_log; }
    /// The message catalogue: name=value lines, names are message numbers in decimal.
    TStringList &Catalogue() { return m_catalogue; }

protected:
    /// The dialog to show a message in (the program's, else the plain one).
    virtual std::unique_ptr<IPromptDialog> CreateDialog();
    /// Whether a dialog can be shown at all (the program found a desktop at start).
    virtual bool DialogAvailable() const;

private:
    void WriteLogEntry();
    void EndDragOperation();

    bool m_suppressState = false;
    bool m_defaultAnswer = true;
    quint16 m_msgId = 0;
    QString m_caption;
    QString m_text;
    QString m_detail;
    QString m_suppressCaption;
    unsigned m_options = kPromptShowDialog;
    TStringList m_log;
    TStringList m_catalogue;
    int m_itemIndex = 0;
    int m_result = 0;
};

/// The program's message service, created on first use.
TPrompter *GetPrompter();
/// Installs another message service (a test double) and returns the previous one, if any.
std::unique_ptr<TPrompter> ReplacePrompter(std::unique_ptr<TPrompter> prompter);
/// Frees the program's message service.
void FreePrompter();

/// A message argument as text (for logs and test records).
QString MessageArgText(const TVarRec &arg);

/// Names the parent class of an exception class, so the message service can look up the
/// translation of a parent when a class has none. The platform's own classes are known.
void RegisterExceptionClassParent(const QString &className, const QString &parentName);

/// The error box of the dialog services (InstallWidgetServices gives a plain one) with the
/// program name as caption, without the message service (used during start-up). Without a
/// desktop or an error box the text goes to the error log.
void ShowErrorBox(const QString &text);
