/*
 * Keeps a source's url, stop flag and audio type, and disposes of it.
 */
#include "engine/media/source/DataSource.h"

namespace PlimoPlayer {

DataSource::DataSource(const char* url) : url_(url != nullptr ? url : "") {}

int DataSource::stop() {
    stopped_ = true;
    return 0;
}

void DataSource::setAudioTypeInfo(const AudioTypeInfo_* info) {
    if (info != nullptr) audioTypeInfo_ = *info;
}

void DataSourceDisposer::operator()(DataSource* source) const {
    if (source == nullptr) return;
    // Close comes first because the source may be gone after either branch.
    source->close();
    if (source->isDetached()) {
        source->release();
    } else {
        delete source;
    }
}

}  // namespace PlimoPlayer
