// The code's survey of operating clauses over a 300-page tender file: running
// lines, section numbers, bullets and a price schedule, 15 clauses of which a
// few never find their index words and so walk every unit of every document.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/redaction/redaction.hpp"

namespace {

using orvalin::kernel::redaction::ClauseDExploitation;
using orvalin::kernel::redaction::PieceDuDce;

// The list is built at the first call and then shared by reference. `page_du_cctp` indexes it with
// a literal `% 10`, so its ten entries and that modulo change together. Its accents, hyphens and
// curly apostrophes differ from the plain index words of `quinze_clauses`: "procès-verbal" here,
// "proces verbal" there, so a byte-for-byte comparison would miss it.
const std::vector<std::string>& phrases_courantes() {
  static const std::vector<std::string> phrases = {
      "Le titulaire organise son intervention en accord avec l’exploitant du site et le maître d’œuvre.",
      "Les matériaux sont stockés dans la zone désignée par le maître d’ouvrage, à l’abri des intempéries.",
      "Les ouvrages sont exécutés conformément aux prescriptions du NF DTU 60.11 et des avis techniques.",
      "Il appartient à l’entreprise de vérifier les cotes sur place avant toute commande de matériel.",
      "Celle-ci tient compte des contraintes d’exploitation de l’établissement pendant toute la durée du chantier.",
      "Les réseaux existants sont repérés contradictoirement avant tout percement des parois.",
      "Les déchets de chantier sont triés et évacués vers une filière agréée aux frais du titulaire.",
      "Le nettoyage quotidien des zones de travail incombe à chaque corps d’état concerné.",
      "Les travaux bruyants sont réalisés en dehors des heures de cours, après accord de la direction.",
      "Les essais d’étanchéité sont conduits en présence du maître d’œuvre et consignés dans un procès-verbal.",
  };
  return phrases;
}

// Composes one page from its number alone, so each run reads the same text. The first two lines
// and the page footer play the running lines; the section number comes from n, page 37 giving
// "4.8.".
std::string page_du_cctp(int n) {
  const auto& phrases = phrases_courantes();
  std::string page = "Collège Jean Moulin – Restructuration\nLot 05 : Plomberie – CCTP\n";
  page += std::to_string(n / 10 + 1) + "." + std::to_string(n % 10 + 1) + ".\n";
  page += "Prescriptions de la partie " + std::to_string(n) + "\n";
  // A step of 3 over ten sentences visits each of them once before repeating, so the fourteen
  // turns put all ten on every page and the first four twice. Page 1 begins with indices 7, 0, 3,
  // 6. Clauses that look for these sentences thus have a candidate on each page.
  for (int k = 0; k < 14; ++k) {
    page += phrases[static_cast<std::size_t>((n * 7 + k * 3) % 10)];
    // A blank line closes a paragraph after the 4th, 8th and 12th sentences; the bullet below
    // follows the 7th and so cuts the second paragraph in the middle.
    page += k % 4 == 3 ? "\n\n" : " ";
    if (k == 6) page += "\n- Les raccords sont contrôlés visuellement avant mise en eau.\n";
  }
  // The rare sentences fall on multiples of primes: 37 gives six pages of the 240 (37, 74 and so
  // on to 222), 53 gives four, 61 and 71 three each, and no page gets two of them. Page 0 would
  // get all four, which is one reason the numbering starts at 1.
  if (n % 37 == 0) page += "En cas de fuite, le titulaire intervient sous 4 heures, astreinte comprise.\n";
  if (n % 53 == 0) page += "Toute coupure d’eau est annoncée à l’exploitant 48 heures à l’avance.\n";
  if (n % 61 == 0)
    page += "Les travaux par point chaud font l’objet d’un permis de feu délivré par le coordonnateur.\n";
  if (n % 71 == 0) page += "Le délai de 1 jour s’applique aussi aux lots 06, 10, 11 et 12 pour leurs essais.\n";
  // The total is a literal that must follow the 240 of the loop in `dossier_de_300_pages`.
  page += "Page " + std::to_string(n) + " / 240";
  return page;
}

// The 300 pages are 240 of CCTP, 40 of CCAP and 20 price sheets, each piece keyed by page number
// from 1.
std::vector<PieceDuDce> dossier_de_300_pages() {
  PieceDuDce cctp{.nom = "Lot_05-CCTP.pdf", .pages = {}};
  for (int n = 1; n <= 240; ++n) cctp.pages[n] = page_du_cctp(n);
  // Administrative articles in turn, so that no line stands on half the pages.
  static const std::vector<std::string> articles = {
      "Les pénalités de retard sont fixées à 1/3000 du montant du marché par jour calendaire.",
      "Le titulaire remet les attestations d’assurance avant le démarrage des travaux.",
      "Les délais d’exécution partent de la date de l’ordre de service.",
      "La retenue de garantie est de 5 % du montant des travaux.",
      "Les prix sont révisables selon l’index BT 38 publié mensuellement.",
      "Le paiement intervient dans un délai global de 30 jours.",
      "Toute sous-traitance est déclarée au maître d’ouvrage avant son exécution.",
  };
  PieceDuDce ccap{.nom = "2_CCAP.pdf", .pages = {}};
  // Each page draws three articles of the seven: page 1 takes numbers 1, 4 and 2. An article can
  // come up for three remainders of n at most, hence on 18 pages of the 40 at the very most. Some
  // pages draw the same one twice, as page 7 does with article 0.
  for (int n = 1; n <= 40; ++n)
    ccap.pages[n] = "CCAP – Marché de travaux\nArticle " + std::to_string(n) + "\n" +
                    articles[static_cast<std::size_t>(n % 7)] + " " + articles[static_cast<std::size_t>((n + 3) % 7)] +
                    "\n" + articles[static_cast<std::size_t>((n * 2) % 7)] + "\nPage " + std::to_string(n);
  static const std::vector<std::string> ouvrages = {"robinet d’arrêt quart de tour", "vanne à sphère", "clapet anti-retour",
                                                    "réducteur de pression", "purgeur automatique", "nourrice de distribution",
                                                    "compteur divisionnaire", "disconnecteur", "flexible inox", "siphon de sol"};
  static const std::vector<std::string> diametres = {"DN 15", "DN 20", "DN 25", "DN 32", "DN 40",
                                                     "DN 50", "DN 65", "DN 80", "DN 100", "DN 125"};
  PieceDuDce dqe{.nom = "DQE lot 5.xlsx", .pages = {}};
  for (int n = 1; n <= 20; ++n) {
    std::string feuille;
    for (int r = 0; r < 40; ++r) {
      // `k` runs through the 100 pairs of item and diameter, its tens choosing the item and its
      // units the diameter. Sheet 1 covers 40 to 79 and opens with "purgeur automatique DN 15";
      // sheet 2 covers 80 to 99, then 0 to 19. A sheet never repeats a pair, and the cycle
      // restarts after five sheets.
      const auto k = static_cast<std::size_t>(n * 40 + r) % 100;
      feuille += "6." + std::to_string(n) + "." + std::to_string(r) + "/1 | Fourniture et pose de " + ouvrages[k / 10] +
                 " " + diametres[k % 10] + " compris raccords et essais | U | " + std::to_string(r) + "\n";
    }
    dqe.pages[n] = feuille;
  }
  return {cctp, ccap, dqe};
}

std::vector<ClauseDExploitation> quinze_clauses() {
  // `id` is copied, not moved, because the question is built from it afterwards. Without a third
  // argument the clause names no piece, as for twelve of the fifteen.
  auto clause = [](std::string id, std::vector<std::string> indices, std::vector<std::string> pieces = {}) {
    return ClauseDExploitation{.id = id, .point = "Exploitation", .question = id + " ?", .indices = std::move(indices),
                               .pieces = std::move(pieces), .suite = 0, .maximum = 6};
  };
  // The index words of acces, doe, fractions, amiante, site_occupe and levage match no text on the
  // generated pages: these are the clauses that find nothing. Adding such a word to a page would
  // change what is measured.
  return {
      clause("urgence", {"fuite+heures", "astreinte"}),
      clause("coupure", {"coupure+eau", "consignation"}),
      clause("acces", {"badge", "controle d'acces"}),
      clause("permis_de_feu", {"permis de feu", "point chaud"}),
      clause("attestations", {"attestation+assurance"}, {"ccap"}),
      clause("essais", {"essais+proces verbal"}),
      clause("doe", {"dossier des ouvrages executes", "doe"}),
      clause("fractions", {"tranche optionnelle", "fraction"}),
      clause("bordereau", {"robinet+dn 15"}, {"bpu"}),
      clause("horaires", {"heures de cours"}),
      clause("amiante", {"amiante", "plomb+diagnostic"}),
      clause("site_occupe", {"site occupe", "eleves+presence"}),
      clause("levage", {"nacelle", "echafaudage"}),
      clause("dtu", {"dtu 60.11"}),
      clause("penalites", {"penalite+retard"}, {"ccap"}),
  };
}

void BM_releve_de_15_clauses_sur_300_pages(benchmark::State& etat) {
  const auto pieces = dossier_de_300_pages();
  const auto clauses = quinze_clauses();
  std::size_t notes = 0;
  for (auto _ : etat) {
    // The pieces and clauses never change between passes, so keeping the last count is enough for
    // the counter.
    const auto releve = orvalin::kernel::redaction::relever_les_clauses(pieces, clauses, "Lot 05 : A - Plomberie");
    notes = releve.size();
    benchmark::DoNotOptimize(notes);
  }
  etat.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_releve_de_15_clauses_sur_300_pages)->Unit(benchmark::kMillisecond);

}  // namespace
