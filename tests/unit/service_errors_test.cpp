// The one table from an error's kind to the status a route answers with.
#include "api/service_errors.h"

#include <gtest/gtest.h>

namespace tbn::api {
namespace {

TEST(ErrorStatuses, EveryKindHasItsStatus) {
    const std::pair<ErrorKind, std::uint16_t> cases[] = {
        {ErrorKind::Failure, 500},  {ErrorKind::NotFound, 404},    {ErrorKind::Refused, 400},
        {ErrorKind::TooLarge, 400}, {ErrorKind::Unsupported, 400}, {ErrorKind::Forbidden, 403},
        {ErrorKind::TimedOut, 504},
    };
    // The table names each kind once, from the first to the last.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(ErrorKind::TimedOut) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto [kind, status] = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(error_status(kind), status) << static_cast<int>(kind);
        const auto answered = to_api_error(Error{kind, "detail"});
        EXPECT_EQ(answered.status, status);
        EXPECT_EQ(answered.detail, "detail");
    }
}

TEST(ErrorStatuses, PlainFailuresAndHelpersAreTheServersFault) {
    // A store's missing row, once told as a database failure, is the server's fault too.
    for (const auto& error :
         {fail("boom").error(), database_failure(Error{ErrorKind::NotFound, "gone"}).error(),
          io_failure("full").error()})
        EXPECT_EQ(to_api_error(error).status, 500) << error.message;
    EXPECT_EQ(database_failure(Error{ErrorKind::NotFound, "gone"}).error().message,
              "Database error: gone");
    EXPECT_EQ(io_failure("disk full").error().message, "I/O error: disk full");
}

TEST(ErrorStatuses, AServiceFailureAnswersTheError) {
    const Fallible<int, ApiError> refused = service_failure(Error{ErrorKind::Forbidden, "no"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().detail, "no");
}

}  // namespace
}  // namespace tbn::api
