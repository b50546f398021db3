// Fuzzes what the web server reads from the network: the completeness
// check of a received request, URL decoding, the request decoder, the
// parameter and cookie lookups, the parameter removal, the image path and
// the logon form target. Checks that every result stays within its input,
// that header texts carry no line break, that escaped text carries no
// markup, and that an image path never leaves the images directory nor
// names a file through a control byte (a NUL would cut the name opened).
#include "console/requests.h"
#include "foundation/vlTRLog.h"
#include "web/html_text.h"
#include "web/image_files.h"
#include "web/logon.h"
#include "web/request.h"
#include "web/responses.h"
#include "web/router.h"
#include "web/worker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "web_request_fuzz: %s\n", what);
  std::abort();
}

const std::string &imagesDirectory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/vltr-web-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    std::string path = std::string(pattern) + "/images";
    std::filesystem::create_directories(path + "/sub");
    std::FILE *file = std::fopen((path + "/Logo.gif").c_str(), "w");
    if (file != nullptr)
      std::fclose(file);
    vlLog_SetLogFile((std::string(pattern) + "/fuzz.log").c_str());
    vlLog_SetLogLevel(0);
    return path;
  }();
  return directory;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void checkLookups(const std::string &parameters) {
  for (const char *name : {"Printer", "hPassword", "btnLogon", "ckVelorinPrintQSession", "a"}) {
    const std::optional<std::string> value = vltr::web::FindParameterValue(parameters, name);
    if (value) {
      require(value->size() < parameters.size(), "value longer than its text");
      require(!contains(*value, "&"), "value runs past its parameter");
      require(contains(parameters, *value), "value not taken from the text");
    }
    auto decodedValue = vltr::web::FindDecodedParameterValue(parameters, name);
    require(decodedValue.has_value() == value.has_value(), "decoded lookup found another value");
    require(!decodedValue || decodedValue->size() <= value->size(), "decoding grew a value");
    std::string removed = vltr::web::RemoveHTTPHeader(parameters, name);
    require(removed.size() <= parameters.size(), "removal grew the text");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string &images = imagesDirectory();
  std::string request(reinterpret_cast<const char *>(data), size);

  vltr::web::ClassifyRequest(request);

  std::string decodedText = request;
  vltr::web::DecodeURLText(decodedText);
  require(decodedText.size() <= request.size(), "URL decoding grew the text");

  // As the router does: split the request, then decode the path and cookie;
  // parameters stay encoded until each value is looked up.
  vltr::web::DecodedRequest decoded = vltr::web::DecodeRequestType(request);
  if (decoded.method == vltr::web::kMethodNone)
    return 0;
  require(decoded.page.size() <= request.size(), "page longer than the request");
  require(contains(request, decoded.page), "page not taken from the request");
  vltr::web::DecodeURLText(decoded.page);
  if (decoded.parameters) {
    require(decoded.parameters->size() <= request.size() + 2, "parameters too long");
    checkLookups(*decoded.parameters);
  }
  if (decoded.cookie) {
    require(contains(request, *decoded.cookie), "cookie not taken from the request");
    vltr::web::DecodeURLText(*decoded.cookie);
    checkLookups(*decoded.cookie);
  }

  const std::string canonicalImages = std::filesystem::canonical(images).string();
  // The name the image path gives, after "/images" and one more character.
  const std::string_view imageName =
      std::string_view(decoded.page).substr(std::min(decoded.page.size(), std::size_t{8}));
  if (auto path = vltr::web::ImageFilePath(images, decoded.page)) {
    require(path->rfind(canonicalImages + "/", 0) == 0, "image outside its directory");
    require(vltr::console::IsPlainFileName(imageName), "image named with a control byte");
  }
  if (int fd = vltr::web::OpenImageFile(images, decoded.page); fd >= 0) {
    std::string opened =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    close(fd);
    require(opened.rfind(canonicalImages + "/", 0) == 0, "opened image outside its directory");
    require(vltr::console::IsPlainFileName(imageName), "image opened through a control byte");
  }

  std::string header = vltr::web::HeaderSafe(decoded.page + decoded.parameters.value_or(""));
  require(!contains(header, "\r") && !contains(header, "\n"), "line break in a header");

  std::string target = vltr::web::LogonFormTarget(decoded.parameters);
  require(!target.empty() && target[0] == '/', "logon target not a local path");
  require(target.size() == 1 || (target[1] != '/' && target[1] != '\\'),
          "logon target names another host");
  std::string escaped = vltr::web::HtmlEscape(target);
  require(!contains(escaped, "<") && !contains(escaped, "\""), "markup survived escaping");
  return 0;
}
