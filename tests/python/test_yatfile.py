# yatfile in zipfile's shape: opening, the entries and their names, reading whole and
# streamed, languages, damaged packages, the test, and extractall's writing and refusals.
import io
import os
import subprocess
import sys
import threading

import pytest

import yatfile
from conftest import u32


def test_opens_from_a_path_a_file_and_bytes_alike(demo, demo_bytes):
    names = yatfile.YatFile(demo).namelist()
    with open(demo, "rb") as f:
        assert yatfile.YatFile(f).namelist() == names
    assert yatfile.YatFile(io.BytesIO(demo_bytes)).namelist() == names
    assert yatfile.YatFile(bytearray(demo_bytes)).namelist() == names
    assert yatfile.is_yatfile(demo) and yatfile.is_yatfile(io.BytesIO(demo_bytes))
    assert not yatfile.is_yatfile(io.BytesIO(b"PK\x03\x04" + bytes(80)))
    assert not yatfile.is_yatfile("/nonexistent/p.yat")


def test_names_and_infos_are_as_yat_lists_them(demo, yat_program):
    listed = subprocess.run([yat_program, "list", demo], capture_output=True, check=True).stdout
    with yatfile.YatFile(demo) as yat:
        assert [n.encode("cp1252") for n in yat.namelist()] == listed.split(b"\n")[:-1]
        info = yat.getinfo("!:\\system\\apps\\demo\\demo.app")
        assert (info.index, info.type, info.type_tag, info.file_size) == (0, "file", "FF", 29)
        assert info.path == "system/apps/demo/demo.app" and info.refusal is None
        assert info.reachable and info.hidden_by is None
        assert yat.getinfo("readme.txt").type_tag == "FT:TC"
        with pytest.raises(KeyError):
            yat.getinfo("nothing.txt")
        assert yat.languages == [(1, "English"), (2, "French")]
        assert yat.component_names == ["Velkat Demo", "Velkat Demo (FR)"]
        assert yat.requisites[0]["names"] == ["EPOC Release 5", "EPOC Version 5"]
        assert yat.header["file_count"] == len(yat.infolist())


# A name in each code page that --charset takes, its bytes from Python's codec; "1251" is
# an alias, and auto takes the page of the first language (patched to Russian, 16).
NAMES_IN = [
    ("windows-1250", "Łódź"), ("1251", "Привет"), ("windows-1252", "Ærø"),
    ("windows-1253", "Ελλάδα"), ("windows-1254", "Işık"), ("windows-1255", "שלום"),
    ("windows-1256", "سلام"), ("windows-1257", "Ąžuol"), ("windows-1258", "Đà"),
    ("windows-874", "สวัสดี"), ("cp932", "テスト"), ("cp936", "中文"), ("cp949", "한국"),
    ("cp950", "中文"), ("auto", "Привет"),
]


@pytest.mark.parametrize("charset,word", NAMES_IN)
def test_names_decode_as_yat_list_charset_shows_them(tmp_path, demo_bytes, yat_program,
                                                     charset, word):
    codec = "cp1251" if charset in ("1251", "auto") else charset.replace("windows-", "cp")
    pad = 6 - len(word.encode(codec))
    stored = word.encode(codec) + b"_" * pad + b".txt"
    data = bytearray(demo_bytes.replace(b"readme.txt", stored))
    if charset == "auto":
        at = yatfile.YatFile(io.BytesIO(demo_bytes)).header["languages_offset"]
        data[at:at + 2] = (16).to_bytes(2, "little")
    path = tmp_path / "named.yat"
    path.write_bytes(data)
    listed = subprocess.run([yat_program, "list", "--charset", charset, str(path)],
                            capture_output=True, check=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    with yatfile.YatFile(str(path), charset=charset) as yat:
        assert [n.encode() for n in yat.namelist()] == listed.split(b"\n")[:-1]
        info = yat.getinfo(word + "_" * pad + ".txt")
        assert info.raw_name == stored and info.path == info.filename
    with pytest.raises(ValueError, match="klingon"):
        yatfile.YatFile(str(path), charset="klingon")


def test_reads_each_language(demo, demo_bytes):
    with yatfile.YatFile(demo) as yat:
        for info in yat.infolist():
            for position, (code, name) in enumerate(yat.languages):
                variant = position if info.multi & 1 else 0
                start, length = info.offsets[variant], info.lengths[variant]
                expected = demo_bytes[start:start + length]
                assert yat.read(info, language=code) == expected
                if name is not None:
                    assert yat.read(info.filename, language=name.lower()) == expected
        multi = [i for i in yat.infolist() if i.multi & 1 and len(set(i.offsets)) > 1]
        assert multi, "demo.yat has an entry with data per language"
        assert yat.read(multi[0], "french") != yat.read(multi[0])
        with pytest.raises(ValueError):
            yat.read(multi[0], language=99)


def test_open_streams_with_seek_and_readinto(demo):
    with yatfile.YatFile(demo) as yat:
        info = yat.getinfo("readme.txt")
        whole = yat.read(info)
        with yat.open(info) as f:
            assert f.seekable() and f.readable()
            assert f.read(4) == whole[:4]
            f.seek(-5, io.SEEK_END)
            buffer = bytearray(10)
            assert f.readinto(buffer) == 5 and bytes(buffer[:5]) == whole[-5:]
            assert f.read() == b""
            f.seek(3)
            assert f.tell() == 3 and f.read() == whole[3:]
        assert io.BufferedReader(yat.open(info), 7).read() == whole
        assert yat.open(info).readlines() == io.BytesIO(whole).readlines()
    with pytest.raises(ValueError):
        yat.read(info)


def test_threads_read_one_package_at_once(tmp_path):
    path = tmp_path / "many.yat"
    subprocess.run([os.environ["YATBUILD_PATH"], "synthetic", "400", "2", str(path)], check=True)
    with yatfile.YatFile(str(path)) as yat:
        infos = yat.infolist()
        expected = [yat.read(i) for i in infos]
        results = [None] * 4

        def read_all(k):
            results[k] = [yat.read(i) for i in infos]

        threads = [threading.Thread(target=read_all, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert all(r == expected for r in results)


@pytest.mark.parametrize("cut", [0, 67, 68, 100, 400])
def test_a_damaged_package_is_bad_with_the_loaders_reason(tmp_path, demo_bytes, cut):
    path = tmp_path / "cut.yat"
    path.write_bytes(demo_bytes[:cut])
    with pytest.raises(yatfile.BadYatFile) as raised:
        yatfile.YatFile(str(path))
    assert raised.value.filename == str(path)
    assert "past the end" in raised.value.reason or "empty" in raised.value.reason or (
        "header" in raised.value.reason), raised.value.reason


def test_the_reason_is_yats(tmp_path, demo_bytes, yat_program):
    path = tmp_path / "cut.yat"
    path.write_bytes(demo_bytes[:300])
    said = subprocess.run([yat_program, "info", str(path)], capture_output=True).stderr.decode()
    with pytest.raises(yatfile.BadYatFile) as raised:
        yatfile.YatFile(str(path))
    assert said == f"yat: {path}: cannot be read: {raised.value.reason}\n"
    with pytest.raises(FileNotFoundError):
        yatfile.YatFile(str(tmp_path / "missing.yat"))


def test_testyat_names_the_first_entry_that_is_not_whole(tmp_path, demo, demo_bytes):
    with yatfile.YatFile(demo) as yat:
        assert yat.testyat() is None
        info = yat.getinfo("readme.txt")
        end = info.offsets[0] + info.lengths[0]
    path = tmp_path / "short.yat"
    path.write_bytes(demo_bytes[:end - 1])
    with yatfile.YatFile(str(path)) as yat:
        assert yat.testyat() == "readme.txt"
        with pytest.raises(yatfile.BadYatFile, match="past the end"):
            yat.read("readme.txt")


def test_extractall_writes_what_yat_extract_writes(tmp_path, demo, yat_program):
    subprocess.run([yat_program, "extract", "-C", str(tmp_path / "yat"), demo], check=True)
    with yatfile.YatFile(demo) as yat:
        written = yat.extractall(tmp_path / "py")
    assert sorted(os.path.relpath(p, tmp_path / "py") for p in written) == sorted(
        os.path.relpath(os.path.join(d, f), tmp_path / "yat")
        for d, _, files in os.walk(tmp_path / "yat") for f in files)
    for p in written:
        twin = tmp_path / "yat" / os.path.relpath(p, tmp_path / "py")
        assert open(p, "rb").read() == twin.read_bytes()
    # The paths are joined to the folder as os.path.join joins them.
    slash = str(tmp_path / "slash") + "/"
    with yatfile.YatFile(demo) as yat:
        assert yat.extractall(slash, members=["readme.txt"]) == [slash + "readme.txt"]


def test_extractall_of_every_language_writes_what_yat_extract_writes(tmp_path, demo,
                                                                     yat_program):
    subprocess.run([yat_program, "extract", "--language", "all", "-C", str(tmp_path / "yat"),
                    demo], check=True)
    with yatfile.YatFile(demo) as yat:
        written = yat.extractall(tmp_path / "py", language="ALL")
    made = sorted(os.path.relpath(os.path.join(d, f), tmp_path / "yat")
                  for d, _, files in os.walk(tmp_path / "yat") for f in files)
    assert sorted(os.path.relpath(p, tmp_path / "py") for p in written) == made
    assert {m.split(os.sep)[0] for m in made} == {"english", "french"}
    for m in made:
        assert (tmp_path / "py" / m).read_bytes() == (tmp_path / "yat" / m).read_bytes()


def test_extractall_refuses_existing_files_unless_told(tmp_path, demo):
    with yatfile.YatFile(demo) as yat:
        first = yat.extractall(tmp_path)
        with pytest.raises(yatfile.ExtractError) as raised:
            yat.extractall(tmp_path)
        assert raised.value.written == []
        assert [info.filename for info, _ in raised.value.failures] == [
            yat.infolist()[i].filename for i in range(len(yat.infolist()))
            if yat.infolist()[i].path is not None]
        assert "exists at its name" in raised.value.failures[0][1]
        assert yat.extractall(tmp_path, skip_existing=True) == []
        readme = tmp_path / "readme.txt"
        readme.write_bytes(b"old")
        assert sorted(yat.extractall(tmp_path, members=["readme.txt"], overwrite=True)) == [
            str(readme)]
        assert readme.read_bytes() == yat.read("readme.txt")
        with pytest.raises(ValueError):
            yat.extractall(tmp_path, overwrite=True, skip_existing=True)
    assert len(first) == 6


def test_extractall_writes_the_others_and_says_each_refusal(tmp_path, renamed):
    path = renamed(b"demo.ini", b"dem?.ini")
    with yatfile.YatFile(path) as yat:
        assert yat.getinfo("!:\\system\\apps\\demo\\dem?.ini").refusal.startswith("the name")
        with pytest.raises(yatfile.ExtractError) as raised:
            yat.extractall(tmp_path / "out", language="french")
    (info, reason), = raised.value.failures
    assert info.filename.endswith("dem?.ini") and reason.startswith("the name")
    assert len(raised.value.written) == 5
    assert all(os.path.isfile(p) for p in raised.value.written)


def test_progress_is_told_and_an_exception_stops_the_run(tmp_path, demo):
    seen = []
    with yatfile.YatFile(demo) as yat:
        yat.extractall(tmp_path / "a", progress=lambda *a: seen.append(a))
        assert seen[-1][:2] == (6, 6)

        def stop(done, total, size):
            raise KeyboardInterrupt

        with pytest.raises(KeyboardInterrupt):
            yat.extractall(tmp_path / "b", progress=stop)
    assert len(os.listdir(tmp_path / "b")) <= 1


def test_command_line_lists_tests_and_extracts(tmp_path, demo):
    run = lambda *a: subprocess.run([sys.executable, "-m", "yatfile", *a], capture_output=True)
    listed = run("-l", demo)
    assert listed.returncode == 0 and b"readme.txt" in listed.stdout
    assert run("-t", demo).stdout == b"Done testing\n"
    assert run("-e", demo, str(tmp_path)).returncode == 0
    assert (tmp_path / "readme.txt").exists()
    again = run("-e", demo, str(tmp_path))
    assert again.returncode == 1 and b"exists at its name" in again.stderr
    assert run("-l", str(tmp_path / "readme.txt")).returncode == 1


def test_the_readmes_catalogue_runs(tmp_path, demo, demo_bytes):
    from conftest import SOURCE
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    start = readme.index("    import pathlib, yatfile")
    block = readme[start:readme.index("\n\n`YatFile(", start)]
    code = "\n".join(line[4:] for line in block.split("\n"))
    (tmp_path / "packages").mkdir()
    (tmp_path / "packages" / "demo.yat").write_bytes(demo_bytes)
    (tmp_path / "packages" / "cut.yat").write_bytes(demo_bytes[:100])
    names = {}
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        exec(code, names)
    finally:
        os.chdir(cwd)
    catalogue = names["catalogue"]
    assert catalogue[0]["package"] == "cut.yat" and "error" in catalogue[0]
    assert [c["name"] for c in catalogue[1:]] == yatfile.YatFile(demo).namelist()
    assert catalogue[1]["writes_to"] == "system/apps/demo/demo.app"
