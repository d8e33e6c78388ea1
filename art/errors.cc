/*
 * Gives the decoders' error codes their texts through one std::error_category. make_error_code
 * pairs each ArtErrc with this category, and the message is looked up only when asked for.
 */
#include "art/errors.h"

#include <string>

namespace quarnel::art {
namespace {

class ArtCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "art"; }
  std::string message(int ev) const override {
    switch (static_cast<ArtErrc>(ev)) {
      case ArtErrc::truncated: return "art: image data cut short";
      case ArtErrc::badHeader: return "art: bad header";
      case ArtErrc::unsupported: return "art: unsupported image type";
      case ArtErrc::tooLarge:
        return "art: image larger than 16384 x 16384 or 64 Mi pixels";
      case ArtErrc::badRunLength: return "art: run-length data overruns the image";
      case ArtErrc::badColourIndex: return "art: colour index outside the colour map";
      case ArtErrc::noSuchMipLevel: return "art: no such mip level";
      case ArtErrc::notAPalette: return "art: not a palette";
      case ArtErrc::trailingData: return "art: data left after the image";
    }
    // Reached by numbers outside the enumeration, such as 0.
    return "art: unknown error";
  }
};

}  // namespace

const std::error_category& category() noexcept {
  // Categories compare by address, so every code must refer to this one instance; it is built on
  // first use.
  static const ArtCategory instance;
  return instance;
}

}  // namespace quarnel::art
