// Changing an archive from a front end: the front end keeps a plan of
// steps (with its own undo) and hands it over whole when the user saves;
// the job replays it on a fresh edit of the archive and writes the result.
//
// Members are numbered as pak999999::Edit numbers them: the archive's own
// from 0 in directory order, which is listEntries' order for either kind,
// then the added ones in the order of their steps. A removed member keeps
// its number and takes no further step.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "jobs/console.h"

namespace quarnel::jobs {

using base::Error;

struct EditStep {
  enum class Kind : std::uint8_t { remove, rename, replace, add };
  Kind kind = Kind::remove;
  // The member a remove, rename or replace applies to.
  std::uint32_t member = 0;
  // The new name of a rename or an add: 1 to 56 bytes, stored as given.
  std::string name;
  // The host file whose bytes a replace or an add takes, read at the save.
  std::string path;
};

using EditPlan = std::vector<EditStep>;

inline EditStep removeStep(std::uint32_t member) {
  return {EditStep::Kind::remove, member, {}, {}};
}
inline EditStep renameStep(std::uint32_t member, std::string name) {
  return {EditStep::Kind::rename, member, std::move(name), {}};
}
inline EditStep replaceStep(std::uint32_t member, std::string path) {
  return {EditStep::Kind::replace, member, {}, std::move(path)};
}
inline EditStep addStep(std::string name, std::string path) {
  return {EditStep::Kind::add, 0, std::move(name), std::move(path)};
}

enum class OutputKind { pak, pkz };

// Applies plan to the archive (a PAK archive by its ident, else a ZIP file,
// edited as the PAK archive -u makes of it) and writes the result to out:
// as a PAK archive, exactly what pak999999::Edit saves for the same steps,
// or as the ZIP file -z makes of that archive. out may be the archive
// itself.
//
// Failures leave out as it was and no file of the job's beside it (the
// temporary files live in out's directory, to be renamed in one step).
// They pass through from where they happen: a step on a number the edit
// lacks or has removed fails with JobErrc::noSuchMember, as saveMember
// does; a bad name with pak999999's errEmptyName or errNameTooLong; a
// source file that cannot be read with the OS error and its path; a ZIP
// file that -u refuses, with -u's failure.
//
// Progress comes in a phase per pass over the data, each starting with its
// totals: -u's for a ZIP file, then the edit's (the members to write; the
// bytes only once written), then -z's for a PKZ output.
Error saveEdited(const std::string& archive, const EditPlan& plan, const std::string& out,
                 OutputKind kind, Console& console, ProgressObserver* progress = nullptr);

}  // namespace quarnel::jobs
