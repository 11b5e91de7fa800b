#pragma once
// The records of the tender watch: a notice as its source published it, what a
// workspace watches for, the judge's verdict, the score, and the two ports the
// sources and the per-workspace store implement. Nothing here reads a clock,
// the disk or the network: today is always passed in.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::tenders::domain {

using Jour = std::chrono::year_month_day;
using Instant = std::chrono::system_clock::time_point;

// --- Notices -----------------------------------------------------------------

// A published contract notice, or a planned purchase announced before any
// consultation.
enum class Nature { avis, projet };
std::string_view code_de_nature(Nature nature);  // "avis", "projet"
std::optional<Nature> nature_du_code(std::string_view code);

// The user's state of a stored notice; a dismissed one stays stored.
enum class Etat { nouveau, vu, suivi, ecarte };
std::string_view code_d_etat(Etat etat);  // "nouveau", "vu", "suivi", "ecarte"
std::optional<Etat> etat_du_code(std::string_view code);

// One notice, reduced to what the watch judges and shows. Fields in the order
// of its stored form.
struct Avis {
  std::string id;      // source name, ":" and the identifier at that source
  std::string source;  // boamp, ted, atexo, safetender, approch
  Nature nature = Nature::avis;
  std::string objet;
  std::string acheteur{};
  std::string lieu{};
  std::vector<std::string> departements{};  // codes of DEPARTEMENTS, in the source's order
  std::vector<std::string> cpv{};           // as published ("45442100-8")
  std::optional<Jour> publie{};
  std::optional<Jour> echeance{};
  std::optional<double> montant{};  // euros excluding VAT
  std::string url_avis{};
  std::string url_dossier{};
  std::optional<std::string> procedure{};  // shared by every publication of one procedure
  std::optional<std::string> lie{};        // id at the same source of the notice this one amends
  bool rectificatif = false;
  std::optional<Jour> rectifie_le{};
  std::string type_marche{};
  std::string texte{};
  std::vector<std::string> aussi_sur{};  // ids merged into this one

  // A copy with the fields `modifier` sets: a changed notice is a new record.
  template <typename Modification>
  Avis avec(Modification&& modifier) const {
    Avis copie = *this;
    modifier(copie);
    return copie;
  }

  bool operator==(const Avis&) const = default;
};

// Longest id a notice may carry: the contract's bound on a tender id.
inline constexpr std::size_t ID_MAX = 128;

// --- Criteria ----------------------------------------------------------------

struct Criteres {
  std::vector<std::string> departements{};
  std::vector<std::string> familles{};  // their order decides the credited trade
  std::optional<double> montant_min{};
  std::optional<double> montant_max{};
  std::vector<std::string> acheteurs_exclus{};

  // CPV prefixes of the listed families found in the trade table, family after
  // family, each once.
  std::vector<std::string> prefixes() const;
  // Keywords of those families in the same order (a shared one twice).
  std::vector<std::string> mots() const;
  // No department or no family.
  bool vide() const;

  bool operator==(const Criteres&) const = default;
};

// --- Tables ------------------------------------------------------------------

struct Famille {
  std::string_view id;
  std::string_view nom;
  std::vector<std::string_view> cpv;   // prefixes: "454421" covers 45442100, 45442110…
  std::vector<std::string_view> mots;  // lower case, with their accents
};

struct Departement {
  std::string_view code;
  std::string_view nom;
  std::string_view nuts3;
};

// --- Judgement and score -----------------------------------------------------

// Why the judge hides a notice.
enum class Masque { hors_zone, hors_metier, echeance_passee, national, acheteur_exclu, rectificatif };
std::string_view code_de_masque(Masque masque);
std::optional<Masque> masque_du_code(std::string_view code);

struct Jugement {
  std::optional<Masque> masque{};
  std::optional<std::string> famille{};  // the proved trade
  std::string par{};                     // "cpv", "mot" or empty
  std::string preuve{};                  // the code as published, or the table's keyword
  std::optional<std::string> departement{};

  bool retenu() const { return !masque.has_value(); }
  bool operator==(const Jugement&) const = default;
};

// One line of the score.
struct Motif {
  std::string critere;  // metier, zone, delai, montant, dossier
  double points = 0;
  double sur = 0;
  std::string texte;
  bool renseigne = true;  // false when the notice does not publish the datum

  bool operator==(const Motif&) const = default;
};

enum class Recommandation { repondre, approfondir, passer, projet };
std::string_view code_de_recommandation(Recommandation r);

struct Note {
  double basse = 0;  // rounded to one decimal
  double haute = 0;
  Recommandation recommandation = Recommandation::passer;
  std::vector<Motif> motifs;  // metier, zone, delai, montant, dossier

  // The texts of the trade and zone motives joined by " · ".
  std::string raison() const;
};

struct Grille {
  double metier = 4;
  double zone = 2;
  double delai = 2;
  double montant = 1;
  double dossier = 1;
};
inline constexpr Grille GRILLE{};
inline constexpr double SEUIL_REPONDRE = 7;
inline constexpr double SEUIL_PASSER = 5;
inline constexpr int DELAI_CONFORT = 15;
inline constexpr int DELAI_COURT = 7;

// A notice covering this many departments or more is national.
inline constexpr std::size_t NATIONAL = 20;
// The buyer-platform feed sources.
inline constexpr std::string_view FLUX[] = {"atexo", "safetender"};
// Word-overlap thresholds of the de-duplication.
inline constexpr double PROCHES = 0.6;
inline constexpr double IDENTIQUES = 0.85;
// Phrases that make a profile generalist, already normalised.
inline constexpr std::string_view GENERALISTE[] = {"tous corps d etat", "entreprise generale", "batiment"};

// boamp 0, ted 1, atexo 2, safetender 3, approch 4; any other 9.
int rang_de_source(std::string_view source);

// --- Source port -------------------------------------------------------------

enum class StatutSource { ok, vide, echec, derive, hors_perimetre };
std::string_view code_de_statut(StatutSource statut);
std::optional<StatutSource> statut_du_code(std::string_view code);

// What a source returns for one pass.
struct Lot {
  std::string source;
  StatutSource statut = StatutSource::vide;
  std::vector<Avis> avis{};
  int lus = 0;
  int requetes = 0;
  std::string detail{};
};

// An answer lacked an expected field: the message names it, and no value is
// made up for it. A value error of its own kind: catch it before
// std::invalid_argument in general.
class Derive : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class SourceAvis {
 public:
  virtual ~SourceAvis() = default;
  virtual std::string nom() const = 0;
  // The notices published since `depuis`.
  virtual Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) = 0;
};

// --- Store port --------------------------------------------------------------

struct Entree {
  Avis avis;
  Etat etat = Etat::nouveau;
  Instant vu_le{};
};

// The latest pass of one source.
struct PasseSource {
  std::string source;
  std::string statut;  // code of a StatutSource
  Instant moment{};
  int lus = 0;
  int nouveaux = 0;
  std::string detail{};
  std::optional<Instant> derniere_reussite{};
};

// One workspace's notices, their states and the passes by source. Nothing is
// ever removed.
class Magasin {
 public:
  virtual ~Magasin() = default;
  // Stores the notices, refreshing those held; the ids not held before.
  virtual std::vector<std::string> enregistrer(const std::vector<Avis>& avis, Instant moment) = 0;
  // Every visible notice (not merged into another).
  virtual std::vector<Entree> entrees() = 0;
  // The same notices, each handed over in turn without a copy of its own
  // (valid during the call only).
  virtual void parcourir(const std::function<void(const Avis&, Etat, Instant)>& voir) {
    for (const auto& e : entrees()) voir(e.avis, e.etat, e.vu_le);
  }
  // alias id -> id of the notice that keeps it.
  virtual void rattacher(const std::map<std::string, std::string>& alias) = 0;
  virtual void noter_passe(const std::string& source, const std::string& statut, Instant moment, int lus,
                           int nouveaux, const std::string& detail, bool reussi) = 0;
  virtual std::map<std::string, PasseSource> passes() = 0;
};

}  // namespace orvalin::tenders::domain
