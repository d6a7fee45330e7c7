"""The program's file dialogs as GTK draws them (QT_QPA_PLATFORMTHEME=gtk3,
what a GNOME desktop gives Qt programs), read through the accessibility bus:
Unpack's dialog is titled "Open" and, under its filter, lists the packed
files in any case of their ending, and nothing else; Save (RLE)'s is titled
"Save As". GTK's dialogs match a filter's patterns in the case they are
written in.

Usage: gtk_dialogs.py TESMORA FOLDER (FOLDER holds a.rle, B.RLE, c.Rle and
d.txt; on a session bus with the AT-SPI bus, under an X server with a
window manager)"""
import os
import subprocess
import sys

import pyatspi
from atspi_support import end_and_report, wait

program, folder = sys.argv[1], sys.argv[2]
failures = []


def choosers():
    """The GTK file choosers the program shows, by name."""
    found = {}
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "tesmora":
            for window in app:
                if window is not None and window.getRole() == pyatspi.ROLE_FILE_CHOOSER:
                    found[window.name] = window
    return found


def listed(chooser):
    names = {cell.name for cell in pyatspi.findAllDescendants(chooser, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL)}
    return names & {"a.rle", "B.RLE", "c.Rle", "d.txt"}


# Its messages go to the test's log, a sanitizer's among them.
process = subprocess.Popen([program], cwd=folder, env=dict(os.environ, QT_QPA_PLATFORMTHEME="gtk3"))
if not wait(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tesmora v0\\.1$"],
                                   capture_output=True).returncode == 0, 20):
    process.kill()
    sys.exit("FAIL: the window did not show within 20 seconds")

for keys, title, files in [("alt+u", "Open", {"a.rle", "B.RLE", "c.Rle"}), ("alt+s", "Save As", None)]:
    subprocess.run(["xdotool", "key", keys], check=True)
    if not wait(lambda: title in choosers(), 15):
        failures.append(f"{keys}: no GTK file chooser titled {title!r} showed; these did: {list(choosers())}")
        break
    if files is not None and not wait(lambda: listed(choosers()[title]) == files):
        failures.append(f"{keys}: the chooser lists {sorted(listed(choosers()[title]))}, not {sorted(files)}")
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    if not wait(lambda: title not in choosers()):
        failures.append(f"{keys}: Escape left the chooser open")
        break

subprocess.run(["xdotool", "key", "alt+e"], check=True)
end_and_report(process, failures, "GTK dialogs: Unpack's titled \"Open\", listing a.rle, B.RLE and c.Rle but not "
               "d.txt; Save (RLE)'s titled \"Save As\"")
