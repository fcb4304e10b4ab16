/*
 * Turns a message number with arguments, or a ready text, into a modal notice or question and
 * reports the answer. The public calls fill pending fields such as text, detail, item index and
 * suppress state, then call Execute, which shows the dialog, stores m_result, writes the log entry
 * and empties the caption, text and detail. FormatMessage also records the message number that
 * becomes the help context, so a detail, which passes through it too, has to be set before the
 * message. One prompter sits in a process-wide holder; GetPrompter makes it on demand, and it can
 * be swapped or freed.
 */
#include "lumivane/foundation/prompter.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/str_utils.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QGuiApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QWindow>
#include <QtDebug>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

constexpr int kSuppressCaption = 0; // lexicon: "Don't Ask Again"
constexpr int kLogLimit = 256;      // lines kept before the oldest entry goes

// Never destroyed (see the deferred-call queue); the service goes with the application object.
std::unique_ptr<TPrompter> &PrompterInstance()
{
    static auto *instance = new std::unique_ptr<TPrompter>;
    return *instance;
}

// Maps a class name to its parent's name, because C++ type information offers no portable way to
// ask for a base class. As a function-local static it is filled on first use, so classes can be
// registered from other static initialisers.
QHash<QString, QString> &ExceptionParents()
{
    static QHash<QString, QString> parents = {
        {"Exception", "TObject"},          {"EAbort", "Exception"},
        {"EStreamError", "Exception"},     {"EFilerError", "EStreamError"},
        {"EReadError", "EFilerError"},     {"EWriteError", "EFilerError"},
        {"EFCreateError", "EStreamError"}, {"EFOpenError", "EStreamError"},
        {"EConvertError", "Exception"},    {"EInvalidOperation", "Exception"},
        {"EOutOfRange", "Exception"},      {"EListError", "Exception"},
        {"EVariantError", "Exception"},
    };
    return parents;
}

// The demangled name includes the namespace, so a class inside one must be registered under its
// qualified name. If demangling fails, the raw type name is returned.
QString DemangledClassName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = status == 0 && name ? QString::fromUtf8(name) : QString::fromUtf8(type.name());
    // __cxa_demangle allocates the buffer with malloc, so the caller frees it; freeing null after
    // a failure is allowed.
    std::free(name);
    return result;
}

// The class names from the exception's own class up to (not including) the root TObject.
QStringList ExceptionClassChain(const std::exception &error)
{
    QStringList chain;
    QString name = DemangledClassName(typeid(error));
    const bool platformException = dynamic_cast<const Exception *>(&error) != nullptr;
    // EReadError gives EReadError, EFilerError, EStreamError, Exception. The check for names
    // already in the chain ends the loop if registered parents form a circle.
    while (!name.isEmpty() && name != QLatin1String("TObject") && !chain.contains(name)) {
        chain << name;
        auto it = ExceptionParents().constFind(name);
        if (it != ExceptionParents().constEnd())
            name = it.value();
        else
            name = platformException ? QStringLiteral("Exception") : QString();
    }
    return chain;
}

// Restores the pending texts to empty however Execute ends.
class TPendingTextsGuard {
public:
    // Holds references to the prompter's own fields, so the clearing takes effect there, on early
    // returns and exceptions as well.
    TPendingTextsGuard(QString &caption, QString &text, QString &detail)
        : m_caption(caption), m_text(text), m_detail(detail)
    {}
    ~TPendingTextsGuard()
    {
        m_caption.clear();
        m_text.clear();
        m_detail.clear();
    }

private:
    QString &m_caption;
    QString &m_text;
    QString &m_detail;
};

// Format takes its arguments as an initializer list; a message's arguments are only known at
// run time, so they are spread by count (messages never need many).
QString FormatArgs(const QString &format, const TMessageArgs &args, size_t first)
{
    // `first` must not exceed the number of arguments, because the subtraction is unsigned and
    // would wrap around.
    const size_t n = args.size() - first;
    auto a = [&](size_t i) -> const TVarRec & { return args[first + i]; };
    switch (n) {
        case 0:
            return Format(format, {});
        case 1:
            return Format(format, {a(0)});
        case 2:
            return Format(format, {a(0), a(1)});
        case 3:
            return Format(format, {a(0), a(1), a(2)});
        case 4:
            return Format(format, {a(0), a(1), a(2), a(3)});
        case 5:
            return Format(format, {a(0), a(1), a(2), a(3), a(4)});
        case 6:
            return Format(format, {a(0), a(1), a(2), a(3), a(4), a(5)});
        case 7:
            return Format(format, {a(0), a(1), a(2), a(3), a(4), a(5), a(6)});
        case 8:
            return Format(format, {a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7)});
        case 9:
            return Format(format, {a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8)});
        case 10:
            return Format(format, {a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9)});
        // More than ten arguments throw instead of being dropped without notice.
        default:
            throw EConvertError(
                QStringLiteral("Too many arguments for message format '%1'").arg(format));
    }
}

QStringList SplitLines(const QString &text)
{
    QString normal = text;
    // Pairs are replaced first; otherwise the lone-CR step would turn each CR LF into two breaks.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final break is dropped: "A\r\nB\r\n" gives A and B, while "A\n\n" keeps an empty
    // second line. Empty text gives an empty list, where split alone would give one empty item.
    if (normal.endsWith(QLatin1Char('\n'))) normal.chop(1);
    return normal.isEmpty() ? QStringList() : normal.split(QLatin1Char('\n'));
}

} // namespace

// The lexicon is read once, so a prompter keeps the caption that was current when it was made.
TPrompter::TPrompter() : m_suppressCaption(LexiconText(kSuppressCaption)) {}

TPrompter::~TPrompter()
{
    // Execute posts EndDragOperation bound to this object; a call still pending must not run on a
    // destroyed prompter.
    CancelQueuedCalls(this);
}

QString TPrompter::FormatMessage(const TMessageArgs &args)
{
    if (args.empty()) return QStringLiteral("MsgId is missing!");
    // The number is cut to 16 bits, so only 0 to 65535 survive unchanged; 65537 would look up
    // message 1.
    m_msgId = static_cast<quint16>(args.front().asInt());
    const QString text =
        m_msgId == kMsgPassThrough ? QStringLiteral("%s") : CatalogueText(QString::number(m_msgId));
    QString result;
    // An entry that exists but is empty counts as missing. The fallback text then names the
    // number, and if that text is missing too, the result is empty.
    if (!text.isEmpty()) {
        if (args.size() > 1)
            result = FormatArgs(text, args, 1);
        else
            result = text;
    } else {
        const QString missing = CatalogueText(QString::number(kMsgMissingNumber));
        if (!missing.isEmpty()) result = Format(missing, {static_cast<int>(m_msgId)});
    }
    // Both replacements work on the finished text, so they reach the inserted arguments as well as
    // the catalogue text.
    result.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    result.replace(QLatin1String("%HelpDeskURL%"), HelpDeskURL);
    return result;
}

QString TPrompter::CatalogueText(const QString &name) const
{
    return m_catalogue.Values(name);
}

void TPrompter::SetDetail(const QString &text)
{
    // The text is passed as an argument to "%s", not as a format, so percent signs in it are
    // harmless. This call sets m_msgId to the pass-through number.
    m_detail = FormatMessage({kMsgPassThrough, text});
}

void TPrompter::Inform(const TMessageArgs &args, const QString &detail)
{
    // The detail comes first because SetDetail overwrites m_msgId; formatting the message
    // afterwards leaves its own number there for the help context.
    if (!detail.isEmpty()) SetDetail(detail);
    m_text = FormatMessage(args);
    Execute(pkInformation);
}

void TPrompter::InformText(const QString &text)
{
    m_text = text;
    Execute(pkInformation);
}

bool TPrompter::Confirm(const TMessageArgs &args)
{
    m_text = FormatMessage(args);
    return Execute(pkConfirm);
}

bool TPrompter::ConfirmDetail(const TMessageArgs &args, const QString &detail)
{
    if (!detail.isEmpty()) SetDetail(detail);
    m_text = FormatMessage(args);
    return Execute(pkConfirm);
}

bool TPrompter::ConfirmText(const QString &text)
{
    m_text = text;
    return Execute(pkConfirm);
}

void TPrompter::Error(const TMessageArgs &args, const QString &detail)
{
    if (!detail.isEmpty()) SetDetail(detail);
    m_text = FormatMessage(args);
    Execute(pkError);
}

void TPrompter::Fail(const TMessageArgs &args, const QString &detail)
{
    // The answer is ignored and Abort follows in any case, also when no dialog could be shown.
    Error(args, detail);
    Abort();
}

int TPrompter::AskYesNoCancel(const TMessageArgs &args, const QString &detail)
{
    if (!detail.isEmpty()) SetDetail(detail);
    m_text = FormatMessage(args);
    Execute(pkYesNoCancel);
    // Returns the dialog's raw result, since a bool cannot tell No from Cancel. When nothing was
    // shown this is 0, whatever the default answer is.
    return m_result;
}

int TPrompter::ChooseItem(const QString &caption, const QString &items, int itemIndex,
                          bool &suppress)
{
    m_caption = caption;
    // The items travel in m_text as one string with line breaks, which Execute splits for the
    // list.
    m_text = items;
    m_itemIndex = itemIndex;
    m_suppressState = suppress;
    Execute(pkChoice);
    // Execute changes the index and the suppress state only when the user confirms, so otherwise
    // the caller gets back the values passed in.
    suppress = m_suppressState;
    return m_itemIndex;
}

bool TPrompter::ConfirmSuppressible(const TMessageArgs &args, bool &suppress)
{
    m_text = FormatMessage(args);
    m_suppressState = suppress;
    const bool answer = Execute(pkConfirmSuppressible);
    // After a shown dialog this is true only if the user said yes and ticked the box; a No clears
    // it. Without a dialog it keeps its old value.
    suppress = m_suppressState;
    return answer;
}

void TPrompter::ShowException(const std::exception *error, const QString &text,
                              const QString &detail)
{
    if (!detail.isEmpty()) SetDetail(detail);
    QString message = text;
    if (message.isEmpty() && error) {
        // The most specific translated class wins: if neither EReadError nor EFilerError has a
        // translation but EStreamError does, that one is shown. A translation equal to the class
        // name, ignoring case, counts as none. The exception's own message is not used, so a
        // caller who wants it shown passes it as text or detail.
        for (const QString &className : ExceptionClassChain(*error)) {
            const QString translation = GetDictionary()->Translate(className);
            if (translation.compare(className, Qt::CaseInsensitive) != 0) {
                message = translation;
                break;
            }
        }
    }
    if (message.isEmpty()) message = FormatMessage({kMsgUnknownError});
    // The detail is left out here because it is already pending in m_detail, and Error keeps that
    // when given an empty one.
    Error({kMsgPassThrough, message});
}

QString TPrompter::FormatPairText(const QString &first, const QString &second)
{
    // Only builds a text and shows nothing, but it still overwrites m_msgId, so it must not come
    // between formatting a message and Execute.
    return FormatMessage({kMsgPairText, first, second});
}

void TPrompter::RequireWin2000() {}

void TPrompter::RequireFile(const QString &fileName)
{
    // A folder of that name passes the test too.
    if (!QFileInfo::exists(fileName)) Fail({kMsgMissingFile, fileName});
}

std::unique_ptr<IPromptDialog> TPrompter::CreateDialog()
{
    return CreatePromptDialog();
}

bool TPrompter::DialogAvailable() const
{
    return IsInteractive;
}

bool TPrompter::Execute(int kind)
{
    m_result = 0;
    // Set up before the caption gets its default, so a caption taken from a window title does not
    // carry over to the next message.
    TPendingTextsGuard clearTexts(m_caption, m_text, m_detail);
    if (m_caption.isEmpty()) {
        // focusWindow belongs to QGuiApplication, so a console program, or one without an
        // application object, goes straight to the program name.
        QWindow *active = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                              ? QGuiApplication::focusWindow()
                              : nullptr;
        m_caption = active && !active->title().isEmpty() ? active->title() : ProgramName();
    }
    // The beep comes before the check for a dialog, so it can sound even when nothing is shown.
    if (m_options & kPromptBeep)
        if (auto &beep = DialogServices().Beep) beep();
    bool answer = m_defaultAnswer;
    if (!(m_options & kPromptShowDialog) || !DialogAvailable())
        return answer; // nothing shown, nothing logged; the result stays 0

    std::unique_ptr<IPromptDialog> dialog = CreateDialog();
    if (!dialog) {
        // No dialog is installed yet: the text goes to the log output and the default stands.
        qWarning("%s: %s", qUtf8Printable(m_caption), qUtf8Printable(PlainCaption(m_text)));
        return answer;
    }
    dialog->SetCaption(m_caption);
    if (kind == pkChoice) {
        dialog->SetListCaption(CatalogueText(QString::number(kMsgChoiceCaption)));
        dialog->SetListItems(SplitLines(m_text));
        dialog->SetListItemIndex(m_itemIndex);
        dialog->SetSuppressChecked(m_suppressState);
    } else {
        dialog->SetRemark(PlainCaption(m_text));
    }
    dialog->SetDetail(m_detail);
    dialog->SetHelpContext(m_msgId);
    dialog->SetKind(kind);
    if (kind == pkChoice || kind == pkConfirmSuppressible)
        dialog->SetSuppressCaption(m_suppressCaption);
    m_result = dialog->ShowModal();
    // The entry is written once the answer is known, so the log shows what the user chose.
    WriteLogEntry();
    if (kind == pkChoice) {
        if (m_result == kPromptYes) {
            // Read before dialog.reset() below, as the selection and the check box live in the
            // dialog.
            m_itemIndex = dialog->ListItemIndex();
            m_suppressState = dialog->SuppressChecked();
        }
        answer = m_result == kPromptYes;
    } else if (kind == pkConfirmSuppressible) {
        answer = m_result == kPromptYes;
        // The box counts only together with a yes; otherwise a No could be remembered and silence
        // the question for good.
        m_suppressState = answer && dialog->SuppressChecked();
    } else {
        answer = m_result == kPromptYes;
    }
    dialog.reset();
    // A modal message can interrupt a drag; end it once the event that showed us is over.
    GetProcQueue()->PostCall(this, &TPrompter::EndDragOperation);
    return answer;
}

void TPrompter::WriteLogEntry()
{
    // An entry has seven lines, so 37 entries make 259, which is over the limit. The next call
    // then removes the oldest seven before adding its own, and the log stays at 259.
    if (m_log.Count() > kLogLimit) {
        int end = -1;
        for (int i = 0; i < m_log.Count(); ++i) {
            // The text lines carry their own opening tag, so a message containing "</msg>" is not
            // mistaken for the end of an entry.
            if (m_log.Strings(i).compare(QLatin1String("</msg>"), Qt::CaseInsensitive) == 0) {
                end = i;
                break;
            }
        }
        // If no end line is found, the whole log is dropped, so it cannot keep growing.
        const int remove = end >= 0 ? end + 1 : m_log.Count();
        for (int i = 0; i < remove; ++i) m_log.Delete(0);
    }
    const TFormatSettings &settings = FormatSettings();
    const QString stamp = FormatDateTime(
        settings.ShortDateFormat + QLatin1Char(' ') + settings.LongTimeFormat, Now());
    m_log.Add(QStringLiteral("<msg>"));
    m_log.Add(QStringLiteral("<h>") + m_caption + QStringLiteral("</h>"));
    m_log.Add(QStringLiteral("<t>") + stamp + QStringLiteral("</t>"));
    m_log.Add(QStringLiteral("<s1>") + m_text + QStringLiteral("</s1>"));
    m_log.Add(QStringLiteral("<s2>") + m_detail + QStringLiteral("</s2>"));
    m_log.Add(QStringLiteral("<mr>") + QString::number(m_result) + QStringLiteral("</mr>"));
    m_log.Add(QStringLiteral("</msg>"));
}

void TPrompter::EndDragOperation()
{
    // The hook is optional; without one there is nothing to end.
    if (auto &endDrag = DialogServices().EndDrag) endDrag();
}

TPrompter *GetPrompter()
{
    // The holder keeps ownership, so callers should fetch the pointer anew rather than store it
    // across a ReplacePrompter or FreePrompter.
    auto &instance = PrompterInstance();
    if (!instance) {
        instance = std::make_unique<TPrompter>();
        qAddPostRoutine(FreePrompter);
    }
    return instance.get();
}

std::unique_ptr<TPrompter> ReplacePrompter(std::unique_ptr<TPrompter> prompter)
{
    // The caller takes over the previous prompter, which is null if none had been made. Passing
    // null empties the holder, and the next GetPrompter makes a fresh one.
    std::unique_ptr<TPrompter> previous = std::move(PrompterInstance());
    PrompterInstance() = std::move(prompter);
    return previous;
}

void FreePrompter()
{
    PrompterInstance().reset();
}

QString MessageArgText(const TVarRec &arg)
{
    switch (arg.kind()) {
        case TVarRec::vtInteger:
        case TVarRec::vtInt64:
            return QString::number(arg.asInt());
        case TVarRec::vtBoolean:
            return arg.asInt() ? QStringLiteral("True") : QStringLiteral("False");
        case TVarRec::vtExtended:
            return FloatToStr(arg.asFloat());
        case TVarRec::vtString:
        case TVarRec::vtChar:
            return arg.asString();
        case TVarRec::vtPointer:
            // Pointers appear as upper-case hexadecimal without a prefix, so address 255 gives
            // "FF".
            return QString::number(reinterpret_cast<quintptr>(arg.asPointer()), 16).toUpper();
    }
    return QString();
}

void RegisterExceptionClassParent(const QString &className, const QString &parentName)
{
    // Registering a class again replaces its parent.
    ExceptionParents().insert(className, parentName);
}

void ShowErrorBox(const QString &text)
{
    // Bypasses the prompter, so neither the catalogue nor the message log is involved. Without a
    // hook or an interactive session the text goes to the critical log output.
    if (auto &show = DialogServices().ShowErrorBox; show && IsInteractive) {
        show(ProgramName(), text);
        return;
    }
    qCritical("%s: %s", qUtf8Printable(ProgramName()), qUtf8Printable(text));
}
