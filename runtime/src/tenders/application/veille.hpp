#pragma once
// The watch pass over the sources, the sorted views over a store, the
// criteria received from the interface, and the notice sheet written for a
// go/no-go request. The store is reached through the `Magasin` port, except
// where the views need the user's states and the settings.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "tenders/adapters/magasin_veille.hpp"
#include "tenders/domain/avis.hpp"
#include "tenders/domain/dedoublonnage.hpp"
#include "tenders/domain/jugement.hpp"
#include "tenders/domain/noms.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::application {

using namespace domain;

using adapters::MagasinVeille;

// A first pass of a source looks this far back; a later one overlaps its
// last success by this much.
inline constexpr std::chrono::days FENETRE_INITIALE{30};
inline constexpr std::chrono::days RECOUVREMENT{1};
// An `echec` detail is cut to this many characters.
inline constexpr std::size_t DETAIL_MAX = 300;

inline constexpr std::string_view VUES[] = {"a_trier", "suivis", "ecartes", "masques"};
inline constexpr std::pair<std::string_view, Etat> ACTIONS[] = {
    {"dismiss", Etat::ecarte}, {"follow", Etat::suivi}, {"restore", Etat::nouveau}, {"seen", Etat::vu}};
inline constexpr std::pair<std::string_view, std::string_view> NOMS_DES_SOURCES[] = {
    {"boamp", "BOAMP"},
    {"ted", "TED"},
    {"atexo", "plateforme Atexo"},
    {"safetender", "portail SafeTender"},
    {"approch", "APProch"}};

// The shutdown of the runtime stopped a pass between two sources.
class PasseInterrompue : public std::runtime_error {
 public:
  PasseInterrompue() : std::runtime_error("passe de veille interrompue") {}
};

struct BilanSource {
  std::string source;
  StatutSource statut = StatutSource::vide;
  int lus = 0;
  int nouveaux = 0;
  int requetes = 0;
  std::string detail;
  Jour depuis{};
};

struct Bilan {
  Instant moment{};
  std::vector<BilanSource> sources;
  int nouveaux = 0;
};

struct Ligne {
  Avis avis;
  Etat etat = Etat::nouveau;
  Jugement jugement;
  Note note;
  std::vector<std::string> mots;
};

struct Liste {
  std::string vue;
  std::vector<Ligne> lignes;
  // The number of rows of each view, in `VUES` order.
  std::vector<std::pair<std::string, int>> comptes;
  // Hidden notices per hiding reason, only reasons that occur, in the
  // reasons' order.
  std::vector<std::pair<std::string, int>> masques;
  int compte(std::string_view vue) const;
};

// The local date of this computer.
Jour jour_local();

// The first day of a source's collection window.
Jour fenetre(Magasin& magasin, const std::string& source, Jour aujourd_hui);

// One pass over the sources in their order. `arret`, when given, is read
// before each source: once set, the pass stops there (`PasseInterrompue`),
// writing nothing more.
Bilan passer(const std::vector<std::shared_ptr<SourceAvis>>& sources, Magasin& magasin, const Criteres& criteres,
             Jour aujourd_hui, Instant moment, const std::atomic<bool>* arret = nullptr);

// The view (by default `a_trier`) of every visible stored notice, judged and
// scored afresh. A view name outside the four is read as `a_trier`.
Liste liste(Magasin& magasin, const Criteres& criteres, Jour aujourd_hui, std::string_view vue = "a_trier");

// The criteria of the contract (`departments`, `trades`, `amount_min`,
// `amount_max`) reduced to the tables: unknown codes dropped, repeats removed.
Criteres criteres_du_contrat(const commun::Json& criteres);

// The state an action of the contract sets, or none.
std::optional<Etat> etat_de_l_action(std::string_view action);

// The display name of a source (its own name when unknown).
std::string nom_de_la_source(std::string_view source);

// The Markdown sheet of a notice, ending with a line break.
std::string fiche_de_l_avis(const Avis& avis);
// "Avis {id} - {name}.md", both parts reduced by the rule above ("avis" for a
// title that keeps nothing).
std::string nom_de_la_fiche(const Avis& avis);

}  // namespace orvalin::tenders::application
