"""Reads the keelmend window over the accessibility bus as a screen reader
does; run by accessibility_bus.sh inside its own X server and D-Bus session.

Environment: KEELMEND_A11Y_APP (the window program), KEELMEND_A11Y_FILE (a
large damaged database), KEELMEND_A11Y_OPENED (where the browser stub writes
the addresses it is given)."""

import os
import re
import subprocess
import sys
import time

import pyatspi

PROGRESS = re.compile(r"^(\d+\.\d\d)% complete\. Estimated completion: \S.*$")
PREVIEW_MESSAGES = {
    "No .odb file(s) is available in the list",
    "Select .odb file(s) to repair",
    "Please wait while .odb file(s) are repairing....",
    "Select .odb file(s) to see preview",
}
failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        children = list(node)
    except Exception:  # a node that went away while walking
        return
    for child in children:
        yield from walk(child, depth + 1)


def find(root, role=None, name=None, description=None):
    for node in walk(root):
        try:
            if role is not None and node.getRole() != role:
                continue
            if name is not None and node.name != name:
                continue
            if description is not None and node.description != description:
                continue
            return node
        except Exception:
            continue
    return None


def wait_for(what, probe, timeout=60.0, every=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = probe()
        except SystemExit:
            raise
        except Exception:
            found = None
        if found:
            return found
        time.sleep(every)
    raise SystemExit("FAILED  timed out waiting for " + what)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def press(node, wanted=("press", "Press")):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    for i, name in enumerate(names):
        if name in wanted:
            return actions.doAction(i)
    raise SystemExit("FAILED  no press action on %r (actions %r)" % (node.name, names))


def read_repair(app):
    """Starts the repair and samples both bars until the total run is done."""
    file_bar = find(app, pyatspi.ROLE_PROGRESS_BAR, "File progress")
    total_bar = find(app, pyatspi.ROLE_PROGRESS_BAR, "Total progress")
    check(file_bar is not None and total_bar is not None, "both bars are progress bars")
    if file_bar is None or total_bar is None:
        return
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Repair files"))
    file_texts, total_texts = [], []
    end = time.monotonic() + 300
    while time.monotonic() < end:
        file_text, total_text = text_of(file_bar), text_of(total_bar)
        if not file_texts or file_texts[-1] != file_text:
            file_texts.append(file_text)
        if not total_texts or total_texts[-1] != total_text:
            total_texts.append(total_text)
        if total_text.startswith("100.00%"):
            break
        time.sleep(0.01)
    shown = [t for t in file_texts if t]
    print("file bar read:", shown[:3], "...", shown[-2:], flush=True)
    check(bool(shown) and all(PROGRESS.match(t) for t in shown),
          "the file bar reads 'NN.NN% complete. Estimated completion: <time>'")
    percentages = {PROGRESS.match(t).group(1) for t in shown if PROGRESS.match(t)}
    print("file bar percentages:", sorted(percentages, key=float), flush=True)
    check(len(percentages) >= 10, "the file bar's percentage changes at least ten times "
          "while the 100 MB entry is unpacked (%d values)" % len(percentages))
    check(any(t.startswith("100.00%") for t in total_texts), "the total bar reads 100.00% at the end")
    value = file_bar.queryValue()
    check(value.minimumValue == 0 and value.maximumValue >= 1,
          "the file bar's value has its range (%s..%s)" % (value.minimumValue, value.maximumValue))


def press_opening_modal(node, wanted):
    """Presses a command that opens a modal dialog: Qt answers the call only
    once the dialog closes, so wait briefly for the answer and go on."""
    pyatspi.setTimeout(2000, -1)
    try:
        press(node, wanted)
    except Exception as error:  # no answer while the dialog is open
        print("(no answer while the dialog is open: %s)" % str(error).split(":")[0], flush=True)
    finally:
        pyatspi.setTimeout(25000, -1)


def read_about(app):
    item = wait_for("the About menu item",
                    lambda: find(app, pyatspi.ROLE_MENU_ITEM, "About VantrelWorks Keelmend"))
    press_opening_modal(item, ("press", "Press", "click", "Click", "Toggle"))
    dialog = wait_for("the about box", lambda: find(app, pyatspi.ROLE_DIALOG))
    links = wait_for("the about box's links",
                     lambda: [n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_LINK])
    for link in links:
        print("link: %r -> %r" % (link.name, link.description), flush=True)
    check(all(link.name and link.description for link in links),
          "every link has a name and its target as description")
    web = [l for l in links if re.match(r"^(https?:|www\.)", l.description)]
    check(bool(web), "the about box links to a web page")
    if not web:
        return
    opened_file = os.environ["KEELMEND_A11Y_OPENED"]
    press(web[0])
    opened = wait_for("the browser stub", lambda: open(opened_file).read().strip()
                      if os.path.exists(opened_file) else None, timeout=20)
    target = web[0].description
    wanted = target if target.startswith("http") else "http://" + target
    check(opened.rstrip("/") == wanted.rstrip("/"),
          "pressing the link opens its target (%r)" % opened)
    ok = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK")
    if ok is not None:
        press(ok)


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    window = subprocess.Popen([os.environ["KEELMEND_A11Y_APP"], os.environ["KEELMEND_A11Y_FILE"]],
                              env=env)
    try:
        def window_app():
            if window.poll() is not None:  # e.g. refused: another instance runs on this machine
                raise SystemExit("FAILED  keelmend ended at once with status %d" % window.returncode)
            return app_of(window.pid)

        app = wait_for("the window on the accessibility bus", window_app)
        wait_for("the Repair files button",
                 lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Repair files"))

        status = find(app, pyatspi.ROLE_LABEL, description="Status")
        check(status is not None and status.name == "VantrelWorks Keelmend",
              "the status pane reads 'VantrelWorks Keelmend' (%r)" % (status and status.name))
        lock = find(app, pyatspi.ROLE_LABEL, "Caps Lock")
        check(lock is not None and lock.description in ("On", "Off"),
              "the Caps Lock pane tells its state (%r)" % (lock and lock.description))

        preview = find(app, name="Preview")
        check(preview is not None, "the preview panel is on the bus")
        before = text_of(preview) if preview else ""
        check(before in PREVIEW_MESSAGES, "the preview message is readable (%r)" % before)

        read_repair(app)

        after = wait_for("the preview message after the repair",
                         lambda: text_of(preview) if text_of(preview) != before else None, 30)
        check(after == "Select .odb file(s) to see preview",
              "the preview tells to select a file to see its preview (%r)" % after)

        read_about(app)
    finally:
        window.kill()
        window.wait()
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
