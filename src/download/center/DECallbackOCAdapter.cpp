/*
 * Forwards both engine reports through the link; capturing by reference works because Deliver runs
 * the lambda before it returns, while the arguments are still alive.
 */
#include "download/center/DECallbackOCAdapter.h"

#include "download/center/ZQDownloadCenter.h"

void DECallbackOCAdapter::OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) {
    centre_->Deliver([&](ZQDownloadCenter& centre) { centre.onDownStateChanged(key, state); });
}

void DECallbackOCAdapter::OnDownStatus(const std::string& key, const engine::DownStatusInfo& status) {
    centre_->Deliver([&](ZQDownloadCenter& centre) { centre.onDownStatus(key, status); });
}
