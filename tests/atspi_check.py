"""Reads the window through the accessibility bus, as a screen reader does,
and types keys as a person does: key down, key up. With a screen reader
listening, the program passes every key through the bus before it handles
it, and a key sent before the last one came through is lost: each key is
typed once the bus has told of the one before.

Checks: the frame's name; each box's name (its label's text), its
relation to that label and its state (read-only, neither editable nor focusable); the figures as the boxes' texts after the Load at
start, after Alt+G, after Alt+C, G and after a Load from its dialog; each
but the first told as a notification, whose name-change event comes with
it; after Unpack, the figures in the title of its dialog as it becomes
active, and no notification;
the menu items by name with the keys they advertise; and Alt+E, which one of
them advertises, ending the program.

Usage: atspi_check.py TESMORA FILE SECOND_FILE PACKED_FILE (on a session bus with the AT-SPI bus,
under an X server with a window manager)"""
import subprocess
import sys

import pyatspi
from atspi_support import end_and_report, wait

program, source, second, packed_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, not {want!r}")


def press(*keys):
    """Holds each key down in turn, then lets them go in reverse order. The
    bus need not tell of each (it does not pass on every release): what a key
    does is the sign that it came, and each caller waits for that."""
    for name in keys:
        subprocess.run(["xdotool", "keydown", name], check=True)
    for name in reversed(keys):
        subprocess.run(["xdotool", "keyup", name], check=True)


def type_text(text, box):
    """Types text, then waits for box to hold it."""
    subprocess.run(["xdotool", "type", text], check=True)
    if not wait(lambda: box.queryText().getText(0, -1) == text):
        sys.exit(f"FAIL: {text!r} typed did not reach the name box within 10 seconds")


def find(root, role):
    return pyatspi.findAllDescendants(root, lambda node: node.getRole() == role)


told, renamed, activated = [], [], []
pyatspi.Registry.registerEventListener(
    lambda event: told.append(event.source.name)
    if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION else None,
    "object:state-changed:showing")
# A reader that keeps names learns a notification's new one from its event.
pyatspi.Registry.registerEventListener(
    lambda event: renamed.append(event.source.name)
    if event.source.getRole() == pyatspi.ROLE_NOTIFICATION else None,
    "object:property-change:accessible-name")
# A reader says a window's name as it becomes active.
pyatspi.Registry.registerEventListener(lambda event: activated.append(event.source.name), "window:activate")

process = subprocess.Popen([program, source], stderr=subprocess.DEVNULL)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((app for app in desktop if app is not None and app.name == "tesmora"), None)


if not wait(lambda: application() is not None and find(application(), pyatspi.ROLE_FRAME), 20):
    process.kill()
    sys.exit("FAIL: the program did not join the accessibility bus within 20 seconds")
frame = find(application(), pyatspi.ROLE_FRAME)[0]
check("the frame's name", frame.name, "Tesmora v0.1")

labels = ["Size Uncompressed:", "Size Compressed:", "Compression:"]
boxes = find(frame, pyatspi.ROLE_TEXT)
check("the boxes' names", [box.name.strip() for box in boxes], labels)
for box in boxes:
    by = [relation.getTarget(0).name.strip() for relation in box.getRelationSet()
          if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
    check(f"the box named {box.name!r} is labelled by", by, [box.name.strip()])
    state = box.getState()
    check(f"the box named {box.name!r}: editable, focusable, read-only",
          [state.contains(pyatspi.STATE_EDITABLE), state.contains(pyatspi.STATE_FOCUSABLE),
           state.contains(pyatspi.STATE_READ_ONLY)], [False, False, True])


def texts():
    return [box.queryText().getText(0, -1) for box in boxes]


def figures_after(what, count, want, notification):
    """The boxes, and what was told since `count` notifications, after what."""
    wait(lambda: texts() == want and len(told) > count)
    check(f"the boxes after {what}", texts(), want)
    check(f"what a screen reader is told after {what}", told[count:], [notification])
    check(f"the notification's name, as its last event gave it, after {what}", renamed[-1:], [notification])


# Told at start too, but maybe before the program is on the bus.
wait(lambda: texts() == ["64", "", ""])
check("the boxes after the Load at start", texts(), ["64", "", ""])
# Alt+G, as the Go! item advertises it, then Go! from the Compress menu.
packed = ["64", "4", "94%"]
told_packed = "Size Uncompressed: 64, Size Compressed: 4, Compression: 94%"
count = len(told)
press("alt", "g")
figures_after("Alt+G", count, packed, told_packed)


def item_showing(name):
    return any(item.name == name and item.getState().contains(pyatspi.STATE_SHOWING)
               for item in find(application(), pyatspi.ROLE_MENU_ITEM))


# Go! shows only once its menu does.
check("Go! showing before Alt+C", item_showing("Go!"), False)
count = len(told)
press("alt", "c")
if not wait(lambda: item_showing("Go!")):
    failures.append("Alt+C: the Compress menu did not show")
press("g")
figures_after("Alt+C, G", count, packed, told_packed)

items = {item.name: [item.queryAction().getKeyBinding(i) for i in range(item.queryAction().nActions)]
         for item in find(frame, pyatspi.ROLE_MENU_ITEM)}
check("the menu items and their keys", items, {
    "File": ["Alt+F"], "Load": ["Alt+L"], "Save (RLE)": ["Alt+S"], "Unpack (RLE)": ["Alt+U"],
    "Exit": ["Alt+E"], "Compress": ["Alt+C"], "Go!": ["Alt+G"]})

# Load from its dialog: the name typed, then Return.
count = len(told)
press("alt", "l")


def name_box():
    """The focused name box of a dialog, or None."""
    return next((box for dialog in find(application(), pyatspi.ROLE_DIALOG) for box in find(dialog, pyatspi.ROLE_TEXT)
                 if box.getState().contains(pyatspi.STATE_FOCUSED)), None)


if not wait(lambda: name_box() is not None):
    sys.exit("FAIL: Alt+L: no dialog with its name box focused showed")
type_text(second, name_box())
press("Return")
figures_after("Load", count, ["3", "", ""], "Size Uncompressed: 3")

# Unpack: the figures are in the title of the dialog that opens at once,
# which a reader says as it becomes active; told as a notification too,
# they would be lost among the dialog's events, or said twice. Nothing
# more is told once the dialog is cancelled.
count = len(told)
press("alt", "u")
if not wait(lambda: name_box() is not None):
    sys.exit("FAIL: Alt+U: no dialog with its name box focused showed")
type_text(packed_file, name_box())
press("Return")
unpacked = "Save As (Size Uncompressed: 64, Size Compressed: 4, Compression: 94%)"
if not wait(lambda: unpacked in activated):
    failures.append(f"Unpack: no window named {unpacked!r} became active; these did: {activated}")
press("Escape")
wait(lambda: application() is not None and not find(application(), pyatspi.ROLE_DIALOG))
check("the boxes after Unpack", texts(), ["64", "4", "94%"])
check("what a screen reader is told as a notification after Unpack and its dialog", told[count:], [])

press("alt", "e")
end_and_report(process, failures,
               "accessibility: frame, boxes, figures, notifications, menu items and their keys as a screen reader meets them")
