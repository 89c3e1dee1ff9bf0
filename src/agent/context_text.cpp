// The French texts of the context block. Pure: no file is read here.
#include <fmt/format.h>

#include "agent/context.h"
#include "config/config.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace agent {

namespace text = platform::text;

// Returns the host named in the transfer instructions. It uses the ZOR_WEB_TERMINAL_HOST
// environment value when that value is non-empty, and config::Domain() otherwise, so a variable
// set to "" behaves as if unset. It is read each time a block is built, not cached.
std::string WebTerminalHost() {
  std::string host = platform::proc::Getenv("ZOR_WEB_TERMINAL_HOST");
  return host.empty() ? config::Domain() : host;
}

// Builds the read-only Q&A notice for one branch of one project. The account supplies only
// git_name. The lists of allowed and forbidden tools are text for the agent; nothing here enforces
// them. The askOnly permissions text in contextBlockBody sends the agent to a block by this "MODE
// LECTURE SEULE" heading, so the two wordings must stay in step.
std::string askOnlyNotice(const config::Account& user, const std::string& project, const std::string& branch) {
  std::string s;
  s += "## ⚠ MODE LECTURE SEULE — SESSION Q&A\n\n";
  s += fmt::format("**Tu tournes en mode Q&A sur la branche `{}` de `{}`.**\n\n", branch, project);
  s += "### Tu PEUX :\n\n";
  s += "- Lire les fichiers : `Read`, `Grep`, `Glob`\n";
  s += "- Faire des recherches web : `WebSearch`, `WebFetch`\n";
  s += "- Lancer des subagents pour explorer : `Task`\n";
  s += "- Prendre des notes locales : `TodoWrite`\n";
  s += "- **Inspecter l'historique git en lecture** : `git log`, `git show`, `git diff`, `git blame`, `git status`, "
       "`git branch --list/-a/-r/--show-current`, `git grep`, `git tag --list`, `git shortlog`, `git reflog`, "
       "`git ls-files`, `git describe`, `git rev-parse`, `git rev-list`, `git remote -v/show`, `git stash list`\n";
  s += "- **Consulter GitHub en lecture** : `gh pr view/list/diff/checks/status`, `gh issue view/list/status`, "
       "`gh run view/list`, `gh release view/list`, `gh repo view`, `gh auth status`\n\n";
  s += "### Tu NE PEUX PAS :\n\n";
  s += "- Modifier des fichiers (`Edit`, `Write`, `NotebookEdit` bloques au niveau CLI)\n";
  s += "- Lancer des commandes shell generiques (`Bash` n'est autorise QUE pour les patterns git/gh lus)\n";
  s += "- Faire un commit, un push, `git checkout`, `git reset`, `git branch -d/-D`, ou toute operation qui modifie "
       "le repo\n";
  s += "- Faire une requete GitHub qui ecrit : `gh pr create/merge/close`, `gh issue create/close/edit`, ou "
       "`gh api -X POST/PUT/DELETE/PATCH`\n";
  s += "- Lancer un dev server, installer des deps, modifier le systeme\n\n";
  s += "### Ton role\n\n";
  // git_name is inserted as given, with no escaping, into a Markdown sentence.
  s += fmt::format(
      "{} t'a lance en mode Q&A pour te poser des questions sur ce projet, le code, l'historique git, l'etat des "
      "PRs/issues GitHub. ",
      user.git_name);
  s += "Reponds de maniere precise, cite les fichiers/commits/PRs pertinents — mais **ne modifie rien**.\n";
  s += "Si une question necessite d'ecrire du code ou de modifier le repo, reponds : \"cela necessite de sortir du "
       "mode lecture seule\" et explique ce qu'il faudrait faire. L'utilisateur relancera une session normale sur une "
       "branche dediee.\n\n";
  s += "### Pour exploration rapide\n\n";
  s += "- Questions sur l'archi : commence par lire le README et le CLAUDE.md a la racine.\n";
  s += "- Questions sur \"qui a fait quoi\" : `git log --oneline --all -50`, puis `git show <hash>` pour detailler.\n";
  s += "- Questions sur \"qu'est-ce qui a change recemment\" : `git log --since=\"2 weeks ago\"` ou "
       "`gh pr list --state all --limit 20`.\n";
  s += "- Questions sur une PR : `gh pr view <num>` puis `gh pr diff <num>`.\n";
  s += "- Questions sur les CI en echec : `gh run list --limit 10` puis `gh run view <id>`.\n";
  return s;
}

namespace {

// Formats the current-developer bullet as "git_name (name)", appending the nickname only when it
// is non-empty. For example, git_name "dev", name "d1" and no nickname give "- **Développeur
// actuel** : dev (d1)\n". The trailing newline lets the caller append the next bullet directly.
std::string developerLine(const config::Account& user) {
  std::string s = fmt::format("- **Développeur actuel** : {} ({})", user.git_name, user.name);
  if (!user.nickname.empty()) s += fmt::format(" — surnom : *{}*", user.nickname);
  return s + "\n";
}

// Example path for pasted images, under ~/images/ and named after the account's name. Both block
// bodies may pass a null account, and a fixed default folder name is then used instead.
std::string imagesExamplePath(const config::Account* user) {
  return fmt::format("`~/images/{}/clipboard-20260414-143022.png`", user ? user->name : "vasco");
}

// The section on images the user pastes, common to project and workspace blocks.
std::string sharedImagesSection(const config::Account* user) {
  // The leading newline separates this heading from the bullet list before it. The section ends
  // without a blank line because contextBlockBody appends one more sentence right after it.
  std::string s = "\n### Images partagees\n\n";
  s += "Quand l'utilisateur colle un chemin qui commence par `~/images/` (ex: " + imagesExamplePath(user) + "),\n";
  s += "c'est une image qu'il vient de partager avec toi via son clipboard ou drag & drop.\n";
  s += "**Analyse-la automatiquement** en utilisant Read — pas besoin de demander confirmation.\n";
  return s;
}

std::string trimSchemes(const std::string& url) {
  std::string_view v = url;
  if (v.starts_with("https://")) v.remove_prefix(8);
  if (v.starts_with("http://")) v.remove_prefix(7);
  return std::string(v);
}

// Picks between two phrasings of the skills section. The project and Automator variants differ
// only in wording, not in structure.
enum class Wording { Project, Automator };

// With no base skills, emits only the rule to load skills on explicit request and returns early.
// Otherwise it injects each skill inline inside a <skill id> element, in vector order, and ends
// with the rule for all other skills.
std::string skillsSection(const std::vector<baseSkillContext>& skills, Wording w) {
  std::string s = "\n### Skills\n\n";
  if (skills.empty()) {
    if (w == Wording::Project) {
      s += "N'utilise aucun skill automatiquement. Tu peux charger un skill uniquement si l'utilisateur le demande "
           "explicitement par son nom ou formule clairement qu'il veut utiliser un skill.\n";
    } else {
      s += "N'utilise aucun skill automatiquement. Charge un skill uniquement si l'utilisateur le demande "
           "explicitement par son nom ou formule clairement qu'il veut l'utiliser.\n";
    }
    s += "Quand l'utilisateur demande un skill, charge-le directement via l'outil skill, puis applique ses consignes "
         "sans demander de permission supplémentaire.\n";
    return s;
  }
  if (w == Wording::Project) {
    s += "Les skills de base ci-dessous sont configurées au niveau du projet. Elles forment le socle de "
         "l'automatisation : **applique-les automatiquement dès le lancement**.\n";
  } else {
    s += "Les skills de base ci-dessous sont configurées au niveau de ce workspace Automator. Elles forment le socle "
         "de l'automatisation : **applique-les automatiquement dès le lancement**.\n";
  }
  s += "Leur contenu est déjà injecté ici pour que tu les aies en contexte initial.\n\n";
  for (const auto& sk : skills) {
    s += fmt::format("#### Skill de base : `{}`\n\n", sk.ID);
    // A skill whose load failed shows only its ID and error message, with no Source or content.
    // The loop then moves on, so one bad skill does not hide the rest.
    if (sk.Err) {
      s += fmt::format("- Erreur de chargement : {}\n\n", sk.Err->message);
      continue;
    }
    s += fmt::format("Source : `{}`\n\n", sk.Path);
    s += fmt::format("<skill id=\"{}\">\n", sk.ID);
    // The content goes through sanitizeInjectedSkillContent before it is wrapped. ID and Path are
    // formatted as given.
    s += sanitizeInjectedSkillContent(sk.Content);
    s += "\n</skill>\n\n";
  }
  if (w == Wording::Project) {
    s += "Pour les autres skills, ne les utilise pas automatiquement : charge-les uniquement si l'utilisateur les "
         "demande explicitement par leur nom ou formule clairement qu'il veut les utiliser.\n";
  } else {
    s += "Pour les autres skills, ne les utilise pas automatiquement : charge-les uniquement si l'utilisateur les "
         "demande explicitement.\n";
  }
  return s;
}

}  // namespace

// Gives the instructions for the web terminal's file bubble, inbox and zor-send. Only the host
// varies, through WebTerminalHost(). Both the project and Automator bodies append this same text.
std::string terminalTransferBlock() {
  std::string s = "\n### Transferts terminal web\n\n";
  s += fmt::format(
      "Sur `{}`, l'utilisateur peut déposer, coller ou sélectionner des fichiers dans la bulle fichiers au-dessus du "
      "terminal.\n",
      WebTerminalHost());
  s += "Quand la bulle colle un chemin local dans la conversation, traite-le comme un fichier fourni par "
       "l'utilisateur et inspecte-le directement.\n";
  s += "Si le chemin finit par `.zip`, commence par `unzip -l <chemin>` puis extrais seulement ce qui est "
       "nécessaire.\n";
  s += "Les uploads sont rangés dans `~/.config/claude-code/terminal-transfers/<session>/inbox/` et sont "
       "temporaires : les fichiers de transfert âgés de plus de 14 jours sont supprimés automatiquement.\n";
  s += "Si un fichier uploadé doit servir au travail, copie-le d'abord dans le projet courant avec un nom explicite, "
       "puis supprime l'original du dossier de transfert pour garder l'inbox propre.\n\n";
  s += "Pour envoyer un fichier, un dossier ou plusieurs éléments à l'utilisateur, utilise `zor-send <chemin...>`.\n";
  s += "`zor-send` copie un fichier simple dans l'outbox, ou crée un zip pour les dossiers / lots, puis le rend "
       "téléchargeable dans la bulle du terminal.\n";
  s += "Avant d'envoyer un fichier, donne-lui un nom explicite et ajoute un horodatage à la fin du nom, avant "
       "l'extension, pour éviter les doublons (ex. `audit-accessibilite-20260615-143022.png`).\n";
  s += "Quand tu génères une image ou un asset visuel destiné à l'utilisateur, envoie-le avec `zor-send` pour qu'il "
       "apparaisse en prévisualisation dans les notifications et dans la bulle.\n";
  s += "N'envoie jamais de secrets, tokens, clés privées ou fichiers d'environnement complets sauf demande explicite "
       "de l'utilisateur.\n";
  return s;
}

// Describes the scheduled run as bullets. The run-folder bullet appears only when WorkDir is
// non-empty, and the JSON block only when Params is non-blank. The prompt fence is always written,
// so an empty prompt yields "```text\n\n```". The sentence about the skill "injected above"
// assumes callers append this after skillsSection, which both bodies do. Whether that skill is
// actually among the base skills is not checked.
std::string scheduledActionBlock(ScheduledActionContext a) {
  std::string s = "\n### Action programmée Korvel\n\n";
  s += "Cette session est lancée par le scheduler Korvel, pas par une conversation humaine directe.\n";
  s += "Applique automatiquement le skill `scheduled-actions` injecté ci-dessus.\n\n";
  s += fmt::format("- **Action** : {} (`{}`)\n", a.ActionName, a.ActionID);
  s += fmt::format("- **Cron** : `{}`\n", a.Schedule);
  s += fmt::format("- **Scope** : `{}`\n", a.Scope);
  s += fmt::format("- **Mode** : `{}`\n", a.Mode);
  if (!a.WorkDir.empty()) s += fmt::format("- **Dossier de run** : `{}`\n", a.WorkDir);
  // Trimming first means parameters made only of whitespace count as absent and produce no JSON
  // block.
  std::string params = text::Trim(a.Params);
  if (!params.empty()) {
    s += "\nParamètres JSON de l'action :\n\n";
    s += "```json\n" + params + "\n```\n";
  }
  s += "\nPrompt récurrent à exécuter :\n\n";
  s += "```text\n" + text::Trim(a.Prompt) + "\n```\n\n";
  s += "Règles de sécurité : travaille uniquement dans le dossier de run indiqué, ne modifie jamais `main` "
       "directement, ne push pas, ne crée pas de PR et ne publie rien sans consigne explicite dans l'action. Laisse "
       "les productions en brouillon isolé et résume clairement ce qui a changé.\n";
  return s;
}

// Builds the Automator workspace text, which has no branch, preview or Git rules. The order is:
// environment, folder layout, shared images, transfers, skills (Automator wording), optional
// scheduled action, permissions. With a null account the developer bullet is left out.
std::string automatorBlockBody(const config::Account* user, const std::string& project,
                               const std::vector<baseSkillContext>& baseSkills,
                               const std::optional<ScheduledActionContext>& scheduled) {
  std::string s = "## Environnement Korvel Automator\n\n";
  s += "Tu tournes dans **Korvel Automator**, un atelier d'automatisation façon *Claude Cowork*, hébergé sur le VPS "
       "partagé (Hostinger, France).\n";
  s += "4 personnes partagent ce VPS : **Vasco Brunet**, **Selim Dumay**, **Teodor Hessel**, **Odile Vautrin** "
       "(surnommée *Ysolde*).\n\n";
  if (user) s += developerLine(*user);
  s += fmt::format("- **Workspace** : {}\n", project);
  s += "- **Type** : Automator (non lié à git — pas de branche, pas de preview)\n";
  s += "\n### Ce workspace\n\n";
  s += "Ce projet **n'est pas un dépôt git**. C'est un dossier de travail libre. Pas de commit, pas de PR, pas de dev "
       "server à lancer.\n";
  s += "Sers-t'en pour automatiser des tâches récurrentes : recherche, génération de contenu, traitement de fichiers, "
       "orchestration de sous-tâches.\n\n";
  s += "Arborescence :\n";
  s += "- `files/` — range ici tout ce que tu produis ou consommes (documents, exports, assets, notes).\n";
  s += "- `.claude/agents/` — tes subagents réutilisables (`*.md` avec frontmatter `name`/`description`/`tools`).\n";
  s += "- `.claude/workflows/` — tes workflows réutilisables (scripts `*.js` qui orchestrent plusieurs "
       "subagents).\n\n";
  s += "Quand l'utilisateur décrit une procédure qu'il refera, propose de la capturer en subagent ou en workflow dans "
       "ce workspace.\n";
  s += sharedImagesSection(user);
  s += terminalTransferBlock();
  s += skillsSection(baseSkills, Wording::Automator);
  if (scheduled) s += scheduledActionBlock(*scheduled);
  s += "\n### Permissions & sécurité\n\n";
  s += "Tu tournes avec `--dangerously-skip-permissions`. Le VPS est isolé et jetable. Exécute directement les "
       "commandes nécessaires.\n";
  s += "Ne stocke aucun secret en dur. Utilise des variables d'environnement.\n";
  return s;
}

// Entry point for the context block. When automator is true it delegates entirely and ignores
// branch, previewURL, previewPort and askOnly. Otherwise it builds the project block, whose Git,
// preview and permission sections depend on askOnly and the preview values.
std::string contextBlockBody(const config::Account* user, const std::string& project, const std::string& branch,
                             const std::string& previewURL, int64_t previewPort, bool askOnly, bool automator,
                             const std::vector<baseSkillContext>& baseSkills,
                             const std::optional<ScheduledActionContext>& scheduled) {
  if (automator) return automatorBlockBody(user, project, baseSkills, scheduled);

  std::string s = "## Environnement Korvel Code\n\n";
  s += "Tu tournes dans **Korvel Code**, un environnement de développement partagé sur VPS (Hostinger, France).\n";
  s += "4 développeurs partagent ce VPS : **Vasco Brunet**, **Selim Dumay**, **Teodor Hessel**, **Odile Vautrin** "
       "(surnommée *Ysolde* pour son bagout et l'ambiance qu'elle met).\n";
  s += "Chaque branche a son propre worktree isolé — pas de conflit entre développeurs.\n";
  s += "Les credentials Claude Code sont partagés entre les membres de l'équipe.\n\n";
  if (user) s += developerLine(*user);
  s += fmt::format("- **Projet** : {}\n", project);
  s += fmt::format("- **Branche** : `{}`\n", branch);
  // The port bullet is nested under the URL check, so a positive port with no URL is not shown.
  // Example: URL "" with port 3005 gives neither bullet.
  if (!previewURL.empty()) {
    s += fmt::format("- **Preview** : {}\n", previewURL);
    if (previewPort > 0) s += fmt::format("- **Port dev server** : {}\n", previewPort);
  }

  // In askOnly mode both the Git & PR rules and the whole Preview section are left out. The
  // restrictions then come only from askOnlyNotice and the permissions text below.
  if (!askOnly) {
    s += "\n### Règles Git & PR\n\n";
    s += fmt::format("- Tu travailles sur la branche `{}`. Ne touche **jamais** à `main` directement.\n", branch);
    s += "- Commits en anglais, format conventionnel : `feat:`, `fix:`, `chore:`, `docs:`\n";
    s += "- Avant le dernier `git push` et avant de créer ou mettre à jour une PR, lance `/handoff` pour créer ou "
         "compléter `HANDOFF.md`, puis inclus ce commit dans la branche.\n";
    s += "- Quand le travail est prêt : `git push` puis crée une PR vers `main`.\n";
    s += "- Ne force push pas (`--force`) sauf si explicitement demandé.\n";
    s += "- Le **plugin GitHub Claude Code** est installé : les PR sont automatiquement reviewées par Claude.\n";
    s += "- Toujours inclure une description claire dans la PR (résumé + test plan).\n";

    s += "\n### Preview\n\n";
    if (previewURL.empty()) {
      s += "Aucune preview active. Le développeur peut en créer une avec la commande `preview start`. Si une preview "
           "existe mais que son dev server a été arrêté par le nettoyage mémoire, utiliser `preview restart` depuis "
           "le worktree.\n";
    } else {
      s += fmt::format("L'URL de preview pour cette branche est : **{}**\n\n", previewURL);
      if (previewPort > 0) {
        s += fmt::format(
            "Lance le dev server sur le port **{}** et le host **0.0.0.0** pour que la preview fonctionne.\n",
            previewPort);
        s += fmt::format("Exemple : `next dev -p {} -H 0.0.0.0` ou `vite --port {} --host`\n\n", previewPort,
                         previewPort);
      } else {
        s += "Aucun port assigné. Si tu lances un dev server, utilise un port disponible (3001+).\n\n";
      }
      s += "Le launcher écrit aussi un bloc géré dans `.env.local` avec `KORVEL_PREVIEW_URL`, `KORVEL_PREVIEW_HOST`, "
           "`KORVEL_PREVIEW_PORT`, et, si absents, `HOST`/`PORT`/`VITE_HOST`/`VITE_PORT`.\n\n";
      s += "Le nettoyage mémoire peut arrêter un dev server inactif sans supprimer la preview. Si l'URL ne répond "
           "plus, relance depuis le worktree avec `preview restart`, ou lance manuellement le dev server sur le port "
           "indiqué dans `.env.local`.\n\n";
      s += fmt::format(
          "**IMPORTANT** : le hostname `{}` doit être autorisé, mais ne hard-code jamais ce host ou ce port dans une "
          "config versionnée.\n",
          trimSchemes(previewURL));
      s += "Si la config du framework doit changer, fais une modification générique qui lit les variables de "
           "`.env.local` et reste valable pour toutes les branches.\n\n";
      s += "Exemples de patterns acceptables :\n\n";
      s += "| Framework | Config |\n";
      s += "|---|---|\n";
      s += "| **Vite / SvelteKit / Vue CLI / Webpack** | `server.host = process.env.VITE_HOST || process.env.HOST || "
           "\"0.0.0.0\"`, `server.port = Number(process.env.VITE_PORT || process.env.PORT || "
           "process.env.KORVEL_PREVIEW_PORT)`, `allowedHosts` depuis `KORVEL_PREVIEW_HOST` |\n";
      s += fmt::format(
          "| **Next.js** | lancer `next dev -p ${{PORT:-{}}} -H 0.0.0.0`; si `allowedDevOrigins` est nécessaire, le "
          "construire depuis `process.env.KORVEL_PREVIEW_HOST` |\n",
          previewPort > 0 ? previewPort : 0);
      s += "| **Nuxt / Astro** | `host` et `port` lus depuis `process.env.HOST` / `process.env.PORT` ou "
           "`KORVEL_PREVIEW_PORT` |\n";
      s += "| **Remix / Gatsby / Angular / Django / Rails / Laravel / Hugo** | utiliser les flags CLI avec le port de "
           "`.env.local`; si un fichier config est modifié, il doit lire les env vars, pas la valeur de cette "
           "branche |\n";
      s += "| **Express / Node** | `app.listen(Number(process.env.PORT || process.env.KORVEL_PREVIEW_PORT), "
           "\"0.0.0.0\")` |\n";
      s += "\nLe point commun : **host 0.0.0.0** (pas localhost/127.0.0.1) + **port depuis `.env.local`** + "
           "**hostname depuis `KORVEL_PREVIEW_HOST`**.\n";
    }
  }

  // The project block follows the shared images section with one extra sentence on what the images
  // are; the Automator block does not.
  s += sharedImagesSection(user);
  s += "Ces images sont des screenshots, mockups, photos de bugs, references visuelles.\n";

  s += terminalTransferBlock();
  s += skillsSection(baseSkills, Wording::Project);
  // Appended right after the skills so that the "injected above" wording in scheduledActionBlock
  // points at the skill section just printed.
  if (scheduled) s += scheduledActionBlock(*scheduled);

  // The handoff section is written in both askOnly and normal modes, even though a read-only
  // session cannot commit HANDOFF.md.
  s += "\n### Passation entre agents\n\n";
  s += "Pour passer le relais a la prochaine personne (humaine ou IA) qui va bosser sur cette branche, tape "
       "`/handoff`.\n";
  s += "Claude va creer ou completer `HANDOFF.md` a la racine du projet en mode append-in-place (pas d'archivage) et "
       "commit le fichier.\n\n";
  s += "Avant de finaliser une branche pour PR, l'agent doit toujours mettre a jour `HANDOFF.md` via `/handoff` et "
       "inclure ce commit dans la branche, sans attendre une demande explicite.\n";
  s += "**Trigger sans slash** : si l'utilisateur ecrit juste le mot `handoff` (seul, sans autre contexte), invoque la "
       "slash command `/handoff` — c'est le comportement attendu, pas besoin de demander confirmation.\n";
  s += "Quand un nouvel agent prend le relais sur une branche, il doit d'abord lire `HANDOFF.md` s'il existe (apres "
       "`git pull`).\n";

  s += "\n### Permissions & sécurité\n\n";
  // The read-only variant grants no command freedom and refers back to the notice. The normal
  // variant allows commands to run freely except dangerous Git actions such as a force push.
  if (askOnly) {
    s += "Tu tournes en **mode lecture seule** (--allowed-tools whitelist). Voir le bloc \"MODE LECTURE SEULE\" en "
         "haut de ce fichier.\n";
  } else {
    s += "Tu tournes avec `--dangerously-skip-permissions`. Le VPS est isolé et jetable.\n";
    s += "Git est la source de vérité. Tu peux exécuter des commandes librement.\n";
    s += "Ne demande pas de permission pour les commandes ou modifications nécessaires : exécute directement, sauf "
         "action explicitement dangereuse côté Git comme un force push.\n";
    s += "Ne stocke aucun secret en dur dans le code. Utilise des variables d'environnement.\n";
  }
  return s;
}

}  // namespace agent
