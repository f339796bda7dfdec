// The error vocabulary: the numbers users see, the errno mapping, and the exception in flight.
#include "platform/apperror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace fw {
namespace {

TEST(ErrorVocabulary, ErrnoMapsOntoTheNumbersUsersSee) {
    struct Case {
        int error;
        int number;
    };
    for (const Case& c : {Case{EACCES, 70}, Case{EPERM, 70}, Case{ENOENT, 76}, Case{ENOTDIR, 76},
                          Case{ENAMETOOLONG, 76}, Case{ELOOP, 76}, Case{ENOMEM, 7},
                          Case{EMFILE, 67}, Case{ENFILE, 67}, Case{EIO, 75}}) {
        EXPECT_EQ(ErrorFromErrno(c.error).number(), c.number) << c.error;
    }
    // EACCES and ENOENT count as denied or vanished, but EMFILE, which maps to 67, does not.
    EXPECT_TRUE(IsDeniedOrVanished(ErrorFromErrno(EACCES)));
    EXPECT_TRUE(IsDeniedOrVanished(ErrorFromErrno(ENOENT)));
    EXPECT_FALSE(IsDeniedOrVanished(ErrorFromErrno(EMFILE)));
}

TEST(ErrorVocabulary, TheExceptionInFlightBecomesAnError) {
    // Runs the thrower and turns whatever escapes into an AppError through CurrentError; the
    // InternalError after the try is reached only if nothing is thrown.
    auto caught = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return CurrentError();
        }
        return AppError(ErrorCode::InternalError, QString());
    };
    const AppError typed = caught([] { throw AppError::typeMismatch(); });
    EXPECT_TRUE(typed.is(ErrorCode::TypeMismatch));
    EXPECT_EQ(typed.description(), "Type mismatch");
    // std::bad_alloc becomes 7, the same number ENOMEM maps to.
    EXPECT_EQ(caught([] { throw std::bad_alloc(); }).number(), 7);
    // Any other standard exception becomes number 51 and keeps its what() text as the description.
    const AppError other = caught([] { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(other.number(), 51);
    EXPECT_EQ(other.description(), "disk on fire");
    // A thrown value that is no exception at all still yields an error, with a fixed description.
    EXPECT_EQ(caught([] { throw 42; }).description(), "Unexpected failure");
}

}  // namespace
}  // namespace fw
