// What the two document tools share: the argument models of a title block and
// of a layout, the values an object of them gives, the approval targets of a
// production and the note of the rejected fonts.

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/modeles.hpp"
#include "documents/application/creer_document.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using kernel::Cible;
using kernel::Niveau;

namespace {

template <std::size_t N>
std::vector<std::string> en_textes(const std::array<std::string_view, N>& valeurs) {
  // The braces select the iterator-pair constructor, which builds each string from its view; a
  // view does not convert to a string implicitly.
  return {valeurs.begin(), valeurs.end()};
}

// The variants `VARIANTES` lists under an element's name.
std::vector<std::string> variantes_de(std::string_view element) {
  for (const auto& rangee : domain::VARIANTES)
    if (rangee.element == element) return {rangee.variantes.begin(), rangee.variantes.end()};
  // The names come from literals in `declarer_le_style`, so a name absent from the table is a
  // programming error; the exception leaves `style_accepte` when it first builds its model, rather
  // than offering a field with no accepted value.
  throw std::logic_error("aucune variante pour " + std::string(element));
}

// Declares the title block. Each field is optional, and the order of the `champ` calls is the
// order in which `valeurs` writes the fields back.
kernel::Modele declarer_l_en_tete() {
  const kernel::Type texte = kernel::texte().optionnel();
  const kernel::Type textes = kernel::liste(kernel::texte()).optionnel();
  const auto decrit = [](const kernel::Type& type, std::string_view description) {
    return type.description(description);
  };
  // Adding or renaming a field here also changes how `valeurs` tells a title block from a layout,
  // since it recognises a title block by these names alone.
  return kernel::modele("EnTeteAccepte")
      .champ("sender", decrit(texte, "Émetteur ou expéditeur (nom, adresse ; \n entre lignes)."))
      .champ("recipient", decrit(texte, "Destinataire (nom, qualité, adresse)."))
      .champ("place", texte)
      .champ("date", texte)
      .champ("subject", decrit(texte, "Objet."))
      .champ("references", decrit(textes, "Références (dossier, contrat, facture…)."))
      .champ("send_mode", decrit(texte, "Mode d'envoi (recommandé avec avis de réception)."))
      .champ("salutation", decrit(texte, "Formule d'appel (« Madame, »)."))
      .champ("closing", decrit(texte, "Formule de politesse."))
      .champ("signature", decrit(texte, "Nom et qualité du signataire."))
      .champ("enclosures", decrit(textes, "Pièces jointes."))
      .champ("period", texte)
      .champ("scope", decrit(texte, "Périmètre ou domaine d'application."))
      .champ("version", texte)
      .champ("author", texte)
      .champ("reviewer", texte)
      .champ("approver", texte)
      .champ("review_date", texte)
      .champ("distribution", texte)
      .champ("signatories", decrit(textes, "Un bloc de signature par partie."))
      .champ("copies", decrit(texte, "Nombre d'exemplaires."));
}

// "id (nom) : usage" for each shipped template, the default one first.
std::string description_du_modele() {
  const adapters::Modeles& catalogue = adapters::modeles();
  std::vector<const adapters::Modeles::value_type*> ordre;
  // Two passes rather than a sort: the default template comes first and the others keep the
  // catalogue's own order.
  for (const auto& m : catalogue)
    if (m.first == domain::MODELE_PAR_DEFAUT) ordre.push_back(&m);
  for (const auto& m : catalogue)
    if (m.first != domain::MODELE_PAR_DEFAUT) ordre.push_back(&m);
  std::vector<std::string> entrees;
  for (const auto* m : ordre) {
    const domain::Theme& theme = m->second;
    // A template without a usage is presented by its description instead.
    entrees.push_back(m->first + " (" + theme.nom + ") : " + (theme.usage.empty() ? theme.description : theme.usage));
  }
  return "Modèle de mise en page : garde celui de l'utilisateur, sauf si la demande, son lecteur ou la charte en "
         "appellent un autre ; chacun et son usage — " +
         commun::joindre(entrees, " ; ") + ".";
}

// Declares the layout. `style_accepte` keeps the result, so the templates listed in the `modele`
// description are those of the catalogue when the model was built.
kernel::Modele declarer_le_style() {
  using kernel::booleen;
  using kernel::enumere;
  using kernel::nombre;
  const kernel::Type texte = kernel::texte().optionnel();
  const kernel::Type vrai_ou_faux = booleen().optionnel();
  // Used for `accent`, `couleur_discrete`, `teinte` and `couleur_filets`. The fields `couleur`,
  // `couleur_texte` and `couleur_de_fond` are declared as plain text, so this pattern does not
  // apply to them.
  const kernel::Type couleur = kernel::texte().motif(COULEUR_HEX).optionnel();
  const auto borne = [](double min, double max) { return nombre().min(min).max(max).optionnel(); };
  // Each variant field takes its accepted values from the domain table by name, so a variant added
  // there is offered here without a change.
  const auto variante = [](std::string_view element) { return enumere(variantes_de(element)).optionnel(); };
  const kernel::Type marge = borne(domain::MARGE_MIN, domain::MARGE_MAX);
  return kernel::modele("StyleAccepte")
      .champ("modele", texte.description(description_du_modele()))
      .champ("police", texte.description("Seulement si l'utilisateur ou la charte la donne : Segoe UI, Calibri, "
                                         "Cambria, Georgia, Arial, Verdana, Times…, ou le chemin absolu de son "
                                         "fichier .ttf/.otf."))
      .champ("police_titres", texte.description("Celle des titres, si la charte en donne une."))
      .champ("couleur", texte.description("Couleur principale « #RRGGBB », seulement si l'utilisateur ou la charte "
                                          "du dossier la donne ; trop claire pour un texte, elle reste l'accent "
                                          "(aplats, filets, barres)."))
      .champ("couleur_texte", texte.description("Couleur du texte de la charte."))
      .champ("couleur_de_fond", texte.description("Couleur de fond des pages de la charte."))
      .champ("format", enumere(en_textes(domain::FORMATS)).optionnel())
      .champ("logo", texte.description("Chemin absolu du logo (PNG, JPEG, WebP ou SVG) : une image donnée par "
                                       "l'utilisateur, de sa mémoire ou de son Profil. Il se pose en tête de chaque "
                                       "page et sur la page de garde."))
      .champ("photo", texte.description("Chemin absolu de la photo de la page de garde (couverture)."))
      .champ("entete", texte.description("Texte de l'en-tête des pages."))
      .champ("pied", texte.description("Texte du pied de page (le numéro de page est ajouté)."))
      .champ("page_de_garde", vrai_ou_faux)
      .champ("emetteur", texte.description("Entreprise candidate, nommée sur la page de garde (raison sociale)."))
      .champ("sous_titre", texte.description("Sous-titre de la page de garde."))
      .champ("destinataire", texte.description("Destinataire affiché en page de garde."))
      .champ("date", texte.description("Date affichée en page de garde."))
      .champ("sommaire", vrai_ou_faux)
      .champ("photos", variante("photos").description(
                           "Seulement si l'utilisateur le demande : « pleine_largeur », chaque photo prend la largeur "
                           "du texte (une photo en portrait est recadrée en 3:2) ; « ajustees », la taille par "
                           "défaut."))
      .champ("numerotation",
             vrai_ou_faux.description("Titres numérotés par le système (ne numérote jamais toi-même les titres)."))
      .champ("densite", enumere(en_textes(domain::DENSITES))
                            .optionnel()
                            .description("compacte : tenir une limite de pages ou un document de travail dense ; "
                                         "aeree : une lecture grand public ; sinon le modèle tel quel."))
      .champ("taille_corps",
             borne(domain::TAILLE_MIN, domain::TAILLE_MAX).description("Taille du texte en points, si demandée."))
      .champ("interligne", borne(domain::INTERLIGNE_MIN, domain::INTERLIGNE_MAX)
                               .description("Interligne (1,0 à 2,0), si demandé."))
      .champ("marge_haut", marge.description("Marge haute, en cm."))
      .champ("marge_bas", marge)
      .champ("marge_gauche", marge)
      .champ("marge_droite", marge)
      .champ("accent", couleur.description("Couleur d'accent."))
      .champ("couleur_discrete", couleur.description("Texte secondaire."))
      .champ("teinte", couleur.description("Fond des encadrés."))
      .champ("couleur_filets", couleur)
      .champ("garde", variante("garde").description("Couverture."))
      .champ("titres", variante("titres"))
      .champ("tableaux", variante("tableaux"))
      .champ("encadres", variante("encadres"))
      .champ("fond_de_page", variante("fond_de_page"))
      .champ("habillage", variante("habillage").description("En-tête et pied."))
      .champ("colonne", variante("colonne"))
      .champ("paragraphes", variante("paragraphes"))
      .champ("graisse_titres", variante("graisse_titres"))
      .champ("hierarchie", variante("hierarchie"))
      .champ("tete", variante("tete"));
}

// A text that is an absolute path in this system's dialect.
std::optional<std::string> chemin_absolu(const Json& valeur) {
  if (!valeur.is_string()) return std::nullopt;
  const auto& texte = valeur.get_ref<const std::string&>();
  // A font family such as « Georgia » or a relative path stops here: only a full path can become
  // an approval target.
  if (texte.empty() || !kernel::est_absolu(texte, kernel::dialecte_du_systeme())) return std::nullopt;
  return texte;
}

// Looks a member up without throwing: null stands for a missing name and for a value that is not
// an object. A member holding JSON null still gives a pointer, so callers test the type
// themselves. The pointer aims into `objet` and lasts no longer than it does.
const Json* membre(const Json& objet, std::string_view nom) {
  if (!objet.is_object()) return nullptr;
  const auto it = objet.find(nom);
  return it == objet.end() ? nullptr : &*it;
}

// The `path` of every image a block embeds: an image block, and the image
// blocks of a grid's cells.
void images_du_bloc(const Json& bloc, std::vector<std::string>& chemins) {
  // The raw JSON is walked, not a parsed composition, so each level is tested before it is read
  // and a block of the wrong shape is passed over instead of throwing.
  const Json* type = membre(bloc, "type");
  if (type == nullptr || !type->is_string()) return;
  if (*type == domain::Image::genre) {
    if (const Json* chemin = membre(bloc, "path"); chemin != nullptr)
      if (auto absolu = chemin_absolu(*chemin)) chemins.push_back(*absolu);
    return;
  }
  if (*type != "grid") return;
  const Json* rangees = membre(bloc, "rows");
  if (rangees == nullptr || !rangees->is_array()) return;
  for (const Json& rangee : *rangees) {
    const Json* cases = membre(rangee, "cells");
    if (cases == nullptr || !cases->is_array()) continue;
    for (const Json& case_ : *cases) {
      if (!case_.is_array()) continue;
      // The recursion also reaches a grid placed inside a cell. Paths gather in the same list in
      // reading order, repeats included; `cibles_de_production` drops the repeats.
      for (const Json& dans_la_case : case_) images_du_bloc(dans_la_case, chemins);
    }
  }
}

}  // namespace

// Built at the first call and kept for the rest of the program; the language makes that
// initialisation thread-safe, and callers may hold the reference.
const kernel::Modele& en_tete_accepte() {
  static const kernel::Modele m = declarer_l_en_tete();
  return m;
}

const kernel::Modele& style_accepte() {
  static const kernel::Modele m = declarer_le_style();
  return m;
}

// Rewrites an object in its model's field order and without its null members, so an absent field
// and a null one give the same result. Anything but an object gives an empty object.
JsonOrdonne valeurs(const Json& objet) {
  JsonOrdonne resultat = JsonOrdonne::object();
  if (!objet.is_object()) return resultat;
  // The field order of the model the object was read as: a title block when
  // every name is one of its fields, a layout otherwise.
  std::vector<std::string> ordre = en_tete_accepte().champs();
  // An object with `date` alone counts as a title block although a layout also has a `date`; with
  // `date` and `logo` it is a layout, because `logo` is no title block field. An empty object
  // passes too and still yields an empty result.
  const bool en_tete = std::all_of(objet.items().begin(), objet.items().end(), [&](const auto& membre) {
    return std::find(ordre.begin(), ordre.end(), membre.key()) != ordre.end();
  });
  if (!en_tete) ordre = style_accepte().champs();
  // The ordered object keeps insertion order, so this loop sets the order of the output.
  for (const std::string& nom : ordre)
    if (const auto it = objet.find(nom); it != objet.end() && !it->is_null()) resultat[nom] = JsonOrdonne(*it);
  // Members that the chosen model does not name are not lost: they follow the known ones.
  for (const auto& [nom, valeur] : objet.items())
    if (!valeur.is_null() && !resultat.contains(nom)) resultat[nom] = JsonOrdonne(valeur);
  return resultat;
}

std::vector<Cible> cibles_de_production(const std::string& chemin, const std::optional<std::string>& export_,
                                        const Json& composition, const Json& style, bool avec_sources) {
  std::vector<Cible> cibles;
  std::set<std::string> vus;
  // The first level given to a path stays: an image that is also the output path remains a write
  // target and is not listed again as a read. This is why the written files are added before the
  // read ones.
  const auto ajouter = [&](const std::string& c, Niveau niveau) {
    if (vus.insert(c).second) cibles.push_back(Cible{c, niveau});
  };
  ajouter(chemin, Niveau::ECRITURE);
  // « /x/rapport.pdf » gives « /x/rapport.docx ». Without the test for emptiness, an empty path
  // would become a target named « .docx ». An absent export never equals the literal.
  if (export_ == "docx" && !chemin.empty()) ajouter(fs::path(chemin).replace_extension(".docx").string(), Niveau::ECRITURE);

  // Every file the render reads and embeds.
  std::vector<std::string> lus;
  const Json* blocs = membre(composition, "blocks");
  if (blocs != nullptr && blocs->is_array())
    for (const Json& bloc : *blocs) images_du_bloc(bloc, lus);
  for (const Cible& fichier : cibles_du_style(style)) lus.push_back(fichier.chemin);
  // Source files count only when the caller asks for them; a source without an absolute `file`
  // adds nothing.
  if (avec_sources && blocs != nullptr && blocs->is_array()) {
    for (const Json& bloc : *blocs) {
      const Json* sources = membre(bloc, "sources");
      if (sources == nullptr || !sources->is_array()) continue;
      for (const Json& source : *sources)
        if (const Json* fichier = membre(source, "file"); fichier != nullptr)
          if (auto absolu = chemin_absolu(*fichier)) lus.push_back(*absolu);
    }
  }
  for (const std::string& lu : lus) ajouter(lu, Niveau::LECTURE);
  return cibles;
}

// A font field counts only when it holds an absolute path. The same file in `police` and
// `police_titres` is listed twice here.
std::vector<Cible> cibles_du_style(const Json& style) {
  std::vector<Cible> cibles;
  for (const char* champ : {"logo", "photo", "police", "police_titres"})
    if (const Json* valeur = membre(style, champ); valeur != nullptr)
      if (auto absolu = chemin_absolu(*valeur)) cibles.push_back(Cible{*absolu, Niveau::LECTURE});
  return cibles;
}

// Adds to a successful result a note on the fonts that `police_valide` turns down; a failed
// result, or a style without such a font, comes back unchanged.
kernel::ResultatOutil avec_les_polices_ecartees(kernel::ResultatOutil resultat, const Json& style) {
  if (!resultat.ok) return resultat;
  int champs_ecartes = 0;
  std::vector<std::string> noms;
  for (const char* champ : {"police", "police_titres"}) {
    const Json* valeur = membre(style, champ);
    if (valeur == nullptr || valeur->is_null() || domain::police_valide(JsonOrdonne(*valeur))) continue;
    // Fields are counted while names are kept distinct: the same refused name in both fields gives
    // the plural « Polices écartées » and one quoted name.
    ++champs_ecartes;
    std::string nom = valeur->is_string() ? valeur->get<std::string>() : commun::ecrire_json(*valeur);
    if (std::find(noms.begin(), noms.end(), nom) == noms.end()) noms.push_back(std::move(nom));
  }
  if (champs_ecartes == 0) return resultat;
  const std::string s = champs_ecartes > 1 ? "s" : "";
  std::vector<std::string> cites;
  for (const std::string& nom : noms) cites.push_back("«" + nom + "»");
  resultat.contenu += "\nPolice" + s + " écartée" + s + " : " + commun::joindre(cites, ", ") +
                      " (ni une police du système, ni un fichier) ; le document garde celle du modèle. Si la charte "
                      "fournit le fichier .ttf ou .otf, donne son chemin absolu par set_style ; sinon choisis la "
                      "plus proche parmi : " +
                      commun::joindre(domain::POLICES, ", ") + ".";
  return resultat;
}

bool chemin_de_pdf(std::string_view chemin) {
  // The length is tested before `substr`: on a shorter text the start would wrap around and
  // `substr` would throw. The ending is lowered for the comparison, so « .PDF » passes as well.
  return kernel::est_absolu(chemin, kernel::dialecte_du_systeme()) && chemin.size() >= 4 &&
         kernel::minuscules(chemin.substr(chemin.size() - 4)) == ".pdf";
}

}  // namespace orvalin::documents::application
