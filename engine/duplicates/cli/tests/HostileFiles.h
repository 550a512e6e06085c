#pragma once

// Small picture files crafted to make decoders allocate far beyond what they hold: huge sizes in
// headers, many tiles, huge auxiliary and thumbnail pictures, pictures derived from derived ones,
// and compressed data that inflates to hundreds of megabytes.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::duplicates::hostile {

inline std::string be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}
inline std::string le16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::string box(const std::string& type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}
inline std::string fullBox(const std::string& type, std::uint8_t version, std::uint32_t flags,
                           const std::string& body) {
    return box(type, std::string(1, static_cast<char>(version)) + be32(flags).substr(1) + body);
}
inline std::string ispe(std::uint32_t w, std::uint32_t h) {
    return fullBox("ispe", 0, 0, be32(w) + be32(h));
}
inline std::string hvcC() {
    std::string c(23, '\0');
    c[0] = 1;   // configuration version
    c[21] = 3;  // length size minus one
    return box("hvcC", c);
}
inline std::string av1C() {
    return box("av1C", std::string("\x81\x00\x0c\x00", 4));
}
inline std::string auxC() {
    return fullBox("auxC", 0, 0, std::string("urn:mpeg:hevc:2015:auxid:1") + '\0');
}
// A grid of rows x cols pictures making one of width x height.
inline std::string gridData(std::uint32_t rows, std::uint32_t cols, std::uint32_t width,
                            std::uint32_t height) {
    return std::string(1, '\0') + std::string(1, '\x01') + static_cast<char>(rows - 1) +
           static_cast<char>(cols - 1) + be32(width) + be32(height);
}

struct HeifItem {
    std::uint16_t id = 0;
    std::string type;                  // hvc1, av01, grid, iden
    std::string data;                  // its bytes in the media data
    std::vector<std::uint16_t> props;  // 1-based indexes into the file's property list
    bool hidden = false;
};
struct HeifRef {
    std::string type;  // dimg, auxl, thmb
    std::uint16_t from = 0;
    std::vector<std::uint16_t> to;
};

// A HEIF (or AVIF, by `brand`) file of the given items, properties and references.
inline std::string heifFile(const std::string& brand, std::uint16_t primary,
                            const std::vector<std::string>& properties,
                            const std::vector<HeifItem>& items, const std::vector<HeifRef>& refs) {
    std::string ipco;
    for (const auto& p : properties)
        ipco += p;
    std::string ipma = be32(static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) {
        ipma += be16(item.id) + static_cast<char>(item.props.size());
        for (auto index : item.props)
            ipma += be16(0x8000u | index);  // essential, 15-bit index (flags 1)
    }
    std::string infes;
    for (const auto& item : items)
        infes += fullBox("infe", 2, item.hidden ? 1 : 0,
                         be16(item.id) + be16(0) + item.type + std::string(1, '\0'));
    std::string iinf =
        fullBox("iinf", 0, 0, be16(static_cast<std::uint32_t>(items.size())) + infes);
    std::string irefBody;
    for (const auto& r : refs) {
        std::string body = be16(r.from) + be16(static_cast<std::uint32_t>(r.to.size()));
        for (auto to : r.to)
            body += be16(to);
        irefBody += box(r.type, body);
    }
    std::string iref = fullBox("iref", 0, 0, irefBody);
    std::string hdlr =
        fullBox("hdlr", 0, 0, be32(0) + "pict" + std::string(12, '\0') + std::string(1, '\0'));
    std::string pitm = fullBox("pitm", 0, 0, be16(primary));
    std::string ftyp = box("ftyp", brand + be32(0) + "mif1" + brand);
    std::string media;
    for (const auto& item : items)
        media += item.data;
    auto build = [&](std::uint32_t mdatAt) {
        std::string iloc =
            std::string("\x44\x00", 2) + be16(static_cast<std::uint32_t>(items.size()));
        std::uint32_t at = mdatAt + 8;
        for (const auto& item : items) {
            iloc += be16(item.id) + be16(0) + be16(1) + be32(at) +
                    be32(static_cast<std::uint32_t>(item.data.size()));
            at += static_cast<std::uint32_t>(item.data.size());
        }
        std::string meta =
            fullBox("meta", 0, 0,
                    hdlr + pitm + fullBox("iloc", 0, 0, iloc) + iinf + iref +
                        box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 1, ipma)));
        return ftyp + meta;
    };
    std::string head = build(0);
    head = build(static_cast<std::uint32_t>(head.size()));
    return head + box("mdat", media);
}

// A JPEG XL code stream whose header alone says `side` x `side`.
inline std::string jxlHeader(std::uint32_t side) {
    std::vector<bool> bits;
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back((value >> i) & 1);
    };
    put(0, 1);  // not small
    put(3, 2);  // height: 1 + 30 bits
    put(side - 1, 30);
    put(1, 3);  // width from the ratio 1:1
    put(1, 1);  // default metadata
    std::string out("\xff\x0a", 2);
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        for (std::size_t b = 0; b < 8 && i + b < bits.size(); ++b)
            byte |= static_cast<unsigned char>(bits[i + b]) << b;
        out += static_cast<char>(byte);
    }
    return out + std::string(64, '\0');
}

// `size` zero bytes, deflated (zlib form).
inline std::string deflatedZeros(std::size_t size) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string zeros(1 << 20, '\0'), out;
    char buffer[1 << 16];
    for (std::size_t left = size; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            std::size_t n = std::min(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef*>(zeros.data());
            z.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&z);
    return out;
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

// A PNG of width x height RGB pixels, all zero, whose small data inflates to the whole picture.
inline std::string inflatingPng(std::uint32_t width, std::uint32_t height) {
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", deflatedZeros(std::size_t{height} * (1 + std::size_t{width} * 3))) +
           pngChunk("IEND", "");
}

// A small PNG whose colour profile inflates to `profile` bytes.
inline std::string profileBombPng(std::size_t profile) {
    std::string ihdr = be32(8) + be32(8) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("iCCP", std::string("bomb\0\0", 6) + deflatedZeros(profile)) +
           pngChunk("IDAT", deflatedZeros(8 * 9)) + pngChunk("IEND", "");
}

// A little-endian TIFF of one IFD; `entries` are (tag, type, count, value) in tag order.
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
inline std::string tiffFile(const std::vector<TiffEntry>& entries, const std::string& tail = {}) {
    std::string out =
        std::string("II*\0", 4) + le32(8) + le16(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        out += le16(e.tag) + le16(e.type) + le32(e.count);
        out += e.type == 3 && e.count == 1 ? le16(e.value) + le16(0) : le32(e.value);
    }
    return out + le32(0) + tail;
}

}  // namespace tovra::duplicates::hostile
