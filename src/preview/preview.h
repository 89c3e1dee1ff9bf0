#pragma once
// Preview sites: every branch is reachable at "https://" + subdomain + "." +
// the base domain, where the reverse proxy (Caddy) forwards to the local port
// of the branch's dev server. This module hands out the port, writes one site
// file per subdomain (through `sudo -n` when the folder is not writable),
// has the proxy reload in the background, and removes sites again.
//
// Ports are handed out under the lock of previews.json on a fresh read, so two
// launchers never take the same port and no other developer's record is lost.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "config/config.h"
#include "platform/error.h"

namespace preview {

struct Site {
  std::string subdomain;
  int64_t port = 0;
  // True only when this call wrote a new site file and record.
  bool created = false;
};

// The site of the branch: the existing record's port when there is one
// (nothing written, nothing reloaded), otherwise a new port, site file and
// record, with a proxy reload started in the background. A project and
// branch without a single letter or digit, or a port outside 1-65535, is
// refused before anything is written. When the new record cannot be saved,
// the site file just written is removed again (no reload) and the error
// returned. cfg's previews part is replaced by the record as it is on disk
// afterwards.
[[nodiscard]] platform::Result<Site> EnsurePreview(config::Config& cfg, const std::string& project,
                                                   const std::string& branch, const std::string& user);

// The preview of a branch as the launch and the session loop announce it:
// the address and port of the first record of the project and branch
// (whoever made it), else the address the branch's site will get, port 0.
std::pair<std::string, int64_t> AddressOf(const config::PreviewsFile& previews, const std::string& project,
                                          const std::string& branch);
// The recorded site of the branch only; none when it has no record yet.
std::optional<std::pair<std::string, int64_t>> RecordedAddress(const config::PreviewsFile& previews,
                                                               const std::string& project, const std::string& branch);

// Removes the site file (through `sudo -n rm -f` only when the launcher
// cannot remove it itself), then drops every record of the subdomain and
// reloads the proxy from its main configuration, as a new site does. cfg's
// previews part is replaced by the record as it is on disk afterwards. When
// the site file stays (even sudo could not remove it) or the records cannot
// be read, nothing is dropped and the error says why (cfg unchanged); when
// only the save fails, the site is gone and the error says the record
// stays. The reload is best effort.
[[nodiscard]] platform::Status RemovePreview(config::Config& cfg, const std::string& subdomain);

// The previews screen's stop: RemovePreview of the subdomain, working on the
// previews file as it is now under its lock (records other launchers added
// meanwhile stay), then the whole configuration read afresh for the screen.
// The site file is removed only when the subdomain is one EnsurePreview
// could have made: another name has no site of its own, and its record goes.
[[nodiscard]] platform::Result<config::Config> StopPreview(const std::string& subdomain);

// ---- Internal, exposed for tests -------------------------------------------

// The one subdomain rule: project + "-" + branch, lower-cased, every run of
// characters other than a-z and 0-9 ("/" included) as one "-", cut to 63
// bytes, no "-" at either end. Empty when neither has a letter or digit.
std::string buildSubdomain(const std::string& project, const std::string& branch);
// Only lower-case ASCII letters, digits and "-", and not empty.
bool validSubdomain(const std::string& subdomain);
// The site file's path and content.
std::string sitePath(const std::string& subdomain);
std::string siteContent(const std::string& subdomain, int64_t port);
// The proxy's main configuration, next to the site folder.
std::string caddyfilePath();
// Blocks until every background task of this process, reloads included, has ended.
void waitReloads();

}  // namespace preview
