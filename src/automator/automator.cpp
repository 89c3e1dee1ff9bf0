#include "automator/automator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "agent/context.h"
#include "agent/managed_file.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/text.h"

namespace automator {

namespace fsx = platform::fsx;
namespace text = platform::text;
using platform::Fail;
using platform::Failf;
using platform::Result;
using platform::Status;

namespace {

constexpr const char* kMetaFile = ".automator.json";
constexpr const char* kZeroTimeText = "0001-01-01T00:00:00Z";

std::string metaPath(const std::string& name) { return fsx::Join({config::AutomatorProjectDir(name), kMetaFile}); }

std::string formatCreatedAt(platform::TimePoint t) {
  if (t == Project::ZeroTime()) return kZeroTimeText;
  return platform::FormatLocalRFC3339Nano(t);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> kScaffoldFiles = {
    {"files/README.md",
     "# files/\n"
     "\n"
     "Range ici tout ce que tu veux conserver dans ce workspace Automator :\n"
     "documents, exports, assets, notes, données d'entrée/sortie.\n"
     "\n"
     "Ce dossier n'est pas lié à git : c'est ton espace de travail libre.\n"},
    {".claude/agents/exemple-subagent.md",
     "---\n"
     "name: exemple-subagent\n"
     "description: Subagent d'exemple. Décris ici précisément quand l'utiliser pour que l'agent principal le "
     "délègue.\n"
     "tools: Read, Grep, Glob, WebSearch, WebFetch\n"
     "---\n"
     "\n"
     "Tu es un subagent d'exemple pour ce workspace Automator.\n"
     "\n"
     "Supprime ou réécris ce fichier pour créer ton propre subagent.\n"},
    {".claude/workflows/exemple-workflow.js",
     "// Workflow d'exemple pour ce workspace Automator.\n"
     "// Lance-le en demandant : \"exécute le workflow exemple-workflow\".\n"
     "\n"
     "export const meta = {\n"
     "  name: 'exemple-workflow',\n"
     "  description: \"Workflow d'exemple — remplace-le par ta vraie automatisation\",\n"
     "  phases: [\n"
     "    { title: 'Collecte', detail: 'rassembler les éléments à traiter' },\n"
     "    { title: 'Synthèse', detail: 'produire le livrable final' },\n"
     "  ],\n"
     "}\n"
     "\n"
     "phase('Collecte')\n"
     "const items = ['un', 'deux', 'trois']\n"
     "\n"
     "phase('Synthèse')\n"
     "const results = await parallel(\n"
     "  items.map((item) => () =>\n"
     "    agent('Traite cet élément et renvoie un court résumé : ' + item)\n"
     "  )\n"
     ")\n"
     "\n"
     "return results.filter(Boolean)\n"},
};

std::string SanitizeName(std::string_view typed) {
  std::string out;
  bool lastHyphen = false;
  for (char32_t cp : text::Decode(text::Trim(typed))) {
    cp = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
      out += static_cast<char>(cp);
      lastHyphen = false;
    } else if (cp == U'-' || cp == U' ' || cp == U'_') {
      if (!lastHyphen && !out.empty()) {
        out += '-';
        lastHyphen = true;
      }
    }
  }
  size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return "";
  size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

Status validateName(std::string_view name) {
  bool ok = !name.empty() && name != "." && name != ".." && name.front() != '-' &&
            name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
  if (!ok) return Failf("nom de workspace invalide : {}", platform::Quote(name));
  return {};
}

bool Exists(const std::string& name) {
  if (!validateName(name)) return false;
  return fsx::Exists(metaPath(name));
}

Status EnsureScaffold(const std::string& name) {
  if (auto v = validateName(name); !v) return v;
  std::string dir = config::AutomatorProjectDir(name);
  for (const auto& sub :
       {std::string(), std::string("files"), std::string(".claude/agents"), std::string(".claude/workflows")}) {
    if (auto m = fsx::MkdirAll(fsx::Join({dir, sub}), 0755); !m) return m;
  }
  for (const auto& [rel, content] : kScaffoldFiles) {
    std::string p = fsx::Join({dir, rel});
    // Anything already there, a link included, is the developer's.
    if (fsx::ExistsNoFollow(p)) continue;
    if (auto w = fsx::WriteFileAtomic(p, content, 0644); !w) return w;
  }
  return {};
}

std::string encodeMeta(const Project& p) {
  platform::json::Json j = platform::json::Json::object();
  j["name"] = p.Name;
  j["description"] = p.Description;
  j["icon"] = p.Icon;
  j["created_by"] = p.CreatedBy;
  j["created_at"] = formatCreatedAt(p.CreatedAt);
  return platform::json::Dump(j);
}

Status writeMeta(const Project& p) {
  if (auto v = validateName(p.Name); !v) return v;
  return agent::WriteManagedFile(
      metaPath(p.Name), encodeMeta(p),
      agent::ManagedWrite{.newMode = 0644, .allowedRoot = config::AutomatorProjectDir(p.Name)});
}

Result<Project> readMeta(const std::string& name) {
  if (auto v = validateName(name); !v) return std::unexpected(v.error());
  // The folder is shared: the record may be a link to /dev/zero or a FIFO
  // planted by anyone, and is never more than a few lines.
  auto data = fsx::ReadRegular(metaPath(name), fsx::kMaxRecordBytes);
  if (!data) return std::unexpected(data.error());
  auto j = platform::json::Parse(*data);
  if (!j) return platform::Wrap(fmt::format("parse {}", metaPath(name)), j.error());
  Project p;
  p.Folder = name;
  if (!j->is_null()) {
    if (!j->is_object()) return Failf("parse {}: not an object", metaPath(name));
    auto text = [&](const char* key, std::string& out) -> Status {
      auto it = j->find(key);
      if (it == j->end() || it->is_null()) return {};
      if (!it->is_string()) return Failf("parse {}: {}: not a string", metaPath(name), key);
      out = it->get<std::string>();
      return {};
    };
    for (auto [key, field] : {std::pair{"name", &p.Name}, std::pair{"description", &p.Description},
                              std::pair{"icon", &p.Icon}, std::pair{"created_by", &p.CreatedBy}}) {
      if (auto r = text(key, *field); !r) return std::unexpected(r.error());
    }
    std::string created;
    if (auto r = text("created_at", created); !r) return std::unexpected(r.error());
    if (!created.empty()) {
      platform::TimePoint t;
      if (created == kZeroTimeText) {
        t = Project::ZeroTime();
      } else if (!platform::ParseRFC3339(created, t)) {
        return Failf("parse {}: created_at: not an RFC 3339 time", metaPath(name));
      }
      p.CreatedAt = t;
    }
  }
  // A record naming another place than its own folder would send callers outside it.
  if (p.Name.empty() || !validateName(p.Name)) p.Name = name;
  return p;
}

Result<std::vector<Project>> ListProjects(std::vector<std::string>* unreadable) {
  const std::string& root = config::AutomatorDir();
  auto entries = fsx::ReadDir(root);
  if (!entries) {
    if (!fsx::ExistsNoFollow(root)) return std::vector<Project>{};
    return std::unexpected(entries.error());
  }
  std::vector<Project> out;
  for (const auto& e : *entries) {
    if (!e.is_dir || e.name.starts_with(".")) continue;
    auto p = readMeta(e.name);
    if (p) {
      out.push_back(std::move(*p));
    } else if (unreadable && fsx::ExistsNoFollow(metaPath(e.name))) {
      // A folder without a record is no workspace; one whose record cannot
      // be read is, and the list says why it is missing.
      unreadable->push_back(p.error().message);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Project& a, const Project& b) { return a.CreatedAt > b.CreatedAt; });
  return out;
}

Result<std::vector<Workspace>> ListWorkspaces(const config::Config& cfg, std::vector<std::string>* unreadable) {
  auto projects = ListProjects(unreadable);
  if (!projects) return std::unexpected(projects.error());
  std::vector<Workspace> out;
  out.reserve(projects->size());
  for (auto& p : *projects) {
    out.push_back(Workspace{.name = p.Folder,
                            .dir = config::AutomatorProjectDir(p.Folder),
                            .description = std::move(p.Description),
                            .createdBy = std::move(p.CreatedBy),
                            .baseSkills = cfg.BaseSkillsForAutomator(p.Folder).size()});
  }
  return out;
}

Result<Created> CreateWorkspace(const std::string& typedName, const std::string& description,
                                const config::Account& creator) {
  std::string name = SanitizeName(typedName);
  if (name.empty()) return Fail("donne un nom au workspace");
  auto [dir, status] = CreateProject(typedName, description, creator);
  if (!status) return std::unexpected(status.error());
  return Created{.name = std::move(name), .dir = std::move(dir)};
}

std::pair<std::string, Status> CreateProject(const std::string& typedName, const std::string& description,
                                             const config::Account& creator) {
  std::string name = SanitizeName(typedName);
  if (name.empty()) return {"", Fail("nom de workspace invalide")};
  std::string dir = config::AutomatorProjectDir(name);
  auto exists = [&] { return Failf("le workspace Automator {} existe deja", platform::Quote(name)); };
  if (Exists(name)) return {dir, exists()};
  if (auto s = EnsureScaffold(name); !s) return {dir, s};

  Project p{.Name = name,
            .Description = text::Trim(description),
            .Icon = "🤖",
            .CreatedBy = creator.name,
            .CreatedAt = platform::Now()};
  // Of two creators of the same workspace exactly one wins.
  if (auto w = fsx::CreateExclusive(metaPath(name), encodeMeta(p), 0644); !w) {
    if (w.error().code == EEXIST) return {dir, exists()};
    return {dir, w};
  }
  for (const char* cli : {"claude", "codex", "opencode"}) {
    (void)agent::InjectAutomatorContext(dir, creator, name, cli);
  }
  return {dir, {}};
}

}  // namespace automator
