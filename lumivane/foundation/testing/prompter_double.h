#pragma once
// Test double of the message service for tests of any layer: it keeps the real service's rules
// (formatting, answers, suppress state, log) but shows no window. Each message that would be
// shown is recorded, and answered from a script of answers.
//
//   TPrompterDouble::Install();             // replaces GetPrompter() for the test
//   auto *prompts = TPrompterDouble::Current();
//   prompts->Answers.push_back({kPromptNo});
//   ... code under test ...
//   EXPECT_EQ(prompts->Records.at(0).Number, 50047);

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/prompter.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

/// One scripted answer: the button pressed, the list item chosen and the suppress box state.
struct TPromptAnswer {
    int ModalResult = kPromptYes;
    int ItemIndex = -1; // -1: keep the item the service preset
    bool SuppressChecked = false;
};

/// One message as the dialog would have shown it.
struct TPromptRecord {
    int Kind = -1;
    int Number = 0;        // the message number (also the dialog's help context)
    QStringList Arguments; // the format arguments of the message's last formatting, as text
    QString Caption;
    QString Text; // the main text as shown (for a choice: the items, one per line)
    QString Detail;
    QStringList Items; // choice items
    int Result = 0;    // the modal result answered
};

class TPrompterDouble : public TPrompter {
public:
    /// Answers used in order; when they run out, DefaultAnswer answers.
    std::deque<TPromptAnswer> Answers;
    TPromptAnswer DefaultAnswerScript;
    std::vector<TPromptRecord> Records;

    /// Installs a fresh double as the program's message service and returns it. The previous
    /// service is freed.
    static TPrompterDouble *Install()
    {
        auto prompter = std::make_unique<TPrompterDouble>();
        TPrompterDouble *raw = prompter.get();
        ReplacePrompter(std::move(prompter));
        return raw;
    }
    /// The installed double, or null when the program's service is not a double.
    static TPrompterDouble *Current() { return dynamic_cast<TPrompterDouble *>(GetPrompter()); }
    /// Removes the installed service; the next GetPrompter() makes a real one.
    static void Uninstall() { FreePrompter(); }

    QString FormatMessage(const TMessageArgs &args) override
    {
        m_lastArguments.clear();
        for (size_t i = 1; i < args.size(); ++i) m_lastArguments << MessageArgText(args[i]);
        return TPrompter::FormatMessage(args);
    }

    /// The numbers of the recorded messages, in order.
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (const auto &record : Records) numbers.push_back(record.Number);
        return numbers;
    }

protected:
    bool DialogAvailable() const override { return true; }

    std::unique_ptr<IPromptDialog> CreateDialog() override
    {
        TPromptAnswer answer = DefaultAnswerScript;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        }
        return std::make_unique<TScriptedDialog>(*this, answer);
    }

private:
    class TScriptedDialog final : public IPromptDialog {
    public:
        TScriptedDialog(TPrompterDouble &owner, TPromptAnswer answer)
            : m_owner(owner), m_answer(answer)
        {
            m_record.Arguments = owner.m_lastArguments;
        }

        void SetCaption(const QString &caption) override { m_record.Caption = caption; }
        void SetRemark(const QString &text) override { m_record.Text = text; }
        void SetDetail(const QString &text) override { m_record.Detail = text; }
        void SetListCaption(const QString &) override {}
        void SetListItems(const QStringList &items) override
        {
            m_record.Items = items;
            m_record.Text = items.join(QLatin1Char('\n'));
        }
        void SetListItemIndex(int index) override { m_itemIndex = index; }
        int ListItemIndex() const override
        {
            return m_answer.ItemIndex >= 0 ? m_answer.ItemIndex : m_itemIndex;
        }
        void SetSuppressCaption(const QString &) override {}
        void SetSuppressChecked(bool) override {}
        bool SuppressChecked() const override { return m_answer.SuppressChecked; }
        void SetHelpContext(int context) override { m_record.Number = context; }
        void SetKind(int kind) override { m_record.Kind = kind; }
        int ShowModal() override
        {
            m_record.Result = m_answer.ModalResult;
            m_owner.Records.push_back(m_record);
            return m_answer.ModalResult;
        }

    private:
        TPrompterDouble &m_owner;
        TPromptAnswer m_answer;
        TPromptRecord m_record;
        int m_itemIndex = -1;
    };

    QStringList m_lastArguments;
};
