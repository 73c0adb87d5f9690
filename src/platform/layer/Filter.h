#pragma once

#include "platform/layer/LayerValue.h"

#include <map>
#include <string>

namespace plat {

/// An image filter on a layer, kept as a record: a name to reach it by key
/// path ("filters.NAME.PARAM") and its parameters. It changes no pixels.
struct Filter {
    std::string type;
    std::string name;
    std::map<std::string, LayerValue> parameters;
    friend bool operator==(const Filter&, const Filter&) = default;
};

}  // namespace plat
