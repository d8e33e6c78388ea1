#include "platform/replace.h"

#include <random>

#include "base/path.h"
#include "platform/dir.h"

namespace quarnel::platform {

using base::Error;

Error createTemp(const std::string& dir, std::string_view prefix, File* out,
                 std::string* path) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  // 36^10 names make a clash with another writer's file most unlikely; a
  // clash costs one more try, and anything else ends the search.
  for (;;) {
    std::string name(prefix);
    for (int i = 0; i < 10; ++i) name += letters[pick(random)];
    *path = base::joinPath(dir, name + ".tmp");
    Error err = File::createNew(*path, out);
    if (!isExist(err)) return err;
  }
}

namespace {

bool exists(const std::string& path) {
  FileInfo info;
  return statPath(path, &info).ok();
}

}  // namespace

Error replaceOrDiscard(const std::string& temp, const std::string& path) {
  const bool had = exists(path);
  Error err = replaceFile(temp, path);
  if (err && (!had || exists(path))) base::ignoreError(removeFile(temp));
  return err;
}

}  // namespace quarnel::platform
