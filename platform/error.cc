/*
 * Gives the stream conditions an error category of their own, and builds and renders the text of
 * an Error.
 */
#include "platform/error.h"

#include <cctype>
#include <cstring>

namespace quarnel::platform {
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

}  // namespace

const std::error_category& streamCategory() noexcept {
  // Error codes compare categories by address, so all callers must get this one instance.
  static const StreamCategory category;
  return category;
}

Error Error::fromErrno(std::string_view op, std::string_view path,
                       int errnum) {
  std::string reason = std::strerror(errnum);
  // Lower-case the first letter so OS reasons read like every other message.
  if (!reason.empty()) {
    // tolower takes only unsigned char values and EOF; a negative char would be undefined
    // behaviour.
    reason[0] = static_cast<char>(
        std::tolower(static_cast<unsigned char>(reason[0])));
  }
  std::string text;
  // The 3 is the space after op and the colon and space after path.
  text.reserve(op.size() + path.size() + reason.size() + 3);
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return Error(std::error_code(errnum, std::generic_category()),
               std::move(text));
}

std::string Error::message() const {
  // A stored text wins; without one the category words the code.
  if (!text_.empty()) return text_;
  return code_.message();
}

}  // namespace quarnel::platform
