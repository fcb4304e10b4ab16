#pragma once
// The spy of a smart-card reader: while active it keeps the reader open and runs its script
// with the serial id of every card put in, and OnCardRemoved for every card taken out.

#include "lumivane/integration/devices/card_reader.h"
#include "lumivane/tasks/service_tasks.h"

#include <memory>

class TCardSpy : public TSpyTask {
    LV_CLASS(TCardSpy)

public:
    explicit TCardSpy(TComponent *owner);
    ~TCardSpy() override;

    TCardReader *Reader() const { return m_reader; }
    /// An active service is stopped first (outside loading).
    void SetReader(TCardReader *value);
    TProTask *OnCardRemoved() const { return m_onCardRemoved; }
    void SetOnCardRemoved(TProTask *value);
    void Notification(TComponent *component, TOperation operation) override;

protected:
    void ServiceStart() override;
    void ServiceStop() override;
    void UnlinkTask(TComponent *task) override;

private:
    void CardEvent(int code, TCardItem *card);

    TCardReader *m_reader = nullptr;
    TProTask *m_onCardRemoved = nullptr;
    std::unique_ptr<TCardClient> m_client;
};

void RegisterCardSpyClasses();
