// pakdemo: writes a two-member archive, then opens it and prints the names
// and sizes of its members.
//
//   pakdemo demo.pak

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "pak999999/reader.h"
#include "pak999999/writer.h"

namespace {

int fail(const pak999999::Error& err) {
  std::fprintf(stderr, "pakdemo: %s\n", err.message().c_str());
  return 1;
}

pak999999::Error addMember(pak999999::Writer& w, std::string_view name,
                           std::string_view text) {
  if (pak999999::Error err = w.Create(name)) return err;
  std::size_t n = 0;
  return w.Write({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, &n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pakdemo <archive>\n");
    return 2;
  }
  const std::string path = argv[1];

  std::unique_ptr<pak999999::Writer> w;
  if (pak999999::Error err = pak999999::OpenWriter(path, &w)) return fail(err);
  if (pak999999::Error err = addMember(*w, "hello.txt", "hello, world\n")) return fail(err);
  if (pak999999::Error err = addMember(*w, "maps/start.map", "{}\n")) return fail(err);
  if (pak999999::Error err = w->Close()) return fail(err);

  std::unique_ptr<pak999999::ReadCloser> r;
  if (pak999999::Error err = pak999999::OpenReader(path, &r)) return fail(err);
  for (const pak999999::File& f : r->File()) {
    std::printf("%u %.*s\n", static_cast<unsigned>(f.Filelen()),
                static_cast<int>(f.Name().size()), f.Name().data());
  }
  return r->Close() ? 1 : 0;
}
