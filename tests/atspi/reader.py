#!/usr/bin/python3
"""A screen reader's view of one program, for the accessibility suite.

Reads commands from standard input, one a line, words separated by tabs, and
answers each with one line of JSON on standard output. It reads and acts
only through AT-SPI, as a screen reader does:

  wait-app NAME SECONDS   until the program named NAME is on the bus
  tree                    every object of the program, depth first
  action PATH NAME        does the named action of the object at PATH
  set-value PATH VALUE    sets the current value of the object at PATH
  set-text PATH TEXT      replaces the text of the editable object at PATH

PATH is a list of child indexes from the program's object, joined by '/'.
"""
import json
import sys
import time

import pyatspi

MAX_NODES = 3000


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == name:
            return app
    return None


def role(node):
    # By the role's enumerator, named as at-spi2-core 2.46 names it: later
    # releases call a push button a button, by name and by enumerator.
    name = node.getRole().value_name[len("ATSPI_ROLE_"):].lower().replace("_", " ")
    return "push button" if name == "button" else name


def states(node):
    state_set = node.getState()
    return sorted(pyatspi.stateToString(s) for s in state_set.getStates())


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def value(node):
    try:
        v = node.queryValue()
    except NotImplementedError:
        return None
    return [v.currentValue, v.minimumValue, v.maximumValue]


def text(node):
    try:
        t = node.queryText()
    except NotImplementedError:
        return None
    return t.getText(0, -1)


def tree(app):
    nodes = []

    def walk(node, path):
        if node is None or len(nodes) >= MAX_NODES:
            return
        try:
            read = {
                "path": "/".join(str(i) for i in path),
                "role": role(node),
                "name": node.name,
                "states": states(node),
                "actions": actions(node),
                "value": value(node),
                "text": text(node),
            }
            count = node.childCount
        except Exception:  # gone meanwhile, as a page's objects go at a visit
            return
        nodes.append(read)
        for index in range(count):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            walk(child, path + [index])

    walk(app, [])
    return nodes


def node_at(app, path):
    node = app
    for index in filter(None, path.split("/")):
        node = node.getChildAtIndex(int(index))
    return node


def answer(result):
    sys.stdout.write(json.dumps(result) + "\n")
    sys.stdout.flush()


def main():
    app = None
    for line in sys.stdin:
        words = line.rstrip("\n").split("\t")
        command = words[0]
        try:
            if command == "wait-app":
                deadline = time.monotonic() + float(words[2])
                app = application(words[1])
                while app is None and time.monotonic() < deadline:
                    time.sleep(0.1)
                    app = application(words[1])
                answer({"ok": app is not None})
            elif command == "tree":
                answer({"ok": True, "nodes": tree(app)})
            elif command == "action":
                action = node_at(app, words[1]).queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                answer({"ok": action.doAction(names.index(words[2]))})
            elif command == "set-value":
                node_at(app, words[1]).queryValue().currentValue = float(words[2])
                answer({"ok": True})
            elif command == "set-text":
                editable = node_at(app, words[1]).queryEditableText()
                answer({"ok": editable.setTextContents(words[2])})
            else:
                answer({"ok": False, "error": "unknown command " + command})
        except Exception as error:  # the suite reports it with the case
            answer({"ok": False, "error": repr(error)})


if __name__ == "__main__":
    main()
