/*
 * Holds the one shell in a function-local static that starts empty, so installed() answers nullptr
 * until install() is given one.
 */
#include "mv/MVViewShell.h"

namespace {

std::shared_ptr<MVViewShell>& installedShell() {
    static std::shared_ptr<MVViewShell> shell;
    return shell;
}

}  // namespace

MVViewShell* MVViewShell::installed() { return installedShell().get(); }

void MVViewShell::install(std::shared_ptr<MVViewShell> shell) { installedShell() = std::move(shell); }
