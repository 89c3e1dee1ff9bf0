#include "preview/preview.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/background.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace preview {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
using namespace std::chrono_literals;

constexpr size_t kMaxSubdomainBytes = 63;
constexpr int64_t kFirstPort = 3001;
constexpr auto kSudoTimeout = 20s;
constexpr auto kReloadTimeout = 60s;

// sudo never asks for a password here: the reload runs from a background
// task and the interface owns the terminal, so a prompt would hang forever.
proc::Command sudo(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  proc::Command c;
  c.argv = {"sudo", "-n"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.timeout = timeout;
  c.combine_output = true;
  return c;
}

bool runSudo(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  auto r = proc::Run(sudo(std::move(args), timeout));
  return r && r->Success();
}

[[nodiscard]] platform::Status writeSite(const std::string& path, const std::string& content) {
  const std::string& dir = config::CaddyPreviewsDir();
  if (!fsx::MkdirAll(dir, 0755)) (void)runSudo({"mkdir", "-p", dir}, kSudoTimeout);
  if (fsx::WriteFileAtomic(path, content, 0644)) return {};

  proc::Command tee = sudo({"tee", path}, kSudoTimeout);
  tee.input = content;
  auto res = proc::CombinedOutput(tee);
  if (res.status) return {};
  std::string detail = res.output.empty() ? res.status.error().message : res.output;
  return platform::Failf("write caddy config: {}", detail);
}

// Adding and removing a site reload the proxy the same way, from the main
// configuration that takes in every site file.
bool reloadProxy(const std::string& caddyfile) {
  return runSudo({"caddy", "reload", "--config", caddyfile}, kReloadTimeout);
}

// sudo only where the launcher's own rights are not enough: a file already
// gone needs nothing, one removed directly needs no root. What says the site
// is gone is the file's absence, not sudo's status.
[[nodiscard]] platform::Status removeSite(const std::string& path) {
  auto direct = fsx::RemoveFile(path);
  if (direct) return {};
  auto res = proc::CombinedOutput(sudo({"rm", "-f", path}, kSudoTimeout));
  auto left = fsx::Lstat(path);
  if (!left && left.error().code == ENOENT) return {};
  // Removed by root from a folder this account cannot look into.
  if (res.status && !left) return {};
  std::string detail =
      platform::text::Trim(res.output.empty() && !res.status ? res.status.error().message : res.output);
  std::string bySudo = res.status ? "sudo -n rm -f l'a laissé" : fmt::format("sudo -n rm -f: {}", detail);
  return platform::Failf("son fichier de site {} n'a pas pu être supprimé ({}; {})", path, direct.error().message,
                         bySudo);
}

void reloadTask(const std::string& path, const std::string& caddyfile) {
  if (reloadProxy(caddyfile)) return;
  // The proxy refused the configuration: take the site out again so the
  // proxy keeps serving every other site.
  (void)removeSite(path);
  (void)reloadProxy(caddyfile);
}

void startReload(const std::string& path) {
  std::string caddyfile = caddyfilePath();
  if (!platform::background::Start([path, caddyfile] { reloadTask(path, caddyfile); })) reloadTask(path, caddyfile);
}

}  // namespace

std::string buildSubdomain(const std::string& project, const std::string& branch) {
  // A host label holds only a-z, 0-9 and "-", neither starting nor ending
  // with "-": anything else (".", "_", spaces, accented letters, each byte of
  // them) becomes one "-", so every project and branch gets a site.
  std::string sub;
  for (char c : platform::text::AsciiLower(project + "-" + branch)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      sub.push_back(c);
    } else if (!sub.empty() && sub.back() != '-') {
      sub.push_back('-');
    }
  }
  if (sub.size() > kMaxSubdomainBytes) sub.resize(kMaxSubdomainBytes);
  while (!sub.empty() && sub.back() == '-') sub.pop_back();
  return sub;
}

std::optional<std::pair<std::string, int64_t>> RecordedAddress(const config::PreviewsFile& previews,
                                                               const std::string& project, const std::string& branch) {
  for (const auto& p : previews.previews)
    if (p.project == project && p.branch == branch) return std::make_pair(config::PreviewAddress(p.subdomain), p.port);
  return std::nullopt;
}

std::pair<std::string, int64_t> AddressOf(const config::PreviewsFile& previews, const std::string& project,
                                          const std::string& branch) {
  if (auto recorded = RecordedAddress(previews, project, branch)) return *recorded;
  return {config::PreviewAddress(buildSubdomain(project, branch)), 0};
}

bool validSubdomain(const std::string& subdomain) {
  if (subdomain.empty()) return false;
  for (char c : subdomain) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string sitePath(const std::string& subdomain) {
  return fmt::format("{}/{}.caddy", config::CaddyPreviewsDir(), subdomain);
}

std::string siteContent(const std::string& subdomain, int64_t port) {
  return fmt::format(
      "{}.{} {{\n"
      "    header X-Robots-Tag \"noindex, nofollow\"\n"
      "    @robots path /robots.txt\n"
      "    handle @robots {{\n"
      "        respond \"User-agent: *\\nDisallow: /\" 200\n"
      "    }}\n"
      "    reverse_proxy localhost:{}\n"
      "}}\n",
      subdomain, config::Domain(), port);
}

std::string caddyfilePath() { return fsx::Join({fsx::Dir(config::CaddyPreviewsDir()), "Caddyfile"}); }

void waitReloads() { platform::background::WaitAll(); }

platform::Result<Site> EnsurePreview(config::Config& cfg, const std::string& project, const std::string& branch,
                                     const std::string& user) {
  Site site;
  site.subdomain = buildSubdomain(project, branch);
  if (!validSubdomain(site.subdomain)) {
    return platform::Failf("preview: le projet {} et la branche {} ne donnent aucun nom de site",
                           platform::Quote(project), platform::Quote(branch));
  }

  // Most launches find their site already there: answer from a plain read
  // and write nothing.
  config::PreviewsFile disk = config::LoadPreviews();
  for (const auto& p : disk.previews) {
    if (p.subdomain == site.subdomain) {
      site.port = p.port;
      cfg.Previews = std::move(disk);
      return site;
    }
  }

  std::optional<platform::Error> failure;
  std::optional<config::PreviewsFile> after;
  bool ran = false;
  auto saved = config::UpdatePreviews([&](config::PreviewsFile& f) {
    ran = true;
    after = f;
    // Another launcher may have created the site since the read above.
    for (const auto& p : f.previews) {
      if (p.subdomain == site.subdomain) {
        site.port = p.port;
        return;
      }
    }
    int64_t port = f.next_port == 0 ? kFirstPort : f.next_port;
    site.port = port;
    if (port < 1 || port > 65535) {
      failure = platform::Error{fmt::format("preview port {} is outside 1-65535", port)};
      return;
    }
    std::string path = sitePath(site.subdomain);
    if (auto w = writeSite(path, siteContent(site.subdomain, port)); !w) {
      failure = w.error();
      return;
    }
    config::Preview rec;
    rec.subdomain = site.subdomain;
    rec.port = port;
    rec.project = project;
    rec.branch = branch;
    rec.user = user;
    f.previews.push_back(std::move(rec));
    f.previews_null = false;
    f.next_port = port + 1;
    site.created = true;
    after = f;
  });
  if (!ran) return platform::Wrap("previews", saved.error());
  if (failure) return std::unexpected(*failure);
  if (site.created) {
    const std::string path = sitePath(site.subdomain);
    if (!saved) {
      // Without its record the port would be handed out again and the site
      // would serve another branch: the site goes too, before any reload.
      (void)removeSite(path);
      return platform::Wrap("previews", saved.error());
    }
    startReload(path);
  }
  cfg.Previews = std::move(*after);
  return site;
}

platform::Status RemovePreview(config::Config& cfg, const std::string& subdomain) {
  // The site goes first and the record only once the site is gone: a record
  // left without its site only keeps its port from being handed out again,
  // while a site left without its record would route the host on, and serve
  // the next branch given that port. Both happen under the file's lock, so
  // no launcher takes the subdomain in between.
  bool ran = false;
  std::optional<platform::Error> siteStays;
  std::optional<config::PreviewsFile> after;
  auto saved = config::UpdatePreviews([&](config::PreviewsFile& f) {
    ran = true;
    // The name comes from a shared file anyone may edit: only a name that
    // EnsurePreview could have written becomes a path handed to `sudo rm`.
    if (validSubdomain(subdomain)) {
      if (auto removed = removeSite(sitePath(subdomain)); !removed) {
        siteStays = removed.error();
        return;
      }
    }
    std::erase_if(f.previews, [&](const config::Preview& p) { return p.subdomain == subdomain; });
    after = f;
  });
  const std::string shown = platform::Quote(subdomain);
  if (siteStays) return platform::Failf("l'aperçu {} n'a pas été retiré: {}", shown, siteStays->message);
  if (!ran) return platform::Failf("l'aperçu {} n'a pas été retiré: {}", shown, saved.error().message);
  // The site is gone: the proxy forgets it, whatever became of the record.
  (void)reloadProxy(caddyfilePath());
  if (!saved) {
    return platform::Failf("l'aperçu {}: site retiré, mais son enregistrement reste: {}", shown, saved.error().message);
  }
  cfg.Previews = std::move(*after);
  return {};
}

platform::Result<config::Config> StopPreview(const std::string& subdomain) {
  config::Config scratch;
  if (auto removed = RemovePreview(scratch, subdomain); !removed) return std::unexpected(removed.error());
  return config::Load();
}

}  // namespace preview
