"""The administrator password, end to end: an engine run the app started calls a stand-in sudo,
which runs the askpass helper; the app shows its password sheet in the real window; what the
user types there reaches sudo."""

import os
import shutil
import tempfile
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, fixture_root, shared_desktop, wait_until

DONE = FINISHED_ONBOARDING

ENGINE = """#!/bin/bash
# Plays the engine: asks sudo (the stand-in) for rights, as a clean of system files does.
"$TOVRA_FAKE_SUDO" "Tovra needs your password to clean system caches" >"$HOME/sudo-got.txt"
echo "$?" >"$HOME/sudo-status.txt"
"""


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class AskpassWindow(unittest.TestCase):
    def setUp(self):
        # An installed bundle: the app and the helper side by side, the engine beside them.
        self.bundle = tempfile.mkdtemp(prefix="host-askpass-", dir=fixture_root())
        os.chmod(self.bundle, 0o755)
        bin_dir = os.path.join(self.bundle, "bin")
        engine = os.path.join(self.bundle, "share", "tovra", "engine")
        os.makedirs(bin_dir, 0o755)
        os.makedirs(engine, 0o755)
        for folder in (os.path.join(self.bundle, "share"), os.path.dirname(engine), engine):
            os.chmod(folder, 0o755)
        self.app = shutil.copy(os.environ["TOVRA_APP_ASKPASS_FIXTURE"],
                               os.path.join(bin_dir, "tovra-app"))
        shutil.copy(os.environ["TOVRA_ASKPASS_FIXTURE_HELPER"],
                    os.path.join(bin_dir, "TovraAskpass"))
        with open(os.path.join(engine, "tovra"), "w") as f:
            f.write(ENGINE)
        os.chmod(os.path.join(engine, "tovra"), 0o755)
        self.engine = engine

    def tearDown(self):
        shutil.rmtree(self.bundle, ignore_errors=True)

    def test_the_typed_password_reaches_sudo_and_the_sheet_goes(self):
        for appearance in ("light", "dark"):
            with self.subTest(appearance=appearance), \
                    Home(settings={**DONE, "appearance": appearance}) as home:
                app = App.start(shared_desktop(), home, program=self.app, env={
                    "TOVRA_ENGINE_DIR": self.engine,
                    "TOVRA_FIXTURE_ADMIN_RUN": "1",
                    "TOVRA_FAKE_SUDO": os.environ["TOVRA_FAKE_SUDO"],
                })
                field = app.find("Password", role="password text")
                self.assertTrue(field)
                app.find("Allow", role="push button")
                app.type_text("correct horse")
                app.screenshot(f"admin-sheet-{appearance}")
                app.press("Allow", role="push button")
                got = wait_until(lambda: os.path.exists(home.file("sudo-status.txt")) and
                                 home.read("sudo-status.txt"), 20, "sudo to finish")
                self.assertEqual(got.strip(), "0", app.output())
                self.assertEqual(home.read("sudo-got.txt"), "correct horse\n")
                app.gone("Password", role="password text")
                self.assertNotIn("correct horse", app.output())
                self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
