/*
 * Converts between stored `SongURL`s and plain address texts, keeping the order; going to text
 * drops entries that `isURL` rejects, so the result can be shorter than the input.
 */
#include "library/db/SongURLConversion.h"

#include "platform/net/UrlParse.h"

std::vector<std::string> songURLParseToURL(const std::vector<SongURL>& urls) {
    std::vector<std::string> texts;
    texts.reserve(urls.size());
    for (const auto& url : urls) {
        if (plat::isURL(url.url)) texts.push_back(url.url);
    }
    return texts;
}

std::vector<SongURL> URLsParseToSongURL(const std::vector<std::string>& urls) {
    std::vector<SongURL> songURLs;
    songURLs.reserve(urls.size());
    for (const auto& url : urls) songURLs.push_back(SongURL::initWithString(url));
    return songURLs;
}
