#include "shell/commands/MVVideoController.h"

#include "foundation/LogHelper.h"

namespace {

constexpr const char* kMVVideoControllerLogModule = "AbsentService";

class AbsentMVVideoController final : public MVVideoController {
public:
    void setMVHashs(const Hashs& hashs, const std::string&) override {
        PLIMO_LOG_INFO(kMVVideoControllerLogModule, "MVViewController absent: setMVHashs of %zu qualities not done",
                       hashs.size());
    }
    void playHashQuality(std::int64_t quality) override {
        PLIMO_LOG_INFO(kMVVideoControllerLogModule, "MVViewController absent: playHashQuality %lld not done",
                       static_cast<long long>(quality));
    }
    void playOrPause() override {
        PLIMO_LOG_INFO(kMVVideoControllerLogModule, "MVViewController absent: playOrPause not done");
    }
};

}  // namespace

MVGetController sharedMVGetController() {
    return [] { return std::make_shared<AbsentMVVideoController>(); };
}
