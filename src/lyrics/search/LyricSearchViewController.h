#pragma once

#include "lyrics/search/LyricSearchLayout.h"
#include "platform/notify/Observable.h"
#include "platform/subscription/Subscription.h"
#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LyricModel;
class LyricViewLogicHandler;

/// The lyric search window: the user looks for another lyric for the
/// playing song by singer and title, pages through scrolling previews of
/// the candidates found, and "使用" makes the shown one the song's lyric in
/// every lyric view. A fixed-size child window of the main form; it closes
/// when it stops being the key window.
///
/// Only the latest search counts: its answer is taken on the main queue
/// and shown only while it is still the window's latest search and the
/// window is open, so the pages always belong to the text in the fields.
///
/// Thread contract: main thread only; a lookup's answer may arrive on any
/// thread and is moved to the main queue before it touches anything.
class LyricSearchViewController : public CommonViewController {
public:
    static constexpr const char* kName = "LyricSearch";
    static constexpr const char* kParentWindowName = "MainForm";
    static constexpr const char* kNoLyricTitle = "暂无歌词";

    static std::string name() { return kName; }
    /// The interface "LyricSearch": the controller with its view tree, which
    /// searches for the context's song, the current song, gives it the lyric
    /// chosen, and follows the play position in the context's hub. The
    /// portrait page's search button opens it by that name.
    static void registerClasses(const ViewContext& context);

    explicit LyricSearchViewController(const ViewContext& context);
    ~LyricSearchViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    /// Fixes the window's size to the view's.
    void loadControllerCompleted() override;
    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    void didControllerHide(const FinishHandler& handler) override;

    /// A manual lookup for "<singer> - <song name>".
    void searchLyric();
    void close();
    void buttonOfExitDidClicked() { close(); }
    void buttonOfSearchDidClicked() { searchLyric(); }
    void buttonOfPreDidClicked();
    void buttonOfNextDidClicked();
    void buttonOfUseDidClicked();

    const std::string& keyword() const { return keyword_; }
    const std::string& singer() const { return singer_; }
    const std::string& songName() const { return songName_; }
    const std::string& songHash() const { return songHash_; }
    std::int64_t duration() const { return duration_; }
    const std::vector<std::shared_ptr<LyricModel>>& lyricModels() const { return lyricModels_; }
    const std::vector<std::unique_ptr<LyricViewLogicHandler>>& handlers() const { return handlers_; }
    std::int64_t index() const { return index_.get(); }
    /// The outlets; empty until the view loads.
    const LyricSearchLayout& outlets() const { return outlets_; }

private:
    const ViewContext context_;

    void takeCurrentSong();
    void styleFields();
    void followFields();
    void styleButtons();
    void addSeparator();
    void indexDidChange();
    void closeWhenNoLongerKey();
    void showLyricModels(std::vector<std::shared_ptr<LyricModel>> models);
    void addPage(const std::shared_ptr<LyricModel>& model, std::size_t page, std::size_t pages);
    void showPageControls();

    std::string keyword_;
    std::string singer_;
    std::string songName_;
    std::string songHash_;
    std::int64_t duration_ = 0;
    std::vector<std::shared_ptr<LyricModel>> lyricModels_;
    std::vector<std::unique_ptr<LyricViewLogicHandler>> handlers_;
    /// The model of each page, in page order.
    std::vector<std::shared_ptr<LyricModel>> pageModels_;
    plat::Observable<std::int64_t> index_{0};
    /// Counts the searches; an answer of an earlier one is dropped.
    std::uint64_t searchSerial_ = 0;
    bool open_ = true;
    bool used_ = false;
    LyricSearchLayout outlets_;
    std::vector<plat::Subscription> subscriptions_;
};
