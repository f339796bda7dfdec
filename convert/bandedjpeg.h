#pragma once

#include <cstdint>

#include "convert/jpegwriter.h"
#include "convert/picture.h"

namespace fw {

class BandHelpers;

// Big pictures are encoded in horizontal bands, each band on its own by whichever thread is
// free, and the bands joined in order behind one set of headers into one baseline JPEG stream.
// Every band is encoded with a restart marker after each row of 16-pixel blocks (MCUs), so that
// each band's entropy-coded data begins afresh, as the data after a restart marker does: the
// joined stream is exactly the stream a single encoder with the same restart interval writes.
// The DCT, the quantisation and the chroma subsampling are the plain encoder's, so the file
// decodes to the same pixels as the plain encoder's file without restart markers.
//
// The band layout depends on the picture's size only, never on the number of threads, so the
// file's bytes never depend on how many threads helped.

// The rows of one band of a picture `width` pixels wide: about kJpegBandPixels pixels, in
// whole rows of blocks, a multiple of eight rows of blocks (128 pixel rows) so that the
// restart markers of every band begin at RST0 and need no renumbering. A band costs about
// 100 000 instructions of its own (setting up its encoder, finding its data), some 0.2 % of the
// 2 million pixels it encodes; bands this size keep two threads within one band of each
// other at the end of a picture (under 1 % of the 20000 x 15000 benchmark picture).
inline constexpr std::int64_t kJpegBandPixels = 2'000'000;
int JpegBandRows(int width);

// Pictures from this many pixels up are encoded in bands (when they have at least two).
// Bands cost next to nothing (above), and two threads encode even a small picture nearly twice
// as fast; the threshold is where that stops being worth a change to the file. Below 4
// megapixels a picture encodes in under 10 ms on one core (3 megapixels: about 7 ms), so a
// second thread saves under 4 ms, less than starting the program costs, and such pictures
// mostly come in batches that keep every worker busy with files of their own. They keep the
// plain encoder's bytes, without restart markers. From 4 megapixels up every picture has two
// bands or more. bench/run.sh prints the measurements (bandthreshold_bench).
inline constexpr std::int64_t kJpegBandedMinPixels = 4'000'000;
bool EncodesInBands(int width, int height);

// Encodes `source` (which must read rows at random, and whose size EncodeJpeg has checked) as
// EncodeJpeg does, in bands of `bandRows` rows (a multiple of 16), into the file open for
// writing as `fd`. The calling thread encodes bands itself, and `helpers` (may be null) lend
// their threads; the bands are written to `fd` in order as they are done, and only a few are
// ever encoded or held at once. A failure to read the picture or to write the file, in any
// band, fails the whole picture as the plain encoder does.
JpegWriteResult EncodeJpegInBands(PictureSource& source, int fd, int quality, BandHelpers* helpers,
                                  int bandRows);

}  // namespace fw
