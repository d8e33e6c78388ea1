// pakdemo: writes a two-member archive, lists it, finds one member by name
// and prints its text, streams the other through a reader of its own, then
// opens the same archive again from memory.
//
//   pakdemo demo.pak

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pak999999/reader.h>
#include <pak999999/version.h>
#include <pak999999/writer.h>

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

// Streams a member through the reader File::Open hands out: the way to pass
// on a member of any size without holding it whole.
pak999999::Error readStreamed(const pak999999::File& f, std::string* out) {
  auto member = f.Open();
  char piece[4096];
  out->clear();
  while (out->size() < f.Filelen()) {
    // Asking for no more than is left keeps the reader short of its end,
    // where it would report end-of-data along with the last bytes.
    const std::size_t want = std::min(sizeof piece, f.Filelen() - out->size());
    std::size_t n = 0;
    if (pak999999::Error err =
            member.read({reinterpret_cast<unsigned char*>(piece), want}, &n)) {
      return err;
    }
    out->append(piece, n);
  }
  return {};
}

void list(const pak999999::Reader& r) {
  for (const pak999999::File& f : r.File()) {
    std::printf("%u %.*s\n", static_cast<unsigned>(f.Filelen()),
                static_cast<int>(f.Name().size()), f.Name().data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pakdemo <archive>\n");
    return 2;
  }
  const std::string path = argv[1];
  std::printf("pak999999 %s\n", pak999999::Version);

  std::unique_ptr<pak999999::Writer> w;
  if (pak999999::Error err = pak999999::OpenWriter(path, &w)) return fail(err);
  if (pak999999::Error err = addMember(*w, "hello.txt", "hello, world\n")) return fail(err);
  if (pak999999::Error err = addMember(*w, "maps/start.map", "{}\n")) return fail(err);
  if (pak999999::Error err = w->Close()) return fail(err);

  std::unique_ptr<pak999999::ReadCloser> r;
  if (pak999999::Error err = pak999999::OpenReader(path, &r)) return fail(err);
  list(*r);

  // One member by name, read whole into a buffer of its length.
  const pak999999::File* hello = r->Find("hello.txt");
  if (hello == nullptr) return 1;
  std::string text(hello->Filelen(), '\0');
  std::size_t n = 0;
  if (pak999999::Error err =
          hello->Read({reinterpret_cast<unsigned char*>(text.data()), text.size()}, &n)) {
    return fail(err);
  }
  std::printf("hello.txt: %s", text.c_str());

  const pak999999::File* map = r->Find("maps/start.map");
  if (map == nullptr) return 1;
  if (pak999999::Error err = readStreamed(*map, &text)) return fail(err);
  std::printf("maps/start.map: %s", text.c_str());
  if (pak999999::Error err = r->Close()) return fail(err);

  // The same archive from bytes in memory, which must outlive the Reader.
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  std::unique_ptr<pak999999::Reader> m;
  if (pak999999::Error err = pak999999::OpenReaderMemory(bytes, &m)) return fail(err);
  std::printf("from memory:\n");
  list(*m);
  return 0;
}
