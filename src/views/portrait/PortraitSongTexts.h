#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace plat {
class Value;
}
class PlayingInfo;
class PortraitTitleLabel;
class SingerTextField;

/// The portrait page's title block texts: the song's name, its singers and
/// its album, with stand-ins for what is missing. The album line opens the
/// album's page; the singer line opens the singer's page, or for several
/// singers asks for their list.
///
/// Thread contract: main thread only.
class PortraitSongTexts {
public:
    struct Views {
        std::weak_ptr<PortraitTitleLabel> song;
        std::weak_ptr<SingerTextField> singer;
        std::weak_ptr<PortraitTitleLabel> album;
    };
    /// Asked with the clicked singer line when the song has several singers.
    using SeveralSingers = std::function<void(PortraitTitleLabel& sender)>;

    /// Shows `song`, the current song.
    explicit PortraitSongTexts(std::shared_ptr<PlayingInfo> song) : song_(std::move(song)) {}

    /// Takes the labels, shows the current song's texts and answers clicks.
    void load(Views views, SeveralSingers severalSingers);

    /// The current song's fitted name; "Plimo音乐" when `value` is empty.
    void setSongName(const plat::Value& value);
    /// The singer names of the records, one space apart; "未知歌手" for none.
    void setSingers(const plat::Value& singers);
    /// "专辑 : " and the album, or "未知专辑".
    void setAlbumName(const std::string& album);
    /// The stand-ins of a page without a song.
    void clear();

private:
    void setLabelClicks(SeveralSingers severalSingers);

    const std::shared_ptr<PlayingInfo> song_;
    Views views_;
};
