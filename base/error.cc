#include "base/error.h"

#include <cstring>

#include "base/utf8.h"

namespace quarnel::base {
namespace {

class StreamCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "stream"; }
  std::string message(int ev) const override {
    switch (static_cast<StreamErrc>(ev)) {
      case StreamErrc::eof:
        return "EOF";
      case StreamErrc::unexpectedEof:
        return "unexpected EOF";
    }
    return "unknown stream error";
  }
};

// The small letter of c where the alphabets that systems write their
// messages in keep each capital a fixed distance from it: basic Latin,
// Latin-1, Greek and Cyrillic. Any other character is left as it is, which
// keeps Unicode's lower-case table out of everything that reports an error.
char32_t lowerInitial(char32_t c) noexcept {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

const std::error_category& streamCategory() noexcept {
  static const StreamCategory category;
  return category;
}

std::string tidyReason(std::string_view text) {
  std::string reason;
  reason.reserve(text.size());
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!reason.empty() && reason.back() != ' ') reason.push_back(' ');
    } else {
      reason.push_back(c);
    }
  }
  const auto trimSpace = [&reason] {
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t')) reason.pop_back();
  };
  trimSpace();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  trimSpace();
  if (reason.empty()) return reason;
  // The first letter small, so that a reason reads like every other message.
  char32_t c = 0;
  const std::size_t len = decodeUtf8(reason, &c);
  if (len == 0 || lowerInitial(c) == c) return reason;
  std::string out;
  appendUtf8(lowerInitial(c), &out);
  return out.append(reason, len);
}

Error Error::fromErrno(std::string_view op, std::string_view path,
                       int errnum) {
  const std::string reason = tidyReason(std::strerror(errnum));
  std::string text;
  text.reserve(op.size() + path.size() + reason.size() + 3);
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return Error(std::error_code(errnum, std::generic_category()),
               std::move(text));
}

std::string Error::message() const {
  if (!text_.empty()) return text_;
  return code_.message();
}

}  // namespace quarnel::base
