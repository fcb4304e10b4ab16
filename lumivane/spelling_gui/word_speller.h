#pragma once
// Spell checking of a field's text. TWordSpeller checks one text in the spelling dialog over the
// dictionary of the user's language; TModalSpeller is the program's single speller that the
// editors and the grid call (through the integration slots), keeping its dictionary loaded
// between requests until it is released. Grammar is not checked: a grammar check checks the
// spelling only.

#include "lumivane/foundation/integration_services.h"
#include "platform/classes/component.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class TSpellDictionary;

/// Result states of a check.
enum TSpellState : int { ssNone = 0, ssChecked = 1, ssCancelled = 2, ssChanged = 3 };

class TWordSpeller : public TComponent {
    LV_CLASS(TWordSpeller)

public:
    explicit TWordSpeller(TComponent *owner = nullptr);
    ~TWordSpeller() override;

    /// Loads the dictionary of the user's language (the English one when that language has
    /// none); afterwards Started tells whether there is one.
    void Start();
    /// Frees the dictionary; during a check the dialog is cancelled first and the dictionary
    /// goes when the check has ended.
    void Stop();
    /// A check is under way (its dialog is up).
    bool Checking() const { return m_checking; }
    bool Started() const;
    /// Stores the trimmed text; a text with line feeds is multi-line, its breaks made CR LF.
    void SetText(const QString &text);
    void SetGrammar(bool grammar) { m_grammar = grammar; }
    /// Shows the spelling dialog over the text; true when the user changed it (ResultText
    /// holds the new text). State() tells how the check ended.
    bool Check();
    int State() const { return m_state; }
    const QString &ResultText() const { return m_resultText; }
    bool MultiLine() const { return m_multiLine; }

private:
    std::unique_ptr<TSpellDictionary> m_dictionary;
    QPointer<QDialog> m_dialog;
    bool m_checking = false;
    bool m_stopPending = false;
    QString m_text;
    QString m_resultText;
    bool m_multiLine = false;
    bool m_grammar = false;
    int m_state = ssNone;
};

class TModalSpeller : public IModalSpeller {
public:
    TModalSpeller();
    ~TModalSpeller() override;

    /// Spelling only; false at once for an empty text. True when the user changed the text.
    bool CheckText(const QString &text);
    /// Spelling (there is no grammar checker); false at once for an empty text.
    bool CheckGrammar(const QString &text);
    int ResultState() const { return m_state; }
    const QString &ResultText() const { return m_resultText; }
    /// Ends the speller's session (frees the dictionary); a check under way is cancelled.
    void Stop();
    bool Checking() const { return m_speller && m_speller->Checking(); }

    // IModalSpeller
    bool CheckText(const QString &text, bool multiLine) override;
    QString CorrectedText() const override { return m_resultText; }
    bool CheckedToEnd() const override { return m_state == ssChecked || m_state == ssChanged; }

private:
    bool Request(const QString &text, bool grammar);

    std::unique_ptr<TWordSpeller> m_speller;
    QString m_resultText;
    int m_state = ssNone;
};

/// The program's speller, made on first use.
TModalSpeller *GetSpellingSpeller();
/// Frees the program's speller (with the hourglass while it stops). A check under way (an idle
/// lock came while its dialog was up) is cancelled, and the speller stays until it has ended.
void ReleaseSpellingSpeller();
/// True when there is a dictionary for the user's language (or English); message 50110 when
/// there is none.
bool CheckSpellingAvailable();
/// Fills the integration slots of the spelling service.
void InstallSpellingServices();
