#pragma once
// The drafting passes of the shipped tender card answered by rule: each pass
// is told by the sentence its template opens with, read from the card
// itself, and its fields are read back out of the filled template between
// the template's own words. Every answer is readable and holds no number the
// code did not serve. Also the fixture lots of the trades (a title, a buyer
// and a short grid) and the tender documents their quotes are read from.

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/redaction_par_regle.hpp"

namespace orvalin::tests {

// The trades the shipped card drafts for, in its order.
inline const std::vector<std::string>& metiers_livres() {
  static const std::vector<std::string> metiers{"carrelage",
                                                "charpente_bois",
                                                "couverture",
                                                "cvc",
                                                "demolition",
                                                "desamiantage",
                                                "electricite",
                                                "espaces_verts",
                                                "etancheite",
                                                "gros_oeuvre",
                                                "isolation_facades",
                                                "menuiseries_exterieures",
                                                "menuiseries_interieures",
                                                "nettoyage",
                                                "peinture",
                                                "platrerie",
                                                "plomberie",
                                                "revetements_de_sols",
                                                "serrurerie",
                                                "vrd"};
  return metiers;
}

// A template cut at its fields: `litteraux` has one more piece than `champs`,
// the text before the first field, between two fields, after the last.
struct GabaritDePasse {
  std::string cle{};
  std::vector<std::string> litteraux{};
  std::vector<std::string> champs{};

  static GabaritDePasse depuis(std::string cle, const std::string& gabarit) {
    GabaritDePasse g{.cle = std::move(cle), .litteraux = {""}, .champs = {}};
    for (std::size_t i = 0; i < gabarit.size(); ++i) {
      const char c = gabarit[i];
      if ((c == '{' || c == '}') && i + 1 < gabarit.size() && gabarit[i + 1] == c) {
        g.litteraux.back() += c;
        ++i;
      } else if (c == '{') {
        const auto fin = gabarit.find('}', i);
        if (fin == std::string::npos) throw std::invalid_argument(g.cle + " : accolade sans fin");
        g.champs.push_back(gabarit.substr(i + 1, fin - i - 1));
        g.litteraux.emplace_back();
        i = fin;
      } else {
        g.litteraux.back() += c;
      }
    }
    return g;
  }

  // The text each field was given in `demande`, a filled copy of this template.
  std::map<std::string, std::string> champs_de(const std::string& demande) const {
    std::map<std::string, std::string> valeurs;
    std::size_t at = litteraux.front().size();
    for (std::size_t i = 0; i < champs.size(); ++i) {
      const std::string& suivant = litteraux[i + 1];
      std::size_t fin = suivant.empty() ? demande.size() : demande.find(suivant, at);
      if (fin == std::string::npos) fin = demande.size();
      valeurs[champs[i]] = demande.substr(at, fin - at);
      at = std::min(demande.size(), fin + suivant.size());
    }
    return valeurs;
  }
};

// The card's passes by the opening of their template; `repondre` answers a
// pass's request, and the requests of no known opening are kept.
class PassesDeLaFiche {
 public:
  explicit PassesDeLaFiche(const commun::JsonOrdonne& redaction) {
    for (const char* cle : {"points", "paragraphes", "preuves", "relecture", "forme", "affectation", "couverture",
                            "attribuer", "reecrire", "choisir", "ancrer", "classer", "engager", "rediger_libre"}) {
      const auto it = redaction.find(cle);
      if (it == redaction.end() || !it->is_string() || it->get<std::string>().empty()) continue;
      gabarits_.push_back(GabaritDePasse::depuis(cle, it->get<std::string>()));
    }
  }

  // The template whose opening begins the request (the longest one), or none.
  const GabaritDePasse* gabarit_de(const std::string& demande) const {
    const GabaritDePasse* choisi = nullptr;
    for (const auto& g : gabarits_)
      if (!g.litteraux.front().empty() && demande.starts_with(g.litteraux.front()) &&
          (!choisi || g.litteraux.front().size() > choisi->litteraux.front().size()))
        choisi = &g;
    return choisi;
  }
  const std::string& ouverture(const std::string& cle) const {
    for (const auto& g : gabarits_)
      if (g.cle == cle) return g.litteraux.front();
    throw std::out_of_range("pas de gabarit " + cle);
  }

  std::string repondre(const std::string& demande) const {
    const GabaritDePasse* g = gabarit_de(demande);
    if (!g) {
      std::lock_guard garde(verrou_);
      inconnues_.push_back(demande.substr(0, 200));
      return "";
    }
    {
      std::lock_guard garde(verrou_);
      ++reconnues_[g->cle];
    }
    const auto champs = g->champs_de(demande);
    const auto champ = [&](const char* nom) {
      const auto it = champs.find(nom);
      return it == champs.end() ? std::string() : it->second;
    };
    const std::string& cle = g->cle;
    if (cle == "points") {
      commun::Json ids = commun::Json::array();
      for (const auto& ligne : lignes(champ("exigences")))
        if (ligne.starts_with("- ") && ligne.find(" : ") != std::string::npos)
          ids.push_back(ligne.substr(2, ligne.find(" : ") - 2));
      return commun::Json::array({{{"titre", "Nos dispositions pour ce marché"}, {"exigences", ids}}}).dump();
    }
    if (cle == "affectation") return point_le_plus_proche(champ("trame"), champ("exigence"));
    if (cle == "paragraphes" || cle == "reecrire") return ConversationDeRedaction::paragraphe_sur(champ("point"));
    if (cle == "preuves")
      return commun::Json{{"paragraphe",
                           "Les qualifications et les références "
                           "de l'entreprise appuient cette "
                           "section."}}
          .dump();
    if (cle == "relecture") return R"({"non_couvertes": []})";
    if (cle == "forme") return R"({"corrections": [], "titres": [], "supprimer": []})";
    if (cle == "attribuer") return R"({"exigences": [], "faits": []})";
    if (cle == "couverture" || cle == "choisir") return "oui";
    if (cle == "classer") return R"({"type": "aucun"})";
    if (cle == "engager") return champ("phrase");
    if (cle == "ancrer") return "Nous tenons ces clauses sur le site avec le maître d'œuvre.";
    // Free drafting: the know-how served, one paragraph each, else a line of
    // its own.
    std::vector<std::string> paragraphes;
    for (const auto& ligne : lignes(champ("matiere")))
      if (ligne.starts_with("- ") && paragraphes.size() < 3) paragraphes.push_back(ligne.substr(2));
    if (paragraphes.empty())
      paragraphes.push_back("Pour « " + champ("point") +
                            " », nous convenons de chaque disposition avec le maître "
                            "d'œuvre.");
    return commun::joindre(paragraphes, "\n\n");
  }

  std::map<std::string, int> reconnues() const {
    std::lock_guard garde(verrou_);
    return reconnues_;
  }
  std::vector<std::string> inconnues() const {
    std::lock_guard garde(verrou_);
    return inconnues_;
  }

 private:
  static std::vector<std::string> lignes(const std::string& texte) {
    std::vector<std::string> sortie;
    std::size_t debut = 0;
    while (debut <= texte.size()) {
      const auto fin = std::min(texte.find('\n', debut), texte.size());
      sortie.push_back(texte.substr(debut, fin - debut));
      debut = fin + 1;
    }
    return sortie;
  }

  // The number of the point sharing the most words with the requirement, the
  // first on a tie; the first point when none shares a word.
  static std::string point_le_plus_proche(const std::string& trame, const std::string& exigence) {
    const auto mots_de_l_exigence = kernel::redaction::mots(exigence);
    std::string meilleur = "1";
    std::size_t le_plus = 0;
    for (const auto& ligne : lignes(trame)) {
      const auto point = ligne.find(". ");
      if (point == std::string::npos || point == 0 ||
          !std::all_of(ligne.begin(), ligne.begin() + static_cast<long>(point),
                       [](unsigned char c) { return std::isdigit(c); }))
        continue;
      const std::string numero = ligne.substr(0, point);
      if (numero == "0") continue;
      std::size_t communs = 0;
      for (const auto& m : kernel::redaction::mots(ligne.substr(point + 2))) communs += mots_de_l_exigence.count(m);
      if (communs > le_plus) {
        le_plus = communs;
        meilleur = numero;
      }
    }
    return meilleur;
  }

  std::vector<GabaritDePasse> gabarits_;
  mutable std::mutex verrou_;
  mutable std::map<std::string, int> reconnues_;  // guarded by verrou_
  mutable std::vector<std::string> inconnues_;    // guarded by verrou_
};

// The fixture lot of a trade: its title as the RC names it, its buyer and its
// grid.
struct LotDEssai {
  std::string lot{};
  std::string acheteur{};
  std::vector<ExigenceDuDce> exigences{};
};

inline LotDEssai lot_d_essai(const std::filesystem::path& fichier) {
  const toml::table t = toml::parse_file(fichier.string());
  LotDEssai lot{.lot = t["lot"].value_or(std::string()), .acheteur = t["acheteur"].value_or(std::string())};
  if (const auto* exigences = t["exigences"].as_array())
    for (const auto& e : *exigences) {
      const auto& table = *e.as_table();
      lot.exigences.push_back({.texte = table["texte"].value_or(std::string()),
                               .page = static_cast<int>(table["page"].value_or(std::int64_t{1})),
                               .citation = table["citation"].value_or(std::string()),
                               .fichier = table["fichier"].value_or(std::string())});
    }
  return lot;
}

// The tender documents of a grid in `dossier`: one PDF per file its
// requirements name, each quote on its page, cut into lines that fit the
// page, the lot named on page 1.
inline void ecrire_les_pieces(const std::filesystem::path& dossier, const std::vector<ExigenceDuDce>& exigences,
                              const std::string& lot) {
  std::map<std::string, std::vector<const ExigenceDuDce*>> par_piece;
  for (const auto& e : exigences) par_piece[e.fichier.empty() ? "CCTP.pdf" : e.fichier].push_back(&e);
  std::filesystem::create_directories(dossier);
  for (const auto& [piece, siennes] : par_piece) {
    int pages = 1;
    for (const auto* e : siennes) pages = std::max(pages, e->page);
    std::vector<std::vector<std::string>> lignes(static_cast<std::size_t>(pages));
    lignes[0].push_back(lot + ".");
    for (const auto* e : siennes) {
      auto& page = lignes[static_cast<std::size_t>(e->page - 1)];
      std::string ligne;
      std::size_t debut = 0;
      while (debut < e->citation.size()) {
        auto fin = e->citation.find(' ', debut);
        if (fin == std::string::npos) fin = e->citation.size();
        const std::string mot = e->citation.substr(debut, fin - debut);
        if (!ligne.empty() && ligne.size() + 1 + mot.size() > 80) {
          page.push_back(ligne);
          ligne.clear();
        }
        ligne += (ligne.empty() ? "" : " ") + mot;
        debut = fin + 1;
      }
      if (!ligne.empty()) page.push_back(ligne);
    }
    std::vector<PageDEssai> dessins;
    for (auto& l : lignes) dessins.push_back({.dessin = texte_de_page(std::move(l))});
    std::ofstream(dossier / piece, std::ios::binary) << pdf_d_essai(dessins);
  }
}

}  // namespace orvalin::tests
