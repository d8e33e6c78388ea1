/*
 * Supplies the category objects and texts behind the two error enums. An error code keeps an
 * enumerator's integer and a reference to its category, whose message casts the integer back to
 * pick the text.
 */
#include "zip/errors.h"

#include <string>

namespace quarnel::zip {
namespace {

class ZipCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zip"; }
  std::string message(int ev) const override {
    switch (static_cast<ZipErrc>(ev)) {
      case ZipErrc::notValid: return "zip: not a valid zip file";
      case ZipErrc::unsupportedAlgorithm: return "zip: unsupported compression algorithm";
      case ZipErrc::writeToDirectory: return "zip: write to directory";
      case ZipErrc::checksum: return "zip: checksum error";
      case ZipErrc::alreadyFinished: return "zip: archive already finished";
      case ZipErrc::nameTooLong: return "zip: entry name too long";
      case ZipErrc::noOpenEntry: return "zip: no open entry";
      case ZipErrc::indexFull: return "zip: too many large values to index";
    }
    // Reached for a value outside the enum, such as 0, since the enumerators start at 1.
    return "zip: unknown error";
  }
};

class FlateCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "flate"; }
  std::string message(int ev) const override {
    switch (static_cast<FlateErrc>(ev)) {
      case FlateErrc::corruptInput: return "flate: corrupt input";
      case FlateErrc::zlibInit: return "flate: zlib init failed";
      case FlateErrc::internal: return "flate: internal error";
    }
    return "flate: unknown error";
  }
};

}  // namespace

const std::error_category& zipCategory() noexcept {
  // Categories compare by address, so every code must refer to this one object. It is built on the
  // first call, which also serves callers running during static initialisation.
  static const ZipCategory instance;
  return instance;
}

const std::error_category& flateCategory() noexcept {
  static const FlateCategory instance;
  return instance;
}

base::Error corruptInput(std::int64_t offset) {
  // The code cannot hold the offset, so it goes into the text: 12 gives "flate: corrupt input
  // before offset 12".
  return base::Error(make_error_code(FlateErrc::corruptInput),
               "flate: corrupt input before offset " + std::to_string(offset));
}

}  // namespace quarnel::zip
