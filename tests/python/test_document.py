"""iconlib.load, Document and Image against iconconv, the library's own
program: the same images and fields as `iconconv list`, the same pictures as
`iconconv extract`, failures exactly where list fails; and the memory and
file forms of loading and saving agree."""
from __future__ import annotations

import ctypes
import io
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ALL_FILES, FIXTURES, SOURCE, file_id, pillow, run

import iconlib
from iconlib import _native


def damaged_copies(tmp_path: Path) -> list:
    """Fixtures cut short at telling places (in the directory, in a bitmap
    header, inside the planes and the PNG stream): list still lists some
    of them (with per-image statuses) and refuses the others."""
    made = []
    for source in (SOURCE / "examples" / "logo.ico", SOURCE / "tests" / "data" / "picture" / "mixed.ico",
                   SOURCE / "examples" / "arrow.cur"):
        data = source.read_bytes()
        for cut in (3, 6, 21, 22 + 20, len(data) // 2, len(data) - 1):
            path = tmp_path / f"{source.stem}-cut{cut}{source.suffix}"
            path.write_bytes(data[:cut])
            made.append(path)
    return made


def list_rows(iconconv: Path, path: Path):
    """iconconv list's rows for one file (without the file column), and its exit status."""
    done = run(iconconv, "list", path)
    rows = [tuple(line.split("\t")[1:]) for line in done.stdout.decode().splitlines()]
    return rows, done.returncode


def python_rows(document: iconlib.Document):
    return [(str(i.index), i.kind, str(i.width), str(i.height), str(i.bits),
             str(i.hotspot[0] if i.hotspot else 0), str(i.hotspot[1] if i.hotspot else 0),
             str(i.stored_size), i.status) for i in document]


def test_load_lists_what_iconconv_lists(iconconv, tmp_path):
    files = ALL_FILES + damaged_copies(tmp_path)
    assert len(files) > 20
    for path in files:
        rows, code = list_rows(iconconv, path)
        if code != 0:
            with pytest.raises(iconlib.Error) as raised:
                iconlib.load(path)
            # iconconv reads a program ("MZ") as a container and says why it
            # could not; iconlib.load refuses it as an executable file.
            if Path(path).read_bytes()[:2] != b"MZ":
                assert raised.value.status in run(iconconv, "list", path).stderr.decode(), \
                    file_id(path)
            assert raised.value.status_code not in (None, 0)
            continue
        document = iconlib.load(path)
        assert python_rows(document) == rows, file_id(path)


def test_rgba_is_what_iconconv_extract_writes(iconconv, tmp_path):
    Image = pillow()
    for number, path in enumerate(ALL_FILES):
        if run(iconconv, "list", path).returncode != 0:
            continue
        out = tmp_path / str(number)
        out.mkdir()
        # A file's name gives the pictures' names; copy it under one we know.
        named = out / f"f{path.suffix}"
        named.write_bytes(path.read_bytes())
        run(iconconv, "extract", "-o", out, named)
        for image in iconlib.load(named):
            written = out / f"f-{image.index}-{image.width}x{image.height}.png"
            if not written.exists():  # extract skipped it: no readable picture
                with pytest.raises(iconlib.Error):
                    image.rgba()
                continue
            with Image.open(written) as picture:
                expected = picture.convert("RGBA").tobytes()
            assert image.rgba() == expected, f"{file_id(path)} image {image.index}"
            # The same encoder writes what extract writes (a PNG entry may go
            # out as the stream it was stored as).
            png = image.to_png()
            if image.kind != "png":
                assert png == written.read_bytes(), f"{file_id(path)} image {image.index}"
            with Image.open(io.BytesIO(png)) as picture:
                assert picture.convert("RGBA").tobytes() == expected


def test_bytes_load_as_the_path_loads(tmp_path):
    for path in ALL_FILES + damaged_copies(tmp_path):
        data = path.read_bytes()
        try:
            from_path = iconlib.load(path)
        except iconlib.Error as error:
            with pytest.raises(iconlib.Error) as raised:
                iconlib.load(data)
            assert raised.value.status_code == error.status_code, file_id(path)
            continue
        for source in (data, bytearray(data), memoryview(data), open(path, "rb")):
            document = iconlib.load(source)
            assert python_rows(document) == python_rows(from_path), file_id(path)
            assert document.cursor == from_path.cursor
            for a, b in zip(document, from_path):
                if a.width:
                    try:
                        expected = b.rgba()
                    except iconlib.Error:
                        continue
                    assert a.rgba() == expected


def test_save_and_to_bytes_round_trip_byte_for_byte(tmp_path):
    """Files whose blocks lie back to back in the writer's form save as
    they came; every document's save and to_bytes() agree, and what they
    write loads to the same images."""
    exact = 0
    for path in ALL_FILES:
        try:
            document = iconlib.load(path)
        except iconlib.Error:
            continue
        data = document.to_bytes()
        out = tmp_path / "saved"
        document.save(out)
        assert out.read_bytes() == data, file_id(path)
        again = iconlib.load(data)
        assert [(i.kind, i.size, i.bits, i.hotspot) for i in again] == \
            [(i.kind, i.size, i.bits, i.hotspot) for i in document], file_id(path)
        # A palette saved at a depth other than its own comes back padded
        # (to 2, 16 or 256 entries), so its count may change once; from then
        # on the bytes stay.
        settled = again.to_bytes()
        assert iconlib.load(settled).to_bytes() == settled, file_id(path)
        if data == path.read_bytes():
            exact += 1
    # The examples and the picture fixtures are written in the writer's form.
    for path in [SOURCE / "examples" / n for n in ("grey16.ico", "arrow.cur", "logo.ico")]:
        assert iconlib.load(path).to_bytes() == path.read_bytes(), path.name
    assert exact >= 10


def test_a_cursor_hotspot_round_trips(tmp_path):
    picture = (7, 5, bytes([255, 0, 0, 255]) * 35)
    for hotspot in ((0, 0), (6, 4), (3, 1)):
        document = iconlib.from_pictures([picture, picture], cursor=True, hotspot=hotspot)
        assert document.cursor and [i.hotspot for i in document] == [hotspot] * 2
        document.save(tmp_path / "c.cur")
        for again in (iconlib.load(tmp_path / "c.cur"), iconlib.load(document.to_bytes())):
            assert again.cursor and [i.hotspot for i in again] == [hotspot] * 2
    arrow = iconlib.load(SOURCE / "examples" / "arrow.cur")
    assert iconlib.load(arrow.to_bytes())[0].hotspot == arrow[0].hotspot
    assert iconlib.load(SOURCE / "examples" / "grey16.ico")[0].hotspot is None


@pytest.mark.parametrize("make, status", [
    (lambda tmp: tmp / "missing.ico", "cannot open"),
    (lambda tmp: tmp, "cannot open"),  # a directory
    (lambda tmp: (tmp / "x.ico").write_bytes(b"MZ\x90\0" + bytes(60)) and tmp / "x.ico",
     "an executable file"),
    (lambda tmp: (tmp / "y.ico").write_bytes(b"\0\0\1\0\1") and tmp / "y.ico", "cut short"),
    (lambda tmp: (tmp / "z.ico").write_bytes(b"\0\0\3\0\0\0") and tmp / "z.ico",
     "not an icon file"),
])
def test_errors_carry_the_status_text(tmp_path, make, status):
    path = make(tmp_path)
    with pytest.raises(iconlib.Error) as raised:
        iconlib.load(path)
    assert raised.value.status == status
    assert str(raised.value) == f"{path}: {status}"
    assert iconlib.load.__doc__


def test_caller_mistakes_are_python_errors():
    with pytest.raises(ValueError):
        iconlib.load("a\0b.ico")  # would open "a" in C
    with pytest.raises(TypeError):
        iconlib.load(open(SOURCE / "examples" / "arrow.cur", "r", encoding="latin-1"))
    document = iconlib.load(SOURCE / "examples" / "arrow.cur")
    image = document[0]
    document.close()
    with pytest.raises(ValueError):
        image.rgba()
    with pytest.raises(ValueError):
        document.to_bytes()


def test_save_failure_raises_and_keeps_the_old_file(tmp_path):
    document = iconlib.load(SOURCE / "examples" / "grey16.ico")
    with pytest.raises(iconlib.Error) as raised:
        document.save(tmp_path / "no" / "such" / "dir.ico")
    assert raised.value.status == "cannot open"
    if os.path.exists("/dev/full"):
        with pytest.raises(iconlib.Error):
            document.save("/dev/full")


# Hostile bytes: every mutation either loads or raises iconlib.Error, every
# image of what loads either renders or raises it, and the interpreter never
# dies. Run in a child so that a crash is a failed test with its message.
HOSTILE = r"""
import random, struct, sys
from pathlib import Path
import iconlib
seeds = [Path(p).read_bytes() for p in sys.argv[1:]]
rng = random.Random(24)
cases = [b"", b"\0", b"\0\0\1\0", b"\0\0\2\0\xff\xff", b"RIFF", b"\x89PNG\r\n\x1a\n"]
for data in seeds:
    cases += [data[:n] for n in range(0, min(len(data), 64))]
    cases += [data[:n] for n in range(64, len(data), max(1, len(data) // 50))]
    for _ in range(60):
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.choice([0, 1, 0x7f, 0x80, 0xff, rng.randrange(256)])
        cases.append(bytes(b))
    if len(data) >= 22:
        for field, value in ((4, 0xffff), (4, 126), (4, 127), (14, 0xffffffff), (18, 0xffffffff),
                             (18, len(data) - 1), (14, 0), (6, 0)):
            b = bytearray(data)
            fmt = "<H" if field == 4 else ("<BB" if field == 6 else "<I")
            b[field:field + struct.calcsize(fmt)] = struct.pack(fmt, *((value, value) if fmt == "<BB" else (value,)))
            cases.append(bytes(b))
loaded = failed = 0
for data in cases:
    try:
        document = iconlib.load(data)
    except iconlib.Error:
        failed += 1
        continue
    loaded += 1
    for image in document:
        (image.kind, image.size, image.bits, image.hotspot, image.status, image.stored_size)
        try:
            picture = image.rgba()
            assert len(picture) == image.width * image.height * 4
        except iconlib.Error:
            pass
    try:
        iconlib.load(document.to_bytes())
    except iconlib.Error:
        pass
print("cases", len(cases), "loaded", loaded, "refused", failed)
"""


def test_hostile_bytes_raise_error_and_never_crash():
    seeds = [p for p in FIXTURES if p.stat().st_size < 300_000][:40]
    done = subprocess.run([sys.executable, "-c", HOSTILE, *map(str, seeds)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "loaded" in done.stdout and "refused" in done.stdout


def test_records_are_laid_out_as_the_header_lays_them_out(tmp_path):
    """A C program compiled against the installed header prints every
    record's size and every member's offset; the ctypes records must agree."""
    include = os.environ.get("ICONLIB_TEST_INCLUDE_DIR")
    cc = os.environ.get("ICONLIB_TEST_CC", "cc")
    if not include or not Path(include, "iconlib.h").exists():
        pytest.skip("no installed header (ICONLIB_TEST_INCLUDE_DIR)")
    lines = []
    expected = []
    for name, record in _native.RECORDS.items():
        lines.append(f'printf("{name} %zu\\n", sizeof({name}));')
        expected.append(f"{name} {ctypes.sizeof(record)}")
        for member, *_ in record._fields_:
            lines.append(f'printf("{name}.{member} %zu\\n", offsetof({name}, {member}));')
            expected.append(f"{name}.{member} {getattr(record, member).offset}")
    program = tmp_path / "layout.c"
    program.write_text("#include <stddef.h>\n#include <stdio.h>\n#include \"iconlib.h\"\n"
                       "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    binary = tmp_path / "layout"
    built = run(cc, "-std=c11", "-I", include, "-o", binary, program)
    assert built.returncode == 0, built.stderr.decode()
    # Sanitizer run times preloaded into this Python are not wanted there.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    printed = subprocess.run([binary], capture_output=True, text=True, env=env, check=True)
    assert printed.stdout.splitlines() == expected


def test_the_package_version_is_the_library_version():
    assert iconlib.__version__ == iconlib.library_version()


def test_a_missing_library_is_a_clear_error_not_an_import_failure(tmp_path):
    env = dict(os.environ, ICONLIB_LIBRARY=str(tmp_path / "libiconlib.so.0"))
    env.pop("LD_PRELOAD", None)
    done = subprocess.run(
        [sys.executable, "-c", "import iconlib, iconlib.pillow\n"
         "try:\n    iconlib.load(b'')\nexcept iconlib.Unavailable as e:\n"
         "    print(isinstance(e, NotImplementedError), e)"],
        capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("True ICONLIB_LIBRARY=") and "libiconlib.so.0" in done.stdout
