"""The Privacy screen in a real window with the real engine on a fake home.

A Firefox profile keeps three visited pages, one of them bookmarked, and two cookies. While a
program named firefox runs, the scan finds Firefox open; removing its history asks to quit it.
The test ends the stand-in and answers Quit: the engine checks again and clears the history.
Afterwards places.sqlite has no visits and only the bookmarked page, and the cookies and the
bookmark are untouched. Screenshots of every phase, light and dark, 1x and 2x."""

import os
import shutil
import sqlite3
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

PROFILE = ".mozilla/firefox/abcd1234.default-release"


def plant(home):
    profile = home.file(PROFILE)
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(os.path.dirname(profile), "profiles.ini"), "w") as f:
        f.write("[Profile0]\nName=default-release\nIsRelative=1\n"
                "Path=abcd1234.default-release\nDefault=1\n")
    db = sqlite3.connect(os.path.join(profile, "places.sqlite"))
    db.executescript("""
        CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,
            rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL,
            typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL,
            last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL,
            url_hash INTEGER DEFAULT 0 NOT NULL);
        CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER,
            place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER,
            source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
        CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
            parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER,
            folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT);
        CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL,
            use_count INTEGER, PRIMARY KEY (place_id, input));
        INSERT INTO moz_places (id, url, title, visit_count, url_hash) VALUES
            (1, 'https://example.org/', 'Example', 2, 11),
            (2, 'https://example.net/a', 'A page', 1, 12),
            (3, 'https://www.mozilla.org/', 'Mozilla', 1, 13);
        INSERT INTO moz_historyvisits (id, place_id, visit_date, visit_type) VALUES
            (1, 1, 1, 1), (2, 1, 2, 1), (3, 2, 3, 1), (4, 3, 4, 1);
        INSERT INTO moz_bookmarks (id, type, fk, parent, title) VALUES
            (1, 2, NULL, 0, 'root'), (2, 1, 3, 1, 'Mozilla');
    """)
    db.commit()
    db.close()
    db = sqlite3.connect(os.path.join(profile, "cookies.sqlite"))
    db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, host TEXT, name TEXT)")
    db.executemany("INSERT INTO moz_cookies (host, name) VALUES (?, ?)",
                   [("example.org", "a"), ("example.net", "b")])
    db.commit()
    db.close()


def rows(path, query):
    db = sqlite3.connect(path)
    try:
        return db.execute(query).fetchall()
    finally:
        db.close()


class PrivacyFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"privacy-{name}-{self.appearance}-{self.scale}x")

    def test_firefox_history_goes_after_the_open_browser_quits_and_the_rest_stays(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home)
            # A stand-in for the browser: a program whose name is firefox.
            stand_in = home.file("fakebin/firefox")
            os.makedirs(os.path.dirname(stand_in), exist_ok=True)
            shutil.copy("/bin/sleep", stand_in)
            browser = subprocess.Popen([stand_in, "600"])
            try:
                self.run_flow(home, browser)
            finally:
                browser.kill()
                browser.wait()

    def run_flow(self, home, browser):
        profile = home.file(PROFILE)
        places = os.path.join(profile, "places.sqlite")
        cookies = os.path.join(profile, "cookies.sqlite")
        app = App.start(shared_desktop(), home, args=["tovra://screen/privacy"],
                        env={"TOVRA_SIM_FDA": "granted"}, scale=self.scale)
        app.find("Scan", role="push button", timeout=60)
        self.shot(app, "intro")
        app.press("Scan", role="push button")

        # History is chosen by default; the browser is open.
        remove = wait_until(
            lambda: next(iter(app.all("Remove…", "push button")), None),
            120, f"the results ({app.output()[-2000:]})")
        self.shot(app, "results")
        app.press(remove)
        confirm = app.find("Remove now", role="push button", timeout=30)
        self.shot(app, "confirm")
        app.press(confirm)

        quit_button = app.find("Quit app", role="push button", timeout=120)
        self.shot(app, "quit-prompt")
        # The user closes the browser, then answers Quit: the engine looks again and goes on.
        browser.kill()
        browser.wait()
        app.press(quit_button)

        # The banner of a clean removal tells the engine's own count, as History tells the run
        # (the places file edited, its two pages not bookmarked cleared), and rises above the bar.
        banner = wait_until(lambda: app.all("1 removed · 2 entries cleared", role="label"), 120,
                            f"the done banner ({app.output()[-3000:]})")[0]
        import pyatspi
        box = banner.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        bar = wait_until(lambda: app.all("Remove…", role="push button"), 30, "the bar")[0]
        bar_box = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.assertLessEqual(box.y + box.height, bar_box.y)
        wait_until(lambda: rows(places, "select count(*) from moz_historyvisits") == [(0,)], 120,
                   f"the visits cleared ({app.output()[-3000:]})")
        self.assertEqual(rows(places, "select id, url from moz_places"),
                         [(3, "https://www.mozilla.org/")])
        self.assertEqual(rows(places, "select fk, title from moz_bookmarks where type = 1"),
                         [(3, "Mozilla")])
        self.assertEqual(rows(cookies, "select host, name from moz_cookies order by id"),
                         [("example.org", "a"), ("example.net", "b")])
        self.assertEqual(rows(places, "pragma integrity_check"), [("ok",)])
        # A clean removal leaves the done state at once with a notice and shows what is left.
        wait_until(lambda: not app.all("Quit app", role="push button") and
                   app.all("Scan again", role="push button"), 60,
                   f"back to the results ({app.output()[-2000:]})")
        self.shot(app, "after")
        self.assertEqual(app.terminate(), 0, app.output())


class PrivacyKeyboard:
    """The screen by keyboard alone: Return scans, Tab reaches the list (no row reads as
    focused while the keyboard is elsewhere), Space ticks and unticks the focused row as the
    accessibility tree then reads it, and Return removes the history through the confirmation
    while the cookies stay."""

    def test_scan_review_and_remove_by_keyboard(self):
        import pyatspi

        with Home(settings=FINISHED_ONBOARDING) as home:
            plant(home)
            profile = home.file(PROFILE)
            app = App.start(shared_desktop(), home, args=["tovra://screen/privacy"],
                            env={"TOVRA_SIM_FDA": "granted"})
            app.find("Scan", role="push button", timeout=60)
            app.keys("Return")
            wait_until(lambda: app.all("Remove…", role="push button"), 120,
                       f"the results ({app.output()[-2000:]})")
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            self.assertTrue([s for s in stops if s[0] == "list item"], stops)

            app.tab_to("Privacy", role="push button", key="shift+Tab")
            focused_rows = [n.name for n in app.all(role="list item")
                            if n.getState().contains(pyatspi.STATE_FOCUSED)]
            self.assertEqual(focused_rows, [])

            group = app.tab_into("list item").name
            # Into the first app's group: its first kind of trace.
            app.keys("Right")
            app.press_moving_focus("Down")
            name = wait_until(lambda: (lambda n: n.name if n is not None and n.name
                                       and n.name != group else None)(app.focused()), 30,
                              f"a kind of trace under {group!r} ({app.describe_focus()})")

            def checked():
                return app.is_checked(app.find(name, role="list item"))
            was = checked()
            app.keys("space")
            wait_until(lambda: checked() != was, 10, f"{name!r} ticked the other way")
            app.keys("space")
            wait_until(lambda: checked() == was, 10, f"{name!r} ticked back")

            app.keys("Return")
            app.find("Remove now", role="push button", timeout=30)
            app.tab_to("Remove now", role="push button", activate=False)
            app.keys("Return", activate=False)
            places = os.path.join(profile, "places.sqlite")
            wait_until(lambda: rows(places, "select count(*) from moz_historyvisits") == [(0,)],
                       120, f"the visits cleared ({app.output()[-3000:]})")
            self.assertEqual(
                rows(os.path.join(profile, "cookies.sqlite"), "select count(*) from moz_cookies"),
                [(2,)])
            self.assertEqual(app.terminate(), 0, app.output())


# One test class, its tests one after the other: the engine asks whether any program of the
# user named firefox runs, so two stand-ins side by side would answer for each other.
class PrivacyLooks(unittest.TestCase):
    def test_keyboard_alone(self):
        PrivacyKeyboard.test_scan_review_and_remove_by_keyboard(self)

    def test_light_1x_then_dark_2x(self):
        for appearance, scale in (("light", 1), ("dark", 2)):
            with self.subTest(appearance=appearance, scale=scale):
                flow = PrivacyFlow()
                flow.appearance, flow.scale = appearance, scale
                flow.assertEqual = self.assertEqual
                flow.assertLessEqual = self.assertLessEqual
                flow.test_firefox_history_goes_after_the_open_browser_quits_and_the_rest_stays()


if __name__ == "__main__":
    unittest.main()
