#pragma once

#include "engine/record/MetaData.h"

namespace PlimoPlayer {

/// The process-wide record that engine parts share (the current pitch
/// shift, for one). Made on first use, safely from any thread; it lives
/// until the process ends.
class GlobalVariable {
public:
    static GlobalVariable* shared();

    MetaData* getMetaData() { return &metaData_; }

private:
    GlobalVariable() = default;

    MetaData metaData_;
};

}  // namespace PlimoPlayer
