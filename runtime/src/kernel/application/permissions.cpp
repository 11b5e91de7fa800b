/*
 * Keeps a conversation's folder grants and refusals, and decides from them whether a path may be
 * used at a given level. A checked path goes through its written form, its resolved form, the
 * grants, the protected places and finally the refusals, and the first obstacle gives the motive.
 * Grants, refusals and acknowledged warnings change under one lock; since a std::mutex cannot be
 * taken twice by the same thread, code already holding it calls the private helpers, which take
 * none. The searches for neighbouring files copy the grants and refusals under the lock, then walk
 * the disk without it.
 */
#include "kernel/application/permissions.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "kernel/adapters/programme.hpp"

namespace orvalin::kernel::application {

namespace fs = std::filesystem;
using domain::Decision;
using domain::Dialecte;
using domain::DossierAutorise;
using domain::Niveau;

namespace {

// Turns an exception of the resolver into an empty result and leaves the meaning of that failure
// to the caller: a check answers with a denial, while a refusal or a removal falls back to the
// path as written.
std::optional<std::string> resoudre_avec(const Resolveur& resolveur, std::string_view chemin) {
  try {
    return resolveur(fs::path(std::string(chemin))).string();
  } catch (const std::exception&) {
    // A path whose real form cannot be established (a loop of links, a folder
    // that cannot be read) is never taken as granted.
    return std::nullopt;
  }
}

std::optional<std::string> programme_resolu(const Resolveur& resolveur,
                                            const std::optional<fs::path>& dossier) {
  if (!dossier) return std::nullopt;
  return resoudre_avec(resolveur, dossier->string());
}

// Each path as written and as resolved (one of them may be a link to a folder
// elsewhere).
std::vector<std::string> avec_leurs_formes_resolues(const Resolveur& resolveur, std::vector<std::string> chemins) {
  // The count is taken before the loop because the loop appends to the same vector; otherwise the
  // resolved forms would be resolved in their turn. With "/a" linking to "/b", {"/a"} becomes
  // {"/a", "/b"}; a path that resolves to itself, or not at all, adds nothing.
  const std::size_t ecrits = chemins.size();
  for (std::size_t i = 0; i < ecrits; ++i) {
    if (auto resolu = resoudre_avec(resolveur, chemins[i]); resolu && *resolu != chemins[i])
      chemins.push_back(*resolu);
  }
  return chemins;
}

std::vector<std::string> en_textes(const std::vector<fs::path>& chemins) {
  std::vector<std::string> textes;
  for (const fs::path& c : chemins)
    if (!c.empty()) textes.push_back(c.string());
  return textes;
}

// Empty outside POSIX, where the rules are called without a home folder.
std::string maison_du_poste(Dialecte d, const platform::Environnement& env) {
  return d == Dialecte::POSIX ? platform::dossier_personnel(env).string() : std::string();
}

// The user's configuration folders and login files.
std::vector<std::string> lecture_seule_du_poste(const Resolveur& resolveur, Dialecte d,
                                                const platform::Environnement& env) {
  if (d != Dialecte::POSIX) return {};
  return avec_leurs_formes_resolues(resolveur,
                                    domain::protections_du_poste(d, env, maison_du_poste(d, env)).lecture_seule);
}

// Fills in only the executable's folder and the runtime's places; the dialect and the environment
// reader keep the defaults of the structure.
CadreDesPermissions cadre_du_poste(LieuxDuRuntime lieux) {
  CadreDesPermissions cadre;
  cadre.dossier_du_programme = adapters::dossier_de_l_executable();
  cadre.lieux = std::move(lieux);
  return cadre;
}

// Lowercased like the keys of the index built below, so that a lookup by this name ignores case. A
// path without components gives an empty name, which the search treats as nothing to look for.
std::string dernier_nom(std::string_view chemin, Dialecte d) {
  const std::vector<std::string> parts = domain::composantes(chemin, d);
  return parts.empty() ? std::string() : domain::minuscules(parts.back());
}

// Files of the granted folders, indexed by case-folded name. The walk goes top
// down without entering links to folders, and stops a grant as soon as more than
// FICHIERS_PARCOURUS_MAX files were counted in all (later grants then give only
// their first folder).
std::unordered_map<std::string, std::vector<std::string>> indexer(
    const std::vector<DossierAutorise>& dossiers) {
  std::unordered_map<std::string, std::vector<std::string>> index;
  // Counted over all the grants together and not reset between them, so the bound limits the whole
  // walk.
  std::size_t comptes = 0;
  for (const DossierAutorise& dossier : dossiers) {
    // Used as a stack: the last folder pushed is read next, so a subfolder is explored to its
    // depth before its sibling.
    std::vector<std::string> a_lire{dossier.racine};
    while (!a_lire.empty()) {
      const std::string courant = std::move(a_lire.back());
      a_lire.pop_back();
      std::error_code ec;
      fs::directory_iterator it(courant, fs::directory_options::skip_permission_denied, ec);
      // A root may be a single granted file, or a folder may have vanished since it was listed.
      // Opening it then fails and the walk goes on with what is left, so a granted file adds
      // nothing to the index.
      if (ec) continue;
      // Paths are joined as text: the walk handles tens of thousands of names.
      const std::string prefixe =
          !courant.empty() && courant.back() == '/' ? courant : courant + '/';
      std::vector<std::string> fichiers;
      std::vector<std::string> sous_dossiers;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error partway through a folder keeps the names already read and gives up the rest of
        // that folder.
        if (ec) break;
        std::error_code e;
        const std::string& entree = it->path().native();
        // Without any slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is kept
        // as the name.
        const std::string nom = entree.substr(entree.rfind('/') + 1);
        if (it->is_directory(e)) {
          // A link to a folder is neither a file nor a folder to enter.
          if (!it->is_symlink(e)) sous_dossiers.push_back(nom);
        } else {
          fichiers.push_back(nom);
        }
      }
      // The directory iterator gives no guaranteed order; sorting makes the order of the paths
      // under each name, and thus the suggestions, repeatable.
      std::sort(fichiers.begin(), fichiers.end());
      for (const std::string& nom : fichiers)
        index[domain::minuscules(nom)].push_back(prefixe + nom);
      comptes += fichiers.size();
      // Tested once the folder's files are indexed, so the index can exceed the bound by part of
      // one folder. This leaves the inner loop only: the next grant still has its root folder
      // read, then stops here too, as the count never goes down.
      if (comptes > domain::FICHIERS_PARCOURUS_MAX) break;
      // Pushed in reverse so that the first name is read first.
      std::sort(sous_dossiers.begin(), sous_dossiers.end(), std::greater<>());
      for (const std::string& nom : sous_dossiers) a_lire.push_back(prefixe + nom);
    }
  }
  return index;
}

}  // namespace

Permissions::Permissions(Resolveur resolveur, LieuxDuRuntime lieux)
    : Permissions(std::move(resolveur), cadre_du_poste(std::move(lieux))) {}

// Members are initialised in the order the class declares them, whatever the order written here.
// The resolver, the dialect and the environment must stay declared first, since the later fields
// are computed from them. An empty environment function is replaced by one returning an empty
// environment, so it can be called without a test. The read-only list, the system folder and the
// home are fixed here and do not follow later changes of the environment.
Permissions::Permissions(Resolveur resolveur, CadreDesPermissions cadre)
    : resolveur_(std::move(resolveur)),
      dialecte_(cadre.dialecte),
      environnement_(cadre.environnement ? std::move(cadre.environnement)
                                         : std::function<platform::Environnement()>(
                                               [] { return platform::Environnement{}; })),
      dossier_du_programme_(programme_resolu(resolveur_, cadre.dossier_du_programme)),
      lecture_seule_(lecture_seule_du_poste(resolveur_, dialecte_, environnement_())),
      donnees_du_runtime_(avec_leurs_formes_resolues(resolveur_, en_textes(cadre.lieux.donnees))),
      secrets_(avec_leurs_formes_resolues(resolveur_, en_textes(cadre.lieux.secrets))),
      dossier_systeme_(domain::protections_du_poste(dialecte_, environnement_(), {}).dossier_systeme),
      maison_(maison_du_poste(dialecte_, environnement_())) {}

std::optional<std::string> Permissions::resoudre(std::string_view chemin) const {
  return resoudre_avec(resolveur_, chemin);
}

// A relative or suspicious path skips the resolver and comes back unchanged, so that the domain's
// decision can still name what is wrong with its form. An empty result therefore has a single
// meaning: the resolver failed.
std::optional<std::string> Permissions::forme_verifiee(std::string_view chemin) const {
  if (domain::est_absolu(chemin, dialecte_) && !domain::est_suspect(chemin, dialecte_))
    return resoudre(chemin);
  return std::string(chemin);
}

std::vector<DossierAutorise> Permissions::dossiers() const {
  std::lock_guard verrou(verrou_);
  return dossiers_;
}

commun::Resultat<std::string> Permissions::autoriser(std::string_view dossier, Niveau niveau,
                                                     bool verifier_racine) {
  const auto non_accordable = [&] {
    return commun::Erreur::de("dossier_non_accordable",
                              "dossier non accordable : " + std::string(dossier));
  };
  // The written form is judged before the resolver touches the disk; the resolved form is judged
  // again below, because a link with a harmless name can lead to a suspicious path.
  if (!domain::est_absolu(dossier, dialecte_) || domain::est_suspect(dossier, dialecte_))
    return non_accordable();
  std::lock_guard verrou(verrou_);
  const std::optional<std::string> resolu = resoudre(dossier);
  if (!resolu || domain::est_suspect(*resolu, dialecte_)) return non_accordable();
  // Skipping this test widens only what can be granted: each later check of a path still goes
  // through the protected places.
  if (verifier_racine) {
    const platform::Environnement env = environnement_();
    const std::string maison =
        dialecte_ == Dialecte::POSIX ? platform::dossier_personnel(env).string() : std::string();
    const domain::Protections p = domain::protections_du_poste(dialecte_, env, maison);
    // A protected root is refused at every level, whereas the user's configuration can be granted
    // for reading and is refused only above it.
    const bool protege =
        domain::est_racine_protegee(*resolu, p.dossier_systeme, p.dossiers_proteges, dialecte_, p.maison) ||
        (niveau > Niveau::LECTURE && domain::est_en_lecture_seule(*resolu, lecture_seule_, dialecte_));
    if (protege)
      return commun::Erreur::de("dossier_protege", "dossier protégé, jamais accordé : " + *resolu);
  }
  const std::string cle = domain::cle(*resolu, dialecte_);
  // Keeps a single grant per root, the strongest. Asking for a higher level than the one held
  // removes the old entry and appends the new one; asking for a lower level removes nothing, finds
  // the stronger grant still there and adds nothing. Asking again for the same level moves the
  // grant to the end of the list. The resolved root is returned in all three cases.
  std::erase_if(dossiers_, [&](const DossierAutorise& d) {
    return domain::cle(d.racine, dialecte_) == cle && d.niveau <= niveau;
  });
  const bool reste = std::any_of(dossiers_.begin(), dossiers_.end(), [&](const DossierAutorise& d) {
    return domain::cle(d.racine, dialecte_) == cle;
  });
  if (!reste) dossiers_.push_back(DossierAutorise{*resolu, niveau});
  return *resolu;
}

bool Permissions::retirer(std::string_view dossier) {
  std::lock_guard verrou(verrou_);
  // When the resolver fails, the text as written is compared instead, so a grant can still be
  // withdrawn if its folder can no longer be resolved. The level is not looked at.
  const std::string cible = forme_verifiee(dossier).value_or(std::string(dossier));
  const std::string cle = domain::cle(cible, dialecte_);
  return std::erase_if(dossiers_, [&](const DossierAutorise& d) {
           return domain::cle(d.racine, dialecte_) == cle;
         }) > 0;
}

void Permissions::refuser(std::string_view chemin) {
  // Such a path is ignored without any report: the caller learns nothing from the absence of a
  // result.
  if (!domain::est_absolu(chemin, dialecte_) || domain::est_suspect(chemin, dialecte_)) return;
  std::lock_guard verrou(verrou_);
  // A path that cannot be resolved is still refused, as written.
  const std::string resolu = resoudre(chemin).value_or(std::string(chemin));
  const std::string cle = domain::cle(resolu, dialecte_);
  // Compared by key and not by text, so two spellings the dialect holds equal make one entry, and
  // the first is kept.
  const bool deja = std::any_of(refus_.begin(), refus_.end(), [&](const std::string& r) {
    return domain::cle(r, dialecte_) == cle;
  });
  if (!deja) refus_.push_back(resolu);
}

void Permissions::lever(std::string_view chemin) {
  std::lock_guard verrou(verrou_);
  // Resolved as in the refusal, so that a path named through a link finds the entry stored under
  // its real form.
  const std::string cible = forme_verifiee(chemin).value_or(std::string(chemin));
  const std::string cle = domain::cle(cible, dialecte_);
  std::erase_if(refus_, [&](const std::string& r) { return domain::cle(r, dialecte_) == cle; });
}

std::vector<std::string> Permissions::refus() const {
  std::lock_guard verrou(verrou_);
  return refus_;
}

Decision Permissions::verifier(std::string_view chemin, Niveau niveau) const {
  std::lock_guard verrou(verrou_);
  return verifier_sans_verrou(chemin, niveau);
}

// The caller must hold the lock, since the grants and the refusals are read here. It is separate
// from the public check so that a method can decide and copy the state within one locked section.
Decision Permissions::verifier_sans_verrou(std::string_view chemin, Niveau niveau) const {
  const std::optional<std::string> resolu = forme_verifiee(chemin);
  // A failed resolution is a denial with the motive of a suspicious path, even if a grant encloses
  // the path as written.
  if (!resolu) return {false, domain::Motif::CHEMIN_SUSPECT, std::nullopt};
  Decision decision = domain::decider(chemin, *resolu, dossiers_, niveau, dialecte_);
  // These are the motives a grant can give or change. The two denials go on to the next tests as
  // well, so that a more lasting reason replaces them: a secret lying outside every grant is
  // reported as SECRET and not as HORS_DOSSIER, which would suggest that granting its folder is
  // enough.
  const bool levable = decision.motif == domain::Motif::ACCORDE || decision.motif == domain::Motif::HORS_DOSSIER ||
                       decision.motif == domain::Motif::NIVEAU_INSUFFISANT;
  // A path refused by its form says so first; what the path is comes next,
  // before any grant is looked at, so that no answer of the human's and no
  // autopilot grant can open it.
  if (!levable) return decision;
  if (auto motif = motif_protege(*resolu, niveau)) return {false, *motif, std::nullopt};
  if (domain::refus_tient(*resolu, refus_, dossiers_, dialecte_))
    return {false, domain::Motif::NON_ACCORDE_A_L_AGENT, std::nullopt};
  return decision;
}

bool Permissions::est_secret_du_runtime(const std::string& resolu) const {
  return std::any_of(secrets_.begin(), secrets_.end(),
                     [&](const std::string& secret) { return domain::contient(secret, resolu, dialecte_); });
}

// The order of the tests chooses the motive when several places enclose the path: a secret is
// named before anything else, at any level.
std::optional<domain::Motif> Permissions::motif_protege(const std::string& resolu, Niveau niveau) const {
  if (est_secret_du_runtime(resolu)) return domain::Motif::SECRET;
  // Reading stops here with its own answer, so the program's folder, the runtime's data, the
  // configuration and the system's trees restrict only the levels above.
  if (niveau == Niveau::LECTURE)
    return domain::est_dans_les_processus(resolu, dialecte_) ? std::optional(domain::Motif::PROCESSUS) : std::nullopt;
  if (dossier_du_programme_ && domain::contient(*dossier_du_programme_, resolu, dialecte_))
    return domain::Motif::PROGRAMME;
  if (domain::est_en_lecture_seule(resolu, donnees_du_runtime_, dialecte_)) return domain::Motif::PROGRAMME;
  if (domain::est_en_lecture_seule(resolu, lecture_seule_, dialecte_)) return domain::Motif::CONFIGURATION_PERSONNELLE;
  if (domain::est_dans_le_systeme(resolu, dossier_systeme_, dialecte_, maison_)) return domain::Motif::SYSTEME;
  return std::nullopt;
}

std::string Permissions::dossier_a_proposer(std::string_view chemin) const {
  std::lock_guard verrou(verrou_);
  const std::string resolu = forme_verifiee(chemin).value_or(std::string(chemin));
  std::error_code ec;
  // The error code keeps a missing or unreadable path from throwing; it then counts as no folder,
  // and its parent is proposed, as for a file.
  if (fs::is_directory(fs::path(resolu), ec)) return resolu;
  return domain::parent(resolu, dialecte_);
}

std::vector<std::string> Permissions::proches(std::string_view chemin) const {
  Instantane etat;
  {
    std::lock_guard verrou(verrou_);
    // Copied in a short locked section: the walk can cover thousands of files and would otherwise
    // hold up every check made by the other threads.
    etat = Instantane{dossiers_, refus_};
  }
  return proches_dans(chemin, etat);
}

// Works in two passes, first on file names and then on whole paths. It reads only the snapshot and
// fields fixed at construction, so it must be called without the lock but needs none.
std::vector<std::string> Permissions::proches_dans(std::string_view chemin,
                                                   const Instantane& etat) const {
  const std::string cherche = dernier_nom(chemin, dialecte_);
  if (cherche.empty() || etat.dossiers.empty()) return {};
  const auto index = indexer(etat.dossiers);

  std::vector<std::string> noms;
  // A name found as it stands, case aside, excludes the merely similar ones; these are sought only
  // when no granted folder holds that name.
  if (index.count(cherche)) {
    noms.push_back(cherche);
  } else {
    std::vector<std::string> tous;
    tous.reserve(index.size());
    for (const auto& [nom, chemins] : index) tous.push_back(nom);
    noms = domain::les_plus_proches(cherche, tous, 3, 0.6);
  }

  std::vector<std::string> candidats;
  for (const std::string& nom : noms) {
    for (const std::string& p : index.at(nom)) {
      // The resolved form serves only for the tests, so that a link to a refused or secret file is
      // not suggested; the path offered is the one met during the walk.
      const std::string resolu = resoudre(p).value_or(p);
      if (!domain::refus_tient(resolu, etat.refus, etat.dossiers, dialecte_) && !est_secret_du_runtime(resolu))
        candidats.push_back(p);
    }
  }
  // The whole paths are compared this time, since files of the same name in different folders can
  // be told apart only by the rest of the path.
  return domain::les_plus_proches(chemin, candidats, 3, 0.0);
}

bool Permissions::existe(const std::string& resolu) const {
  std::error_code ec;
  const fs::file_status etat = fs::status(fs::path(resolu), ec);
  // A path the system cannot look at is not said missing: the tool will tell.
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return fs::exists(etat);
}

std::optional<std::string> Permissions::introuvable(std::string_view chemin, Niveau niveau) const {
  if (niveau != Niveau::LECTURE) return std::nullopt;
  if (!domain::est_absolu(chemin, dialecte_) || domain::est_suspect(chemin, dialecte_))
    return std::nullopt;
  Instantane etat;
  std::optional<std::string> resolu;
  {
    std::lock_guard verrou(verrou_);
    // The right to read is settled before the disk is looked at, so the message never tells
    // whether a path outside the agent's reach exists. The decision and the snapshot come from the
    // same locked section and agree with each other.
    if (!verifier_sans_verrou(chemin, Niveau::LECTURE).accordee) return std::nullopt;
    resolu = resoudre(chemin);
    etat = Instantane{dossiers_, refus_};
  }
  if (!resolu || existe(*resolu)) return std::nullopt;
  const std::vector<std::string> voisins = proches_dans(chemin, etat);
  std::string suite;
  if (voisins.empty()) {
    suite = " Vérifie le chemin (list_directory).";
  } else {
    suite = " Vouliez-vous dire : ";
    // The separator goes before each suggestion but the first: two of them give "Vouliez-vous dire
    // : a ; b ?".
    for (std::size_t i = 0; i < voisins.size(); ++i) suite += (i ? " ; " : "") + voisins[i];
    suite += " ?";
  }
  return "Le fichier n'existe pas : " + std::string(chemin) + "." + suite;
}

// The path received is not checked against the grants, because a miscopied folder may well fall
// outside them; the path found is checked instead, before it is returned.
std::optional<std::string> Permissions::redresse(std::string_view chemin, Niveau niveau) const {
  if (niveau != Niveau::LECTURE) return std::nullopt;
  if (!domain::est_absolu(chemin, dialecte_) || domain::est_suspect(chemin, dialecte_))
    return std::nullopt;
  Instantane etat;
  std::optional<std::string> resolu;
  {
    std::lock_guard verrou(verrou_);
    resolu = resoudre(chemin);
    etat = Instantane{dossiers_, refus_};
  }
  if (!resolu || existe(*resolu)) return std::nullopt;
  const std::string nom = dernier_nom(chemin, dialecte_);
  std::vector<std::string> memes;
  // Only a wrong folder is corrected, never a wrong file name: "/d/scr/main.cpp" can become
  // "/d/src/Main.cpp", but not "/d/src/mains.cpp".
  for (const std::string& p : proches_dans(chemin, etat))
    if (dernier_nom(p, dialecte_) == nom) memes.push_back(p);
  // With two files of that name, choosing one would be a guess, so nothing is returned.
  if (memes.size() != 1) return std::nullopt;
  // Takes the lock again, which is possible because the block above has released it, and judges by
  // the present grants, which may have changed during the walk.
  if (!verifier(memes.front(), Niveau::LECTURE).accordee) return std::nullopt;
  return memes.front();
}

std::set<std::string> Permissions::outils_avertis() const {
  std::lock_guard verrou(verrou_);
  // Copied element by element, since the stored set has another comparator type than the one
  // returned.
  return {outils_avertis_.begin(), outils_avertis_.end()};
}

bool Permissions::est_averti(std::string_view avertissement) const {
  std::lock_guard verrou(verrou_);
  // The set's transparent comparator lets a string_view be looked up without building a string.
  return outils_avertis_.find(avertissement) != outils_avertis_.end();
}

void Permissions::marquer_averti(std::string_view avertissement) {
  std::lock_guard verrou(verrou_);
  // Marking the same warning twice leaves a single entry.
  outils_avertis_.emplace(avertissement);
}

std::optional<std::string> Permissions::dossier_du_programme() const {
  // Needs no lock: the field is constant after construction.
  return dossier_du_programme_;
}

// Takes no lock, as it reads only fields fixed at construction and the environment, which is
// queried anew at each call. The user's runtime folder is added only when the variable holds an
// absolute path, in its written and its resolved form.
domain::LieuxProteges Permissions::lieux_proteges() const {
  domain::LieuxProteges lieux{.caches = secrets_, .lecture_seule = lecture_seule_};
  lieux.caches.insert(lieux.caches.end(), donnees_du_runtime_.begin(), donnees_du_runtime_.end());
  if (dossier_du_programme_) lieux.caches.push_back(*dossier_du_programme_);
  // The user's runtime folder: the session bus's socket and the other services' ones.
  if (const auto dossier = platform::variable(environnement_(), "XDG_RUNTIME_DIR"); dossier && dossier->starts_with('/'))
    for (const std::string& forme : avec_leurs_formes_resolues(resolveur_, {*dossier})) lieux.caches.push_back(forme);
  return lieux;
}

}  // namespace orvalin::kernel::application
