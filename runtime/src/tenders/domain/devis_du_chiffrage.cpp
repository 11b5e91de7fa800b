/*
 * Turns a finished costing into a quote and into a French summary. The issuer is read from the
 * profile, where a missing or mistyped member becomes an empty text instead of an error. Amounts
 * and totals are copied from the costing and not computed again, so the quote and the summary show
 * the same figures. Lines without an amount stay in the quote with a note that says why.
 */
#include "tenders/domain/devis_du_chiffrage.hpp"

#include <cstdio>
#include <vector>

#include <unicode/unistr.h>

#include "tenders/domain/chiffrer.hpp"

namespace orvalin::tenders::domain::chiffrage {

namespace {

// A text made only of blanks gives an empty one; the early return is needed because `substr`
// throws on a start of `npos`.
std::string rogne_le_texte(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1));
}

// A member's trimmed text; empty when absent or not a text.
std::string texte_de(const commun::Json& objet, const char* cle) {
  // The type is checked first because callers pass list entries and sections that may not be
  // objects.
  if (!objet.is_object()) return {};
  const auto v = objet.find(cle);
  return v != objet.end() && v->is_string() ? rogne_le_texte(v->get<std::string>()) : std::string();
}

// Full Unicode case folding, so accented capitals are matched too: "É" becomes "é", which a
// byte-wise lowering would miss.
std::string replie(const std::string& texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(texte);
  u.foldCase();
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

// Takes the first insurance whose nature mentions ten-year cover and joins nature, insurer and
// validity, leaving out the parts that are empty. The later ones are not read.
std::string assurance_decennale(const commun::Json& profil) {
  const auto assurances = profil.is_object() ? profil.find("assurances") : profil.end();
  if (!profil.is_object() || assurances == profil.end() || !assurances->is_array()) return {};
  for (const auto& a : *assurances) {
    const std::string nature = texte_de(a, "nature");
    // The search starts after the accented letter, so "Décennale", "DECENNALE" and "décennale" all
    // match.
    if (replie(nature).find("cennale") == std::string::npos) continue;
    std::vector<std::string> parties;
    for (std::string partie : {nature, texte_de(a, "assureur")})
      if (!partie.empty()) parties.push_back(std::move(partie));
    if (const std::string validite = texte_de(a, "validite"); !validite.empty())
      parties.push_back("valide jusqu'au " + validite);
    return commun::joindre(parties, " — ");
  }
  return {};
}

// Month and day are padded to two digits so that the text has a fixed width: month 3 and day 9 end
// in "0309".
std::string date_compacte(std::chrono::year_month_day jour) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d%02u%02u", static_cast<int>(jour.year()),
                static_cast<unsigned>(jour.month()), static_cast<unsigned>(jour.day()));
  return tampon;
}

// Tells the reader of the quote why a line has no amount; a costed line has no note.
std::string note_de(const LigneChiffree& l) {
  switch (l.statut) {
    case Statut::prix_a_fournir: return "Prix à fournir : " + l.motif;
    case Statut::taux_a_fournir: return "Taux à fournir : " + l.motif;
    case Statut::sans_quantite: return "quantité non donnée par le DCE (hors total)";
    case Statut::taux: {
      // A negative rate already carries its sign in `texte()`, so only zero and positive rates get
      // a "+". The point then becomes a decimal comma: 5.5 reads "+5,5 % (hors total)".
      std::string taux = (l.taux_pct->signe() >= 0 ? "+" : "") + l.taux_pct->texte() + " % (hors total)";
      for (char& c : taux)
        if (c == '.') c = ',';
      return taux;
    }
    case Statut::chiffree: return {};
  }
  return {};
}

}  // namespace

documents::Emetteur emetteur_du_profil(const commun::Json& profil) {
  // `value` throws on a JSON value that is not an object, hence the test before it. A section of
  // another type passes through and gives empty texts in `texte_de`.
  const commun::Json identite = profil.is_object() ? profil.value("identite", commun::Json::object()) : commun::Json();
  return documents::Emetteur{.raison_sociale = texte_de(identite, "raison_sociale"),
                             .forme_juridique = texte_de(identite, "forme_juridique"),
                             .adresse = texte_de(identite, "adresse"),
                             .siret = texte_de(identite, "siret"),
                             .assurance_decennale = assurance_decennale(profil)};
}

// The day changes at midnight UTC: in France, just after local midnight, this is still the day
// before.
std::chrono::year_month_day aujourd_hui() {
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

documents::Devis devis_du_chiffrage(const Chiffrage& chiffrage, const documents::Emetteur& emetteur,
                                    const PrecisionsDuDevis& p) {
  documents::Devis devis;
  // A number made only of blanks counts as absent; one that is given is kept exactly as written.
  devis.numero = rogne_le_texte(p.numero).empty() ? "D-" + date_compacte(p.jour) : p.numero;
  devis.date = commun::texte_iso(p.jour);
  // Without a validity in the grid, the default of `Devis` stays.
  if (chiffrage.grille.validite_jours) devis.validite_jours = *chiffrage.grille.validite_jours;
  devis.emetteur = emetteur;
  devis.client = p.client;
  devis.lieu = p.lieu;
  devis.objet = p.objet;
  // Each line of the costing gives one line of the quote, in the same order, priced or not.
  for (const auto& l : chiffrage.lignes)
    devis.lignes.push_back(documents::LigneDeDevis{.code = l.ligne.code,
                                                   .designation = l.ligne.designation,
                                                   .unite = l.ligne.unite,
                                                   .quantite = l.ligne.quantite,
                                                   .prix_unitaire = l.prix_unitaire,
                                                   .montant = l.montant,
                                                   .note = note_de(l)});
  devis.taux_tva = chiffrage.grille.taux_tva;
  devis.total_ht = chiffrage.total_ht;
  devis.tva = chiffrage.tva;
  devis.total_ttc = chiffrage.total_ttc;
  // Empty when the grid has no hourly cost.
  devis.taux_horaire_ht = taux_horaire_de_vente(chiffrage.grille);
  devis.conditions_de_paiement = chiffrage.grille.conditions_de_paiement;
  devis.fictive = chiffrage.grille.fictive;
  devis.source = p.source;
  return devis;
}

// Builds the text one sentence per line, with the warning about a fictitious grid at the top and
// the missing prices at the end, when there are some.
std::string resume(const Chiffrage& c, const std::string& pdf, const std::string& docx, const std::string& copie) {
  std::vector<std::string> lignes;
  if (c.grille.fictive) lignes.emplace_back("GRILLE D'ESSAI FICTIVE : ce devis n'est pas une offre réelle.");
  lignes.push_back("Devis : " + pdf + " ; Word : " + docx + " ; bordereau rempli : " + copie + ".");
  std::size_t chiffrees = 0, taux = 0, sans_quantite = 0;
  for (const auto& l : c.lignes) {
    // A comparison adds 1 or 0, so one pass counts the three statuses.
    chiffrees += l.statut == Statut::chiffree;
    taux += l.statut == Statut::taux;
    sans_quantite += l.statut == Statut::sans_quantite;
  }
  const auto manquantes = a_fournir(c);
  lignes.push_back(std::to_string(c.lignes.size()) + " lignes : " + std::to_string(chiffrees) +
                   " chiffrées depuis la grille, " + std::to_string(taux) + " taux reportés hors total, " +
                   std::to_string(sans_quantite) + " sans quantité, " + std::to_string(manquantes.size()) +
                   " à fournir.");
  // The totals come already formatted, with the instruction to copy them, so that the model does
  // not recompute them.
  lignes.push_back("Total HT " + documents::euros(c.total_ht) + " ; TVA " + c.grille.taux_tva.texte() + " % " +
                   documents::euros(c.tva) + " ; total TTC " + documents::euros(c.total_ttc) +
                   " (calculés par le code : à recopier tels quels).");
  if (!manquantes.empty()) {
    std::vector<std::string> demandes;
    for (const auto* l : manquantes) {
      std::string d = l->ligne.code;
      // The designation is shortened to keep the request readable; when it is empty the code
      // stands alone, without a trailing space.
      if (const auto debut = commun::premiers_points(l->ligne.designation, 60); !debut.empty())
        d += " " + std::string(debut);
      demandes.push_back(d + " (" + l->motif + ")");
    }
    lignes.push_back("Prix à demander à l'utilisateur : " + commun::joindre(demandes, " ; "));
  }
  return commun::joindre(lignes, "\n");
}

}  // namespace orvalin::tenders::domain::chiffrage
