"""iconlib.from_pictures makes the files `iconconv create` makes from the same
pictures, byte for byte, and refuses what create refuses."""
from __future__ import annotations

from pathlib import Path

import pytest

from conftest import SOURCE, pillow, run

import iconlib


def rgba_of(path: Path):
    Image = pillow()
    with Image.open(path) as picture:
        return picture.size[0], picture.size[1], picture.convert("RGBA").tobytes()


@pytest.fixture(scope="module")
def pictures(iconconv, tmp_path_factory):
    """Every picture of the fixtures, as iconconv extract writes them."""
    out = tmp_path_factory.mktemp("pictures")
    for path in [SOURCE / "examples" / "logo.ico", SOURCE / "examples" / "arrow.cur"] + \
            sorted((SOURCE / "tests" / "data" / "picture").glob("*.ico")):
        run(iconconv, "extract", "-o", out, path)
    return sorted(out.glob("*.png"))


@pytest.mark.parametrize("options, keywords", [
    ([], {}),
    (["--depth", "32"], {"depth": 32}),
    (["--depth", "8"], {"depth": 8}),
    (["--depth", "4"], {"depth": 4}),
    (["--depth", "1"], {"depth": 1}),
    (["--cursor", "--hotspot", "1,2"], {"cursor": True, "hotspot": (1, 2)}),
])
def test_one_image_per_picture_as_create_makes_it(iconconv, pictures, tmp_path, options, keywords):
    # The pictures of up to 48 pixels a side (the larger ones below 256 take
    # the same paths, only slower).
    small = [p for p in pictures if max(rgba_of(p)[:2]) <= 48]
    assert len(small) >= 8
    for picture in small:
        out = tmp_path / "made.ico"
        made = run(iconconv, "create", *options, "-o", out, picture)
        assert made.returncode == 0, made.stderr
        ours = iconlib.from_pictures([rgba_of(picture)], **keywords).to_bytes()
        assert ours == out.read_bytes(), f"{picture.name} {options}"


def test_sizes_resize_as_create_does(iconconv, tmp_path):
    logo = SOURCE / "examples" / "logo.png"
    for listed, sizes in (("default", "default"), ("16,32,48", [16, 32, 48]), ("256,20", [256, 20])):
        out = tmp_path / "sized.ico"
        assert run(iconconv, "create", "--sizes", listed, "-o", out, logo).returncode == 0
        ours = iconlib.from_pictures([rgba_of(logo)], sizes=sizes)
        assert ours.to_bytes() == out.read_bytes(), listed
    # A picture of exactly a listed size is taken as it is.
    small = (2, 2, bytes([1, 2, 3, 255]) * 4)
    made = iconlib.from_pictures([rgba_of(logo), small], sizes=[2, 16])
    assert made[0].rgba() == small[2] and made[1].size == (16, 16)


def test_pil_images_and_tuples_make_the_same_file():
    Image = pillow()
    picture = Image.new("RGBA", (5, 3), (10, 20, 30, 255))
    picture.putpixel((0, 0), (0, 0, 0, 0))
    as_tuple = (5, 3, picture.tobytes())
    assert iconlib.from_pictures([picture]).to_bytes() == iconlib.from_pictures([as_tuple]).to_bytes()
    assert iconlib.from_pictures([picture])[0].to_pil().tobytes() == picture.tobytes()


@pytest.mark.parametrize("call, error", [
    (lambda: iconlib.from_pictures([]), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 15)]), ValueError),
    (lambda: iconlib.from_pictures([(0, 2, b"")]), ValueError),
    (lambda: iconlib.from_pictures([(257, 1, b"\0" * 257 * 4)]), ValueError),
    (lambda: iconlib.from_pictures([(256, 1, b"\0" * 256 * 4)], depth=8), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], depth=7), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], hotspot=(0, 0)), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], cursor=True, hotspot=(2, 0)), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], sizes=[0]), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], sizes=[16, 16]), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)], sizes="all"), ValueError),
    (lambda: iconlib.from_pictures([(2, 2, b"\0" * 16)] * 127), ValueError),
    (lambda: iconlib.from_pictures(["picture.png"]), TypeError),
])
def test_refusals(call, error):
    with pytest.raises(error):
        call()


def test_a_256_pixel_picture_becomes_a_png_entry():
    picture = (256, 256, bytes(range(256)) * 1024)
    document = iconlib.from_pictures([picture])
    assert [(i.kind, i.size, i.bits) for i in document] == [("png", (256, 256), 32)]
    assert document[0].rgba() == picture[2]
    assert iconlib.from_pictures([picture], depth=32)[0].kind == "bitmap"
