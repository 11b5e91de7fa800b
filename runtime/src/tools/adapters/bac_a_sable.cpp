#include "tools/adapters/bac_a_sable.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/adapters/python_isole.hpp"

namespace orvalin::tools::adapters {
namespace fs = std::filesystem;

namespace {

using kernel::Dialecte;
using kernel::Niveau;

constexpr Dialecte POSIX = Dialecte::POSIX;

bool sous(const std::string& racine, const std::string& chemin) { return kernel::domain::contient(racine, chemin, POSIX); }

bool sous_l_un(const std::vector<std::string>& racines, const std::string& chemin) {
  return std::any_of(racines.begin(), racines.end(), [&](const std::string& r) { return sous(r, chemin); });
}

std::size_t profondeur(const std::string& chemin) { return kernel::domain::composantes(chemin, POSIX).size(); }

bool dans_le_systeme(const std::string& chemin) {
  for (const char* racine : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt"})
    if (sous(racine, chemin)) return true;
  return false;
}

// What lies at a path, links not followed.
enum class Nature { absente, lien, dossier, autre };

Nature nature(const std::string& chemin) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(chemin, ec);
  if (ec || !fs::exists(s)) return Nature::absente;
  if (fs::is_symlink(s)) return Nature::lien;
  return fs::is_directory(s) ? Nature::dossier : Nature::autre;
}

// A protection laid over a bound root, in the order of depth: a deeper one is
// mounted later and wins.
struct Protection {
  std::string chemin;
  bool cachee;  // hidden, else read-only
};

// A hidden folder is an empty memory folder, made read-only once the tool's
// own places (its run folder may lie below) are bound.
void cacher(std::vector<std::string>& a, const std::string& chemin, std::vector<std::string>& vides) {
  switch (nature(chemin)) {
    case Nature::dossier:
      a.insert(a.end(), {"--tmpfs", chemin});
      vides.push_back(chemin);
      break;
    case Nature::autre: a.insert(a.end(), {"--ro-bind", "/dev/null", chemin}); break;
    // A link resolves inside the sandbox, where its target follows these rules.
    case Nature::lien:
    case Nature::absente: break;
  }
}

// The entries of `racine` whose names read_file refuses as secrets; neither a
// hidden place nor a secret folder is entered, nor a link followed.
void secrets_sous(const std::string& racine, const std::vector<std::string>& caches, std::vector<Protection>& trouves,
                  std::size_t& vus) {
  std::vector<std::string> a_lire{racine};
  while (!a_lire.empty()) {
    const std::string courant = std::move(a_lire.back());
    a_lire.pop_back();
    std::error_code ec;
    fs::directory_iterator it(courant, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (++vus > ENTREES_DU_BAC_MAX)
        throw IsolationImpossible("trop de fichiers sous " + racine + " pour en écarter les secrets");
      const std::string& chemin = it->path().native();
      if (kernel::domain::est_secret(it->path().filename().native(), POSIX)) {
        trouves.push_back({chemin, true});
        continue;
      }
      std::error_code e;
      if (it->is_symlink(e) || !it->is_directory(e) || sous_l_un(caches, chemin)) continue;
      a_lire.push_back(chemin);
    }
  }
}

// Folders of the sandbox's own root above a bound path: made open to all, since
// one bubblewrap would make is its owner's alone (a runtime running as root
// runs scripts as another user). Never inside a bound root or a system tree.
void ouvrir_les_parents(std::vector<std::string>& a, const std::string& chemin, const std::vector<std::string>& liees,
                        std::vector<std::string>& faits) {
  std::vector<std::string> parents;
  for (fs::path p = fs::path(chemin).parent_path(); p != p.root_path() && !p.empty(); p = p.parent_path())
    parents.push_back(p.string());
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    if (std::find(faits.begin(), faits.end(), *it) != faits.end() || dans_le_systeme(*it) || sous_l_un(liees, *it))
      continue;
    faits.push_back(*it);
    a.insert(a.end(), {"--perms", "0755", "--dir", *it});
  }
}

}  // namespace

std::vector<std::string> montages_du_bac(const PlanDuBac& plan) {
  std::vector<std::string> a{"--ro-bind", "/usr", "/usr"};
  for (const char* racine : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    if (fs::is_symlink(racine, ec)) {
      a.insert(a.end(), {"--symlink", fs::read_symlink(racine, ec).string(), racine});
    } else {
      a.insert(a.end(), {"--ro-bind-try", racine, racine});
    }
  }
  a.insert(a.end(), {"--ro-bind", "/etc", "/etc", "--ro-bind-try", "/opt", "/opt"});
  // The resolver's file often points into /run, which is not mounted: its target alone is.
  {
    std::error_code ec;
    const fs::path resolveur = fs::canonical("/etc/resolv.conf", ec);
    if (!ec && !dans_le_systeme(resolveur.string()))
      a.insert(a.end(), {"--ro-bind", resolveur.string(), resolveur.string()});
  }
  a.insert(a.end(), {"--dev", "/dev", "--proc", "/proc", "--size", std::to_string(TMP_DU_BAC_MAX), "--tmpfs", "/tmp"});

  const auto& caches = plan.proteges.caches;
  const auto& lecture_seule = plan.proteges.lecture_seule;
  // The bound roots: a grant inside a hidden place or named as a secret is
  // not one; a writable root inside a read-only place is read-only.
  struct Racine {
    std::string chemin;
    bool ecriture;
    bool approuvee = false;
  };
  std::vector<Racine> candidates;
  for (const auto& d : plan.accordes)
    candidates.push_back({d.racine, !plan.accordes_en_lecture && d.niveau >= Niveau::ECRITURE});
  for (const auto& e : plan.ecritures) candidates.push_back({e, true});
  for (const auto& e : plan.ecritures_approuvees) candidates.push_back({e, true, true});
  std::vector<Racine> racines;
  for (auto& c : candidates) {
    if (sous_l_un(caches, c.chemin) || kernel::domain::est_secret(c.chemin, POSIX) || dans_le_systeme(c.chemin) ||
        nature(c.chemin) == Nature::absente)
      continue;
    if (c.ecriture && !c.approuvee && sous_l_un(lecture_seule, c.chemin)) c.ecriture = false;
    racines.push_back(std::move(c));
  }
  // A root already inside a root that lets it do as much adds nothing.
  std::vector<Racine> retenues;
  for (const auto& r : racines) {
    const bool couverte = std::any_of(racines.begin(), racines.end(), [&](const Racine& autre) {
      if (&autre == &r || !sous(autre.chemin, r.chemin) || (autre.ecriture == false && r.ecriture)) return false;
      // Of two equal roots the first stays.
      return kernel::domain::cle(autre.chemin, POSIX) != kernel::domain::cle(r.chemin, POSIX) || &autre < &r;
    });
    if (!couverte) retenues.push_back(r);
  }
  std::stable_sort(retenues.begin(), retenues.end(),
                   [](const Racine& x, const Racine& y) { return profondeur(x.chemin) < profondeur(y.chemin); });

  std::vector<std::string> liees;
  std::vector<std::string> faits;
  for (const auto& r : retenues) {
    ouvrir_les_parents(a, r.chemin, liees, faits);
    a.insert(a.end(), {r.ecriture ? "--bind" : "--ro-bind", r.chemin, r.chemin});
    liees.push_back(r.chemin);
  }

  // Inside the roots: hidden places, secrets by name, read-only places.
  std::vector<Protection> protections;
  std::size_t vus = 0;
  for (const auto& r : retenues) {
    for (const auto& c : caches)
      if (sous(r.chemin, c)) protections.push_back({c, true});
    if (r.ecriture && !r.approuvee)
      for (const auto& l : lecture_seule) {
        const bool approuvee = std::any_of(retenues.begin(), retenues.end(), [&](const Racine& x) {
          return x.approuvee && (sous(l, x.chemin) || sous(x.chemin, l));
        });
        if (sous(r.chemin, l) && !approuvee) protections.push_back({l, false});
      }
    secrets_sous(r.chemin, caches, protections, vus);
  }
  std::stable_sort(protections.begin(), protections.end(), [](const Protection& x, const Protection& y) {
    const std::size_t px = profondeur(x.chemin), py = profondeur(y.chemin);
    return px != py ? px < py : (!x.cachee && y.cachee);
  });
  std::vector<std::string> vides;
  for (const auto& p : protections) {
    if (p.cachee) {
      cacher(a, p.chemin, vides);
    } else if (const Nature n = nature(p.chemin); n == Nature::dossier || n == Nature::autre) {
      a.insert(a.end(), {"--ro-bind", p.chemin, p.chemin});
    }
  }

  // The tool's own places come last: they are what the tool needs, wherever they lie.
  for (const auto& e : plan.propres_en_ecriture) {
    ouvrir_les_parents(a, e, liees, faits);
    a.insert(a.end(), {"--bind", e, e});
  }
  for (const auto& l : plan.propres_en_lecture) {
    ouvrir_les_parents(a, l, liees, faits);
    a.insert(a.end(), {"--ro-bind", l, l});
  }
  for (const auto& v : vides) a.insert(a.end(), {"--remount-ro", v});
  // Nothing is written outside the binds: the sandbox's own root stays read-only.
  a.insert(a.end(), {"--remount-ro", "/"});
  return a;
}

std::vector<std::pair<std::string, std::string>> environnement_du_bac(const platform::Environnement& env, bool reseau) {
  std::vector<std::pair<std::string, std::string>> v;
  const auto garder = [&](const std::string& nom) {
    if (const auto it = env.find(nom); it != env.end() && !it->second.empty()) v.emplace_back(nom, it->second);
  };
  for (const char* nom : {"HOME", "LANG", "LANGUAGE", "LOGNAME", "TERM", "TZ", "USER", "XDG_DATA_HOME"}) garder(nom);
  for (const auto& [nom, valeur] : env)
    if (nom.starts_with("LC_") && !valeur.empty()) v.emplace_back(nom, valeur);
  if (reseau)
    for (const char* nom : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"}) garder(nom);
  // The runtime's own search path, without its relative or empty entries.
  std::string chemin;
  if (const auto it = env.find("PATH"); it != env.end()) {
    std::size_t debut = 0;
    while (debut <= it->second.size()) {
      const std::size_t fin = std::min(it->second.find(':', debut), it->second.size());
      const std::string entree = it->second.substr(debut, fin - debut);
      if (entree.starts_with('/')) chemin += (chemin.empty() ? "" : ":") + entree;
      debut = fin + 1;
    }
  }
  v.emplace_back("PATH", chemin.empty() ? "/usr/local/bin:/usr/bin:/bin" : chemin);
  v.emplace_back("TMPDIR", "/tmp");
  v.emplace_back("PYTHONUTF8", "1");
  v.emplace_back("PYTHONIOENCODING", "utf-8");
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> arguments_d_environnement(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> a{"--clearenv"};
  for (const auto& [nom, valeur] : variables) a.insert(a.end(), {"--setenv", nom, valeur});
  return a;
}

std::string phrase_de_borne(platform::GroupeDeProcessus::Borne borne, std::uint64_t processus_max,
                            std::uint64_t memoire_max) {
  using Borne = platform::GroupeDeProcessus::Borne;
  if (borne == Borne::memoire)
    return "limite de mémoire atteinte (" + std::to_string(memoire_max >> 20) +
           " Mio pour la commande et tout ce qu'elle a lancé) : tout a été arrêté.";
  return "limite de " + std::to_string(processus_max) +
         " processus atteinte (la commande et tout ce qu'elle a lancé) : tout a été arrêté.";
}

}  // namespace orvalin::tools::adapters
