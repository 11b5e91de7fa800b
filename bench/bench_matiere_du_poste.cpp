// The register of named slots the drafting tool asks once a section (aim:
// 5 ms at most): a full company profile and a 500-record requirement grid,
// the delays sought near their keywords in every record, with the slots a
// trade library asks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/poste/matiere_du_poste_regles.hpp"

namespace {

using namespace orvalin;
using commun::JsonOrdonne;

JsonOrdonne profil_complet() {
  // The "~" in the raw string's delimiter is needed: values such as "Nacelles ciseaux (hauteur 8
  // m)" contain a parenthesis followed by a quote, which would end a plain raw string early. The
  // profile also gives some facts at two levels, such as 9 painters for the company and 3 for the
  // assigned team, and mixes free text with structured entries, so a lookup has more than one
  // place to search.
  return JsonOrdonne::parse(R"~({
    "identite": {"raison_sociale": "Peintures Martin", "forme_juridique": "SARL", "adresse": "12 rue des Lilas, Nantes",
                 "zone_intervention": "Loire-Atlantique", "interlocuteur_unique": "Claire Petit, chargée d'affaires",
                 "dirigeant": "Paul Martin, gérant"},
    "effectifs": {"personnes": [{"nom": "Paul Martin", "role": "Gérant", "experience": "25 ans"},
                                {"nom": "Claire Petit", "role": "Chargée d'affaires", "experience": "10 ans"},
                                {"nom": "Jean Roux", "role": "Conducteur de travaux", "experience": "15 ans de chantiers en site occupé"},
                                {"nom": "Eva Blanc", "role": "Cheffe d'équipe", "experience": "8 ans, formation amiante SS4"}],
                  "total": 14, "detail": "dont 9 peintres et 2 apprentis"},
    "equipe_affectee": {"encadrant": "Conducteur de travaux : Jean Roux",
                        "personnes": [{"nom": "Luc Bernard", "role": "Chef d'équipe", "habilitations": "BO-HO, B1V"},
                                      {"nom": "Ali Diallo", "role": "Compagnon peintre", "habilitations": "H0V"},
                                      {"nom": "Nina Sow", "role": "Plaquiste", "habilitations": ""}],
                        "effectif": 5, "detail": "2 chefs d'équipe, 4 plaquistes et 3 peintres"},
    "qualifications": [{"intitule": "Qualibat — Peinture et ravalement (technicité courante)"},
                       {"intitule": "RGE Qualibat"}, {"intitule": "Attestation de capacité fluides frigorigènes"}],
    "assurances": [{"nature": "décennale", "assureur": "SMABTP"}, {"nature": "RC pro", "assureur": "MAAF"}],
    "moyens_materiels": [{"designation": "Nacelles ciseaux (hauteur 8 m)", "quantite": "2"},
                         {"designation": "Échafaudages de pied", "quantite": "300 m²"},
                         {"designation": "Bâches de protection", "quantite": "lot"},
                         {"designation": "Dépôt de 200 m² à Rezé", "quantite": "1"},
                         {"designation": "Ponceuses avec aspirateur HEPA", "quantite": "3"},
                         {"designation": "Pompe airless", "quantite": "2"},
                         {"designation": "Véhicules utilitaires", "quantite": "4"},
                         {"designation": "Détecteur de réseaux", "quantite": "1"}],
    "produits": ["Peintures en phase aqueuse", "Fournisseurs : Tollens, Seigneurie (agences locales)"],
    "methodes": ["Zone témoin validée avant application", "Cloisonnement provisoire et confinement des zones",
                 "Relevé des compteurs chaque semaine", "Photographies avant et après travaux"],
    "qse_rse": ["Tri des déchets sur site, filière REP", "Équipements de protection individuelle fournis"],
    "formations": ["Formation échafaudage de l'équipe", "CACES nacelle", "Prise en main par l'exploitant"],
    "references": [{"client": "CHU de Nantes", "objet": "Peinture des services", "periode": "2023", "montant": "120 k€"},
                   {"client": "Ville de Rezé", "objet": "Accord-cadre d'entretien des écoles", "periode": "2021-2024"}],
    "habilitations": [{"personne": "Jean Roux", "intitule": "B1V / H0V"}, {"personne": "Eva Blanc", "intitule": "BR"}]
  })~");
}

// Clauses of several lots, with accents, delays near their keywords and far
// from them, repeated to 500 records.
JsonOrdonne grille_de(std::size_t n) {
  // Delays appear in digits ("8 jours", "4 heures") and in words ("quinze jours", "un jour").
  // Other clauses hold numbers or durations of another nature, such as a meeting at 9 o'clock, lot
  // numbers 06 and 10, or a permit lasting three days, and some hold no delay at all. A search
  // that merely looks for a number beside a unit would therefore pick up wrong clauses.
  const std::vector<std::string> textes{
      "Le titulaire répond sous 8 jours ouvrés à compter de la demande de devis émise par le maître d'œuvre.",
      "En cas d'urgence, l'entreprise intervient sur site sous 4 heures, de jour comme de nuit.",
      "Pour les lots 06 et 10, le démarrage a lieu un jour après l'ordre de service.",
      "La levée des réserves intervient dans un délai de quinze jours après la réception des travaux.",
      "La réunion de chantier hebdomadaire se tient le mardi à 9 heures en présence de tous les lots.",
      "Le candidat doit décrire les mesures de protection des locaux occupés et le phasage des travaux.",
      "Le permis de feu est délivré par l'exploitant, pour une durée de trois jours au plus.",
      "Les prestations de l'accord-cadre sont exécutées par bons de commande, sans minimum ni maximum.",
  };
  // Starting from an explicit array keeps the result an array even when n is 0.
  JsonOrdonne grille = JsonOrdonne::array();
  // The quote is taken three clauses further on than the text, so the two never carry the same
  // clause: record 5 has text 5 and quote (5 + 3) % 8 = 0. Article numbers repeat every 17 records
  // and pages every 40, starting from page 0. With 500 records, the first four clauses serve as
  // text 63 times and the others 62.
  for (std::size_t i = 0; i < n; ++i)
    grille.push_back({{"id", "E" + std::to_string(i)},
                      {"text", textes[i % textes.size()]},
                      {"quote", "Article " + std::to_string(i % 17) + " du CCTP : " + textes[(i + 3) % textes.size()]},
                      {"file", "/dce/CCTP.pdf"},
                      {"page", static_cast<int>(i % 40)}});
  return grille;
}

void BM_emplacements_grille_500_profil_complet(benchmark::State& state) {
  // The profile is parsed and the grid built before the loop, so only the slot search is timed.
  const JsonOrdonne profil = profil_complet();
  const JsonOrdonne grille = grille_de(500);
  // The names are in lower case without accents, whereas the profile writes "Échafaudages",
  // "Véhicules" and "Détecteur". Most have a counterpart there, but no electrician is mentioned
  // anywhere in the profile or the grid, so the case of a slot with nothing to match is measured
  // too. Removing that name would leave only requests that have something to find.
  const std::vector<std::string> demandes{"materiel_nacelle", "materiel_echafaudage", "materiel_aspirateur",
                                          "effectif_plaquistes", "effectif_peintres", "effectif_electriciens",
                                          "materiel_vehicule", "materiel_detecteur"};
  // The day is a constant, 5 March 2026, rather than today's date, so that the input stays the
  // same from one run to the next.
  const auto jour = std::chrono::year{2026} / 3 / 5;
  for (auto _ : state) {
    // The inputs do not change between turns, so each one repeats the full search over all 500
    // records. The result is built and destroyed inside the loop, and both costs count in the
    // measured time.
    auto r = api::matiere_du_poste::emplacements(profil, grille, "Ville de Rezé", jour, demandes, "Lot 06 Peinture");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_emplacements_grille_500_profil_complet)->Unit(benchmark::kMillisecond);

}  // namespace
