// The mapping between member names and host paths, in both directions.
// Both lower-case by base::lowerName.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::jobs {

// The relative host path a member named name is extracted to: backslashes
// count as separators, the name is cleaned as if rooted so that no ".." can
// climb out, and the result is lower-cased. Empty when nothing is left;
// otherwise elements joined by single "/", none of them empty, "." or "..",
// with no backslash and no "/" at either end, so that joined to a directory
// it names a place inside it.
std::string pakToFs(std::string_view name);

// The member name of a relative host path n: "/" between components, then
// lower-cased. Lower-casing can change the byte length, so the writer's
// name limit applies to the result.
std::string fsToPak(std::string_view n);

}  // namespace quarnel::jobs
