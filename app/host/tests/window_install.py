"""An installed Tovra runs as the build tree's does: `cmake --install` lays out the program, its
password helper with their recorded digests, the engine, a valid desktop entry for tovra:// links
and the icon; the installed program finds its own engine and helper."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from tovra_harness import (FINISHED_ONBOARDING, App, Home, fixture_root, shared_desktop,
                            wait_screen, wait_until)


class Installed(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="host-install-", dir=fixture_root())
        os.chmod(self.prefix, 0o755)
        subprocess.run([os.environ["TOVRA_CMAKE"], "--install", os.environ["TOVRA_BUILD_DIR"],
                        "--prefix", self.prefix], check=True, capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.prefix, ignore_errors=True)

    def test_the_installed_app_runs_with_its_own_engine_helper_and_desktop_entry(self):
        at = lambda *parts: os.path.join(self.prefix, *parts)  # noqa: E731
        for program in ("tovra-app", "TovraAskpass"):
            with open(at("bin", program), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            with open(at("bin", program + ".sha256")) as f:
                self.assertEqual(f.read().split()[0], digest, program)
        self.assertTrue(os.access(at("share", "tovra", "engine", "tovra"), os.X_OK))
        self.assertTrue(os.access(at("share", "tovra", "engine", "bin", "tovra-engine"), os.X_OK))
        self.assertTrue(os.path.exists(at("share", "icons", "hicolor", "scalable", "apps",
                                          "tovra.svg")))
        entry = at("share", "applications", "tovra.desktop")
        subprocess.run(["desktop-file-validate", entry], check=True)
        with open(entry) as f:
            text = f.read()
        self.assertIn("MimeType=x-scheme-handler/tovra;", text)
        self.assertIn(f'Exec="{at("bin", "tovra-app")}" %u', text)

        with Home(settings=FINISHED_ONBOARDING) as home:
            # No engine named from outside: the installed program finds its own.
            app = App.start(shared_desktop(), home, program=at("bin", "tovra-app"),
                            env={"TOVRA_ENGINE_DIR": ""})
            app.find("Smart Scan", role="push button")
            # The password server runs: the installed helper was found beside the program.
            wait_until(lambda: os.path.exists(home.file("run", "app.corvane.tovra.askpass.sock")),
                       10, "the askpass socket")
            link = App.start(shared_desktop(), home, program=at("bin", "tovra-app"),
                             args=["tovra://screen/disk"], wait=False)
            self.assertEqual(link.wait_exit(60), 0)
            wait_screen(app, "Disk Explorer")
            self.assertEqual(app.terminate(), 0)
            self.assertNotIn("TOVRA_ENGINE_DIR", app.output())


if __name__ == "__main__":
    unittest.main()
