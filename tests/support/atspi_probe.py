#!/usr/bin/env python3
"""Reads the Sonoquill window as a screen reader does, over AT-SPI.

Prints one JSON object: every node below the application (role, name,
description, value), then presses Start through the button's own action and
follows the board's description for a few seconds. Given a language's
menu item name as well ("English"), chooses it in the Help menu and reads
every node again.
"""
import json
import sys
import time

import pyatspi


def find_app(name, seconds):
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and (app.name or "").lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def walk(node, out, depth=0):
    for child in node:
        if child is None:
            continue
        out.append({
            "depth": depth,
            "role": child.getRoleName(),
            "name": child.name or "",
            "description": child.description or "",
            "value": value_of(child),
        })
        walk(child, out, depth + 1)


def first(node, test):
    for child in node:
        if child is None:
            continue
        if test(child):
            return child
        found = first(child, test)
        if found is not None:
            return found
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            return action.doAction(i)
    return False


def main():
    follow_seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 6.0
    switch_to = sys.argv[2] if len(sys.argv) > 2 else None
    app = find_app("sonoquill", 20)
    if app is None:
        print(json.dumps({"error": "no application named sonoquill on the accessibility bus"}))
        return 1
    nodes = []
    walk(app, nodes)
    report = {"nodes": nodes}

    board = first(app, lambda n: n.name == "Spielfeld")
    start = first(app, lambda n: n.getRoleName() == "push button" and n.name == "Start")
    report["pressedStart"] = bool(start is not None and press(start))
    changes = []
    if board is not None:
        last = None
        begin = time.time()
        while time.time() - begin < follow_seconds:
            d = board.description
            if d != last:
                changes.append({"t": round(time.time() - begin, 3), "description": d})
                last = d
            time.sleep(0.05)
    report["board"] = changes
    after = []
    walk(app, after)
    report["afterStart"] = after

    # Chooses English in Help > Sprache / Language, as a reader's user would,
    # and reads the window again.
    if switch_to:
        item = first(app, lambda n: "menu item" in n.getRoleName() and n.name == switch_to)
        report["switched"] = bool(item is not None and press(item))
        time.sleep(1.0)
        switched = []
        walk(app, switched)
        report["afterSwitch"] = switched
    print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
