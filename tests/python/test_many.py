"""Many files at once: the module in a process pool, a thread pool and a Dask
bag gives what a serial loop gives (nothing is shared between calls)."""
from __future__ import annotations

import concurrent.futures
import hashlib
import multiprocessing

import pytest

from conftest import ALL_FILES

import iconlib


def summary(path: str):
    """One file's list rows and a digest of each picture (or why there is none)."""
    try:
        document = iconlib.load(path)
    except iconlib.Error as error:
        return path, error.status
    rows = []
    for image in document:
        try:
            digest = hashlib.sha256(image.rgba()).hexdigest()
        except iconlib.Error as error:
            digest = error.status
        rows.append((image.index, image.kind, image.size, image.bits, image.hotspot,
                     image.stored_size, image.status, digest))
    return path, rows, hashlib.sha256(document.to_bytes()).hexdigest()


@pytest.fixture(scope="module")
def files():
    # Every file several times over, so that workers take turns on each.
    return [str(p) for p in ALL_FILES] * 2


@pytest.fixture(scope="module")
def serial(files):
    return [summary(path) for path in files]


def test_a_process_pool_gives_the_serial_results(files, serial):
    # (The Dask test below starts its processes the other way, by spawning.)
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(4, mp_context=context) as pool:
        assert list(pool.map(summary, files, chunksize=8)) == serial


def test_threads_give_the_serial_results(files, serial):
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert list(pool.map(summary, files)) == serial


def test_a_dask_bag_gives_the_serial_results(files, serial):
    dask = pytest.importorskip("dask")
    bag = pytest.importorskip("dask.bag")
    items = bag.from_sequence(files, npartitions=6).map(summary)
    # As the recipe in docs/iconconv.md does it: a count of images per kind.
    kinds = (items.filter(lambda s: len(s) == 3).map(lambda s: [row[1] for row in s[1]])
             .flatten().frequencies())
    # Dask's process scheduler spawns its workers.
    together, kinds = dask.compute(items, kinds, scheduler="processes", num_workers=4)
    assert together == serial
    assert items.compute(scheduler="threads") == serial
    expected: dict = {}
    for s in serial:
        if len(s) == 3:
            for row in s[1]:
                expected[row[1]] = expected.get(row[1], 0) + 1
    assert dict(kinds) == expected
