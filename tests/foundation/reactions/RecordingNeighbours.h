/*
 * Gives the reaction tests a set of neighbours that only write down what they are asked to do.
 * Calls on the neighbours, their window and their hot-key objects end up in one log, so a test can
 * compare the order of events across all of them through events().
 */
#pragma once

#include "foundation/reactions/ReactionNeighbours.h"

#include "support/RecordedCalls.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// Neighbours that record what they were asked, in order. Thread-safe.
class RecordingNeighbours final : public ReactionNeighbours {
public:
    std::shared_ptr<PlayingBanners> makeNotifyCenter() override {
        add("makeNotifyCenter");
        auto made = std::make_shared<PlayingBanners>();
        // Kept weakly, so the recorder does not prolong the banners' life and a test can see
        // whether their owner has let go of them.
        lastBanners = made;
        return made;
    }
    std::shared_ptr<HotKeySet> makeHotKey() override { return std::make_shared<Keys>(log_, "HotKey"); }
    std::shared_ptr<HotKeySet> makeGlobalHotKey() override { return std::make_shared<Keys>(log_, "GlobalHotKey"); }
    std::shared_ptr<DesktopLyricWindow> desktopViewController() override {
        add("getController");
        return window;
    }
    void maxSizeCache(std::uint64_t size) override {
        add("maxSizeCache " + std::to_string(size));
        // Raised after the event is recorded, so a thread that sees the new count also finds the
        // event in the log.
        ++cacheNotices;
    }

    std::vector<std::string> events() const { return log_->snapshot(); }
    void add(std::string event) { log_->add(std::move(event)); }

    /// A window that records being shown; nullptr makes the window missing.
    class Window final : public DesktopLyricWindow {
    public:
        explicit Window(RecordingNeighbours& owner) : owner_(owner) {}
        void showWithHandler(std::function<void()> handler) override {
            // The handler is never called; only whether one was passed is recorded.
            owner_.add(handler ? "showWithHandler handler" : "showWithHandler");
        }

    private:
        // A plain reference: a window kept by someone else must not be shown once its maker is
        // gone.
        RecordingNeighbours& owner_;
    };

    // Built before log_, which is declared further down. That works because the constructor of
    // Window only stores the reference; it must not record anything.
    std::shared_ptr<DesktopLyricWindow> window = std::make_shared<Window>(*this);
    std::weak_ptr<PlayingBanners> lastBanners;
    std::atomic<int> cacheNotices{0};

private:
    using Log = RecordedCalls<std::string>;

    // Hot-key objects outlive the test in the process-wide data stack, so
    // they share the log rather than point at their maker.
    class Keys final : public HotKeySet {
    public:
        Keys(std::shared_ptr<Log> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
        void registerHotKey() override { log_->add(name_ + " registerHotKey"); }
        void unRegisterHotKey() override { log_->add(name_ + " unRegisterHotKey"); }
        // This answer and the one below are fixed and leave no trace in the log.
        bool hasRegisterHotKey(const plat::Array&) const override { return false; }
        bool changeHotKey(const plat::Array&, const std::string&) override { return false; }

    private:
        std::shared_ptr<Log> log_;
        std::string name_;
    };

    const std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace test
