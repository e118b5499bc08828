// Draws the program's logo: a round chart of a sea with a bent graticule,
// a stretch of coast and a compass star. The same drawing is written as XPM
// text compiled into the window, or as a PNG for a desktop icon.
//
//   logo-gen --xpm-source OUT.cpp   C++ source defining vorenza_logo_xpm
//   logo-gen --xpm OUT.xpm          the XPM text alone
//   logo-gen --png OUT.png [SIZE]   PNG, SIZE x SIZE pixels (default 64)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

Rgba over(Rgba top, Rgba under) {
    const double a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {};
    auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

Rgba rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

// Signed distance of p from the segment a-b.
double seg_dist(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool in_triangle(double px, double py, const std::array<double, 6>& t) {
    auto side = [&](double ax, double ay, double bx, double by) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const double s1 = side(t[0], t[1], t[2], t[3]);
    const double s2 = side(t[2], t[3], t[4], t[5]);
    const double s3 = side(t[4], t[5], t[0], t[1]);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// The picture in unit coordinates: x, y in [0, 1], y down.
Rgba sample(double x, double y) {
    const double cx = 0.5, cy = 0.5;
    const double dx = x - cx, dy = y - cy;
    const double r = std::hypot(dx, dy);
    if (r > 0.49) return {};
    if (r > 0.445) return rgb(24, 44, 84);            // dark rim
    if (r > 0.425) return rgb(214, 178, 92);          // brass ring

    // Sea, lighter towards the upper left.
    const double shade = std::clamp(0.55 + 0.9 * (dx + dy) * 0.5, 0.0, 1.0);
    Rgba c = rgb(static_cast<int>(96 - 50 * shade), static_cast<int>(168 - 60 * shade),
                 static_cast<int>(224 - 60 * shade));

    // Coast in the lower left: a wavy shoreline.
    const double shore = 0.30 + 0.06 * std::sin(x * 17.0) + 0.35 * x;
    if (y > 1.0 - shore + 0.22) {
        const double inland = y - (1.0 - shore + 0.22);
        c = inland < 0.025 ? rgb(236, 214, 150) : rgb(112, 156, 84);
    }

    // Graticule bent as a reprojected chart shows it: meridians lean with
    // latitude, parallels sag.
    for (int k = -3; k <= 3; ++k) {
        const double mx = cx + k * 0.13 + 0.18 * (y - cy) * (k * 0.13) / 0.39 * 0.8;
        if (std::fabs(x - mx) < 0.007) c = over(rgb(255, 255, 255, 0.55), c);
        const double py = cy + k * 0.13 + 0.10 * dx * dx / 0.25 * (1 + 0.3 * k);
        if (std::fabs(y - py) < 0.007) c = over(rgb(255, 255, 255, 0.55), c);
    }

    // Compass star: eight points, the north one red.
    const double len_main = 0.33, len_minor = 0.19, w = 0.055;
    for (int p = 0; p < 8; ++p) {
        const double ang = p * M_PI / 4.0;
        const double len = (p % 2 == 0) ? len_main : len_minor;
        const double ux = std::sin(ang), uy = -std::cos(ang);
        const double tipx = cx + ux * len, tipy = cy + uy * len;
        const double lx = cx - uy * w * (p % 2 ? 0.7 : 1.0), ly = cy + ux * w * (p % 2 ? 0.7 : 1.0);
        const double rx = cx + uy * w * (p % 2 ? 0.7 : 1.0), ry = cy - ux * w * (p % 2 ? 0.7 : 1.0);
        const bool left = in_triangle(x, y, {cx, cy, tipx, tipy, lx, ly});
        const bool right = in_triangle(x, y, {cx, cy, tipx, tipy, rx, ry});
        if (!left && !right) continue;
        if (p == 0) c = left ? rgb(226, 48, 40) : rgb(160, 24, 24);
        else if (p % 2 == 0) c = left ? rgb(250, 248, 240) : rgb(180, 180, 190);
        else c = left ? rgb(230, 200, 120) : rgb(170, 140, 70);
        if (seg_dist(x, y, cx, cy, tipx, tipy) < 0.006) c = rgb(40, 40, 60);
    }
    if (r < 0.03) c = rgb(24, 44, 84);
    if (r < 0.014) c = rgb(214, 178, 92);
    return c;
}

struct Pixel {
    uint8_t r, g, b;
    bool opaque;
};

// Renders size x size pixels, each the mean of 5 x 5 samples. Coverage below
// one half is transparent; partly covered edge pixels are blended against a
// light window grey, since XPM transparency is all or nothing.
std::vector<Pixel> render(int size) {
    constexpr int kSub = 5;
    const Rgba backdrop = rgb(236, 236, 236);
    std::vector<Pixel> out(static_cast<size_t>(size) * size);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            Rgba sum;
            for (int sj = 0; sj < kSub; ++sj) {
                for (int si = 0; si < kSub; ++si) {
                    const Rgba s = sample((i + (si + 0.5) / kSub) / size,
                                          (j + (sj + 0.5) / kSub) / size);
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }
            }
            Pixel& p = out[static_cast<size_t>(j) * size + i];
            const double cover = sum.a / (kSub * kSub);
            p.opaque = cover >= 0.5;
            Rgba mean{sum.r / std::max(sum.a, 1e-9), sum.g / std::max(sum.a, 1e-9),
                      sum.b / std::max(sum.a, 1e-9), cover};
            const Rgba c = over(mean, backdrop);
            // Quantised a little so the palette stays a few hundred colours.
            auto q = [](double v) {
                int n = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
                return static_cast<uint8_t>(std::min(255, (n / 4) * 4 + 2));
            };
            p.r = q(c.r);
            p.g = q(c.g);
            p.b = q(c.b);
        }
    }
    return out;
}

std::string xpm_lines(const std::vector<Pixel>& px, int size, bool as_cpp) {
    static const char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@";
    std::map<uint32_t, int> index;
    for (const Pixel& p : px)
        if (p.opaque) index.emplace((uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b, 0);
    int n = 0;
    for (auto& kv : index) kv.second = ++n;  // 0 is the transparent ". "
    auto code = [&](int k) {
        if (k == 0) return std::string(". ");
        --k;
        return std::string{kChars[k / 64], kChars[k % 64]};
    };
    std::vector<std::string> lines;
    lines.push_back(std::to_string(size) + " " + std::to_string(size) + " " +
                    std::to_string(index.size() + 1) + " 2");
    lines.push_back(". \tc None");
    for (const auto& kv : index) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "\tc #%06X", kv.first);
        lines.push_back(code(kv.second) + buf);
    }
    for (int j = 0; j < size; ++j) {
        std::string row;
        for (int i = 0; i < size; ++i) {
            const Pixel& p = px[static_cast<size_t>(j) * size + i];
            row += p.opaque ? code(index[(uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b])
                            : code(0);
        }
        lines.push_back(row);
    }
    std::string out;
    if (as_cpp) {
        out += "// Generated by tools/generators/logo/logo_gen.cpp; do not edit.\n";
        out += "extern const char* const vorenza_logo_xpm[];\n";
        out += "const char* const vorenza_logo_xpm[] = {\n";
        for (const auto& l : lines) out += "    \"" + l + "\",\n";
        out += "    nullptr};\n";
    } else {
        out += "/* XPM */\nstatic const char* vorenza_logo[] = {\n";
        for (size_t k = 0; k < lines.size(); ++k)
            out += "\"" + lines[k] + "\"" + (k + 1 < lines.size() ? ",\n" : "};\n");
    }
    return out;
}

// PNG with stored (uncompressed) deflate blocks: no library needed.
uint32_t crc32(const uint8_t* d, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t k = 0; k < n; ++k) {
        c ^= d[k];
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

void chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    put32(file, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    put32(file, crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

std::vector<uint8_t> png_bytes(const std::vector<Pixel>& px, int size) {
    std::vector<uint8_t> raw;
    for (int j = 0; j < size; ++j) {
        raw.push_back(0);  // filter: none
        for (int i = 0; i < size; ++i) {
            const Pixel& p = px[static_cast<size_t>(j) * size + i];
            raw.insert(raw.end(), {p.r, p.g, p.b, static_cast<uint8_t>(p.opaque ? 255 : 0)});
        }
    }
    std::vector<uint8_t> z{0x78, 0x01};
    for (size_t off = 0; off < raw.size() || off == 0;) {
        const size_t len = std::min<size_t>(65535, raw.size() - off);
        z.push_back(off + len == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(off),
                 raw.begin() + static_cast<long>(off + len));
        off += len;
        if (len == 0) break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(size));
    put32(ihdr, static_cast<uint32_t>(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    return file;
}

bool write_file(const char* path, const void* data, size_t n) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "logo-gen: cannot write %s\n", path);
        return false;
    }
    const bool ok = std::fwrite(data, 1, n, f) == n;
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "logo-gen: write failed on %s\n", path);
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: logo-gen --xpm-source OUT.cpp | --xpm OUT.xpm | --png OUT.png [SIZE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    if (mode == "--xpm-source" || mode == "--xpm") {
        if (argc != 3) return usage();
        const std::string text = xpm_lines(render(64), 64, mode == "--xpm-source");
        return write_file(argv[2], text.data(), text.size()) ? 0 : 1;
    }
    if (mode == "--png") {
        int size = 64;
        if (argc == 4) {
            char* end = nullptr;
            const long v = std::strtol(argv[3], &end, 10);
            if (*end != '\0' || v < 16 || v > 1024) {
                std::fprintf(stderr, "logo-gen: SIZE must be 16 to 1024\n");
                return 2;
            }
            size = static_cast<int>(v);
        } else if (argc != 3) {
            return usage();
        }
        const std::vector<uint8_t> png = png_bytes(render(size), size);
        return write_file(argv[2], png.data(), png.size()) ? 0 : 1;
    }
    return usage();
}
