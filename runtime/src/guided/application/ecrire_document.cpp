/*
 * Names, creates and restyles the PDF of a guided document, and tells a follow-up message about an
 * existing document from a request for new writing. EcrireDocument::suivre has the model read the
 * message: a layout change goes to regler_la_mise_en_page, which works through the callbacks of a
 * Reglage and tries tighter settings until the page target is met. A content change instead puts
 * the original request back in front of `demande` and returns nothing, as do messages that do not
 * concern the document. Creation goes through produire, which shows the creation tool a context
 * enlarged with the sources.
 */
#include "guided/application/ecrire_document.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <fmt/format.h>

#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

namespace {

// The error_code overload keeps a path that cannot be examined from throwing; it counts as absent.
bool existe(const fs::path& chemin) {
  std::error_code ec;
  return fs::exists(chemin, ec);
}

// A free name: neither the PDF nor the DOCX twin the workshop writes beside it.
bool nom_libre(const fs::path& pdf) {
  fs::path docx = pdf;
  docx.replace_extension(".docx");
  return !existe(pdf) && !existe(docx);
}

// A setting's value as the result line writes it: a real number keeps one
// decimal at least (9.0, 9.5), a text as it is.
std::string valeur_ecrite(const JsonOrdonne& v) {
  if (v.is_string()) return v.get<std::string>();
  // Integers are tested first because is_number is true for them too, and they must not gain a
  // decimal.
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) {
    std::string s = fmt::format("{}", v.get<double>());
    // A value that fmt writes as "9" becomes "9.0"; "9.5" and exponent forms such as "1e+20" stay
    // as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  }
  return commun::ecrire_json(v, commun::FormeJson::compacte());
}

// Gives for example "densite compacte, taille_corps 9.5", or "aucun" when there is no setting.
std::string reglages_ecrits(const JsonOrdonne& reglages) {
  std::string s;
  if (reglages.is_object())
    for (auto it = reglages.begin(); it != reglages.end(); ++it)
      s += (s.empty() ? "" : ", ") + it.key() + " " + valeur_ecrite(it.value());
  return s.empty() ? "aucun" : s;
}

// A setting that is absent or not a number gives `defaut`, so relative changes have a starting
// value.
double nombre_de(const JsonOrdonne& reglages, std::string_view cle, double defaut) {
  const auto it = reglages.find(std::string(cle));
  return it != reglages.end() && it->is_number() ? it->get<double>() : defaut;
}

// Two decimals, as the effective settings are written.
double arrondi(double x) { return std::round(x * 100.0) / 100.0; }

// On a shared key `dessus` wins; the other keys of `base` stay. `base` is a copy, so the caller's
// object is unchanged.
JsonOrdonne par_dessus(JsonOrdonne base, const JsonOrdonne& dessus) {
  for (auto it = dessus.begin(); it != dessus.end(); ++it) base[it.key()] = it.value();
  return base;
}

std::string champ_texte(const JsonOrdonne& r, std::string_view cle) {
  const auto it = r.find(std::string(cle));
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr std::string_view MARGES[] = {"marge_haut", "marge_bas", "marge_gauche", "marge_droite"};

}  // namespace

// The keys are those that args_ecrire declares and must stay in step with it.
Json depart_du_document(const std::string& dossier, const std::vector<std::string>& fichiers, const std::string&) {
  Json f = Json::array();
  for (const auto& x : fichiers) f.push_back(x);
  return Json{{"path", (fs::path(dossier) / "document.pdf").string()}, {"folder", dossier}, {"files", std::move(f)}};
}

std::string nom_de_la_cible(std::string_view titre) {
  const std::string plie = tools::plie(titre);
  std::string nom;
  bool tiret = false;
  for (const char c : plie) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The hyphen is held back until the next letter or digit, so a run of other characters gives
      // one hyphen and none stands at either end: "rapport  (2024) !" becomes "rapport-2024".
      if (tiret && !nom.empty()) nom += '-';
      tiret = false;
      nom += c;
    } else {
      tiret = true;
    }
  }
  // The name is plain ASCII by now, so a cut by bytes cannot split a character. It can leave a
  // hyphen last, which is why the trimming comes after it.
  if (nom.size() > NOM_DE_CIBLE_MAX) nom.resize(NOM_DE_CIBLE_MAX);
  while (!nom.empty() && nom.back() == '-') nom.pop_back();
  // A title without any usable letter or digit falls back to "document".
  return nom.empty() ? std::string("document") : nom;
}

fs::path chemin_de_la_cible(std::string_view titre, const fs::path& chemin_donne) {
  const std::string nom = nom_de_la_cible(titre.empty() ? chemin_donne.stem().string() : std::string(titre));
  const fs::path dossier = chemin_donne.parent_path();
  fs::path cible = dossier / (nom + ".pdf");
  // Numbering starts at 2: if rapport.pdf or rapport.docx exists, rapport-2.pdf is tried, then
  // rapport-3.pdf.
  for (int n = 2; !nom_libre(cible); ++n) cible = dossier / (nom + "-" + std::to_string(n) + ".pdf");
  return cible;
}

std::string entete_du_document(const EnTeteDuDocument& e, const Mesures& mesures) {
  std::string noms;
  for (const auto& f : e.fichiers) noms += (noms.empty() ? "" : ", ") + f;
  if (noms.empty()) noms = "aucun";
  return "Document écrit en passes guidées (" + e.genre + ") : " + std::to_string(e.notes) + " notes tirées de " +
         std::to_string(e.fichiers.size()) + " fichier(s) (" + noms + "), " + std::to_string(e.calculs) +
         " calcul(s), " + std::to_string(e.sections) + " section(s).\n" + resume_des_mesures(mesures);
}

// The empty string and 0 pages are the ways to say "not asked", so the model can answer every
// field without inventing a change.
JsonOrdonne schema_de_la_suite() {
  return schema_objet({
      {"about_document", {{"type", "boolean"}}},
      {"content", {{"type", "boolean"}}},
      {"pages", schema_entier(0, 50)},
      {"density", {{"type", "string"}, {"enum", {"aeree", "standard", "compacte", ""}}}},
      {"text", {{"type", "string"}, {"enum", {"larger", "smaller", ""}}}},
      {"margins", {{"type", "string"}, {"enum", {"narrower", "wider", ""}}}},
  });
}

// A missing field or one of the wrong type counts as not asked, and a negative page count becomes
// 0. The words are copied unchecked; reglages_voulus ignores those it does not know.
SuiteDemandee suite_lue(const JsonOrdonne& r) {
  SuiteDemandee s;
  if (!r.is_object()) return s;
  const auto vrai = [&](std::string_view cle) {
    const auto it = r.find(std::string(cle));
    return it != r.end() && it->is_boolean() && it->get<bool>();
  };
  s.sur_le_document = vrai("about_document");
  s.contenu = vrai("content");
  if (const auto it = r.find("pages"); it != r.end() && it->is_number_integer())
    s.pages = std::max<std::int64_t>(0, it->get<std::int64_t>());
  s.densite = champ_texte(r, "density");
  s.texte = champ_texte(r, "text");
  s.marges = champ_texte(r, "margins");
  return s;
}

// Holds just the settings to change, and is empty when no change of density, text or margins was
// asked.
JsonOrdonne reglages_voulus(const SuiteDemandee& suite, const JsonOrdonne& en_vigueur) {
  JsonOrdonne voulus = JsonOrdonne::object();
  if (std::find(documents::DENSITES.begin(), documents::DENSITES.end(), suite.densite) != documents::DENSITES.end())
    voulus["densite"] = suite.densite;
  if (suite.texte == "larger" || suite.texte == "smaller") {
    // The change is relative to the size in force: 10.0 with "larger" gives 11.0, with "smaller"
    // 9.0, held within the permitted range.
    const double corps = nombre_de(en_vigueur, "taille_corps", 10.0) + (suite.texte == "larger" ? 1.0 : -1.0);
    voulus["taille_corps"] = arrondi(std::clamp(corps, documents::TAILLE_MIN, documents::TAILLE_MAX));
  }
  if (suite.marges == "narrower" || suite.marges == "wider")
    for (const auto cle : MARGES) {
      // All four margins move by the same step, each from its own value: 2.0 and 1.5 with
      // "narrower" give 1.5 and 1.0, unless the lower limit stops them.
      const double m = nombre_de(en_vigueur, cle, 2.0) + (suite.marges == "wider" ? 0.5 : -0.5);
      voulus[std::string(cle)] = arrondi(std::clamp(m, documents::MARGE_MIN, documents::MARGE_MAX));
    }
  return voulus;
}

// Ordered from the mildest to the tightest, because the search stops at the first that fits. The
// first changes density alone, leaving any text size or margins the user asked for; the later ones
// set those too.
const std::vector<JsonOrdonne> PALIERS_POUR_TENIR{
    JsonOrdonne{{"densite", "compacte"}},
    JsonOrdonne{{"densite", "compacte"},
                {"taille_corps", 9.5},
                {"interligne", 1.25},
                {"marge_haut", 1.5},
                {"marge_bas", 1.5},
                {"marge_gauche", 1.5},
                {"marge_droite", 1.5}},
    JsonOrdonne{{"densite", "compacte"},
                {"taille_corps", 9.0},
                {"interligne", 1.2},
                {"marge_haut", 1.2},
                {"marge_bas", 1.2},
                {"marge_gauche", 1.2},
                {"marge_droite", 1.2}},
    JsonOrdonne{{"densite", "compacte"},
                {"taille_corps", 8.5},
                {"interligne", 1.15},
                {"marge_haut", 1.0},
                {"marge_bas", 1.0},
                {"marge_gauche", 1.0},
                {"marge_droite", 1.0}},
};

// Tries the user's own settings, then the tightening steps if a page target requires them, and
// reports what was finally applied. A failed application is returned at once, leaving the steps
// already applied in place.
kernel::ResultatOutil regler_la_mise_en_page(const SuiteDemandee& suite, const fs::path& document,
                                             std::int64_t pages_au_depart, Reglage& reglage) {
  // Read before anything is applied: the relative changes must start from the document as it was,
  // not from a tightened state.
  const JsonOrdonne voulus = reglages_voulus(suite, reglage.en_vigueur());
  const std::int64_t visees = suite.pages;
  std::vector<JsonOrdonne> paliers;
  if (!voulus.empty()) paliers.push_back(voulus);
  // For 5 pages and a target of 3, the wish is tried alone, then with each step laid over it, the
  // step winning on shared settings. A document already within its target gets no tightening.
  if (visees > 0 && pages_au_depart > visees)
    for (const auto& p : PALIERS_POUR_TENIR) paliers.push_back(par_dessus(voulus, p));

  struct Essai {
    JsonOrdonne reglages;
    std::int64_t pages = 0;
  };
  std::vector<Essai> essais;
  std::int64_t pages = pages_au_depart;
  JsonOrdonne applique = JsonOrdonne::object();
  for (const auto& palier : paliers) {
    auto resultat = reglage.appliquer(palier);
    if (!resultat.ok) return resultat;
    applique = palier;
    if (const auto lues = reglage.pages()) pages = *lues;
    // The full settings in force are kept, not the step alone, so that going back also restores
    // what a later step changed.
    essais.push_back({reglage.en_vigueur(), pages});
    // Without a page target the first application is enough.
    if (visees <= 0 || pages <= visees) break;
  }
  const bool tenu = visees <= 0 || pages <= visees;
  if (!tenu && !essais.empty()) {
    // The tightest trial is not assumed to be the shortest. Among equals min_element takes the
    // first, hence the mildest: trials of 6, 5, 5 and 5 pages for a target of 4 return to the
    // second.
    const auto meilleur = std::min_element(essais.begin(), essais.end(),
                                           [](const Essai& a, const Essai& b) { return a.pages < b.pages; });
    // The last trial is what the document already holds, so it needs no second application.
    if (meilleur != essais.end() - 1) {
      auto resultat = reglage.appliquer(meilleur->reglages);
      if (!resultat.ok) return resultat;
      applique = meilleur->reglages;
      pages = meilleur->pages;
      // Counted again after going back; if the count cannot be read, the one noted during the
      // trial stands.
      if (const auto lues = reglage.pages()) pages = *lues;
    }
  }

  kernel::ResultatOutil r;
  r.ok = true;
  r.mutation = true;
  r.fichiers_produits.push_back(document.string());
  fs::path docx = document;
  docx.replace_extension(".docx");
  if (existe(docx)) r.fichiers_produits.push_back(docx.string());
  std::string fichiers;
  for (const auto& f : r.fichiers_produits) fichiers += (fichiers.empty() ? "" : " et ") + f;
  r.contenu = "Document modifié : " + fichiers + " (" + std::to_string(pages) + " page(s)) ; réglages : " +
              reglages_ecrits(applique) + ".";
  // Missing the target is not a failure, since the document was changed: the text gives the page
  // count reached and asks for the user to be told.
  if (!tenu)
    r.contenu += "\nAu plus serré, il tient en " + std::to_string(pages) + " pages : pour " + std::to_string(visees) +
                 ", il faut retirer du texte. Dis-le à l'utilisateur.";
  return r;
}

// When the context has no request, the first text of the thread that is not the model's stands in
// for it. Either one is cut to DEMANDE_MAX.
std::string demande_du_contexte(const kernel::ContexteOutil& contexte) {
  std::string demande = contexte.demande;
  if (demande.empty())
    for (const auto& [du_modele, texte] : contexte.fil())
      if (!du_modele) {
        demande = texte;
        break;
      }
  return commun::tronquer_utf8(demande, DEMANDE_MAX);
}

namespace {

// The earliest text of the user that is not this request nor a bracketed
// notice: what the conversation's document was first asked with.
std::optional<std::string> demande_d_origine(const kernel::ContexteOutil& contexte, const std::string& demande) {
  for (const auto& [du_modele, texte] : contexte.fil())
    if (!du_modele && !texte.empty() && texte != demande && !texte.starts_with("[")) return texte;
  return std::nullopt;
}

std::optional<std::int64_t> pages_de(const fs::path& pdf) {
  if (const auto n = knowledge::nombre_de_pages(pdf)) return *n;
  return std::nullopt;
}

}  // namespace

kernel::ResultatOutil produire(kernel::Outil& creer, const Json& arguments, const kernel::ContexteOutil& contexte,
                               const std::string& sources) {
  // The caller's context is const, so a copy is enlarged. Its callbacks capture the previous ones
  // by value and call them, which keeps the existing sources and thread ahead of the additions.
  kernel::ContexteOutil vu = contexte;
  vu.sources = [avant = contexte.sources, sources] { return avant() + "\n" + sources; };
  vu.fil = [avant = contexte.fil, sources] {
    auto fil = avant();
    // The sources also enter the thread as a text not from the model, for a tool that looks there
    // instead of in `sources`.
    fil.emplace_back(false, sources);
    return fil;
  };
  // Refused arguments throw at once because another try would send the same ones. A failed
  // execution is tried again, up to ESSAIS_DE_CREATION times, and the last failure is returned.
  if (auto refus = creer.valider(arguments)) throw std::runtime_error(creer.spec().nom + " : " + *refus);
  kernel::ResultatOutil resultat;
  for (int essai = 0; essai < ESSAIS_DE_CREATION; ++essai) {
    resultat = creer.executer(arguments, vu);
    if (resultat.ok) break;
  }
  return resultat;
}

const kernel::Modele& args_ecrire() {
  static const kernel::Modele m =
      kernel::modele("ArgsEcrire")
          .champ("path", kernel::texte().description("Absolute path of the PDF to make (.pdf)."))
          .champ("folder",
                 kernel::texte().optionnel("").description("The working folder whose files the document draws on."))
          .champ("files", kernel::liste(kernel::texte())
                              .optionnel(Json::array())
                              .description("Files the user joined to the request."));
  return m;
}

EcrireDocument::EcrireDocument(std::shared_ptr<kernel::PortLLM> llm, std::shared_ptr<kernel::Outil> creer,
                               std::optional<fs::path> dossier_partage)
    : OutilGenerique(std::string(ECRIRE_DOCUMENT), std::string(DESCRIPTION_ECRIRE), kernel::Effet::ECRITURE,
                     args_ecrire()),
      llm_(std::move(llm)),
      creer_(std::move(creer)),
      dossier_partage_(std::move(dossier_partage)) {}

// The PDF is declared for writing and the working folder for reading. `folder` defaults to an
// empty text, which declares nothing.
std::vector<kernel::Cible> EcrireDocument::cibles_avec(const kernel::Arguments& arguments) const {
  std::vector<kernel::Cible> cibles{{arguments.texte("path"), kernel::Niveau::ECRITURE}};
  if (const auto dossier = arguments.texte("folder"); !dossier.empty())
    cibles.push_back({dossier, kernel::Niveau::LECTURE});
  return cibles;
}

// A result means the message was handled as a layout change; none means it was not, and `demande`
// may then have been extended for the writing that follows.
std::optional<kernel::ResultatOutil> EcrireDocument::suivre(std::string& demande,
                                                            const kernel::ContexteOutil& contexte, Guide& guide) {
  // The workshop that knows the conversation's documents is reached through CreerDocument, so with
  // any other creation tool there is nothing to follow up.
  const auto* creer = dynamic_cast<const documents::CreerDocument*>(creer_.get());
  if (creer == nullptr) return std::nullopt;
  const auto atelier = creer->atelier_partage();
  std::vector<fs::path> presents;
  // Documents whose file is gone are left out, and the last one still present is the one the
  // message is taken to be about.
  for (const auto& d : atelier->documents_de(contexte.conversation_id))
    if (existe(d)) presents.push_back(d);
  if (presents.empty()) return std::nullopt;
  const fs::path document = presents.back();
  // An unreadable page count becomes 0, which is above no target, so the tightening steps are then
  // not tried.
  const std::int64_t pages = pages_de(document).value_or(0);

  const std::string matiere = "Document of this conversation: " + document.filename().string() + " (" +
                              std::to_string(pages) + " pages)\n\nNew message:\n" + demande;
  const SuiteDemandee suite = suite_lue(pas(guide, "suite", CONSIGNE_SUITE, matiere, schema_de_la_suite()));
  if (!suite.sur_le_document) return std::nullopt;
  // Content goes before layout: a message that asks for both is treated as a request for writing.
  // "Write the report" followed by "Add the costs" gives both lines as the new request.
  if (suite.contenu) {
    if (const auto origine = demande_d_origine(contexte, demande)) demande = *origine + "\n" + demande;
    return std::nullopt;
  }

  documents::EditerDocument editer(atelier);
  // The callbacks capture locals of this call by reference, so the Reglage must not outlive it.
  Reglage reglage{
      .appliquer =
          [&](const JsonOrdonne& style) {
            const Json arguments{
                {"path", document.string()}, {"action", "set_style"}, {"style", Json::parse(style.dump())}};
            // A refusal is turned into a failed result, which regler_la_mise_en_page hands back
            // unchanged.
            if (auto refus = editer.valider(arguments))
              return kernel::ResultatOutil{.ok = false, .contenu = "edit_document : " + *refus};
            return editer.executer(arguments, contexte);
          },
      .pages = [&] { return pages_de(document); },
      .en_vigueur =
          [&] {
            // Without a readable style the object is empty, and relative changes start from the
            // defaults in reglages_voulus.
            auto style = atelier->style_de(document);
            return style.ok() ? documents::reglages_en_vigueur(style.valeur()) : JsonOrdonne::object();
          },
  };
  return regler_la_mise_en_page(suite, document, pages, reglage);
}

}  // namespace orvalin::guided::application
