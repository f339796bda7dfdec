#pragma once

#include <QString>

#include <memory>

#include "convert/picture.h"

namespace fw {

// True when the first bytes of a file are a BMP signature ("BM").
bool IsBmpSignature(const char* bytes, std::size_t size);

// Opens a BMP file for streaming. Null on failure, with `error` set: Unsupported for a variant
// this reader does not decode (another reader may still try), Corrupt / Truncated / TooLarge
// for a broken file.
std::unique_ptr<PictureSource> OpenBmp(const QString& path, PictureError& error);

}  // namespace fw
