/*
 * Keeps the one installed shell in a slot made at first use, which owns it until another replaces
 * it.
 */
#include "player/controls/PlayerShell.h"

namespace {

std::shared_ptr<PlayerShell>& installedShell() {
    static std::shared_ptr<PlayerShell> shell;
    return shell;
}

}  // namespace

// The pointer does not own the shell: use it at once, as a later `install` may destroy it.
PlayerShell* PlayerShell::installed() { return installedShell().get(); }

void PlayerShell::install(std::shared_ptr<PlayerShell> shell) { installedShell() = std::move(shell); }
