"""The Python module against the command line: rasters against kapdump --raw,
pixel positions against the charts' reference points, conversions against
vorenza's own bytes (also from two threads at once), and failures as
exceptions carrying the command line's line.

Run by ctest with VORENZA_BIN, KAPDUMP and SHARED_DIR set and the module's
folder on PYTHONPATH."""

import gc
import math
import os
import shutil
import sqlite3
import subprocess
import threading
import time

import numpy
import pytest

import vorenza

VORENZA = os.environ["VORENZA_BIN"]
KAPDUMP = os.environ["KAPDUMP"]
CHARTS = os.path.join(os.environ["SHARED_DIR"], "charts")


def chart(name):
    return os.path.join(CHARTS, name + ".KAP")


def command_line(tmp_path, args):
    """vorenza run with args in tmp_path: (status, standard error lines)."""
    run = subprocess.run([VORENZA] + args, cwd=tmp_path, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True)
    return run.returncode, run.stderr.splitlines()


def read(path):
    with open(path, "rb") as f:
        return f.read()


# One north-up chart and two turned ones (skew 343 and 312 degrees).
@pytest.mark.parametrize("name", ["11361_2", "12205_12", "11370_2"])
def test_raster_is_kapdump_raw(tmp_path, name):
    raw = tmp_path / "kapdump.raw"
    subprocess.run([KAPDUMP, "--raw", str(raw), chart(name)], check=True,
                   capture_output=True)
    c = vorenza.open(chart(name))
    a = c.raster()
    assert a.dtype == numpy.uint8 and a.shape == (c.height, c.width)
    assert a.tobytes() == read(raw)
    # Decoded once: a second call views the same buffer, which none may
    # change, and which outlives the chart object.
    b = c.raster()
    assert numpy.shares_memory(a, b)
    assert not a.flags.writeable
    with pytest.raises(ValueError):
        a[0, 0] = 1
    del c, b
    gc.collect()
    assert a.tobytes() == read(raw)


def test_facts_records_and_palettes():
    dump = subprocess.run([KAPDUMP, chart("11361_2")], check=True, capture_output=True,
                          text=True).stdout.splitlines()
    field = dict(line.split(": ", 1) for line in dump if not line.startswith(("rgb", "record")))
    c = vorenza.open(chart("11361_2"))
    assert (c.width, c.height, c.depth) == (int(field["raw_width"]), int(field["raw_height"]),
                                            int(field["depth"]))
    assert c.records == [line[len("record: "):] for line in dump if line.startswith("record: ")]
    assert (c.name, c.number, c.scale) == ("SOUTHWEST PASS", "58", 40000.0)
    assert c.palettes[:2] == ["RGB", "DAY"]
    rgb = c.palette("RGB")
    # Each RGB record's colour at its index, None where none is given; the
    # records also hold those the reader adds beyond the chart's colours.
    given = [tuple(int(v) for v in record[4:].split(",")) for record in c.records
             if record.startswith("RGB/")]
    assert len(rgb) == 10
    for index, r, g, b in given:
        if index < len(rgb):
            assert rgb[index] == (r, g, b)
    assert rgb[0] is None
    with pytest.raises(KeyError):
        c.palette("XYZ")


# Tolerances from each chart's fit: how far its REF points lie from its grid
# (kapdump's residuals), in degrees and pixels.
REFERENCE_CASES = [
    ("11361_2", 1e-4, 0.6),
    ("12205_12", 1e-4, 0.9),
    ("11370_2", 1e-4, 0.7),
    ("14982_1", 1e-4, 0.9),
    ("NZ61401", 1e-6, 1e-3),
]


@pytest.mark.parametrize("name,degrees,pixels", REFERENCE_CASES)
def test_reference_points_both_ways(name, degrees, pixels):
    c = vorenza.open(chart(name))
    assert len(c.references) >= 4
    for x, y, lat, lon in c.references:
        got_lat, got_lon = c.pixel_to_latlon(x, y)
        assert abs(got_lat - lat) < degrees and abs(got_lon - lon) < degrees, (x, y)
        px, py = c.latlon_to_pixel(lat, lon)
        assert math.hypot(px - x, py - y) < pixels, (x, y)
        # One mapping: there and back to the same position.
        back = c.pixel_to_latlon(px, py)
        assert abs(back[0] - lat) < 1e-9 and abs(back[1] - lon) < 1e-9


# The command line's options as keywords.
CONVERT_CASES = [
    ("11361_2", "EPSG:32616", "tiff", {}, []),
    ("11361_2", "EPSG:26916", "kap", {"fit": "all"}, ["--fit", "all"]),
    ("12205_12", "EPSG:4326", "raw", {"clip": True}, ["-k"]),
    ("12205_12", "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +datum=NAD83", "tiff",
     {"quiet": True}, ["-q"]),
    ("11370_2", "EPSG:3857", "kap", {}, []),
]
FORMAT_OPTION = {"tiff": ["-t"], "raw": ["-r"], "kap": []}
EXTENSION = {"tiff": ".tif", "raw": ".raw", "kap": ".kap"}


@pytest.mark.parametrize("name,system,fmt,keywords,options", CONVERT_CASES)
def test_convert_gives_the_command_lines_bytes(tmp_path, name, system, fmt, keywords, options):
    cli = tmp_path / ("cli" + EXTENSION[fmt])
    status, _ = command_line(tmp_path, FORMAT_OPTION[fmt] + options +
                             ["-s", system, "-o", str(cli), chart(name)])
    assert status == 0
    out = tmp_path / ("py" + EXTENSION[fmt])
    result = vorenza.convert(chart(name), out, system, fmt, **keywords)
    assert result["path"] == str(out) and result["bytes"] == os.path.getsize(out)
    assert read(out) == read(cli)
    if fmt == "tiff":
        assert read(str(out) + "w") == read(str(cli) + "w")


@pytest.mark.skipif(shutil.which("gdalwarp") is None, reason="no gdalwarp")
def test_a_geotiff_chart_opens_and_converts_as_the_command_line_does(tmp_path):
    # Its system comes from its GeoTIFF keys through the module's own resolver.
    tif = tmp_path / "chart.tif"
    subprocess.run(["gdalwarp", "-q", "-t_srs", "EPSG:32616", "-r", "near", chart("11361_2"),
                    str(tif)], check=True, capture_output=True)
    c = vorenza.open(tif)
    lat, lon = c.pixel_to_latlon(c.width / 2, c.height / 2)
    x, y = c.latlon_to_pixel(lat, lon)
    assert abs(x - c.width / 2) < 1e-3 and abs(y - c.height / 2) < 1e-3
    cli = tmp_path / "cli.tif"
    status, _ = command_line(tmp_path, ["-t", "-s", "EPSG:3395", "-o", str(cli), str(tif)])
    assert status == 0
    out = tmp_path / "py.tif"
    vorenza.convert(tif, out, "EPSG:3395", "tiff")
    assert read(out) == read(cli)


def tiles_of(path):
    with sqlite3.connect(path) as db:
        tiles = db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles "
                           "ORDER BY 1, 2, 3").fetchall()
        metadata = db.execute("SELECT name, value FROM metadata ORDER BY 1").fetchall()
    return tiles, metadata


def test_map_tiles_are_the_command_lines(tmp_path):
    # Of the same name, which the metadata give.
    charts = [chart("12205_12"), chart("11361_2")]
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    status, _ = command_line(tmp_path, ["-m", "-z", "8-12", "-o", "cli/tiles.mbtiles"] + charts)
    assert status == 0
    result = vorenza.convert(charts, tmp_path / "py" / "tiles.mbtiles", format="mbtiles",
                             zoom=(8, 12))
    assert tiles_of(tmp_path / "py" / "tiles.mbtiles") == tiles_of(tmp_path / "cli" /
                                                                   "tiles.mbtiles")
    assert sorted(result["tiles"]) == [8, 9, 10, 11, 12]


def test_two_threads_at_once_give_the_command_lines_bytes(tmp_path):
    cases = [("11370_2", "EPSG:32615", "tiff"), ("14982_1", "EPSG:32615", "kap"),
             ("11370_2", "EPSG:26915", "kap")]
    expected = []
    for i, (name, system, fmt) in enumerate(cases):
        cli = tmp_path / ("cli%d%s" % (i, EXTENSION[fmt]))
        assert command_line(tmp_path, FORMAT_OPTION[fmt] + ["-s", system, "-o", str(cli),
                                                            chart(name)])[0] == 0
        expected.append(read(cli))
    start = threading.Barrier(len(cases))
    spans, errors = {}, []

    def convert(i):
        name, system, fmt = cases[i]
        start.wait()
        began = time.monotonic()
        try:
            vorenza.convert(chart(name), tmp_path / ("py%d%s" % (i, EXTENSION[fmt])), system, fmt)
        except Exception as e:  # reported below, with the thread's case
            errors.append((cases[i], e))
        spans[i] = (began, time.monotonic())

    threads = [threading.Thread(target=convert, args=(i,)) for i in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for i, (_, _, fmt) in enumerate(cases):
        assert read(tmp_path / ("py%d%s" % (i, EXTENSION[fmt]))) == expected[i], cases[i]
    # Each began before the others ended: none held the interpreter while
    # converting.
    assert max(b for b, _ in spans.values()) < min(e for _, e in spans.values())


def test_lines_go_to_the_callback_or_the_logger(tmp_path, caplog):
    lines = []
    vorenza.convert(chart("11361_2"), tmp_path / "a.tif", "EPSG:32616", "tiff",
                    diagnostics=lambda severity, line: lines.append((severity, line)))
    assert ("note", "Output system WGS 84 / UTM zone 16N (EPSG:32616): UTM zone 16, WGS_84, "
                    "meters") in lines
    assert all(not line.startswith("\n") for _, line in lines)
    quiet = []
    vorenza.convert(chart("11361_2"), tmp_path / "b.tif", "EPSG:32616", "tiff", quiet=True,
                    diagnostics=lambda severity, line: quiet.append(severity))
    assert "note" not in quiet
    with caplog.at_level("INFO", logger="vorenza"):
        vorenza.convert(chart("11361_2"), tmp_path / "c.tif", "EPSG:32616", "tiff")
    assert any(r.name == "vorenza" and r.getMessage().startswith("working on file 1 of 1")
               for r in caplog.records)

    def failing(severity, line):
        raise RuntimeError("callback failed")

    # The callback's exception stops the run and leaves no output.
    with pytest.raises(RuntimeError, match="callback failed"):
        vorenza.convert(chart("11370_2"), tmp_path / "d.tif", "EPSG:32615", "tiff",
                        diagnostics=failing)
    assert not (tmp_path / "d.tif").exists()


def test_ctrl_c_stops_a_conversion_and_keeps_the_earlier_file(tmp_path):
    import _thread
    out = tmp_path / "out.tif"
    out.write_bytes(b"earlier")

    def interrupt_when_rows_begin(severity, line):
        # Said as the output grid is planned: the output is then opened, and
        # dropped at its first row.
        if line.startswith("allocating space"):
            _thread.interrupt_main()

    with pytest.raises(KeyboardInterrupt):
        vorenza.convert(chart("11370_2"), out, "EPSG:32615", "tiff",
                        diagnostics=interrupt_when_rows_begin)
    assert read(out) == b"earlier"
    assert sorted(os.listdir(tmp_path)) == ["out.tif"]


# Failures whose line the command line prints: (chart, system, format,
# exception). "hello" is a text file that is no chart.
FAILURE_CASES = [
    ("/nonexistent/chart.kap", "EPSG:32616", "kap", FileNotFoundError),
    ("hello", "EPSG:32616", "kap", vorenza.Error),
    (chart("11361_2"), "EPSG:99999", "tiff", vorenza.Error),
    (chart("11361_2"), "EPSG:32618", "tiff", vorenza.Error),  # a zone far from the chart
]


@pytest.mark.parametrize("name,system,fmt,error", FAILURE_CASES)
def test_failures_raise_the_command_lines_line(tmp_path, name, system, fmt, error):
    (tmp_path / "hello").write_text("hello\n")
    status, said = command_line(tmp_path, FORMAT_OPTION[fmt] +
                                ["-s", system, "-o", "cli" + EXTENSION[fmt], name])
    assert status == 1
    os.chdir(tmp_path)
    with pytest.raises(error) as raised:
        vorenza.convert(name, "py" + EXTENSION[fmt], system, fmt, diagnostics=lambda s, l: None)
    assert str(raised.value) in said
    assert not os.path.exists("py" + EXTENSION[fmt])


def test_charts_that_cannot_be_read_raise(tmp_path):
    with pytest.raises(FileNotFoundError):
        vorenza.open(tmp_path / "missing.kap")
    (tmp_path / "hello.kap").write_text("hello\n")
    with pytest.raises(vorenza.Error, match="it is not a KAP chart"):
        vorenza.open(tmp_path / "hello.kap")
    # Cut inside the header.
    (tmp_path / "cut.kap").write_bytes(read(chart("11361_2"))[:3000])
    with pytest.raises(vorenza.Error, match="header end marker"):
        vorenza.open(tmp_path / "cut.kap")


# Arguments the command line would refuse, refused before anything is read.
BAD_ARGUMENTS = [
    ({"bogus": 1}, TypeError),
    ({"format": "png"}, ValueError),
    ({"fit": "most"}, ValueError),
    ({"dateline": "middle"}, ValueError),
    ({"zoom": 3}, ValueError),  # zoom is for map tiles
    ({"system": None}, TypeError),
    ({"format": "mbtiles"}, ValueError),  # tiles are drawn in Web Mercator: no system
    ({"pixel_size": -1.0}, ValueError),
]


@pytest.mark.parametrize("keywords,error", BAD_ARGUMENTS)
def test_bad_arguments(tmp_path, keywords, error):
    arguments = {"system": "EPSG:32616", **keywords}
    with pytest.raises(error):
        vorenza.convert(chart("11361_2"), tmp_path / "out.mbtiles", **arguments)
    assert os.listdir(tmp_path) == []
