// XML property lists (settings files, page messages) through the nesting
// check and the library's reader into plat::Value, and written back.
#include "PropertyListRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with("bplist")) return 0;  // the binary target's input
    fuzz::ParseAndWriteBack(text);
    return 0;
}
