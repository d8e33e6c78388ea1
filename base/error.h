// The one error type of the project: empty on success, otherwise a code that
// callers compare by identity and a text that the command line prints as is.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quarnel::base {

// End-of-data conditions of the stream layer. `eof` means nothing at all was
// left; `unexpectedEof` means a record or copy was cut short.
enum class StreamErrc {
  eof = 1,
  unexpectedEof,
};

const std::error_category& streamCategory() noexcept;

inline std::error_code make_error_code(StreamErrc e) noexcept {
  return {static_cast<int>(e), streamCategory()};
}

}  // namespace quarnel::base

template <>
struct std::is_error_code_enum<quarnel::base::StreamErrc> : std::true_type {};

namespace quarnel::base {

// An error value. A default-constructed Error means success. A failure holds
// an std::error_code, which identifies it, and optionally a full message text
// that replaces the category's message (an OS failure names its operation and
// path; some failures carry a figure such as an offset).
class [[nodiscard]] Error {
 public:
  Error() = default;

  // Any enum registered as an error code enum converts implicitly, so library
  // code can `return errBadIdent;`.
  template <typename E,
            typename = std::enable_if_t<std::is_error_code_enum_v<E>>>
  Error(E e) : code_(make_error_code(e)) {}  // NOLINT(google-explicit-constructor)

  explicit Error(std::error_code code, std::string text = {})
      : code_(code), text_(std::move(text)) {}

  // An OS failure: "op path: reason", reason being tidyReason of
  // strerror(errnum). The code keeps errnum in the generic category.
  static Error fromErrno(std::string_view op, std::string_view path,
                         int errnum);

  bool ok() const noexcept { return !code_; }
  explicit operator bool() const noexcept { return static_cast<bool>(code_); }

  const std::error_code& code() const noexcept { return code_; }
  std::string message() const;

  // Identity comparison: category and value, never text.
  friend bool operator==(const Error& a, const std::error_code& b) noexcept {
    return a.code_ == b;
  }
  template <typename E,
            typename = std::enable_if_t<std::is_error_code_enum_v<E>>>
  friend bool operator==(const Error& a, E e) noexcept {
    return a.code_ == make_error_code(e);
  }

 private:
  std::error_code code_;
  std::string text_;
};

// The reason of an OS failure as messages show it, from the system's own
// text: one line (line breaks become spaces), without the whitespace and
// the one final period some systems end it with, and a capital letter of
// basic Latin, Latin-1, Greek or Cyrillic at its start made small. Other
// first characters stay as the system wrote them.
std::string tidyReason(std::string_view text);

// Discards an error on purpose, where a result is documented as ignored
// (closing a file after an earlier failure, for instance).
inline void ignoreError(const Error&) noexcept {}

}  // namespace quarnel::base
