#pragma once

#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppNotifyCenter;
class LyricModel;
class LyricView;
class LyricViewOwner;

/// Connects one lyric view to the play state of the state hub: positions
/// move the view's tick, a lyric answer puts the chosen lyric types into the
/// view or shows a one-line tip, and a song starting or stopping shows the
/// searching or title tip. A manual driver (a preview of the lyric search
/// window) only follows the position.
///
/// Thread contract: main thread only, like the hub's play attributes.
class LyricViewLogicHandler {
public:
    /// (a lyric is shown, the number of lyric types shown): how many rows
    /// the owner's view needs now. Called once at the end of every answer.
    using LyricChange = std::function<void(bool hasLyric, std::uint64_t count)>;
    using SucceedHandler = std::function<void(bool hasLyric, std::uint64_t count)>;

    static constexpr std::uint64_t kTitleTipMilliseconds = 1000;
    static constexpr std::uint64_t kTipMilliseconds = 10000;

    /// An automatic driver without owner, following the play attributes of
    /// `hub`; a title of nothing gives the product's title line.
    LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view, std::vector<std::int64_t> array,
                          std::uint64_t count, std::optional<std::string> lyricText, LyricChange lyricChange);
    /// The same, manual when `isManual` is set.
    LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view, std::vector<std::int64_t> array,
                          std::uint64_t count, std::optional<std::string> lyricText, bool isManual,
                          LyricChange lyricChange);
    /// An automatic driver owned by a window controller.
    LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view, std::vector<std::int64_t> array,
                          std::uint64_t count, std::optional<std::string> lyricText,
                          const std::shared_ptr<LyricViewOwner>& owner, LyricChange lyricChange);
    ~LyricViewLogicHandler();
    LyricViewLogicHandler(const LyricViewLogicHandler&) = delete;
    LyricViewLogicHandler& operator=(const LyricViewLogicHandler&) = delete;

    /// A play attribute of the hub changed.
    void notifyPlay(const std::string& key, const plat::Value& value);
    /// Shows the lyric types of `array` from the current lyric.
    void changeOrders(std::vector<std::int64_t> array);
    /// Shows the model; a driver with an owner only shows the plain-text tip
    /// of the desktop lyric window.
    void setLyric(const std::shared_ptr<LyricModel>& model);
    /// Shows a tip whose line lasts 10 s.
    void vipsString(std::string_view text);
    /// Shows the model's lines, or the tip of a model without lines (then the
    /// handler is not called).
    void analyzeLyric(const std::shared_ptr<LyricModel>& model, const SucceedHandler& succeedHandler);

    bool downLyric() const { return downLyric_; }
    bool isManual() const { return isManual_; }
    const std::string& lyricTitle() const { return lyricTitle_; }
    const std::vector<std::int64_t>& showArray() const { return showArray_; }
    std::uint64_t lyricCount() const { return lyricCount_; }

private:
    class Listener;

    void start();
    void loadCurrentState();
    void applyLyric(const plat::Value& answer);
    /// False when the model had no lines to show and its tip shows instead.
    bool analyze(const std::shared_ptr<LyricModel>& model, const SucceedHandler& succeedHandler);
    /// The chosen types of the model's lines and their order; false when
    /// none of them is there.
    bool chooseLines(const LyricModel& model, plat::Value& lines, std::vector<std::int64_t>& orders) const;
    void clearState();
    void showTitleTip();
    void showSearchingTip();
    void showTip(std::string_view text, std::uint64_t duration);
    void report(bool hasLyric, std::uint64_t count) const;
    bool ownerIsDesktopWindow() const;

    AppNotifyCenter& hub_;
    std::weak_ptr<LyricView> lyricView_;
    std::weak_ptr<LyricViewOwner> owner_;
    bool hasOwner_ = false;
    std::vector<std::int64_t> showArray_;
    std::uint64_t lyricCount_ = 0;
    std::string lyricTitle_;
    LyricChange lyricChange_;
    bool downLyric_ = false;
    bool isManual_ = false;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<LyricModel> observedModel_;
    plat::Subscription offsetSubscription_;
};
