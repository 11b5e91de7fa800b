/*
 * Builds payment reminders from the ledger and the day's statuses, and scores how promptly a
 * client pays. The main path indexes the statuses by number, groups the invoices under a
 * normalised client name, keeps the groups with at least one late invoice, scores each and sorts
 * the result. The scoring rule is shared by the public entry point and the reminder path, which
 * differ only in how they look up a status. Each reminder holds copies of statuses that still
 * point to the ledger's documents, so the ledger must outlive the reminders.
 */
#include "billing/domain/relances.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace orvalin::billing::domain {

namespace {

// Signed count of calendar days, positive when `jusqu_a` is the later day. Callers rely on the
// sign to tell past from future.
std::int64_t jours_entre(Jour depuis, Jour jusqu_a) {
  return (std::chrono::sys_days(jusqu_a) - std::chrono::sys_days(depuis)).count();
}

}  // namespace

std::string_view texte_de_la_note(Note note) {
  switch (note) {
    case Note::bon_payeur: return "bon payeur";
    case Note::parfois_en_retard: return "parfois en retard";
    case Note::retards_repetes: return "retards répétés";
  }
  // Reached only by a value outside the enumerators; it falls back to the middle score, as the
  // tone below does.
  return "parfois en retard";
}

std::string_view ton_de_la_note(Note note) {
  switch (note) {
    case Note::bon_payeur: return "doux";
    case Note::parfois_en_retard: return "neutre";
    case Note::retards_repetes: return "ferme";
  }
  return "neutre";
}

std::string_view selon_le_ton(const std::array<std::pair<std::string_view, std::string_view>, 3>& table,
                              std::string_view ton) {
  for (const auto& [cle, valeur] : table)
    if (cle == ton) return valeur;
  return {};
}

std::string Notation::libelle() const {
  const std::string note_ = std::string(texte_de_la_note(note));
  // Under the minimum the score is only the default set by `noter_avec`, so the text gives the
  // count instead of an on-time ratio.
  if (comptees < MINIMUM_POUR_NOTER)
    return note_ + " (" + std::to_string(comptees) + " facture(s) échue(s) sur 12 mois : trop peu pour noter)";
  return note_ + " (" + std::to_string(a_l_heure) + " à l'heure sur " + std::to_string(comptees) + ")";
}

Decimal Relance::du() const {
  Decimal somme;
  for (const auto& etat : en_retard) somme += etat.reste;
  return somme;
}

std::int64_t Relance::retard_max() const {
  // Starting at zero makes an empty list give 0.
  std::int64_t plus_grand = 0;
  for (const auto& etat : en_retard) plus_grand = std::max(plus_grand, etat.jours_de_retard);
  return plus_grand;
}

bool Relance::a_rediger() const { return !paiement_recent && !douteux; }

std::string cle_du_client(std::string_view nom) {
  icu::UnicodeString texte = icu::UnicodeString::fromUTF8(icu::StringPiece(nom.data(), static_cast<int32_t>(nom.size())));
  texte.foldCase();
  icu::UnicodeString compacte;
  bool blanc = false;
  for (int32_t i = 0; i < texte.length();) {
    const UChar32 c = texte.char32At(i);
    // Advances by one or two UTF-16 units, so a character outside the basic plane is not split.
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      blanc = true;
      continue;
    }
    // A run of blanks is written only once a further character follows and something precedes it.
    // This trims both ends: "  Dupont   SARL " becomes "dupont sarl".
    if (blanc && !compacte.isEmpty()) compacte.append(UChar32{' '});
    blanc = false;
    compacte.append(c);
  }
  std::string sortie;
  compacte.toUTF8String(sortie);
  return sortie;
}

namespace {

// The payment score of `factures`, each document's status found through
// `etat_de` (nullptr when it has none).
template <typename Factures, typename EtatDe>
Notation noter_avec(const Factures& factures, const EtatDe& etat_de, Jour jour) {
  Notation notation;
  std::int64_t en_retard = 0;
  for (const Piece& facture : factures) {
    if (facture.genre != Genre::invoice || !facture.echeance) continue;
    const std::int64_t depuis = jours_entre(*facture.echeance, jour);
    // An invoice due on `jour` or later has not been tested yet and is left out. One due 365 days
    // ago still counts, one due 366 days ago does not.
    if (depuis <= 0 || depuis > FENETRE_DE_LA_NOTE) continue;
    const Etat* etat = etat_de(facture.numero);
    // Matches the exact text written by `etat_lie` in suivi.cpp; changing one without the other
    // would bring cancelled invoices into the score.
    if (etat != nullptr && etat->statut == "annulée par avoir") continue;
    if (const auto solde = facture.solde_le()) {
      ++notation.comptees;
      // Settlement on the due date itself is on time.
      if (std::chrono::sys_days(*solde) <= std::chrono::sys_days(*facture.echeance))
        ++notation.a_l_heure;
      else
        ++en_retard;
    } else if (etat != nullptr && etat->reste.signe() > 0) {
      // Still owed: late. Settled with no known date: not counted.
      ++notation.comptees;
      ++en_retard;
    }
  }
  // Integer products avoid fractions. With 3 on time out of 4, 12 >= 12 gives the good score; with
  // 2 out of 4, 8 < 12 and 2 late is not more than half, so the middle one; with 1 out of 3, 4 < 9
  // and 2 late is more than half, so repeated delays.
  if (notation.comptees < MINIMUM_POUR_NOTER)
    notation.note = Note::parfois_en_retard;
  else if (notation.a_l_heure * 4 >= notation.comptees * 3)
    notation.note = Note::bon_payeur;
  else if (en_retard * 2 > notation.comptees)
    notation.note = Note::retards_repetes;
  else
    notation.note = Note::parfois_en_retard;
  return notation;
}

// The invoices of one client, in ledger order.
struct Groupe {
  std::string cle;
  // References into the caller's ledger, not copies; they hold only while that vector is left
  // unchanged.
  std::vector<std::reference_wrapper<const Piece>> factures;
};

}  // namespace

Notation noter(const std::vector<Piece>& factures, const EtatsParNumero& etats, Jour jour) {
  return noter_avec(
      factures,
      [&etats](const std::string& numero) -> const Etat* {
        const auto etat = etats.find(numero);
        return etat == etats.end() ? nullptr : &etat->second;
      },
      jour);
}

std::vector<Relance> relances(const std::vector<Piece>& pieces, const std::vector<Etat>& etats, Jour jour,
                              const std::function<bool(std::string_view)>& douteux) {
  // The day's statuses by number; the last one of a number stands.
  std::unordered_map<std::string_view, const Etat*> index;
  index.reserve(etats.size());
  // The keys are views of the documents' own numbers and the values point into `etats`, so each
  // status needs a non-null `piece` and both must stay put during the call.
  for (const auto& etat : etats) index.insert_or_assign(std::string_view(etat.piece->numero), &etat);
  const auto etat_de = [&index](std::string_view numero) -> const Etat* {
    const auto etat = index.find(numero);
    return etat == index.end() ? nullptr : etat->second;
  };

  // Groups in the order of their first invoice in the ledger. Each name's key
  // is computed once; names whose keys are equal share their group.
  std::vector<Groupe> groupes;
  std::unordered_map<std::string_view, std::size_t> groupe_du_nom;
  std::unordered_map<std::string, std::size_t> groupe_de_la_cle;
  for (const auto& piece : pieces) {
    if (piece.genre != Genre::invoice) continue;
    auto nom = groupe_du_nom.find(piece.client.nom);
    if (nom == groupe_du_nom.end()) {
      std::string cle = cle_du_client(piece.client.nom);
      // `groupes.size()` is the index the new group is about to take. When the key is already
      // known nothing is inserted, and `place->second` leads to the existing group, so two
      // spellings of a name meet there.
      const auto [place, nouvelle] = groupe_de_la_cle.try_emplace(cle, groupes.size());
      if (nouvelle) groupes.push_back({std::move(cle), {}});
      nom = groupe_du_nom.emplace(piece.client.nom, place->second).first;
    }
    groupes[nom->second].factures.emplace_back(piece);
  }

  std::vector<std::pair<std::string, Relance>> sortie;  // (key, reminder)
  for (auto& [cle, factures] : groupes) {
    // A group is created just before its first invoice is added, so `front()` exists. The name
    // shown is the spelling on that first invoice.
    Relance relance{.client = factures.front().get().client.nom, .notation = {}, .en_retard = {}};
    for (const Piece& facture : factures) {
      const Etat* etat = etat_de(facture.numero);
      if (etat != nullptr && etat->jours_de_retard > 0) relance.en_retard.push_back(*etat);
      // Payments are looked at on every invoice of the client, late or not, since a payment on one
      // sets the whole reminder aside.
      for (const auto& paiement : facture.paiements) {
        const std::int64_t anciennete = jours_entre(paiement.jour, jour);
        // Payments dated after `jour` are ignored; one made exactly 14 days ago still counts.
        if (anciennete < 0 || anciennete > PAIEMENT_RECENT) continue;
        if (!relance.paiement_recent ||
            std::chrono::sys_days(paiement.jour) > std::chrono::sys_days(relance.paiement_recent->jour))
          relance.paiement_recent = paiement;
      }
    }
    // Clients with nothing late leave here, before any scoring or call to `douteux`.
    if (relance.en_retard.empty()) continue;
    relance.notation = noter_avec(factures, etat_de, jour);
    // The stable sort keeps ledger order between invoices equally late.
    std::stable_sort(relance.en_retard.begin(), relance.en_retard.end(),
                     [](const Etat& a, const Etat& b) { return a.jours_de_retard > b.jours_de_retard; });
    // An empty `douteux` function is allowed and marks nobody.
    relance.douteux = douteux && douteux(relance.client);
    sortie.emplace_back(std::move(cle), std::move(relance));
  }
  // Ties are settled by the normalised key, so letter case in the name does not affect the order.
  std::stable_sort(sortie.begin(), sortie.end(), [](const auto& a, const auto& b) {
    const auto ra = a.second.retard_max();
    const auto rb = b.second.retard_max();
    return ra != rb ? ra > rb : a.first < b.first;
  });
  std::vector<Relance> liste;
  liste.reserve(sortie.size());
  for (auto& [cle, relance] : sortie) liste.push_back(std::move(relance));
  return liste;
}

Jour date_limite(Jour jour) { return echeance(jour, DELAI_DU_TON_FERME); }

}  // namespace orvalin::billing::domain
