"""The administrator password, end to end: an engine run the app started calls a stand-in sudo,
which runs the askpass helper; the app shows its password sheet in the real window; what the
user types there reaches sudo."""

import os
import unittest

from tovra_harness import AskpassBundle, FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

DONE = FINISHED_ONBOARDING

ENGINE = """#!/bin/bash
# Plays the engine: asks sudo (the stand-in) for rights, as a clean of system files does.
"$TOVRA_FAKE_SUDO" "Tovra needs your password to clean system caches" >"$HOME/sudo-got.txt"
echo "$?" >"$HOME/sudo-status.txt"
"""


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class AskpassWindow(unittest.TestCase):
    def setUp(self):
        bundle = AskpassBundle(ENGINE, "host-askpass-")
        self.addCleanup(bundle.close)
        self.app, self.engine = bundle.app, bundle.engine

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
