// Binary property lists through the nesting and reference walk and the
// library's reader into plat::Value, and written back. The magic is put in
// front when missing so that every input reaches the binary reader.
#include "PropertyListRoundTrip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.starts_with("bplist")) bytes.insert(0, "bplist00");
    fuzz::ParseAndWriteBack(bytes);
    return 0;
}
