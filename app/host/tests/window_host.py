"""The program itself: one instance per session, links handed over, the window kept across
starts and a clean exit on SIGTERM."""

import os
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

DONE = FINISHED_ONBOARDING


# Root keeps nothing from root: run without capabilities, root programs meet each other as a
# user's do.
AS_A_USER = ["/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"] \
    if os.geteuid() == 0 else []


def readable_by_another_program(pid):
    """Whether another program of the same user can open the process's memory and environment."""
    probe = ["/usr/bin/python3", "-c",
             f"open('/proc/{pid}/mem', 'rb').close(); open('/proc/{pid}/environ', 'rb').read()"]
    return subprocess.run([*AS_A_USER, *probe], capture_output=True).returncode == 0


class HostWindow(unittest.TestCase):
    def test_sigterm_keeps_the_window_place_and_exits_0(self):
        desktop = shared_desktop()
        with Home(settings=DONE) as home:
            app = App.start(desktop, home)
            frame = app.find("Tovra", role="frame")
            # The first start's starting values, written once the window has its first frame.
            menu = home.file(".config", "app.corvane.tovra.menu.ini")
            wait_until(lambda: os.path.exists(menu) and "menu.graph=cpu" in home.read(menu), 10,
                       "the menu-bar agent's starting values")
            self.assertEqual(home.settings().get("startingValues.version"), "1")
            seen_by_app = lambda: (lambda b: (b.x, b.y, b.width, b.height))(
                frame.queryComponent().getExtents(0))  # 0: desktop coordinates
            before = seen_by_app()
            desktop.run(["xdotool", "windowsize", "--sync", app.window_id(), "1000", "700"])
            desktop.run(["xdotool", "windowmove", "--sync", app.window_id(), "120", "90"])
            placed = wait_until(lambda: (lambda g: g if g[2:] == (1000, 700) else None)(
                app.geometry()), 10, "the resized window")
            # The app saves the place it knows of: it must have heard of the move before it quits.
            wait_until(lambda: seen_by_app()[:2] != before[:2], 10, "the app to see the move")
            self.assertEqual(app.terminate(), 0, app.output())
            self.assertIn("window.geometry", home.settings())

            again = App.start(desktop, home)
            # The window manager may place the window a moment after it is mapped.
            wait_until(lambda: again.geometry() == placed, 10,
                       f"the window back at {placed} (it is at {again.geometry()})")
            self.assertEqual(again.terminate(), 0, again.output())

    def test_a_second_start_hands_its_link_over_and_exits_0(self):
        desktop = shared_desktop()
        with Home(settings=DONE) as home:
            if AS_A_USER:
                app = App.start(desktop, home, program=AS_A_USER[0],
                                args=[*AS_A_USER[1:], os.environ["TOVRA_APP"]])
            else:
                app = App.start(desktop, home)
            # The administrator password passes through the app: no other program reads it there.
            self.assertFalse(readable_by_another_program(app.proc.pid))
            with subprocess.Popen([*AS_A_USER, "/bin/sleep", "60"]) as plain:
                self.assertTrue(readable_by_another_program(plain.pid), "the probe reads others")
                plain.kill()
            second = App.start(desktop, home, args=["tovra://screen/disk"], wait=False)
            self.assertEqual(second.wait_exit(60), 0, second.output())
            self.assertIsNone(app.proc.poll(), "the first instance keeps running")
            bad = App.start(desktop, home, args=["--no-such-option"], wait=False)
            self.assertEqual(bad.wait_exit(60), 2)
            self.assertIn("unknown option", bad.output())
            self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
