#pragma once

#include "convert/savefailure.h"
#include "platform/apperror.h"

namespace fw {

// How the window reports a save that failed: error 5, "Cannot save the image. GDI+ Error:" and
// the status number of GDI+'s Status that says the same thing, as the program always has.
int SaveStatusOf(SaveFailure failure);
AppError SaveError(SaveFailure failure);

}  // namespace fw
