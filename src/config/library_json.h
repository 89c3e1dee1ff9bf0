#pragma once
// The tool library can weigh tens of megabytes and is read each time a page
// of tools opens: it gets a reader on simdjson that gives exactly what the
// general JSON path gives, which stays the reference and the fallback.
#include <optional>
#include <string>

#include "config/config.h"

namespace config::detail {

// Bytes of spare capacity the fast reader wants after the text.
size_t LibraryTextPadding();
// The library, or nullopt when simdjson reports any error or the text holds
// something only the general reader decodes the same way (a repeated key
// that is read): the caller then uses the general reader.
std::optional<LibraryFile> DecodeLibraryFast(const std::string& text);
// The library on the general JSON path, which the fast reader must match.
LibraryFile DecodeLibraryGeneral(const std::string& text);

}  // namespace config::detail
