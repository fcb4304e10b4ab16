#pragma once

#include <functional>

// The common root of platform objects. Objects of this family are owned through pointers and are
// never copied: a copy would slice the dynamic type and duplicate ownership.
class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject();
};

// The plain event that passes only its sender.
using TNotifyEvent = std::function<void(TObject *sender)>;
