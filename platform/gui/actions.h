#pragma once
// Actions: commands that menu items and buttons share.

#include "platform/classes/component.h"

#include <QString>
#include <functional>

/// A command with an execute handler.
class TBasicAction : public TComponent {
    LV_CLASS(TBasicAction)

public:
    explicit TBasicAction(TComponent *owner) : TComponent(owner) {}

    /// Runs OnExecute with the action; false when there is none.
    virtual bool Execute();

    std::function<void(TObject *sender)> OnExecute;
};

/// An action with what a menu item shows of it: caption, enabled state and image.
class TAction : public TBasicAction {
    LV_CLASS(TAction)

public:
    explicit TAction(TComponent *owner) : TBasicAction(owner) {}

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value) { m_caption = value; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value) { m_imageIndex = value; }

    /// Nothing while disabled.
    bool Execute() override;

private:
    QString m_caption;
    bool m_enabled = true;
    int m_imageIndex = -1;
};
