"""docs/python.md's tutorial: every python block after a "<!-- tested -->"
line runs, in order, in one namespace, in a scratch directory beside the
examples, with the README's daemon serving them; a text block right after a
python block is what that block must print."""

import contextlib
import io
import os
import re

import pytest

from conftest import SOURCE, Daemon, run


def tutorial_blocks():
    with open(os.path.join(SOURCE, "docs", "python.md")) as f:
        text = f.read()
    pattern = re.compile(r"<!-- tested -->\n```python\n(.*?)```\n(?:\n```text\n(.*?)```\n)?", re.S)
    return [(m.group(1), m.group(2)) for m in pattern.finditer(text)]


def test_the_tutorial_runs_and_prints_what_it_shows(tmp_path, monkeypatch):
    blocks = tutorial_blocks()
    assert len(blocks) >= 8 and sum(shown is not None for _, shown in blocks) >= 8
    for name in ("examples", "tests"):
        os.symlink(os.path.join(SOURCE, name), tmp_path / name)
    (tmp_path / "srv").mkdir()
    run("qelMkDB", "-q", "--srvdb", "srv/qel-sw.db", "examples/", cwd=tmp_path)
    pytest.importorskip("gemmi")
    pytest.importorskip("pandas")
    pytest.importorskip("Bio")
    daemon = Daemon(str(tmp_path / "srv"))
    monkeypatch.chdir(tmp_path)
    namespace = {}
    try:
        for number, (code, shown) in enumerate(blocks, 1):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(code.replace("20000", str(daemon.port)), "block %d" % number, "exec"), namespace)
            if shown is not None:
                assert out.getvalue() == shown, "block %d" % number
    finally:
        daemon.stop()
    assert (tmp_path / "1sp1-on-1sp2.pdb").stat().st_size > 0
