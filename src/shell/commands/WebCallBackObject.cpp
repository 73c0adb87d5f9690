#include "shell/commands/WebCallBackObject.h"

#include <atomic>

std::int64_t WebCallBackStack::nextBlockId() {
    // A counter rather than the holder's address: addresses are reused, and
    // two live holders under one id would run the wrong completion.
    static std::atomic<std::int64_t> last{0};
    return ++last;
}
