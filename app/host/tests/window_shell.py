"""The window a user meets: the first run through onboarding, later starts straight into the
main window, screens changed by keys, the sidebar, history and links from a second start.
Screenshots of every onboarding page and the main window, light and dark, at 1x and 2x."""

import os
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_screen, wait_until


def start(home, **kw):
    env = kw.pop("env", {})
    # No battery and full access denied, whatever this machine has: the same pages everywhere.
    env.setdefault("TOVRA_SYSFS_ROOT", home.file("sys"))
    env.setdefault("TOVRA_SIM_FDA", "denied")
    os.makedirs(home.file("sys"), exist_ok=True)
    return App.start(shared_desktop(), home, env=env, **kw)


class FirstRun:
    appearance, scale = "light", 1

    def test_onboarding_pages_lead_to_smart_scan_and_the_next_start_skips_them(self):
        shot = f"{self.appearance}-{self.scale}x"
        with Home(settings={"appearance": self.appearance}) as home:
            app = start(home, scale=self.scale, wait=False)
            app.window_id()
            app.screenshot(f"onboarding-intro-{shot}", settle=0.6)  # the intro plays first

            button = app.find("Get Started", role="push button")
            app.screenshot(f"onboarding-welcome-{shot}")
            app.press(button)

            agree = app.find("Agree to the Terms of Use and the Privacy Policy", role="check box")
            self.assertFalse(app.is_checked(agree))
            app.screenshot(f"onboarding-privacy-{shot}")
            app.press(agree)
            wait_until(lambda: app.is_checked(agree), 5, "the tick")
            app.press("Continue", role="push button")

            button = app.find("Skip for Now", role="push button")
            app.screenshot(f"onboarding-access-{shot}")
            app.press(button)

            app.find("Two more things", role="label")
            app.screenshot(f"onboarding-extras-{shot}")
            app.press("Continue", role="push button")

            wait_screen(app, "Smart Scan")
            app.screenshot(f"main-{shot}")
            self.assertEqual(app.terminate(), 0, app.output())
            settings = home.settings()
            self.assertEqual(settings.get("onboarding.introSeen"), "true")
            self.assertEqual(settings.get("onboarding.completed"), "1")
            self.assertEqual(settings.get("terms.acceptedVersion"), "1")
            # The menu-bar helper is on by default at the end of the first run: its login entry.
            self.assertTrue(os.path.exists(
                home.file(".config/autostart/app.corvane.tovra.menu.desktop")))

            again = start(home, scale=self.scale)
            wait_screen(again, "Smart Scan")
            self.assertEqual(again.all("Get Started", role="push button"), [])
            self.assertEqual(again.terminate(), 0)


class FirstRunLight(FirstRun, unittest.TestCase):
    appearance, scale = "light", 1


class FirstRunDark(FirstRun, unittest.TestCase):
    appearance, scale = "dark", 1


class FirstRunLight2x(FirstRun, unittest.TestCase):
    appearance, scale = "light", 2


class FirstRunDark2x(FirstRun, unittest.TestCase):
    appearance, scale = "dark", 2


class FirstRunKeyboard(unittest.TestCase):
    """Onboarding with the keyboard alone: Return and keypad Enter press the focused button,
    the agreement's links are its only Tab stops beside its box, Space ticks the agreement
    (read back through the accessibility tree), and the app quits with Ctrl+Q."""

    def test_onboarding_by_keys_and_quit_with_ctrl_q(self):
        with Home() as home:
            app = start(home, wait=False)
            app.window_id()
            app.find("Get Started", role="push button")
            app.tab_to("Get Started", role="push button")
            app.keys("Return")
            agree = app.find("Agree to the Terms of Use and the Privacy Policy", role="check box")
            # The sentence's two links are its Tab stops, and its only ones: no stop in it that
            # shows nothing.
            stops = app.tab_stops()
            sentence = [s for s in stops if s[0] == "label" and "Terms of Use" in s[1]]
            self.assertEqual(len(sentence), 2, stops)
            app.tab_to(agree.name, role="check box")
            app.keys("space")
            wait_until(lambda: app.is_checked(agree), 10, "the tick")
            app.tab_to("Continue", role="push button")
            app.keys("KP_Enter")
            app.find("Skip for Now", role="push button")
            app.tab_to("Skip for Now", role="push button")
            app.keys("Return")
            app.find("Two more things", role="label")
            app.tab_to("Continue", role="push button")
            app.keys("Return")
            wait_screen(app, "Smart Scan")
            self.assertEqual(home.settings().get("terms.acceptedVersion"), "1")
            app.keys("ctrl+q")
            self.assertEqual(app.wait_exit(), 0, app.output())


class MainWindow(unittest.TestCase):
    def test_go_menu_keys_sidebar_and_history_change_screens(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            app = start(home)
            wait_screen(app, "Smart Scan")
            app.press("Go", role="menu item")
            go = wait_until(lambda: [n.name for n in app.all(role="menu item")
                                     if n.name not in ("Tovra", "Go")], 5, "the Go menu")
            app.keys("Escape")
            # Every screen is in the menu, Optimize and History among them; the first nine
            # have Ctrl and their digit.
            self.assertIn("Optimize", go)
            self.assertIn("History", go)
            for number, title in enumerate(go[:9], start=1):
                app.keys(f"ctrl+{number}")
                wait_screen(app, title)

            app.keys("ctrl+bracketleft")
            wait_screen(app, go[7])
            app.keys("ctrl+bracketleft")
            wait_screen(app, go[6])
            app.keys("ctrl+bracketright")
            wait_screen(app, go[7])

            app.press("Health", role="push button")
            wait_screen(app, "Health")
            app.press("Back", role="push button")
            wait_screen(app, go[7])
            # A screen past the digits is one menu pick away.
            app.press("Go", role="menu item")
            app.press("History", role="menu item", timeout=10)
            app.keys("Escape")  # a screen reader's press leaves the menu open
            wait_screen(app, "History")
            # A Linux app quits from its menu, where Ctrl+Q is shown.
            app.press("Tovra", role="menu item")
            app.find("Quit Tovra", role="menu item", timeout=10)
            app.keys("Escape")
            app.keys("ctrl+q")
            self.assertEqual(app.wait_exit(), 0, app.output())

    def test_links_from_a_second_start_reach_the_running_window(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            app = start(home)
            wait_screen(app, "Smart Scan")
            second = start(home, args=["tovra://screen/disk"], wait=False)
            self.assertEqual(second.wait_exit(60), 0, second.output())
            wait_screen(app, "Disk Explorer")

            # Battery charging changes the system: a link never does it. Without a battery to
            # control here, the link changes nothing at all.
            third = start(home, args=["tovra://battery/charge"], wait=False)
            self.assertEqual(third.wait_exit(60), 0, third.output())
            scan = start(home, args=["tovra://scan/duplicates"], wait=False)
            self.assertEqual(scan.wait_exit(60), 0)
            wait_screen(app, "Duplicates")
            app.keys("ctrl+bracketleft")
            wait_screen(app, "Disk Explorer")
            self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main()


class ShellKeyboard(unittest.TestCase):
    """The window at its smallest, 900x600, by the keyboard alone, as a desktop's apps are
    used: the sidebar is one Tab stop and the arrows move in it, scrolling the entries that do
    not fit into view under a visible bar; Return opens the entry; Escape leaves Settings for
    the screen before; a scan started by Return ends with the keyboard on the review, not on
    the bar's Delete."""

    def test_sidebar_arrows_escape_and_the_keyboard_after_a_scan(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": "light"}) as home:
            cache = home.file(".cache", "appa", "one.bin")
            os.makedirs(os.path.dirname(cache))
            with open(cache, "wb") as f:
                f.write(b"x" * 40_000)
            app = start(home, env={"TOVRA_SIM_FDA": "granted"})
            wait_screen(app, "Smart Scan")
            app.desktop.run(["xdotool", "windowsize", "--sync", app.window_id(), "900", "600"])
            wait_until(lambda: app.geometry()[2:] == (900, 600), 10, "the window at 900x600")

            app.find("Start Smart Scan", role="push button")
            app.keys("Return")
            delete = wait_until(lambda: app.buttons_starting("Delete "), 120, "the results")
            # The keyboard goes to the first part of the review (its switch), and stays off the
            # bar's Delete.
            app.wait_focus("Include Clean", role="check box", timeout=30)
            self.assertNotEqual(app.focused().name, delete[0].name)

            # One round of Tab meets the sidebar once, on the shown screen's entry.
            stops = app.tab_stops()
            entries = [s for s in stops if s[0] == "push button" and s[1] in app.SIDEBAR
                       and s[1] not in ("Back", "Forward")]
            self.assertEqual(entries, [("push button", "Smart Scan")], stops)

            # The arrows move in the list without opening anything; End reaches Settings, the
            # last entry, which the short window shows only once scrolled into view.
            app.tab_to("Smart Scan", role="push button", key="shift+Tab")
            app.keys("Down")
            app.wait_focus("Clean", role="push button")
            self.assertTrue(app.buttons_starting("Delete "), "Smart Scan is still shown")
            app.keys("End")
            app.wait_focus("Settings", role="push button")
            bars = [n for n in app.all(role="scroll bar")]
            self.assertTrue(bars, "the sidebar shows its scroll bar")
            app.screenshot("shell-sidebar-900x600-end-light")
            app.keys("Home")
            app.wait_focus("Smart Scan", role="push button")
            app.keys("End")
            app.wait_focus("Settings", role="push button")
            app.keys("Return")
            app.find("General", role="push button", timeout=60)
            app.screenshot("shell-settings-900x600-light")
            # Escape leaves Settings for the screen before them.
            app.keys("Escape")
            wait_until(lambda: app.buttons_starting("Delete "), 30, "Smart Scan back")
            self.assertEqual(app.all("General", role="push button"), [])
            self.assertEqual(app.terminate(), 0, app.output())
