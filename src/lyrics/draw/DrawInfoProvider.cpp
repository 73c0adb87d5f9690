/*
 * Hands out pooled records in order through an index that each new pass rewinds to zero.
 */
#include "lyrics/draw/DrawInfoProvider.h"

DrawInfo& DrawInfoProvider::getFreeInfo() {
    if (index_ >= drawInfos_.size()) drawInfos_.emplace_back();
    return drawInfos_[index_++];
}

void DrawInfoProvider::clearUsefulInfos() {
    index_ = 0;
    usingInfos_.clear();
    for (auto& info : drawInfos_) info.clear();
}
