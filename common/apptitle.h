#pragma once

#include <QString>

namespace fw {

// The short title under which the program is listed and with which plain message boxes are
// titled. The window caption keeps the product title "Fennoway".
inline QString ApplicationTitle() { return QStringLiteral("Fennoway Batch"); }

// The maker's web site and support address: one place for each.
inline constexpr const char* kMakerHost = "www.quillmark.example";
inline constexpr const char* kSupportAddress = "support@quillmark.example";

}  // namespace fw
