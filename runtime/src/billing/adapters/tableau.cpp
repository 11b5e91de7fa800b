/*
 * Writes the day's statuses to a one-sheet workbook: a title row, a header row, then one row per
 * status in the order received. The rows go to a temporary file in the target folder, which is
 * renamed over the previous workbook once it has closed without error. Cell and column calls pass
 * through one check that turns a library error into an exception, and a guard owns the open
 * workbook until the explicit close at the end.
 */
#include "billing/adapters/tableau.hpp"

#include <xlsxwriter.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvalin::billing::adapters {

namespace {

namespace fs = std::filesystem;
using domain::Decimal;
using domain::Jour;

// One column's header text and width; its column index is its position in the array below.
struct Colonne {
  const char* titre;
  double largeur;
};

// The order here must match the literal column numbers used when a row is written: "N°" is 0,
// "Statut" is 10, "Indemnité" is 13. Moving or inserting an entry means renumbering those writes
// too.
constexpr Colonne COLONNES[] = {
    {"N°", 14},       {"Genre", 10},    {"Date", 12},      {"Client", 30},          {"Total HT", 12},
    {"Total TTC", 12}, {"Échéance", 12}, {"Payé", 12},     {"Payé le", 12},         {"Reste dû", 12},
    {"Statut", 34},   {"Jours de retard", 10}, {"Pénalités", 11}, {"Indemnité", 10},
};

// A chrono month or day converts to unsigned but not directly to int, hence the double casts. The
// time fields stay at zero, so the cell holds a whole day.
lxw_datetime date_de(Jour jour) {
  return lxw_datetime{static_cast<int>(jour.year()), static_cast<int>(static_cast<unsigned>(jour.month())),
                      static_cast<int>(static_cast<unsigned>(jour.day())), 0, 0, 0.0};
}

// Throws on any code but success; `quoi` names the step, so the message tells which write failed.
void verifier(lxw_error erreur, const char* quoi) {
  if (erreur != LXW_NO_ERROR)
    throw std::runtime_error(std::string("tableau de suivi : ") + quoi + " : " + lxw_strerror(erreur));
}

// Closes the workbook when an exception leaves the function early. The result of that close is
// dropped, since another error is already on its way.
struct FermeClasseur {
  void operator()(lxw_workbook* classeur) const {
    if (classeur != nullptr) workbook_close(classeur);
  }
};

}  // namespace

void ecrire_tableau(const std::vector<domain::Etat>& etats, Jour jour, const fs::path& chemin) {
  fs::create_directories(chemin.parent_path());
  // Beside its place, under a name no other writer uses; moved once saved.
  const fs::path provisoire = chemin.parent_path() / ("." + chemin.filename().string() + ".tmp");
  // Receives the errors of both removals of the temporary file, which must not replace the result
  // or the error that matters.
  std::error_code ignore;
  fs::remove(provisoire, ignore);

  // Rows go out as they are written, their texts inline: the cells are
  // written in order, so nothing keeps 140,000 cells and a shared-string tree
  // in memory until the close.
  lxw_workbook_options options{};
  // In this mode a row is flushed once a later one begins, so cells must be written from top to
  // bottom; going back to an earlier row is not possible.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* classeur = workbook_new_opt(provisoire.c_str(), &options);
  if (classeur == nullptr) throw std::runtime_error("tableau de suivi : création impossible de " + provisoire.string());
  std::unique_ptr<lxw_workbook, FermeClasseur> garde(classeur);
  lxw_worksheet* feuille = workbook_add_worksheet(classeur, "Suivi");
  if (feuille == nullptr) throw std::runtime_error("tableau de suivi : feuille impossible");

  lxw_format* titre = workbook_add_format(classeur);
  format_set_bold(titre);
  format_set_font_size(titre, 13);
  lxw_format* gras = workbook_add_format(classeur);
  format_set_bold(gras);
  lxw_format* montant = workbook_add_format(classeur);
  format_set_num_format(montant, "#,##0.00 €");
  lxw_format* date = workbook_add_format(classeur);
  format_set_num_format(date, "DD/MM/YYYY");

  verifier(worksheet_write_string(feuille, 0, 0, ("Suivi de facturation au " + domain::date_fr(jour)).c_str(), titre),
           "titre");
  lxw_col_t colonne = 0;
  for (const auto& c : COLONNES) {
    verifier(worksheet_set_column(feuille, colonne, colonne, c.largeur, nullptr), "largeur");
    verifier(worksheet_write_string(feuille, 1, colonne, c.titre, gras), "en-tête");
    ++colonne;
  }

  // Rows 0 and 1 hold the title and the headers.
  lxw_row_t ligne = 2;
  for (const auto& etat : etats) {
    const domain::Piece& piece = *etat.piece;
    const auto texte = [&](lxw_col_t c, const std::string& valeur) {
      verifier(worksheet_write_string(feuille, ligne, c, valeur.c_str(), nullptr), "texte");
    };
    const auto somme = [&](lxw_col_t c, const Decimal& valeur) {
      // A cell holds a binary number, the file format's own form of a value.
      verifier(worksheet_write_number(feuille, ligne, c, valeur.en_double(), montant), "montant");
    };
    const auto jour_de = [&](lxw_col_t c, Jour valeur) {
      lxw_datetime d = date_de(valeur);
      verifier(worksheet_write_datetime(feuille, ligne, c, &d, date), "date");
    };
    texte(0, piece.numero);
    texte(1, std::string(domain::libelle_du_genre(piece.genre)));
    jour_de(2, piece.jour);
    texte(3, piece.client.nom);
    // An imported document has only its TTC.
    if (etat.ht) somme(4, *etat.ht);
    somme(5, etat.ttc);
    if (piece.echeance) jour_de(6, *piece.echeance);
    // Starts from the amount already paid at import, which has no dated payment behind it: 100
    // imported plus payments of 50 and 30 shows 180. With no dated payment, the paid-on cell stays
    // empty.
    Decimal paye = piece.paye_importe;
    std::optional<Jour> paye_le;
    for (const auto& p : piece.paiements) {
      paye += p.montant;
      // Keeps the latest date whatever the order of the payments.
      if (!paye_le || p.jour > *paye_le) paye_le = p.jour;
    }
    somme(7, paye);
    if (paye_le) jour_de(8, *paye_le);
    somme(9, etat.reste);
    texte(10, etat.statut);
    // Zero days, unknown penalties and a zero indemnity leave their cells blank instead of showing
    // 0.
    if (etat.jours_de_retard != 0)
      verifier(worksheet_write_number(feuille, ligne, 11, static_cast<double>(etat.jours_de_retard), nullptr),
               "jours");
    if (etat.penalites) somme(12, *etat.penalites);
    if (etat.indemnite != 0) somme(13, Decimal(etat.indemnite));
    ++ligne;
  }

  // The guard gives up the workbook first, otherwise it would be closed twice. The close assembles
  // the file, so a full disk can show up here and its code has to be checked.
  const lxw_error fermeture = workbook_close(garde.release());
  if (fermeture != LXW_NO_ERROR) {
    // Removed before the check throws, so a failed save leaves no temporary file while the
    // previous workbook stays in place.
    fs::remove(provisoire, ignore);
    verifier(fermeture, ("enregistrement de " + chemin.string()).c_str());
  }
  // Source and target share a folder, so this is a plain rename that replaces the old workbook in
  // one step.
  fs::rename(provisoire, chemin);
}

}  // namespace orvalin::billing::adapters
