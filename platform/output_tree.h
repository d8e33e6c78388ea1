// Files written below one directory without following a symbolic link
// anywhere below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace quarnel::platform {

// A directory, the root, that files are created in, at relative paths
// below it. The root itself, and what lies above it, is used as given:
// links there are followed, as the user chose them. Below the root no link
// is ever followed: each directory on the way to a file is opened, or made,
// one element at a time relative to the directory above it, and a link in
// its place is refused; a file is created relative to its own directory.
// A link swapped in while files are being written is refused in the same
// way, since no path below the root is ever looked up from the top again.
//
// The directories on the way to the last file stay open, so the next file
// in the same directory costs one step, and one in a sibling directory two.
// Nothing is touched before the first call.
//
// rel, in every call, is a relative path of one or more elements joined by
// single "/", none of them empty, "." or "..". Failures read "op path:
// reason", path being the root joined with rel as far as the failing
// element. On Windows an element Windows cannot hold under exactly that
// name (checkNames in path.h) fails so before anything is touched for it.
class OutputTree {
 public:
  // root "" is the current directory.
  explicit OutputTree(std::string root);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // Creates the file at rel, which must not exist yet, for reading and
  // writing with permission bits 0666 before the file-creation mask. First
  // the root is made, with every missing ancestor, when it is missing, and
  // then every missing directory below it, each with 0755. A directory on
  // the way that is something else, a symbolic link included, fails with
  // "mkdir path: reason" (a link and a file give "not a directory"); an
  // entry of any kind already at rel, a link too, fails with EEXIST.
  base::Error createNew(std::string_view rel, File* out);

  // The status of what stands at rel, a link followed to its target.
  base::Error stat(std::string_view rel, FileInfo* out);

  // Creates or truncates the file at rel, for reading and writing. An
  // existing regular file is truncated in place, keeping its permission bits
  // and identity. Anything else that is not a directory (a symbolic link, a
  // FIFO, a socket, a device) is removed and a new file (0666 before the
  // mask) made in its place: what a link leads to is never touched, and the
  // call never waits on a FIFO or a device, nor writes to one. Only what the
  // open itself finds to be a regular file is handed out, so nothing swapped
  // in meanwhile is written to either. A directory at rel fails with
  // EISDIR. Directories on the way as for createNew.
  base::Error create(std::string_view rel, File* out);

  // rel joined to the root, as failures name it.
  std::string path(std::string_view rel) const;

 private:
#ifdef _WIN32
  using Handle = void*;  // a HANDLE
  static constexpr Handle noHandle = nullptr;
#else
  using Handle = int;  // a descriptor
  static constexpr Handle noHandle = -1;
#endif
  struct Level {
    std::string name;
    Handle handle;
  };

  // The host's part of a public call, on the directory that holds rel's
  // last element and that element, leaf.
  template <typename Out>
  using InParent = base::Error (OutputTree::*)(Handle dir, std::string_view leaf,
                                               std::string_view rel, Out* out);

  // Opens the directory that holds rel's last element, making what is
  // missing; *leaf is that last element.
  base::Error parent(std::string_view rel, Handle* dir, std::string_view* leaf);
  // parent, then op there.
  template <typename Out>
  base::Error inParent(std::string_view rel, InParent<Out> op, Out* out);
  void closeFrom(std::size_t depth) noexcept;

  // The host's part. openRoot sets rootHandle_; failures name path(rel).
  // openLevel opens the directory name below at, making it when missing,
  // never through a link; failures read "mkdir path(upTo): reason". The
  // rest are the public calls of the same names, below the directories.
  base::Error openRoot(std::string_view rel);
  base::Error openLevel(Handle at, std::string_view name, std::string_view upTo, Handle* out);
  static void closeHandle(Handle h) noexcept;
  base::Error createNewIn(Handle dir, std::string_view leaf, std::string_view rel, File* out);
  base::Error statIn(Handle dir, std::string_view leaf, std::string_view rel, FileInfo* out);
  base::Error createIn(Handle dir, std::string_view leaf, std::string_view rel, File* out);

  const std::string root_;
  Handle rootHandle_ = noHandle;
  // The directories below the root on the way to the last file, outermost
  // first, each opened relative to the one before it.
  std::vector<Level> levels_;
};

}  // namespace quarnel::platform
