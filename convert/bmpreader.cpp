#include "convert/bmpreader.h"

namespace fw {

bool IsBmpSignature(const char* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::unique_ptr<PictureSource> OpenBmp(const QString& /*path*/, PictureError& error) {
    error = PictureError::Unsupported;  // the streaming reader is not written yet
    return nullptr;
}

}  // namespace fw
