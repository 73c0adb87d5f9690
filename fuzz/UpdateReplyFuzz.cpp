// The update service's reply, as the check reads it: the input is the body.
// The requester's handler accepts exactly a dictionary; on the last try it
// always completes; the model of an accepted reply asks for a prompt of
// kind 0 or 1, and a refused one for kind 4; an offered update always has
// its address and notes; the installer's name is a plain piece of it.
#include "service/update/AppUpdateBLL.h"
#include "service/update/AppUpdateDAL.h"

#include <cstdint>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::Bytes body(data, data + size);
    for (const bool isLast : {false, true}) {
        int completions = 0;
        std::optional<UpdateViewModel> model;
        const bool accepted = AppUpdateDAL::handleReply(
            body, std::nullopt, isLast, [&](const plat::Value& reply, const std::optional<plat::Error>& error) {
                ++completions;
                // Either a dictionary without an error, or a failure.
                Require(error || reply.isDictionary());
                model = AppUpdateBLL::modelOf(reply, error);
            });
        Require(completions == (accepted || isLast ? 1 : 0));
        if (!model) continue;
        const std::uint64_t prompt = promptTypeOf(*model);
        Require(accepted ? prompt <= 1 : prompt == 4);
        if (prompt == 1) Require(!model->info.empty() && model->status == 1);
        // The installer's name is one piece of its address, without query or fragment.
        Require(model->fileName.find_first_of("/?#") == std::string::npos);
        Require(model->downloadURL.find(model->fileName) != std::string::npos);
    }
    return 0;
}
