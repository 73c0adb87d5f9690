#include "platform/system/PowerAssertion.h"

#include "platform/system/LogindInhibitor.h"

namespace plat {

const std::shared_ptr<PowerAssertion::Backend>& PowerAssertion::systemBackend() {
    // Never destroyed: a guard may release its assertion while the program ends.
    static const auto* const backend = new std::shared_ptr<Backend>(std::make_shared<LogindInhibitor>());
    return *backend;
}

}  // namespace plat
