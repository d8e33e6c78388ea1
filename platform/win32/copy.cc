#include "platform/copy.h"

namespace quarnel::platform {

// Windows copies between handles only whole files (CopyFileEx) or blocks
// of ReFS volumes; the plain copy does all the work.
std::int64_t copyFileRange(File&, std::optional<std::int64_t>, File&, std::int64_t) noexcept {
  return 0;
}

}  // namespace quarnel::platform
