// Changing an opened archive: members removed, renamed, given new bytes or
// added at the end, and the result saved as a new archive, over the old one
// if the caller likes.
//
// Members are numbered: the archive's own from 0 in directory order, then
// the added ones in the order they were added. A number stays with its
// member for the whole edit, whatever happens to the others, and a removed
// member keeps its number (it is simply left out).
//
// The saved archive holds the members not removed, in the order of their
// numbers, each under its name with its bytes, and is exactly what Writer
// makes of that list: the header, the members back to back, the directory.
// Untouched members keep their name and bytes, duplicate names included.
// Nothing is read from the archive or from a source before a save.
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "pak999999/errors.h"
#include "pak999999/reader.h"
#include "pak999999/writer.h"

namespace pak999999 {

// Where the bytes of an added or replaced member come from.
class Source {
 public:
  // The host file at path as it is when the edit is saved: opened then, and
  // copied from its start to its end.
  static Source FromPath(std::string path) {
    Source s;
    s.path_ = std::move(path);
    return s;
  }
  // Exactly size bytes read from stream, from where it stands when the
  // member's turn comes in a save. The stream must outlive the saves and is
  // not rewound: a second save reads on from where the first stopped.
  static Source FromStream(base::Reader* stream, std::uint32_t size) {
    Source s;
    s.stream_ = stream;
    s.size_ = size;
    return s;
  }

  const std::string& path() const noexcept { return path_; }
  base::Reader* stream() const noexcept { return stream_; }
  std::uint32_t size() const noexcept { return size_; }

 private:
  Source() = default;
  std::string path_;
  base::Reader* stream_ = nullptr;
  std::uint32_t size_ = 0;
};

class Edit {
 public:
  // Starts an edit of archive, which must outlive the Edit: untouched
  // members are read from it when the edit is saved.
  explicit Edit(Reader& archive);
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;

  // How many numbers there are: the archive's members and the added ones,
  // removed ones included.
  std::size_t Count() const noexcept { return slots_.size(); }
  // Whether member i has been removed; false for numbers out of range.
  bool Removed(std::size_t i) const noexcept;
  // Member i's name as the saved archive will have it, empty for numbers out
  // of range.
  std::string_view Name(std::size_t i) const noexcept;

  // Each of these fails with errNoSuchFile, changing nothing, when i is not
  // a number of the edit or names a removed member.

  // Leaves member i out of the saved archive.
  Error Remove(std::size_t i);
  // Gives member i the name name, 1 to MaxFileName bytes stored as given,
  // as Writer::Create stores them (readers end a name at its first NUL);
  // errEmptyName or errNameTooLong otherwise, changing nothing.
  Error Rename(std::size_t i, std::string_view name);
  // Gives member i the bytes of src in place of its own.
  Error Replace(std::size_t i, Source src);
  // Appends a member named name (as for Rename) with the bytes of src and
  // stores its number in *i, if i is given.
  Error Add(std::string_view name, Source src, std::size_t* i = nullptr);

  // Writes the edited archive through a new file in path's directory and
  // puts it in path's place, over whatever file is there (the archive being
  // edited included), only once it is complete. Any failure leaves the file
  // at path as it was and removes the new file. Before anything is written,
  // the archive's limits are checked with the errors Writer would give
  // (errTooManyFiles, errFileTooBig, errBadDirOfs), against the sizes the
  // sources have then; a source file that cannot be examined fails as
  // "stat <path>: reason". Writing fails with the first failure met: the
  // file system's ("write <new file>: no space left on device"), a source's
  // (StreamErrc::eof for a stream or an archive that ends too soon), or
  // putting the file in place ("rename <path>: reason"). The archive's
  // Reader goes on reading the old archive afterwards; where the host can,
  // untouched members are copied inside the kernel. On POSIX hosts a
  // symbolic link at path is replaced by the new file, not followed.
  Error Save(const std::string& path);

  // Writes the edited archive to w from position 0, with the checks,
  // order and failures of Save; what w holds after a failure is the
  // caller's to discard (readers refuse it, as they do an unfinished
  // Writer's).
  Error SaveTo(base::WriteSeeker* w);

 private:
  // A member of the edit: the archive's (from) or an added one (nullptr),
  // and the index of its changes in changes_ plus one, or 0 for none.
  struct Slot {
    const pak999999::File* from;
    std::uint32_t change;
    bool removed;
  };
  struct Change {
    std::string name;
    bool renamed = false;
    std::optional<Source> source;
  };

  Slot* live(std::size_t i) noexcept;
  Change& changeOf(Slot& s);
  const Change* changeOf(const Slot& s) const noexcept;
  Error checkLimits() const;
  Error sizeOf(const Slot& s, std::int64_t* size) const;
  Error writeAll(std::unique_ptr<Writer> w);
  Error copyBytes(Writer& w, const Slot& s);
  Error copyKept(Writer& w, const pak999999::File& f);

  Reader& archive_;
  std::vector<Slot> slots_;
  std::vector<Change> changes_;
};

}  // namespace pak999999
