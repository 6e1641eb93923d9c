/*
 * Writes the bytes by hand in the order header, objects, offset table, trailer, without checking
 * the references, so a caller can build shared or cyclic graphs.
 */
#include "support/BinaryPlist.h"

QByteArray BinaryPlistOfArrays(const std::vector<std::vector<uint32_t>>& arrays, uint32_t top) {
    QByteArray out = "bplist00";
    std::vector<uint32_t> offsets;
    auto be32 = [](QByteArray& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.append(char((v >> s) & 0xff));
    };
    for (const auto& refs : arrays) {
        offsets.push_back(uint32_t(out.size()));
        // A count below 15 fits in the marker's low four bits: two references give 0xA2. From 15
        // on, 0xAF announces a separate count, which 0x12 marks as a four-byte integer.
        if (refs.size() < 15) {
            out.append(char(0xA0 | refs.size()));
        } else {
            out.append(char(0xAF));
            out.append(char(0x12));
            be32(out, uint32_t(refs.size()));
        }
        for (uint32_t r : refs)
            be32(out, r);
    }
    const uint32_t tableOffset = uint32_t(out.size());
    for (uint32_t o : offsets)
        be32(out, o);
    // These six bytes, the two sizes and three eight-byte numbers make up the 32-byte trailer.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    auto be64 = [&](uint64_t v) {
        for (int s = 56; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xff));
    };
    be64(arrays.size());
    be64(top);
    be64(tableOffset);
    return out;
}

QByteArray BinaryPlistDoubling(uint32_t levels) {
    std::vector<std::vector<uint32_t>> arrays;
    // Three levels give {1,1}, {2,2}, {}.
    for (uint32_t i = 0; i < levels; ++i)
        arrays.push_back(i + 1 < levels ? std::vector<uint32_t>{i + 1, i + 1} : std::vector<uint32_t>{});
    return BinaryPlistOfArrays(arrays, 0);
}
