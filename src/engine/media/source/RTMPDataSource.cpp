/*
 * Takes one `RtmpConnection` through setup, connect and stream start, repeating all three for each
 * redirect it follows, and then passes the received bytes on. Reads yield nothing until `open` has
 * set the playing flag. The bytes go through the scanner on their way to the caller, and error
 * codes are built from the connection's record.
 */
#include "engine/media/source/RTMPDataSource.h"

#include "engine/core/EngineLog.h"
#include "engine/media/source/rtmp/RtmpLog.h"
#include "engine/media/source/rtmp/RtmpUrl.h"

extern "C" {
#include <librtmp/log.h>
}

#include <optional>

namespace PlimoPlayer {

RTMPDataSource::RTMPDataSource(const char* url) : DataSource(url) { installRtmpLog(); }

RTMPDataSource::~RTMPDataSource() { close(); }

int RTMPDataSource::open() {
    playing_ = false;
    std::string url = getUrl();
    // Counts the redirects already followed: with the limit of 5 a sixth one fails, so at most six
    // connections are tried. The redirect record is new in each round, so a host from an earlier
    // hop cannot pass for a new one.
    for (int redirects = 0;; ++redirects) {
        if (!connection_.setup(url)) {
            engineLog("ERROR[PlimoPlayer/RTMP]:setup url %s failed!\n\n", rtmpUrlForLog(url).c_str());
            return -1;
        }
        if (!connection_.connect()) {
            engineLog("ERROR[PlimoPlayer/RTMP]:connect %s failed!\n\n", rtmpUrlForLog(url).c_str());
            return connection_.errorResult();
        }
        RtmpConnection::Redirect redirect;
        if (connection_.startStream(&redirect)) {
            playing_ = true;
            return 0;
        }
        // A server that redirects for ever must not hold the reader.
        if (redirect.host.empty() || redirects == kMaxRedirects || connection_.stopped()) return failedStart(url);
        const std::optional<std::string> next = redirectedRtmpUrl(url, redirect.host, redirect.port);
        if (!next) return failedStart(url);
        RTMP_Log(RTMP_LOGDEBUG, "old mUrl [%s]", rtmpUrlForLog(url).c_str());
        RTMP_Log(RTMP_LOGDEBUG, "new mUrl [%s]", rtmpUrlForLog(*next).c_str());
        url = *next;
    }
}

int RTMPDataSource::failedStart(const std::string& url) const {
    const bool timedOut = connection_.timedOut();
    engineLog("ERROR[PlimoPlayer/RTMP]:connect stream %s failed timeout:%d!\n\n", rtmpUrlForLog(url).c_str(),
              timedOut ? 1 : 0);
    return timedOut ? connection_.errorResult() : kStreamNotStarted;
}

int RTMPDataSource::read(std::uint8_t* buffer, int length) {
    if (!playing_) return 0;
    const int count = connection_.read(buffer, length);
    if (count > 0) scanner_.scan(buffer, count, listener_.load());
    return count;
}

int RTMPDataSource::close() {
    stop();
    connection_.close();
    playing_ = false;
    return 0;
}

// The base class is stopped before the socket is shut down, so a reader woken by the shutdown
// already finds the source stopped.
int RTMPDataSource::stop() {
    DataSource::stop();
    connection_.stop();
    return 0;
}

int RTMPDataSource::setVideoReceiving(int mode) {
    if (mode == 2 || mode == 1) connection_.sendReceiveVideo(mode == 2);
    return 0;
}

// Sub-code 111, for example, gives -(0x6006F), which is -393327. The recorded stage is not used:
// the 6 is there whichever step failed.
int RTMPDataSource::getErrorCode() const {
    const int subCode = connection_.errorRecord().subCode;
    return subCode != 0 ? -(subCode | 0x60000) : 0;
}

int RTMPDataSource::getRtmpAccompanyPts() const {
    const int pts = scanner_.accompanyPts();
    engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource RTMPDataSource::getRtmpAccompanyPts %d\n\n", pts);
    return pts;
}

}  // namespace PlimoPlayer
