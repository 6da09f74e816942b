#!/usr/bin/python3
"""Checks of docs/corvane.6: man renders it without warnings, mandoc's lint is clean,
lexgrog finds its NAME line (which apropos and whatis index), and its UCI options are the
engine's own, with their types, ranges and defaults in the engine's order.

usage: man_page_test.py render|lint|name|options MAN_PAGE [ENGINE]
Exits 77 (a skip for CTest) when the checking tool is not installed."""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77


def need(tool, package):
    if shutil.which(tool) is None:
        print(f"{tool} is missing (Debian package {package}): check skipped")
        sys.exit(SKIP)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
    return result.returncode, result.stdout, result.stderr


def check_render(page):
    need("man", "man-db")
    status, out, err = run(["man", "--warnings", "-l", "-E", "UTF-8", page])
    assert status == 0, f"man failed with {status}: {err}"
    assert err == "", f"man warned:\n{err}"
    assert "UCI OPTIONS" in out and "EXIT STATUS" in out, out


def check_lint(page):
    need("mandoc", "mandoc")
    status, out, err = run(["mandoc", "-T", "lint", "-W", "style", page])
    assert out + err == "", f"mandoc -T lint:\n{out}{err}"
    assert status == 0, f"mandoc exited with {status}"


def check_name(page):
    need("lexgrog", "man-db")
    status, out, err = run(["lexgrog", page])
    assert status == 0, f"lexgrog found no NAME section: {out}{err}"
    assert '"corvane - UCI chess engine"' in out, out


def entry_from_uci(line):
    """'option name Hash type spin default 16 min 1 max 33554432' as the man page writes it."""
    m = re.fullmatch(r"option name (.+?) type (\w+)(?: default (.*?))?"
                     r"(?: min (\S+) max (\S+))?((?: var \S+)*)", line)
    assert m, f"unexpected option line: {line}"
    name, kind, default, low, high, variants = m.groups()
    if kind == "button":
        return name, "button."
    if kind == "spin":
        return name, f"spin, {low} to {high}, default {default}."
    if kind == "combo":
        choices = ", ".join(variants.split()[1::2])
        return name, f"combo of {choices}; default {default}."
    return name, f"{kind}, default {default}."


def sentence(line):
    # The option's first sentence: up to the first ". " or the line's end.
    end = line.find(". ")
    return line if end < 0 else line[:end + 1]


def check_options(page, engine):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^\.SH UCI OPTIONS\n(.*?)^\.SH ", text, re.M | re.S)
    assert section, "no UCI OPTIONS section"
    documented = []
    for m in re.finditer(r'^\.TP\n\.B (.+)\n(.+)\n', section.group(1), re.M):
        documented.append((m.group(1).strip().strip('"'),
                           sentence(m.group(2).replace("\\-", "-"))))
    reply = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True,
                           timeout=60).stdout
    listed = [entry_from_uci(line) for line in reply.splitlines()
              if line.startswith("option name ")]
    assert listed, f"the engine listed no options:\n{reply}"
    missing = [e for e in listed if e not in documented]
    stale = [e for e in documented if e not in listed]
    assert not missing and not stale, (
        "the man page's options differ from the engine's uci reply:\n"
        + "".join(f"  engine has:    {n}: {s}\n" for n, s in missing)
        + "".join(f"  man page has:  {n}: {s}\n" for n, s in stale))
    assert documented == listed, "the man page lists the options in another order than uci"


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    check, page = sys.argv[1], sys.argv[2]
    try:
        if check == "options":
            check_options(page, sys.argv[3])
        else:
            {"render": check_render, "lint": check_lint, "name": check_name}[check](page)
    except AssertionError as e:
        print(f"FAILED: {e}")
        return 1
    print(f"ok: {check}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
