#include "convert/conversion.h"

namespace fw {

ConversionResult ConvertPicture(const QString& /*input*/, const QString& /*output*/,
                                int /*quality*/) {
    ConversionResult result;
    result.stage = ConversionResult::Stage::LoadFailed;
    result.reason = QStringLiteral("not built yet");
    return result;
}

}  // namespace fw
