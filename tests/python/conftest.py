# What the tests of yatfile share: the example package, packages made from it with one
# field or name broken, and the yat program to hold the module to.
import os
import shutil
import struct

import pytest

SOURCE = os.environ.get("YAT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(SOURCE, "examples", "demo.yat")


@pytest.fixture
def demo():
    return DEMO


@pytest.fixture
def demo_bytes():
    with open(DEMO, "rb") as f:
        return f.read()


@pytest.fixture
def yat_program():
    path = os.environ.get("YAT_PATH") or shutil.which("yat")
    if path is None:
        pytest.skip("no yat program to compare with")
    return path


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


@pytest.fixture
def renamed(tmp_path, demo_bytes):
    """demo.yat with a destination's bytes replaced by others of the same length."""

    def make(old, new):
        assert len(old) == len(new) and demo_bytes.count(old) == 1
        path = tmp_path / "renamed.yat"
        path.write_bytes(demo_bytes.replace(old, new))
        return str(path)

    return make
