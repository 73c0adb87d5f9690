"""scripts/check-layers on small source trees written by the test."""

import runpy
import sys
import tempfile
import types
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"


def load_script():
    # The script has no .py suffix: run its top level as a module would be,
    # without calling its main().
    return types.SimpleNamespace(**runpy.run_path(str(SCRIPT), run_name="check_layers"))


check_layers = load_script()


class Tree:
    """A src/ tree in a temporary folder: each file includes what it is given."""

    def __init__(self, files: dict[str, list[str]]):
        self._folder = tempfile.TemporaryDirectory()
        self.root = Path(self._folder.name)
        for name, includes in files.items():
            path = self.root / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("".join(f'#include "{included}"\n' for included in includes) + "#include <vector>\n")

    def faults(self, targets: dict | None = None) -> list[str]:
        described = None if targets is None else check_layers.Targets(targets, self.root / "src")
        return check_layers.check(self.root, described)

    def target(self, *sources: str, links=(), public=()) -> dict:
        return {
            "directory": str(self.root / "src"),
            "sources": [str(self.root / "src" / source) for source in sources],
            "links": list(links),
            "public": list(public),
        }

    def close(self):
        self._folder.cleanup()


class WrongWayIncludes(unittest.TestCase):
    # Includes that once went the wrong way, and their right-way neighbours.
    CASES = [
        ("platform/musiclibrary/MusicLibraryArtwork.cpp", "engine/ffmpeg/FFmpegHandles.h",
         "engine/ffmpeg is above platform/musiclibrary"),
        ("engine/p2p/file/DownloadFile.h", "engine/download/protocol/DownProtocolP2P.h",
         "engine/download is above engine/p2p/file"),
        ("platform/graphics/Image.h", "platform/view/View.h", "platform/view is above platform/graphics"),
        ("platform/text/Base64.h", "platform/value/Value.h", "platform/value is above platform/text"),
        ("shell/commands/CommonCmdHandler.cpp", "shell/web/WebViewController.h",
         "shell/web is above shell/commands"),
        ("windows/CommonViewController.h", "shell/services/ShellServices.h", "shell/services is above windows"),
        ("shell/web/WebViewController.cpp", "shell/AppDelegate.h", "shell is above shell/web"),
        ("player/playback/ZQAudioPlayer.cpp", "player/keys/MediaKeyManager.h", "player/keys is above player/playback"),
        ("platform/layer/LayerValue.h", "platform/view/View.h", "platform/view is above platform/layer"),
        ("lyrics/view/LyricView.h", "mv/MVWindow.h", "mv is above lyrics"),
        ("views/portrait/PortraitViewController.cpp", "views/full/FullViewController.h",
         "views/full is above views/portrait"),
        ("lyrics/parser/LrcText.cpp", "lyrics/lookup/LyricModel.h", "lyrics/lookup is above lyrics/parser"),
        ("lyrics/settings/LyricSettingView.cpp", "lyrics/desktop/DesktopViewController.h",
         "lyrics/desktop is above lyrics/settings"),
        ("views/full/FullViewController.cpp", "views/portrait/PortraitViewController.h", None),
        ("lyrics/desktop/DesktopViewController.cpp", "lyrics/settings/LyricSettingView.h", None),
        ("library/files/Artwork.cpp", "engine/ffmpeg/FFmpegHandles.h", None),
        ("shell/web/WebViewController.cpp", "shell/commands/PageSender.h", None),
        ("platform/view/View.h", "platform/geometry/Geometry.h", None),
        ("engine/download/protocol/DownProtocolP2P.h", "engine/p2p/manager/CFtpManager.h", None),
    ]

    def test_an_include_from_a_lower_folder_to_a_higher_one_is_a_fault(self):
        for includer, included, expected in self.CASES:
            with self.subTest(includer=includer, included=included):
                tree = Tree({includer: [included], included: []})
                try:
                    faults = tree.faults()
                finally:
                    tree.close()
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(f"src/{includer}:1: includes {included}", faults[0])
                    self.assertIn(expected, faults[0])

    def test_a_file_outside_every_layer_is_a_fault(self):
        tree = Tree({"newfolder/Thing.h": [], "shell/AppDelegate.cpp": ["newfolder/Thing.h"]})
        try:
            faults = tree.faults()
        finally:
            tree.close()
        self.assertIn("src/newfolder/Thing.h: its folder is in no layer of scripts/check-layers", faults)
        self.assertTrue(any("includes newfolder/Thing.h, whose folder is in no layer" in fault for fault in faults))

    def test_includes_of_other_libraries_and_of_the_system_are_not_checked(self):
        tree = Tree({"platform/text/Utf16.h": ["gtest/gtest.h", "nlohmann/json.hpp"]})
        try:
            self.assertEqual(tree.faults(), [])
        finally:
            tree.close()


class Links(unittest.TestCase):
    def setUp(self):
        # The download engine's stream adapter reaching into the media
        # engine: the layers allow it, the links do not.
        self.tree = Tree({
            "engine/media/source/NetStreamObject.h": [],
            "engine/media/source/StreamDataSource.cpp": ["engine/media/source/NetStreamObject.h"],
            "engine/net/Socket.cpp": [],
            "engine/download/stream/PlayerStreamAdapter.cpp": ["engine/media/source/NetStreamObject.h"],
            "engine/download/stream/CacheStream.cpp": ["engine/net/Socket.h"],
            "engine/net/Socket.h": [],
        })

    def tearDown(self):
        self.tree.close()

    def targets(self, download_links=("net",), net_public=()):
        return {
            "media": self.tree.target("engine/media/source/StreamDataSource.cpp"),
            "net": self.tree.target("engine/net/Socket.cpp", public=net_public),
            "download": self.tree.target("engine/download/stream/PlayerStreamAdapter.cpp",
                                         "engine/download/stream/CacheStream.cpp", links=download_links),
        }

    def test_a_library_including_a_library_it_does_not_link_is_a_fault(self):
        faults = self.tree.faults(self.targets())
        self.assertEqual(faults, [
            "src/engine/download/stream/PlayerStreamAdapter.cpp:1: includes "
            "engine/media/source/NetStreamObject.h, but download does not link media"
        ])

    def test_what_a_linked_library_passes_on_publicly_may_be_included(self):
        self.assertEqual(self.tree.faults(self.targets(download_links=("net",), net_public=("media",))), [])


if __name__ == "__main__":
    sys.exit(unittest.main())
