#!/usr/bin/env python3
"""Runs the README's worked example exactly as written, against mock-llm.

The example is every block between the worked-example markers, in order
and in one folder (a later block goes on from where the one before left
off): lines that start with "$ " are commands, the lines under a command are
what it prints, shortened; each shown line must start a line of the
command's output, in order, and every command must succeed. The commands run in a scratch copy of
the source tree's layout (the program folder a copy of the built one, the
other folders links), so nothing of the real build folder changes. A command
that ends in "&" is a server: it runs in the background until the end, and
its port (6556 in the README) is swapped for a free one.

    readme_example_test.py <source dir> <program exe> <mock-llm install dir>
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

START = "<!-- worked-example:start -->"
END = "<!-- worked-example:end -->"
README_PORT = "6556"


def read_example(readme):
    text = open(readme, encoding="utf-8").read()
    if START not in text or END not in text:
        sys.exit("README.md has no worked example between its markers")
    # Every marked block, in order, one after another in the same folder.
    lines = []
    for part in text.split(START)[1:]:
        if END not in part:
            sys.exit("README.md: a worked-example block has no end marker")
        lines += part.split(END, 1)[0].splitlines()
    steps = []
    for line in lines:
        if line.startswith("```") or not line.strip():
            continue
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        else:
            sys.exit("README example: output before any command: " + line)
    return steps


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


def wait_for_port(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", int(port)), timeout=1):
                return True
        except OSError:
            time.sleep(0.2)
    return False


def main():
    source, exe, mock_install = sys.argv[1:4]
    main_js = os.path.join(mock_install, "node_modules/@dwmkerr/mock-llm/dist/main.js")
    if not os.path.isfile(main_js):
        sys.exit("mock-llm is not installed at " + mock_install + " (the ctest fixture mock_llm installs it)")
    steps = read_example(os.path.join(source, "README.md"))
    port = free_port()
    root = tempfile.mkdtemp(prefix="readme-example-")
    servers = []
    failures = []
    try:
        program = os.path.join(root, "build/program")
        shutil.copytree(os.path.join(source, "resources"), program)
        shutil.copy2(exe, os.path.join(program, "mardotel"))
        os.symlink(os.path.abspath(mock_install), os.path.join(root, "build/mock-llm"))
        for name in ("docs", "scripts", "tests"):
            os.symlink(os.path.join(source, name), os.path.join(root, name))
        cwd = root
        env = dict(os.environ)
        for command, shown in steps:
            command = command.replace(README_PORT, port)
            if command.startswith("cd "):
                cwd = os.path.normpath(os.path.join(cwd, command[3:].strip()))
                continue
            if command.endswith("&"):
                servers.append(subprocess.Popen(["bash", "-c", command[:-1]], cwd=cwd, env=env,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                start_new_session=True))
                if not wait_for_port(port):
                    failures.append("server did not start: " + command)
                    break
                continue
            run = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True, text=True,
                                 timeout=300)
            output = (run.stdout + run.stderr).splitlines()
            if run.returncode != 0:
                failures.append("exit code %d: %s\n%s" % (run.returncode, command, run.stdout + run.stderr))
                continue
            at = 0
            for want in shown:
                want = want.replace(README_PORT, port)
                if want.strip() == "...":
                    continue
                while at < len(output) and not output[at].startswith(want):
                    at += 1
                if at == len(output):
                    failures.append("%s\n  does not print (in this order): %s\n  it printed:\n%s"
                                    % (command, want, "\n".join("    " + line for line in output)))
                    break
                at += 1
    finally:
        for server in servers:
            os.killpg(server.pid, signal.SIGTERM)
            server.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("README worked example: %d commands ran as shown" % len(steps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
