#include "automator/automator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "agent/context.h"
#include "agent/managed_file.h"
#include "config/fast_fields.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/json_keys.h"
#include "platform/listing.h"
#include "platform/parts.h"
#include "platform/text.h"

namespace automator {

namespace fsx = platform::fsx;
namespace json = platform::json;
namespace text = platform::text;
using platform::Fail;
using platform::Failf;
using platform::Result;
using platform::Status;

namespace {

constexpr const char* kMetaFile = ".automator.json";

std::string metaPath(const std::string& name) { return fsx::Join({config::AutomatorProjectDir(name), kMetaFile}); }

// The record's keys, in the order they are written: its writer and both its
// readers go by them. Unknown keys are not kept.
constexpr std::array<json::Field<Project, std::string, platform::TimePoint>, 5> kFields = {{
    {"name", &Project::Name},
    {"description", &Project::Description},
    {"icon", &Project::Icon},
    {"created_by", &Project::CreatedBy},
    {"created_at", &Project::CreatedAt},
}};
constexpr auto kKeys = json::KeysOf(kFields);
static_assert(json::NoJsonText(kFields), "the record's writer has no error to give");
// A time the record lacks is the one the rows store as the zero time.
static_assert(Project::ZeroTime() == platform::TimePoint::min());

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
  auto j = json::WriteFields(p, kFields);
  return json::Dump(j ? std::move(*j) : json::Json::object());
}

Status writeMeta(const Project& p) {
  if (auto v = validateName(p.Name); !v) return v;
  return agent::WriteManagedFile(
      metaPath(p.Name), encodeMeta(p),
      agent::ManagedWrite{.newMode = 0644, .allowedRoot = config::AutomatorProjectDir(p.Name)});
}

namespace {

// The general reader's checks of the record's values: the first wrong one
// is the error, `shown` (the record's path) in it.
struct StrictIn {
  const std::string& shown;
  std::optional<platform::Error> error;

  std::string String(const json::Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    wrong(key, "not a string");
    return {};
  }
  void NotTime(const char* key) { wrong(key, "not an RFC 3339 time"); }
  void wrong(const char* key, const char* why) {
    if (!error) error = platform::Error{.message = fmt::format("parse {}: {}: {}", shown, key, why)};
  }
};

// The record decoded by the general JSON reader, which gives the reason of
// every failure; `shown` is the record's path in them.
[[nodiscard]] Result<Project> decodeGeneral(std::string_view data, const std::string& shown) {
  auto j = json::Parse(data);
  if (!j) return platform::Wrap(fmt::format("parse {}", shown), j.error());
  Project p;
  if (j->is_null()) return p;
  if (!j->is_object()) return Failf("parse {}: not an object", shown);
  StrictIn in{shown, std::nullopt};
  json::ReadFields(*j, kFields, in, p);
  if (in.error) return std::unexpected(std::move(*in.error));
  return p;
}

// The common record read without a JSON tree, by the rows' fast reader.
// nullopt for anything else, which the general reader then decodes (or
// refuses, with its reason).
std::optional<Project> decodeFast(simdjson::dom::parser& parser, std::string_view data, size_t spare) {
  namespace dom = simdjson::dom;
  dom::element doc;
  dom::object obj;
  if (parser.parse(data.data(), data.size(), spare < simdjson::SIMDJSON_PADDING).get(doc) != simdjson::SUCCESS ||
      doc.get(obj) != simdjson::SUCCESS)
    return std::nullopt;
  Project p;
  if (!config::detail::DecodeFieldsFast(obj, kFields, kKeys, p)) return std::nullopt;
  return p;
}

// A parser for small records: its buffers are made once for a whole listing.
simdjson::dom::parser recordParser() {
  simdjson::dom::parser parser;
  // Room for any usual record; a bigger one grows it (and a failure here is
  // met again, and answered, by the first parse).
  [[maybe_unused]] const auto made = parser.allocate(4096);
  return parser;
}

// The record of the workspace folder `name`: the fast reader for what it
// takes, else the general one, so every record decodes as the general reader
// alone would decode it.
[[nodiscard]] Result<Project> decodeMeta(simdjson::dom::parser& parser, const std::string& data,
                                         const std::string& name, const std::string& shown) {
  auto fast = decodeFast(parser, data, data.capacity() - data.size());
  auto p = fast ? Result<Project>(std::move(*fast)) : decodeGeneral(data, shown);
  if (!p) return p;
  p->Folder = name;
  // A record naming another place than its own folder would send callers outside it.
  if (p->Name.empty() || !validateName(p->Name)) p->Name = name;
  return p;
}

// Where a listed record sorts: newest first, ties in folder-name order.
struct SortKey {
  platform::TimePoint at;
  uint32_t index;  // the folder's place in name order
  bool listed = false;

  bool operator<(const SortKey& o) const {
    if (listed != o.listed) return listed;
    if (at != o.at) return at > o.at;
    return index < o.index;
  }
};

// Moves rows[keys[j].index] to place j for every j, in place: a second list
// of the size would be as many fresh pages to fault in.
template <class Row>
void putInOrder(std::vector<Row>& rows, std::vector<SortKey>& keys) {
  for (size_t start = 0; start < rows.size(); ++start) {
    if (keys[start].index == start) continue;
    Row held = std::move(rows[start]);
    size_t at = start;
    while (true) {
      const size_t from = keys[at].index;
      keys[at].index = static_cast<uint32_t>(at);  // done
      if (from == start) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
}

// Every workspace folder's row, made by make(record, folder's path) from its
// readable record, newest first; a folder without a record is skipped, one
// whose record cannot be read is skipped with the reason added to
// `unreadable` (in folder-name order). A workspace is one open, fstat and
// read, yet that is tens of thousands of system calls for a big root: the
// folders are shared between a few threads.
template <class Row, class Make>
[[nodiscard]] Result<std::vector<Row>> listRows(std::vector<std::string>* unreadable, const Make& make) {
  const std::string& root = config::AutomatorDir();
  auto dir = fsx::OpenDir(root, /*followLinks=*/true);
  if (!dir) {
    if (!fsx::ExistsNoFollow(root)) return std::vector<Row>{};
    return std::unexpected(dir.error());
  }
  auto entries = fsx::ReadDirAt(dir->get());
  if (!entries) return std::unexpected(entries.error());
  std::vector<const std::string*> names;
  for (const auto& e : *entries)
    if (e.is_dir && !e.name.starts_with(".")) names.push_back(&e.name);
  // A valid name is one plain element: joining it to the root cleans nothing
  // in it, so the root's cleaned form is worked out once.
  const std::string sample = config::AutomatorProjectDir("w");
  const std::string prefix = sample.substr(0, sample.size() - 1);

  std::vector<Row> rows(names.size());
  std::vector<SortKey> keys(names.size());
  const size_t parts = platform::parts::Count(names.size(), 1024);
  std::vector<std::vector<std::string>> why(parts);
  auto read = [&](size_t part, size_t from, size_t to) {
    simdjson::dom::parser parser = recordParser();
    std::string rel;
    std::string shown;
    for (size_t i = from; i < to; ++i) {
      const std::string& name = *names[i];
      rel.assign(name).append("/").append(kMetaFile);
      shown.assign(prefix).append(rel);
      Result<Project> p = std::unexpected(platform::Error{});
      if (auto v = validateName(name); !v) {
        p = std::unexpected(v.error());
      } else if (auto data =
                     fsx::ReadRegularAt(dir->get(), rel, shown, fsx::kMaxRecordBytes, simdjson::SIMDJSON_PADDING);
                 !data) {
        p = std::unexpected(data.error());
      } else {
        p = decodeMeta(parser, *data, name, shown);
      }
      if (p) {
        keys[i] = SortKey{p->CreatedAt, static_cast<uint32_t>(i), true};
        rows[i] = make(std::move(*p), prefix + name);
      } else {
        keys[i].index = static_cast<uint32_t>(i);
        // A folder without a record is no workspace; one whose record cannot
        // be read is, and the list says why it is missing.
        if (unreadable && fsx::StatAt(dir->get(), rel)) why[part].push_back(std::move(p.error().message));
      }
    }
  };
  platform::parts::Run(names.size(), parts, read);

  if (unreadable)
    for (auto& part : why)
      for (auto& message : part) unreadable->push_back(std::move(message));
  std::sort(keys.begin(), keys.end());
  const auto listed =
      static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [](const SortKey& k) { return k.listed; }));
  putInOrder(rows, keys);
  rows.resize(listed);
  return rows;
}

}  // namespace

Result<Project> readMeta(const std::string& name) {
  if (auto v = validateName(name); !v) return std::unexpected(v.error());
  // The folder is shared: the record may be a link to /dev/zero or a FIFO
  // planted by anyone, and is never more than a few lines.
  const std::string shown = metaPath(name);
  auto data = fsx::ReadRegular(shown, fsx::kMaxRecordBytes, simdjson::SIMDJSON_PADDING);
  if (!data) return std::unexpected(data.error());
  simdjson::dom::parser parser = recordParser();
  return decodeMeta(parser, *data, name, shown);
}

std::optional<Project> decodeMetaFast(std::string_view data) {
  simdjson::dom::parser parser = recordParser();
  return decodeFast(parser, data, 0);
}

Result<Project> decodeMetaGeneral(std::string_view data, const std::string& shown) {
  return decodeGeneral(data, shown);
}

Result<std::vector<Project>> ListProjects(std::vector<std::string>* unreadable) {
  return listRows<Project>(unreadable, [](Project&& p, std::string&&) { return std::move(p); });
}

Result<std::vector<Workspace>> ListWorkspaces(const config::Config& cfg, std::vector<std::string>* unreadable) {
  // The base skills of every workspace in one pass over the settings; the
  // first record of a key is the one Config::BaseSkillsForAutomator reads.
  const std::string keyPrefix = config::AutomatorProjectSettingsKey("");
  std::unordered_map<std::string_view, size_t> skills;
  for (const auto& s : cfg.Sessions.project_settings)
    if (s.project.starts_with(keyPrefix))
      skills.emplace(std::string_view(s.project).substr(keyPrefix.size()), s.base_skills.size());
  return listRows<Workspace>(unreadable, [&](Project&& p, std::string&& dir) {
    const auto found = skills.find(p.Folder);
    return Workspace{.name = std::move(p.Folder),
                     .dir = std::move(dir),
                     .description = std::move(p.Description),
                     .createdBy = std::move(p.CreatedBy),
                     .baseSkills = found == skills.end() ? 0 : found->second};
  });
}

Result<Created> CreateWorkspace(const std::string& typedName, const std::string& description,
                                const config::Account& creator) {
  if (SanitizeName(typedName).empty()) return Fail("donne un nom au workspace");
  return CreateProject(typedName, description, creator);
}

Result<Created> CreateProject(const std::string& typedName, const std::string& description,
                              const config::Account& creator) {
  std::string name = SanitizeName(typedName);
  if (name.empty()) return Fail("nom de workspace invalide");
  std::string dir = config::AutomatorProjectDir(name);
  auto exists = [&] { return Failf("le workspace Automator {} existe deja", platform::Quote(name)); };
  if (Exists(name)) return exists();
  if (auto s = EnsureScaffold(name); !s) return std::unexpected(s.error());

  Project p{.Name = name,
            .Description = text::Trim(description),
            .Icon = "🤖",
            .CreatedBy = creator.name,
            .CreatedAt = platform::Now()};
  // Of two creators of the same workspace exactly one wins.
  if (auto w = fsx::CreateExclusive(metaPath(name), encodeMeta(p), 0644); !w) {
    if (w.error().code == EEXIST) return exists();
    return std::unexpected(w.error());
  }
  for (const agent::CLIRow& row : agent::kCLIRows) {
    (void)agent::InjectAutomatorContext(dir, creator, name, row.cli);
  }
  return Created{.name = std::move(name), .dir = std::move(dir)};
}

}  // namespace automator
