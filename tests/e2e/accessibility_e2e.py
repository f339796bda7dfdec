"""The window as a screen reader meets it, through AT-SPI (the desktop's accessibility bus).

Run by accessibility_e2e.sh inside a D-Bus session of its own, under an X server of its own:

    accessibility_e2e.py PROGRAM HOME CONFIG BATCH

PROGRAM is the program in a folder with its Samples/; HOME has no Desktop folder, so the
results go there; BATCH is a folder of small BMP files, named on the command line as a file
manager's "Open With" names them.

1. Every control is found by its role and its name, and nothing shown is without a name.
2. The folder named on the command line is in the list, entry by entry, as its paths.
3. Real mouse input (XTEST, through xdotool): an entry held past the list's bottom edge
   travels to the end as the list scrolls; held past the top edge, with the window lower on
   the screen, to the start.
4. Through accessibility actions alone: the samples are loaded (the offer to open their
   folder answered No), the list is converted, and "Done." is read back and answered.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PROGRAM, HOME, CONFIG, BATCH = sys.argv[1:5]
TITLE = "Fennoway Batch"


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, seconds=20):
    """Asks `probe` until it gives something, for at most `seconds`. An object that goes away
    while it is being read (a box closing) means: ask again."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except GLib.GError:
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.05)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, role, name):
    for child in descendants(node):
        if child.getRole() == role and child.name == name and showing(child):
            return child
    return None


def press(node, action="Press"):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        fail(f"{node.getRoleName()} '{node.name}' offers no {action}: {names}")
    actions.doAction(names.index(action))


def entries(tree):
    """The list's entries as a screen reader reads them, fresh from the program."""
    tree.clearCache()
    table = tree.queryTable()
    return [table.getAccessibleAt(row, 0).name for row in range(table.nRows)]


def the_program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == TITLE:
            return app
    return None


def the_box(app):
    """The message box now up, with its text."""
    for child in app:
        if child is not None and child.getRole() == pyatspi.ROLE_ALERT and showing(child):
            labels = [n.name for n in descendants(child)
                      if n.getRole() == pyatspi.ROLE_LABEL and n.name]
            return child, "\n".join(labels)
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def drag_past_the_edge(tree, row, below):
    """Holds entry `row` with the mouse and moves the pointer 40 pixels past the list's
    bottom (or top) edge until the held entry has come to the end (or the start)."""
    before = entries(tree)
    held = before[row]
    x, y = centre(tree.queryTable().getAccessibleAt(row, 0))
    box = tree.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    outside = box.y + box.height + 40 if below else box.y - 40
    xdotool("mousemove", x, y, "mousedown", 1)
    xdotool("mousemove", x, (y + outside) // 2)
    xdotool("mousemove", x, outside)
    end = -1 if below else 0
    wait_for(f"the held entry did not travel to the {'end' if below else 'start'}",
             lambda: entries(tree)[end] == held, 60)
    xdotool("mouseup", 1)
    after = entries(tree)
    if sorted(after) != sorted(before):
        fail("entries were lost or doubled while dragging")
    return held


def main():
    env = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=CONFIG, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    for name in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI"):
        env.pop(name, None)
    batch = sorted(os.path.join(BATCH, f) for f in os.listdir(BATCH))
    program = subprocess.Popen([PROGRAM, BATCH], env=env)
    try:
        app = wait_for("the program is not on the accessibility bus", the_program)
        window = wait_for("no window 'Fennoway'", lambda: next(
            (w for w in app if w is not None and w.name == "Fennoway" and showing(w)), None))

        # 1. Every control by role and name; nothing shown without a name.
        controls = {
            (pyatspi.ROLE_PUSH_BUTTON, "Help"),
            (pyatspi.ROLE_TREE, "File list"),
            (pyatspi.ROLE_PUSH_BUTTON, "Add BMP File(s)"),
            (pyatspi.ROLE_PUSH_BUTTON, "Add All File(s) In Folder"),
            (pyatspi.ROLE_PUSH_BUTTON, "Clear List"),
            (pyatspi.ROLE_PUSH_BUTTON, "Load Sample/Example Files"),
            (pyatspi.ROLE_PANEL, "Output JPG image quality: 85%"),
            (pyatspi.ROLE_SLIDER, "Output JPG image quality: 85%"),
            (pyatspi.ROLE_PANEL, "Save Option"),
            (pyatspi.ROLE_RADIO_BUTTON, "Save results to this folder:"),
            (pyatspi.ROLE_PANEL, "Output folder"),
            (pyatspi.ROLE_TEXT, "Output folder"),
            (pyatspi.ROLE_PUSH_BUTTON, "Choose the output folder"),
            (pyatspi.ROLE_RADIO_BUTTON, "Save results in folder of original file"),
            (pyatspi.ROLE_PUSH_BUTTON, "Start Converting"),
            (pyatspi.ROLE_PROGRESS_BAR, "Progress Bar"),
        }
        for role, name in sorted(controls, key=lambda c: c[1]):
            if find(window, role, name) is None:
                fail(f"no control with the role {role} named '{name}'")
        unnamed = [n.getRoleName() for n in descendants(window)
                   if showing(n) and not n.name and n.getRole() != pyatspi.ROLE_TABLE_CELL]
        if unnamed:
            fail(f"shown without a name: {unnamed}")
        print("every control found by role and name")

        # 2. The folder named on the command line, read entry by entry.
        tree = find(window, pyatspi.ROLE_TREE, "File list")
        wait_for("the command line's folder is not in the list",
                 lambda: entries(tree) == batch)
        print(f"the command line's {len(batch)} files are in the list")

        # 3. Real mouse input: past the bottom edge with the window at the top of the screen;
        # past the top edge with the window lower.
        held = drag_past_the_edge(tree, 1, below=True)
        print(f"held past the bottom edge, {os.path.basename(held)} travelled to the end")
        xdotool("windowmove", subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Fennoway$"],
            capture_output=True, text=True, check=True).stdout.split()[0], 0, 250)
        wait_for("the window did not move",
                 lambda: tree.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y > 250)
        last_shown = len(entries(tree)) - 1
        held = drag_past_the_edge(tree, last_shown, below=False)
        print(f"held past the top edge, {os.path.basename(held)} travelled to the start")

        # 4. The samples and the run through accessibility actions alone.
        press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Load Sample/Example Files"))
        box, text = wait_for("no offer to open the samples folder", lambda: the_box(app))
        press(find(box, pyatspi.ROLE_PUSH_BUTTON, "No"))
        wait_for("the offer stayed", lambda: the_box(app) is None)
        samples = wait_for("the samples are not in the list", lambda: [
            e for e in entries(tree) if "/Samples/" in e])
        print(f"{len(samples)} samples loaded")
        press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Start Converting"))
        box, text = wait_for('"Done." was not shown', lambda: the_box(app), 120)
        if text != "Done.":
            fail(f'the closing message reads "{text}", not "Done."')
        press(find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        print('"Done." read back')
        wait_for("the message box stayed", lambda: the_box(app) is None)
        jpegs = [f for f in os.listdir(HOME) if f.endswith(".jpg")]
        if len(jpegs) != len(batch) + len(samples):
            fail(f"{len(jpegs)} JPEG files in the home folder for "
                 f"{len(batch) + len(samples)} entries")
        print(f"{len(jpegs)} JPEG files written")
    finally:
        program.kill()
        program.wait()
    print("ok")


main()
