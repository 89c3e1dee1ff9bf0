#pragma once
// The tool library can weigh tens of megabytes and is read each time a
// library page opens. Its list shows only a few fields of each entry, so it
// gets a reader that walks the text once and builds no tree, giving exactly
// what the general JSON path gives; that path stays the reference and the
// fallback.
#include <optional>
#include <string_view>

#include "config/config.h"

namespace config::detail {

// The library, or nullopt when the text is not valid JSON or holds something
// only the general reader decodes the same way (a repeated key, an escaped
// key, a number beyond 64 bits, very deep nesting, a top level that is not an
// object): the caller then uses the general reader.
std::optional<LibraryFile> DecodeLibraryFast(std::string_view text);
// The same walk keeping what the library pages list, with each record's place.
std::optional<LibraryList> DecodeLibraryListFast(std::string_view text);
// One entry's record alone (an object and blanks): nullopt as above.
std::optional<LibraryItem> DecodeLibraryRecordFast(std::string_view text);

}  // namespace config::detail
