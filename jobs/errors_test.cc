#include "jobs/errors.h"

#include <system_error>

#include <gtest/gtest.h>

namespace quarnel::jobs {
namespace {

// The refusal reads like an OS failure of open, but is none: nothing may
// take it for EPERM or any other errno.
TEST(JobErrorsTest, RefusalIsTheJobsOwn) {
  const base::Error err = refusal("out/game.pak");
  EXPECT_EQ(err, JobErrc::overwritesInput);
  EXPECT_TRUE(err.code() != std::errc::operation_not_permitted);
  EXPECT_TRUE(err.code().category() != std::generic_category());
  EXPECT_EQ(err.message(), "open out/game.pak: refusing to overwrite the archive being read");
}

}  // namespace
}  // namespace quarnel::jobs
