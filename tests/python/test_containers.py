"""Icons where they live besides icon files: the groups of Windows programs
(iconlib.resources, beside pefile's reading of the resource tree) and
animated cursors (iconlib.load_ani, beside `iconconv list --steps`)."""
from __future__ import annotations

import subprocess
import sys

import pytest

from conftest import ANI_FILES, NOT_ANI_FILES, PROGRAMS, SOURCE, file_id, run

import iconlib


def needs(function, *args):
    try:
        return function(*args)
    except iconlib.Unavailable as error:
        pytest.skip(str(error))


# ---------------------------------------------------------------- programs

RT_CURSOR, RT_ICON, RT_GROUP_CURSOR, RT_GROUP_ICON = 1, 3, 12, 14


def pefile_groups(path):
    """(kind, id, name, language, entries) of every group, as pefile reads them."""
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(str(path), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = []
    for kind_entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if kind_entry.id not in (RT_GROUP_CURSOR, RT_GROUP_ICON):
            continue
        kind = "cursor" if kind_entry.id == RT_GROUP_CURSOR else "icon"
        for name_entry in kind_entry.directory.entries:
            for language_entry in name_entry.directory.entries:
                data = pe.get_data(language_entry.data.struct.OffsetToData,
                                   language_entry.data.struct.Size)
                found.append((kind, name_entry.id if name_entry.name is None else -1,
                              "" if name_entry.name is None else str(name_entry.name),
                              language_entry.id, int.from_bytes(data[4:6], "little")))
    return found


@pytest.fixture(scope="module")
def programs():
    if not PROGRAMS:
        pytest.skip("no Windows programs (mingw-w64 test programs or Wine's libraries)")
    return PROGRAMS


def test_resources_give_the_groups_pefile_reads(programs):
    for path in programs:
        groups = needs(iconlib.resources, path)
        expected = pefile_groups(path)
        assert sorted((g.kind, g.id, g.name, g.language) for g in groups) == \
            sorted(e[:4] for e in expected), file_id(path)
        entries = {e[:4]: e[4] for e in expected}
        for group in groups:
            if group.status != "ok":
                continue
            document = group.load()
            assert document.cursor == (group.kind == "cursor")
            # Empty image resources are left out of the file.
            assert len(document) <= entries[(group.kind, group.id, group.name, group.language)]
            assert all(image.status == "ok" for image in document), (file_id(path), group.label)
            for image in document:
                if image.width:
                    assert len(image.rgba()) == image.width * image.height * 4


def test_resources_from_bytes_as_from_the_path(programs):
    for path in programs:
        from_path = needs(iconlib.resources, path)
        from_bytes = iconlib.resources(path.read_bytes())
        assert [(g.kind, g.id, g.name, g.language, g.status, g.file) for g in from_path] == \
            [(g.kind, g.id, g.name, g.language, g.status, g.file) for g in from_bytes]


def test_the_test_programs_hold_their_icons(programs):
    """The mingw-w64 test programs hold the committed icons: each group's
    file lists the images the icon file lists."""
    built = [p for p in programs if p.name.startswith("icons_")]
    if not built:
        pytest.skip("no mingw-w64 test programs")
    sources = {p.stem: iconlib.load(p) for p in (SOURCE / "tests" / "resources" / "programs").iterdir()
               if p.suffix in (".ico", ".cur")}
    for path in built:
        groups = needs(iconlib.resources, path)
        assert groups and all(g.status == "ok" for g in groups)
        shapes = {tuple((i.kind, i.size, i.bits, i.hotspot) for i in g.load()) for g in groups}
        for name, document in sources.items():
            assert tuple((i.kind, i.size, i.bits, i.hotspot) for i in document) in shapes, \
                (path.name, name)


@pytest.mark.parametrize("data, status", [
    (b"", "cut short"), (b"MZ", "cut short"), (b"\0\0\1\0\0\0", "not an icon file"),
])
def test_a_file_that_is_no_program_raises(data, status):
    with pytest.raises(iconlib.Error) as raised:
        needs(iconlib.resources, data)
    assert raised.value.status_code in (3, 4)


def test_a_missing_program_raises_cannot_open(tmp_path):
    with pytest.raises(iconlib.Error) as raised:
        needs(iconlib.resources, tmp_path / "missing.dll")
    assert raised.value.status == "cannot open"


# ---------------------------------------------------------------- animations


@pytest.fixture(scope="module")
def animations():
    if not ANI_FILES:
        pytest.skip("no animated cursors installed")
    return ANI_FILES


def test_load_ani_gives_the_steps_iconconv_lists(animations, iconconv):
    for path in animations:
        animation = needs(iconlib.load_ani, path)
        listed = run(iconconv, "list", "--steps", path)
        assert listed.returncode == 0, listed.stderr
        rows = [tuple(map(int, line.split("\t")[1:])) for line in listed.stdout.decode().splitlines()]
        assert [(k, f, j) for k, (f, j) in enumerate(animation.steps)] == rows, file_id(path)
        assert all(0 <= f < len(animation.frames) for f, _ in animation.steps)
        assert len(animation.frame_statuses) == len(animation.frames)
        for document, status in zip(animation.frames, animation.frame_statuses):
            assert (status == "ok") == (len(document) > 0)


def test_animations_from_bytes_as_from_the_path_and_back(animations, tmp_path):
    for path in animations:
        animation = needs(iconlib.load_ani, path)
        again = iconlib.load_ani(path.read_bytes())
        assert (again.steps, again.title, again.author, again.frame_statuses) == \
            (animation.steps, animation.title, animation.author, animation.frame_statuses)
        data = animation.to_bytes()
        animation.save(tmp_path / "again.ani")
        assert (tmp_path / "again.ani").read_bytes() == data
        back = iconlib.load_ani(data)
        assert back.steps == animation.steps and back.title == animation.title
        for a, b in zip(back.frames, animation.frames):
            assert a.to_bytes() == b.to_bytes()
    # A frame document lives as long as anything holds it, and no longer
    # than its animation once that is closed.
    animation = iconlib.load_ani(animations[0])
    frame = animation.frames[0]
    del animation
    assert len(frame.to_bytes()) > 6
    animation = iconlib.load_ani(animations[0])
    frame = animation.frames[0]
    animation.close()
    with pytest.raises(ValueError):
        frame.to_bytes()


def test_files_that_are_no_animation_raise():
    for path in NOT_ANI_FILES + [SOURCE / "examples" / "logo.ico"]:
        with pytest.raises(iconlib.Error) as raised:
            needs(iconlib.load_ani, path)
        assert raised.value.status == "not an icon file", file_id(path)


# Mutations of a program and of an animated cursor: each reads or raises
# iconlib.Error, in a child, so a crash is a failed test.
HOSTILE = r"""
import random, sys
import iconlib
rng = random.Random(24)
for kind, path in zip(sys.argv[1::2], sys.argv[2::2]):
    data = open(path, "rb").read()
    cases = [data[:n] for n in range(0, len(data), max(1, len(data) // 300))]
    for _ in range(300):
        b = bytearray(data)
        for _ in range(rng.randint(1, 6)):
            b[rng.randrange(len(b))] = rng.choice([0, 0xff, rng.randrange(256)])
        cases.append(bytes(b))
    read = 0
    for case in cases:
        try:
            if kind == "program":
                for group in iconlib.resources(case):
                    if group.status == "ok":
                        for image in group.load():
                            image.width and image.rgba()
            else:
                animation = iconlib.load_ani(case)
                animation.to_bytes()
                for frame in animation.frames:
                    for image in frame:
                        image.width and image.rgba()
            read += 1
        except iconlib.Error:
            pass
    print(kind, len(cases), read)
"""


def test_hostile_programs_and_animations_never_crash(programs, animations):
    args = []
    small = [p for p in programs if p.stat().st_size < 200_000][:2]
    for path in small:
        args += ["program", str(path)]
    args += ["animation", str(min(animations, key=lambda p: p.stat().st_size))]
    done = subprocess.run([sys.executable, "-c", HOSTILE, *args], capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
