/*
 * Builds synthetic pictures from a seed, writes them as TGA files in several pixel forms, and
 * reads TGA files back into a plain layout for comparison. makeImage sizes the arrays and lets one
 * painter fill them; storedPixels then lays the pixels out for a form, and buildTga puts a header,
 * and for palette files a colour map, in front of them. expectedDelivered computes the result
 * separately from the same source picture, so a decoded file can be checked against it. The random
 * choices depend only on the seed, so equal arguments repeat the same picture.
 */
#include "bench/bench_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zunbench {

namespace {

constexpr uint32_t kHeaderBytes = 18;
// A packet's count shares its byte with the repeat bit, which leaves seven bits holding the count
// minus one: 1 to 128 pixels.
constexpr uint32_t kMaxPacket = 128;
constexpr uint8_t kRepeatBit = 0x80;
// Bit 5 of the descriptor byte puts the first stored row at the top; when it is clear, rows run
// from the bottom up.
constexpr uint8_t kTopDown = 0x20;
constexpr uint8_t kAlphaBits = 0x08;

// SplitMix64: a counter advanced by an odd constant and then mixed, so even seed 0 gives a useful
// sequence and nearby seeds give unrelated ones.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Both ends are included, so between(3, 7) is 3 + below(5). lo must not exceed hi, or the
    // unsigned span wraps.
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
};

// Limits before narrowing; without it a grain of -1 on a 0 channel would wrap to 255 and leave a
// bright speck.
uint8_t clampByte(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }
// The weights add up to 256, so the shift by 8 is the exact divisor and white stays 255.
uint8_t luma(uint8_t b, uint8_t g, uint8_t r) { return static_cast<uint8_t>((b * 29 + g * 150 + r * 77) >> 8); }

// The painters write by index and never grow an array, so each plane gets its full size here. The
// product is taken in size_t so that it does not overflow 32 bits.
void allocate(SourceImage& img, uint32_t w, uint32_t h) {
    const size_t n = size_t(w) * h;
    img.width = w;
    img.height = h;
    img.bgr.assign(n * 3, 0);
    img.alpha.assign(n, 255);
    img.index.assign(n, 0);
    img.grey.assign(n, 0);
    img.palette.assign(256 * 4, 0);
}

// Smooth gradients and bands with a little grain: neighbouring pixels are equal about
// a third of the time, as in a photograph.
void makePhoto(SourceImage& img, uint64_t seed) {
    const uint32_t w = img.width, h = img.height;
    Rng rng(seed);
    std::vector<float> waveX(w), waveY(h);
    for (uint32_t x = 0; x < w; ++x) waveX[x] = std::sin(6.2831853f * 1.5f * x / w);
    for (uint32_t y = 0; y < h; ++y) waveY[y] = std::sin(6.2831853f * 0.7f * y / h);
    for (uint32_t i = 0; i < 256; ++i) {
        img.palette[i * 4 + 0] = static_cast<uint8_t>(i);
        img.palette[i * 4 + 1] = static_cast<uint8_t>(255 - i);
        img.palette[i * 4 + 2] = static_cast<uint8_t>(128 + i / 2);
    }
    for (uint32_t y = 0; y < h; ++y) {
        const float fy = float(y) / h;
        for (uint32_t x = 0; x < w; ++x) {
            const float fx = float(x) / w;
            // One draw of -1, 0 or 1 serves all three colours and the index. Two neighbours then
            // draw the same grain one time in three; separate draws for each colour would make
            // that one in 27.
            const int grain = int(rng.below(3)) - 1;
            const size_t p = size_t(y) * w + x;
            uint8_t* px = &img.bgr[p * 3];
            px[0] = clampByte(int(40 + 170 * fx) + grain);
            px[1] = clampByte(int(30 + 180 * fy) + grain);
            px[2] = clampByte(int(128 + 60 * waveX[x] + 30 * waveY[y]) + grain);
            // Alpha falls from 255 in the top row towards 159 at the bottom and has no grain, so
            // it is constant along a row.
            img.alpha[p] = clampByte(int(255 - 96 * fy));
            img.grey[p] = luma(px[0], px[1], px[2]);
            img.index[p] = clampByte(int(255 * (0.6f * fx + 0.4f * fy)) + grain);
        }
    }
}

// A desktop: windows of flat colour with title bars and lines of text.
void makeFlat(SourceImage& img, uint64_t seed) {
    const uint32_t w = img.width, h = img.height;
    Rng rng(seed);
    static const uint8_t kUi[16][3] = {{0x50, 0x30, 0x20}, {0xF0, 0xF0, 0xF0}, {0xFF, 0xFF, 0xFF}, {0xD0, 0x80, 0x30},
                                       {0x20, 0x20, 0x20}, {0xC0, 0xC0, 0xC0}, {0x40, 0xA0, 0x40}, {0x30, 0x30, 0xD0},
                                       {0xE8, 0xE0, 0xD8}, {0x90, 0x60, 0x20}, {0x80, 0x80, 0x80}, {0x10, 0x60, 0xE0},
                                       {0xA0, 0xE0, 0xF8}, {0x60, 0x20, 0x60}, {0x00, 0x00, 0x00}, {0xF8, 0xD0, 0xA0}};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* c = kUi[i % 16];
        img.palette[i * 4 + 0] = c[0];
        // The upper four bits of the index alter the green value, which keeps the 256 entries
        // distinct: entry 17 is base colour 1 with green 0xF0 ^ 1 = 0xF1. The painter below uses
        // indices under 16, where the base colour is unchanged.
        img.palette[i * 4 + 1] = static_cast<uint8_t>(c[1] ^ (i / 16));
        img.palette[i * 4 + 2] = c[2];
    }
    std::vector<uint8_t>& idx = img.index;
    std::fill(idx.begin(), idx.end(), 0);
    const uint32_t windows = 6 + (w / 256);
    // Windows are painted in order, so a later one covers whatever it overlaps.
    for (uint32_t k = 0; k < windows; ++k) {
        // The same floor of 8 is applied to both limits, which keeps the lower one from passing
        // the upper one in tiny pictures.
        const uint32_t ww = rng.between(std::max(8u, w / 8), std::max(8u, w / 2));
        const uint32_t wh = rng.between(std::max(8u, h / 10), std::max(8u, h / 2));
        // The range leaves the window inside the picture: with w = 100 and ww = 40, x0 is 0 to 60.
        // If the window is wider than the picture, x0 is 0 and the min below clips it.
        const uint32_t x0 = rng.below(std::max(1u, w - std::min(w, ww) + 1));
        const uint32_t y0 = rng.below(std::max(1u, h - std::min(h, wh) + 1));
        const uint32_t x1 = std::min(w, x0 + ww), y1 = std::min(h, y0 + wh);
        const uint8_t body = static_cast<uint8_t>(rng.between(1, 2) == 1 ? 1 : 8);
        const uint8_t title = static_cast<uint8_t>(rng.between(3, 7));
        const uint8_t ink = static_cast<uint8_t>(rng.between(0, 1) ? 4 : 14);
        const uint32_t titleRows = std::min<uint32_t>(24, (y1 - y0) / 4);
        const bool text = rng.below(3) != 0;
        for (uint32_t y = y0; y < y1; ++y) {
            uint8_t* row = &idx[size_t(y) * w];
            const bool inTitle = y < y0 + titleRows;
            std::fill(row + x0, row + x1, inTitle ? title : body);
            // Text lines repeat every 18 rows, with ink in the first 11 and a gap of 7. Rows are
            // counted from the window's top edge, so the title bar can hide part of a text line.
            const uint32_t line = (y - y0) % 18;
            // The width test also protects the unsigned arithmetic below: from 16 pixels up, x1 -
            // 8 is never left of the starting x0 + 8.
            if (!text || inTitle || line >= 11 || x1 - x0 < 16) continue;
            // A text line: words of glyph strokes separated by spaces.
            Rng lineRng(seed ^ (uint64_t(k) << 32) ^ ((y - y0) / 18));
            uint32_t x = x0 + 8;
            while (x + 8 < x1) {
                // The gap may carry x past the right margin. Then end lies at or before x, no
                // stroke is drawn, and the outer loop stops.
                x += lineRng.between(6, 40);
                const uint32_t end = std::min(x1 - 8, x + lineRng.between(16, 60));
                // lineRng starts from the same seed on each row of a text line, so word gaps and
                // lengths repeat down the line. The strokes use their own generator, mixed with
                // the row number, so that their varying number of draws does not disturb lineRng.
                Rng strokeRng(lineRng.next() ^ line);
                while (x < end) {
                    const uint32_t on = strokeRng.between(2, 9);
                    for (uint32_t i = 0; i < on && x < end; ++i) row[x++] = ink;
                    x += strokeRng.between(1, 4);
                }
            }
        }
    }
    // The other planes are derived from the index plane only after the last window is painted,
    // which keeps all of them describing the same picture.
    for (size_t p = 0; p < size_t(w) * h; ++p) {
        const uint8_t* c = &img.palette[idx[p] * 4u];
        uint8_t* px = &img.bgr[p * 3];
        px[0] = c[0];
        px[1] = c[1];
        px[2] = c[2];
        img.grey[p] = luma(c[0], c[1], c[2]);
        // Only desktop left uncovered by windows has index 0, so it alone gets the lower alpha.
        img.alpha[p] = idx[p] == 0 ? 200 : 255;
    }
}

void putLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Appends n pixels of s bytes as packets, greedily from left to right. For A A A B C C it writes
// 0x82 A, then 0x00 B, then 0x81 C: a repeat of three, one literal pixel, a repeat of two.
void rleEncode(const uint8_t* px, size_t n, uint32_t s, std::vector<uint8_t>& out) {
    size_t i = 0;
    auto same = [&](size_t a, size_t b) { return std::memcmp(px + a * s, px + b * s, s) == 0; };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < kMaxPacket && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(kRepeatBit | (run - 1)));
            out.insert(out.end(), px + i * s, px + (i + 1) * s);
            i += run;
            continue;
        }
        // The literal packet grows until it is full or reaches a pixel equal to its successor;
        // that pair is left to open a repeat packet. The last pixel has no successor and is always
        // taken in.
        size_t j = i;
        while (j < n && j - i < kMaxPacket && !(j + 1 < n && same(j, j + 1))) ++j;
        if (j == i) j = i + 1;
        out.push_back(static_cast<uint8_t>(j - i - 1));
        out.insert(out.end(), px + i * s, px + j * s);
        i = j;
    }
}

}  // namespace

const char* contentName(Content c) { return c == Content::Photo ? "photo" : "flat"; }

SourceImage makeImage(Content content, uint32_t width, uint32_t height, uint64_t seed) {
    SourceImage img;
    allocate(img, width, height);
    if (content == Content::Photo)
        makePhoto(img, seed);
    else
        makeFlat(img, seed);
    return img;
}

const char* formName(Form f) {
    switch (f) {
        case Form::Grey8: return "grey8";
        case Form::Palette8: return "pal8";
        case Form::Rgb15: return "rgb15";
        case Form::Rgb16: return "rgb16";
        case Form::Rgb24: return "rgb24";
        case Form::Rgb32Alpha: return "rgba32";
        case Form::Rgb32: return "rgb32";
    }
    return "?";
}

uint32_t storedPixelBytes(Form f) {
    switch (f) {
        case Form::Grey8:
        case Form::Palette8: return 1;
        case Form::Rgb15:
        case Form::Rgb16: return 2;
        case Form::Rgb24: return 3;
        default: return 4;
    }
}

// The two-byte forms are widened to three bytes and Rgb32 loses its fourth byte, so this size
// differs from the stored one for those forms.
uint32_t deliveredPixelBytes(Form f) {
    switch (f) {
        case Form::Grey8:
        case Form::Palette8: return 1;
        case Form::Rgb32Alpha: return 4;
        default: return 3;
    }
}

std::vector<uint8_t> storedPixels(const SourceImage& img, Form f) {
    const size_t n = size_t(img.width) * img.height;
    const uint32_t s = storedPixelBytes(f);
    std::vector<uint8_t> out(n * s);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* c = &img.bgr[p * 3];
        uint8_t* o = &out[p * s];
        switch (f) {
            case Form::Grey8: o[0] = img.grey[p]; break;
            case Form::Palette8: o[0] = img.index[p]; break;
            case Form::Rgb15:
            // Five bits a colour with blue lowest and bit 15 clear, for both forms. Blue 0x50,
            // green 0x30, red 0x20 become 10, 6 and 4, packed as 0x10CA.
            case Form::Rgb16: putLe16(o, (uint32_t(c[2] >> 3) << 10) | (uint32_t(c[1] >> 3) << 5) | (c[0] >> 3)); break;
            case Form::Rgb24: std::memcpy(o, c, 3); break;
            case Form::Rgb32Alpha:
            case Form::Rgb32:
                std::memcpy(o, c, 3);
                // Both 32-bit forms store the alpha bytes; what tells them apart is the alpha bit
                // count buildTga puts in the descriptor.
                o[3] = img.alpha[p];
                break;
        }
    }
    return out;
}

std::vector<uint8_t> buildTga(const SourceImage& img, Form f, bool rle, bool crossRows) {
    const bool mapped = f == Form::Palette8;
    std::vector<uint8_t> out(kHeaderBytes, 0);
    out[1] = mapped ? 1 : 0;
    // Type 1 is colour-mapped, 2 true colour and 3 grey; adding 8 marks the RLE variant, so true
    // colour becomes 10.
    const uint8_t type = f == Form::Grey8 ? 3 : mapped ? 1 : 2;
    out[2] = static_cast<uint8_t>(rle ? type + 8 : type);
    if (mapped) {
        putLe16(&out[5], 256);
        out[7] = 24;
    }
    putLe16(&out[12], img.width);
    putLe16(&out[14], img.height);
    // Indexed by the value of Form, so the entries must stay in the order of the enumerators.
    static const uint8_t kDepth[] = {8, 8, 15, 16, 24, 32, 32};
    out[16] = kDepth[static_cast<int>(f)];
    out[17] = static_cast<uint8_t>(kTopDown | (f == Form::Rgb32Alpha ? kAlphaBits : 0));
    if (mapped)
        for (uint32_t i = 0; i < 256; ++i) out.insert(out.end(), &img.palette[i * 4], &img.palette[i * 4] + 3);
    const std::vector<uint8_t> px = storedPixels(img, f);
    const uint32_t s = storedPixelBytes(f);
    if (!rle) {
        out.insert(out.end(), px.begin(), px.end());
    } else if (crossRows) {
        rleEncode(px.data(), px.size() / s, s, out);
    } else {
        // Starting the encoder afresh for each row ends its last packet at the row's end, even if
        // the next row begins with the same pixel.
        const size_t rowBytes = size_t(img.width) * s;
        for (uint32_t y = 0; y < img.height; ++y) rleEncode(px.data() + y * rowBytes, img.width, s, out);
    }
    return out;
}

std::vector<uint8_t> expectedDelivered(const SourceImage& img, Form f) {
    const size_t n = size_t(img.width) * img.height;
    const uint32_t d = deliveredPixelBytes(f);
    std::vector<uint8_t> out(n * d);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* c = &img.bgr[p * 3];
        uint8_t* o = &out[p * d];
        switch (f) {
            case Form::Grey8: o[0] = img.grey[p]; break;
            case Form::Palette8: o[0] = img.index[p]; break;
            case Form::Rgb15:
            case Form::Rgb16:
                // Clearing the low three bits equals packing to five bits and shifting back: 0xF5
                // becomes 0x1E, then 0xF0.
                for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(c[k] & 0xF8);
                break;
            case Form::Rgb24:
            case Form::Rgb32: std::memcpy(o, c, 3); break;
            case Form::Rgb32Alpha:
                std::memcpy(o, c, 3);
                o[3] = img.alpha[p];
                break;
        }
    }
    return out;
}

// A new row always starts a new run, which also keeps pixel 0 from looking at a predecessor. Rows
// AAAB and BBBB at width 4 hold three runs, giving 8 / 3.
double meanRunLength(const std::vector<uint8_t>& stored, uint32_t s, uint32_t width) {
    const size_t n = stored.size() / s;
    if (n == 0 || width == 0) return 0;
    size_t runs = 0;
    for (size_t p = 0; p < n; ++p)
        if (p % width == 0 || std::memcmp(&stored[p * s], &stored[(p - 1) * s], s) != 0) ++runs;
    return double(n) / double(runs);
}

// Each early return leaves ok false and a reason in error; width and height may already be filled
// in by then.
DecodedImage decodeTga(const uint8_t* data, size_t size) {
    DecodedImage d;
    if (size < kHeaderBytes) {
        d.error = "shorter than a header";
        return d;
    }
    const uint8_t* hdr = data;
    auto le16 = [](const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); };
    const uint32_t idLength = hdr[0], type = hdr[2], mapFirst = le16(hdr + 3), mapLength = le16(hdr + 5);
    const uint32_t mapBits = hdr[7], depth = hdr[16], desc = hdr[17];
    d.width = le16(hdr + 12);
    d.height = le16(hdr + 14);
    // Depth 15 needs its own case because 15 / 8 would give one byte.
    const uint32_t s = depth == 15 ? 2 : depth / 8;
    if (s < 1 || s > 4 || (type & 7) < 1 || (type & 7) > 3) {
        d.error = "unsupported type or depth";
        return d;
    }
    size_t pos = kHeaderBytes + idLength;
    if (hdr[1] == 1) {
        const uint32_t eb = mapBits == 15 ? 2 : mapBits / 8;
        d.palette.assign(256 * 4, 0);
        for (uint32_t i = 0; i < mapLength; ++i) {
            if (pos + eb > size) {
                d.error = "colour map cut short";
                return d;
            }
            // Entries from 256 up cannot be reached by a one-byte index, so they are not stored,
            // but pos still steps over them to find the pixels.
            const uint32_t e = mapFirst + i;
            if (e < 256) {
                uint8_t* q = &d.palette[e * 4];
                if (eb == 2) {
                    const uint32_t v = le16(data + pos);
                    q[0] = uint8_t((v & 31) << 3);
                    q[1] = uint8_t(((v >> 5) & 31) << 3);
                    q[2] = uint8_t(((v >> 10) & 31) << 3);
                } else if (eb >= 3) {
                    std::memcpy(q, data + pos, 3);
                }
            }
            pos += eb;
        }
    }
    d.colourMapped = s == 1 && (type & 7) != 3;
    const size_t n = size_t(d.width) * d.height;
    std::vector<uint8_t> stored(n * s);
    if (type & 8) {
        size_t p = 0;
        while (p < n) {
            if (pos >= size) {
                d.error = "RLE data cut short";
                return d;
            }
            const uint8_t h = data[pos++];
            // A packet that claims more pixels than remain is cut to fit, so the copies stay
            // inside stored. Since p counts through the whole picture, packets may cross row ends.
            const size_t count = std::min<size_t>((h & 0x7F) + 1u, n - p);
            const size_t take = (h & kRepeatBit) ? s : count * s;
            if (pos + take > size) {
                d.error = "RLE data cut short";
                return d;
            }
            if (h & kRepeatBit)
                for (size_t k = 0; k < count; ++k) std::memcpy(&stored[(p + k) * s], data + pos, s);
            else
                std::memcpy(&stored[p * s], data + pos, take);
            pos += take;
            p += count;
        }
    } else {
        if (pos + stored.size() > size) {
            d.error = "pixel data cut short";
            return d;
        }
        std::memcpy(stored.data(), data + pos, stored.size());
    }
    d.channels = s == 1 ? 1 : s == 4 ? 4 : 3;
    d.pixels.resize(n * d.channels);
    const bool topDown = (desc & kTopDown) != 0;
    for (uint32_t y = 0; y < d.height; ++y) {
        // For a bottom-up file of height 4, output row 0 is read from stored row 3.
        const uint32_t sy = topDown ? y : d.height - 1 - y;
        for (uint32_t x = 0; x < d.width; ++x) {
            const uint8_t* q = &stored[(size_t(sy) * d.width + x) * s];
            uint8_t* o = &d.pixels[(size_t(y) * d.width + x) * d.channels];
            if (s == 2) {
                const uint32_t v = le16(q);
                o[0] = uint8_t((v & 31) << 3);
                o[1] = uint8_t(((v >> 5) & 31) << 3);
                o[2] = uint8_t(((v >> 10) & 31) << 3);
            } else {
                std::memcpy(o, q, d.channels);
            }
        }
    }
    d.ok = true;
    return d;
}

}  // namespace zunbench
