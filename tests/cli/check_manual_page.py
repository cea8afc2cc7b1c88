#!/usr/bin/env python3
"""The manual page ergolux-cli(1) says what `ergolux-cli help COMMAND` says: every command, its
synopsis, description, options and examples, and the exit codes. groff formats the page without
hyphenation on a very long line, so that the two texts compare word for word.
Also: every page the build writes formats without a single groff warning.
Usage: check_manual_page.py ERGOLUX_CLI MAN_FOLDER"""
import re
import subprocess
import sys

cli, folder = sys.argv[1], sys.argv[2]
failures = []


def words(text):
    return " ".join(text.split())


def formatted(page):
    run = subprocess.run(["groff", "-man", "-Tutf8", "-wall", "-rLL=5000n", "-rHY=0", "-P-cbou", page],
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        failures.append(f"{page}: groff: {run.stderr.strip()}")
    # The page's minus signs come out as U+2212 in UTF-8; the tool prints '-'.
    return words(run.stdout.replace("\u2212", "-").replace("\u2010", "-"))


for page in ("ergolux.1", "sorvik.3"):
    formatted(f"{folder}/{page}")
manual = formatted(f"{folder}/ergolux-cli.1")

usage = subprocess.run([cli, "help"], capture_output=True, text=True, check=True).stdout
commands = [c for c in re.findall(r"^  ergolux-cli ([a-z]+) ", usage, re.M) if c != "help"]
if len(commands) < 9:
    failures.append(f"the usage text lists only {commands}")
for command in commands:
    run = subprocess.run([cli, "help", command], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append(f"ergolux-cli help {command}: exit {run.returncode}: {run.stderr.strip()}")
        continue
    # Paragraphs of the help text: the synopsis, descriptions, option names and texts, examples.
    for block in re.split(r"\n\s*\n|\n(?=  \S)", run.stdout):
        lines = [line for line in block.splitlines() if line.strip() and not line.endswith(":")]
        for line in lines:
            text = words(line.replace(f"usage: ergolux-cli {command} ", f"{command} "))
            if text and text not in manual:
                failures.append(f"help {command}: not in the manual page: {text!r}")

for failure in failures:
    print("check_manual_page:", failure)
sys.exit(1 if failures else 0)
