/*
 * Picks the source class from the url's first seven characters: http and rtmp sources are wrapped
 * in a detached reader, and whatever matches neither becomes a file source. Download-engine
 * streams skip that choice.
 */
#include "engine/media/source/DataSourceFactory.h"

#include "engine/core/EngineLog.h"
#include "engine/media/source/DetachedDataSource.h"
#include "engine/media/source/FileDataSource.h"
#include "engine/media/source/HTTPDataSource.h"
#include "engine/media/source/RTMPDataSource.h"
#include "engine/media/source/StreamDataSource.h"

#include <strings.h>

namespace PlimoPlayer {

namespace {
bool hasScheme(const char* url, const char* scheme) { return url != nullptr && strncasecmp(url, scheme, 7) == 0; }
}  // namespace

DataSourcePtr createDataSource(const char* url, const HttpOptions& http) {
    if (DataSourceFactory::isHTTPSource(url)) {
        engineLog("DEBUG[PlimoPlayer/JNI]:createDataSource HTTPDataSource\n");
        return DataSourcePtr(new DetachedDataSource(std::make_unique<HTTPDataSource>(url, http)));
    }
    if (DataSourceFactory::isRTMPSource(url)) {
        engineLog("DEBUG[PlimoPlayer/JNI]:createDataSource RTMPDataSource\n");
        return DataSourcePtr(new DetachedDataSource(std::make_unique<RTMPDataSource>(url)));
    }
    engineLog("DEBUG[PlimoPlayer/JNI]:createDataSource FileDataSource\n");
    return DataSourcePtr(new FileDataSource(url));
}

DataSourcePtr createStreamDataSource(NetStreamObject* stream) { return DataSourcePtr(new StreamDataSource(stream)); }

namespace DataSourceFactory {

bool isHTTPSource(const char* url) { return hasScheme(url, "http://"); }

bool isRTMPSource(const char* url) { return hasScheme(url, "rtmp://"); }

}  // namespace DataSourceFactory

}  // namespace PlimoPlayer
