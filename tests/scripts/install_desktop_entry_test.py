"""scripts/install-desktop-entry into temporary home and XDG folders."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "install-desktop-entry"


class InstallDesktopEntry(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.home = Path(self._folder.name)
        self.bin = self.home / "bin"
        self.bin.mkdir()
        self.env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        self.env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / "config"),
                        XDG_DATA_DIRS=str(self.home / "system"), PATH=f"{self.bin}:{os.environ['PATH']}")

    def tearDown(self):
        self._folder.cleanup()

    def program(self, where: Path) -> Path:
        where.parent.mkdir(parents=True, exist_ok=True)
        where.write_text("#!/bin/sh\n")
        where.chmod(0o755)
        return where

    def install(self, *arguments: str, **env: str) -> subprocess.CompletedProcess:
        return subprocess.run([str(SCRIPT), *arguments], env={**self.env, **env}, capture_output=True, text=True,
                              check=False)

    def query_default(self, mime_type: str) -> str:
        answer = subprocess.run(["xdg-mime", "query", "default", mime_type], env=self.env, capture_output=True,
                                text=True, check=False)
        return answer.stdout.strip()

    def entry_lines(self, data: Path) -> dict:
        text = (data / "applications" / "plimo.desktop").read_text()
        return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)

    def test_the_shipped_entry_is_valid(self):
        checked = subprocess.run(["desktop-file-validate", str(ROOT / "app" / "plimo.desktop")], capture_output=True,
                                 text=True, check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_the_entry_claims_the_audio_types_the_program_declares(self):
        declared = set(re.findall(r'"(audio/[^"]+)"',
                                  (ROOT / "src" / "foundation" / "identity" / "AppBundleInfo.cpp").read_text()))
        entry = (ROOT / "app" / "plimo.desktop").read_text()
        claimed = set(re.search(r"^MimeType=(.*)$", entry, re.M).group(1).strip(";").split(";"))
        self.assertTrue(declared)
        self.assertEqual(claimed - {"x-scheme-handler/plimo"}, declared)
        self.assertIn("x-scheme-handler/plimo", claimed)

    def test_installs_the_entry_and_icon_and_answers_for_audio_when_asked_to_be_the_default(self):
        data = self.home / "data"
        program = self.program(self.home / "my music" / "plimo")
        done = self.install("--default", str(program), XDG_DATA_HOME=str(data))
        self.assertEqual(done.returncode, 0, done.stderr)

        installed = data / "applications" / "plimo.desktop"
        checked = subprocess.run(["desktop-file-validate", str(installed)], capture_output=True, text=True, check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        entry = self.entry_lines(data)
        self.assertEqual(entry["Exec"], f'"{program}" %U')
        self.assertEqual(entry["Icon"], "plimo")
        self.assertEqual(entry["StartupWMClass"], "Plimo")
        icon = (data / "icons" / "hicolor" / "256x256" / "apps" / "plimo.png").read_bytes()
        self.assertEqual(icon[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(icon[16:20], "big"), int.from_bytes(icon[20:24], "big")), (256, 256))

        self.env["XDG_DATA_HOME"] = str(data)
        for mime_type in ["audio/flac", "audio/mpeg", "audio/x-wav", "x-scheme-handler/plimo"]:
            self.assertEqual(self.query_default(mime_type), "plimo.desktop", mime_type)

    def test_without_a_data_home_a_program_on_the_path_goes_to_the_home_folder(self):
        self.program(self.bin / "plimo")
        done = self.install("plimo")
        self.assertEqual(done.returncode, 0, done.stderr)
        data = self.home / ".local" / "share"
        self.assertEqual(self.entry_lines(data)["Exec"], "plimo %U")
        self.env["XDG_DATA_HOME"] = str(data)
        self.assertEqual(self.query_default("x-scheme-handler/plimo"), "plimo.desktop")

    def test_bad_programs_and_options_fail_clearly_and_install_nothing(self):
        not_executable = self.home / "plain" / "plimo"
        not_executable.parent.mkdir()
        not_executable.write_text("")
        cases = [
            ("a path a desktop entry cannot quote", [str(self.program(self.home / "$HOME" / "plimo"))],
             "cannot carry"),
            ("a file that does not run", [str(not_executable)], "not an executable"),
            ("a missing program", [str(self.home / "nowhere" / "plimo")], "not an executable"),
            ("a name not on the path", ["plimo-missing"], "not on $PATH"),
            ("an unknown option", ["--system"], "unknown option"),
        ]
        for what, arguments, message in cases:
            with self.subTest(what):
                done = self.install(*arguments, XDG_DATA_HOME=str(self.home / "data"))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertFalse((self.home / "data").exists())
                self.assertFalse((self.home / "config").exists())


if __name__ == "__main__":
    unittest.main()
