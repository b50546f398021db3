// The images under "/images": the file a path names inside the images
// directory, never outside it, and the reply that carries it.
//
// A name that leaves the directory (".." components, absolute names,
// symbolic links pointing outside, also after URL decoding) or holds a
// control byte (NUL included) is not found.
#pragma once

#include "network/vlTRIP.h"

#include <optional>
#include <string>
#include <string_view>

namespace vltr::web {

inline constexpr std::string_view kImagesPrefix = "/images";

// The image file a /images path names inside imagesDirectory, or nullopt
// when the name is empty, holds a control byte or leaves that directory
// (".." components, absolute names, symbolic links pointing outside).
std::optional<std::string> ImageFilePath(const std::string &imagesDirectory, std::string_view page);

// The regular file a /images path names inside imagesDirectory, opened for
// reading, or -1 where ImageFilePath finds none. The kernel resolves the
// name beneath the directory in one call; only a name it refuses to
// resolve that way (an absolute link) is resolved by ImageFilePath.
int OpenImageFile(const std::string &imagesDirectory, std::string_view page);

// The Content-type of an image file, by its extension.
std::string ImageContentType(std::string_view name);

// Sends the image a /images path names, with a status line, type and
// length, so every browser takes it as an HTTP reply; the not-found page
// when there is none.
void ServeImage(VLIPHANDLE connection, std::string_view page);

} // namespace vltr::web
