#include "mv/MVViewShell.h"

#include "foundation/LogHelper.h"

#include <string>

namespace {

class AbsentMVViewShell final : public MVViewShell {
public:
    void notifyMainPage(std::string_view status) override {
        PLIMO_LOG_INFO("AbsentService", "MVViewShell absent: page notice \"%s\" not sent", std::string(status).c_str());
    }
};

std::shared_ptr<MVViewShell>& installedShell() {
    static std::shared_ptr<MVViewShell> shell;
    return shell;
}

}  // namespace

MVViewShell& MVViewShell::shared() {
    static AbsentMVViewShell absent;
    const auto& shell = installedShell();
    return shell ? *shell : absent;
}

void MVViewShell::install(std::shared_ptr<MVViewShell> shell) { installedShell() = std::move(shell); }
