/*
 * Fills three labels from the shared song record and turns clicks on the album and singer lines
 * into requests to the page. The labels are held weakly, so each update first checks that its
 * label still exists. load stores them before anything else, because the setters and
 * setLabelClicks look them up there. The record is read under its own lock. The click blocks read
 * it again at the moment of the click, so they follow a change of song without being set again.
 */
#include "views/portrait/PortraitSongTexts.h"

#include "platform/graphics/Font.h"
#include "platform/value/Value.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"

#include <mutex>
#include <utility>

namespace {

constexpr const char* kNoSongName = "Plimo音乐";
constexpr const char* kUnknownSinger = "未知歌手";
constexpr const char* kUnknownAlbum = "未知专辑";
constexpr double kSongFontSize = 20;

// What the page is asked to do, by its 24/1 action types.
constexpr std::uint64_t kOpenSinger = 4;
constexpr std::uint64_t kOpenAlbum = 5;

void openOnThePage(std::uint64_t type, const plat::Value& data = {}) {
    PlayerShell::ifInstalled(&PlayerShell::notifyToDo, type, data);
}

}  // namespace

void PortraitSongTexts::load(Views views, SeveralSingers severalSingers) {
    views_ = std::move(views);
    const auto song = views_.song.lock();
    if (song) song->setFont(plat::Font::systemFont(kSongFontSize));
    // The labels are of different classes, so the list names their common base type.
    for (const auto& label :
         std::initializer_list<std::shared_ptr<plat::TextField>>{song, views_.album.lock(), views_.singer.lock()}) {
        if (label) label->setLineBreakMode(plat::LineBreakMode::truncateTail);
    }
    std::string songName;
    std::string album;
    plat::Value singers;
    {
        // One lock covers the three reads, so a writer using the same lock cannot change the song
        // between them. The labels are updated from the copies after it is released.
        const std::lock_guard lock(*song_);
        songName = song_->getFitSongName();
        album = song_->albumName;
        singers = plat::Value(song_->singers);
    }
    if (song) song->setStringValue(songName.empty() ? kNoSongName : songName);
    setSingers(singers);
    setAlbumName(album);
    setLabelClicks(std::move(severalSingers));
}

void PortraitSongTexts::setSongName(const plat::Value& value) {
    const auto song = views_.song.lock();
    if (!song) return;
    // Only whether the value is empty counts here; its text is never shown.
    if (value.stringRef().empty()) {
        song->setStringValue(kNoSongName);
        return;
    }
    // The fitted name of the current song, not the name as the page sent it.
    const std::lock_guard lock(*song_);
    song->setStringValue(song_->getFitSongName());
}

void PortraitSongTexts::setAlbumName(const std::string& album) {
    if (const auto label = views_.album.lock()) {
        label->setStringValue(std::string("专辑 : ") + (album.empty() ? kUnknownAlbum : album));
    }
}

void PortraitSongTexts::setSingers(const plat::Value& singers) {
    std::string text;
    if (singers.isArray()) {
        const plat::Array& records = singers.array();
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The service's pages send records, the start page plain names.
            const auto& name = records[i].isString() ? records[i] : records[i]["author_name"];
            // An entry without a string name is skipped. Records named A and B give "A B".
            if (!name.isString()) continue;
            // Only the list's first record goes in without a space before it.
            text += (i == 0 ? "" : " ") + name.stringRef();
        }
    }
    if (const auto label = views_.singer.lock()) label->setStringValue(text.empty() ? kUnknownSinger : text);
}

void PortraitSongTexts::clear() {
    if (const auto song = views_.song.lock()) song->setStringValue(kNoSongName);
    setSingers({});
    setAlbumName({});
}

void PortraitSongTexts::setLabelClicks(SeveralSingers severalSingers) {
    if (const auto label = views_.album.lock()) {
        // The block shares ownership of the song record instead of capturing this, so it stays
        // valid if the label outlives this object.
        label->clickedBlock = [info = song_](PortraitTitleLabel&) {
            std::string album;
            {
                const std::lock_guard lock(*info);
                album = info->albumName;
            }
            // The lock is already released here, so whatever handles the request can take it. The
            // album request carries no data, while the singer request passes the singer's record.
            if (!album.empty()) openOnThePage(kOpenAlbum);
        };
    }
    if (const auto label = views_.singer.lock()) {
        label->clickedBlock = [info = song_, severalSingers = std::move(severalSingers)](PortraitTitleLabel& sender) {
            plat::Array singers;
            {
                const std::lock_guard lock(*info);
                singers = info->singers;
            }
            if (singers.empty()) return;
            if (singers.size() == 1) {
                openOnThePage(kOpenSinger, singers.front());
            } else if (severalSingers) {
                severalSingers(sender);
            }
        };
    }
}
