"""Pulse streams of ergolux-cli: the lines are the file's pulses, a reader that leaves ends the
recording cleanly, and a stored measurement gives the same lines."""

import subprocess

import pytest

import ergolux
from conftest import assert_same_pulses, parse_csv, parse_jsonl


@pytest.mark.parametrize("fmt, parse", [("csv", parse_csv), ("jsonl", parse_jsonl)])
def test_stream_lines_are_the_files_pulses(cli, tmp_path, fmt, parse):
    path = tmp_path / "streamed.kiv"
    r = cli.run("record", "-o", path, "--simulate", "--rate", "20000", "--pulses", "4000", "--stream", fmt)
    lines = r.stdout.decode().splitlines()
    m = ergolux.load(path)
    assert len(m) == 4000
    assert_same_pulses(parse(lines), m)
    assert "lines skipped: 0" in r.stderr.decode()
    # A stored measurement gives the very same lines.
    assert cli.lines(path, fmt) == lines


def test_stream_without_file(cli, tmp_path):
    r = cli.run("record", "--simulate", "--rate", "5000", "--pulses", "700", "--stream", "csv", cwd=tmp_path)
    numbers = parse_csv(r.stdout.decode().splitlines())[0]
    assert list(numbers) == list(range(1, 701))
    assert list(tmp_path.iterdir()) == []


def test_reader_that_leaves_ends_the_recording_with_the_file_saved(cli, tmp_path):
    path = tmp_path / "head.kiv"
    record = cli.popen("record", "-o", path, "--simulate", "--rate", "2000", "--seconds", "60", "--stream", "csv",
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = [record.stdout.readline() for _ in range(5)]
    record.stdout.close()
    _, err = record.communicate(timeout=30)
    assert record.returncode == 0, err
    assert [int(line.split(b",")[0]) for line in head] == [1, 2, 3, 4, 5]
    assert b"the reader of the stream went away" in err
    m = ergolux.load(path)
    assert 5 <= len(m) < 2000 * 30


@pytest.mark.parametrize("args, reason", [
    (["record", "--simulate"], "record needs -o FILE or --stream"),
    (["record", "--simulate", "--stream", "xml"], "--stream must be csv or jsonl"),
    (["export", "x.kiv", "-o", "-"], "needs --format"),
])
def test_usage_mistakes(cli, args, reason):
    r = cli.run(*args, check=False)
    assert r.returncode == 2 and reason in r.stderr.decode()
