// The scripts of these tests run with the program's windowed side installed.

#include "lumivane/script_gui/script_gui.h"

#include <gtest/gtest.h>

namespace {

class TScriptGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallScriptGui(); }
};

[[maybe_unused]] const auto *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TScriptGuiEnvironment);

} // namespace
