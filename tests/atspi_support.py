"""What the checks that read the window through the accessibility bus share:
waiting on the bus, and the program's end with the report."""
import subprocess
import sys
import time

from gi.repository import GLib


def wait(condition, seconds=10):
    """Runs the bus's events until condition() holds; whether it did. An
    object that goes while condition() reads the tree (a list or a popup
    closing) leaves it to the next look."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        try:
            if condition():
                return True
        except Exception:  # the bus's error for an object that is gone
            pass
        time.sleep(0.05)
    return False


def end_and_report(process, failures, summary):
    """Once the keys that end the program are typed: its end with status 0,
    then each failure, or the summary."""
    try:
        if process.wait(15) != 0:
            failures.append(f"the program ended with status {process.returncode}")
    except subprocess.TimeoutExpired:
        process.kill()
        failures.append("the program did not end")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(summary)
