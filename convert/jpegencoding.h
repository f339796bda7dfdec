#pragma once

// What the JPEG writer's two encoders share: the plain one, which writes a picture as one
// libjpeg stream (jpegwriter.cpp), and the banded one, which writes a big picture as bands
// encoded on several threads (bandedjpeg.cpp). Both must give the same pixels, so both take
// their parameters from here.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <QtGlobal>
#include <csetjmp>

#include "convert/jpegwriter.h"

namespace fw {

// An ICC profile travels in at most 255 APP2 markers of 65519 bytes each.
inline constexpr qsizetype kMaxIccProfile = 255 * 65519;

// libjpeg's error manager, turning its fatal errors into a longjmp to `jump` with the message
// kept. Plain C data: nothing in it has a destructor.
struct JpegErrorManager {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to us
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Makes `error` the error manager of `cinfo`; warnings and traces go nowhere (the program
// writes no log). Before jpeg_create_compress.
void UseErrorManager(jpeg_compress_struct& cinfo, JpegErrorManager& error);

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

// Fills in `result` for pixels the picture could not hand over.
void SetPictureReadFailure(JpegWriteResult& result, PictureError error);

}  // namespace fw
