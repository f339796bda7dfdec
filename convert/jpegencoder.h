#pragma once

// The one encoder of the JPEG writer, used for a whole picture (jpegwriter.cpp) and for each band
// of a big one (bandedjpeg.cpp): the encoder settings, the steps that call libjpeg, the one place
// that catches its errors, the reading of the picture's rows, and where the bytes go.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "convert/jpegwriter.h"
#include "convert/picture.h"

namespace fw {

// Gives `cinfo` the parameters of every JPEG file we write: rows of `format` in, baseline
// quantisation tables at `quality`, 4:2:0 chroma subsampling, a JFIF header with `density`.
// Between jpeg_create_compress and jpeg_start_compress.
void SetJpegParameters(jpeg_compress_struct& cinfo, JDIMENSION width, JDIMENSION height,
                       int quality, const JfifDensity& density, PixelFormat format);

// Writes all of `size` bytes to `fd`, going on after interruptions. False with errno set on
// failure.
bool WriteAll(int fd, const JOCTET* data, std::size_t size);

// Fills in `result` for a write to the output file that the operating system refused.
void SetWriteFailure(JpegWriteResult& result, int osError);

// Bytes from malloc, which an encoder writing into memory enlarges with realloc.
struct FreeBytes {
    void operator()(JOCTET* data) const { std::free(data); }
};
struct StreamBuffer {
    std::unique_ptr<JOCTET, FreeBytes> data;
    std::size_t capacity = 0;
};

// Which rows of a picture one JPEG stream holds, and what it holds besides them.
struct JpegStream {
    int firstRow = 0;
    int rows = 0;
    bool inOrder = true;           // read with readRows, else with readRowsAt
    bool fileHeaders = true;       // the JFIF header and the ICC profile: the start of a file
    bool restartEveryRow = false;  // a restart marker after every row of 16-pixel blocks
};

struct JpegEncoderState;

// One libjpeg encoder, for one stream: into a file, through a buffer written out whenever it is
// full, or into memory, a buffer that grows to hold the whole stream. Everything libjpeg touches
// lies in one block of plain C data, which a longjmp out of libjpeg may cross, and every call
// into libjpeg is one small step run under setjmp.
class JpegStreamEncoder {
  public:
    // Into the file open for writing as `fd`. Throws std::bad_alloc.
    explicit JpegStreamEncoder(int fd);
    // Into memory: `buffer`, or when it has none a new one of `capacity` bytes. Throws
    // std::bad_alloc.
    JpegStreamEncoder(StreamBuffer buffer, std::size_t capacity);
    ~JpegStreamEncoder();
    JpegStreamEncoder(const JpegStreamEncoder&) = delete;
    JpegStreamEncoder& operator=(const JpegStreamEncoder&) = delete;

    // Encodes `stream` of `source` (whose size EncodeJpeg has checked) at `quality` with the
    // picture's resolution, reading kJpegRowsPerBlock rows at a time into `rows`, which has room
    // for as many. The rows are read outside libjpeg, so that nothing the picture throws
    // crosses C code. Between two blocks of rows it gives up, with SaveFailure::Stopped, once
    // the process is asked to stop or `givenUp` is set. Once only.
    JpegWriteResult encode(PictureSource& source, const JpegStream& stream, int quality,
                           std::uint8_t* rows, const std::atomic<bool>* givenUp = nullptr);

    // The stream an encoder into memory wrote: its buffer, and the stream's length in it.
    StreamBuffer takeBuffer();
    std::size_t size() const;

  private:
    std::unique_ptr<JpegEncoderState> state_;
};

}  // namespace fw
