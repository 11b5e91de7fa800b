// A quote of 200 costed lines produced whole: its composition, its PDF laid
// out and written, then its Word twin with the PDF's heading pages, from the
// call to both files on disk (aim: 150 ms or less).

#include <benchmark/benchmark.h>

#include <string>

#include "commun/decimal.hpp"
#include "documents/adapters/production_du_devis.hpp"
#include "documents/domain/devis.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using orvalin::commun::Decimal;
using namespace orvalin::documents::domain;

Devis devis_de(int lignes) {
  Devis devis;
  devis.numero = "D-2026-200";
  devis.date = "2026-11-05";
  devis.validite_jours = 30;
  devis.emetteur = {.raison_sociale = "Maçonnerie Vidal", .forme_juridique = "SARL",
                    .adresse = "4 rue des Tanneurs, 31000 Toulouse", .siret = "812 345 678 00021",
                    .assurance_decennale = "RC décennale n° 55-12"};
  devis.client = "Mairie de Blagnac";
  devis.lieu = "École Jean-Jaurès";
  devis.objet = "Réhabilitation du groupe scolaire";
  Decimal total;
  for (int i = 0; i < lignes; ++i) {
    // Quantities cycle from 1.5 to 37.5 and prices from 12.40 to 101.40. The cycles, 37 and 90
    // long, share no factor, so no pair comes back within 200 lines.
    const Decimal quantite = *Decimal::lire(std::to_string(1 + i % 37) + ".5");
    const Decimal prix = *Decimal::lire(std::to_string(12 + i % 90) + ".40");
    const Decimal montant = (quantite * prix).arrondi(2);
    total += montant;
    devis.lignes.push_back({.code = std::to_string(1 + i / 20) + "." + std::to_string(1 + i % 20),
                            .designation = "Fourniture et pose, ouvrage n° " + std::to_string(i),
                            .unite = i % 3 == 0 ? "m²" : "u",
                            .quantite = quantite,
                            .prix_unitaire = prix,
                            .montant = montant});
  }
  devis.taux_tva = 20;
  devis.total_ht = total;
  // The 0.2 restates taux_tva as a fraction: change both together. The tax is taken once on the
  // total, not line by line; a total of 18.60 would give 3.72, and 22.32 with tax.
  devis.tva = (total * *Decimal::lire("0.2")).arrondi(2);
  devis.total_ttc = devis.total_ht + devis.tva;
  devis.taux_horaire_ht = 45;
  devis.conditions_de_paiement = "30 % à la commande, solde à réception";
  devis.frais_de_deplacement = "inclus";
  return devis;
}

void BM_produire_un_devis_de_200_lignes(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  // Composed once outside the loop, so its decimal arithmetic stays out of the measure.
  const Devis devis = devis_de(200);
  for (auto _ : etat) {
    auto fichiers = orvalin::documents::adapters::produire_devis(devis, dossier.chemin(), "devis");
    if (!fichiers) etat.SkipWithError(fichiers.erreur().message.c_str());
    benchmark::DoNotOptimize(fichiers);
  }
}
BENCHMARK(BM_produire_un_devis_de_200_lignes)->Unit(benchmark::kMillisecond);

}  // namespace
