/*
 * While the service is active, a client object on the reader passes card events to CardEvent,
 * which hands the serial id to the script or runs the removal task. ServiceStart makes the client
 * and ServiceStop drops it. Its callback holds a bare pointer to the spy, so the client must not
 * outlive the spy.
 */
#include "lumivane/tasks/card_spy.h"

#include "lumivane/model/bus/databus.h"

LV_PUBLISHED(TCardSpy, TSpyTask)
{
    c.Prop("Reader", &Self::Reader, &Self::SetReader);
    c.Prop("OnCardRemoved", &Self::OnCardRemoved, &Self::SetOnCardRemoved);
}

TCardSpy::TCardSpy(TComponent *owner) : TSpyTask(owner) {}

TCardSpy::~TCardSpy()
{
    m_client.reset();
    if (m_reader) m_reader->RemoveFreeNotification(this);
}

void TCardSpy::SetReader(TCardReader *value)
{
    if (value == m_reader) return;
    // Stopped while m_reader still names the old reader, so that ServiceStop closes that one.
    if (!InState(csLoading) && Active()) SetActive(false);
    if (m_reader) m_reader->RemoveFreeNotification(this);
    m_reader = value;
    if (value) value->FreeNotification(this);
}

void TCardSpy::SetOnCardRemoved(TProTask *value)
{
    if (value == m_onCardRemoved) return;
    if (m_onCardRemoved && m_onCardRemoved != this) m_onCardRemoved->RemoveFreeNotification(this);
    m_onCardRemoved = value;
    if (value && value != this) value->FreeNotification(this);
}

void TCardSpy::UnlinkTask(TComponent *task)
{
    TSpyTask::UnlinkTask(task);
    if (m_onCardRemoved && static_cast<TComponent *>(m_onCardRemoved) == task)
        m_onCardRemoved = nullptr;
}

void TCardSpy::Notification(TComponent *component, TOperation operation)
{
    TSpyTask::Notification(component, operation);
    // The reader itself is going away, so the client is dropped and Close is not called.
    if (operation == opRemove && component && component == m_reader) {
        m_client.reset();
        m_reader = nullptr;
    }
}

void TCardSpy::ServiceStart()
{
    if (!m_reader) return;
    RunOnStart();
    m_reader->Open();
    m_client = std::make_unique<TCardClient>(
        [this](TCardReader *, int code, TCardItem *card) { CardEvent(code, card); });
    m_reader->AddClient(m_client.get());
}

void TCardSpy::ServiceStop()
{
    m_client.reset();
    if (m_reader) m_reader->Close();
}

void TCardSpy::CardEvent(int code, TCardItem *card)
{
    if (!Active()) return;
    if (code == cnCardIn) {
        // An event without a card gives the script an empty id.
        SetRawData(card ? card->SerialID() : QString());
        if (Bus()) Execute(Bus());
    } else if (code == cnCardOut && m_onCardRemoved && m_onCardRemoved != this) {
        Variant ignored;
        // The removal task's result is not used.
        RunChained(m_onCardRemoved, this, ignored);
    }
}

void RegisterCardSpyClasses()
{
    RegisterClasses({TCardSpy::StaticClassInfo()});
}
