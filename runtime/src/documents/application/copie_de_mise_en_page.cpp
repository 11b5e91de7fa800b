/*
 * Turns a Word or PDF file into a style by chaining three steps: the extension picks a measure,
 * the measure yields `Mesures`, and the domain rules turn these into a `Copie`. The fonts those
 * rules need are fetched between the last two steps, so the callback given to the rules only reads
 * a map. Each failure along the way becomes a default copy with one trace line, so callers get a
 * value and no exception.
 */
#include "documents/application/copie_de_mise_en_page.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using domain::copie::Copie;
using domain::copie::Mesures;
using domain::copie::PoliceTrouvee;

SorteDeDocument sorte_de_document(const fs::path& chemin) {
  std::string extension = chemin.extension().string();
  // Folds only the letters A to Z, whatever the locale, so ".DOCX" and ".Pdf" are recognised.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension == ".docx" || extension == ".dotx" || extension == ".docm") return SorteDeDocument::WORD;
  if (extension == ".pdf") return SorteDeDocument::PDF;
  return SorteDeDocument::AUTRE;
}

namespace {

// The copy keeps its default style; its single line never starts with "décidé", which is how
// callers recognise a refusal.
Copie refus(std::string ligne) {
  Copie copie;
  copie.trace.push_back(std::move(ligne));
  return copie;
}

using CleDePolice = std::pair<std::string, std::optional<std::string>>;

// The fonts the rules will ask for, looked up before they run: a catalogue
// that cannot be read then refuses the copy instead of failing inside it.
commun::Resultat<std::map<CleDePolice, PoliceTrouvee>> polices_des_mesures(const Mesures& mesures,
                                                                           MoteurDeRendu& moteur) {
  std::map<CleDePolice, PoliceTrouvee> trouvees;
  const std::pair<const std::optional<std::string>&, const std::optional<std::string>&> polices[] = {
      {mesures.police_corps, mesures.indice_corps}, {mesures.police_titres, mesures.indice_titres}};
  for (const auto& [police, indice] : polices) {
    // A document with no measured body or heading font needs no lookup for it.
    if (!police) continue;
    const std::optional<std::string_view> classe = indice ? std::optional<std::string_view>(*indice) : std::nullopt;
    auto retenue = moteur.police_retenue(*police, classe);
    if (!retenue) return std::move(retenue).erreur();
    // The class is part of the key: one family measured with two different classes gives two
    // entries, while the same pair twice gives one.
    trouvees[{*police, indice}] = PoliceTrouvee{retenue->valeur, retenue->lue, retenue->remplacee};
  }
  return trouvees;
}

std::string duree(std::chrono::steady_clock::time_point depuis) {
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - depuis).count();
  char texte[48];
  std::snprintf(texte, sizeof texte, "durée : %.2f s", secondes);
  return texte;
}

}  // namespace

Copie copier_la_mise_en_page(const fs::path& chemin, const MesuresParFormat& mesures, MoteurDeRendu& moteur) {
  const auto debut = std::chrono::steady_clock::now();
  // A file name is bytes: the trace is shown and sent as text.
  const std::string nom = commun::decoder_utf8(chemin.filename().string());
  const SorteDeDocument sorte = sorte_de_document(chemin);
  if (sorte == SorteDeDocument::AUTRE) return refus("lu : " + nom + " ; format non pris en charge");
  const auto& mesure = sorte == SorteDeDocument::WORD ? mesures.word : mesures.pdf;
  if (!mesure)
    return refus("lu : " + nom + " ; la mesure des fichiers " + (sorte == SorteDeDocument::WORD ? "Word" : "PDF") +
                 " n'est pas disponible dans ce runtime");
  try {
    // Everything that may throw while reading or deciding stays inside this try, so the function
    // keeps its promise not to throw.
    auto lues = mesure->mesurer(chemin);
    if (!lues) return refus("lu : " + nom + " ; illisible (" + lues.erreur().message + ")");
    auto polices = polices_des_mesures(*lues, moteur);
    if (!polices) return refus("lu : " + nom + " ; polices introuvables (" + polices.erreur().message + ")");
    const auto trouver = [&](std::string_view police, std::optional<std::string_view> indice) {
      const CleDePolice cle{std::string(police), indice ? std::optional<std::string>(indice) : std::nullopt};
      // at() throws on a pair that was not looked up, so a rule that asks for another font must
      // first have it added to polices_des_mesures.
      return polices->at(cle);
    };
    Copie copie = domain::copie::style_depuis(*lues, trouver);
    // The duration goes in last because its place at the end of the trace is part of the contract.
    copie.trace.push_back(duree(debut));
    return copie;
  } catch (const std::exception& e) {
    // A reader's fault on a hostile file is still that file's unreadable copy.
    return refus("lu : " + nom + " ; illisible (" + commun::phrase_d_exception(e) + ")");
  }
}

}  // namespace orvalin::documents::application
