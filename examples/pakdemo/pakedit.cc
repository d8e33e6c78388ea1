// pakedit: changes members of an archive and saves it, over itself unless
// -o names another file. Each change names a member: the first one of that
// name still in the archive.
//
//   pakedit game.pak -d old.txt -m a.txt=b.txt -a docs/readme.txt=readme.txt
//
//   -d NAME           remove the member
//   -m NAME=NEW       rename it
//   -r NAME=FILE      give it the bytes of FILE
//   -a NAME=FILE      add FILE at the end, as NAME
//   -t NAME=TEXT      add TEXT at the end, as NAME (a source in memory)

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <pak999999/edit.h>
#include <pak999999/reader.h>

namespace {

int fail(const pak999999::Error& err) {
  std::fprintf(stderr, "pakedit: %s\n", err.message().c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: pakedit <archive> [-d NAME | -m NAME=NEW | -r NAME=FILE |"
               " -a NAME=FILE | -t NAME=TEXT]... [-o OUTPUT]\n");
  return 2;
}

// Any base::Reader can feed a member; this one hands out a string.
class TextSource final : public pak999999::base::Reader {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  pak999999::Error read(pak999999::base::MutableBytes buf, std::size_t* n) override {
    *n = std::min(buf.size(), text_.size() - pos_);
    std::copy_n(text_.data() + pos_, *n, buf.data());
    pos_ += *n;
    if (*n == 0 && !buf.empty()) return pak999999::base::StreamErrc::eof;
    return {};
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(text_.size()); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// The number of the first member named name that the edit still holds.
bool find(const pak999999::Edit& edit, std::string_view name, std::size_t* i) {
  for (*i = 0; *i < edit.Count(); ++*i) {
    if (!edit.Removed(*i) && edit.Name(*i) == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string output = argv[1];
  std::unique_ptr<pak999999::ReadCloser> archive;
  if (pak999999::Error err = pak999999::OpenReader(argv[1], &archive)) return fail(err);
  // Nothing is read or written until Save.
  pak999999::Edit edit(*archive);
  std::deque<TextSource> texts;  // alive until the save has read them
  for (int a = 2; a < argc; a += 2) {
    if (a + 1 >= argc) return usage();
    const std::string_view op = argv[a];
    const std::string arg = argv[a + 1];
    if (op == "-o") {
      output = arg;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    std::size_t i = 0;
    if (op != "-a" && op != "-t" && !find(edit, name, &i)) {
      std::fprintf(stderr, "pakedit: no member %s\n", name.c_str());
      return 1;
    }
    pak999999::Error err;
    if (op == "-d") {
      err = edit.Remove(i);
    } else if (op == "-m") {
      err = edit.Rename(i, value);
    } else if (op == "-r") {
      err = edit.Replace(i, pak999999::Source::FromPath(value));
    } else if (op == "-a") {
      err = edit.Add(name, pak999999::Source::FromPath(value));
    } else if (op == "-t") {
      TextSource& text = texts.emplace_back(value);
      err = edit.Add(name, pak999999::Source::FromStream(&text, text.size()));
    } else {
      return usage();
    }
    if (err) return fail(err);
  }
  // Written beside the output and renamed over it once complete: a failure
  // leaves the old file as it was, even when it is the archive itself.
  if (pak999999::Error err = edit.Save(output)) return fail(err);
  if (pak999999::Error err = archive->Close()) return fail(err);
  return 0;
}
