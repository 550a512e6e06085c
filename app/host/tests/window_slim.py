"""The Slim screen in a real window with the real engine on a fake home.

Linux apps carry one processor's code, so the engine's slim check answers that there is nothing
to slim here; the screen (offered through the simulated Apple-silicon machine) shows its
unsupported card, without a rescan. Screenshots, light and dark, 1x and 2x."""

import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until


class SlimFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"slim-{name}-{self.appearance}-{self.scale}x")

    def test_the_engine_says_slimming_is_not_needed_and_the_card_offers_no_rescan(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            app = App.start(shared_desktop(), home, args=["tovra://screen/slim"],
                            env={"TOVRA_SIM_FDA": "granted", "TOVRA_SIM_APPLE_SILICON": "1"},
                            scale=self.scale)
            app.find("Scan", role="push button", timeout=60)
            self.shot(app, "intro")
            app.press("Scan", role="push button")
            app.find("Slim is not needed here", timeout=120)
            wait_until(lambda: not app.all("Scan", role="push button"), 30, "the bar gone")
            self.assertEqual(app.all("Check again", role="push button"), [])
            self.shot(app, "unsupported")
            self.assertEqual(app.terminate(), 0, app.output())


class SlimKeyboard(unittest.TestCase):
    """By keyboard alone: every Tab stop is named, Tab reaches Scan and Return on it checks;
    the engine's answer leaves the card, with nothing left to press in the screen."""

    def test_scan_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            app = App.start(shared_desktop(), home, args=["tovra://screen/slim"],
                            env={"TOVRA_SIM_FDA": "granted", "TOVRA_SIM_APPLE_SILICON": "1"})
            app.find("Scan", role="push button", timeout=60)
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            self.assertIn(("push button", "Scan"), stops)
            app.tab_to("Scan", role="push button")
            app.screenshot("slim-keyboard-scan")
            app.keys("Return")
            app.find("Slim is not needed here", timeout=120)
            wait_until(lambda: not app.all("Scan", role="push button"), 30, "the bar gone")
            app.screenshot("slim-keyboard-unsupported")
            self.assertEqual(app.terminate(), 0, app.output())


class SlimLight(SlimFlow, unittest.TestCase):
    appearance, scale = "light", 1


class SlimDark2x(SlimFlow, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
