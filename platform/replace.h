// Replacing a file by a complete new one: the new file is written beside
// the old under a name of its own and put in its place in one step, so the
// old file stays whole until the new one is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace quarnel::platform {

// Creates, for reading and writing, a file in directory dir that did not
// exist, named prefix followed by random letters and digits and ".tmp".
// *path receives its path (dir joined with the name); *out the open file.
// Failures read "open <path>: reason", path being the name last tried.
base::Error createTemp(const std::string& dir, std::string_view prefix, File* out,
                       std::string* path);

// Puts the file at from in the place of the file at to, renaming it there
// in one step: whoever opens to meets the old file or the new one, never
// neither or a part. Files open at to keep reading the old bytes, and the
// replacement takes the old file's permission bits (on Windows its
// attributes). to need not exist. from and to must be on one volume, and
// from must not be open on Windows. On Windows every handle open on to
// must allow deletion (File's handles do). Failures read "rename <to>:
// reason" and leave both files as they were, but for one that Windows
// documents: the old file already removed and the new one unable to take
// its name, when only from is left.
base::Error replaceFile(const std::string& from, const std::string& to);

// Puts the complete new file temp in path's place as replaceFile does, or
// else removes it; but when Windows fails a replacement after the old file
// is gone, the new one is all there is of what path held, and it stays
// under its own name. The failure is replaceFile's.
base::Error replaceOrDiscard(const std::string& temp, const std::string& path);

// Removes the file at path. Failures read "remove <path>: reason".
base::Error removeFile(const std::string& path);

}  // namespace quarnel::platform
