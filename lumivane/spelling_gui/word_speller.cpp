/*
 * Runs modal spelling checks for the program and registers them as integration services.
 * TModalSpeller passes a text to a TWordSpeller it creates when needed, which loads the
 * dictionary, runs TSpellDialog and reports a state and the changed text. One TModalSpeller serves
 * the whole program. A stop may arrive while the dialog is open, so objects in use are released
 * only after the check has returned.
 */
#include "lumivane/spelling_gui/word_speller.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/spelling_gui/spell_dialog.h"
#include "lumivane/spelling_gui/spell_dictionary.h"

#include <QApplication>
#include <QCursor>

namespace {

std::unique_ptr<TModalSpeller> &ProgramSpeller()
{
    static std::unique_ptr<TModalSpeller> speller;
    return speller;
}

// The order matters: pairs become "\n" before single "\r" does, or each pair would count as two
// breaks. "a\r\nb\rc" turns into "a\nb\nc" and then "a\r\nb\r\nc".
QString CrLf(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return result;
}

} // namespace

LV_PUBLISHED(TWordSpeller, TComponent) {}

TWordSpeller::TWordSpeller(TComponent *owner) : TComponent(owner) {}

TWordSpeller::~TWordSpeller() = default;

void TWordSpeller::Start()
{
    if (Started()) return;
    auto dictionary = std::make_unique<TSpellDictionary>();
    const QString folder = TSpellDictionary::Folder();
    // The dictionary is kept only if it opened; after a failure Started stays false and a later
    // Start tries again.
    if (dictionary->Open(folder, TSpellDictionary::FindName(folder, UILanguage())))
        m_dictionary = std::move(dictionary);
}

void TWordSpeller::Stop()
{
    // The open dialog holds a reference to the dictionary, so it cannot be freed here. Rejecting
    // the dialog ends its event loop, and Check then does the release.
    if (m_checking) {
        m_stopPending = true;
        if (m_dialog) m_dialog->reject();
        return;
    }
    m_dictionary.reset();
}

bool TWordSpeller::Started() const
{
    return m_dictionary && m_dictionary->IsOpen();
}

void TWordSpeller::SetText(const QString &text)
{
    m_text = text.trimmed();
    // Tested after trimming, so a single line with a final line break is not multi-line.
    m_multiLine = m_text.contains(QLatin1Char('\n'));
    if (m_multiLine) m_text = CrLf(m_text);
}

bool TWordSpeller::Check()
{
    m_state = ssNone;
    Start();
    if (!Started()) return false;
    m_resultText.clear();
    TSpellDialog dialog(*m_dictionary, m_text, QApplication::activeWindow());
    m_dialog = &dialog;
    m_checking = true;
    m_stopPending = false;
    // When FindFirst finds nothing, the check is complete without a dialog. Otherwise exec runs a
    // nested event loop, during which Stop can be called.
    const bool completed = !dialog.FindFirst() || dialog.exec() == QDialog::Accepted;
    m_checking = false;
    m_dialog = nullptr;
    if (m_stopPending) {
        // Stopped while the dialog was up: the check counts as cancelled.
        m_stopPending = false;
        m_dictionary.reset();
        m_state = ssCancelled;
        return false;
    }
    // The dialog's text is not read on this path, so changes made before cancelling are dropped.
    if (!completed) {
        m_state = ssCancelled;
        return false;
    }
    m_state = ssChecked;
    // Brought into the same form as m_text, trimmed and with the same line breaks, so that the
    // comparison below sees only real changes.
    m_resultText = dialog.Text().trimmed();
    if (m_multiLine) m_resultText = CrLf(m_resultText);
    if (m_resultText == m_text) return false;
    m_state = ssChanged;
    return true;
}

TModalSpeller::TModalSpeller() = default;

TModalSpeller::~TModalSpeller() = default;

// True only for a changed text; after false, State tells an unchanged text from a cancelled check.
bool TModalSpeller::Request(const QString &text, bool grammar)
{
    m_resultText.clear();
    m_state = ssNone;
    if (text.isEmpty()) return false;
    if (!m_speller) m_speller = std::make_unique<TWordSpeller>();
    m_speller->SetText(text);
    m_speller->SetGrammar(grammar);
    const bool changed = m_speller->Check();
    m_state = m_speller->State();
    if (changed) m_resultText = m_speller->ResultText();
    return changed;
}

bool TModalSpeller::CheckText(const QString &text)
{
    return Request(text, false);
}

bool TModalSpeller::CheckGrammar(const QString &text)
{
    return Request(text, true);
}

bool TModalSpeller::CheckText(const QString &text, bool /*multiLine: told by the text itself*/)
{
    return CheckText(text);
}

void TModalSpeller::Stop()
{
    if (!m_speller) return;
    m_speller->Stop();
    // During a check the speller is on the call stack: it stays, without its dictionary.
    if (!m_speller->Checking()) m_speller.reset();
}

// The pointer stays owned by ProgramSpeller and must not be used after ReleaseSpellingSpeller has
// destroyed the object.
TModalSpeller *GetSpellingSpeller()
{
    if (!ProgramSpeller()) ProgramSpeller() = std::make_unique<TModalSpeller>();
    return ProgramSpeller().get();
}

void ReleaseSpellingSpeller()
{
    if (!ProgramSpeller()) return;
    const bool cursor = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgramSpeller()->Stop();
    // During a check the object has to outlive this call, because its Request has not returned
    // yet.
    if (!ProgramSpeller()->Checking()) ProgramSpeller().reset();
    if (cursor) QApplication::restoreOverrideCursor();
}

bool CheckSpellingAvailable()
{
    // The same lookup as in Start, so an English dictionary is enough when the interface language
    // has none. Only the files' existence is tested; nothing is loaded.
    if (!TSpellDictionary::FindName(TSpellDictionary::Folder(), UILanguage()).isEmpty())
        return true;
    GetPrompter()->Inform({kMsgSpellerMissing});
    return false;
}

void InstallSpellingServices()
{
    TIntegrationServiceSlots &services = IntegrationServices();
    services.CheckWordAvailable = CheckSpellingAvailable;
    services.GetModalSpeller = []() -> IModalSpeller * { return GetSpellingSpeller(); };
    services.ReleaseModalSpeller = ReleaseSpellingSpeller;
}
