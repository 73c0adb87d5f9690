#pragma once

#include "engine/media/extractor/HttpOptions.h"
#include "engine/media/source/DataSource.h"

namespace PlimoPlayer {

/// Makes the source for `url` without opening it: "http://" and "rtmp://"
/// (any case) give a network source behind a detached reader; everything
/// else, "https://" and "file://" included, is taken as a file path. A null
/// or empty url gives a file source whose `open` fails. An http source
/// sends `http`'s header and goes through its proxy.
DataSourcePtr createDataSource(const char* url, const HttpOptions& http = {});

class NetStreamObject;

/// A stream source over a download-engine stream, not yet opened; it takes
/// a reference of its own.
DataSourcePtr createStreamDataSource(NetStreamObject* stream);

namespace DataSourceFactory {
/// True for a non-empty text starting with "http://", in any case.
bool isHTTPSource(const char* url);
/// True for a non-empty text starting with "rtmp://", in any case.
bool isRTMPSource(const char* url);
}  // namespace DataSourceFactory

}  // namespace PlimoPlayer
