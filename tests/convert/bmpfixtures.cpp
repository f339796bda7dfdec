/*
 * Builds BMP files byte by byte for the tests and reads picture sources back into packed rows.
 * BuildBmp writes the info header at the size the fixture asks for, then any bit masks and the
 * palette, then pixel rows from PackRow or an RLE stream from EncodeRle. It patches the
 * image-size, profile and file-size fields with PutU32 only after everything before them is in
 * place. Every multi-byte value is little-endian. ReadRowsInOrder reads sequentially with
 * readRows, while ReadRowsInBands lets several threads take bands through a shared atomic counter
 * and read them with readRowsAt.
 */
#include "tests/convert/bmpfixtures.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace fw::test {

namespace {

// Writes the low byte first; bits above 16 are dropped.
void AppendU16(QByteArray& b, std::uint32_t v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}

void AppendU32(QByteArray& b, std::uint32_t v) {
    AppendU16(b, v & 0xFFFF);
    AppendU16(b, v >> 16);
}

// One stored row of `width` pixels from `values`, padded to four bytes.
QByteArray PackRow(int bitsPerPixel, int width, const std::uint32_t* values) {
    QByteArray row;
    // Below 8 bpp, `perByte` pixels share a byte and the first pixel takes the highest bits.
    // Pixels past `width` in the last byte are written as 0.
    if (bitsPerPixel < 8) {
        const int perByte = 8 / bitsPerPixel;
        for (int x = 0; x < width; x += perByte) {
            unsigned byte = 0;
            for (int i = 0; i < perByte; ++i) {
                const unsigned v = x + i < width ? values[x + i] : 0;
                // At 4 bpp, values 3 and 5 give shifts of 4 and 0, so the byte is 0x35. At 1 bpp,
                // pixel i lands at bit 7 - i.
                byte |= (v & ((1u << bitsPerPixel) - 1)) << (8 - bitsPerPixel * (i + 1));
            }
            row.append(static_cast<char>(byte));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[x];
            switch (bitsPerPixel) {
                case 8:
                    row.append(static_cast<char>(v));
                    break;
                case 16:
                    AppendU16(row, v);
                    break;
                case 24:  // 0xRRGGBB stored as B, G, R
                    row.append(static_cast<char>(v & 0xFF));
                    row.append(static_cast<char>((v >> 8) & 0xFF));
                    row.append(static_cast<char>((v >> 16) & 0xFF));
                    break;
                // 32 bpp, and any depth not handled above, takes four bytes per pixel.
                default:
                    AppendU32(row, v);
            }
        }
    }
    while (row.size() % 4 != 0) row.append('\0');
    // The loop above pads the row to a multiple of four bytes. For example, 7 pixels at 24 bpp
    // take 21 bytes and are padded to 24.
    return row;
}

}  // namespace

// Overwrites two bytes already in `bytes` rather than appending, so fields can be patched once the
// whole file is built.
void PutU16(QByteArray& bytes, int offset, std::uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(QByteArray& bytes, int offset, std::uint32_t value) {
    PutU16(bytes, offset, value & 0xFFFF);
    PutU16(bytes, offset + 2, value >> 16);
}

QByteArray EncodeRle(int bitsPerPixel, int width, int height,
                     const std::vector<std::uint32_t>& indices) {
    const bool rle4 = bitsPerPixel == 4;
    QByteArray out;
    // RLE rows are stored bottom row first, so `y` counts down from the last row of `indices`.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t* row = indices.data() + static_cast<std::size_t>(y) * width;
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            if (run >= 2) {
                out.append(static_cast<char>(run));
                // For RLE4 the index goes into both nibbles, so index 5 is written as 0x55 and
                // every pixel of the run has that colour.
                out.append(static_cast<char>(rle4 ? (row[x] << 4) | row[x] : row[x]));
                x += run;
                continue;
            }
            // Literal pixels up to the next repeat: absolute mode when there are three or more.
            int literal = 1;
            // The literal stretch grows until the next two pixels are equal, leaving that pair to
            // start a run. For row 1 2 3 3 starting at x = 0, it stops with literal = 2.
            while (x + literal < width && literal < 255 &&
                   !(x + literal + 1 < width && row[x + literal] == row[x + literal + 1])) {
                ++literal;
            }
            // A count of 0, 1 or 2 after the zero escape means end of line, end of bitmap or
            // delta. Stretches shorter than 3 are therefore written as runs of one pixel each.
            if (literal < 3) {
                for (int i = 0; i < literal; ++i) {
                    out.append('\1');
                    out.append(static_cast<char>(rle4 ? row[x + i] << 4 : row[x + i]));
                }
            } else {
                out.append('\0');
                out.append(static_cast<char>(literal));
                QByteArray data;
                for (int i = 0; i < literal; ++i) {
                    if (!rle4) {
                        data.append(static_cast<char>(row[x + i]));
                    } else if (i % 2 == 0) {
                        data.append(static_cast<char>(row[x + i] << 4));
                    } else {
                        data[data.size() - 1] = static_cast<char>(data.back() | row[x + i]);
                    }
                }
                // Absolute data must end on a 16-bit boundary. Five RLE4 nibbles take 3 bytes and
                // are padded to 4.
                if (data.size() % 2 != 0) data.append('\0');
                out.append(data);
            }
            x += literal;
        }
        out.append('\0');
        out.append(y == 0 ? '\1' : '\0');  // end of line, or end of bitmap after the top row
    }
    return out;
}

QByteArray BuildBmp(const BmpFixture& f) {
    const bool core = f.headerBytes == 12;
    // Sizes 16 and 64 are treated as OS/2 headers, so size 64 gets no masks or colour-space tag
    // even though it is 52 bytes or more.
    const bool os2 = f.headerBytes == 16 || f.headerBytes == 64;
    const bool rle = f.compression == kBmpRle8 || f.compression == kBmpRle4;

    QByteArray header;
    AppendU32(header, f.headerBytes);
    if (core) {
        AppendU16(header, f.width);
        AppendU16(header, f.height);
        AppendU16(header, 1);
        AppendU16(header, f.bitsPerPixel);
    } else {
        AppendU32(header, f.width);
        // A top-down picture stores its height as a negative number.
        AppendU32(header, f.topDown ? -f.height : f.height);
        AppendU16(header, 1);
        AppendU16(header, f.bitsPerPixel);
    }
    // The image-size field follows the compression field: 4 + 4 + 4 + 2 + 2 + 4 = offset 20 in the
    // header, 34 in the file.
    const int imageBytesField = header.size() + 4;
    if (f.headerBytes >= 40) {
        AppendU32(header, f.compression);
        AppendU32(header, 0);  // image size, filled in below
        AppendU32(header, f.xPixelsPerMetre);
        AppendU32(header, f.yPixelsPerMetre);
        AppendU32(header, f.colorsUsed >= 0 ? f.colorsUsed : f.palette.size());
        AppendU32(header, 0);
    }
    if (f.headerBytes >= 52 && !os2) {
        for (int i = 0; i < 3; ++i) AppendU32(header, f.masks[i]);
    }
    if (f.headerBytes >= 56 && !os2) AppendU32(header, f.masks[3]);
    if (f.headerBytes >= 108 && !os2) {
        AppendU32(header, f.iccProfile.isEmpty() ? 0x73524742 : 0x4D424544);  // 'sRGB', 'MBED'
    }
    // In the 124-byte header, the embedded profile's offset sits at byte 112 and its size at byte
    // 116.
    const int profileField = 112;
    // Fills the rest of the declared header size with zeros. For size 64 that is everything after
    // the 40-byte fields.
    header.append(QByteArray(f.headerBytes - header.size(), '\0'));

    QByteArray extra;  // bit masks after a 40-byte header
    // Only a 40-byte header carries its masks after the header; the larger headers hold them
    // inside it.
    if (f.headerBytes == 40 && f.compression == kBmpBitfields) {
        for (int i = 0; i < 3; ++i) AppendU32(extra, f.masks[i]);
    } else if (f.headerBytes == 40 && f.compression == kBmpAlphaBitfields) {
        for (int i = 0; i < 4; ++i) AppendU32(extra, f.masks[i]);
    }
    for (std::uint32_t c : f.palette) {
        extra.append(static_cast<char>(c & 0xFF));
        extra.append(static_cast<char>((c >> 8) & 0xFF));
        extra.append(static_cast<char>((c >> 16) & 0xFF));
        // Palette entries are 3 bytes after a 12-byte header and 4 bytes after any other.
        if (!core) extra.append('\0');
    }

    QByteArray pixels;
    if (rle) {
        // A null `rleStream` means encode `pixels`. A non-null stream is written as it is, even
        // when empty.
        pixels = f.rleStream.isNull() ? EncodeRle(f.bitsPerPixel, f.width, f.height, f.pixels)
                                      : f.rleStream;
    } else {
        for (int i = 0; i < f.height; ++i) {
            // A bottom-up file stores the last picture row first.
            const int y = f.topDown ? i : f.height - 1 - i;
            pixels.append(PackRow(f.bitsPerPixel, f.width,
                                  f.pixels.data() + static_cast<std::size_t>(y) * f.width));
        }
    }

    QByteArray file("BM");
    // With a 40-byte header and 16 colours, this is 14 + 40 + 64 = 118.
    const int pixelOffset = 14 + header.size() + extra.size();
    AppendU32(file, 0);  // file size, filled in below
    AppendU32(file, 0);
    AppendU32(file, pixelOffset);
    file.append(header);
    file.append(extra);
    file.append(pixels);
    if (f.headerBytes >= 40) {
        PutU32(file, 14 + imageBytesField, f.imageBytes >= 0 ? f.imageBytes : pixels.size());
    }
    if (f.headerBytes == 124 && !f.iccProfile.isEmpty()) {
        // The profile offset counts from the start of the info header, not from the start of the
        // file, and the profile itself is appended after the pixels.
        PutU32(file, 14 + profileField, file.size() - 14);
        PutU32(file, 14 + profileField + 4, f.iccProfile.size());
        file.append(f.iccProfile);
    }
    // The file size is written last because the profile may have lengthened the file.
    PutU32(file, 2, file.size());
    return file;
}

QByteArray BuildRgbBmp(int width, int height, const std::vector<std::uint32_t>& rgb) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.pixels = rgb;
    return BuildBmp(f);
}

// Returns true only when the open, the full write and the flush all succeed.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

std::vector<std::uint8_t> ReadRowsInOrder(PictureSource& source, int rowsPerCall,
                                          std::size_t stride) {
    const std::size_t rowBytes = source.info().rowBytes();
    const int height = source.info().height;
    // The scratch rows start as 0xEE, but only `rowBytes` of each row is copied out, so the stride
    // gaps never reach the result.
    std::vector<std::uint8_t> rows(stride * rowsPerCall, 0xEE);
    std::vector<std::uint8_t> out(rowBytes * height);
    for (int y = 0; y < height; y += rowsPerCall) {
        const int n = std::min(rowsPerCall, height - y);
        // A single failed read makes the whole result empty.
        if (!source.readRows(rows.data(), n, stride)) return {};
        for (int k = 0; k < n; ++k) {
            std::memcpy(out.data() + (y + k) * rowBytes, rows.data() + k * stride, rowBytes);
        }
    }
    return out;
}

std::vector<std::uint8_t> ReadRowsInBands(PictureSource& source, int bandRows, int rowsPerCall,
                                          std::size_t stride, int threads) {
    const std::size_t rowBytes = source.info().rowBytes();
    const int height = source.info().height;
    // This is a ceiling division: 2000 rows in bands of 250 give 8 bands, and 5 rows in bands of 2
    // give 3.
    const int bands = (height + bandRows - 1) / bandRows;
    std::vector<std::uint8_t> out(rowBytes * height);
    std::atomic<int> nextBand{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        std::vector<std::uint8_t> rows(stride * rowsPerCall, 0xEE);
        // The atomic post-increment hands each band to exactly one thread. After a failure, no
        // thread takes a new band.
        for (int band; (band = nextBand++) < bands && !failed;) {
            const int end = std::min(height, (band + 1) * bandRows);
            for (int y = band * bandRows; y < end; y += rowsPerCall) {
                const int n = std::min(rowsPerCall, end - y);
                if (!source.readRowsAt(y, rows.data(), n, stride)) {
                    failed = true;
                    return;
                }
                for (int k = 0; k < n; ++k) {
                    // Bands cover disjoint rows, so threads write to separate parts of `out`
                    // without needing a lock.
                    std::memcpy(out.data() + (y + k) * rowBytes, rows.data() + k * stride,
                                rowBytes);
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    // A failure in any thread discards the rows read by all the others.
    if (failed) return {};
    return out;
}

}  // namespace fw::test
