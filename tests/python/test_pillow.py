"""The Pillow plugin: Pillow opens ICO, CUR and ANI files through iconlib
(every image by seek, a cursor's mask honoured, a hotspot and per-step
durations in info) and saves ICO and CUR files that other readers take."""
from __future__ import annotations

import io
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ANI_FILES, SOURCE, file_id, python_child, run

Image = pytest.importorskip("PIL.Image")

import iconlib  # noqa: E402
import iconlib.pillow  # noqa: E402

iconlib.pillow.register()

# Cursors with masked pixels, made by peers.
CURSORS = sorted((SOURCE / "tests" / "data" / "peers").glob("*.cur")) + [SOURCE / "examples" / "arrow.cur"]


def first_masked_pixel(image: iconlib.Image):
    picture = image.rgba()
    for p in range(image.width * image.height):
        if picture[4 * p + 3] == 0:
            return p % image.width, p // image.width
    return None


def test_a_cursor_opens_with_its_masked_pixels_transparent():
    checked = 0
    for path in CURSORS:
        image = iconlib.load(path)[0]
        masked = first_masked_pixel(image)
        assert masked is not None, path.name
        with Image.open(path) as im:
            assert isinstance(im, iconlib.pillow.CurImageFile) and im.format == "CUR"
            assert im.mode == "RGBA" and im.size == image.size
            assert im.info["hotspot"] == image.hotspot
            assert im.tobytes() == image.rgba()
            assert im.getpixel(masked)[3] == 0
        # Pillow on its own (a fresh interpreter, no plugin) makes it opaque.
        plain = subprocess.run(
            [sys.executable, "-c", "import sys\nfrom PIL import Image\n"
             "im = Image.open(sys.argv[1]).convert('RGBA')\n"
             "print(im.getpixel((int(sys.argv[2]), int(sys.argv[3])))[3])",
             str(path), str(masked[0]), str(masked[1])], capture_output=True, text=True)
        if plain.returncode == 0:  # Pillow reads it at all
            assert plain.stdout.strip() == "255", path.name
            checked += 1
    assert checked >= 3


def test_every_image_by_seek():
    path = SOURCE / "examples" / "logo.ico"
    document = iconlib.load(path)
    with Image.open(path) as im:
        assert im.format == "ICO" and im.n_frames == len(document) and im.is_animated
        assert im.info["sizes"] == {image.size for image in document}
        for image in document:
            im.seek(image.index)
            assert im.tell() == image.index and im.size == image.size
            assert "hotspot" not in im.info
            assert im.tobytes() == image.rgba()
        im.seek(0)
        assert im.size == (16, 16) and im.tobytes() == document[0].rgba()
        with pytest.raises(EOFError):
            im.seek(len(document))


def test_the_plugin_survives_pillows_own_init():
    cursor = SOURCE / "tests" / "data" / "peers" / "it_4.cur"
    masked = first_masked_pixel(iconlib.load(cursor)[0])
    for before in ("", "from PIL import Image; Image.init()\n", "import PIL.IcoImagePlugin, PIL.CurImagePlugin\n"):
        code = (before + "import sys, iconlib.pillow\niconlib.pillow.register()\n"
                "from PIL import Image, IcoImagePlugin, CurImagePlugin\nImage.init()\n"
                "import importlib; importlib.import_module('PIL.CurImagePlugin')\n"
                f"im = Image.open({str(cursor)!r})\n"
                f"print(type(im).__module__, im.getpixel({masked})[3])\n")
        done = python_child(code)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split() == ["iconlib.pillow", "0"], before


def test_save_writes_a_cursor_that_icotool_and_gdk_pixbuf_read(tmp_path):
    logo = Image.open(SOURCE / "examples" / "logo.png")
    out = tmp_path / "pointer.cur"
    logo.save(out, hotspot=(3, 2), sizes=[32, 48])
    document = iconlib.load(out)
    assert document.cursor and [(i.size, i.hotspot) for i in document] == \
        [((32, 32), (3, 2)), ((48, 48), (3, 2))]
    buffer = io.BytesIO()
    logo.save(buffer, format="CUR", hotspot=(3, 2), sizes=[(32, 32), (48, 48)])
    assert buffer.getvalue() == out.read_bytes()
    with Image.open(out) as again:
        assert again.format == "CUR" and again.info["hotspot"] == (3, 2)

    if shutil.which("icotool"):
        listed = run("icotool", "-l", out)
        assert listed.returncode == 0, listed.stderr
        lines = listed.stdout.decode().splitlines()
        assert len(lines) == 2 and all("--cursor" in l and "--hotspot-x=3" in l and
                                       "--hotspot-y=2" in l for l in lines), lines
        extract = tmp_path / "x"
        extract.mkdir()
        assert run("icotool", "-x", "-o", extract, out).returncode == 0
        assert len(list(extract.glob("*.png"))) == 2
    gdk = python_child(
        "import gi, sys\ngi.require_version('GdkPixbuf', '2.0')\n"
        "from gi.repository import GdkPixbuf\n"
        f"p = GdkPixbuf.Pixbuf.new_from_file({str(out)!r})\n"
        "print(p.get_width(), p.get_height(), p.get_option('x_hot'), p.get_option('y_hot'))")
    if "No module named 'gi'" in gdk.stderr or "ValueError: Namespace" in gdk.stderr:
        pytest.skip("no gdk-pixbuf through python3-gi")
    assert gdk.returncode == 0, gdk.stderr
    width, height, x, y = gdk.stdout.split()
    assert (int(width), int(height)) in ((32, 32), (48, 48)) and (x, y) == ("3", "2")


def test_save_writes_icons_pillow_and_icotool_read(tmp_path):
    logo = Image.open(SOURCE / "examples" / "logo.png")
    out = tmp_path / "app.ico"
    logo.save(out, sizes=[(16, 16), (32, 32), (256, 256)])
    assert [i.size for i in iconlib.load(out)] == [(16, 16), (32, 32), (256, 256)]
    done = python_child("import sys\nfrom PIL import Image\n"
                        f"im = Image.open({str(out)!r})\nprint(sorted(im.info['sizes']))")
    assert done.returncode == 0 and done.stdout.strip() == "[(16, 16), (32, 32), (256, 256)]"
    if shutil.which("icotool"):
        assert run("icotool", "-l", out).returncode == 0
    # Without sizes: a small picture is one image, a large one the default sizes.
    small = logo.resize((20, 20))
    small.save(out, append_images=[logo.resize((40, 40))])
    assert [i.size for i in iconlib.load(out)] == [(20, 20), (40, 40)]
    logo.resize((512, 512)).save(out)
    assert [i.size[0] for i in iconlib.load(out)] == list(iconlib.DEFAULT_SIZES)
    with pytest.raises(ValueError):
        logo.save(out, sizes=[(16, 32)])


def test_an_animated_cursor_opens_with_its_steps_and_durations():
    if not ANI_FILES:
        pytest.skip("no .ani files installed")
    try:
        iconlib.load_ani(ANI_FILES[0])
    except iconlib.Unavailable as error:
        pytest.skip(str(error))
    for path in ANI_FILES:
        animation = iconlib.load_ani(path)
        with Image.open(path) as im:
            assert im.format == "ANI", file_id(path)
            assert im.n_frames == len(animation.steps)
            for step, (frame, jiffies) in enumerate(animation.steps):
                im.seek(step)
                shown = max(animation.frames[frame], key=lambda i: i.width * i.height)
                assert im.info["duration"] == round(jiffies * 1000 / 60)
                assert im.info.get("hotspot") == shown.hotspot
                assert im.size == shown.size and im.tobytes() == shown.rgba()


def test_damaged_files_are_refused_as_pillow_refuses_files(tmp_path):
    data = (SOURCE / "examples" / "logo.ico").read_bytes()
    for cut in (4, 6, 21, 30):
        with pytest.raises(OSError):  # UnidentifiedImageError is one
            Image.open(io.BytesIO(data[:cut]))
    # An image cut short opens and shows what the file holds.
    with Image.open(io.BytesIO(data[:-100])) as im:
        im.seek(im.n_frames - 1)
        im.load()
