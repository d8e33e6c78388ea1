// The name mapping of extraction on any bytes: the result is empty or a
// relative path with no empty, "." or ".." element and no backslash, so it
// can never leave the target directory; and lower-casing is idempotent.

#include <cstdlib>
#include <string>
#include <string_view>

#define QUARNEL_UNIT_TEST
#include "quarnel9/quarnel.cc"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string path = pakToFs(name);
  if (path.find('\\') != std::string::npos) std::abort();
  if (!path.empty()) {
    if (path.front() == '/' || path.back() == '/') std::abort();
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string_view element(path.data() + start, end - start);
      if (element.empty() || element == "." || element == "..") std::abort();
      if (end == path.size()) break;
      start = end + 1;
    }
  }
  const std::string lower = platform::lowerName(name);
  if (platform::lowerName(lower) != lower) std::abort();
  if (pakToFs(path) != path) std::abort();
  return 0;
}
