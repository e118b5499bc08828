# Our outputs against GDAL's, for bench/against_gdal; run by GDAL's own
# python3 (python3-gdal and numpy) inside the chroot of today's GDAL. Prints
# one JSON object on standard output.
#
#   warp OURS.tif GDAL.tif CHART SYSTEM SCRATCH.tif
#       The sizes of both, GDAL's own extent of CHART at our pixel size
#       against ours, in our pixels, and how many of GDAL's chart pixels have
#       our colour at the same pixel or one beside it, GDAL warping CHART onto
#       our grid (-r near, alpha band) for the comparison only.
#   tiles OURS.mbtiles GDAL_DIR
#       Tiles per zoom level on each side (GDAL's folder is z/x/y.png, rows
#       from the north; MBTiles rows from the south), ours that GDAL lacks,
#       and at the highest level how many pixels inside our tiles' outline
#       have GDAL's colour at the same pixel or one beside it in the tile.
#   batch OURS_DIR GDAL_DIR CHART_DIR SYSTEM SCRATCH_DIR
#       warp's comparison for every GDAL output NAME.tif against
#       OURS_DIR/NAME.tif; the pixels are compared for the first output of
#       each distinct chart (CHART_DIR/NAME.KAP, named NN_CHART).
import json
import os
import sqlite3
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()

# Our TIFFs' colour maps scale each component by 256, which GDAL reads one
# step low: colours within one step count as equal, as in the test sweep.
COLOUR_TOLERANCE = 1
ROWS_AT_ONCE = 512


def grid_of(ds):
    gt = ds.GetGeoTransform()
    if gt[2] != 0 or gt[4] != 0:
        raise SystemExit(f"{ds.GetDescription()}: the grid is not north-up")
    return {"ulx": gt[0], "uly": gt[3], "xsize": gt[1], "ysize": gt[5],
            "width": ds.RasterXSize, "height": ds.RasterYSize}


def bounds(g):
    return (g["ulx"], g["uly"] + g["height"] * g["ysize"],
            g["ulx"] + g["width"] * g["xsize"], g["uly"])


def extent_fit(ours, peer):
    """How far each side of the peer's extent reaches beyond ours, in our pixels."""
    ominx, ominy, omaxx, omaxy = bounds(ours)
    pminx, pminy, pmaxx, pmaxy = bounds(peer)
    px, py = ours["xsize"], -ours["ysize"]
    reach = {"west": (ominx - pminx) / px, "east": (pmaxx - omaxx) / px,
             "north": (pmaxy - omaxy) / py, "south": (ominy - pminy) / py}
    area_ratio = ((omaxx - ominx) * (omaxy - ominy)) / ((pmaxx - pminx) * (pmaxy - pminy))
    return {"reach": reach, "worst_reach": max(reach.values()), "area_ratio": area_ratio}


def colours_of(band):
    """The band's colour table as an (n, 4) array of red, green, blue, alpha."""
    ct = band.GetColorTable()
    if ct is None:
        raise SystemExit(f"{band.GetDataset().GetDescription()}: no colour table")
    table = np.zeros((256, 4), dtype=np.int16)
    for i in range(min(ct.GetCount(), 256)):
        table[i] = ct.GetColorEntry(i)
    return table


def same_colour_matrix(ours_table, peer_table, tolerance):
    """m[our index, peer index]: the two colours are equal within tolerance."""
    diff = np.abs(ours_table[:, None, :3] - peer_table[None, :, :3])
    return (diff <= tolerance).all(axis=2)


def palette_agreement(ours_path, peer_path):
    """GDAL's chart pixels (alpha above 0) with our colour within one pixel.

    Both rasters are palette bands on the same grid; our raster has no alpha,
    so all of it counts as chart."""
    ours = gdal.Open(ours_path)
    peer = gdal.Open(peer_path)
    w, h = ours.RasterXSize, ours.RasterYSize
    if (peer.RasterXSize, peer.RasterYSize) != (w, h):
        raise SystemExit(f"{peer_path} is not on our grid")
    ob, pb, pa = ours.GetRasterBand(1), peer.GetRasterBand(1), peer.GetRasterBand(2)
    same = same_colour_matrix(colours_of(ob), colours_of(pb), COLOUR_TOLERANCE).ravel()
    peer_pixels = matched = 0
    for y0 in range(0, h, ROWS_AT_ONCE):
        y1 = min(h, y0 + ROWS_AT_ONCE)
        ya, yb = max(0, y0 - 1), min(h, y1 + 1)
        # Our rows y0 - 1 .. y1 and a column each side; -1 where the raster
        # has none.
        o = np.full((y1 - y0 + 2, w + 2), -1, dtype=np.int32)
        o[ya - (y0 - 1):yb - (y0 - 1), 1:w + 1] = ob.ReadAsArray(0, ya, w, yb - ya)
        p = pb.ReadAsArray(0, y0, w, y1 - y0).astype(np.int32)
        chart = pa.ReadAsArray(0, y0, w, y1 - y0) > 0
        found = np.zeros(p.shape, dtype=bool)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                oo = o[dy:dy + (y1 - y0), dx:dx + w]
                ok = oo >= 0
                found |= ok & same[np.where(ok, oo, 0) * 256 + p]
        peer_pixels += int(chart.sum())
        matched += int((found & chart).sum())
    return {"peer_pixels": peer_pixels, "matched": matched,
            "percent": 100.0 * matched / peer_pixels if peer_pixels else 0.0}


def warp_onto(chart, system, grid, scratch):
    minx, miny, maxx, maxy = bounds(grid)
    gdal.Warp(scratch, chart, format="GTiff", dstSRS=system, outputBounds=(minx, miny, maxx, maxy),
              width=grid["width"], height=grid["height"], resampleAlg="near", dstAlpha=True,
              multithread=True, warpOptions=["NUM_THREADS=4"])


def own_grid(chart, system, grid, scratch_vrt):
    """The grid GDAL chooses for the chart at our pixel size, none of it drawn."""
    gdal.Warp(scratch_vrt, chart, format="VRT", dstSRS=system, xRes=grid["xsize"],
              yRes=-grid["ysize"], resampleAlg="near")
    g = grid_of(gdal.Open(scratch_vrt))
    os.remove(scratch_vrt)
    return g


def compare_warp(ours_path, peer_path, chart, system, scratch, pixels=True):
    ours = grid_of(gdal.Open(ours_path))
    peer = grid_of(gdal.Open(peer_path))
    result = {"ours_size": [ours["width"], ours["height"]],
              "gdal_size": [peer["width"], peer["height"]],
              "fit": extent_fit(ours, own_grid(chart, system, ours, scratch + ".vrt"))}
    if pixels:
        warp_onto(chart, system, ours, scratch)
        result["agreement"] = palette_agreement(ours_path, scratch)
        os.remove(scratch)
    return result


def rgba_of(ds):
    """A tile's pixels as an (h, w, 4) array, whatever its band layout."""
    if ds.RasterCount == 1 or ds.RasterCount == 2:
        band = ds.GetRasterBand(1)
        if band.GetColorTable() is not None:
            rgba = colours_of(band)[band.ReadAsArray()]
        else:
            v = band.ReadAsArray().astype(np.int16)
            rgba = np.stack([v, v, v, np.full_like(v, 255)], axis=2)
        if ds.RasterCount == 2:
            rgba[:, :, 3] = ds.GetRasterBand(2).ReadAsArray()
        return rgba
    bands = [ds.GetRasterBand(i + 1).ReadAsArray().astype(np.int16) for i in range(ds.RasterCount)]
    if len(bands) == 3:
        bands.append(np.full_like(bands[0], 255))
    return np.stack(bands[:4], axis=2)


def tile_from_bytes(data, name):
    path = f"/vsimem/{name}"
    gdal.FileFromMemBuffer(path, bytes(data))
    try:
        return rgba_of(gdal.Open(path))
    finally:
        gdal.Unlink(path)


def packed(rgba):
    """Red, green and blue in one integer; -1 where the pixel is transparent."""
    rgb = (rgba[:, :, 0].astype(np.int32) << 16) | (rgba[:, :, 1].astype(np.int32) << 8) | rgba[:, :, 2]
    return np.where(rgba[:, :, 3] > 0, rgb, -1)


def tile_agreement(ours, peer):
    """Pixels inside our tile (alpha above 0) whose colour in GDAL's tile is
    ours at the same pixel or one beside it in our tile."""
    h, w = ours.shape[:2]
    pad = np.full((h + 2, w + 2), -1, dtype=np.int32)
    pad[1:h + 1, 1:w + 1] = packed(ours)
    inside = pad[1:h + 1, 1:w + 1] >= 0
    theirs = packed(peer)
    found = np.zeros((h, w), dtype=bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            found |= pad[dy:dy + h, dx:dx + w] == theirs
    return int(inside.sum()), int((found & inside & (theirs >= 0)).sum())


def compare_tiles(ours_path, peer_dir):
    db = sqlite3.connect(f"file:{ours_path}?mode=ro", uri=True)
    ours = {}
    for z, x, row in db.execute("select zoom_level, tile_column, tile_row from tiles"):
        ours.setdefault(z, set()).add((x, (1 << z) - 1 - row))
    peer = {}
    for zname in os.listdir(peer_dir):
        if not zname.isdigit():
            continue
        z = int(zname)
        for xname in os.listdir(os.path.join(peer_dir, zname)):
            if not xname.isdigit():
                continue
            for f in os.listdir(os.path.join(peer_dir, zname, xname)):
                if f.endswith(".png"):
                    peer.setdefault(z, set()).add((int(xname), int(f[:-4])))
    levels = {}
    for z in sorted(set(ours) | set(peer)):
        o, p = ours.get(z, set()), peer.get(z, set())
        levels[str(z)] = {"ours": len(o), "gdal": len(p), "ours_not_in_gdal": len(o - p)}
    top = max(ours) if ours else None
    inside = matched = 0
    if top is not None:
        for x, row, data in db.execute(
                "select tile_column, tile_row, tile_data from tiles where zoom_level = ?", (top,)):
            y = (1 << top) - 1 - row
            peer_file = os.path.join(peer_dir, str(top), str(x), f"{y}.png")
            ours_tile = tile_from_bytes(data, f"ours_{x}_{y}.png")
            if os.path.exists(peer_file):
                n, m = tile_agreement(ours_tile, rgba_of(gdal.Open(peer_file)))
            else:
                n, m = int((ours_tile[:, :, 3] > 0).sum()), 0
            inside += n
            matched += m
    return {"levels": levels, "top_zoom": top,
            "agreement": {"peer_pixels": inside, "matched": matched,
                          "percent": 100.0 * matched / inside if inside else 0.0}}


def compare_batch(ours_dir, peer_dir, chart_dir, system, scratch_dir):
    results, seen = {}, set()
    for f in sorted(os.listdir(peer_dir)):
        if not f.endswith(".tif"):
            continue
        name = f[:-4]
        ours = os.path.join(ours_dir, f)
        if not os.path.exists(ours):
            results[name] = {"missing": "ours"}
            continue
        chart = name.split("_", 1)[1] if "_" in name else name
        pixels = chart not in seen
        seen.add(chart)
        results[name] = compare_warp(ours, os.path.join(peer_dir, f),
                                     os.path.join(chart_dir, name + ".KAP"), system,
                                     os.path.join(scratch_dir, "onto.tif"), pixels)
    for f in sorted(os.listdir(ours_dir)):
        if f.endswith(".tif") and f[:-4] not in results:
            results[f[:-4]] = {"missing": "gdal"}
    return results


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    if mode == "warp" and len(argv) == 7:
        out = compare_warp(*argv[2:7])
    elif mode == "tiles" and len(argv) == 4:
        out = compare_tiles(argv[2], argv[3])
    elif mode == "batch" and len(argv) == 7:
        out = compare_batch(*argv[2:7])
    else:
        raise SystemExit("usage: against_gdal_compare.py warp OURS GDAL CHART SYSTEM SCRATCH | "
                         "tiles OURS.mbtiles GDAL_DIR | batch OURS_DIR GDAL_DIR CHART_DIR SYSTEM SCRATCH_DIR")
    json.dump(out, sys.stdout)
    print()


if __name__ == "__main__":
    main(sys.argv)
