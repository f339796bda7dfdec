#pragma once

#include <QString>

namespace fw {

// The short title under which the program is listed and with which plain message boxes are
// titled. The window caption keeps the product title "Fennoway".
inline QString ApplicationTitle() { return QStringLiteral("Fennoway Batch"); }

// The maker's web site, a build option (FENNOWAY_MAKER_HOST): empty when there is none.
#ifndef FENNOWAY_MAKER_HOST
#define FENNOWAY_MAKER_HOST ""
#endif
inline constexpr const char* kMakerHost = FENNOWAY_MAKER_HOST;
// The support address that the error report names.
inline constexpr const char* kSupportAddress = "support@quillmark.example";

}  // namespace fw
