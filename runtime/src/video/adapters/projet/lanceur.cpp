#include "video/adapters/projet/lanceur.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "commun/commun.hpp"

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

// How long the output is still read once the process has exited while one of
// its children keeps the pipe open: the framework's own children end with it.
constexpr std::chrono::milliseconds APRES_LA_SORTIE{1000};

// Appends what was read, keeping no more than twice the kept end between two
// trims, so that a trim costs nothing per read.
void garder(std::string& gardee, const char* octets, std::size_t n) {
  gardee.append(octets, n);
  if (gardee.size() > 2 * SORTIE_GARDEE) gardee.erase(0, gardee.size() - SORTIE_GARDEE);
}

// The kept end decoded; a sequence cut by the trim is dropped, not replaced.
std::string decodee(std::string gardee) {
  if (gardee.size() > SORTIE_GARDEE) {
    gardee.erase(0, gardee.size() - SORTIE_GARDEE);
    std::size_t debut = 0;
    while (debut < gardee.size() && debut < 4 && (static_cast<unsigned char>(gardee[debut]) & 0xC0) == 0x80) ++debut;
    gardee.erase(0, debut);
  }
  return commun::decoder_utf8(gardee);
}

std::size_t nombre_de_points(std::string_view texte) {
  std::size_t n = 0;
  for (const char c : texte)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The last `n` code points of a UTF-8 text.
std::string_view derniers_points(std::string_view texte, std::size_t n) {
  std::size_t i = texte.size();
  for (std::size_t k = 0; k < n && i > 0; ++k) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
  }
  return texte.substr(i);
}

std::string_view sans_blancs_autour(std::string_view texte) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(blancs) - debut + 1);
}

}  // namespace

std::string delai_depasse(int delai_s) { return "arrêté : délai de " + std::to_string(delai_s) + " s dépassé"; }

std::vector<std::string> environnement_du_lanceur() {
  platform::Environnement env = platform::environnement_du_processus();
  env["CI"] = "1";
  std::vector<std::string> entrees;
  entrees.reserve(env.size());
  for (const auto& [nom, valeur] : env) entrees.push_back(nom + "=" + valeur);
  return entrees;
}

Issue LanceurDeNode::lancer(const std::vector<std::string>& commande, const fs::path& dossier, int delai_s,
                            const std::string& run_id, const std::function<bool()>& arreter) {
  platform::OptionsProcessus options;
  options.sortie_en_tube = true;  // standard input stays the null device
  options.dossier = dossier;
  options.environnement = environnement_du_lanceur();
  std::shared_ptr<platform::ProcessusEnfant> processus;
  try {
    processus = std::make_shared<platform::ProcessusEnfant>(platform::ProcessusEnfant::demarrer(commande, options));
  } catch (const std::system_error& e) {
    return {127, "impossible de lancer " + (commande.empty() ? std::string() : commande.front()) + " : " + e.what()};
  }
  // Before it can start anything of its own: its children then share its job.
  travaux_.rattacher(run_id, processus);

  const auto echeance = Horloge::now() + std::chrono::seconds(std::max(0, delai_s));
  const int tube = processus->sortie();
  std::string gardee;
  bool tube_fini = tube < 0;
  std::optional<Horloge::time_point> sorti;
  char tampon[64 * 1024];
  for (;;) {
    if (arreter && arreter()) {
      processus->fermer();
      return {CODE_ARRET, std::string(ARRETEE)};
    }
    const auto maintenant = Horloge::now();
    if (maintenant >= echeance) {
      // What it wrote is dropped: the time-out is the answer.
      processus->fermer();
      return {CODE_DELAI, delai_depasse(delai_s)};
    }
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - maintenant);
    const auto regard = std::min(std::chrono::milliseconds(REGARD_MS), reste + std::chrono::milliseconds(1));
    if (tube_fini) {
      if (const auto code = processus->attendre(regard)) return {*code, decodee(std::move(gardee))};
      continue;
    }
    pollfd attente{tube, POLLIN, 0};
    const int pret = ::poll(&attente, 1, static_cast<int>(regard.count()));
    if (pret < 0 && errno != EINTR) {
      tube_fini = true;
      continue;
    }
    if (pret > 0) {
      const ssize_t lus = ::read(tube, tampon, sizeof tampon);
      if (lus > 0) {
        garder(gardee, tampon, static_cast<std::size_t>(lus));
        continue;
      }
      if (lus == 0 || (errno != EINTR && errno != EAGAIN)) tube_fini = true;
      continue;
    }
    // A quiet pipe: the process may have exited while a child holds it open.
    if (!processus->vivant()) {
      if (!sorti) sorti = maintenant;
      else if (maintenant - *sorti >= APRES_LA_SORTIE) tube_fini = true;
    }
  }
}

void LanceurDeNode::finir(const std::string& run_id) { travaux_.finir(run_id); }

std::string queue(std::string_view sortie) {
  static const commun::Motif couleurs("\x1b\\[[0-9;]*m");
  static const commun::Motif pile("^[ \\t]*at ");
  static const commun::Motif progres("^[ \\t]*(?:Bundling|Rendered|Rendering|Copying public dir)\\b");
  const std::string sans_couleurs = couleurs.remplacer(sortie, [](const commun::Correspondance&) { return ""; });
  std::vector<std::string_view> gardees;
  std::string_view reste = sans_couleurs;
  for (;;) {
    const auto fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (!pile.trouve_dans(ligne) && !progres.trouve_dans(ligne)) gardees.push_back(ligne);
    if (fin == std::string_view::npos) break;
    reste.remove_prefix(fin + 1);
  }
  const std::string jointes = commun::joindre(gardees, "\n");
  const std::string_view texte = sans_blancs_autour(jointes);
  if (nombre_de_points(texte) <= SORTIE_MAX) return std::string(texte);
  return "…" + std::string(derniers_points(texte, SORTIE_MAX));
}

}  // namespace orvalin::video::adapters::projet
