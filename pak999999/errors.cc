/*
 * Gives the library's error values their texts: make_error_code pairs a value with category(), and
 * std::error_code asks that object for the message.
 */
#include "pak999999/errors.h"

#include <string>

namespace pak999999 {
namespace {

class PakCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "pak"; }
  std::string message(int ev) const override {
    switch (static_cast<Errc>(ev)) {
      case errBadIdent: return "pak: bad ident";
      case errBadDirLen: return "pak: bad directory length";
      case errBadDirOfs: return "pak: bad directory offset";
      case errBadFileLen: return "pak: bad file length";
      case errBadFilePos: return "pak: bad file position";
      case errTooManyFiles: return "pak: too many files";
      case errNameTooLong: return "pak: file name too long";
      case errAlreadyClosed: return "pak: already closed";
      case errFileNotOpen: return "pak: file not open";
      case errFileTooBig: return "pak: file too big";
      case errNoSuchFile: return "pak: no such file number";
      case errEmptyName: return "pak: empty file name";
    }
    // Reached by numbers outside Errc, such as 0 or 13, since its values run from 1 to 12.
    return "pak: unknown error";
  }
};

}  // namespace

const std::error_category& category() noexcept {
  // Categories compare by address, so all codes must share this one instance, built on the first
  // call.
  static const PakCategory instance;
  return instance;
}

}  // namespace pak999999
