/*
 * Checks the web view wrapper in its two kinds: which points fall through to whatever lies
 * beneath, how named child areas are stored and cleared, and which dropped files are handed on. A
 * drop is filtered by the extensions that "Info.plist" in the resource folder declares. The drop
 * tests therefore point that folder at a temporary one and write the list there before they offer
 * any files. A recorder in place of the real receiver shows which files arrived, in what grouping
 * and with which open type.
 */
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/web/PageDouble.h"
#include "shell/web/TransparentWebView.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using plat::Rect;

namespace {

// Stores one batch per call, with a single file as a list of one. A drop handed on file by file
// would therefore show as several batches.
class RecordingOpenedFiles : public OpenedFiles {
public:
    std::vector<std::pair<std::vector<std::filesystem::path>, int>> batches;
    void addURL(const std::filesystem::path& file, int openType) override { batches.push_back({{file}, openType}); }
    void addURLs(const std::vector<std::filesystem::path>& files, int openType) override {
        batches.push_back({files, openType});
    }
};

/// Points the bundle's resources at a folder whose "Info.plist" declares
/// the given extensions.
class DeclaredTypes {
public:
    // The old folder is saved in the initializer list, before the body switches to the temporary
    // one.
    DeclaredTypes() : saved_(plat::resourceFolder()) { plat::setResourceFolder(folder_.path()); }
    ~DeclaredTypes() { plat::setResourceFolder(saved_); }
    // Each inner list becomes one document type entry. A later call replaces the file, so the
    // types declared before no longer hold.
    void declare(const std::vector<std::vector<std::string>>& types) const {
        plat::Array entries;
        for (const auto& extensions : types) {
            plat::Array list;
            for (const auto& e : extensions) list.emplace_back(e);
            entries.emplace_back(
                plat::Value{{"CFBundleTypeName", "Audio"}, {"CFBundleTypeExtensions", std::move(list)}});
        }
        ASSERT_TRUE(
            plat::plist::writeFile(folder_ / "Info.plist", plat::Value{{"CFBundleDocumentTypes", std::move(entries)}}));
    }

private:
    // The destructor's body restores the old folder before this member is destroyed, so the bundle
    // does not point at a folder already deleted.
    test::TempDir folder_;
    std::filesystem::path saved_;
};

}  // namespace

// A point falls through when it lies in the transparent area and in no child. At (50, 50) the
// child from 40 to 60 catches it, while (80, 50) passes beside that child.
TEST(TransparentWebView, PointsFallThroughOnlyInsideTheTransparentAreaOutsideEveryChild) {
    struct Case {
        const char* what;
        Rect transparent;
        std::vector<Rect> children;
        plat::Point point;
        bool fallsThrough;
    };
    const Case cases[] = {
        {"no transparent area", {}, {}, {50, 50}, false},
        {"transparent only", {0, 0, 200, 100}, {}, {50, 50}, true},
        {"child inside the transparent area", {0, 0, 200, 100}, {{40, 40, 20, 20}}, {50, 50}, false},
        {"child outside the transparent area", {0, 0, 100, 100}, {{140, 40, 20, 20}}, {150, 50}, false},
        {"beside a child, inside the area", {0, 0, 200, 100}, {{40, 40, 20, 20}, {0, 0, 5, 5}}, {80, 50}, true},
        {"outside the transparent area", {0, 0, 100, 100}, {}, {150, 50}, false},
    };
    for (const auto& c : cases) {
        const TransparentWKWebView web({0, 0, 200, 100}, nullptr);
        web.webView()->setTransparentRect(c.transparent);
        int n = 0;
        // The children get distinct names, "c0", "c1" and so on, because a second area under the
        // same name would replace the first.
        for (const auto& child : c.children) web.webView()->setVirtualChild("c" + std::to_string(n++), child);
        // A null hit means the click belongs to whatever is beneath; otherwise the hit must be the
        // page itself.
        const auto hit = web.hitTest(c.point);
        EXPECT_EQ(hit == nullptr, c.fallsThrough) << c.what;
        if (!c.fallsThrough) {
            EXPECT_EQ(hit, web.webView()) << c.what;
        }
        EXPECT_TRUE(web.acceptsFirstMouse());
    }
}

TEST(TransparentWebView, ChildAreasAppearOnFirstUseAndClearWithTheTransparentArea) {
    TransparentWebView web({0, 0, 200, 100}, nullptr);
    // The child map is absent until the first area is set, which differs from the empty map that
    // clearing leaves behind.
    EXPECT_FALSE(web.getVirtualChildren()) << "no child area was ever set";
    web.setTransparentRect({0, 0, 200, 100});
    web.setVirtualChild("video", {1, 2, 3, 4});
    web.setVirtualChild("video", {5, 6, 7, 8});
    web.setVirtualChild("", {0, 0, 1, 1});
    ASSERT_TRUE(web.getVirtualChildren());
    // Setting "video" twice keeps the later rectangle, and the empty string is a valid name of its
    // own.
    EXPECT_EQ(*web.getVirtualChildren(), (std::map<std::string, Rect>{{"", {0, 0, 1, 1}}, {"video", {5, 6, 7, 8}}}));

    web.clearAllRect();
    EXPECT_EQ(web.transparentRect(), Rect{});
    ASSERT_TRUE(web.getVirtualChildren());
    EXPECT_TRUE(web.getVirtualChildren()->empty());
}

TEST(TransparentWebView, KindsDifferOnlyInDeveloperExtras) {
    const TransparentWKWebView newer({0, 0, 10, 10}, nullptr);
    const TransparentWebView legacy({0, 0, 10, 10}, nullptr);
    EXPECT_EQ(newer.kind(), plat::WebView::Kind::Newer);
    EXPECT_EQ(legacy.kind(), plat::WebView::Kind::Legacy);
    EXPECT_TRUE(newer.webView()->developerExtrasEnabled());
    EXPECT_FALSE(legacy.webView()->developerExtrasEnabled());
    EXPECT_TRUE(newer.webView()->suppressesContextMenu());
    EXPECT_TRUE(legacy.webView()->suppressesContextMenu());
}

TEST(TransparentWebView, DropsHandOnDeclaredFilesInOrderThroughTheBackEndsHook) {
    const DeclaredTypes types;
    // Two separate entries are declared to show that the extensions of all of them count: the
    // mixed drop takes an mp3 and a flac file.
    types.declare({{"mp3"}, {"flac", "ogg"}});
    const auto opened = std::make_shared<RecordingOpenedFiles>();
    const TransparentWKWebView web({0, 0, 200, 100}, opened);
    struct Case {
        const char* what;
        std::vector<std::string> urls;
        bool taken;
        std::vector<std::filesystem::path> handedOn;
    };
    // Extensions are compared with case, so "c.MP3" is left out although "mp3" is declared. The
    // remaining files keep their order, and %20 in an address becomes a blank in the path.
    const Case cases[] = {
        {"mixed drop",
         {"file:///m/a.mp3", "file:///m/b.txt", "file:///m/c.MP3", "file:///m/d.flac"},
         true,
         {"/m/a.mp3", "/m/d.flac"}},
        {"escaped names", {"file:///m/my%20song.ogg"}, true, {"/m/my song.ogg"}},
        {"only undeclared files", {"file:///m/b.txt", "file:///m/c.MP3", "file:///m/noext"}, false, {}},
    };
    for (const auto& c : cases) {
        opened->batches.clear();
        // While the drag hovers, the answer is copy even for files that will be refused; the
        // extensions are checked at the drop.
        EXPECT_EQ(TransparentPageView::draggingUpdated(c.urls), TransparentPageView::kDragOperationCopy) << c.what;
        // The desktop's drop handler offers files this way.
        EXPECT_EQ(web.webView()->offerFileDrop(c.urls), c.taken) << c.what;
        if (c.taken) {
            // One drop must arrive as one batch, whatever the number of files, with open type 1.
            ASSERT_EQ(opened->batches.size(), 1u) << c.what;
            EXPECT_EQ(opened->batches[0].first, c.handedOn) << c.what;
            EXPECT_EQ(opened->batches[0].second, 1) << c.what;
        } else {
            // With no declared file in the drop the receiver is not called at all, not even with
            // an empty list.
            EXPECT_TRUE(opened->batches.empty()) << c.what;
        }
    }

    // Text or a link carries no file URLs: the page keeps the drag.
    EXPECT_TRUE(TransparentPageView::isDraggable({}));
    EXPECT_FALSE(TransparentPageView::draggingUpdated({}));
    EXPECT_FALSE(web.performDragOperation({}));

    // The declared types are read anew on every drop.
    types.declare({{"txt"}});
    // No new view is made here, so a list remembered from the first drops would still take mp3 and
    // refuse txt.
    EXPECT_TRUE(web.performDragOperation({"file:///m/b.txt"}));
    EXPECT_FALSE(web.performDragOperation({"file:///m/a.mp3"}));
}

TEST(TransparentWebView, TheShippedBundleDeclaresThePlayersAudioAndVideoTypes) {
    const auto info = plat::plist::readFile(std::filesystem::path(PLIMO_SOURCE_DIR) / "app/resources/Info.plist");
    ASSERT_TRUE(info);
    const DeclaredTypes types;
    // The shipped list is read from the source tree first and then copied into the temporary
    // folder. DeclaredTypes must exist by then, because resourceFolder() names the temporary
    // folder only while it lives.
    ASSERT_TRUE(plat::plist::writeFile(plat::resourceFolder() / "Info.plist", *info));
    // The comparison includes the order, so moving an extension within the shipped file changes
    // the result too.
    EXPECT_EQ(TransparentPageView::allowOpenExtensions(),
              (std::vector<std::string>{"mp3", "flac", "m4a", "aac", "wav", "ogg", "ape", "mp4", "m4v", "mov", "mkv",
                                        "webm"}));
}
