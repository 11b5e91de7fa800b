#pragma once
// A whole drafting conversation answered by rule, for the scripted model and
// for the fake hub alike: the agent fills the requirement grid from a tender
// file, calls `rediger`, then says it is done; each drafting pass, told by the
// tag its template opens with (support/donnees_de_redaction.hpp), gets a
// readable answer. The tender file is a CCTP drawn as a PDF whose sentences
// the grid's quotes are read again from.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "support/pdf_d_essai.hpp"

namespace orvalin::tests {

inline constexpr const char* EMETTEUR_D_ESSAI = "Plomberie Martin";
inline constexpr const char* LOT_DU_MEMOIRE = "Lot 05 : Plomberie sanitaire";
inline constexpr const char* LOT_SANS_TRAME = "Lot 02 : Travaux divers";
inline constexpr const char* ACHETEUR_D_ESSAI = "Mairie de Talence";
inline constexpr const char* FIN_DE_LA_CONVERSATION = "Le mémoire technique est prêt.";

// One requirement of the tender file: its text, its page, the sentence quoted
// there and the document's file name (none: the CCTP).
struct ExigenceDuDce {
  std::string texte{};
  int page = 1;
  std::string citation{};
  std::string fichier{};
};

inline std::vector<ExigenceDuDce> exigences_du_dce() {
  return {
      {"Calorifuger les réseaux d'eau chaude", 2,
       "Les réseaux d'eau chaude sanitaire devront être calorifugés sur toute leur longueur."},
      {"Désinfecter les réseaux avant la mise en service", 3,
       "Une désinfection des réseaux est obligatoire avant la mise en service."},
      {"Présenter les moyens humains et matériels affectés", 4,
       "Le candidat présente les moyens humains et matériels affectés au chantier."},
      {"Trier les déchets de chantier", 5, "Le tri des déchets de chantier est exigé pendant toute la durée des travaux."},
      {"Pénalités de retard par jour", 6, "Les pénalités de retard sont fixées par jour calendaire de retard."},
  };
}

// Many requirements of one heading, each with words of its own (no two are
// near-duplicates), ten to a page from page 2: enough passes to reach a section's cap.
inline std::vector<ExigenceDuDce> exigences_nombreuses(int combien) {
  static const char* const LETTRES[] = {"bra", "cor", "dul", "fen", "gar", "hol", "jun", "kel", "lom", "mir",
                                        "nor", "pal", "quin", "ros", "sal", "tor", "vel", "zan"};
  std::vector<ExigenceDuDce> exigences;
  for (int i = 0; i < combien; ++i) {
    const std::string a = std::string(LETTRES[i % 18]) + LETTRES[(i / 18) % 18] + "ix";
    const std::string b = std::string(LETTRES[(i / 18) % 18]) + LETTRES[i % 18] + "ane";
    const std::string c = std::string(LETTRES[(i + 7) % 18]) + LETTRES[(i / 18 + 3) % 18] + "ote";
    const std::string texte = "Réseau " + a + " : poser la vanne " + b + " du collecteur " + c;
    exigences.push_back({texte, 2 + i / 10, "Le réseau " + a + " reçoit la vanne " + b + " du collecteur " + c + "."});
  }
  return exigences;
}

// The CCTP holding every quote on its page, the lot named on page 1.
inline void ecrire_le_cctp(const std::filesystem::path& chemin, const std::vector<ExigenceDuDce>& exigences) {
  int pages = 1;
  for (const auto& e : exigences) pages = std::max(pages, e.page);
  std::vector<std::vector<std::string>> lignes(static_cast<std::size_t>(pages));
  lignes[0].push_back(std::string(LOT_DU_MEMOIRE) + ".");
  for (const auto& e : exigences) lignes[static_cast<std::size_t>(e.page - 1)].push_back(e.citation);
  std::vector<PageDEssai> dessins;
  for (auto& l : lignes) dessins.push_back({.dessin = texte_de_page(std::move(l))});
  std::filesystem::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary) << pdf_d_essai(dessins);
}

// The company profile: a name, a site manager, an assigned team and twelve
// pieces of equipment, so that the means table has an annex.
inline commun::Json profil_d_essai() {
  commun::Json materiel = commun::Json::array();
  for (const char* d : {"Camion utilitaire", "Nacelle ciseaux", "Pompe d'épreuve", "Caméra d'inspection",
                        "Manomètre numérique", "Détecteur de réseaux", "Perceuse à colonne", "Cintreuse hydraulique",
                        "Poste à souder", "Aspirateur de chantier", "Groupe électrogène", "Échafaudage roulant"})
    materiel.push_back({{"designation", d}, {"quantite", "1"}});
  return {{"identite", {{"raison_sociale", EMETTEUR_D_ESSAI}, {"adresse", "12 rue des Lilas, Bordeaux"}}},
          {"effectifs",
           {{"total", 9},
            {"personnes", commun::Json::array({{{"nom", "Paul Martin"}, {"role", "Conducteur de travaux"},
                                                {"experience", "vingt ans"}}})}}},
          {"equipe_affectee",
           {{"encadrant", "Paul Martin, conducteur de travaux"},
            {"personnes", commun::Json::array({{{"nom", "Luc Bernard"}, {"role", "Chef d'équipe"}}})}}},
          {"moyens_materiels", materiel}};
}

// One turn of the conversation as the rule reads it: the last user text, whether
// the request offers tools (the agent's loop) or not (a drafting pass), and the
// names of the tools already answered.
struct TourDeRedaction {
  std::string demande{};
  bool avec_outils = false;
  std::vector<std::string> resultats{};
};

struct AppelDeRegle {
  std::string id{};
  std::string nom{};
  commun::Json arguments = commun::Json::object();
};

struct ReponseDeRegle {
  std::string texte{};
  std::optional<AppelDeRegle> appel{};
};

// The conversation: `requirements` (by calls of at most 60 items), `rediger`
// on `pdf` for `sous_titre` and `acheteur`, then the end; each pass a readable
// answer, by the tag of its template unless `passes` answers it. A
// requirement's document that has a file name sits beside the CCTP.
struct ConversationDeRedaction {
  std::filesystem::path cctp{};
  std::filesystem::path pdf{};
  std::string sous_titre = LOT_DU_MEMOIRE;
  std::string acheteur = ACHETEUR_D_ESSAI;
  std::vector<ExigenceDuDce> exigences = exigences_du_dce();
  std::function<std::string(const std::string& demande)> passes{};

  ReponseDeRegle repondre(const TourDeRedaction& tour) const {
    if (!tour.avec_outils) return {.texte = passes ? passes(tour.demande) : passe(tour.demande), .appel = std::nullopt};
    std::size_t grilles = 0;
    bool redige = false;
    for (const auto& r : tour.resultats) {
      grilles += r == "requirements";
      redige |= r == "rediger";
    }
    const std::size_t appels_de_grille = (exigences.size() + 59) / 60;
    if (grilles < appels_de_grille) {
      commun::Json items = commun::Json::array();
      for (std::size_t i = grilles * 60; i < std::min(exigences.size(), (grilles + 1) * 60); ++i)
        items.push_back({{"text", exigences[i].texte},
                         {"file", exigences[i].fichier.empty() ? cctp.string()
                                                               : (cctp.parent_path() / exigences[i].fichier).string()},
                         {"page", exigences[i].page},
                         {"quote", exigences[i].citation}});
      return {.texte = "",
              .appel = AppelDeRegle{"g" + std::to_string(grilles + 1), "requirements",
                                    {{"action", "add"}, {"items", items}}}};
    }
    if (!redige)
      return {.texte = "",
              .appel = AppelDeRegle{"r1", "rediger",
                                    {{"path", pdf.string()},
                                     {"title", "Mémoire technique"},
                                     {"subtitle", sous_titre},
                                     {"recipient", acheteur}}}};
    return {.texte = FIN_DE_LA_CONVERSATION, .appel = std::nullopt};
  }

  // The tag a pass's template opens with.
  static std::string passe_de(const std::string& demande) {
    if (demande.empty() || demande[0] != '[') return {};
    const auto fin = demande.find(']');
    return fin == std::string::npos ? std::string() : demande.substr(1, fin - 1);
  }

  // A paragraph of about two hundred words on its subject, with no number.
  static std::string paragraphe_sur(const std::string& sujet) {
    std::string texte = "Notre équipe traite " + sujet + " avec méthode.";
    for (int i = 0; i < 25; ++i) texte += " Le chef d'équipe suit chaque étape avec le conducteur de travaux.";
    return texte;
  }

  static std::string passe(const std::string& demande) {
    const std::string nom = passe_de(demande);
    const auto dit = [&](std::string_view mot) { return demande.find(mot) != std::string::npos; };
    if (nom == "a-affectation") {
      const std::string exigence = demande.substr(std::min(demande.size(), demande.rfind('\n') + 1));
      if (exigence.find("calorifug") != std::string::npos || exigence.find("vanne") != std::string::npos) return "2";
      if (exigence.find("infect") != std::string::npos) return "3";
      return "1";
    }
    if (nom == "b-paragraphes" || nom == "d-complement") {
      const auto debut = demande.find(']') + 2;
      return paragraphe_sur(demande.substr(debut, demande.find(" |") - debut));
    }
    if (nom == "d-relecture") return R"({"non_couvertes": []})";
    if (nom == "d-couverture" || nom == "b-choix") return "oui";
    if (nom == "c-classement") return "aucun";
    if (nom == "libre") {
      if (dit("Réseaux d'eau"))
        return "Nous calorifugeons les réseaux d'eau chaude sur toute leur longueur, dès la pose des tubes et avant "
               "la fermeture des gaines.";
      if (dit("Essais, rinçage"))
        return "Nous rinçons puis désinfectons les réseaux avant la mise en service, sous le contrôle du "
               "conducteur de travaux.";
      return "Nous organisons le chantier avec le maître d'œuvre avant le démarrage, en tenant compte des accès.";
    }
    // Proofs, form and anything else: nothing readable, the code's fallbacks.
    return "{}";
  }
};

}  // namespace orvalin::tests
