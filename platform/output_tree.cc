#include "platform/output_tree.h"

#include <string>

#include "base/path.h"

namespace quarnel::platform {

using base::Error;
using base::checkNames;
using base::cleanPath;
using base::joinPath;

OutputTree::OutputTree(std::string root) : root_(cleanPath(root)) {}

OutputTree::~OutputTree() {
  closeFrom(0);
  if (rootHandle_ != noHandle) closeHandle(rootHandle_);
}

void OutputTree::closeFrom(std::size_t depth) noexcept {
  while (levels_.size() > depth) {
    closeHandle(levels_.back().handle);
    levels_.pop_back();
  }
}

std::string OutputTree::path(std::string_view rel) const { return joinPath(root_, rel); }

// Members come in directory order, so the next file usually shares most of
// its directories with the last one: those stay open and are not walked
// again.
Error OutputTree::parent(std::string_view rel, Handle* dir, std::string_view* leaf) {
  // What the host cannot hold under the name given is never asked for.
  if (Error err = checkNames(root_, rel)) return err;
  if (rootHandle_ == noHandle) {
    if (Error err = openRoot(rel)) return err;
  }
  Handle at = rootHandle_;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t slash; (slash = rel.find('/', start)) != std::string_view::npos;
       start = slash + 1, ++depth) {
    const std::string_view name = rel.substr(start, slash - start);
    if (depth < levels_.size()) {
      if (levels_[depth].name == name) {
        at = levels_[depth].handle;
        continue;
      }
      closeFrom(depth);
    }
    Handle h = noHandle;
    if (Error err = openLevel(at, name, rel.substr(0, slash), &h)) return err;
    levels_.push_back({std::string(name), h});
    at = h;
  }
  *dir = at;
  *leaf = rel.substr(start);
  return {};
}

template <typename Out>
Error OutputTree::inParent(std::string_view rel, InParent<Out> op, Out* out) {
  Handle dir = noHandle;
  std::string_view leaf;
  if (Error err = parent(rel, &dir, &leaf)) return err;
  return (this->*op)(dir, leaf, rel, out);
}

Error OutputTree::createNew(std::string_view rel, File* out) {
  return inParent(rel, &OutputTree::createNewIn, out);
}

Error OutputTree::stat(std::string_view rel, FileInfo* out) {
  return inParent(rel, &OutputTree::statIn, out);
}

Error OutputTree::create(std::string_view rel, File* out) {
  return inParent(rel, &OutputTree::createIn, out);
}

}  // namespace quarnel::platform
