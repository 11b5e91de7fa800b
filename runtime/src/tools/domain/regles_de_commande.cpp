#include "tools/domain/regles_de_commande.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "langues/langues.hpp"
#include "platform/platform.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::domain {

using langues::Motif;

// The command is the rules' own UTF-8 text (`en_utf8`): PCRE2 need not check
// it again at each search.
bool Forme::correspond(std::string_view commande) const {
  if (!suite) return debut->premiere(commande, 0, true).has_value();
  // The first start of a line or segment is the one with the most room after
  // it: when nothing follows it there, no later start of the same stretch can
  // do better, so the search moves on past the stretch. Each character is
  // looked at a bounded number of times, whatever the command holds.
  std::size_t reprise = 0;
  for (const auto& d : debut->toutes(commande, true)) {
    if (d.debut < reprise) continue;
    const std::size_t arret = std::min(commande.find_first_of(arrets, d.fin), commande.size());
    // The stretch starts with the start itself, which the continuation's
    // look-behinds may need to see.
    const auto etendue = commande.substr(d.debut, arret - d.debut);
    if (suite->premiere(etendue, d.fin - d.debut, true)) return true;
    reprise = arret;
  }
  return false;
}

bool Regle::correspond(std::string_view commande) const {
  return std::any_of(formes.begin(), formes.end(), [&](const Forme& forme) { return forme.correspond(commande); });
}

namespace {

// A whole word is not preceded or followed by a letter, digit or underscore.
constexpr std::string_view AVANT = R"((?<![\p{L}\p{N}_]))";
constexpr std::string_view APRES = R"((?![\p{L}\p{N}_]))";

// Where a search for what comes further on stops.
constexpr std::string_view LIGNE = "\n";
constexpr std::string_view SEGMENT = "|;&\n";
constexpr std::string_view AVANT_UN_SEPARATEUR = ";|\n";
constexpr std::string_view DANS_LE_NOM = "/\\;|\n";

// Switch families: every prefix of "-recurse" and of "-force".
constexpr std::string_view RECURSIF = "-r(?:e(?:c(?:u(?:r(?:s(?:e)?)?)?)?)?)?";
constexpr std::string_view FORCE = "-f(?:o(?:r(?:c(?:e)?)?)?)?";

std::string mot(std::string_view alternatives) {
  return std::string(AVANT) + "(?:" + std::string(alternatives) + ")" + std::string(APRES);
}
std::string fin_de_mot(std::string_view alternatives) {
  return "(?:" + std::string(alternatives) + ")" + std::string(APRES);
}
std::string joindre_les_morceaux(std::initializer_list<std::string_view> morceaux) {
  std::string tout;
  for (auto m : morceaux) tout += m;
  return tout;
}

std::shared_ptr<const Motif> compiler(const std::string& source) {
  return std::make_shared<const Motif>(source, PCRE2_CASELESS);
}

constexpr bool caractere_de_mot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr char en_minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The end of the character class opened at `i`, or of the escape there.
std::size_t apres_l_atome(std::string_view motif, std::size_t i) {
  if (motif[i] == '\\') return i + 2;
  if (motif[i] != '[') return i + 1;
  std::size_t j = i + 1;
  if (j < motif.size() && motif[j] == '^') ++j;
  if (j < motif.size() && motif[j] == ']') ++j;
  while (j < motif.size() && motif[j] != ']') j += motif[j] == '\\' ? 2 : 1;
  return j + 1;
}

// The parts of a pattern between its "|" outside any group.
std::vector<std::string_view> alternatives(std::string_view motif) {
  std::vector<std::string_view> parts;
  int profondeur = 0;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < motif.size(); i = apres_l_atome(motif, i)) {
    if (motif[i] == '(') ++profondeur;
    if (motif[i] == ')') --profondeur;
    if (motif[i] == '|' && profondeur == 0) {
      parts.push_back(motif.substr(debut, i - debut));
      debut = i + 1;
    }
  }
  parts.push_back(motif.substr(std::min(debut, motif.size())));
  return parts;
}

// Where the group opened at `ouverture` closes, or npos.
std::size_t fermeture(std::string_view motif, std::size_t ouverture) {
  int profondeur = 0;
  for (std::size_t i = ouverture; i < motif.size(); i = apres_l_atome(motif, i)) {
    if (motif[i] == '(') ++profondeur;
    if (motif[i] == ')' && --profondeur == 0) return i;
  }
  return std::string_view::npos;
}

// The landmarks of a pattern made by `mot` (followed by anything, but not by
// another alternative): each alternative begins with a word which nothing but
// its end, a "-", a "." or an optional ".…" follows. Anything else gives no
// landmark, and the form is searched always.
Exigences exigences_de(std::string_view motif) {
  const std::string ouverture = std::string(AVANT) + "(?:";
  if (!motif.starts_with(ouverture) || motif.find("\\Q") != std::string_view::npos ||
      motif.find("(?x") != std::string_view::npos || alternatives(motif).size() != 1)
    return {};
  const std::size_t fin = fermeture(motif, AVANT.size());
  if (fin == std::string_view::npos || !motif.substr(fin + 1).starts_with(APRES)) return {};
  constexpr std::string_view QUANTIFICATEURS = "?*+{";
  std::vector<Repere> mots;
  for (auto alternative : alternatives(motif.substr(ouverture.size(), fin - ouverture.size()))) {
    std::size_t n = 0;
    while (n < alternative.size() && caractere_de_mot(alternative[n])) ++n;
    const auto reste = alternative.substr(n);
    const auto litteral_suivi = [&](std::string_view signe) {
      return reste.starts_with(signe) &&
             (reste.size() == signe.size() || QUANTIFICATEURS.find(reste[signe.size()]) == std::string_view::npos);
    };
    const bool borne = reste.empty() || litteral_suivi("-") || litteral_suivi("\\.") ||
                       (reste.starts_with("(?:\\.") && reste.ends_with(")?") &&
                        reste.find_first_of("()|", 3) == reste.size() - 2);
    if (n == 0 || !borne) return {};
    std::string mot_bas;
    for (char c : alternative.substr(0, n)) mot_bas += en_minuscule(c);
    mots.push_back({Repere::Genre::mot, std::move(mot_bas)});
  }
  return {std::move(mots)};
}

std::vector<Repere> les_mots(std::initializer_list<std::string_view> mots) {
  std::vector<Repere> reperes;
  for (auto m : mots) reperes.push_back({Repere::Genre::mot, std::string(m)});
  return reperes;
}
Repere le_caractere(char c) { return {Repere::Genre::caractere, std::string(1, c)}; }

// A form's landmarks are those of its start: the continuation is searched
// only where a start was found.
Forme seul(const std::string& motif) { return {compiler(motif), nullptr, {}, exigences_de(motif)}; }
Forme seul(const std::string& motif, Exigences exigences) {
  return {compiler(motif), nullptr, {}, std::move(exigences)};
}
Forme puis(const std::string& debut, const std::string& suite, std::string_view arrets) {
  return {compiler(debut), compiler(suite), arrets, exigences_de(debut)};
}
Forme puis(const std::string& debut, const std::string& suite, std::string_view arrets, Exigences exigences) {
  return {compiler(debut), compiler(suite), arrets, std::move(exigences)};
}

// Reasons given by more than one row.
constexpr std::string_view DOSSIER_ENTIER = "Cette commande sert à supprimer un dossier entier";
constexpr std::string_view FORMATAGE = "Cette commande sert à formater un disque";
constexpr std::string_view CODE_A_LA_VOLEE =
    "Cette commande sert à exécuter du code fabriqué à la volée, impossible à relire à l'avance";
constexpr std::string_view ARRET_FORCE = "Cette commande sert à forcer l'arrêt d'un programme";
constexpr std::string_view EXTINCTION = "Cette commande sert à éteindre ou redémarrer l'ordinateur";
constexpr std::string_view JAVASCRIPT =
    "Cette commande sert à exécuter un petit programme JavaScript écrit directement dans la commande";
constexpr std::string_view DESINSTALLATION = "Cette commande sert à désinstaller un logiciel";
constexpr std::string_view SUPPRESSION = "Cette commande sert à supprimer des fichiers";

// Python with a program written in the command: a risk, and a way to write tests.
Forme python_en_ligne() { return puis(mot("python|python3|py"), fin_de_mot(R"(\s-c)"), SEGMENT); }

// Names of the package managers of POSIX systems.
constexpr std::string_view PAQUETS = "apt-get|apt|aptitude|dpkg|snap|flatpak";

}  // namespace

const TableDeRegles& DESTRUCTEURS() {
  static const TableDeRegles table{
      {"Cette commande sert à supprimer un dossier entier ou forcer une suppression",
       {puis(mot("remove-item"), fin_de_mot(joindre_les_morceaux({RECURSIF, "|", FORCE, "|-rf"})), LIGNE)}},
      {DOSSIER_ENTIER, {puis(mot("rm|del|rmdir|rd|ri|erase"), fin_de_mot(joindre_les_morceaux({RECURSIF, "|-rf|/s|/q"})), LIGNE)}},
      {"Cette commande sert à vider le contenu d'un fichier", {seul(mot("clear-content"))}},
      {"Cette commande sert à remplacer le contenu d'un fichier par une commande", {seul(mot("set-content|out-file"))}},
      {"Cette commande sert à créer un fichier en écrasant celui qui existe",
       {puis(mot("new-item"), fin_de_mot(FORCE), LIGNE)}},
      {"Cette commande sert à déplacer un fichier (un fichier existant pourrait être écrasé)",
       {seul(mot("move-item|mv|move"))}},
      {"Cette commande sert à écrire le résultat d'une commande dans un fichier, en remplaçant son contenu",
       {seul(R"((?<![>\d])>(?!>))", {{le_caractere('>')}})}},
      {FORMATAGE, {seul(mot("format-volume")), seul(mot("format") + R"(\s+\p{L}:)")}},
      {CODE_A_LA_VOLEE, {seul(mot("invoke-expression|iex"))}},
      {"Cette commande sert à changer les règles de sécurité de Windows sur les scripts",
       {seul(mot("set-executionpolicy"))}},
      {"Cette commande sert à modifier un service de Windows",
       {seul(mot("new-service|set-service|remove-service")), seul(mot(R"(sc\.exe)")),
        seul(mot("sc") + R"(\s+)" + mot("create|delete|config"))}},
      {"Cette commande sert à modifier le registre de Windows",
       {seul(std::string(AVANT) + "hklm:", {les_mots({"hklm"})}),
        seul("hkey_local_machine", {{le_caractere('_')}, {{Repere::Genre::dans_un_mot, "hkey_local_machine"}}}),
        seul(mot(R"(reg\.exe|reg)") + R"(\s+)" + mot("add|delete"))}},
      {"Cette commande sert à créer ou modifier un compte utilisateur de Windows",
       {seul(mot("net") + R"(\s+)" + mot("user")), seul(mot("new-localuser|add-localgroupmember"))}},
      {EXTINCTION, {seul(mot("shutdown|restart-computer|stop-computer"))}},
      {ARRET_FORCE,
       {puis(mot("stop-process"), "-force|-name", LIGNE), puis(mot("taskkill"), fin_de_mot("/f|/im"), LIGNE)}},
      {"Cette commande sert à lancer un autre programme", {seul(mot("start-process"))}},
      {"Cette commande sert à modifier l'antivirus", {seul(mot("disable-mppreference|set-mppreference|defender"))}},
  };
  return table;
}

const TableDeRegles& HAUT_RISQUE() {
  static const TableDeRegles table{
      {"Cette commande sert à exécuter un petit programme Python écrit directement dans la commande",
       {python_en_ligne()}},
      {JAVASCRIPT, {puis(mot("node"), fin_de_mot(R"(\s(?:-e|--eval|-p|--print))"), SEGMENT)}},
      {JAVASCRIPT, {puis(mot("deno"), mot("eval"), SEGMENT)}},
      {"Cette commande sert à exécuter un petit programme écrit directement dans la commande",
       {puis(mot("ruby|perl"), fin_de_mot(R"(\s-e)"), SEGMENT)}},
      {"Cette commande sert à exécuter un petit programme PHP écrit directement dans la commande",
       {puis(mot("php"), fin_de_mot(R"(\s-r)"), SEGMENT)}},
      {"Cette commande sert à lancer une seconde console avec des instructions écrites dans la commande",
       {puis(mot(R"((?:pwsh|powershell)(?:\.exe)?)"),
             fin_de_mot(R"(\s(?:-c|-e|-command|-encodedcommand|-enc))"), SEGMENT, {les_mots({"pwsh", "powershell"})})}},
      {"Cette commande sert à lancer l'ancienne console de Windows (cmd)",
       {puis(mot(R"(cmd(?:\.exe)?)"), fin_de_mot(R"(\s(?:/c|/k|/r))"), SEGMENT)}},
      {"Cette commande sert à lancer une autre console (bash, WSL)",
       {seul(R"((?<![\p{L}\p{N}_.])(?:wsl|bash|sh|zsh)(?:\.exe)?)" + std::string(APRES),
             {les_mots({"wsl", "bash", "sh", "zsh"})})}},
      {"Cette commande sert à toucher aux fichiers par un moyen qui contourne la corbeille",
       {seul(R"(\[\s*(?:system\.)?(?:io\.file|io\.directory|reflection|runtime\.interopservices|)"
             R"(diagnostics\.process|management\.automation|microsoft\.visualbasic\.fileio))",
             {{le_caractere('[')}})}},
      {"Cette commande sert à supprimer ou déplacer des fichiers par un moyen qui contourne la corbeille",
       {seul(R"(\.\s*(?:delete|deletedirectory|deletefile|moveto|kill)\s*\()",
             {{le_caractere('(')}, les_mots({"delete", "deletedirectory", "deletefile", "moveto", "kill"})})}},
      {"Cette commande sert à compiler et exécuter du code à la volée", {seul(mot("add-type"))}},
      {CODE_A_LA_VOLEE, {seul(R"(\[scriptblock\]\s*::\s*create)", {les_mots({"scriptblock"})})}},
      {"Cette commande sert à exécuter une commande déguisée (caractères cachés dans un mot)", {seul(R"(`\p{L})", {{le_caractere('`')}})}},
      {"Cette commande sert à exécuter une commande dont le nom est calculé, impossible à relire à l'avance",
       {seul(R"(&\s*[($\[])", {{le_caractere('&')}})}},
      {"Cette commande sert à envoyer ou télécharger des données sur Internet",
       {seul(mot("invoke-webrequest|invoke-restmethod|iwr|irm|curl|wget|start-bitstransfer")),
        seul(R"((?<![\p{L}\p{N}_.])(?:net\.webclient|net\.http|net\.httpclient|system\.net))" +
                 std::string(APRES),
             {les_mots({"net", "system"})})}},
  };
  return table;
}

const TableDeRegles& INSTALLER_OU_SUPPRIMER() {
  const std::string pip = std::string(AVANT) + R"((?:pip3?|uv\s+pip))" + std::string(APRES) + R"(\s+)";
  const auto pips = les_mots({"pip", "pip3", "uv"});
  static const TableDeRegles table{
      {DESINSTALLATION,
       {puis(mot("winget|choco|scoop"), mot("uninstall|remove"), LIGNE),
        seul(pip + mot("uninstall"), {pips, les_mots({"uninstall"})})}},
      {INSTALLATION,
       {puis(mot("winget|choco|scoop"), mot("install|upgrade|add"), LIGNE), seul(pip + mot("install"), {pips, les_mots({"install"})}),
        seul(mot("uv") + R"(\s+)" + mot("tool") + R"(\s+)" + mot("install")),
        puis(mot("npm|pnpm|yarn"), fin_de_mot(R"(\s(?:-g|--global))"), LIGNE), seul(mot("msiexec")),
        seul(mot("install-module|install-package|add-appxpackage|install-script"))}},
      {"Cette commande sert à lancer un installateur",
       {puis("(?:" + mot("start-process") + R"(|&)(?=\s))", fin_de_mot(R"(\.(?:msi|msix|appx))"),
             AVANT_UN_SEPARATEUR, {{{Repere::Genre::mot, "start"}, le_caractere('&')}}),
        // The continuation is searched up to a separator, which ends the word "exe" in the command too.
        puis("setup", fin_de_mot(R"(\.exe)"), DANS_LE_NOM,
             {les_mots({"exe"}), {{Repere::Genre::dans_un_mot, "setup"}}})}},
      {"Cette commande sert à télécharger un logiciel",
       {puis(mot("invoke-webrequest|iwr|curl|wget|start-bitstransfer"), fin_de_mot(R"(\.(?:exe|msi|zip|7z))"),
             LIGNE)}},
      {SUPPRESSION,
       {seul(mot("remove-item|ri|rm|del|erase|rmdir|rd|clear-recyclebin|uninstall-package"))}},
  };
  return table;
}

const TableDeRegles& RISQUES_POSIX() {
  // The most telling reason first: `curl … | sudo sh` is a download run at once.
  static const TableDeRegles table{
      {"Cette commande sert à télécharger un programme sur Internet et à l'exécuter aussitôt, sans le relire",
       {puis(mot("curl|wget"),
             R"(\|\s*(?:sudo\s+)?)" + mot(R"((?:ba|da|k|z|c|tc)?sh|python3?|perl|ruby|node|php)"), LIGNE)}},
      {DOSSIER_ENTIER, {puis(mot("rm"), fin_de_mot(R"(\s(?:-\p{L}*r\p{L}*|--recursive))"), SEGMENT)}},
      {"Cette commande sert à supprimer tous les fichiers trouvés dans un dossier",
       {puis(mot("find"), fin_de_mot(R"(\s-delete)"), SEGMENT)}},
      {"Cette commande sert à lancer une commande sur chacun des fichiers trouvés",
       {puis(mot("find"), fin_de_mot(R"(\s-(?:exec|execdir|ok|okdir))"), SEGMENT)}},
      {"Cette commande sert à effacer un fichier pour de bon, sans passer par la corbeille", {seul(mot("shred"))}},
      {"Cette commande sert à vider ou raccourcir un fichier", {seul(mot("truncate"))}},
      {"Cette commande sert à écrire directement dans un fichier ou sur un disque",
       {puis(mot("dd"), std::string(AVANT) + "of=", LIGNE)}},
      {FORMATAGE, {seul(mot(R"(mkfs(?:\.[\p{L}\p{N}]+)?|wipefs|fdisk|sfdisk|parted)"))}},
      {"Cette commande sert à changer les droits de tous les fichiers d'un dossier",
       {puis(mot("chmod|chown|chgrp"), fin_de_mot(R"(\s(?:-(?-i:[a-zA-Z]*R)[a-zA-Z]*|--recursive))"), SEGMENT)}},
      {"Cette commande sert à agir avec les droits d'administrateur de l'ordinateur",
       {seul(mot("sudo|su|doas|pkexec"))}},
      {"Cette commande sert à modifier un service du système", {seul(mot("systemctl"))}},
      {"Cette commande sert à programmer des commandes qui se lanceront plus tard", {seul(mot("crontab"))}},
      {CODE_A_LA_VOLEE, {seul(mot("eval"))}},
      {"Cette commande sert à exécuter une commande dont le résultat est inséré dans une autre, impossible à "
       "relire à l'avance",
       {seul(R"(\$\(|`|[<>]\()", {{le_caractere('('), le_caractere('`')}})}},
      {"Cette commande sert à lancer un programme qui continue de tourner après la fin de la commande",
       {seul(mot("nohup|setsid|disown"))}},
      {ARRET_FORCE, {seul(mot("pkill|killall|kill"))}},
      {EXTINCTION, {seul(mot("reboot|poweroff|halt|shutdown"))}},
  };
  return table;
}

const TableDeRegles& INSTALLER_OU_SUPPRIMER_POSIX() {
  static const TableDeRegles table{
      {DESINSTALLATION,
       {puis(mot(PAQUETS), mot("remove|purge|autoremove|uninstall") + R"(|\s(?:-r|-p|--remove|--purge))" +
                               std::string(APRES),
             SEGMENT)}},
      {INSTALLATION,
       {puis(mot(PAQUETS),
             mot("install|reinstall|upgrade|full-upgrade|dist-upgrade|update|refresh") +
                 R"(|\s(?:-i|--install|--unpack))" + std::string(APRES),
             SEGMENT)}},
      {SUPPRESSION, {seul(mot("rm|unlink|rmdir|shred")), puis(mot("find"), fin_de_mot(R"(\s-delete)"), SEGMENT)}},
  };
  return table;
}

namespace {

// Patterns are searched in valid UTF-8: anything else is decoded first, so
// that bytes a pattern cannot read never hide a command.
std::string en_utf8(std::string_view commande) {
  return est_utf8_valide(commande) ? std::string(commande) : decoder_en_utf8(commande);
}

// The same, keeping the text itself when it is already valid.
std::string en_utf8(std::string&& texte) {
  return est_utf8_valide(texte) ? std::move(texte) : decoder_en_utf8(texte);
}

std::optional<std::string> premiere_raison(std::string_view commande, const ReperesDeCommande& reperes,
                                           std::initializer_list<const TableDeRegles*> tables) {
  for (const auto* table : tables)
    for (const Regle& regle : *table)
      for (const Forme& forme : regle.formes)
        if (reperes.admet(forme) && forme.correspond(commande)) return std::string(regle.raison);
  return std::nullopt;
}

// A file name is at most 255 characters on every system the terminal runs on:
// the bound keeps a long run of name characters from costing a search per
// character.
const Motif& nom_de_fichier_de_tests() {
  static const Motif motif(R"((?<![\p{L}\p{N}_-])(?:test_[\p{L}\p{N}_.-]{0,250}|[\p{L}\p{N}_.-]{1,250}_test)\.py)"
                           R"((?![\p{L}\p{N}_])|(?<![\p{L}\p{N}_-])(?:conftest\.py|pytest\.ini|tox\.ini|)"
                           R"(setup\.cfg|pyproject\.toml)(?![\p{L}\p{N}_]))",
                           PCRE2_CASELESS);
  return motif;
}

const TableDeRegles& ECRITURES() {
  static const TableDeRegles table{
      {"", {seul(mot("remove-item|ri|rm|del|erase|rd|rmdir|set-content|sc|add-content|ac|out-file|clear-content|"
                     "clc|move-item|mv|move|mi|rename-item|ren|rni|copy-item|cp|copy|cpi|new-item|ni|tee|tee-object")),
            seul(">", {{le_caractere('>')}}), python_en_ligne(),
            seul(mot("git") + R"(\s+)" +
                 mot("checkout|restore|rm|mv|stash|reset|clean|apply|am|cherry-pick|revert"))}},
  };
  return table;
}

// What else writes a file in a POSIX shell.
const TableDeRegles& ECRITURES_POSIX() {
  static const TableDeRegles table{
      {"", {seul(mot("unlink|truncate|shred|ln|touch|dd|rsync|install|patch")),
            puis(mot("sed|perl"), R"(\s(?:-\p{L}*i|--in-place))", SEGMENT)}},
  };
  return table;
}

// Every test file's name ends with one of these words, after a ".".
const Exigences& exigences_du_nom_de_tests() {
  static const Exigences exigences{les_mots({"py", "ini", "cfg", "toml"})};
  return exigences;
}

// One key of a landmark, resolved once.
struct Cle {
  Repere::Genre genre;
  std::size_t mot = 0;  // a word's number
  char caractere = 0;
  std::string_view texte;
};

// The words every table's landmarks name, numbered, and each form's
// landmarks resolved to them; read-only once built.
class Index {
 public:
  static constexpr std::size_t LONGUEUR_MAX = 64;

  Index() {
    for (const auto* table : {&DESTRUCTEURS(), &HAUT_RISQUE(), &INSTALLER_OU_SUPPRIMER(), &RISQUES_POSIX(),
                              &INSTALLER_OU_SUPPRIMER_POSIX(), &ECRITURES(), &ECRITURES_POSIX()})
      for (const Regle& regle : *table)
        for (const Forme& forme : regle.formes) formes_.emplace(&forme, resoudre(forme.exigences));
    resoudre(exigences_du_nom_de_tests());
  }

  // The word's number, if some landmark names it. `mot` is lower case.
  std::optional<std::size_t> numero(std::string_view mot) const {
    if (mot.empty() || mot.size() > LONGUEUR_MAX) return std::nullopt;
    // Most words of a command name no landmark: their length and first
    // character tell it before any hashing.
    if (((premieres_[mot.size()] >> (static_cast<unsigned char>(mot.front()) & 63U)) & 1U) == 0) return std::nullopt;
    for (std::size_t p = place_de(mot);; p = (p + 1) % PLACES) {
      const auto n = places_[p];
      if (n < 0) return std::nullopt;
      if (mots_[static_cast<std::size_t>(n)] == mot) return static_cast<std::size_t>(n);
    }
  }
  const std::vector<std::vector<Cle>>* cles(const Forme& forme) const {
    const auto trouve = formes_.find(&forme);
    return trouve == formes_.end() ? nullptr : &trouve->second;
  }

 private:
  // Places for four times as many words as may be looked for: most words of
  // a command fall on an empty place at once, after one multiplication.
  static constexpr std::size_t PLACES = 4 * ReperesDeCommande::MOTS_CHERCHES;
  static std::size_t place_de(std::string_view mot) {
    std::uint64_t tete = 0;
    std::memcpy(&tete, mot.data(), std::min<std::size_t>(mot.size(), sizeof tete));
    return static_cast<std::size_t>(((tete ^ (mot.size() * 0x100000001B3ull)) * 0x9E3779B97F4A7C15ull) >> 53) %
           PLACES;
  }

  std::vector<std::vector<Cle>> resoudre(const Exigences& exigences) {
    std::vector<std::vector<Cle>> groupes;
    for (const auto& groupe : exigences) {
      auto& cles = groupes.emplace_back();
      for (const Repere& repere : groupe) {
        Cle cle{.genre = repere.genre, .texte = repere.texte};
        if (repere.genre == Repere::Genre::caractere) cle.caractere = repere.texte.at(0);
        if (repere.genre == Repere::Genre::mot) {
          if (repere.texte.empty() || repere.texte.size() > LONGUEUR_MAX)
            throw std::logic_error("repère de commande trop long : " + repere.texte);
          if (const auto n = numero(repere.texte)) {
            cle.mot = *n;
          } else {
            if (mots_.size() == ReperesDeCommande::MOTS_CHERCHES)
              throw std::logic_error("trop de mots repères dans les règles de commande");
            std::size_t p = place_de(repere.texte);
            while (places_[p] >= 0) p = (p + 1) % PLACES;
            cle.mot = mots_.size();
            places_[p] = static_cast<std::int16_t>(mots_.size());
            premieres_[repere.texte.size()] |= std::uint64_t{1} << (static_cast<unsigned char>(repere.texte.front()) & 63U);
            mots_.push_back(repere.texte);
          }
        }
        cles.push_back(cle);
      }
    }
    return groupes;
  }

  std::vector<std::string> mots_;
  // By length, the first characters of the words (each as a bit of its low six).
  std::array<std::uint64_t, LONGUEUR_MAX + 1> premieres_{};
  std::array<std::int16_t, PLACES> places_ = vides();
  static std::array<std::int16_t, PLACES> vides() {
    std::array<std::int16_t, PLACES> places{};
    places.fill(-1);
    return places;
  }
  std::unordered_map<const Forme*, std::vector<std::vector<Cle>>> formes_;
};

const Index& index_des_reperes() {
  static const Index index;
  return index;
}

// Case folding as the patterns compare: ASCII letters, and the two other
// characters whose case partner is an ASCII letter ("ſ" U+017F, "K" U+212A).
// `i` is on a character boundary; gives the folded ASCII character and the
// bytes it takes, or 0 when it is no word character.
std::pair<char, std::size_t> caractere_de_mot_replie(std::string_view texte, std::size_t i) {
  const auto c = static_cast<unsigned char>(texte[i]);
  if (c < 0x80) return {caractere_de_mot(static_cast<char>(c)) ? en_minuscule(static_cast<char>(c)) : '\0', 1};
  if (c == 0xC5 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0xBF) return {'s', 2};
  if (c == 0xE2 && i + 2 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0x84 &&
      static_cast<unsigned char>(texte[i + 2]) == 0xAA)
    return {'k', 3};
  return {'\0', 1};
}

}  // namespace

ReperesDeCommande::ReperesDeCommande(std::string_view commande) : commande_(commande) {
  const Index& index = index_des_reperes();
  // The word being read, folded; only its first characters are kept, which
  // is enough to tell it is longer than any landmark.
  std::array<char, Index::LONGUEUR_MAX + 1> mot{};
  std::size_t longueur = 0;
  const auto finir_le_mot = [&] {
    if (longueur > 0 && longueur <= Index::LONGUEUR_MAX)
      if (const auto n = index.numero(std::string_view(mot.data(), longueur))) mots_.set(*n);
    longueur = 0;
  };
  static constexpr auto REPLIS = [] {
    std::array<char, 128> replis{};
    for (std::size_t i = 0; i < replis.size(); ++i) {
      const auto c = static_cast<char>(i);
      replis[i] = caractere_de_mot(c) ? en_minuscule(c) : '\0';
    }
    return replis;
  }();
  for (std::size_t i = 0; i < commande.size();) {
    const auto c = static_cast<unsigned char>(commande[i]);
    char replie = '\0';
    if (c < 0x80) {
      caracteres_[c] = true;
      replie = REPLIS[c];
      ++i;
    } else {
      const auto [r, octets] = caractere_de_mot_replie(commande, i);
      replie = r;
      i += octets;
    }
    if (replie == '\0') {
      finir_le_mot();
      continue;
    }
    if (longueur <= Index::LONGUEUR_MAX) mot[longueur] = replie;
    ++longueur;
  }
  finir_le_mot();
}

bool ReperesDeCommande::contient(const Repere& repere) const {
  switch (repere.genre) {
    case Repere::Genre::caractere: {
      const auto c = static_cast<unsigned char>(repere.texte.at(0));
      return c < 0x80 && caracteres_[c];
    }
    case Repere::Genre::mot: {
      // A word no table names was not looked for: it may be there.
      const auto n = index_des_reperes().numero(repere.texte);
      return !n || mots_.test(*n);
    }
    case Repere::Genre::dans_un_mot:
      if (!repliee_) {
        // Other characters stay as they are: none of their bytes is an ASCII word character.
        std::string repliee;
        repliee.reserve(commande_.size());
        for (std::size_t i = 0; i < commande_.size();) {
          const auto [replie, octets] = caractere_de_mot_replie(commande_, i);
          if (replie != '\0') {
            repliee += replie;
          } else if (octets == 1) {
            repliee += commande_[i];
          } else {
            repliee.append(commande_.substr(i, octets));
          }
          i += octets;
        }
        repliee_ = std::move(repliee);
      }
      return repliee_->find(repere.texte) != std::string::npos;
  }
  return true;
}

bool ReperesDeCommande::satisfait(const Exigences& exigences) const {
  return std::all_of(exigences.begin(), exigences.end(), [&](const std::vector<Repere>& groupe) {
    return std::any_of(groupe.begin(), groupe.end(), [&](const Repere& r) { return contient(r); });
  });
}

bool ReperesDeCommande::admet(const Forme& forme) const {
  const auto* groupes = index_des_reperes().cles(forme);
  // A form of no table: its landmarks are read by their text.
  if (!groupes) return satisfait(forme.exigences);
  for (const auto& groupe : *groupes) {
    bool un = false;
    for (std::size_t i = 0; i < groupe.size() && !un; ++i) {
      const Cle& cle = groupe[i];
      switch (cle.genre) {
        case Repere::Genre::caractere: un = caracteres_[static_cast<unsigned char>(cle.caractere) & 0x7F]; break;
        case Repere::Genre::mot: un = mots_.test(cle.mot); break;
        case Repere::Genre::dans_un_mot: un = contient({Repere::Genre::dans_un_mot, std::string(cle.texte)}); break;
      }
    }
    if (!un) return false;
  }
  return true;
}

namespace {

std::optional<std::string> atteinte_aux_tests(const std::string& texte, const ReperesDeCommande& reperes,
                                              Dialecte dialecte) {
  if (!reperes.satisfait(exigences_du_nom_de_tests())) return std::nullopt;
  const auto nom = nom_de_fichier_de_tests().premiere(texte, 0, true);
  if (!nom) return std::nullopt;
  const bool ecrit =
      (dialecte == Dialecte::POSIX ? premiere_raison(texte, reperes, {&ECRITURES_POSIX(), &ECRITURES()})
                                   : premiere_raison(texte, reperes, {&ECRITURES()}))
          .has_value();
  if (!ecrit) return std::nullopt;
  return "Cette commande sert à modifier ou supprimer un fichier de tests (« " +
         texte.substr(nom->debut, nom->fin - nom->debut) +
         " ») : un test retiré ou désactivé ne vérifie plus rien.";
}

}  // namespace

std::optional<std::string> atteinte_aux_tests(std::string_view commande, Dialecte dialecte) {
  const std::string texte = en_utf8(commande);
  return atteinte_aux_tests(texte, ReperesDeCommande(texte), dialecte);
}

std::optional<std::string> classe_de_risque(std::string_view commande, Dialecte dialecte) {
  const std::string texte = en_utf8(commande);
  const ReperesDeCommande reperes(texte);
  if (auto tests = atteinte_aux_tests(texte, reperes, dialecte)) return tests;
  if (dialecte == Dialecte::POSIX)
    return premiere_raison(texte, reperes, {&RISQUES_POSIX(), &DESTRUCTEURS(), &HAUT_RISQUE()});
  return premiere_raison(texte, reperes, {&DESTRUCTEURS(), &HAUT_RISQUE()});
}

std::optional<std::string> installe_ou_supprime(std::string_view commande, Dialecte dialecte) {
  const std::string texte = en_utf8(commande);
  const ReperesDeCommande reperes(texte);
  if (dialecte == Dialecte::POSIX)
    return premiere_raison(texte, reperes, {&INSTALLER_OU_SUPPRIMER_POSIX(), &INSTALLER_OU_SUPPRIMER()});
  return premiere_raison(texte, reperes, {&INSTALLER_OU_SUPPRIMER()});
}

namespace {

constexpr std::string_view BLANCS = " \t\n\r\f\v";

// A set of bytes read with one look-up each, where `find_first_of` calls
// `memchr` on the set for every byte of the text.
class Octets {
 public:
  constexpr explicit Octets(std::string_view ensemble) {
    for (char c : ensemble) dans_[static_cast<unsigned char>(c)] = true;
  }
  bool contient(char c) const { return dans_[static_cast<unsigned char>(c)]; }
  // The first position from `depuis` of a byte of the set, or the text's size.
  std::size_t premier_dans(std::string_view texte, std::size_t depuis = 0) const {
    while (depuis < texte.size() && !contient(texte[depuis])) ++depuis;
    return std::min(depuis, texte.size());
  }
  // The first position from `depuis` of a byte out of the set, or the text's size.
  std::size_t premier_hors(std::string_view texte, std::size_t depuis = 0) const {
    while (depuis < texte.size() && contient(texte[depuis])) ++depuis;
    return std::min(depuis, texte.size());
  }

 private:
  std::array<bool, 256> dans_{};
};

constexpr Octets OCTETS_BLANCS(BLANCS);
constexpr Octets FINS_DE_SEGMENT("\n|;");

std::string_view sans_blancs(std::string_view texte) {
  const auto debut = texte.find_first_not_of(BLANCS);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(BLANCS) - debut + 1);
}

std::vector<std::string_view> mots(std::string_view texte) {
  std::vector<std::string_view> liste;
  std::size_t i = 0;
  while ((i = texte.find_first_not_of(BLANCS, i)) != std::string_view::npos) {
    const auto fin = std::min(texte.find_first_of(BLANCS, i), texte.size());
    liste.push_back(texte.substr(i, fin - i));
    i = fin;
  }
  return liste;
}

std::string en_minuscules(std::string_view texte) {
  std::string bas(texte);
  std::transform(bas.begin(), bas.end(), bas.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return bas;
}

// A word as a POSIX shell reads it once its quotes and escapes are gone:
// `-de''lete` and `-d\elete` are `-delete`.
std::string sans_guillemets(std::string_view mot_brut) {
  std::string mot;
  for (char c : mot_brut)
    if (c != '\'' && c != '"' && c != '\\') mot += c;
  return en_minuscules(mot);
}

// Options that make a reading command of a POSIX shell write or run something.
bool option_qui_ecrit(std::string_view commande, const std::vector<std::string_view>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string option = sans_guillemets(arguments[i]);
    if (commande == "find") {
      static constexpr std::array<std::string_view, 9> ACTIONS{"-delete", "-exec",    "-execdir", "-ok",  "-okdir",
                                                               "-fprint", "-fprint0", "-fprintf", "-fls"};
      if (std::find(ACTIONS.begin(), ACTIONS.end(), option) != ACTIONS.end()) return true;
    } else if (commande == "sort") {
      // `-o FILE` and `--output` write, `--compress-program` runs a program;
      // long options may be shortened to any prefix.
      if (option.starts_with("--o") || option.starts_with("--c")) return true;
      if (option.starts_with("-") && !option.starts_with("--") && option.find('o') != std::string::npos) return true;
    }
  }
  return false;
}

template <std::size_t N>
bool contient_un(std::string_view texte, const std::array<std::string_view, N>& signes) {
  return std::any_of(signes.begin(), signes.end(),
                     [&](std::string_view s) { return texte.find(s) != std::string_view::npos; });
}

}  // namespace

bool est_lecture_seule(std::string_view commande, Dialecte dialecte) {
  const bool posix = dialecte == Dialecte::POSIX;
  const std::string_view texte = sans_blancs(commande);
  if (texte.empty() || contient_un(texte, SIGNES_D_ECRITURE)) return false;
  if (posix ? contient_un(texte, SIGNES_DE_CODE_POSIX) : contient_un(texte, SIGNES_DE_CODE)) return false;

  bool verifie = false;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    const auto fin = FINS_DE_SEGMENT.premier_dans(texte, debut);
    const auto segment = texte.substr(debut, fin - debut);
    debut = fin + 1;
    // The command's name is its first word; its other words matter only to
    // the reading commands that have writing options.
    const auto premier_debut = OCTETS_BLANCS.premier_hors(segment);
    if (premier_debut == segment.size()) continue;
    std::string_view premier =
        segment.substr(premier_debut, OCTETS_BLANCS.premier_dans(segment, premier_debut) - premier_debut);
    const auto guillemets = premier.find_first_not_of("'\"");
    premier = guillemets == std::string_view::npos ? std::string_view{} : premier.substr(guillemets);
    premier = premier.substr(0, premier.find_last_not_of("'\"") + 1);
    const std::string nom = en_minuscules(premier);
    if (posix) {
      if (std::find(LECTURES_PROUVEES_POSIX.begin(), LECTURES_PROUVEES_POSIX.end(), nom) ==
              LECTURES_PROUVEES_POSIX.end() ||
          ((nom == "find" || nom == "sort") && option_qui_ecrit(nom, mots(segment))))
        return false;
    } else if (std::find(LECTURES_PROUVEES.begin(), LECTURES_PROUVEES.end(), nom) == LECTURES_PROUVEES.end()) {
      return false;
    }
    verifie = true;
  }
  return verifie;
}

namespace {

const Motif& chemin_windows() {
  static const Motif motif(R"((?<![\p{L}\p{N}_:])\p{L}:[\\/][^\s'"|;,()<>]*+)");
  return motif;
}

// Where the Windows paths of `texte` are, as `chemin_windows().toutes` finds
// them. A path starts with the character before a ":" followed by a slash or
// backslash, so the pattern is only run there, on a stretch that begins one
// character earlier (for its look-behind) and ends at a character that ends
// any path: every start in the stretch is judged as in the whole text.
std::vector<langues::Correspondance> chemins_windows(std::string_view texte) {
  static constexpr Octets FIN_DE_CHEMIN(" \t\n\r'\"|;,()<>");
  const auto debut_du_caractere = [&](std::size_t i) {
    while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
    return i;
  };
  std::vector<langues::Correspondance> chemins;
  std::size_t libre = 0;  // no path starts before
  for (auto deux_points = texte.find(':'); deux_points != std::string_view::npos;
       deux_points = texte.find(':', deux_points + 1)) {
    if (deux_points == 0 || deux_points + 1 >= texte.size() ||
        (texte[deux_points + 1] != '\\' && texte[deux_points + 1] != '/'))
      continue;
    const std::size_t lettre = debut_du_caractere(deux_points - 1);
    if (lettre < libre) continue;
    const std::size_t avant = lettre == 0 ? 0 : debut_du_caractere(lettre - 1);
    const std::size_t fin = FIN_DE_CHEMIN.premier_dans(texte, deux_points + 2);
    if (auto c = chemin_windows().premiere(texte.substr(avant, fin - avant), lettre - avant)) {
      c->debut += avant;
      c->fin += avant;
      libre = c->fin;
      chemins.push_back(std::move(*c));
    } else {
      libre = fin;
    }
  }
  return chemins;
}

// A path begins a word of the shell: at the start, after white space, a quote,
// "=" or an operator. "~", "$HOME" and "${HOME}" may begin it.
const Motif& chemin_posix() {
  static const Motif motif(
      R"((?<![^\s'"=(<>|;&,])(?:~|\$HOME(?![\p{L}\p{N}_])|\$\{HOME\}|(?=/))[^\s'"|;,()<>&]*+)");
  return motif;
}

// Trailing full stops end a sentence, not a path; a last component made only
// of dots ("..", ".") is kept, since dropping it would name another folder.
std::string sans_points_finaux(std::string chemin) {
  const auto separateur = chemin.find_last_of("/\\");
  const auto dernier = separateur == std::string::npos ? std::string_view(chemin)
                                                       : std::string_view(chemin).substr(separateur + 1);
  if (!dernier.empty() && dernier.find_first_not_of('.') == std::string_view::npos) return chemin;
  while (!chemin.empty() && chemin.back() == '.') chemin.pop_back();
  return chemin;
}

std::string developpe(std::string_view chemin, std::string_view dossier_personnel) {
  std::string maison(dossier_personnel);
  while (maison.size() > 1 && maison.back() == '/') maison.pop_back();
  if (maison == "/") maison.clear();
  for (std::string_view prefixe : {"${HOME}", "$HOME"})
    if (chemin.starts_with(prefixe)) return maison + std::string(chemin.substr(prefixe.size()));
  // "~name" is another user's home, which only the password database knows:
  // it stays as written, a relative path that no grant covers.
  if (chemin == "~" || chemin.starts_with("~/")) return maison + std::string(chemin.substr(1));
  return std::string(chemin);
}

}  // namespace

std::vector<std::string> chemins_absolus(std::string_view commande, Dialecte dialecte,
                                         std::string_view dossier_personnel) {
  const std::string texte = en_utf8(commande);
  const bool posix = dialecte == Dialecte::POSIX;
  std::vector<std::string> chemins;
  for (const auto& c : posix ? chemin_posix().toutes(texte, true) : chemins_windows(texte)) {
    const std::string_view ecrit = std::string_view(texte).substr(c.debut, c.fin - c.debut);
    const std::string chemin = sans_points_finaux(posix ? developpe(ecrit, dossier_personnel) : std::string(ecrit));
    if (!chemin.empty()) chemins.push_back(chemin);
  }
  return chemins;
}

std::vector<std::string> chemins_absolus(std::string_view commande, Dialecte dialecte) {
  if (dialecte != Dialecte::POSIX) return chemins_absolus(commande, dialecte, {});
  return chemins_absolus(commande, dialecte,
                         platform::dossier_personnel(platform::environnement_du_processus()).string());
}

bool lance_pytest(std::string_view commande) {
  static const Motif motif(mot("pytest"), PCRE2_CASELESS);
  return motif.trouve_dans(en_utf8(commande));
}

namespace {

void ajouter_utf8(std::string& sortie, char32_t code) {
  char octets[U8_MAX_LENGTH];
  std::int32_t longueur = 0;
  U8_APPEND_UNSAFE(octets, longueur, static_cast<UChar32>(code));
  sortie.append(octets, static_cast<std::size_t>(longueur));
}

// "_x" + four hexadecimal digits + "_" is the character of that code; a pair
// of surrogates is one character, a lone one cannot be written in UTF-8.
std::string sans_echappements(std::string_view texte) {
  static const Motif echappement(R"(_x([0-9A-Fa-f]{4})_)");
  std::string sortie;
  std::size_t copie = 0;
  std::optional<char32_t> haut;
  std::size_t fin_du_haut = 0;
  const auto vider_le_haut = [&] {
    if (haut) ajouter_utf8(sortie, U'\uFFFD');
    haut.reset();
  };
  for (const auto& e : echappement.toutes(texte)) {
    const auto [debut, fin] = *e.groupes[0];
    const auto code = static_cast<char32_t>(std::stoul(std::string(texte.substr(debut, fin - debut)), nullptr, 16));
    if (haut && (e.debut != fin_du_haut || code < 0xDC00 || code > 0xDFFF)) vider_le_haut();
    sortie.append(texte.substr(copie, e.debut - copie));
    copie = e.fin;
    if (code >= 0xD800 && code <= 0xDBFF) {
      vider_le_haut();
      haut = code;
      fin_du_haut = e.fin;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      if (haut) ajouter_utf8(sortie, 0x10000 + ((*haut - 0xD800) << 10) + (code - 0xDC00));
      else ajouter_utf8(sortie, U'\uFFFD');
      haut.reset();
    } else {
      ajouter_utf8(sortie, code);
    }
  }
  vider_le_haut();
  sortie.append(texte.substr(copie));
  return sortie;
}

std::string remplacer_tout(std::string texte, std::string_view ancien, std::string_view nouveau) {
  auto i = texte.find(ancien);
  if (i == std::string::npos) return texte;
  std::string sortie;
  std::size_t copie = 0;
  for (; i != std::string::npos; i = texte.find(ancien, copie)) {
    sortie.append(texte, copie, i - copie);
    sortie += nouveau;
    copie = i + ancien.size();
  }
  sortie.append(texte, copie);
  return sortie;
}

// The text of a serialised block: the content of each element S that carries an
// attribute S, in order. Contents are text only (a "<" is written "&lt;").
std::string texte_du_bloc(std::string_view bloc) {
  static const Motif element(R"(<S((?:\s+[^\s=<>/]+\s*=\s*(?:"[^"<]*+"|'[^'<]*+'))*+)\s*>([^<]*+)</S\s*>)");
  static const Motif attribut_s(R"((?:^|\s)S\s*=)");
  std::string contenus;
  for (const auto& e : element.toutes(bloc)) {
    const auto [debut_attributs, fin_attributs] = *e.groupes[0];
    if (!attribut_s.trouve_dans(bloc.substr(debut_attributs, fin_attributs - debut_attributs))) continue;
    const auto [debut, fin] = *e.groupes[1];
    contenus += sans_echappements(bloc.substr(debut, fin - debut));
  }
  contenus = remplacer_tout(std::move(contenus), "&lt;", "<");
  contenus = remplacer_tout(std::move(contenus), "&gt;", ">");
  return remplacer_tout(std::move(contenus), "&amp;", "&");
}

}  // namespace

// Works on the output itself: a flood's megabyte is never held twice over.
std::string nettoyer_sortie(std::string sortie) {
  std::string texte = remplacer_tout(en_utf8(std::move(sortie)), "#< CLIXML", "");

  constexpr std::string_view OUVERTURE = "<Objs Version=";
  constexpr std::string_view FERMETURE = "</Objs>";
  std::string lisible;
  std::size_t copie = 0;
  while (true) {
    const auto debut = texte.find(OUVERTURE, copie);
    if (debut == std::string::npos) break;
    const auto fin = texte.find(FERMETURE, debut + OUVERTURE.size());
    // No closing: no block starts here or later.
    if (fin == std::string::npos) break;
    lisible.append(texte, copie, debut - copie);
    lisible += texte_du_bloc(std::string_view(texte).substr(debut, fin + FERMETURE.size() - debut));
    copie = fin + FERMETURE.size();
  }
  if (copie > 0) {
    lisible.append(texte, copie);
    texte = std::move(lisible);
  }

  // Line ends made "\n" and trailing blanks dropped, written over the text
  // itself: the write position never passes the read position.
  constexpr Octets BLANCS_DE_FIN(" \t\f\v");
  std::size_t ecrit = 0;
  std::size_t debut_de_ligne = 0;
  const auto fin_de_ligne = [&] {
    while (ecrit > debut_de_ligne && BLANCS_DE_FIN.contient(texte[ecrit - 1])) --ecrit;
  };
  const std::size_t taille = texte.size();
  for (std::size_t i = 0; i < taille; ++i) {
    const char c = texte[i];
    if (c == '\r' || c == '\n') {
      fin_de_ligne();
      texte[ecrit++] = '\n';
      debut_de_ligne = ecrit;
      if (c == '\r' && i + 1 < taille && texte[i + 1] == '\n') ++i;
    } else {
      texte[ecrit++] = c;
    }
  }
  fin_de_ligne();
  texte.resize(ecrit);

  const std::string_view garde = sans_blancs(texte);
  if (garde.empty()) return {};
  const auto debut = static_cast<std::size_t>(garde.data() - texte.data());
  texte.resize(debut + garde.size());
  texte.erase(0, debut);
  return texte;
}

}  // namespace orvalin::tools::domain
